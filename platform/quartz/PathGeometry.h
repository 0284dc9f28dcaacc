// Internal to platform/: the geometry that reusable paths (CGPath) and a context's current path
// share, so that a figure built either way has the same elements.
//
// The rules, decided once for both:
// - A segment (line, curve, close) needs a current point; without one it is refused. A segment
//   after a close starts a new subpath at the closed subpath's start, recorded as a move.
// - An element with a coordinate that is not finite (given so, or made so by the mapping) is
//   dropped, and so is a whole figure (rectangle, ellipse, arc) with a parameter that is not.
// - Rectangles: the standardised rectangle from its minimum corner, counter-clockwise with y up,
//   closed. Ellipses: four cubic curves from (maxX, midY) counter-clockwise with y up, closed.
// - Arcs: cubic pieces of at most a quarter turn, ceil(sweep / quarter turn) of them (a float
//   quarter turn counts as one). A sweep of a full turn or more is one full circle. The arc
//   begins with a move when there is no current point, with a line to its start when the
//   current point differs from it, and with neither when it is already there. A negative radius
//   draws nothing.
// - Arcs to a point: the arc tangent to current point -> (x1, y1) -> (x2, y2), its start joined
//   as an arc's is; a line to (x1, y1) when the points are collinear, the radius is 0 or the
//   mapping cannot be inverted.
// - Containment: the winding number of the point, counted exactly on the curves; open subpaths
//   count as closed. A point on a left or bottom edge is inside, one on a right or top edge
//   outside, as pixel centres are sampled.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "corefoundation/Refuse.h"
#include "quartz/CGGeometry.h"

namespace qor {

constexpr double kPi = 3.14159265358979323846;
constexpr double kQuarterTurn = kPi / 2;
constexpr double kFullTurn = 2 * kPi;
// 4/3 (sqrt 2 - 1): the control-point distance of a quarter circle of radius 1 drawn as a cubic.
constexpr double kQuarterCircleKappa = 0.5522847498307936;

// Element kinds, numbered as CGPathElementType numbers them.
enum PathKind : uint8_t { kPathMove, kPathLine, kPathQuad, kPathCurve, kPathClose };
// The points an element of that kind carries: 1 for a move or line, 2 for a quadratic curve,
// 3 for a cubic curve, none for a close.
size_t PathPointCount(uint8_t kind);

// A point of a context's path, in device space.
struct DevicePoint {
  double x, y;
};

// (x, y) -> (a x + c y + tx, b x + d y + ty): CGAffineTransform's names with
// cairo_matrix_transform_point's arithmetic.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  void apply(double x, double y, double *outX, double *outY) const {
    *outX = (a * x + c * y) + tx;
    *outY = (b * x + d * y) + ty;
  }
  // False (inverse untouched) when the map is singular or not finite.
  bool invert(Affine *inverse) const;
};

// The cubic's two control points for the quadratic from (x0, y0) through control (cx, cy) to
// (x1, y1): two thirds of the way from each end to the quadratic's control point.
void QuadToCubic(double x0, double y0, double cx, double cy, double x1, double y1,
                 double controls[4]);

// The corners of the standardised rectangle grown by grow on every side, from its minimum corner
// counter-clockwise with y up: the order in which rectangles enter paths.
inline void RectCorners(double x, double y, double width, double height, double grow, double xs[4],
                        double ys[4]) {
  double x0 = x, y0 = y, x1 = x + width, y1 = y + height;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  x0 -= grow, y0 -= grow, x1 += grow, y1 += grow;
  const double cornerXs[4] = {x0, x1, x1, x0}, cornerYs[4] = {y0, y0, y1, y1};
  std::copy(cornerXs, cornerXs + 4, xs);
  std::copy(cornerYs, cornerYs + 4, ys);
}

// A path's elements: kinds in one array and their points in another, so that building a long
// path only appends to two vectors. Point is CGPoint for reusable paths, DevicePoint for a
// context's path.
template <class Point>
class PathElements {
 public:
  const std::vector<uint8_t> &kinds() const { return kinds_; }
  const std::vector<Point> &points() const { return points_; }
  bool empty() const { return kinds_.empty(); }
  bool hasCurrentPoint() const { return hasCurrent_; }
  // The end of the last element; a close leads back to its subpath's start.
  Point currentPoint() const { return current_; }

  void clear();
  void moveTo(Point p);
  void lineTo(Point p);
  void quadTo(Point control, Point p);
  void curveTo(Point control1, Point control2, Point p);
  void close();

  // Calls visit(kind, points) for each element in order.
  template <class Visit>
  void forEach(Visit &&visit) const {
    const Point *next = points_.data();
    for (uint8_t kind : kinds_) {
      visit(kind, next);
      next += PathPointCount(kind);
    }
  }

 private:
  bool beginSegment(std::initializer_list<Point> points);

  std::vector<uint8_t> kinds_;
  std::vector<Point> points_;
  Point current_{0, 0}, subpathStart_{0, 0};
  bool hasCurrent_ = false;
  bool closed_ = false;  // the last element is a close
};

