// Shadings: a colour space and a function, held (never retained) for the shading's life, and
// the geometry of the gradient. A shading is a user of its function while it lives (Function::
// addUser), so whoever answers the function's callbacks knows it must stay reachable.
#include <cmath>

#include "quartz/CGShadingInternal.h"

namespace qor {
namespace {

// Creates gradient objects and manages their references; nothing is painted here. The two public
// constructors check their own geometry, fill in a Shading and pass it to CreateShading, which
// checks the space and function, takes the holds and issues the reference. Retain and release go
// through LookupShading first.
constexpr const char *kLayer = "quartz shading";

bool Finite(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

CGShadingRef CreateShading(CGColorSpaceRef space, CGFunctionRef function,
                           std::unique_ptr<Shading> made) {
  ColorSpace *s = LookupColorSpace(space);
  if (!s) return RefuseWith<CGShadingRef>(0, kLayer, "no colour space");
  if (s->kind() == ColorSpace::kPattern)
    return RefuseWith<CGShadingRef>(0, kLayer, "a pattern space has no colours to shade");
  Function *f = LookupFunction(function);
  if (!f) return RefuseWith<CGShadingRef>(0, kLayer, "no function");
  // A colour in an indexed space is a single index, so one output is enough there. Extra outputs
  // pass: for a three-component space a function with 2 outputs is refused, while 3 or 4 are
  // accepted.
  size_t components = s->kind() == ColorSpace::kIndexed ? 1 : s->componentCount();
  if (f->domainDimension() != 1 || f->rangeDimension() < components)
    return RefuseWith<CGShadingRef>(0, kLayer,
                                    "the function does not map t to the space's colours");
  made->space = HeldRef::Of(space);
  made->spaceObject = s;
  made->function = HeldRef::Of(function);
  made->functionObject = f;
  // Taken before the move, which leaves made empty; it is used again only once Issue has given a
  // reference.
  Shading *shading = made.get();
  CGShadingRef ref = Issue(std::move(made));
  if (!ref) return RefuseWith<CGShadingRef>(0, kLayer, "reference table full");
  // Set only after the reference exists, so a shading that could not be issued does not have its
  // destructor remove a user that was never added.
  shading->countedAsUser = true;
  f->addUser();
  return ref;
}

}  // namespace

Shading::~Shading() {
  if (countedAsUser) functionObject->removeUser();  // still held: `function` goes after this
}

Shading *LookupShading(CGShadingRef shading) {
  Shading *s = LookupAs<Shading>(shading);
  // A null reference returns null quietly; only a non-null one that is not a shading is reported.
  if (!s && shading) Refuse(kLayer, "not a shading");
  return s;
}

}  // namespace qor

extern "C" {

CFTypeID CGShadingGetTypeID(void) { return qor::kTypeShading; }

CGShadingRef CGShadingCreateAxial(CGColorSpaceRef space, CGPoint start, CGPoint end,
                                  CGFunctionRef function, bool extendStart, bool extendEnd) {
  if (!qor::Finite(start) || !qor::Finite(end))
    return qor::RefuseWith<CGShadingRef>(0, qor::kLayer, "a point is not finite");
  auto made = std::make_unique<qor::Shading>();
  made->start = start, made->end = end;
  made->extendStart = extendStart, made->extendEnd = extendEnd;
  return qor::CreateShading(space, function, std::move(made));
}

CGShadingRef CGShadingCreateRadial(CGColorSpaceRef space, CGPoint start, CGFloat startRadius,
                                   CGPoint end, CGFloat endRadius, CGFunctionRef function,
                                   bool extendStart, bool extendEnd) {
  if (!qor::Finite(start) || !qor::Finite(end))
    return qor::RefuseWith<CGShadingRef>(0, qor::kLayer, "a point is not finite");
  // The negated comparison also catches NaN, for which every comparison is false. Infinity passes
  // it and needs the isfinite tests; a radius of 0 is accepted.
  if (!(startRadius >= 0) || !(endRadius >= 0) || !std::isfinite(startRadius) ||
      !std::isfinite(endRadius))
    return qor::RefuseWith<CGShadingRef>(0, qor::kLayer, "a radius is negative or not finite");
  auto made = std::make_unique<qor::Shading>();
  made->radial = true;
  made->start = start, made->end = end;
  made->startRadius = startRadius, made->endRadius = endRadius;
  made->extendStart = extendStart, made->extendEnd = extendEnd;
  return qor::CreateShading(space, function, std::move(made));
}

CGShadingRef CGShadingRetain(CGShadingRef shading) {
  // CFRetain is reached only with a reference that resolved to a shading; anything else, null
  // included, gives 0.
  return qor::LookupShading(shading) ? CFRetain(shading) : 0;
}

void CGShadingRelease(CGShadingRef shading) {
  if (qor::LookupShading(shading)) CFRelease(shading);
}

}  // extern "C"
