// CGPointQor: a point as a host value object.
#include "core/TypedRecords.h"
#include "geometry/Geometry.h"

namespace {

PropertyRecord kPointProperties[] = {
    SingleField<PointValue>("X", offsetof(CGPoint, x)),
    SingleField<PointValue>("Y", offsetof(CGPoint, y)),
};

MethodRecord kPointMethods[] = {
    Method<GeometryBinary<PointValue>>("Binary as MemoryBlock"),
    Method<Forward<PointValue, CGPointEqualToPoint>::Call>("Equal(p as CGPointQor) as boolean"),
    Method<Forward<PointValue, CGPointApplyAffineTransform>::Call>(
        "ApplyAffineTransform(p as CGAffineTransformQor) as CGPointQor"),
};

}  // namespace

ClassRecord CGPointQorClass = PointValue::MakeRecord({
    .name = "CGPointQor",
    .properties = kPointProperties,
    .methods = kPointMethods,
});

REALobject Global_CGMakePointQor(float x, float y) { return PointValue::New(CGPointMake(x, y)); }
REALobject Global_CGPointZeroQor() { return PointValue::New(CGPointZero); }
