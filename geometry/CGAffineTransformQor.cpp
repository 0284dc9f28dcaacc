// CGAffineTransformQor: an affine transform as a host value object. Its class, methods and
// properties carry the host's flags for this class (4 on the class and methods, 6 on the
// properties).
#include "core/TypedRecords.h"
#include "geometry/Geometry.h"

namespace {

constexpr uintptr_t kTransformClassFlags = 4;
constexpr uintptr_t kTransformMethodFlags = 4;
constexpr uintptr_t kTransformPropertyFlags = 6;

template <auto F>
using Of = Forward<TransformValue, F>;

PropertyRecord Field(const char *name, size_t offset) {
  return SingleField<TransformValue>(name, offset, kTransformPropertyFlags);
}

PropertyRecord kTransformProperties[] = {
    Field("A", offsetof(CGAffineTransform, a)),   Field("B", offsetof(CGAffineTransform, b)),
    Field("C", offsetof(CGAffineTransform, c)),   Field("D", offsetof(CGAffineTransform, d)),
    Field("TX", offsetof(CGAffineTransform, tx)), Field("TY", offsetof(CGAffineTransform, ty)),
};

MethodRecord kTransformMethods[] = {
    Method<GeometryBinary<TransformValue>>("Binary as MemoryBlock", kTransformMethodFlags),
    Method<Of<CGAffineTransformScale>::Call>(
        "Scale(sx as single, sy as single) as CGAffineTransformQor", kTransformMethodFlags),
    Method<Of<CGAffineTransformTranslate>::Call>(
        "Translate(tx as single, ty as single) as CGAffineTransformQor", kTransformMethodFlags),
    Method<Of<CGAffineTransformRotate>::Call>("Rotate(angle as single) as CGAffineTransformQor",
                                              kTransformMethodFlags),
    Method<Of<CGAffineTransformInvert>::Call>("Invert as CGAffineTransformQor",
                                              kTransformMethodFlags),
    Method<Forward<TransformValue, CGAffineTransformConcat>::Call>(
        "Concat(t as CGAffineTransformQor) as CGAffineTransformQor", kTransformMethodFlags),
};

}  // namespace

ClassRecord CGAffineTransformQorClass = TransformValue::MakeRecord({
    .name = "CGAffineTransformQor",
    .properties = kTransformProperties,
    .methods = kTransformMethods,
    .flags = kTransformClassFlags,
});

REALobject Global_CGAffineTransformIdentity() {
  return TransformValue::New(CGAffineTransformIdentity);
}
REALobject Global_CGAffineTransformMake(float a, float b, float c, float d, float tx, float ty) {
  return TransformValue::New(CGAffineTransformMake(a, b, c, d, tx, ty));
}
REALobject Global_CGAffineTransformMakeTranslation(float tx, float ty) {
  return TransformValue::New(CGAffineTransformMakeTranslation(tx, ty));
}
REALobject Global_CGAffineTransformMakeScale(float sx, float sy) {
  return TransformValue::New(CGAffineTransformMakeScale(sx, sy));
}
REALobject Global_CGAffineTransformMakeRotation(float angle) {
  return TransformValue::New(CGAffineTransformMakeRotation(angle));
}
