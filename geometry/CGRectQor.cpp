// CGRectQor: a rectangle as a host value object. Every operation that gives a rectangle gives
// a new object and leaves the receiver as it was.
#include <initializer_list>
#include <iterator>

#include "core/Wrapper.h"
#include "geometry/Geometry.h"
#include "host/HostServices.h"

namespace {

CGRect *RectOf(REALobject object) { return InstanceData<CGRect>(object, CGRectQorClass); }

float CGRectQor_Left(REALobject self, intptr_t) { return RectOf(self)->origin.x; }
void CGRectQor_SetLeft(REALobject self, intptr_t, float value) { RectOf(self)->origin.x = value; }
float CGRectQor_Top(REALobject self, intptr_t) { return RectOf(self)->origin.y; }
void CGRectQor_SetTop(REALobject self, intptr_t, float value) { RectOf(self)->origin.y = value; }
float CGRectQor_Width(REALobject self, intptr_t) { return RectOf(self)->size.width; }
void CGRectQor_SetWidth(REALobject self, intptr_t, float value) {
  RectOf(self)->size.width = value;
}
float CGRectQor_Height(REALobject self, intptr_t) { return RectOf(self)->size.height; }
void CGRectQor_SetHeight(REALobject self, intptr_t, float value) {
  RectOf(self)->size.height = value;
}

REALobject CGRectQor_Origin(REALobject self, intptr_t) {
  return NewPointObject(RectOf(self)->origin);
}
void CGRectQor_SetOrigin(REALobject self, intptr_t, REALobject point) {
  PointFromObject(point, &RectOf(self)->origin);
}
REALobject CGRectQor_Size(REALobject self, intptr_t) { return NewSizeObject(RectOf(self)->size); }
void CGRectQor_SetSize(REALobject self, intptr_t, REALobject size) {
  SizeFromObject(size, &RectOf(self)->size);
}

REALmemoryBlock CGRectQor_Binary(REALobject self) {
  const CGRect *r = RectOf(self);
  const CGFloat values[] = {r->origin.x, r->origin.y, r->size.width, r->size.height};
  return BigEndianFloatBlock(values, 4);
}

uint8_t CGRectQor_Equal(REALobject self, REALobject other) {
  CGRect r;
  if (!RectFromObject(other, &r)) return false;
  return CGRectEqualToRect(*RectOf(self), r);
}

float CGRectQor_MinX(REALobject self) { return CGRectGetMinX(*RectOf(self)); }
float CGRectQor_MinY(REALobject self) { return CGRectGetMinY(*RectOf(self)); }
float CGRectQor_MidX(REALobject self) { return CGRectGetMidX(*RectOf(self)); }
float CGRectQor_MidY(REALobject self) { return CGRectGetMidY(*RectOf(self)); }
float CGRectQor_MaxX(REALobject self) { return CGRectGetMaxX(*RectOf(self)); }
float CGRectQor_MaxY(REALobject self) { return CGRectGetMaxY(*RectOf(self)); }
uint8_t CGRectQor_IsEmpty(REALobject self) { return CGRectIsEmpty(*RectOf(self)); }
uint8_t CGRectQor_IsNull(REALobject self) { return CGRectIsNull(*RectOf(self)); }

uint8_t CGRectQor_ContainsPoint(REALobject self, REALobject point) {
  CGPoint p;
  if (!PointFromObject(point, &p)) return false;
  return CGRectContainsPoint(*RectOf(self), p);
}

uint8_t CGRectQor_ContainsRect(REALobject self, REALobject rect) {
  CGRect r;
  if (!RectFromObject(rect, &r)) return false;
  return CGRectContainsRect(*RectOf(self), r);
}

uint8_t CGRectQor_IntersectsRect(REALobject self, REALobject rect) {
  CGRect r;
  if (!RectFromObject(rect, &r)) return false;
  return CGRectIntersectsRect(*RectOf(self), r);
}

REALobject CGRectQor_Standardize(REALobject self) {
  return NewRectObject(CGRectStandardize(*RectOf(self)));
}

REALobject CGRectQor_Inset(REALobject self, float dx, float dy) {
  return NewRectObject(CGRectInset(*RectOf(self), dx, dy));
}

REALobject CGRectQor_Integral(REALobject self) {
  return NewRectObject(CGRectIntegral(*RectOf(self)));
}

REALobject CGRectQor_Union(REALobject self, REALobject rect) {
  CGRect r;
  if (!RectFromObject(rect, &r)) return nullptr;
  return NewRectObject(CGRectUnion(*RectOf(self), r));
}

REALobject CGRectQor_Intersection(REALobject self, REALobject rect) {
  CGRect r;
  if (!RectFromObject(rect, &r)) return nullptr;
  return NewRectObject(CGRectIntersection(*RectOf(self), r));
}

REALobject CGRectQor_Offset(REALobject self, float dx, float dy) {
  return NewRectObject(CGRectOffset(*RectOf(self), dx, dy));
}

// The objects slice and remainder held are the caller's to give up: the host passes their
// references with the variables, and new rectangles take their place.
void CGRectQor_Divide(REALobject self, REALobject *slice, REALobject *remainder, float amount,
                      int32_t edge) {
  for (REALobject *variable : {slice, remainder}) {
    if (variable && *variable) {
      REALUnlockObject(*variable);
      *variable = nullptr;
    }
  }
  CGRect sliceRect, remainderRect;
  CGRectDivide(*RectOf(self), &sliceRect, &remainderRect, amount, static_cast<CGRectEdge>(edge));
  if (slice) *slice = NewRectObject(sliceRect);
  if (remainder) *remainder = NewRectObject(remainderRect);
}

PropertyRecord kRectProperties[] = {
    {nullptr, "Left", "single", 0, RecordFunction(CGRectQor_Left),
     RecordFunction(CGRectQor_SetLeft), offsetof(CGRect, origin.x)},
    {nullptr, "Top", "single", 0, RecordFunction(CGRectQor_Top), RecordFunction(CGRectQor_SetTop),
     offsetof(CGRect, origin.y)},
    {nullptr, "Width", "single", 0, RecordFunction(CGRectQor_Width),
     RecordFunction(CGRectQor_SetWidth), offsetof(CGRect, size.width)},
    {nullptr, "Height", "single", 0, RecordFunction(CGRectQor_Height),
     RecordFunction(CGRectQor_SetHeight), offsetof(CGRect, size.height)},
    {nullptr, "Origin", "CGPointQor", 0, RecordFunction(CGRectQor_Origin),
     RecordFunction(CGRectQor_SetOrigin), offsetof(CGRect, origin)},
    {nullptr, "Size", "CGSizeQor", 0, RecordFunction(CGRectQor_Size),
     RecordFunction(CGRectQor_SetSize), offsetof(CGRect, size)},
};

MethodRecord kRectMethods[] = {
    {RecordFunction(CGRectQor_Binary), nullptr, "Binary as MemoryBlock", 0},
    {RecordFunction(CGRectQor_Equal), nullptr, "Equal(r as CGRectQor) as boolean", 0},
    {RecordFunction(CGRectQor_MinX), nullptr, "MinX as single", 0},
    {RecordFunction(CGRectQor_MinY), nullptr, "MinY as single", 0},
    {RecordFunction(CGRectQor_MidX), nullptr, "MidX as single", 0},
    {RecordFunction(CGRectQor_MidY), nullptr, "MidY as single", 0},
    {RecordFunction(CGRectQor_MaxX), nullptr, "MaxX as single", 0},
    {RecordFunction(CGRectQor_MaxY), nullptr, "MaxY as single", 0},
    {RecordFunction(CGRectQor_IsEmpty), nullptr, "IsEmpty as boolean", 0},
    {RecordFunction(CGRectQor_IsNull), nullptr, "IsNull as boolean", 0},
    {RecordFunction(CGRectQor_ContainsPoint), nullptr, "ContainsPoint(r as CGPointQor) as boolean",
     0},
    {RecordFunction(CGRectQor_ContainsRect), nullptr, "ContainsRect(r as CGRectQor) as boolean", 0},
    {RecordFunction(CGRectQor_IntersectsRect), nullptr, "IntersectsRect(r as CGRectQor) as boolean",
     0},
    {RecordFunction(CGRectQor_Standardize), nullptr, "Standardize as CGRectQor", 0},
    {RecordFunction(CGRectQor_Inset), nullptr, "Inset(dx as single, dy as single) as CGRectQor", 0},
    {RecordFunction(CGRectQor_Integral), nullptr, "Integral as CGRectQor", 0},
    {RecordFunction(CGRectQor_Union), nullptr, "Union(r as CGRectQor) as CGRectQor", 0},
    {RecordFunction(CGRectQor_Intersection), nullptr, "Intersection(r as CGRectQor) as CGRectQor",
     0},
    {RecordFunction(CGRectQor_Offset), nullptr, "Offset(dx as single, dy as single) as CGRectQor",
     0},
    {RecordFunction(CGRectQor_Divide), nullptr,
     "Divide(byref slice as CGRectQor, byref remainder as CGRectQor, amount as single, edge as "
     "integer)",
     0},
};

}  // namespace

ClassRecord CGRectQorClass = {
    .name = "CGRectQor",
    .dataSize = sizeof(CGRect),
    .properties = kRectProperties,
    .propertyCount = std::size(kRectProperties),
    .methods = kRectMethods,
    .methodCount = std::size(kRectMethods),
};

REALobject NewRectObject(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  REALobject object = PluginNewInstance(CGRectQorClass.name);
  if (object) *RectOf(object) = CGRectMake(x, y, width, height);
  return object;
}

bool RectFromObject(REALobject object, CGRect *rect) {
  if (!object) return false;
  *rect = *RectOf(object);
  return true;
}

REALobject Global_CGMakeRectQor(float left, float top, float width, float height) {
  return NewRectObject(left, top, width, height);
}
REALobject Global_CGRectZeroQor() { return NewRectObject(CGRectZero); }
REALobject Global_CGRectNullQor() { return NewRectObject(CGRectNull); }
