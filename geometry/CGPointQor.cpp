// CGPointQor: a point as a host value object.
#include <iterator>

#include "core/Wrapper.h"
#include "geometry/Geometry.h"
#include "host/HostServices.h"

namespace {

CGPoint *PointOf(REALobject object) { return InstanceData<CGPoint>(object, CGPointQorClass); }

float CGPointQor_X(REALobject self, intptr_t) { return PointOf(self)->x; }
void CGPointQor_SetX(REALobject self, intptr_t, float value) { PointOf(self)->x = value; }
float CGPointQor_Y(REALobject self, intptr_t) { return PointOf(self)->y; }
void CGPointQor_SetY(REALobject self, intptr_t, float value) { PointOf(self)->y = value; }

REALmemoryBlock CGPointQor_Binary(REALobject self) {
  const CGPoint *p = PointOf(self);
  const CGFloat values[] = {p->x, p->y};
  return BigEndianFloatBlock(values, 2);
}

uint8_t CGPointQor_Equal(REALobject self, REALobject other) {
  CGPoint p;
  if (!PointFromObject(other, &p)) return false;
  return CGPointEqualToPoint(*PointOf(self), p);
}

REALobject CGPointQor_ApplyAffineTransform(REALobject self, REALobject transform) {
  CGAffineTransform t;
  if (!TransformFromObject(transform, &t)) return nullptr;
  return NewPointObject(CGPointApplyAffineTransform(*PointOf(self), t));
}

PropertyRecord kPointProperties[] = {
    {nullptr, "X", "single", 0, RecordFunction(CGPointQor_X), RecordFunction(CGPointQor_SetX),
     offsetof(CGPoint, x)},
    {nullptr, "Y", "single", 0, RecordFunction(CGPointQor_Y), RecordFunction(CGPointQor_SetY),
     offsetof(CGPoint, y)},
};

MethodRecord kPointMethods[] = {
    {RecordFunction(CGPointQor_Binary), nullptr, "Binary as MemoryBlock", 0},
    {RecordFunction(CGPointQor_Equal), nullptr, "Equal(p as CGPointQor) as boolean", 0},
    {RecordFunction(CGPointQor_ApplyAffineTransform), nullptr,
     "ApplyAffineTransform(p as CGAffineTransformQor) as CGPointQor", 0},
};

}  // namespace

ClassRecord CGPointQorClass = {
    .name = "CGPointQor",
    .dataSize = sizeof(CGPoint),
    .properties = kPointProperties,
    .propertyCount = std::size(kPointProperties),
    .methods = kPointMethods,
    .methodCount = std::size(kPointMethods),
};

REALobject NewPointObject(CGFloat x, CGFloat y) {
  REALobject object = PluginNewInstance(CGPointQorClass.name);
  if (object) *PointOf(object) = CGPointMake(x, y);
  return object;
}

bool PointFromObject(REALobject object, CGPoint *point) {
  if (!object) return false;
  *point = *PointOf(object);
  return true;
}

REALobject Global_CGMakePointQor(float x, float y) { return NewPointObject(x, y); }
REALobject Global_CGPointZeroQor() { return NewPointObject(CGPointZero); }
