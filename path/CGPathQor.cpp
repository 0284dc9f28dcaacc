// CGPathQor (an immutable path: queries and copies) and CGMutablePathQor (a path host code
// builds). Every method forwards to the Quartz path function of the same name; what is decided
// here is which arguments may be nil and what each method then does.
#include "path/CGPathQor.h"

#include "core/TypedRecords.h"
#include "core/WeakLink.h"
#include "geometry/Geometry.h"
#include "host/HostServices.h"

// Older systems lack the ellipse function: it is linked weakly, and the running platform is
// asked for it before each call.
extern "C" void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform *m,
                                       CGRect rect) __attribute__((weak));

namespace {

// A transform argument goes to Quartz as the object's own six values, read in place; nil is no
// transform.
const CGAffineTransform *TransformArgument(REALobject transform) {
  return transform ? TransformValue::Of(transform) : nullptr;
}

// An object without a path answers false, the same as a path that has elements, so false alone
// does not tell host code that there is something to draw.
uint8_t CGPathQor_IsEmpty(REALobject self) {
  CGPathRef path = PathWrapper::Handle(self);
  return path && CGPathIsEmpty(path);
}

// The copy is a snapshot: called on a CGMutablePathQor it gives a plain CGPathQor that later
// changes to the source do not reach. The reference from CGPathCreateCopy passes to the new
// object, so nothing is released here.
REALobject CGPathQor_Copy(REALobject self) {
  CGPathRef path = PathWrapper::Handle(self);
  if (!path) return nullptr;
  return PathWrapper::WrapOwned(CGPathCreateCopy(path));
}

REALobject CGPathQor_MutableCopy(REALobject self) {
  CGPathRef path = PathWrapper::Handle(self);
  if (!path) return nullptr;
  // The class name makes the new object a CGMutablePathQor, as the declared return type promises,
  // so that the building methods can be called on it.
  return PathWrapper::WrapOwned(CGPathCreateMutableCopy(path), CGMutablePathQorClass.name);
}

// A geometry query of the path: nil for an object without one.
template <auto Query>
REALobject PathGeometry(REALobject self) {
  CGPathRef path = PathWrapper::Handle(self);
  // The query's return type picks the host class: a CGRect becomes a CGRectQor, a CGPoint a
  // CGPointQor. The Query inside decltype is not evaluated, so Quartz is asked once.
  return path ? HostValue<decltype(Query(path))>::Give(Query(path)) : nullptr;
}

// The variable is cleared first, whatever follows; any answer from Quartz then leaves a new
// rectangle in it, the zeros unless the path was a rectangle.
uint8_t CGPathQor_IsRect(REALobject self, REALobject *rect) {
  // The byref variable holds a reference to its old object, which must be given back before the
  // pointer is overwritten or that object would leak. After the call, nil means there was no path
  // to ask, while a zero rectangle with false means the path is some other shape.
  if (*rect) {
    REALUnlockObject(*rect);
    *rect = nullptr;
  }
  CGPathRef path = PathWrapper::Handle(self);
  if (!path) return false;
  CGRect r = CGRectMake(0, 0, 0, 0);
  bool isRect = CGPathIsRect(path, &r);
  *rect = RectValue::New(r);
  return isRect;
}

// An object without a path equals nothing, not even itself or another object without one.
uint8_t CGPathQor_EqualToPath(REALobject self, REALobject other) {
  CGPathRef path = PathWrapper::Handle(self);
  if (!path || !other) return false;
  CGPathRef otherPath = PathWrapper::Handle(other);
  if (!otherPath) return false;
  return CGPathEqualToPath(path, otherPath);
}

// The constructor of CGMutablePathQor. Called again by host code, it gives back the path the
// object owned before taking the new one.
void CGMutablePathQor_Constructor(REALobject self) {
  PathWrapper::Adopt(self, CGPathCreateMutable());
}

void CGMutablePathQor_CloseSubpath(REALobject self) {
  // A missing path makes this and the other building methods do nothing. They are registered only
  // for CGMutablePathQor, whose paths are made here by CGPathCreateMutable or
  // CGPathCreateMutableCopy, and so may be changed.
  if (CGMutablePathRef path = PathWrapper::Handle(self)) CGPathCloseSubpath(path);
}

// The transform is applied to this point alone as it is added; it is not kept for later calls.
// With a transform that doubles both axes, (3, 4) is stored as (6, 8).
void CGMutablePathQor_MoveToPoint(REALobject self, REALobject transform, float x, float y) {
  if (CGMutablePathRef path = PathWrapper::Handle(self))
    CGPathMoveToPoint(path, TransformArgument(transform), x, y);
}

// The line starts at the current point, so a subpath has to be begun first, for instance with
// MoveToPoint. That start is already stored and is not transformed again.
void CGMutablePathQor_AddLineToPoint(REALobject self, REALobject transform, float x, float y) {
  if (CGMutablePathRef path = PathWrapper::Handle(self))
    CGPathAddLineToPoint(path, TransformArgument(transform), x, y);
}

void CGMutablePathQor_AddQuadCurveToPoint(REALobject self, REALobject transform, float cpx,
                                          float cpy, float x, float y) {
  if (CGMutablePathRef path = PathWrapper::Handle(self))
    CGPathAddQuadCurveToPoint(path, TransformArgument(transform), cpx, cpy, x, y);
}

void CGMutablePathQor_AddCurveToPoint(REALobject self, REALobject transform, float cpx1, float cpy1,
                                      float cpx2, float cpy2, float x, float y) {
  if (CGMutablePathRef path = PathWrapper::Handle(self))
    CGPathAddCurveToPoint(path, TransformArgument(transform), cpx1, cpy1, cpx2, cpy2, x, y);
}

void CGMutablePathQor_AddRect(REALobject self, REALobject transform, REALobject r) {
  CGRect rect;
  // rect is uninitialised until From succeeds, so a failed conversion must leave before it is
  // used; the path then stays as it was.
  if (!RectValue::From(r, &rect)) return;
  if (CGMutablePathRef path = PathWrapper::Handle(self))
    CGPathAddRect(path, TransformArgument(transform), rect);
}

void CGMutablePathQor_AddEllipseInRect(REALobject self, REALobject transform, REALobject r) {
  CGRect rect;
  if (!RectValue::From(r, &rect)) return;
  // Where the weak symbol is missing its address is null and calling it would crash, so this test
  // must stay ahead of the call. On such a system the method adds nothing.
  if (!QOR_PLATFORM_HAS(CGPathAddEllipseInRect)) return;
  if (CGMutablePathRef path = PathWrapper::Handle(self))
    CGPathAddEllipseInRect(path, TransformArgument(transform), rect);
}

// The transform changes only the elements being added, neither the other path nor what this one
// already holds. The other object may be of either path class.
void CGMutablePathQor_AddPath(REALobject self, REALobject transform, REALobject other) {
  if (!other) return;
  CGPathRef otherPath = PathWrapper::Handle(other);
  if (!otherPath) return;
  if (CGMutablePathRef path = PathWrapper::Handle(self))
    CGPathAddPath(path, TransformArgument(transform), otherPath);
}

// Angles are in radians. Around (0, 0) with radius 10, from 0 to pi/2, the arc runs from (10, 0)
// to (0, 10): a quarter circle when clockwise is false, the other three quarters when true, in
// Quartz's y-up coordinates.
void CGMutablePathQor_AddArc(REALobject self, REALobject transform, float x, float y, float radius,
                             float startAngle, float endAngle, uint8_t clockwise) {
  if (CGMutablePathRef path = PathWrapper::Handle(self))
    CGPathAddArc(path, TransformArgument(transform), x, y, radius, startAngle, endAngle,
                 clockwise ? 1 : 0);
}

// The arc touches the line from the current point to (x, y) and the line from there to (x2, y2),
// and ends where it touches the second, not at (x2, y2). From (0, 0) with (10, 0), (10, 10) and
// radius 5, a line runs to (5, 0) and the arc ends at (10, 5).
void CGMutablePathQor_AddArcToPoint(REALobject self, REALobject transform, float x, float y,
                                    float x2, float y2, float radius) {
  if (CGMutablePathRef path = PathWrapper::Handle(self))
    CGPathAddArcToPoint(path, TransformArgument(transform), x, y, x2, y2, radius);
}

uint8_t CGMutablePathQor_ContainsPoint(REALobject self, REALobject transform, REALobject point,
                                       uint8_t eoFill) {
  CGPoint p;
  if (!PointValue::From(point, &p)) return false;
  CGPathRef path = PathWrapper::Handle(self);
  if (!path) return false;
  // The transform is applied to the tested point, not to the path. eoFill selects the even-odd
  // rule instead of nonzero winding: the centre of two nested circles drawn in the same direction
  // is inside by winding but outside by even-odd.
  return CGPathContainsPoint(path, TransformArgument(transform), p, eoFill ? 1 : 0);
}

MethodRecord kPathMethods[] = {
    Method<CGPathQor_IsEmpty>("IsEmpty as boolean"),
    Method<CGPathQor_Copy>("Copy as CGPathQor"),
    Method<CGPathQor_MutableCopy>("MutableCopy as CGMutablePathQor"),
    Method<PathGeometry<CGPathGetBoundingBox>>("BoundingBox as CGRectQor"),
    Method<PathGeometry<CGPathGetCurrentPoint>>("CurrentPoint as CGPointQor"),
    Method<CGPathQor_IsRect>("IsRect(byref rect as CGRectQor) as boolean"),
    Method<CGPathQor_EqualToPath>("EqualToPath(path as CGPathQor) as boolean"),
};

// Each declaration must agree with its function's parameters after self in order and type, such as
// single for float and boolean for uint8_t. The first entry bears the class's own name because it
// is the constructor.
MethodRecord kMutablePathMethods[] = {
    Method<CGMutablePathQor_Constructor>("CGMutablePathQor"),
    Method<CGMutablePathQor_CloseSubpath>("CloseSubpath"),
    Method<CGMutablePathQor_MoveToPoint>(
        "MoveToPoint(transform as CGAffineTransformQor, x as single, y as single)"),
    Method<CGMutablePathQor_AddLineToPoint>(
        "AddLineToPoint(transform as CGAffineTransformQor, x as single, y as single)"),
    Method<CGMutablePathQor_AddQuadCurveToPoint>(
        "AddQuadCurveToPoint(transform as CGAffineTransformQor, cpx as single, cpy as single, x as "
        "single, y as single)"),
    Method<CGMutablePathQor_AddCurveToPoint>(
        "AddCurveToPoint(transform as CGAffineTransformQor, cpx1 as single, cpy1 as single, cpx2 "
        "as single, cpy2 as single, x as single, y as single)"),
    Method<CGMutablePathQor_AddRect>("AddRect(transform as CGAffineTransformQor, r as CGRectQor)"),
    Method<CGMutablePathQor_AddEllipseInRect>(
        "AddEllipseInRect(transform as CGAffineTransformQor, r as CGRectQor)"),
    Method<CGMutablePathQor_AddPath>(
        "AddPath(transform as CGAffineTransformQor, path as CGPathQor)"),
    Method<CGMutablePathQor_AddArc>(
        "AddArc(transform as CGAffineTransformQor, x as single, y as single, radius as single, "
        "startAngle as single, endAngle as single, clockwise as boolean)"),
    Method<CGMutablePathQor_AddArcToPoint>(
        "AddArcToPoint(transform as CGAffineTransformQor, x as single, y as single, x2 as single, "
        "y2 as single, radius as single)"),
    Method<CGMutablePathQor_ContainsPoint>(
        "ContainsPoint(transform as CGAffineTransformQor, point as CGPointQor, eoFill as boolean) "
        "as boolean"),
};

}  // namespace

ClassRecord CGPathQorClass = PathWrapper::MakeRecord({
    .name = "CGPathQor",
    .methods = kPathMethods,
});

// superName must match the name in the record above. This record comes from ClassRecordOf rather
// than PathWrapper::MakeRecord because the handle lives in the superclass's data, where
// PathWrapper looks for it.
ClassRecord CGMutablePathQorClass = ClassRecordOf({
    .name = "CGMutablePathQor",
    .superName = "CGPathQor",
    .methods = kMutablePathMethods,
});