// Adds figures given in a caller's space to a path, every point mapped by m (none: as given).
template <class Point>
class PathBuilder {
 public:
  PathBuilder(PathElements<Point> &path, const Affine *m) : path_(path), mapped_(m != nullptr) {
    if (m) m_ = *m;
  }

  void moveTo(double x, double y) { path_.moveTo(map(x, y)); }
  void lineTo(double x, double y) { path_.lineTo(map(x, y)); }
  void quadTo(double cx, double cy, double x, double y) { path_.quadTo(map(cx, cy), map(x, y)); }
  void curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    path_.curveTo(map(c1x, c1y), map(c2x, c2y), map(x, y));
  }
  void close() { path_.close(); }

  // A move to the first point and lines to the others.
  void addLines(const CGPoint *points, size_t count);
  void addRect(double x, double y, double width, double height);
  void addEllipse(double x, double y, double width, double height);
  // Angles in radians from the x axis; clockwise with y up when clockwise is set.
  void addArc(double cx, double cy, double radius, double startAngle, double endAngle,
              bool clockwise);
  void addArcToPoint(double x1, double y1, double x2, double y2, double radius);

 private:
  Point map(double x, double y) const;
  // Joins the figure's first point (x, y) to the path: a move, a line, or nothing.
  void startAt(double x, double y);
  // Cubic pieces along the circle around (cx, cy) from angle start through sweep (negative:
  // clockwise); the current point is already the arc's start.
  void arcPieces(double cx, double cy, double radius, double start, double sweep);

  PathElements<Point> &path_;
  Affine m_;
  bool mapped_;  // false: points enter as given
};

// Adds the elements of from to builder's path, their points mapped as the builder maps them.
template <class Point, class FromPoint>
void AppendElements(PathBuilder<Point> &builder, const PathElements<FromPoint> &from) {
  from.forEach([&](uint8_t kind, const FromPoint *q) {
    switch (kind) {
      case kPathMove:
        return builder.moveTo(q[0].x, q[0].y);
      case kPathLine:
        return builder.lineTo(q[0].x, q[0].y);
      case kPathQuad:
        return builder.quadTo(q[0].x, q[0].y, q[1].x, q[1].y);
      case kPathCurve:
        return builder.curveTo(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y);
      default:
        return builder.close();
    }
  });
}

// Whether filling the path with the winding (or even-odd) rule paints (x, y); each of the path's
// points is mapped by m first (none: as stored).
template <class Point>
bool PathContainsPoint(const PathElements<Point> &path, const Affine *m, double x, double y,
                       bool evenOdd);

// The box of every point of the path, control points included, each mapped by m first (none: as
// stored); CGRectNull when the path is empty.
template <class Point>
CGRect PathBoundingBox(const PathElements<Point> &path, const Affine *m);

// ---- PathElements: inline, as building a path is mostly appending ----

// Inline: every point of every building call passes through here.
template <class Point>
inline Point PathBuilder<Point>::map(double x, double y) const {
  using Coordinate = decltype(Point::x);
  if (!mapped_) return Point{static_cast<Coordinate>(x), static_cast<Coordinate>(y)};
  double mx, my;
  m_.apply(x, y, &mx, &my);
  return Point{static_cast<Coordinate>(mx), static_cast<Coordinate>(my)};
}

template <class Point>
inline void PathElements<Point>::clear() {
  kinds_.clear();
  points_.clear();
  hasCurrent_ = closed_ = false;
}

template <class Point>
inline void PathElements<Point>::moveTo(Point p) {
  if (!(std::isfinite(p.x) && std::isfinite(p.y))) return Refuse("quartz path", "point not finite");
  kinds_.push_back(kPathMove);
  points_.push_back(p);
  current_ = subpathStart_ = p;
  hasCurrent_ = true;
  closed_ = false;
}

template <class Point>
inline bool PathElements<Point>::beginSegment(std::initializer_list<Point> points) {
  if (!hasCurrent_) {
    Refuse("quartz path", "segment without a current point");
    return false;
  }
  if (!std::all_of(points.begin(), points.end(),
                   [](const Point &q) { return std::isfinite(q.x) && std::isfinite(q.y); })) {
    Refuse("quartz path", "point not finite");
    return false;
  }
  if (closed_) moveTo(subpathStart_);
  return true;
}

template <class Point>
inline void PathElements<Point>::lineTo(Point p) {
  if (!beginSegment({p})) return;
  kinds_.push_back(kPathLine);
  points_.push_back(p);
  current_ = p;
}

template <class Point>
inline void PathElements<Point>::quadTo(Point control, Point p) {
  if (!beginSegment({control, p})) return;
  kinds_.push_back(kPathQuad);
  points_.insert(points_.end(), {control, p});
  current_ = p;
}

template <class Point>
inline void PathElements<Point>::curveTo(Point control1, Point control2, Point p) {
  if (!beginSegment({control1, control2, p})) return;
  kinds_.push_back(kPathCurve);
  points_.insert(points_.end(), {control1, control2, p});
  current_ = p;
}

template <class Point>
inline void PathElements<Point>::close() {
  if (!hasCurrent_ || closed_) return;
  kinds_.push_back(kPathClose);
  current_ = subpathStart_;
  closed_ = true;
}

}  // namespace qor
