// Quartz geometry. Every rectangle query first standardises its rectangle (negative sizes flipped
// into the origin). The null rectangle stands for the empty set: it is absorbed by unions and
// produced by intersections, insets and divisions that leave nothing. Transforms are combined in
// double precision and rounded once, so chains of small steps keep single-precision accuracy.
#include "quartz/CGGeometry.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr CGFloat kInfinity = std::numeric_limits<CGFloat>::infinity();

struct Bounds {
  CGFloat minX, minY, maxX, maxY;
};

Bounds BoundsOf(CGRect rect) {
  CGRect r = CGRectStandardize(rect);
  return {r.origin.x, r.origin.y, r.origin.x + r.size.width, r.origin.y + r.size.height};
}

CGRect RectFromBounds(CGFloat minX, CGFloat minY, CGFloat maxX, CGFloat maxY) {
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

CGAffineTransform TransformFromDoubles(double a, double b, double c, double d, double tx,
                                       double ty) {
  return {static_cast<CGFloat>(a), static_cast<CGFloat>(b),  static_cast<CGFloat>(c),
          static_cast<CGFloat>(d), static_cast<CGFloat>(tx), static_cast<CGFloat>(ty)};
}

}  // namespace

QOR_BEGIN_C

const CGPoint CGPointZero = {0, 0};
const CGSize CGSizeZero = {0, 0};
const CGRect CGRectZero = {{0, 0}, {0, 0}};
const CGRect CGRectNull = {{kInfinity, kInfinity}, {0, 0}};
// Centred on the origin and as large as a rectangle can be while its far edges stay finite.
const CGRect CGRectInfinite = {{-FLT_MAX / 2, -FLT_MAX / 2}, {FLT_MAX, FLT_MAX}};
const CGAffineTransform CGAffineTransformIdentity = {1, 0, 0, 1, 0, 0};

CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
CGSize CGSizeMake(CGFloat width, CGFloat height) { return {width, height}; }
CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  return {{x, y}, {width, height}};
}

CGRect CGRectStandardize(CGRect rect) {
  if (rect.size.width < 0) {
    rect.origin.x += rect.size.width;
    rect.size.width = -rect.size.width;
  }
  if (rect.size.height < 0) {
    rect.origin.y += rect.size.height;
    rect.size.height = -rect.size.height;
  }
  return rect;
}

CGFloat CGRectGetMinX(CGRect rect) { return BoundsOf(rect).minX; }
CGFloat CGRectGetMaxX(CGRect rect) { return BoundsOf(rect).maxX; }
CGFloat CGRectGetMinY(CGRect rect) { return BoundsOf(rect).minY; }
CGFloat CGRectGetMaxY(CGRect rect) { return BoundsOf(rect).maxY; }
CGFloat CGRectGetMidX(CGRect rect) {
  CGRect r = CGRectStandardize(rect);
  return r.origin.x + r.size.width / 2;
}
CGFloat CGRectGetMidY(CGRect rect) {
  CGRect r = CGRectStandardize(rect);
  return r.origin.y + r.size.height / 2;
}
CGFloat CGRectGetWidth(CGRect rect) { return std::fabs(rect.size.width); }
CGFloat CGRectGetHeight(CGRect rect) { return std::fabs(rect.size.height); }

bool CGPointEqualToPoint(CGPoint p1, CGPoint p2) { return p1.x == p2.x && p1.y == p2.y; }
bool CGSizeEqualToSize(CGSize s1, CGSize s2) {
  return s1.width == s2.width && s1.height == s2.height;
}

bool CGRectIsNull(CGRect rect) { return rect.origin.x == kInfinity || rect.origin.y == kInfinity; }

bool CGRectIsEmpty(CGRect rect) {
  return CGRectIsNull(rect) || rect.size.width == 0 || rect.size.height == 0;
}

bool CGRectIsInfinite(CGRect rect) {
  return rect.origin.x == CGRectInfinite.origin.x && rect.origin.y == CGRectInfinite.origin.y &&
         rect.size.width == CGRectInfinite.size.width &&
         rect.size.height == CGRectInfinite.size.height;
}

