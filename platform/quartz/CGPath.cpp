// Paths: element kinds in one array and their points in another, so that building a long path
// only appends to two vectors. Reference-table type id: kTypeFirstNonCF + 40.
#include "quartz/CGPath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corefoundation/CFString.h"
#include "corefoundation/RefTable.h"

namespace qor {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kQuarterTurn = kPi / 2;
constexpr double kFullTurn = 2 * kPi;
// 4/3 (sqrt 2 - 1): the control-point distance of a quarter circle of radius 1 drawn as a cubic.
constexpr double kQuarterCircleKappa = 0.5522847498307936;
// Hit testing splits a curve near the tested point until its control points lie this close to
// its chord (in the units of the tested path) or it has been halved this often.
constexpr double kHitTestFlatness = 1e-4;
constexpr int kHitTestMaxDepth = 32;

// Every refused path call ends here (a bad or immutable reference, a segment without a current
// point), so one breakpoint catches them all; the debugger finds the reason in lastPathFailure.
const char *lastPathFailure = nullptr;
__attribute__((noinline)) void PathFailure(const char *what) {
  lastPathFailure = what;
  asm volatile("" ::: "memory");
}

size_t PointCount(uint8_t kind) {
  switch (kind) {
    case kCGPathElementMoveToPoint:
    case kCGPathElementAddLineToPoint:
      return 1;
    case kCGPathElementAddQuadCurveToPoint:
      return 2;
    case kCGPathElementAddCurveToPoint:
      return 3;
    default:
      return 0;
  }
}

struct Path : RefObject {
  static constexpr CFTypeID kType = kTypePath;
  explicit Path(bool isMutable) : RefObject(kType), isMutable(isMutable) {}
  Path(const Path &source, bool isMutable)
      : RefObject(kType),
        kinds(source.kinds),
        points(source.points),
        current(source.current),
        subpathStart(source.subpathStart),
        hasCurrent(source.hasCurrent),
        closed(source.closed),
        isMutable(isMutable) {}

  const char *typeName() const override { return "CGPath"; }
  bool mutableObject() const override { return isMutable; }
  std::string describe() const override { return std::to_string(kinds.size()) + " elements"; }

  void moveTo(CGPoint p) {
    kinds.push_back(kCGPathElementMoveToPoint);
    points.push_back(p);
    current = subpathStart = p;
    hasCurrent = true;
    closed = false;
  }
  // A segment continues the current subpath, or after a close starts a new one at the closed
  // subpath's start.
  bool beginSegment() {
    if (!hasCurrent) {
      PathFailure("segment without a current point");
      return false;
    }
    if (closed) moveTo(subpathStart);
    return true;
  }
  void lineTo(CGPoint p) {
    if (!beginSegment()) return;
    kinds.push_back(kCGPathElementAddLineToPoint);
    points.push_back(p);
    current = p;
  }
  void quadTo(CGPoint c, CGPoint p) {
    if (!beginSegment()) return;
    kinds.push_back(kCGPathElementAddQuadCurveToPoint);
    points.insert(points.end(), {c, p});
    current = p;
  }
  void curveTo(CGPoint c1, CGPoint c2, CGPoint p) {
    if (!beginSegment()) return;
    kinds.push_back(kCGPathElementAddCurveToPoint);
    points.insert(points.end(), {c1, c2, p});
    current = p;
  }
  void close() {
    if (!hasCurrent || closed) return;
    kinds.push_back(kCGPathElementCloseSubpath);
    current = subpathStart;
    closed = true;
  }

