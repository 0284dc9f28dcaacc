// CGSizeQor: a size as a host value object.
#include "core/TypedRecords.h"
#include "geometry/Geometry.h"

namespace {

PropertyRecord kSizeProperties[] = {
    SingleField<SizeValue>("Width", offsetof(CGSize, width)),
    SingleField<SizeValue>("Height", offsetof(CGSize, height)),
};

MethodRecord kSizeMethods[] = {
    Method<GeometryBinary<SizeValue>>("Binary as MemoryBlock"),
    Method<Forward<SizeValue, CGSizeEqualToSize>::Call>("Equal(p as CGSizeQor) as boolean"),
    Method<Forward<SizeValue, CGSizeApplyAffineTransform>::Call>(
        "ApplyAffineTransform(p as CGAffineTransformQor) as CGSizeQor"),
};

}  // namespace

ClassRecord CGSizeQorClass = SizeValue::MakeRecord({
    .name = "CGSizeQor",
    .properties = kSizeProperties,
    .methods = kSizeMethods,
});

REALobject Global_CGMakeSizeQor(float width, float height) {
  return SizeValue::New(CGSizeMake(width, height));
}
REALobject Global_CGSizeZeroQor() { return SizeValue::New(CGSizeZero); }