// Two rectangles are equal when they cover the same points, however their sizes are signed.
bool CGRectEqualToRect(CGRect r1, CGRect r2) {
  bool null1 = CGRectIsNull(r1), null2 = CGRectIsNull(r2);
  if (null1 || null2) return null1 && null2;
  CGRect s1 = CGRectStandardize(r1), s2 = CGRectStandardize(r2);
  return CGPointEqualToPoint(s1.origin, s2.origin) && CGSizeEqualToSize(s1.size, s2.size);
}

CGRect CGRectIntegral(CGRect rect) {
  if (CGRectIsNull(rect)) return CGRectNull;
  Bounds b = BoundsOf(rect);
  return RectFromBounds(std::floor(b.minX), std::floor(b.minY), std::ceil(b.maxX),
                        std::ceil(b.maxY));
}

CGRect CGRectInset(CGRect rect, CGFloat dx, CGFloat dy) {
  if (CGRectIsNull(rect)) return CGRectNull;
  CGRect r = CGRectStandardize(rect);
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  if (r.size.width < 0 || r.size.height < 0) return CGRectNull;
  return r;
}

CGRect CGRectOffset(CGRect rect, CGFloat dx, CGFloat dy) {
  if (CGRectIsNull(rect)) return CGRectNull;
  CGRect r = CGRectStandardize(rect);
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}

CGRect CGRectUnion(CGRect r1, CGRect r2) {
  if (CGRectIsNull(r1)) return CGRectStandardize(r2);
  if (CGRectIsNull(r2)) return CGRectStandardize(r1);
  Bounds b1 = BoundsOf(r1), b2 = BoundsOf(r2);
  return RectFromBounds(std::fmin(b1.minX, b2.minX), std::fmin(b1.minY, b2.minY),
                        std::fmax(b1.maxX, b2.maxX), std::fmax(b1.maxY, b2.maxY));
}

// Rectangles that only touch intersect in a rectangle of zero width or height; only separated
// ones give the null rectangle.
CGRect CGRectIntersection(CGRect r1, CGRect r2) {
  if (CGRectIsNull(r1) || CGRectIsNull(r2)) return CGRectNull;
  Bounds b1 = BoundsOf(r1), b2 = BoundsOf(r2);
  CGFloat minX = std::fmax(b1.minX, b2.minX), maxX = std::fmin(b1.maxX, b2.maxX);
  CGFloat minY = std::fmax(b1.minY, b2.minY), maxY = std::fmin(b1.maxY, b2.maxY);
  if (!(minX <= maxX) || !(minY <= maxY)) return CGRectNull;
  return RectFromBounds(minX, minY, maxX, maxY);
}

void CGRectDivide(CGRect rect, CGRect *slice, CGRect *remainder, CGFloat amount, CGRectEdge edge) {
  CGRect sliceRect = CGRectNull, remainderRect = CGRectNull;
  if (!CGRectIsNull(rect)) {
    CGRect r = CGRectStandardize(rect);
    sliceRect = remainderRect = r;
    bool known = edge >= CGRectMinXEdge && edge <= CGRectMaxYEdge;
    if (!known) {
      sliceRect = CGRectMake(r.origin.x, r.origin.y, 0, 0);
    } else {
      // The cut runs along one axis, from its near (min) or far (max) end.
      bool horizontal = edge == CGRectMinXEdge || edge == CGRectMaxXEdge;
      bool fromFarEnd = edge == CGRectMaxXEdge || edge == CGRectMaxYEdge;
      auto start = [horizontal](CGRect &x) -> CGFloat & {
        return horizontal ? x.origin.x : x.origin.y;
      };
      auto extentOf = [horizontal](CGRect &x) -> CGFloat & {
        return horizontal ? x.size.width : x.size.height;
      };
      CGFloat extent = extentOf(r);
      CGFloat cut = amount > 0 ? std::fmin(amount, extent) : 0;
      if (fromFarEnd)
        start(sliceRect) += extent - cut;
      else
        start(remainderRect) += cut;
      extentOf(sliceRect) = cut;
      extentOf(remainderRect) -= cut;
    }
  }
  if (slice) *slice = sliceRect;
  if (remainder) *remainder = remainderRect;
}

// Half-open: the far edges belong to the neighbouring rectangle.
bool CGRectContainsPoint(CGRect rect, CGPoint point) {
  if (CGRectIsNull(rect)) return false;
  Bounds b = BoundsOf(rect);
  return point.x >= b.minX && point.x < b.maxX && point.y >= b.minY && point.y < b.maxY;
}