  std::vector<uint8_t> kinds;
  std::vector<CGPoint> points;
  CGPoint current{0, 0}, subpathStart{0, 0};
  bool hasCurrent = false;
  bool closed = false;  // the last element is a close
  bool isMutable;
};

Path *PathFor(CGPathRef ref) {
  Path *path = LookupAs<Path>(ref);
  if (!path && ref) PathFailure("not a path");
  return path;
}

Path *MutablePathFor(CGMutablePathRef ref) {
  Path *path = PathFor(ref);
  if (path && !path->isMutable) {
    PathFailure("immutable path");
    return nullptr;
  }
  return path;
}

// Points enter a path through the caller's optional transform.
struct Mapping {
  const CGAffineTransform *m;
  CGPoint operator()(double x, double y) const {
    if (!m) return CGPoint{static_cast<CGFloat>(x), static_cast<CGFloat>(y)};
    return CGPoint{static_cast<CGFloat>(m->a * x + m->c * y + m->tx),
                   static_cast<CGFloat>(m->b * x + m->d * y + m->ty)};
  }
};

bool SamePoint(CGPoint a, CGPoint b) { return a.x == b.x && a.y == b.y; }

// Cubic pieces of at most a quarter turn along the circle around (cx, cy), from angle start
// through sweep (negative: clockwise); the path's current point is the arc's start.
void AppendArcPieces(Path &path, Mapping map, double cx, double cy, double radius, double start,
                     double sweep) {
  if (!std::isfinite(sweep) || sweep == 0) return;
  // Angles arrive as floats: a quarter turn given as one may exceed the exact value a little.
  int pieces =
      std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / kQuarterTurn - 1e-6)), 1, 4);
  double step = sweep / pieces;
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double angle = start;
  for (int i = 0; i < pieces; ++i) {
    double next = i == pieces - 1 ? start + sweep : angle + step;
    double c0 = std::cos(angle), s0 = std::sin(angle), c1 = std::cos(next), s1 = std::sin(next);
    path.curveTo(map(cx + radius * (c0 - k * s0), cy + radius * (s0 + k * c0)),
                 map(cx + radius * (c1 + k * s1), cy + radius * (s1 - k * c1)),
                 map(cx + radius * c1, cy + radius * s1));
    angle = next;
  }
}

// Hit testing: the winding number of a point, counted along a ray towards +x. Each edge that
// crosses the ray's height (half-open in y: the lower end counts, the upper does not) adds +1
// upwards and -1 downwards when it passes strictly right of the point.
struct Winding {
  double px, py;
  int count = 0;

  void edge(double ax, double ay, double bx, double by) {
    double side = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
    if (ay <= py) {
      if (by > py && side > 0) ++count;
    } else if (by <= py && side < 0) {
      --count;
    }
  }

  // A curve adds what its chord adds when the point lies outside the control points' box: the
  // curve and the chord then bound a region that cannot hold the point. Near the point the
  // curve is halved until it is flat.
  void cubic(const double p[8], int depth) {
    double minX = std::min({p[0], p[2], p[4], p[6]}), maxX = std::max({p[0], p[2], p[4], p[6]});
    double minY = std::min({p[1], p[3], p[5], p[7]}), maxY = std::max({p[1], p[3], p[5], p[7]});
    bool outside = py < minY || py > maxY || px < minX || px > maxX;
    // Non-finite coordinates make every box hold the point; the chord answers for them.
    bool finite = std::isfinite(maxX - minX) && std::isfinite(maxY - minY);
    if (outside || !finite || depth >= kHitTestMaxDepth || flat(p)) {
      edge(p[0], p[1], p[6], p[7]);
      return;
    }
    double left[8], right[8];
    Split(p, left, right);
    cubic(left, depth + 1);
    cubic(right, depth + 1);
  }

  static bool flat(const double p[8]) {
    double dx = p[6] - p[0], dy = p[7] - p[1];
    double length = std::hypot(dx, dy);
    for (int i = 2; i <= 4; i += 2) {
      double ex = p[i] - p[0], ey = p[i + 1] - p[1];
      double distance = length > 0 ? std::fabs(ex * dy - ey * dx) / length : std::hypot(ex, ey);
      if (!(distance <= kHitTestFlatness)) return false;
    }
    return true;
  }

