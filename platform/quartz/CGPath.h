// Reusable paths. A path is a 32-bit reference; a null or stale one, or an immutable path given
// to a building function, makes the call do nothing and every query answer its empty value.
//
// Building functions take an optional transform that is applied to the coordinates before they
// enter the path (null: the coordinates as given). An element with a coordinate that is not
// finite is left out. The figures are built as a context builds them (quartz/PathGeometry.h).
// Segments that need a current point (lines, curves, closes, arcs to a point) are ignored without
// one. A segment after a close starts a new subpath at the closed subpath's start, which the path
// records as a move.
#pragma once
#include <stdbool.h>

#include "corefoundation/CFBase.h"
#include "quartz/CGContext.h"
#include "quartz/CGGeometry.h"

QOR_BEGIN_C

typedef uint32_t CGPathRef;
typedef uint32_t CGMutablePathRef;

typedef int32_t CGPathElementType;
enum {
  kCGPathElementMoveToPoint = 0,
  kCGPathElementAddLineToPoint = 1,
  kCGPathElementAddQuadCurveToPoint = 2,
  kCGPathElementAddCurveToPoint = 3,
  kCGPathElementCloseSubpath = 4
};

// points holds 1 point for a move or line, 2 for a quadratic curve (control, end), 3 for a cubic
// curve (control, control, end) and none for a close. Valid only during the applier call.
typedef struct CGPathElement {
  CGPathElementType type;
  const CGPoint *points;
} CGPathElement;

typedef void (*CGPathApplierFunction)(void *info, const CGPathElement *element);

QOR_API CFTypeID CGPathGetTypeID(void);

QOR_API CGMutablePathRef CGPathCreateMutable(void);
// An immutable copy; none for none.
QOR_API CGPathRef CGPathCreateCopy(CGPathRef path);
QOR_API CGMutablePathRef CGPathCreateMutableCopy(CGPathRef path);
QOR_API CGPathRef CGPathRetain(CGPathRef path);
QOR_API void CGPathRelease(CGPathRef path);

// Same elements with the same points; false when either is none.
QOR_API bool CGPathEqualToPath(CGPathRef path1, CGPathRef path2);

QOR_API void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x,
                               CGFloat y);
QOR_API void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x,
                                  CGFloat y);
QOR_API void CGPathAddQuadCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m,
                                       CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
QOR_API void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat cp1x,
                                   CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
QOR_API void CGPathCloseSubpath(CGMutablePathRef path);
// A closed subpath: origin, then along the bottom edge, counterclockwise with y up.
QOR_API void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect rect);
// Nothing for a null array.
QOR_API void CGPathAddRects(CGMutablePathRef path, const CGAffineTransform *m, const CGRect *rects,
                            size_t count);
// A move to the first point and lines to the others; nothing for a null array.
QOR_API void CGPathAddLines(CGMutablePathRef path, const CGAffineTransform *m,
                            const CGPoint *points, size_t count);
// A closed subpath of four cubic curves, from (maxX, midY) through (midX, maxY): counterclockwise
// with y up, clockwise as a flipped (y down) view shows it.
QOR_API void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect rect);
// A line from the current point to the arc's start when it is elsewhere (a move without a current
// point), then the arc in cubic pieces of at most a quarter turn. Angles in radians from the x
// axis; clockwise with y up. A sweep of a full turn or more draws one full circle. Nothing for a
// negative radius or a parameter that is not finite.
QOR_API void CGPathAddArc(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y,
                          CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
// The arc of the given radius tangent to the lines current point -> (x1, y1) -> (x2, y2), with a
// line to its first tangent point when the current point is elsewhere; a line to (x1, y1) when
// the three points are collinear or the radius is 0. Nothing for a negative radius or a
// parameter that is not finite.
QOR_API void CGPathAddArcToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x1,
                                 CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
// Appends path2's elements, each point transformed by m. path2 may be path1.
QOR_API void CGPathAddPath(CGMutablePathRef path1, const CGAffineTransform *m, CGPathRef path2);

// True for a path without elements (and for none).
QOR_API bool CGPathIsEmpty(CGPathRef path);
// True when the path is one rectangle: a move, three or four lines along the axes (the fourth
// back to the start) and an optional close, in either direction from any corner. rect, when
// given, receives the standardised rectangle then, and is left alone otherwise.
QOR_API bool CGPathIsRect(CGPathRef path, CGRect *rect);
// The end of the last element; a close leads back to its subpath's start. CGPointZero for an
// empty path.
QOR_API CGPoint CGPathGetCurrentPoint(CGPathRef path);
// Every point of the path, the control points of curves included; CGRectNull when empty.
QOR_API CGRect CGPathGetBoundingBox(CGPathRef path);
// Whether filling the path would paint point (transformed by m first, when given): even-odd
// rule when eoFill, else the non-zero winding rule. Open subpaths count as closed. A point on a
// left or bottom edge is inside, one on a right or top edge outside, as pixel centres are sampled.
QOR_API bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform *m, CGPoint point,
                                 bool eoFill);
// Calls function once per element, in order.
QOR_API void CGPathApply(CGPathRef path, void *info, CGPathApplierFunction function);

// Adds the path to the context's current path; its points are in the context's user space.
QOR_API void CGContextAddPath(CGContextRef c, CGPathRef path);
// An immutable path of the context's current path, in its user space (as the CTM is now); none
// for none and when the CTM is singular. The caller owns the path.
QOR_API CGPathRef CGContextCopyPath(CGContextRef c);

// The path as text: elements separated by spaces, "M x,y", "L x,y", "Q cx,cy x,y",
// "C c1x,c1y c2x,c2y x,y", "Z"; numbers rounded to 4 decimals, without trailing zeros, -0 as 0.
// The empty string for an empty path, none for none. The caller owns the string.
QOR_API CFStringRef QorPathCopyDescription(CGPathRef path);

QOR_END_C
