#include "quartz/PathGeometry.h"

#include <algorithm>
#include <utility>

#include "corefoundation/Refuse.h"

namespace qor {
namespace {

// Hit testing splits a curve near the tested point until its control points lie this close to
// its chord (in the units of the tested path) or it has been halved this often.
constexpr double kHitTestFlatness = 1e-4;
constexpr int kHitTestMaxDepth = 32;

template <class Point>
bool IsFinitePoint(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

template <class Point>
bool SamePoint(Point a, Point b) {
  return a.x == b.x && a.y == b.y;
}

bool AllFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The winding number of a point, counted along a ray towards +x. Each edge that crosses the
// ray's height (half-open in y: the lower end counts, the upper does not) adds +1 upwards and
// -1 downwards when it passes strictly right of the point.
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
    // Coordinates that overflow make every box hold the point; the chord answers for them.
    bool finite = std::isfinite(maxX - minX) && std::isfinite(maxY - minY);
    if (outside || !finite || depth >= kHitTestMaxDepth || flat(p)) {
      edge(p[0], p[1], p[6], p[7]);
      return;
    }
    double left[8], right[8];
    split(p, left, right);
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

  static void split(const double p[8], double left[8], double right[8]) {
    for (int axis = 0; axis < 2; ++axis) {
      double a = p[axis], b = p[2 + axis], c = p[4 + axis], d = p[6 + axis];
      double ab = (a + b) / 2, bc = (b + c) / 2, cd = (c + d) / 2;
      double abc = (ab + bc) / 2, bcd = (bc + cd) / 2, mid = (abc + bcd) / 2;
      left[axis] = a, left[2 + axis] = ab, left[4 + axis] = abc, left[6 + axis] = mid;
      right[axis] = mid, right[2 + axis] = bcd, right[4 + axis] = cd, right[6 + axis] = d;
    }
  }
};

}  // namespace

size_t PathPointCount(uint8_t kind) {
  switch (kind) {
    case kPathMove:
    case kPathLine:
      return 1;
    case kPathQuad:
      return 2;
    case kPathCurve:
      return 3;
    default:
      return 0;
  }
}

bool Affine::invert(Affine *inverse) const {
  double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det) || !AllFinite({tx, ty})) return false;
  *inverse = Affine{
      d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
  return true;
}

void QuadToCubic(double x0, double y0, double cx, double cy, double x1, double y1,
                 double controls[4]) {
  controls[0] = x0 + 2.0 / 3.0 * (cx - x0), controls[1] = y0 + 2.0 / 3.0 * (cy - y0);
  controls[2] = x1 + 2.0 / 3.0 * (cx - x1), controls[3] = y1 + 2.0 / 3.0 * (cy - y1);
}

// ---- PathBuilder ----

template <class Point>
void PathBuilder<Point>::addLines(const CGPoint *points, size_t count) {
  if (!points || count == 0) return;
  moveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < count; ++i) lineTo(points[i].x, points[i].y);
}

template <class Point>
void PathBuilder<Point>::addRect(double x, double y, double width, double height) {
  if (!AllFinite({x, y, width, height})) return Refuse("quartz path", "rectangle not finite");
  double xs[4], ys[4];
  RectCorners(x, y, width, height, 0, xs, ys);
  moveTo(xs[0], ys[0]);
  for (int i = 1; i < 4; ++i) lineTo(xs[i], ys[i]);
  close();
}

template <class Point>
void PathBuilder<Point>::addEllipse(double x, double y, double width, double height) {
  if (!AllFinite({x, y, width, height})) return Refuse("quartz path", "rectangle not finite");
  double rx = std::fabs(width) / 2, ry = std::fabs(height) / 2;
  double cx = x + width / 2, cy = y + height / 2;
  double kx = rx * kQuarterCircleKappa, ky = ry * kQuarterCircleKappa;
  moveTo(cx + rx, cy);
  curveTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  curveTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  curveTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  curveTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  close();
}

template <class Point>
void PathBuilder<Point>::startAt(double x, double y) {
  Point first = map(x, y);
  if (!path_.hasCurrentPoint())
    path_.moveTo(first);
  else if (!SamePoint(path_.currentPoint(), first))
    path_.lineTo(first);
}

template <class Point>
void PathBuilder<Point>::arcPieces(double cx, double cy, double radius, double start,
                                   double sweep) {
  if (sweep == 0 || !std::isfinite(sweep)) return;
  // Angles arrive as floats: a quarter turn given as one may exceed the exact value a little.
  int pieces = std::clamp(int(std::ceil(std::fabs(sweep) / kQuarterTurn - 1e-6)), 1, 4);
  double step = sweep / pieces;
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double angle = start;
  for (int i = 0; i < pieces; ++i) {
    double next = i == pieces - 1 ? start + sweep : angle + step;
    double c0 = std::cos(angle), s0 = std::sin(angle), c1 = std::cos(next), s1 = std::sin(next);
    curveTo(cx + radius * (c0 - k * s0), cy + radius * (s0 + k * c0), cx + radius * (c1 + k * s1),
            cy + radius * (s1 - k * c1), cx + radius * c1, cy + radius * s1);
    angle = next;
  }
}

