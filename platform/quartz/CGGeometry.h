// Quartz geometry values: points, sizes, rectangles and affine transforms, with the functions
// that combine them. Coordinates are 32-bit floats, the host's single. Rectangles may have
// negative sizes; every query works on the standardised rectangle. Non-finite coordinates pass
// through unchanged.
#pragma once
#include <stdbool.h>

#include "corefoundation/CFBase.h"

QOR_BEGIN_C

typedef float CGFloat;

typedef struct CGPoint {
  CGFloat x;
  CGFloat y;
} CGPoint;

typedef struct CGSize {
  CGFloat width;
  CGFloat height;
} CGSize;

typedef struct CGRect {
  CGPoint origin;
  CGSize size;
} CGRect;

// Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
typedef struct CGAffineTransform {
  CGFloat a, b, c, d;
  CGFloat tx, ty;
} CGAffineTransform;

// A 32-bit number, so that any value a caller passes is a valid CGRectEdge; values other than
// these cut nothing off.
typedef uint32_t CGRectEdge;
enum { CGRectMinXEdge = 0, CGRectMinYEdge = 1, CGRectMaxXEdge = 2, CGRectMaxYEdge = 3 };

QOR_API extern const CGPoint CGPointZero;
QOR_API extern const CGSize CGSizeZero;
QOR_API extern const CGRect CGRectZero;
// The rectangle of no points: origin at +infinity, size 0.
QOR_API extern const CGRect CGRectNull;
// The rectangle covering the whole plane.
QOR_API extern const CGRect CGRectInfinite;
QOR_API extern const CGAffineTransform CGAffineTransformIdentity;

QOR_API CGPoint CGPointMake(CGFloat x, CGFloat y);
QOR_API CGSize CGSizeMake(CGFloat width, CGFloat height);
QOR_API CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height);

QOR_API CGFloat CGRectGetMinX(CGRect rect);
QOR_API CGFloat CGRectGetMidX(CGRect rect);
QOR_API CGFloat CGRectGetMaxX(CGRect rect);
QOR_API CGFloat CGRectGetMinY(CGRect rect);
QOR_API CGFloat CGRectGetMidY(CGRect rect);
QOR_API CGFloat CGRectGetMaxY(CGRect rect);
QOR_API CGFloat CGRectGetWidth(CGRect rect);
QOR_API CGFloat CGRectGetHeight(CGRect rect);

QOR_API bool CGPointEqualToPoint(CGPoint point1, CGPoint point2);
QOR_API bool CGSizeEqualToSize(CGSize size1, CGSize size2);
QOR_API bool CGRectEqualToRect(CGRect rect1, CGRect rect2);

QOR_API bool CGRectIsNull(CGRect rect);
QOR_API bool CGRectIsEmpty(CGRect rect);
QOR_API bool CGRectIsInfinite(CGRect rect);

QOR_API CGRect CGRectStandardize(CGRect rect);
QOR_API CGRect CGRectIntegral(CGRect rect);
QOR_API CGRect CGRectInset(CGRect rect, CGFloat dx, CGFloat dy);
QOR_API CGRect CGRectOffset(CGRect rect, CGFloat dx, CGFloat dy);
QOR_API CGRect CGRectUnion(CGRect r1, CGRect r2);
QOR_API CGRect CGRectIntersection(CGRect r1, CGRect r2);
QOR_API void CGRectDivide(CGRect rect, CGRect *slice, CGRect *remainder, CGFloat amount,
                          CGRectEdge edge);

QOR_API bool CGRectContainsPoint(CGRect rect, CGPoint point);
QOR_API bool CGRectContainsRect(CGRect rect1, CGRect rect2);
QOR_API bool CGRectIntersectsRect(CGRect rect1, CGRect rect2);

QOR_API CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d,
                                                CGFloat tx, CGFloat ty);
QOR_API CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty);
QOR_API CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy);
QOR_API CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle);
// Translate, Scale and Rotate apply the new step before t (in t's own space).
QOR_API CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty);
QOR_API CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy);
QOR_API CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle);
// t unchanged when it has no inverse.
QOR_API CGAffineTransform CGAffineTransformInvert(CGAffineTransform t);
// t1 applied first, then t2.
QOR_API CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2);
QOR_API bool CGAffineTransformEqualToTransform(CGAffineTransform t1, CGAffineTransform t2);
QOR_API bool CGAffineTransformIsIdentity(CGAffineTransform t);

QOR_API CGPoint CGPointApplyAffineTransform(CGPoint point, CGAffineTransform t);
QOR_API CGSize CGSizeApplyAffineTransform(CGSize size, CGAffineTransform t);
// The bounding box of the transformed corners.
QOR_API CGRect CGRectApplyAffineTransform(CGRect rect, CGAffineTransform t);

QOR_END_C
