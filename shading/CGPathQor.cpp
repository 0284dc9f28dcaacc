// CGPathQor (an immutable path: queries and copies) and CGMutablePathQor (a path host code
// builds). Every method forwards to the Quartz path function of the same name; what is decided
// here is which arguments may be nil and what each method then does.
#include "shading/CGPathQor.h"

#include <iterator>

#include "core/Wrapper.h"
#include "geometry/Geometry.h"
#include "host/HostServices.h"
#include "quartz/QorPlatform.h"

// Older systems lack the ellipse function: it is linked weakly, and the running platform is
// asked for it before each call.
extern "C" void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform *m,
                                       CGRect rect) __attribute__((weak));

namespace {

// The wrapper record, and the 8 bytes after it that every wrapper class reserves.
constexpr intptr_t kPathDataSize = 16;

// CGMutablePathQor's record names CGPathQor as its superclass and reserves no data of its own, so
// this one lookup serves objects of either class.
WrapperData *PathData(REALobject object) {
  return InstanceData<WrapperData>(object, CGPathQorClass);
}

// A weakly linked function that is absent has a null address, so the address is tested first, and
// the platform is asked only when there is something to call.
bool PlatformHasEllipseFunction() {
  return &CGPathAddEllipseInRect != nullptr && QorPlatformHasFunction("CGPathAddEllipseInRect");
}

// A transform argument goes to Quartz as the object's own six values, read in place; nil is no
// transform.
const CGAffineTransform *TransformArgument(REALobject transform) {
  // The pointer returned for an object points into that object's data, so it is good only while
  // the object lives; the callers here use it within a single Quartz call.
  if (!transform) return nullptr;
  return InstanceData<CGAffineTransform>(transform, CGAffineTransformQorClass);
}

// A new object of className owning path; nil (and the path released) when the host makes none.
REALobject WrapNewPath(const char *className, CGPathRef path) {
  // A null path means the Quartz create call failed, so there is nothing to release. From here on
  // the function owns the caller's reference: it ends up in the new object or is released.
  if (!path) return nullptr;
  REALobject object = PluginNewInstance(className);
  if (!object) {
    CGPathRelease(path);
    return nullptr;
  }
  WrapperData *data = PathData(object);
  CloseWrapper(data, CGPathRelease);  // a constructor may have given the object a path already
  // The flag marks the handle as owned by this object. It is set along with the handle, after
  // CloseWrapper has dealt with the old pair.
  data->release = 1;
  data->handle = path;
  return object;
}

// CGMutablePathQor's record lists no destructor of its own; its path sits in the same record that
// is closed here.
void CGPathQor_Destructor(REALobject self) { CloseWrapper(PathData(self), CGPathRelease); }

// False is also the answer when the object holds no path at all, so it does not prove that there
// is something to draw.
uint8_t CGPathQor_IsEmpty(REALobject self) {
  CGPathRef path = PathData(self)->handle;
  return path && CGPathIsEmpty(path);
}

// The method is inherited by CGMutablePathQor, where it takes a snapshot: host code can go on
// building the original without changing the copy.
REALobject CGPathQor_Copy(REALobject self) {
  CGPathRef path = PathData(self)->handle;
  if (!path) return nullptr;
  return WrapNewPath(CGPathQorClass.name, CGPathCreateCopy(path));
}

// The class name passed here decides which methods host code gets, so it has to be the mutable
// class to match the mutable path.
REALobject CGPathQor_MutableCopy(REALobject self) {
  CGPathRef path = PathData(self)->handle;
  if (!path) return nullptr;
  return WrapNewPath(CGMutablePathQorClass.name, CGPathCreateMutableCopy(path));
}

// Nil means that the object has no path. Quartz counts the control points of curves in this box,
// so it can be larger than the outline that is drawn.
REALobject CGPathQor_BoundingBox(REALobject self) {
  CGPathRef path = PathData(self)->handle;
  if (!path) return nullptr;
  return NewRectObject(CGPathGetBoundingBox(path));
}

REALobject CGPathQor_CurrentPoint(REALobject self) {
  CGPathRef path = PathData(self)->handle;
  if (!path) return nullptr;
  return NewPointObject(CGPathGetCurrentPoint(path));
}

// The variable is cleared first, whatever follows; any answer from Quartz then leaves a new
// rectangle in it, the zeros unless the path was a rectangle.
uint8_t CGPathQor_IsRect(REALobject self, REALobject *rect) {
  if (*rect) {
    // The variable's old object carries a reference that is given up here. Clearing the variable
    // as well keeps the early return below from leaving a released object in it.
    REALUnlockObject(*rect);
    *rect = nullptr;
  }
  CGPathRef path = PathData(self)->handle;
  if (!path) return false;
  CGRect r = CGRectMake(0, 0, 0, 0);
  bool isRect = CGPathIsRect(path, &r);
  *rect = NewRectObject(r);
  return isRect;
}

// A missing path equals nothing, not even another missing path: an object without one compares
// false with itself.
uint8_t CGPathQor_EqualToPath(REALobject self, REALobject other) {
  CGPathRef path = PathData(self)->handle;
  if (!path || !other) return false;
  CGPathRef otherPath = PathData(other)->handle;
  if (!otherPath) return false;
  return CGPathEqualToPath(path, otherPath);
}

// The constructor of CGMutablePathQor. Called again by host code, it gives back the path the
// object owned before taking the new one.
void CGMutablePathQor_Constructor(REALobject self) {
  // WrapNewPath relies on the same closing step: a path made here for a new object is given back
  // when the copied path takes its place.
  WrapperData *data = PathData(self);
  CloseWrapper(data, CGPathRelease);
  data->release = 1;
  data->handle = CGPathCreateMutable();
}

// The builders from here on do nothing when the object has no path. They are registered on
// CGMutablePathQor alone, whose path comes from CGPathCreateMutable or CGPathCreateMutableCopy, so
// using the handle as a mutable path holds.
void CGMutablePathQor_CloseSubpath(REALobject self) {
  if (CGMutablePathRef path = PathData(self)->handle) CGPathCloseSubpath(path);
}

// The transform is applied to the point as it is added: with a scale of 2, the point (3, 4) enters
// the path as (6, 8). Changing the transform object later does not move it.
void CGMutablePathQor_MoveToPoint(REALobject self, REALobject transform, float x, float y) {
  if (CGMutablePathRef path = PathData(self)->handle)
    CGPathMoveToPoint(path, TransformArgument(transform), x, y);
}

// The line starts at the path's current point, so host code has to call MoveToPoint first.
void CGMutablePathQor_AddLineToPoint(REALobject self, REALobject transform, float x, float y) {
  if (CGMutablePathRef path = PathData(self)->handle)
    CGPathAddLineToPoint(path, TransformArgument(transform), x, y);
}

// The control point comes before the end point, and the end point becomes the new current point.
void CGMutablePathQor_AddQuadCurveToPoint(REALobject self, REALobject transform, float cpx,
                                          float cpy, float x, float y) {
  if (CGMutablePathRef path = PathData(self)->handle)
    CGPathAddQuadCurveToPoint(path, TransformArgument(transform), cpx, cpy, x, y);
}

// The first control point shapes the curve as it leaves the current point, the second as it
// arrives at (x, y).
void CGMutablePathQor_AddCurveToPoint(REALobject self, REALobject transform, float cpx1, float cpy1,
                                      float cpx2, float cpy2, float x, float y) {
  if (CGMutablePathRef path = PathData(self)->handle)
    CGPathAddCurveToPoint(path, TransformArgument(transform), cpx1, cpy1, cpx2, cpy2, x, y);
}

void CGMutablePathQor_AddRect(REALobject self, REALobject transform, REALobject r) {
  CGRect rect;
  // The rectangle has no values until RectFromObject succeeds, so a failure must leave before the
  // path is touched.
  if (!RectFromObject(r, &rect)) return;
  if (CGMutablePathRef path = PathData(self)->handle)
    CGPathAddRect(path, TransformArgument(transform), rect);
}

void CGMutablePathQor_AddEllipseInRect(REALobject self, REALobject transform, REALobject r) {
  CGRect rect;
  if (!RectFromObject(r, &rect)) return;
  // This test has to stay ahead of the call, since calling an absent weak function would jump to a
  // null address. Where the function is missing, the path is left as it was and host code is not
  // told.
  if (!PlatformHasEllipseFunction()) return;
  if (CGMutablePathRef path = PathData(self)->handle)
    CGPathAddEllipseInRect(path, TransformArgument(transform), rect);
}

// The transform applies to the elements being added, not to those already in the path.
void CGMutablePathQor_AddPath(REALobject self, REALobject transform, REALobject other) {
  if (!other) return;
  CGPathRef otherPath = PathData(other)->handle;
  if (!otherPath) return;
  if (CGMutablePathRef path = PathData(self)->handle)
    CGPathAddPath(path, TransformArgument(transform), otherPath);
}

// Angles are in radians. The host's boolean arrives as a byte, and any nonzero value counts as
// clockwise.
void CGMutablePathQor_AddArc(REALobject self, REALobject transform, float x, float y, float radius,
                             float startAngle, float endAngle, uint8_t clockwise) {
  if (CGMutablePathRef path = PathData(self)->handle)
    CGPathAddArc(path, TransformArgument(transform), x, y, radius, startAngle, endAngle,
                 clockwise ? 1 : 0);
}

// The arc is tangent to the line from the current point to (x, y) and to the line from (x, y) to
// (x2, y2), so a current point is needed here too.
void CGMutablePathQor_AddArcToPoint(REALobject self, REALobject transform, float x, float y,
                                    float x2, float y2, float radius) {
  if (CGMutablePathRef path = PathData(self)->handle)
    CGPathAddArcToPoint(path, TransformArgument(transform), x, y, x2, y2, radius);
}

// The transform is applied to the point, not to the path. A nonzero eoFill selects the even-odd
// rule, zero the winding rule: in the middle of two nested squares drawn in the same direction the
// winding count is 2, which is inside, while two crossings are even, which is outside.
uint8_t CGMutablePathQor_ContainsPoint(REALobject self, REALobject transform, REALobject point,
                                       uint8_t eoFill) {
  CGPoint p;
  if (!PointFromObject(point, &p)) return false;
  CGPathRef path = PathData(self)->handle;
  if (!path) return false;
  return CGPathContainsPoint(path, TransformArgument(transform), p, eoFill ? 1 : 0);
}

PropertyRecord kPathProperties[] = {QOR_WRAPPER_PROPERTIES};

// Each declaration must agree with its C++ function in order and type after self: boolean is
// uint8_t, an object is REALobject, and byref adds a pointer.
MethodRecord kPathMethods[] = {
    {RecordFunction(CGPathQor_IsEmpty), nullptr, "IsEmpty as boolean"},
    {RecordFunction(CGPathQor_Copy), nullptr, "Copy as CGPathQor"},
    {RecordFunction(CGPathQor_MutableCopy), nullptr, "MutableCopy as CGMutablePathQor"},
    {RecordFunction(CGPathQor_BoundingBox), nullptr, "BoundingBox as CGRectQor"},
    {RecordFunction(CGPathQor_CurrentPoint), nullptr, "CurrentPoint as CGPointQor"},
    {RecordFunction(CGPathQor_IsRect), nullptr, "IsRect(byref rect as CGRectQor) as boolean"},
    {RecordFunction(CGPathQor_EqualToPath), nullptr, "EqualToPath(path as CGPathQor) as boolean"},
};

// The entry named like the class is its constructor. In the others, single stands for float, and a
// changed parameter list has to be changed in both places.
MethodRecord kMutablePathMethods[] = {
    {RecordFunction(CGMutablePathQor_Constructor), nullptr, "CGMutablePathQor"},
    {RecordFunction(CGMutablePathQor_CloseSubpath), nullptr, "CloseSubpath"},
    {RecordFunction(CGMutablePathQor_MoveToPoint), nullptr,
     "MoveToPoint(transform as CGAffineTransformQor, x as single, y as single)"},
    {RecordFunction(CGMutablePathQor_AddLineToPoint), nullptr,
     "AddLineToPoint(transform as CGAffineTransformQor, x as single, y as single)"},
    {RecordFunction(CGMutablePathQor_AddQuadCurveToPoint), nullptr,
     "AddQuadCurveToPoint(transform as CGAffineTransformQor, cpx as single, cpy as single, x as "
     "single, y as single)"},
    {RecordFunction(CGMutablePathQor_AddCurveToPoint), nullptr,
     "AddCurveToPoint(transform as CGAffineTransformQor, cpx1 as single, cpy1 as single, cpx2 "
     "as single, cpy2 as single, x as single, y as single)"},
    {RecordFunction(CGMutablePathQor_AddRect), nullptr,
     "AddRect(transform as CGAffineTransformQor, r as CGRectQor)"},
    {RecordFunction(CGMutablePathQor_AddEllipseInRect), nullptr,
     "AddEllipseInRect(transform as CGAffineTransformQor, r as CGRectQor)"},
    {RecordFunction(CGMutablePathQor_AddPath), nullptr,
     "AddPath(transform as CGAffineTransformQor, path as CGPathQor)"},
    {RecordFunction(CGMutablePathQor_AddArc), nullptr,
     "AddArc(transform as CGAffineTransformQor, x as single, y as single, radius as single, "
     "startAngle as single, endAngle as single, clockwise as boolean)"},
    {RecordFunction(CGMutablePathQor_AddArcToPoint), nullptr,
     "AddArcToPoint(transform as CGAffineTransformQor, x as single, y as single, x2 as single, "
     "y2 as single, radius as single)"},
    {RecordFunction(CGMutablePathQor_ContainsPoint), nullptr,
     "ContainsPoint(transform as CGAffineTransformQor, point as CGPointQor, eoFill as boolean) "
     "as boolean"},
};

}  // namespace

ClassRecord CGPathQorClass = {
    .name = "CGPathQor",
    .dataSize = kPathDataSize,
    .destructor = RecordFunction(CGPathQor_Destructor),
    .properties = kPathProperties,
    .propertyCount = std::size(kPathProperties),
    .methods = kPathMethods,
    .methodCount = std::size(kPathMethods),
};

// Data size and destructor are left out because the path record belongs to the superclass; a size
// given here would not move it.
ClassRecord CGMutablePathQorClass = {
    .name = "CGMutablePathQor",
    .superName = "CGPathQor",
    .methods = kMutablePathMethods,
    .methodCount = std::size(kMutablePathMethods),
};

// The handle is borrowed: no reference is added, so a caller that keeps the path beyond the
// object's life must retain it. The result is 0 for nil and for an object without a path.
CGPathRef PathFromObject(REALobject object) { return object ? PathData(object)->handle : 0; }