template <class Point>
void PathBuilder<Point>::addArc(double cx, double cy, double radius, double startAngle,
                                double endAngle, bool clockwise) {
  if (!AllFinite({cx, cy, radius, startAngle, endAngle}) || radius < 0)
    return Refuse("quartz path", "arc not finite or of negative radius");
  double sweep = endAngle - startAngle;
  if (clockwise) {
    if (sweep > 0) sweep = std::fmod(sweep, kFullTurn) - kFullTurn;
    sweep = std::max(sweep, -kFullTurn);
  } else {
    if (sweep < 0) sweep = std::fmod(sweep, kFullTurn) + kFullTurn;
    sweep = std::min(sweep, kFullTurn);
  }
  startAt(cx + radius * std::cos(startAngle), cy + radius * std::sin(startAngle));
  arcPieces(cx, cy, radius, startAngle, sweep);
}

template <class Point>
void PathBuilder<Point>::addArcToPoint(double x1, double y1, double x2, double y2, double radius) {
  if (!path_.hasCurrentPoint())
    return Refuse("quartz path", "arc to a point without a current point");
  if (!AllFinite({x1, y1, x2, y2, radius}) || radius < 0)
    return Refuse("quartz path", "arc not finite or of negative radius");
  // The tangents are taken where the caller's coordinates live: the current point is brought
  // back through the inverse map.
  Affine inverse;
  if (!m_.invert(&inverse)) return lineTo(x1, y1);
  double x0, y0;
  inverse.apply(path_.currentPoint().x, path_.currentPoint().y, &x0, &y0);
  // Coordinates near the largest double overflow on the way (an infinite leg, a NaN angle): the
  // corner is then as degenerate as a zero radius.
  if (!AllFinite({x0, y0})) return lineTo(x1, y1);
  double ux = x0 - x1, uy = y0 - y1, vx = x2 - x1, vy = y2 - y1;
  double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  double cross = ux * vy - uy * vx;
  if (radius == 0 || lu == 0 || lv == 0 || std::fabs(cross) <= 1e-12 * lu * lv)
    return lineTo(x1, y1);
  ux /= lu, uy /= lu, vx /= lv, vy /= lv;
  double angle = std::acos(std::clamp(ux * vx + uy * vy, -1.0, 1.0));  // between the two legs
  double along = radius / std::tan(angle / 2);
  double bx = ux + vx, by = uy + vy, lb = std::hypot(bx, by);
  double toCentre = radius / std::sin(angle / 2);
  double cx = x1 + bx / lb * toCentre, cy = y1 + by / lb * toCentre;
  double t1x = x1 + ux * along, t1y = y1 + uy * along;
  double t2x = x1 + vx * along, t2y = y1 + vy * along;
  double start = std::atan2(t1y - cy, t1x - cx), end = std::atan2(t2y - cy, t2x - cx);
  double sweep = end - start;
  if (!AllFinite({cx, cy, t1x, t1y, sweep})) return lineTo(x1, y1);
  // The corner turns left (counterclockwise) when u x v is negative.
  if (cross < 0) {
    if (sweep < 0) sweep += kFullTurn;
  } else if (sweep > 0) {
    sweep -= kFullTurn;
  }
  startAt(t1x, t1y);
  arcPieces(cx, cy, radius, start, sweep);
}

// ---- Queries ----

template <class Point>
bool PathContainsPoint(const PathElements<Point> &path, const Affine *m, double x, double y,
                       bool evenOdd) {
  // The walk is written once and instantiated twice, so that a path without a transform pays
  // nothing per point for the one it does not have.
  auto count = [&](auto at) {
    Winding winding{x, y};
    double startX = 0, startY = 0, lastX = 0, lastY = 0;
    path.forEach([&](uint8_t kind, const Point *p) {
      switch (kind) {
        case kPathMove:
          winding.edge(lastX, lastY, startX, startY);  // the previous subpath, closed
          at(p[0], &lastX, &lastY);
          startX = lastX, startY = lastY;
          break;
        case kPathLine: {
          double px, py;
          at(p[0], &px, &py);
          winding.edge(lastX, lastY, px, py);
          lastX = px, lastY = py;
          break;
        }
        case kPathQuad:
        case kPathCurve: {
          double c[8] = {lastX, lastY};
          if (kind == kPathCurve) {
            at(p[0], &c[2], &c[3]);
            at(p[1], &c[4], &c[5]);
            at(p[2], &c[6], &c[7]);
          } else {
            double qx, qy;
            at(p[0], &qx, &qy);
            at(p[1], &c[6], &c[7]);
            QuadToCubic(lastX, lastY, qx, qy, c[6], c[7], c + 2);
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
    });
    winding.edge(lastX, lastY, startX, startY);
    return winding.count;
  };
  int crossings =
      m ? count([m](const Point &p, double *px, double *py) { m->apply(p.x, p.y, px, py); })
        : count([](const Point &p, double *px, double *py) { *px = p.x, *py = p.y; });
  return evenOdd ? (crossings & 1) != 0 : crossings != 0;
}

template <class Point>
CGRect PathBoundingBox(const PathElements<Point> &path, const Affine *m) {
  if (path.points().empty()) return CGRectNull;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const Point &p : path.points()) {
    double x = p.x, y = p.y;
    if (m) m->apply(x, y, &x, &y);
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  return CGRect{{CGFloat(minX), CGFloat(minY)}, {CGFloat(maxX - minX), CGFloat(maxY - minY)}};
}

template class PathBuilder<CGPoint>;
template class PathBuilder<DevicePoint>;
template bool PathContainsPoint(const PathElements<CGPoint> &, const Affine *, double, double,
                                bool);
template bool PathContainsPoint(const PathElements<DevicePoint> &, const Affine *, double, double,
                                bool);
template CGRect PathBoundingBox(const PathElements<CGPoint> &, const Affine *);
template CGRect PathBoundingBox(const PathElements<DevicePoint> &, const Affine *);

}  // namespace qor
