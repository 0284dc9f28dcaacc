// CGRectQor: a rectangle as a host value object. Every operation that gives a rectangle gives
// a new object and leaves the receiver as it was.
#include <initializer_list>

#include "core/TypedRecords.h"
#include "geometry/Geometry.h"

namespace {

REALobject CGRectQor_Origin(REALobject self, intptr_t) {
  return PointValue::New(RectValue::Of(self)->origin);
}
void CGRectQor_SetOrigin(REALobject self, intptr_t, REALobject point) {
  PointValue::From(point, &RectValue::Of(self)->origin);
}
REALobject CGRectQor_Size(REALobject self, intptr_t) {
  return SizeValue::New(RectValue::Of(self)->size);
}
void CGRectQor_SetSize(REALobject self, intptr_t, REALobject size) {
  SizeValue::From(size, &RectValue::Of(self)->size);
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
  CGRectDivide(*RectValue::Of(self), &sliceRect, &remainderRect, amount,
               static_cast<CGRectEdge>(edge));
  if (slice) *slice = RectValue::New(sliceRect);
  if (remainder) *remainder = RectValue::New(remainderRect);
}

template <auto F>
using Of = Forward<RectValue, F>;

PropertyRecord kRectProperties[] = {
    SingleField<RectValue>("Left", offsetof(CGRect, origin.x)),
    SingleField<RectValue>("Top", offsetof(CGRect, origin.y)),
    SingleField<RectValue>("Width", offsetof(CGRect, size.width)),
    SingleField<RectValue>("Height", offsetof(CGRect, size.height)),
    Property<CGRectQor_Origin, CGRectQor_SetOrigin>("Origin", "CGPointQor",
                                                    offsetof(CGRect, origin)),
    Property<CGRectQor_Size, CGRectQor_SetSize>("Size", "CGSizeQor", offsetof(CGRect, size)),
};

MethodRecord kRectMethods[] = {
    Method<GeometryBinary<RectValue>>("Binary as MemoryBlock"),
    Method<Of<CGRectEqualToRect>::Call>("Equal(r as CGRectQor) as boolean"),
    Method<Of<CGRectGetMinX>::Call>("MinX as single"),
    Method<Of<CGRectGetMinY>::Call>("MinY as single"),
    Method<Of<CGRectGetMidX>::Call>("MidX as single"),
    Method<Of<CGRectGetMidY>::Call>("MidY as single"),
    Method<Of<CGRectGetMaxX>::Call>("MaxX as single"),
    Method<Of<CGRectGetMaxY>::Call>("MaxY as single"),
    Method<Of<CGRectIsEmpty>::Call>("IsEmpty as boolean"),
    Method<Of<CGRectIsNull>::Call>("IsNull as boolean"),
    Method<Forward<RectValue, CGRectContainsPoint>::Call>(
        "ContainsPoint(r as CGPointQor) as boolean"),
    Method<Of<CGRectContainsRect>::Call>("ContainsRect(r as CGRectQor) as boolean"),
    Method<Of<CGRectIntersectsRect>::Call>("IntersectsRect(r as CGRectQor) as boolean"),
    Method<Of<CGRectStandardize>::Call>("Standardize as CGRectQor"),
    Method<Of<CGRectInset>::Call>("Inset(dx as single, dy as single) as CGRectQor"),
    Method<Of<CGRectIntegral>::Call>("Integral as CGRectQor"),
    Method<Of<CGRectUnion>::Call>("Union(r as CGRectQor) as CGRectQor"),
    Method<Of<CGRectIntersection>::Call>("Intersection(r as CGRectQor) as CGRectQor"),
    Method<Of<CGRectOffset>::Call>("Offset(dx as single, dy as single) as CGRectQor"),
    Method<CGRectQor_Divide>(
        "Divide(byref slice as CGRectQor, byref remainder as CGRectQor, amount as single, edge as "
        "integer)"),
};

}  // namespace

ClassRecord CGRectQorClass = RectValue::MakeRecord({
    .name = "CGRectQor",
    .properties = kRectProperties,
    .methods = kRectMethods,
});

REALobject Global_CGMakeRectQor(float left, float top, float width, float height) {
  return RectValue::New(CGRectMake(left, top, width, height));
}
REALobject Global_CGRectZeroQor() { return RectValue::New(CGRectZero); }
REALobject Global_CGRectNullQor() { return RectValue::New(CGRectNull); }