// The empty set (the null rectangle) lies in every rectangle; nothing else lies in it.
bool CGRectContainsRect(CGRect r1, CGRect r2) {
  if (CGRectIsNull(r2)) return true;
  if (CGRectIsNull(r1)) return false;
  Bounds b1 = BoundsOf(r1), b2 = BoundsOf(r2);
  return b2.minX >= b1.minX && b2.minY >= b1.minY && b2.maxX <= b1.maxX && b2.maxY <= b1.maxY;
}

bool CGRectIntersectsRect(CGRect r1, CGRect r2) {
  return !CGRectIsNull(CGRectIntersection(r1, r2));
}

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx,
                                        CGFloat ty) {
  return {a, b, c, d, tx, ty};
}

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
  return {1, 0, 0, 1, tx, ty};
}

CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) {
  return {sx, 0, 0, sy, 0, 0};
}

// Counter-clockwise in a y-up space.
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
  double s = std::sin(static_cast<double>(angle)), c = std::cos(static_cast<double>(angle));
  return TransformFromDoubles(c, s, -s, c, 0, 0);
}

CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
  double a1 = t1.a, b1 = t1.b, c1 = t1.c, d1 = t1.d, x1 = t1.tx, y1 = t1.ty;
  double a2 = t2.a, b2 = t2.b, c2 = t2.c, d2 = t2.d;
  return TransformFromDoubles(a1 * a2 + b1 * c2, a1 * b2 + b1 * d2, c1 * a2 + d1 * c2,
                              c1 * b2 + d1 * d2, x1 * a2 + y1 * c2 + t2.tx,
                              x1 * b2 + y1 * d2 + t2.ty);
}

CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
  return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}

CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
  return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}

CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
  double s = std::sin(static_cast<double>(angle)), c = std::cos(static_cast<double>(angle));
  // The rotation is kept in double here: rounding it to single first would lose the accuracy
  // the combined product is computed in.
  double a = t.a, b = t.b, cc = t.c, d = t.d;
  return TransformFromDoubles(c * a + s * cc, c * b + s * d, -s * a + c * cc, -s * b + c * d, t.tx,
                              t.ty);
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
  double a = t.a, b = t.b, c = t.c, d = t.d, tx = t.tx, ty = t.ty;
  double det = a * d - b * c;
  if (det == 0) return t;
  return TransformFromDoubles(d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det,
                              (b * tx - a * ty) / det);
}

bool CGAffineTransformEqualToTransform(CGAffineTransform t1, CGAffineTransform t2) {
  return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx &&
         t1.ty == t2.ty;
}

bool CGAffineTransformIsIdentity(CGAffineTransform t) {
  return CGAffineTransformEqualToTransform(t, CGAffineTransformIdentity);
}

CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
  double x = p.x, y = p.y;
  return {static_cast<CGFloat>(t.a * x + t.c * y + t.tx),
          static_cast<CGFloat>(t.b * x + t.d * y + t.ty)};
}

CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
  double w = s.width, h = s.height;
  return {static_cast<CGFloat>(t.a * w + t.c * h), static_cast<CGFloat>(t.b * w + t.d * h)};
}

CGRect CGRectApplyAffineTransform(CGRect rect, CGAffineTransform t) {
  if (CGRectIsNull(rect)) return CGRectNull;
  if (CGRectIsInfinite(rect)) return rect;
  Bounds b = BoundsOf(rect);
  CGPoint corners[4] = {{b.minX, b.minY}, {b.maxX, b.minY}, {b.minX, b.maxY}, {b.maxX, b.maxY}};
  CGPoint first = CGPointApplyAffineTransform(corners[0], t);
  CGFloat minX = first.x, maxX = first.x, minY = first.y, maxY = first.y;
  for (int i = 1; i < 4; ++i) {
    CGPoint p = CGPointApplyAffineTransform(corners[i], t);
    minX = std::fmin(minX, p.x);
    maxX = std::fmax(maxX, p.x);
    minY = std::fmin(minY, p.y);
    maxY = std::fmax(maxY, p.y);
  }
  return RectFromBounds(minX, minY, maxX, maxY);
}

QOR_END_C
