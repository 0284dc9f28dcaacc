// CGColorQor: one Quartz colour, and its creator from a colour space and component values.
#include "color/CGColorQor.h"

#include <iterator>

#include "color/Color.h"
#include "color/ColorSpaceCreators.h"
#include "core/Wrapper.h"
#include "host/HostServices.h"

namespace {

WrapperData *WrapperOf(REALobject self) { return InstanceData<WrapperData>(self, CGColorQorClass); }
CGColorRef ColorOf(REALobject self) { return WrapperOf(self)->handle; }

// Wraps a colour the caller made; if no object can hold it, it is given back.
REALobject Owned(CGColorRef color) {
  REALobject object = NewColorObject(color, true);
  if (!object && color) CGColorRelease(color);
  return object;
}

int32_t CGColorQor_NumberOfComponents(REALobject self) {
  CGColorRef color = ColorOf(self);
  return color ? int32_t(CGColorGetNumberOfComponents(color)) : 0;
}

float CGColorQor_Alpha(REALobject self) {
  CGColorRef color = ColorOf(self);
  return color ? CGColorGetAlpha(color) : 0.0f;
}

uint8_t CGColorQor_Equal(REALobject self, REALobject secondColor) {
  if (!secondColor) return false;
  CGColorRef a = ColorOf(self), b = ColorOf(secondColor);
  if (!a || !b) return false;
  return CGColorEqualToColor(a, b);
}

// A view of the colour's own values: valid only while the colour lives.
REALmemoryBlock CGColorQor_Components(REALobject self) {
  CGColorRef color = ColorOf(self);
  if (!color) return nullptr;
  const CGFloat *components = CGColorGetComponents(color);
  return components ? PtrToMemoryBlock(const_cast<CGFloat *>(components)) : nullptr;
}

REALobject CGColorQor_ColorSpace(REALobject self) {
  CGColorSpaceRef space = CGColorGetColorSpace(ColorOf(self));
  if (!space) return nullptr;
  CGColorSpaceRetain(space);
  REALobject object = NewColorSpaceObject(space, true);
  if (!object) CGColorSpaceRelease(space);
  return object;
}

REALobject CGColorQor_CopyWithAlpha(REALobject self, float alpha) {
  return Owned(CGColorCreateCopyWithAlpha(ColorOf(self), alpha));
}

REALobject CGColorQor_Copy(REALobject self) { return Owned(CGColorCreateCopy(ColorOf(self))); }

void CGColorQor_Destructor(REALobject self) { CloseWrapper(WrapperOf(self), CGColorRelease); }

PropertyRecord kColorProperties[] = {QOR_WRAPPER_PROPERTIES};

MethodRecord kColorMethods[] = {
    {RecordFunction(CGColorQor_NumberOfComponents), nullptr, "NumberOfComponents as integer", 0},
    {RecordFunction(CGColorQor_Alpha), nullptr, "Alpha as single", 0},
    {RecordFunction(CGColorQor_Equal), nullptr, "Equal(secondColor as CGColorQor) as boolean", 0},
    {RecordFunction(CGColorQor_Components), nullptr, "Components as memoryblock", 0},
    {RecordFunction(CGColorQor_ColorSpace), nullptr, "ColorSpace as CGColorSpaceQor", 0},
    {RecordFunction(CGColorQor_CopyWithAlpha), nullptr,
     "CopyWithAlpha(alpha as single) as CGColorQor", 0},
    {RecordFunction(CGColorQor_Copy), nullptr, "Copy as CGColorQor", 0},
};

}  // namespace

ClassRecord CGColorQorClass = {
    .name = "CGColorQor",
    .dataSize = 16,
    .destructor = RecordFunction(CGColorQor_Destructor),
    .properties = kColorProperties,
    .propertyCount = std::size(kColorProperties),
    .methods = kColorMethods,
    .methodCount = std::size(kColorMethods),
};

REALobject NewColorObject(CGColorRef color, bool release) {
  return NewWrapperObject(CGColorQorClass.name, CGColorQorClass, color, release);
}

// The block holds one float per component of the space, then alpha.
REALobject Global_NewCGColorQor(REALobject colorspace, REALmemoryBlock components) {
  if (!colorspace || !components) return nullptr;
  CGColorSpaceRef space = InstanceData<WrapperData>(colorspace, CGColorSpaceQorClass)->handle;
  size_t count = CGColorSpaceGetNumberOfComponents(space) + 1;
  const void *values = BlockBytes(components, count * sizeof(CGFloat));
  if (!values) return nullptr;
  return Owned(CGColorCreate(space, static_cast<const CGFloat *>(values)));
}
