// CGAffineTransformQor: an affine transform as a host value object. Its class, methods and
// properties carry the host's flags for this class (4 on the class and methods, 6 on the
// properties).
#include <iterator>

#include "core/Wrapper.h"
#include "geometry/Geometry.h"
#include "host/HostServices.h"

namespace {

constexpr uintptr_t kTransformClassFlags = 4;
constexpr uintptr_t kTransformMethodFlags = 4;
constexpr uintptr_t kTransformPropertyFlags = 6;

CGAffineTransform *TransformOf(REALobject object) {
  return InstanceData<CGAffineTransform>(object, CGAffineTransformQorClass);
}

float CGAffineTransformQor_A(REALobject self, intptr_t) { return TransformOf(self)->a; }
void CGAffineTransformQor_SetA(REALobject self, intptr_t, float v) { TransformOf(self)->a = v; }
float CGAffineTransformQor_B(REALobject self, intptr_t) { return TransformOf(self)->b; }
void CGAffineTransformQor_SetB(REALobject self, intptr_t, float v) { TransformOf(self)->b = v; }
float CGAffineTransformQor_C(REALobject self, intptr_t) { return TransformOf(self)->c; }
void CGAffineTransformQor_SetC(REALobject self, intptr_t, float v) { TransformOf(self)->c = v; }
float CGAffineTransformQor_D(REALobject self, intptr_t) { return TransformOf(self)->d; }
void CGAffineTransformQor_SetD(REALobject self, intptr_t, float v) { TransformOf(self)->d = v; }
float CGAffineTransformQor_TX(REALobject self, intptr_t) { return TransformOf(self)->tx; }
void CGAffineTransformQor_SetTX(REALobject self, intptr_t, float v) { TransformOf(self)->tx = v; }
float CGAffineTransformQor_TY(REALobject self, intptr_t) { return TransformOf(self)->ty; }
void CGAffineTransformQor_SetTY(REALobject self, intptr_t, float v) { TransformOf(self)->ty = v; }

REALmemoryBlock CGAffineTransformQor_Binary(REALobject self) {
  const CGAffineTransform *t = TransformOf(self);
  const CGFloat values[] = {t->a, t->b, t->c, t->d, t->tx, t->ty};
  return BigEndianFloatBlock(values, 6);
}

REALobject CGAffineTransformQor_Scale(REALobject self, float sx, float sy) {
  return NewTransformObject(CGAffineTransformScale(*TransformOf(self), sx, sy));
}

REALobject CGAffineTransformQor_Translate(REALobject self, float tx, float ty) {
  return NewTransformObject(CGAffineTransformTranslate(*TransformOf(self), tx, ty));
}

REALobject CGAffineTransformQor_Rotate(REALobject self, float angle) {
  return NewTransformObject(CGAffineTransformRotate(*TransformOf(self), angle));
}

REALobject CGAffineTransformQor_Invert(REALobject self) {
  return NewTransformObject(CGAffineTransformInvert(*TransformOf(self)));
}

REALobject CGAffineTransformQor_Concat(REALobject self, REALobject other) {
  CGAffineTransform t;
  if (!TransformFromObject(other, &t)) return nullptr;
  return NewTransformObject(CGAffineTransformConcat(*TransformOf(self), t));
}

#define QOR_TRANSFORM_PROPERTY(name, field)                                                \
  {                                                                                        \
    nullptr, #name, "single", kTransformPropertyFlags,                                     \
        RecordFunction(CGAffineTransformQor_##name),                                       \
        RecordFunction(CGAffineTransformQor_Set##name), offsetof(CGAffineTransform, field) \
  }

PropertyRecord kTransformProperties[] = {
    QOR_TRANSFORM_PROPERTY(A, a), QOR_TRANSFORM_PROPERTY(B, b),   QOR_TRANSFORM_PROPERTY(C, c),
    QOR_TRANSFORM_PROPERTY(D, d), QOR_TRANSFORM_PROPERTY(TX, tx), QOR_TRANSFORM_PROPERTY(TY, ty),
};
#undef QOR_TRANSFORM_PROPERTY

MethodRecord kTransformMethods[] = {
    {RecordFunction(CGAffineTransformQor_Binary), nullptr, "Binary as MemoryBlock",
     kTransformMethodFlags},
    {RecordFunction(CGAffineTransformQor_Scale), nullptr,
     "Scale(sx as single, sy as single) as CGAffineTransformQor", kTransformMethodFlags},
    {RecordFunction(CGAffineTransformQor_Translate), nullptr,
     "Translate(tx as single, ty as single) as CGAffineTransformQor", kTransformMethodFlags},
    {RecordFunction(CGAffineTransformQor_Rotate), nullptr,
     "Rotate(angle as single) as CGAffineTransformQor", kTransformMethodFlags},
    {RecordFunction(CGAffineTransformQor_Invert), nullptr, "Invert as CGAffineTransformQor",
     kTransformMethodFlags},
    {RecordFunction(CGAffineTransformQor_Concat), nullptr,
     "Concat(t as CGAffineTransformQor) as CGAffineTransformQor", kTransformMethodFlags},
};

}  // namespace

ClassRecord CGAffineTransformQorClass = {
    .name = "CGAffineTransformQor",
    .dataSize = sizeof(CGAffineTransform),
    .properties = kTransformProperties,
    .propertyCount = std::size(kTransformProperties),
    .methods = kTransformMethods,
    .methodCount = std::size(kTransformMethods),
    .flags = kTransformClassFlags,
};

REALobject NewTransformObject(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
  REALobject object = PluginNewInstance(CGAffineTransformQorClass.name);
  if (object) *TransformOf(object) = CGAffineTransformMake(a, b, c, d, tx, ty);
  return object;
}

bool TransformFromObject(REALobject object, CGAffineTransform *transform) {
  if (!object) return false;
  *transform = *TransformOf(object);
  return true;
}

REALobject Global_CGAffineTransformIdentity() {
  return NewTransformObject(CGAffineTransformIdentity);
}
REALobject Global_CGAffineTransformMake(float a, float b, float c, float d, float tx, float ty) {
  return NewTransformObject(a, b, c, d, tx, ty);
}
REALobject Global_CGAffineTransformMakeTranslation(float tx, float ty) {
  return NewTransformObject(CGAffineTransformMakeTranslation(tx, ty));
}
REALobject Global_CGAffineTransformMakeScale(float sx, float sy) {
  return NewTransformObject(CGAffineTransformMakeScale(sx, sy));
}
REALobject Global_CGAffineTransformMakeRotation(float angle) {
  return NewTransformObject(CGAffineTransformMakeRotation(angle));
}