  static void Split(const double p[8], double left[8], double right[8]) {
    for (int axis = 0; axis < 2; ++axis) {
      double a = p[axis], b = p[2 + axis], c = p[4 + axis], d = p[6 + axis];
      double ab = (a + b) / 2, bc = (b + c) / 2, cd = (c + d) / 2;
      double abc = (ab + bc) / 2, bcd = (bc + cd) / 2, mid = (abc + bcd) / 2;
      left[axis] = a, left[2 + axis] = ab, left[4 + axis] = abc, left[6 + axis] = mid;
      right[axis] = mid, right[2 + axis] = bcd, right[4 + axis] = cd, right[6 + axis] = d;
    }
  }
};

std::string Number(CGFloat value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

}  // namespace
}  // namespace qor

using qor::Mapping;
using qor::Path;

extern "C" {

CFTypeID CGPathGetTypeID(void) { return qor::kTypePath; }

CGMutablePathRef CGPathCreateMutable(void) { return qor::Make<Path>(true); }

CGPathRef CGPathCreateCopy(CGPathRef path) {
  Path *source = qor::PathFor(path);
  return source ? qor::Make<Path>(*source, false) : 0;
}

CGMutablePathRef CGPathCreateMutableCopy(CGPathRef path) {
  Path *source = qor::PathFor(path);
  return source ? qor::Make<Path>(*source, true) : 0;
}

CGPathRef CGPathRetain(CGPathRef path) {
  if (!qor::PathFor(path)) return 0;
  return CFRetain(path);
}

void CGPathRelease(CGPathRef path) {
  if (qor::PathFor(path)) CFRelease(path);
}

bool CGPathEqualToPath(CGPathRef path1, CGPathRef path2) {
  Path *a = qor::PathFor(path1), *b = qor::PathFor(path2);
  if (!a || !b) return false;
  if (a == b) return true;
  return a->kinds == b->kinds && std::equal(a->points.begin(), a->points.end(), b->points.begin(),
                                            b->points.end(), qor::SamePoint);
}

void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y) {
  if (Path *p = qor::MutablePathFor(path)) p->moveTo(Mapping{m}(x, y));
}

void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y) {
  if (Path *p = qor::MutablePathFor(path)) p->lineTo(Mapping{m}(x, y));
}

void CGPathAddQuadCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat cpx,
                               CGFloat cpy, CGFloat x, CGFloat y) {
  Mapping map{m};
  if (Path *p = qor::MutablePathFor(path)) p->quadTo(map(cpx, cpy), map(x, y));
}

void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat cp1x,
                           CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) {
  Mapping map{m};
  if (Path *p = qor::MutablePathFor(path)) p->curveTo(map(cp1x, cp1y), map(cp2x, cp2y), map(x, y));
}

void CGPathCloseSubpath(CGMutablePathRef path) {
  if (Path *p = qor::MutablePathFor(path)) p->close();
}

void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect rect) {
  Path *p = qor::MutablePathFor(path);
  if (!p) return;
  Mapping map{m};
  double minX = CGRectGetMinX(rect), minY = CGRectGetMinY(rect);
  double maxX = CGRectGetMaxX(rect), maxY = CGRectGetMaxY(rect);
  p->moveTo(map(minX, minY));
  p->lineTo(map(maxX, minY));
  p->lineTo(map(maxX, maxY));
  p->lineTo(map(minX, maxY));
  p->close();
}

void CGPathAddRects(CGMutablePathRef path, const CGAffineTransform *m, const CGRect *rects,
                    size_t count) {
  if (!rects || !qor::MutablePathFor(path)) return;
  for (size_t i = 0; i < count; ++i) CGPathAddRect(path, m, rects[i]);
}

void CGPathAddLines(CGMutablePathRef path, const CGAffineTransform *m, const CGPoint *points,
                    size_t count) {
  Path *p = qor::MutablePathFor(path);
  if (!p || !points || count == 0) return;
  Mapping map{m};
  p->moveTo(map(points[0].x, points[0].y));
  for (size_t i = 1; i < count; ++i) p->lineTo(map(points[i].x, points[i].y));
}

