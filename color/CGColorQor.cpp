// CGColorQor: one Quartz colour, and its creator from a colour space and component values.
#include "color/Color.h"
#include "core/Conversions.h"
#include "core/TypedRecords.h"
#include "host/HostServices.h"

namespace {

int32_t CGColorQor_NumberOfComponents(REALobject self) {
  return int32_t(CGColorGetNumberOfComponents(ColorWrapper::Handle(self)));
}

float CGColorQor_Alpha(REALobject self) { return CGColorGetAlpha(ColorWrapper::Handle(self)); }

uint8_t CGColorQor_Equal(REALobject self, REALobject secondColor) {
  return CGColorEqualToColor(ColorWrapper::Handle(self), ColorWrapper::Handle(secondColor));
}

// A view of the colour's own values, not a copy: the host sizes it and keeps the colour alive.
REALmemoryBlock CGColorQor_Components(REALobject self) {
  const CGFloat *components = CGColorGetComponents(ColorWrapper::Handle(self));
  return components ? PtrToMemoryBlock(const_cast<CGFloat *>(components)) : nullptr;
}

REALobject CGColorQor_ColorSpace(REALobject self) {
  return ColorSpaceWrapper::WrapRetained(CGColorGetColorSpace(ColorWrapper::Handle(self)));
}

REALobject CGColorQor_CopyWithAlpha(REALobject self, float alpha) {
  return ColorWrapper::WrapOwned(CGColorCreateCopyWithAlpha(ColorWrapper::Handle(self), alpha));
}

REALobject CGColorQor_Copy(REALobject self) {
  return ColorWrapper::WrapOwned(CGColorCreateCopy(ColorWrapper::Handle(self)));
}

MethodRecord kColorMethods[] = {
    Method<CGColorQor_NumberOfComponents>("NumberOfComponents as integer"),
    Method<CGColorQor_Alpha>("Alpha as single"),
    Method<CGColorQor_Equal>("Equal(secondColor as CGColorQor) as boolean"),
    Method<CGColorQor_Components>("Components as memoryblock"),
    Method<CGColorQor_ColorSpace>("ColorSpace as CGColorSpaceQor"),
    Method<CGColorQor_CopyWithAlpha>("CopyWithAlpha(alpha as single) as CGColorQor"),
    Method<CGColorQor_Copy>("Copy as CGColorQor"),
};

}  // namespace

ClassRecord CGColorQorClass = ColorWrapper::MakeRecord({
    .name = "CGColorQor",
    .methods = kColorMethods,
});

// The block holds one float per component of the space, then alpha.
REALobject Global_NewCGColorQor(REALobject colorspace, REALmemoryBlock components) {
  if (!colorspace || !components) return nullptr;
  CGColorSpaceRef space = ColorSpaceWrapper::Handle(colorspace);
  size_t count = CGColorSpaceGetNumberOfComponents(space) + 1;
  const void *values = BlockBytes(components, count * sizeof(CGFloat));
  if (!values) return nullptr;
  return ColorWrapper::WrapOwned(CGColorCreate(space, static_cast<const CGFloat *>(values)));
}
