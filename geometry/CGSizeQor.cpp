// CGSizeQor: a size as a host value object.
#include <iterator>

#include "core/Wrapper.h"
#include "geometry/Geometry.h"
#include "host/HostServices.h"

namespace {

CGSize *SizeOf(REALobject object) { return InstanceData<CGSize>(object, CGSizeQorClass); }

float CGSizeQor_Width(REALobject self, intptr_t) { return SizeOf(self)->width; }
void CGSizeQor_SetWidth(REALobject self, intptr_t, float value) { SizeOf(self)->width = value; }
float CGSizeQor_Height(REALobject self, intptr_t) { return SizeOf(self)->height; }
void CGSizeQor_SetHeight(REALobject self, intptr_t, float value) { SizeOf(self)->height = value; }

REALmemoryBlock CGSizeQor_Binary(REALobject self) {
  const CGSize *s = SizeOf(self);
  const CGFloat values[] = {s->width, s->height};
  return BigEndianFloatBlock(values, 2);
}

uint8_t CGSizeQor_Equal(REALobject self, REALobject other) {
  CGSize s;
  if (!SizeFromObject(other, &s)) return false;
  return CGSizeEqualToSize(*SizeOf(self), s);
}

REALobject CGSizeQor_ApplyAffineTransform(REALobject self, REALobject transform) {
  CGAffineTransform t;
  if (!TransformFromObject(transform, &t)) return nullptr;
  return NewSizeObject(CGSizeApplyAffineTransform(*SizeOf(self), t));
}

PropertyRecord kSizeProperties[] = {
    {nullptr, "Width", "single", 0, RecordFunction(CGSizeQor_Width),
     RecordFunction(CGSizeQor_SetWidth), offsetof(CGSize, width)},
    {nullptr, "Height", "single", 0, RecordFunction(CGSizeQor_Height),
     RecordFunction(CGSizeQor_SetHeight), offsetof(CGSize, height)},
};

MethodRecord kSizeMethods[] = {
    {RecordFunction(CGSizeQor_Binary), nullptr, "Binary as MemoryBlock", 0},
    {RecordFunction(CGSizeQor_Equal), nullptr, "Equal(p as CGSizeQor) as boolean", 0},
    {RecordFunction(CGSizeQor_ApplyAffineTransform), nullptr,
     "ApplyAffineTransform(p as CGAffineTransformQor) as CGSizeQor", 0},
};

}  // namespace

ClassRecord CGSizeQorClass = {
    .name = "CGSizeQor",
    .dataSize = sizeof(CGSize),
    .properties = kSizeProperties,
    .propertyCount = std::size(kSizeProperties),
    .methods = kSizeMethods,
    .methodCount = std::size(kSizeMethods),
};

REALobject NewSizeObject(CGFloat width, CGFloat height) {
  REALobject object = PluginNewInstance(CGSizeQorClass.name);
  if (object) *SizeOf(object) = CGSizeMake(width, height);
  return object;
}

bool SizeFromObject(REALobject object, CGSize *size) {
  if (!object) return false;
  *size = *SizeOf(object);
  return true;
}

REALobject Global_CGMakeSizeQor(float width, float height) { return NewSizeObject(width, height); }
REALobject Global_CGSizeZeroQor() { return NewSizeObject(CGSizeZero); }