void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect rect) {
  Path *p = qor::MutablePathFor(path);
  if (!p) return;
  Mapping map{m};
  double rx = CGRectGetWidth(rect) / 2, ry = CGRectGetHeight(rect) / 2;
  double cx = CGRectGetMidX(rect), cy = CGRectGetMidY(rect);
  double kx = rx * qor::kQuarterCircleKappa, ky = ry * qor::kQuarterCircleKappa;
  p->moveTo(map(cx + rx, cy));
  p->curveTo(map(cx + rx, cy + ky), map(cx + kx, cy + ry), map(cx, cy + ry));
  p->curveTo(map(cx - kx, cy + ry), map(cx - rx, cy + ky), map(cx - rx, cy));
  p->curveTo(map(cx - rx, cy - ky), map(cx - kx, cy - ry), map(cx, cy - ry));
  p->curveTo(map(cx + kx, cy - ry), map(cx + rx, cy - ky), map(cx + rx, cy));
  p->close();
}

void CGPathAddArc(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y,
                  CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
  Path *p = qor::MutablePathFor(path);
  if (!p) return;
  Mapping map{m};
  double start = startAngle, sweep = double(endAngle) - double(startAngle);
  if (clockwise) {
    if (sweep > 0) sweep = std::fmod(sweep, qor::kFullTurn) - qor::kFullTurn;
    sweep = std::max(sweep, -qor::kFullTurn);
  } else {
    if (sweep < 0) sweep = std::fmod(sweep, qor::kFullTurn) + qor::kFullTurn;
    sweep = std::min(sweep, qor::kFullTurn);
  }
  CGPoint first = map(x + radius * std::cos(start), y + radius * std::sin(start));
  if (!p->hasCurrent)
    p->moveTo(first);
  else if (p->closed || !qor::SamePoint(p->current, first))
    p->lineTo(first);
  qor::AppendArcPieces(*p, map, x, y, radius, start, sweep);
}

void CGPathAddArcToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x1, CGFloat y1,
                         CGFloat x2, CGFloat y2, CGFloat radius) {
  Path *p = qor::MutablePathFor(path);
  if (!p) return;
  if (!p->hasCurrent) {
    qor::PathFailure("arc to a point without a current point");
    return;
  }
  Mapping map{m};
  // The tangents are taken where the caller's coordinates live: the current point is brought
  // back through the inverse transform.
  double x0 = p->current.x, y0 = p->current.y;
  if (m) {
    double det = double(m->a) * m->d - double(m->b) * m->c;
    if (det == 0 || !std::isfinite(det)) {
      p->lineTo(map(x1, y1));
      return;
    }
    double dx = x0 - m->tx, dy = y0 - m->ty;
    x0 = (m->d * dx - m->c * dy) / det;
    y0 = (m->a * dy - m->b * dx) / det;
  }
  double ux = x0 - x1, uy = y0 - y1, vx = double(x2) - x1, vy = double(y2) - y1;
  double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  double cross = ux * vy - uy * vx;
  if (radius == 0 || lu == 0 || lv == 0 || std::fabs(cross) <= 1e-12 * lu * lv) {
    p->lineTo(map(x1, y1));
    return;
  }
  ux /= lu, uy /= lu, vx /= lv, vy /= lv;
  double angle = std::acos(std::clamp(ux * vx + uy * vy, -1.0, 1.0));
  double along = radius / std::tan(angle / 2);
  double bx = ux + vx, by = uy + vy, lb = std::hypot(bx, by);
  double toCentre = radius / std::sin(angle / 2);
  double cx = x1 + bx / lb * toCentre, cy = y1 + by / lb * toCentre;
  double t1x = x1 + ux * along, t1y = y1 + uy * along;
  double t2x = x1 + vx * along, t2y = y1 + vy * along;
  double start = std::atan2(t1y - cy, t1x - cx), end = std::atan2(t2y - cy, t2x - cx);
  double sweep = end - start;
  // The corner turns left (counterclockwise) when u x v is negative.
  if (cross < 0) {
    if (sweep < 0) sweep += qor::kFullTurn;
  } else if (sweep > 0) {
    sweep -= qor::kFullTurn;
  }
  CGPoint first = map(t1x, t1y);
  if (p->closed || !qor::SamePoint(p->current, first)) p->lineTo(first);
  qor::AppendArcPieces(*p, map, cx, cy, radius, start, sweep);
}

void CGPathAddPath(CGMutablePathRef path1, const CGAffineTransform *m, CGPathRef path2) {
  Path *target = qor::MutablePathFor(path1);
  Path *source = qor::PathFor(path2);
  if (!target || !source) return;
  // A path added to itself adds what it held before the call.
  std::vector<uint8_t> kinds = source->kinds;
  std::vector<CGPoint> points = source->points;
  Mapping map{m};
  auto at = [&](size_t i) { return map(points[i].x, points[i].y); };
  size_t next = 0;
  for (uint8_t kind : kinds) {
    switch (kind) {
      case kCGPathElementMoveToPoint:
        target->moveTo(at(next));
        break;
      case kCGPathElementAddLineToPoint:
        target->lineTo(at(next));
        break;
      case kCGPathElementAddQuadCurveToPoint:
        target->quadTo(at(next), at(next + 1));
        break;
      case kCGPathElementAddCurveToPoint:
        target->curveTo(at(next), at(next + 1), at(next + 2));
        break;
      default:
        target->close();
        break;
    }
    next += qor::PointCount(kind);
  }
}

bool CGPathIsEmpty(CGPathRef path) {
  Path *p = qor::PathFor(path);
  return !p || p->kinds.empty();
}

bool CGPathIsRect(CGPathRef path, CGRect *rect) {
  Path *p = qor::PathFor(path);
  if (!p) return false;
  const std::vector<uint8_t> &k = p->kinds;
  size_t lines = 0;
  while (1 + lines < k.size() && k[1 + lines] == kCGPathElementAddLineToPoint) ++lines;
  size_t used = 1 + lines;
  if (used < k.size() && k[used] == kCGPathElementCloseSubpath) ++used;
  if (k.empty() || k[0] != kCGPathElementMoveToPoint || used != k.size()) return false;
  if (lines != 3 && lines != 4) return false;
  const CGPoint *q = p->points.data();
  if (lines == 4 && !qor::SamePoint(q[4], q[0])) return false;
  bool horizontalFirst =
      q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y && q[3].x == q[0].x;
  bool verticalFirst = q[0].x == q[1].x && q[1].y == q[2].y && q[2].x == q[3].x && q[3].y == q[0].y;
  if (!horizontalFirst && !verticalFirst) return false;
  if (rect) *rect = CGRectStandardize(CGRectMake(q[0].x, q[0].y, q[2].x - q[0].x, q[2].y - q[0].y));
  return true;
}

CGPoint CGPathGetCurrentPoint(CGPathRef path) {
  Path *p = qor::PathFor(path);
  return p && p->hasCurrent ? p->current : CGPointZero;
}

CGRect CGPathGetBoundingBox(CGPathRef path) {
  Path *p = qor::PathFor(path);
  if (!p || p->points.empty()) return CGRectNull;
  CGFloat minX = p->points[0].x, maxX = minX, minY = p->points[0].y, maxY = minY;
  for (const CGPoint &q : p->points) {
    minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
  }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform *m, CGPoint point, bool eoFill) {
  Path *p = qor::PathFor(path);
  if (!p) return false;
  double px = point.x, py = point.y;
  if (m) {
    px = m->a * double(point.x) + m->c * double(point.y) + m->tx;
    py = m->b * double(point.x) + m->d * double(point.y) + m->ty;
  }
  qor::Winding winding{px, py};
  auto at = [&](size_t i, double &x, double &y) { x = p->points[i].x, y = p->points[i].y; };
  double startX = 0, startY = 0, lastX = 0, lastY = 0;
  size_t next = 0;
  for (uint8_t kind : p->kinds) {
    double x, y;
    switch (kind) {
      case kCGPathElementMoveToPoint:
        winding.edge(lastX, lastY, startX, startY);  // the previous subpath, closed
        at(next, x, y);
        startX = lastX = x, startY = lastY = y;
        break;
      case kCGPathElementAddLineToPoint:
        at(next, x, y);
        winding.edge(lastX, lastY, x, y);
        lastX = x, lastY = y;
        break;
      case kCGPathElementAddQuadCurveToPoint:
      case kCGPathElementAddCurveToPoint: {
        double c[8] = {lastX, lastY};
        if (kind == kCGPathElementAddCurveToPoint) {
          at(next, c[2], c[3]);
          at(next + 1, c[4], c[5]);
          at(next + 2, c[6], c[7]);
        } else {
          // The same curve as a cubic: controls two thirds of the way to the quadratic's one.
          double qx, qy;
          at(next, qx, qy);
          at(next + 1, c[6], c[7]);
          c[2] = lastX + 2.0 / 3.0 * (qx - lastX), c[3] = lastY + 2.0 / 3.0 * (qy - lastY);
          c[4] = c[6] + 2.0 / 3.0 * (qx - c[6]), c[5] = c[7] + 2.0 / 3.0 * (qy - c[7]);
        }
        winding.cubic(c, 0);
        lastX = c[6], lastY = c[7];
        break;
      }
      default:
        winding.edge(lastX, lastY, startX, startY);
        lastX = startX, lastY = startY;
        break;
    }
    next += qor::PointCount(kind);
  }
  winding.edge(lastX, lastY, startX, startY);
  return eoFill ? (winding.count & 1) != 0 : winding.count != 0;
}

void CGPathApply(CGPathRef path, void *info, CGPathApplierFunction function) {
  Path *p = qor::PathFor(path);
  if (!p || !function) return;
  // The applier sees copies: it may change the path (or release it) without pulling the
  // storage from under the walk.
  std::vector<uint8_t> kinds = p->kinds;
  std::vector<CGPoint> points = p->points;
  size_t next = 0;
  for (uint8_t kind : kinds) {
    CGPathElement element{kind, points.data() + next};
    function(info, &element);
    next += qor::PointCount(kind);
  }
}

void CGContextAddPath(CGContextRef c, CGPathRef path) {
  Path *p = qor::PathFor(path);
  if (!p) return;
  const CGPoint *q = p->points.data();
  for (uint8_t kind : p->kinds) {
    switch (kind) {
      case kCGPathElementMoveToPoint:
        CGContextMoveToPoint(c, q[0].x, q[0].y);
        break;
      case kCGPathElementAddLineToPoint:
        CGContextAddLineToPoint(c, q[0].x, q[0].y);
        break;
      case kCGPathElementAddQuadCurveToPoint:
        CGContextAddQuadCurveToPoint(c, q[0].x, q[0].y, q[1].x, q[1].y);
        break;
      case kCGPathElementAddCurveToPoint:
        CGContextAddCurveToPoint(c, q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y);
        break;
      default:
        CGContextClosePath(c);
        break;
    }
    q += qor::PointCount(kind);
  }
}

CFStringRef QorPathCopyDescription(CGPathRef path) {
  Path *p = qor::PathFor(path);
  if (!p) return 0;
  static const char *const kLetters[] = {"M", "L", "Q", "C", "Z"};
  std::string text;
  const CGPoint *q = p->points.data();
  for (uint8_t kind : p->kinds) {
    if (!text.empty()) text += ' ';
    text += kLetters[std::min<size_t>(kind, 4)];
    for (size_t i = 0; i < qor::PointCount(kind); ++i, ++q)
      text += ' ' + qor::Number(q->x) + ',' + qor::Number(q->y);
  }
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

}  // extern "C"
