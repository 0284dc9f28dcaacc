// The outline of a stroke as a fillable path. Each subpath (and each dash, its own open
// subpath) becomes the boundary of its stroke: one contour round an open subpath (left offset
// forward, end cap, right offset backward, start cap), or two for a closed one (the outer
// contour counter-clockwise, the inner clockwise). Joins sit on the outer side; on the inner
// side the two offset lines meet at their intersection. Such contours paint exactly the stroke
// under both fill rules.
//
// Where the contours of a subpath would not be simple (an inner corner trimming past a short
// segment, a cusp, a subpath crossing itself, dashes overlapping one another, an inner contour
// turning inside out), that subpath alone falls back to one polygon per segment, join and cap,
// all counter-clockwise: their union under the winding rule is still the stroke, but even-odd
// leaves holes where the pieces overlap. So even-odd is exact for every subpath whose offset
// contours are simple, and winding is exact for all.
#include <algorithm>
#include <cmath>
#include <functional>

#include "corefoundation/Refuse.h"
#include "quartz/CGContextInternal.h"

namespace qor {
namespace {

struct Pt {
  double x, y;
};
Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt operator*(Pt a, double k) { return {a.x * k, a.y * k}; }
double dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }
double cross(Pt a, Pt b) { return a.x * b.y - a.y * b.x; }
double length(Pt a) { return std::hypot(a.x, a.y); }
Pt unit(Pt a) {
  double l = length(a);
  return l > 0 ? a * (1 / l) : Pt{1, 0};
}
Pt leftNormal(Pt d) { return {-d.y, d.x}; }

struct Polyline {
  std::vector<Pt> points;
  bool closed = false;
  bool drawn = false;  // has a segment, even one of zero length
};

// Writes user-space shapes into a device path.
class OutlineWriter {
 public:
  OutlineWriter(DevicePath *out, const cairo_matrix_t &toDevice)
      : out_(out), toDevice_(AffineOf(toDevice)) {}

  // Counter-clockwise (positive area), whichever way the points come.
  void polygon(std::vector<Pt> pts) {
    if (pts.size() < 3) return;
    double area = 0;
    for (size_t i = 0; i < pts.size(); ++i) area += cross(pts[i], pts[(i + 1) % pts.size()]);
    if (area == 0) return;
    if (area < 0) std::reverse(pts.begin(), pts.end());
    contour(pts);
  }

  // Writes the points as they come: the caller has chosen the winding direction.
  void contour(const std::vector<Pt> &pts) {
    PathBuilder<DevicePoint> builder(*out_, &toDevice_);
    builder.moveTo(pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) builder.lineTo(pts[i].x, pts[i].y);
    builder.close();
  }

  // Counter-clockwise (positive area), as every polygon is made.
  void circle(Pt c, double r) {
    PathBuilder<DevicePoint>(*out_, &toDevice_).addEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
  }

 private:
  DevicePath *out_;
  Affine toDevice_;
};

struct Pen {
  double radius;
  CGLineCap cap;
  CGLineJoin join;
  double miterLimit;
  double tolerance;  // how far flattened arcs may stray, in user space
};

void appendArc(std::vector<Pt> &out, const Pen &pen, Pt centre, Pt from, double angle);

void join(OutlineWriter &w, const Pen &pen, Pt v, Pt d1, Pt d2) {
  double turn = cross(d1, d2), along = dot(d1, d2);
  if (std::fabs(turn) < 1e-12 && along > 0) return;               // straight on
  if (pen.join == kCGLineJoinRound && std::fabs(turn) < 1e-12) {  // turning straight back
    w.circle(v, pen.radius);
    return;
  }
  // The outer side is to the right of a left turn and to the left of a right turn.
  double side = turn > 0 ? -1 : 1;
  Pt o1 = v + leftNormal(d1) * (side * pen.radius), o2 = v + leftNormal(d2) * (side * pen.radius);
  if (pen.join == kCGLineJoinRound) {
    // Only the wedge on the outer side: a whole disc would reach past a butt cap close by,
    // as at the vertices of a flattened tight curve.
    std::vector<Pt> wedge{v, o1};
    appendArc(wedge, pen, v, o1 - v, std::atan2(cross(o1 - v, o2 - v), dot(o1 - v, o2 - v)));
    w.polygon(wedge);
    return;
  }
  double halfSine = std::sqrt(std::max(0.0, (1 + along) / 2));  // sine of half the inner angle
  if (pen.join == kCGLineJoinMiter && halfSine > 0 && 1 / halfSine <= pen.miterLimit) {
    Pt tip = v + unit(o1 + o2 - v * 2) * (pen.radius / halfSine);
    w.polygon({v, o1, tip, o2});
  } else {
    w.polygon({v, o1, o2});
  }
}

void cap(OutlineWriter &w, const Pen &pen, Pt p, Pt outward) {
  if (pen.cap == kCGLineCapRound) {
    w.circle(p, pen.radius);
  } else if (pen.cap == kCGLineCapSquare) {
    Pt n = leftNormal(outward) * pen.radius, e = outward * pen.radius;
    w.polygon({p + n, p - n, p - n + e, p + n + e});
  }
}

void strokePolyline(OutlineWriter &w, const Pen &pen, const Polyline &line) {
  const std::vector<Pt> &p = line.points;
  if (p.empty()) return;
  if (p.size() == 1) {  // a dot: only caps that have extent show it
    double r = pen.radius;
    if (pen.cap == kCGLineCapRound) w.circle(p[0], r);
    if (pen.cap == kCGLineCapSquare)
      w.polygon({p[0] + Pt{-r, -r}, p[0] + Pt{r, -r}, p[0] + Pt{r, r}, p[0] + Pt{-r, r}});
    return;
  }
  size_t segments = line.closed ? p.size() : p.size() - 1;
  for (size_t i = 0; i < segments; ++i) {
    Pt a = p[i], b = p[(i + 1) % p.size()];
    Pt n = leftNormal(unit(b - a)) * pen.radius;
    w.polygon({a + n, b + n, b - n, a - n});
  }
  for (size_t i = line.closed ? 0 : 1; i < (line.closed ? p.size() : p.size() - 1); ++i) {
    Pt prev = p[(i + p.size() - 1) % p.size()], next = p[(i + 1) % p.size()];
    join(w, pen, p[i], unit(p[i] - prev), unit(next - p[i]));
  }
  if (!line.closed) {
    cap(w, pen, p.front(), unit(p[0] - p[1]));
    cap(w, pen, p.back(), unit(p.back() - p[p.size() - 2]));
  }
}

size_t SegmentCount(const Polyline &line) {
  size_t n = line.points.size();
  return n < 2 ? 0 : line.closed ? n : n - 1;
}

// The parts of the stroke of line around its segments [first, last) (there are some): their
// quadrilaterals and those of the segments either side for at least margin along the line (at
// most kQorStrokePieceSegments of them each way), the joins between all those, and the caps of
// the line's own ends. With a margin longer than the stroke reaches, and a pixel more, a run and
// its neighbour both paint all of the stroke near where they meet: there the larger of their
// coverages is the line's, joins included. Returns the number of segments written.
size_t strokeRun(OutlineWriter &w, const Pen &pen, const Polyline &line, size_t first, size_t last,
                 double margin) {
  const std::vector<Pt> &p = line.points;
  const size_t n = p.size(), segments = SegmentCount(line);
  // Segments (and points) i count from segments on, so that a loop's may wrap back before 0; a
  // loop has as many points as segments.
  size_t start = first + segments, end = last + segments;
  auto index = [&](size_t i) { return line.closed ? i % n : i - segments; };
  auto segmentLength = [&](size_t i) { return length(p[(index(i) + 1) % n] - p[index(i)]); };
  double back = 0, ahead = 0;
  for (size_t taken = 0; taken < kQorStrokePieceSegments && back < margin; ++taken) {
    if (!line.closed && start == segments) break;
    back += segmentLength(--start);
  }
  for (size_t taken = 0; taken < kQorStrokePieceSegments && ahead < margin; ++taken) {
    if (!line.closed && end == 2 * segments) break;
    ahead += segmentLength(end++);
  }
  if (line.closed && end - start >= segments) {  // all of a loop: each part once
    strokePolyline(w, pen, line);
    return segments;
  }
  for (size_t i = start; i < end; ++i) {
    Pt a = p[index(i)], b = p[(index(i) + 1) % n];
    Pt normal = leftNormal(unit(b - a)) * pen.radius;
    w.polygon({a + normal, b + normal, b - normal, a - normal});
  }
  for (size_t i = start + 1; i < end; ++i) {
    size_t v = index(i);
    Pt prev = p[(v + n - 1) % n], next = p[(v + 1) % n];
    join(w, pen, p[v], unit(p[v] - prev), unit(next - p[v]));
  }
  if (!line.closed && start == segments) cap(w, pen, p.front(), unit(p[0] - p[1]));
  if (!line.closed && end == 2 * segments) cap(w, pen, p.back(), unit(p.back() - p[n - 2]));
  return end - start;
}

size_t gMostSegmentsStrokedAtOnce = 0;
void NoteSegmentsStrokedAtOnce(size_t segments) {
  gMostSegmentsStrokedAtOnce = std::max(gMostSegmentsStrokedAtOnce, segments);
}

// Splits a polyline into its dashes; each subpath starts the pattern afresh at the phase.
// The pattern has at least one positive length.
std::vector<Polyline> dashed(const Polyline &line, const std::vector<double> &dash, double phase) {
  constexpr size_t kMaxDashes = 1 << 20;  // beyond this many the rest of the line is left out
  double total = 0;
  for (double d : dash) total += d;
  size_t index = 0;
  double offset = std::fmod(phase, total);
  if (offset < 0) offset += total;
  while (offset > dash[index] ||
         (offset == dash[index] && dash[index] > 0)) {  // a dash of no length at the start is a dot
    offset -= dash[index];
    index = (index + 1) % dash.size();
  }
  double remaining = dash[index] - offset;
  bool on = index % 2 == 0;
  const bool startsOn = on;

  std::vector<Polyline> pieces;
  Polyline current;
  current.drawn = true;
  const std::vector<Pt> &p = line.points;
  if (on) current.points.push_back(p[0]);
  size_t segments = line.closed ? p.size() : p.size() - 1;
  for (size_t i = 0; i < segments && pieces.size() < kMaxDashes; ++i) {
    Pt a = p[i], b = p[(i + 1) % p.size()], d = unit(b - a);
    double segmentLength = length(b - a), done = 0;
    while (pieces.size() < kMaxDashes) {
      double step = std::min(remaining, segmentLength - done);
      done += step;
      remaining -= step;
      Pt at = a + d * done;
      if (on) current.points.push_back(at);
      if (remaining > 0) break;  // the segment ends inside this dash element
      if (on) {
        pieces.push_back(current);
        current.points.clear();
      }
      index = (index + 1) % dash.size();
      remaining = dash[index];
      on = !on;
      if (on) current.points.push_back(at);
      if (done >= segmentLength && remaining > 0) break;
    }
  }
  if (on && !current.points.empty()) {
    if (line.closed && startsOn && pieces.empty()) return {line};  // never off: the whole loop
    if (line.closed && startsOn) {
      // A dash running over the start of a closed subpath is one dash, joined at that corner.
      current.points.insert(current.points.end(), pieces[0].points.begin() + 1,
                            pieces[0].points.end());
      pieces[0] = current;
    } else {
      pieces.push_back(current);
    }
  }
  for (Polyline &piece : pieces) {
    auto &pts = piece.points;
    pts.erase(
        std::unique(pts.begin(), pts.end(), [](Pt a, Pt b) { return a.x == b.x && a.y == b.y; }),
        pts.end());
  }
  return pieces;
}

// ---- Outline contours ----

using Contour = std::vector<Pt>;

double signedArea(const Contour &c) {
  double area = 0;
  for (size_t i = 0; i < c.size(); ++i) area += cross(c[i], c[(i + 1) % c.size()]);
  return area / 2;
}

// Appends the arc round centre from centre + from, turning by angle (counter-clockwise when
// positive), without its first point; steps are fine enough for the pen's tolerance.
void appendArc(Contour &out, const Pen &pen, Pt centre, Pt from, double angle) {
  double r = pen.radius;
  double stepLimit = r > pen.tolerance ? 2 * std::acos(1 - pen.tolerance / r) : M_PI / 2;
  int steps = int(std::ceil(std::fabs(angle) / std::max(stepLimit, M_PI / 512)));
  steps = std::clamp(steps, 1, 1024);
  for (int i = 1; i <= steps; ++i) {
    double t = angle * i / steps, c = std::cos(t), s = std::sin(t);
    out.push_back(centre + Pt{from.x * c - from.y * s, from.x * s + from.y * c});
  }
}

// The left offset at vertex v, where direction d1 turns into d2: appends the end of the incoming
// offset line, the join if this is the outer side, and the start of the outgoing one (the same
// point on the inner side). Fails at a cusp.
bool appendLeftJoin(Contour &out, const Pen &pen, Pt v, Pt d1, Pt d2, Pt *incomingEnd,
                    Pt *outgoingStart) {
  double turn = cross(d1, d2), along = dot(d1, d2);
  Pt n1 = leftNormal(d1) * pen.radius, n2 = leftNormal(d2) * pen.radius;
  if (std::fabs(turn) < 1e-12) {
    if (along < 0) return false;  // the line turns straight back on itself
    out.push_back(*incomingEnd = *outgoingStart = v + n1);
    return true;
  }
  // Where the two offset lines meet: the inner corner, or the tip of a miter.
  Pt meet = v + (n1 + n2) * (1 / (1 + along));
  if (turn > 0) {  // a left turn: the left side is the inner one
    out.push_back(*incomingEnd = *outgoingStart = meet);
    return true;
  }
  out.push_back(*incomingEnd = v + n1);
  double halfSine = std::sqrt(std::max(0.0, (1 + along) / 2));
  if (pen.join == kCGLineJoinMiter && halfSine > 0 && 1 / halfSine <= pen.miterLimit) {
    out.push_back(meet);
  } else if (pen.join == kCGLineJoinRound) {
    appendArc(out, pen, v, n1, std::atan2(turn, along));
    out.pop_back();  // that is v + n2, pushed below
  }
  out.push_back(*outgoingStart = v + n2);
  return true;
}

// The cap at the end p of a line heading along d, from its left offset round to its right.
void appendCap(Contour &out, const Pen &pen, Pt p, Pt d) {
  Pt n = leftNormal(d) * pen.radius, e = d * pen.radius;
  if (pen.cap == kCGLineCapSquare) {
    out.push_back(p + n + e);
    out.push_back(p - n + e);
  } else if (pen.cap == kCGLineCapRound) {
    appendArc(out, pen, p, n, -M_PI);
    out.pop_back();
  }
  out.push_back(p - n);
}

// The left offset of the polyline from first to last point (all round it when closed). Fails
// at a cusp, or where an inner corner trims an offset line past its other end.
bool appendLeftSide(Contour &out, const Pen &pen, const std::vector<Pt> &p, bool closed) {
  size_t n = p.size(), segments = closed ? n : n - 1;
  std::vector<Pt> dir(segments);
  for (size_t i = 0; i < segments; ++i) dir[i] = unit(p[(i + 1) % n] - p[i]);
  std::vector<Pt> starts(segments), ends(segments);
  if (!closed) {
    starts[0] = p[0] + leftNormal(dir[0]) * pen.radius;
    out.push_back(starts[0]);
  }
  for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
    size_t before = (i + segments - 1) % segments;
    if (!appendLeftJoin(out, pen, p[i], dir[before], dir[i], &ends[before], &starts[i]))
      return false;
  }
  if (!closed) {
    ends[segments - 1] = p[n - 1] + leftNormal(dir[segments - 1]) * pen.radius;
    out.push_back(ends[segments - 1]);
  }
  for (size_t i = 0; i < segments; ++i) {
    if (dot(ends[i] - starts[i], dir[i]) <= 0) return false;
  }
  return true;
}

// Drops repeated points (the joins of nearly straight vertices give them).
void dropRepeats(Contour &c) {
  auto same = [](Pt a, Pt b) { return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9; };
  c.erase(std::unique(c.begin(), c.end(), same), c.end());
  while (c.size() > 1 && same(c.front(), c.back())) c.pop_back();
}

// Whether no two edges of the contours meet, apart from neighbouring edges of one contour at
// their shared corner. Gives up (false) when the check would take too long.
bool simpleAndApart(const std::vector<Contour> &contours) {
  struct Edge {
    Pt a, b;
    double lo, hi, otherLo, otherHi;  // extent along the sweep axis, then across it
    size_t contour, index, count;
  };
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (const Contour &c : contours)
    for (Pt q : c) {
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
      minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
      minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
    }
  constexpr size_t kMaxEdges = 1 << 18;
  size_t total = 0;
  for (const Contour &c : contours) total += c.size();
  if (total > kMaxEdges) return false;
  const bool sweepX = maxX - minX >= maxY - minY;
  std::vector<Edge> edges;
  edges.reserve(total);
  for (size_t k = 0; k < contours.size(); ++k) {
    const Contour &c = contours[k];
    if (c.size() < 3) return false;
    for (size_t i = 0; i < c.size(); ++i) {
      Pt a = c[i], b = c[(i + 1) % c.size()];
      double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y),
             y1 = std::max(a.y, b.y);
      if (sweepX)
        edges.push_back({a, b, x0, x1, y0, y1, k, i, c.size()});
      else
        edges.push_back({a, b, y0, y1, x0, x1, k, i, c.size()});
    }
  }
  std::sort(edges.begin(), edges.end(), [](const Edge &l, const Edge &r) { return l.lo < r.lo; });
  double span = std::max(maxX - minX, maxY - minY), eps = 1e-9 * std::max(1.0, span);
  auto side = [&](Pt a, Pt b, Pt q) {
    double c = cross(b - a, q - a), scale = length(b - a);
    return std::fabs(c) <= eps * scale ? 0 : c > 0 ? 1 : -1;
  };
  auto within = [&](Pt a, Pt b, Pt q) {  // q, on the line ab, lies on the segment
    return dot(q - a, b - a) >= -eps * length(b - a) && dot(q - b, a - b) >= -eps * length(b - a);
  };
  size_t tests = 0;
  constexpr size_t kMaxTests = 20'000'000;
  for (size_t i = 0; i < edges.size(); ++i) {
    const Edge &e = edges[i];
    for (size_t j = i + 1; j < edges.size() && edges[j].lo <= e.hi + eps; ++j) {
      const Edge &f = edges[j];
      if (f.otherLo > e.otherHi + eps || e.otherLo > f.otherHi + eps) continue;
      if (++tests > kMaxTests) return false;
      if (e.contour == f.contour) {
        bool next = (e.index + 1) % e.count == f.index,
             previous = (f.index + 1) % f.count == e.index;
        if (next || previous) {
          // Neighbours share a corner; they must not fold back along each other.
          Pt u = e.b - e.a, w = f.b - f.a;
          if (std::fabs(cross(u, w)) <= 1e-12 * length(u) * length(w) && dot(u, w) < 0)
            return false;
          continue;
        }
      }
      int s1 = side(e.a, e.b, f.a), s2 = side(e.a, e.b, f.b), s3 = side(f.a, f.b, e.a),
          s4 = side(f.a, f.b, e.b);
      if (s1 * s2 < 0 && s3 * s4 < 0) return false;
      if ((s1 == 0 && within(e.a, e.b, f.a)) || (s2 == 0 && within(e.a, e.b, f.b)) ||
          (s3 == 0 && within(f.a, f.b, e.a)) || (s4 == 0 && within(f.a, f.b, e.b)))
        return false;
    }
  }
  return true;
}

// The boundary contours of the stroke of one polyline, wound so that the winding rule paints
// the stroke once: counter-clockwise round the outside, clockwise round a hole. Fails where the
// contours would not be simple.
bool outlineContours(const Pen &pen, const Polyline &line, std::vector<Contour> *out) {
  const std::vector<Pt> &p = line.points;
  if (!std::isfinite(pen.radius) || !std::isfinite(pen.tolerance)) return false;
  for (Pt q : p)
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
  if (p.size() == 1) {  // a dot: only caps that have extent show it
    Contour dot;
    double r = pen.radius;
    if (pen.cap == kCGLineCapRound) appendArc(dot, pen, p[0], {r, 0}, 2 * M_PI);
    if (pen.cap == kCGLineCapSquare)
      dot = {p[0] + Pt{-r, -r}, p[0] + Pt{r, -r}, p[0] + Pt{r, r}, p[0] + Pt{-r, r}};
    dropRepeats(dot);
    if (dot.size() >= 3) out->push_back(std::move(dot));
    return true;
  }
  if (line.closed && p.size() < 3) return false;
  std::vector<Pt> reversed(p.rbegin(), p.rend());
  if (!line.closed) {
    Contour c;
    if (!appendLeftSide(c, pen, p, false)) return false;
    appendCap(c, pen, p.back(), unit(p.back() - p[p.size() - 2]));
    if (!appendLeftSide(c, pen, reversed, false)) return false;
    appendCap(c, pen, p.front(), unit(p[0] - p[1]));
    dropRepeats(c);
    if (!simpleAndApart({c})) return false;
    if (signedArea(c) < 0) std::reverse(c.begin(), c.end());
    out->push_back(std::move(c));
    return true;
  }
  // The left side walked forward and the right side walked backward: for a simple loop one is
  // the outer contour and the other the inner. The left one winds the same way as the loop, the
  // right one the other way; an inner contour that turned inside out breaks this.
  Contour left, right;
  if (!appendLeftSide(left, pen, p, true) || !appendLeftSide(right, pen, reversed, true))
    return false;
  dropRepeats(left);
  dropRepeats(right);
  double loop = signedArea(p), a = signedArea(left), b = signedArea(right);
  if (loop == 0 || a * loop <= 0 || b * loop >= 0) return false;
  if (!simpleAndApart({left, right})) return false;
  Contour &outer = std::fabs(a) > std::fabs(b) ? left : right,
          &inner = &outer == &left ? right : left;
  if (signedArea(outer) < 0) std::reverse(outer.begin(), outer.end());
  if (signedArea(inner) > 0) std::reverse(inner.begin(), inner.end());
  out->push_back(std::move(outer));
  out->push_back(std::move(inner));
  return true;
}

// Strokes the pieces of one subpath (the subpath itself, or its dashes) as contours, or, when
// any of them would not be simple or they meet one another, as the union of their parts.
void strokeSubpath(OutlineWriter &w, const Pen &pen, const std::vector<Polyline> &pieces) {
  std::vector<Contour> contours;
  bool exact = true;
  for (const Polyline &piece : pieces) {
    if (!outlineContours(pen, piece, &contours)) {
      exact = false;
      break;
    }
  }
  if (exact && pieces.size() > 1) exact = simpleAndApart(contours);
  if (exact) {
    for (const Contour &c : contours) w.contour(c);
  } else {
    for (const Polyline &piece : pieces) strokePolyline(w, pen, piece);
  }
}

// The polylines of cr's current path flattened at cr's tolerance, in user space (toUser maps
// cr's user space there). cairo starts a subpath after a close at the closing point itself.
std::vector<Polyline> FlatPolylines(cairo_t *cr, const cairo_matrix_t &toUser) {
  CairoPathHolder flat(cairo_copy_path_flat(cr));
  std::vector<Polyline> lines;
  auto userPoint = [&](const cairo_path_data_t &d) {
    Pt p{d.point.x, d.point.y};
    cairo_matrix_transform_point(&toUser, &p.x, &p.y);
    return p;
  };
  for (int i = 0; flat && i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t &h = flat->data[i];
    switch (h.header.type) {
      case CAIRO_PATH_MOVE_TO:
        lines.push_back({{userPoint(flat->data[i + 1])}, false, false});
        break;
      case CAIRO_PATH_LINE_TO:
        if (!lines.empty()) {
          Pt p = userPoint(flat->data[i + 1]);
          lines.back().drawn = true;
          auto &pts = lines.back().points;
          if (pts.back().x != p.x || pts.back().y != p.y) pts.push_back(p);
        }
        break;
      case CAIRO_PATH_CLOSE_PATH:
        if (!lines.empty()) {
          Polyline &line = lines.back();
          if (line.points.size() > 1 && line.points.back().x == line.points[0].x &&
              line.points.back().y == line.points[0].y)
            line.points.pop_back();
          line.closed = line.points.size() > 1;
          line.drawn = true;
          lines.push_back({{line.points[0]}, false, false});
        }
        break;
      default:
        break;
    }
  }
  return lines;
}

// What the state strokes of one subpath: the subpath itself, or its dashes. A lone move-to
// paints nothing.
std::vector<Polyline> StrokedPieces(const GState &gs, const Polyline &line) {
  if (!line.drawn) return {};
  if (!gs.dash) return {line};
  return dashed(line, *gs.dash, gs.dashPhase);
}

// Replaces cr's current path (device space, identity matrix) by its dashes, in device space.
void DashCairoPath(Context *ctx, const cairo_matrix_t &toDevice, const cairo_matrix_t &toUser) {
  cairo_t *cr = ctx->cairo();
  cairo_set_tolerance(cr, CairoTolerance(ctx->state()));
  std::vector<Polyline> lines = FlatPolylines(cr, toUser);
  cairo_new_path(cr);
  for (const Polyline &line : lines) {
    for (const Polyline &piece : StrokedPieces(ctx->state(), line)) {
      for (size_t i = 0; i < piece.points.size(); ++i) {
        Pt d = piece.points[i];
        cairo_matrix_transform_point(&toDevice, &d.x, &d.y);
        i == 0 ? cairo_move_to(cr, d.x, d.y) : cairo_line_to(cr, d.x, d.y);
      }
      if (piece.closed) {
        cairo_close_path(cr);
      } else if (piece.points.size() == 1) {  // a dot, which only caps with extent show
        cairo_rel_line_to(cr, 0, 0);
      }
    }
  }
}

}  // namespace

bool ApplyStroke(Context *ctx) {
  cairo_t *cr = ctx->cairo();
  cairo_matrix_t m = ctx->deviceMatrix(), inverse = m;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
  const GState &gs = ctx->state();
  // A vector target keeps the pattern as the PDF's own dash (smaller and faster than the dashes
  // as paths); cairo takes no pattern whose lengths are all 0.
  bool nativeDash = false;
  if (gs.dash && ctx->drawsVectors())
    for (double length : *gs.dash) nativeDash = nativeDash || length > 0;
  if (gs.dash && !nativeDash) {
    cairo_identity_matrix(cr);
    DashCairoPath(ctx, m, inverse);
  }
  cairo_set_matrix(cr, &m);
  cairo_set_line_width(cr, gs.lineWidth);
  cairo_set_line_cap(cr, gs.lineCap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                         : gs.lineCap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, gs.lineJoin == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                          : gs.lineJoin == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, gs.miterLimit);
  if (nativeDash)
    cairo_set_dash(cr, gs.dash->data(), int(gs.dash->size()), gs.dashPhase);
  else
    cairo_set_dash(cr, nullptr, 0, 0);
  return true;
}

// Columns [x0, x1) of row y of a box (counted from its corner).
struct RowSpan {
  int y, x0, x1;
};

// The pixels of box that filling outline may touch, as spans sorted by row and column, none
// overlapping: each subpath of the outline is convex (a polygon, or an ellipse inside the
// polygon of its control points), so in each row it crosses it lies between the leftmost and
// rightmost points of its edges there; a pixel more each way allows for antialiasing. False
// for an outline with points that are not finite.
bool PieceSpans(const DevicePath &outline, const DeviceBox &box, std::vector<RowSpan> *spans) {
  const int width = box.x1 - box.x0, height = box.y1 - box.y0;
  std::vector<DevicePoint> shape;
  std::vector<double> rowMin, rowMax;
  bool finite = true;
  auto addShape = [&] {
    if (shape.empty()) return;
    double top = INFINITY, bottom = -INFINITY;
    for (const DevicePoint &q : shape) {
      finite = finite && std::isfinite(q.x) && std::isfinite(q.y);
      top = std::min(top, q.y - box.y0), bottom = std::max(bottom, q.y - box.y0);
    }
    if (!finite) return;
    // Rows of the box, clamped before they become integers.
    auto rowOf = [&](double y) { return int(std::clamp(std::floor(y), -1.0, double(height))); };
    const int first = std::max(0, rowOf(top)), last = std::min(height - 1, rowOf(bottom));
    if (first > last) return shape.clear();
    rowMin.assign(size_t(last - first + 1), INFINITY);
    rowMax.assign(size_t(last - first + 1), -INFINITY);
    for (size_t i = 0; i < shape.size(); ++i) {
      DevicePoint a = shape[i], b = shape[(i + 1) % shape.size()];
      double ay = a.y - box.y0, by = b.y - box.y0, ax = a.x - box.x0, bx = b.x - box.x0;
      if (ay > by) std::swap(ay, by), std::swap(ax, bx);
      // The edge's x where it enters and leaves each row.
      auto xAt = [&](double y) { return by > ay ? ax + (bx - ax) * (y - ay) / (by - ay) : ax; };
      const int from = std::max(first, rowOf(ay)), to = std::min(last, rowOf(by));
      for (int row = from; row <= to; ++row) {
        double x0 = xAt(std::max(ay, double(row))), x1 = xAt(std::min(by, double(row + 1)));
        size_t k = size_t(row - first);
        rowMin[k] = std::min({rowMin[k], x0, x1}), rowMax[k] = std::max({rowMax[k], x0, x1});
      }
    }
    for (int row = first; row <= last; ++row) {
      size_t k = size_t(row - first);
      if (rowMin[k] > rowMax[k]) continue;
      int x0 = int(std::clamp(std::floor(rowMin[k]) - 1, 0.0, double(width))),
          x1 = int(std::clamp(std::ceil(rowMax[k]) + 1, 0.0, double(width)));
      if (x0 < x1) spans->push_back({row, x0, x1});
    }
    shape.clear();
  };
  outline.forEach([&](uint8_t kind, const DevicePoint *q) {
    if (kind == kPathMove) addShape();
    if (kind != kPathClose) shape.insert(shape.end(), q, q + PathPointCount(kind));
  });
  addShape();
  if (!finite) return false;
  std::sort(spans->begin(), spans->end(), [](const RowSpan &l, const RowSpan &r) {
    return l.y != r.y ? l.y < r.y : l.x0 < r.x0;
  });
  size_t kept = 0;
  for (const RowSpan &span : *spans) {
    if (kept > 0 && (*spans)[kept - 1].y == span.y && (*spans)[kept - 1].x1 >= span.x0) {
      (*spans)[kept - 1].x1 = std::max((*spans)[kept - 1].x1, span.x1);
    } else {
      (*spans)[kept++] = span;
    }
  }
  spans->resize(kept);
  return true;
}

namespace {
// At most the segments cairo flattens path into at tolerance, without flattening it. cairo
// halves a curve until the inner control points of each piece lie within the tolerance of the
// piece's chord. Each inner control point is no farther from the chord than the larger of the
// piece's two second differences (P0 - 2 P1 + P2, P1 - 2 P2 + P3), and a piece over a parameter
// span h has second differences at most h * h times the curve's own largest one: no piece is
// halved once h * h * that is below the tolerance, so a curve gives at most
// 2 * sqrt(largest / tolerance) segments, and at least one. Each close may bring a move after
// it. SIZE_MAX for a path whose bound is out of reach.
size_t SegmentBound(const DevicePath &path, double tolerance) {
  constexpr double kFixedSlack = 0.05;  // cairo keeps points to 1/256 of a pixel
  size_t bound = 0;
  double lastX = 0, lastY = 0;
  bool reachable = true;
  path.forEach([&](uint8_t kind, const DevicePoint *p) {
    if (kind == kPathQuad || kind == kPathCurve) {
      double c[6];
      if (kind == kPathQuad) {
        QuadToCubic(lastX, lastY, p[0].x, p[0].y, p[1].x, p[1].y, c);
        c[4] = p[1].x, c[5] = p[1].y;
      } else {
        for (int i = 0; i < 3; ++i) c[2 * i] = p[i].x, c[2 * i + 1] = p[i].y;
      }
      double bend = std::hypot(lastX - 2 * c[0] + c[2], lastY - 2 * c[1] + c[3]);
      bend = std::max(bend, std::hypot(c[0] - 2 * c[2] + c[4], c[1] - 2 * c[3] + c[5]));
      double pieces = 2 * std::sqrt((bend + kFixedSlack) / tolerance);
      if (!(pieces < 1e9))
        reachable = false;
      else
        bound += 1 + size_t(std::ceil(pieces));
    } else {
      bound += kind == kPathMove || kind == kPathLine ? 1 : 2;
    }
    if (kind != kPathMove && kind != kPathLine && kind != kPathQuad && kind != kPathCurve) return;
    const DevicePoint &end = p[PathPointCount(kind) - 1];
    lastX = end.x, lastY = end.y;
  });
  return reachable ? bound : SIZE_MAX;
}
}  // namespace

size_t SegmentsToStroke(Context *ctx) {
  const std::vector<uint8_t> &kinds = ctx->path().kinds();
  const bool curved = std::any_of(kinds.begin(), kinds.end(), [](uint8_t kind) {
    return kind == kPathQuad || kind == kPathCurve;
  });
  // A path of lines alone is stroked as it stands; dashes are lines, put in its place.
  if (!ctx->state().dash && !curved) return kinds.size();
  cairo_set_tolerance(ctx->cairo(), CairoTolerance(ctx->state()));
  // A short curved path is stroked whole without the cost of flattening it once more to count.
  if (!ctx->state().dash) {
    size_t bound = SegmentBound(ctx->path(), CairoTolerance(ctx->state()));
    if (bound <= kQorStrokePieceSegments) return bound;
  }
  CairoPathHolder path(cairo_copy_path_flat(ctx->cairo()));
  size_t elements = 0;
  for (int i = 0; path && i < path->num_data; i += path->data[i].header.length) ++elements;
  return elements;
}

void StrokeWhole(Context *ctx, size_t segments) {
  NoteSegmentsStrokedAtOnce(segments);
  cairo_stroke(ctx->cairo());
}

// cairo strokes the pieces: it draws the outline of each run of segments into a scratch mask,
// whose pixels are then taken into the coverage where they exceed it. So where pieces overlap a
// pixel is covered once, as a single stroke covers it; only at the antialiased edges of parts of
// the path that overlap one another, and lie in different runs, is the coverage the larger of
// theirs in place of that of their union. The two masks cover a band of the box's rows at a
// time, at most kQorStrokeMaskBytes between them: a band is painted before the next is drawn.
void StrokeInPieces(Context *ctx, const DeviceBox &box,
                    const std::function<void(cairo_pattern_t *, const DeviceBox &)> &paintBand) {
  cairo_t *cr = ctx->cairo();
  const GState &gs = ctx->state();
  cairo_matrix_t toDevice = ctx->deviceMatrix(), toUser = toDevice;
  if (box.empty() || cairo_matrix_invert(&toUser) != CAIRO_STATUS_SUCCESS) return;

  // cr holds what is to be stroked (the dashes, when there are), in device space.
  cairo_matrix_t strokeMatrix;
  cairo_get_matrix(cr, &strokeMatrix);
  cairo_identity_matrix(cr);
  cairo_set_tolerance(cr, CairoTolerance(gs));
  const std::vector<Polyline> lines = FlatPolylines(cr, toUser);
  cairo_set_matrix(cr, &strokeMatrix);
  double stretch = std::sqrt((toDevice.xx * toDevice.xx + toDevice.xy * toDevice.xy +
                              toDevice.yx * toDevice.yx + toDevice.yy * toDevice.yy));
  const Pen pen{gs.lineWidth / 2, gs.lineCap, gs.lineJoin, gs.miterLimit,
                CairoTolerance(gs) / std::max(stretch, 1e-12)};
  const double userPerPixel = std::sqrt(toUser.xx * toUser.xx + toUser.xy * toUser.xy +
                                        toUser.yx * toUser.yx + toUser.yy * toUser.yy);
  const double reach =
      pen.radius * (gs.lineJoin == kCGLineJoinMiter ? std::max(1.0, gs.miterLimit) : 1.0);
  const double margin = reach + 2 * userPerPixel;
  const cairo_antialias_t antialias = gs.shouldAntialias && ctx->allowsAntialiasing
                                          ? CAIRO_ANTIALIAS_DEFAULT
                                          : CAIRO_ANTIALIAS_NONE;

  const int width = box.x1 - box.x0;
  const int bandRows = int(std::clamp(size_t(kQorStrokeMaskBytes) / 2 / size_t(width), size_t(1),
                                      size_t(box.y1 - box.y0)));
  for (int bandTop = box.y0; bandTop < box.y1; bandTop += bandRows) {
    const DeviceBox band{box.x0, bandTop, box.x1, std::min(box.y1, bandTop + bandRows)};
    const int height = band.y1 - band.y0;
    SurfaceHolder coverage(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    SurfaceHolder scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    if (cairo_surface_status(coverage.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_status(scratch.get()) != CAIRO_STATUS_SUCCESS)
      return Refuse("quartz context", "no memory for a stroke's coverage");
    cairo_surface_set_device_offset(scratch.get(), -band.x0, -band.y0);
    CairoHolder pieceCr(cairo_create(scratch.get()));
    cairo_set_antialias(pieceCr.get(), antialias);
    cairo_set_tolerance(pieceCr.get(), CairoTolerance(gs));
    cairo_set_fill_rule(pieceCr.get(), CAIRO_FILL_RULE_WINDING);

    DevicePath outline;
    OutlineWriter writer(&outline, toDevice);
    // Each piece holds kQorStrokePieceSegments segments of its own (runSegments), written with
    // the margins round them (segmentsInPiece in all).
    size_t runSegments = 0, segmentsInPiece = 0;
    std::vector<RowSpan> spans;
    unsigned char *covered = cairo_image_surface_get_data(coverage.get());
    unsigned char *drawn = cairo_image_surface_get_data(scratch.get());
    const int stride = cairo_image_surface_get_stride(coverage.get());
    auto paintPiece = [&] {
      if (outline.empty()) return;
      NoteSegmentsStrokedAtOnce(segmentsInPiece);
      // Only the pixels of the rows and columns the piece's shapes cross are drawn, then taken
      // in and cleared: the box of a piece of long segments can be far larger than they cover.
      spans.clear();
      if (!PieceSpans(outline, band, &spans)) {
        spans.clear();
        for (int y = 0; y < height; ++y) spans.push_back({y, 0, width});
      }
      if (!spans.empty()) {
        cairo_new_path(pieceCr.get());
        outline.replay(pieceCr.get());
        cairo_fill(pieceCr.get());
        cairo_surface_flush(scratch.get());
      }
      for (const RowSpan &span : spans) {
        unsigned char *to = covered + size_t(span.y) * size_t(stride),
                      *from = drawn + size_t(span.y) * size_t(stride);
        for (int x = span.x0; x < span.x1; ++x) {
          to[x] = std::max(to[x], from[x]);
          from[x] = 0;
        }
      }
      cairo_surface_mark_dirty(scratch.get());
      outline.clear();
      runSegments = segmentsInPiece = 0;
    };
    for (const Polyline &line : lines) {
      if (!line.drawn) continue;
      const size_t segments = SegmentCount(line);
      if (segments == 0) {  // a dot
        strokePolyline(writer, pen, line);
        ++segmentsInPiece;
        if (++runSegments >= kQorStrokePieceSegments) paintPiece();
        continue;
      }
      for (size_t first = 0, last; first < segments; first = last) {
        last = std::min(segments, first + (kQorStrokePieceSegments - runSegments));
        segmentsInPiece += strokeRun(writer, pen, line, first, last, margin);
        runSegments += last - first;
        if (runSegments >= kQorStrokePieceSegments) paintPiece();
      }
    }
    paintPiece();
    cairo_surface_mark_dirty(coverage.get());
    PatternHolder pattern(cairo_pattern_create_for_surface(coverage.get()));
    cairo_matrix_t offset;
    cairo_matrix_init_translate(&offset, -band.x0, -band.y0);
    cairo_pattern_set_matrix(pattern.get(), &offset);
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
    paintBand(pattern.get(), band);
  }
}

void ReplaceWithStrokedPath(Context *ctx) {
  cairo_t *cr = ctx->cairo();
  cairo_matrix_t toDevice = ctx->deviceMatrix(), toUser = toDevice;
  const GState &gs = ctx->state();
  if (!cr || cairo_matrix_invert(&toUser) != CAIRO_STATUS_SUCCESS || gs.lineWidth <= 0) {
    ctx->path().clear();
    return;
  }
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  cairo_set_tolerance(cr, CairoTolerance(gs));
  ctx->path().replay(cr);
  std::vector<Polyline> lines = FlatPolylines(cr, toUser);
  cairo_new_path(cr);

  DevicePath outline;
  OutlineWriter writer(&outline, toDevice);
  // Arcs are flattened to the device tolerance, shrunk by the largest stretch of the matrix.
  double stretch = std::sqrt((toDevice.xx * toDevice.xx + toDevice.xy * toDevice.xy +
                              toDevice.yx * toDevice.yx + toDevice.yy * toDevice.yy));
  Pen pen{gs.lineWidth / 2, gs.lineCap, gs.lineJoin, gs.miterLimit,
          cairo_get_tolerance(cr) / std::max(stretch, 1e-12)};
  for (const Polyline &line : lines) {
    std::vector<Polyline> pieces = StrokedPieces(gs, line);
    if (!pieces.empty()) strokeSubpath(writer, pen, pieces);
  }
  ctx->path() = outline;
}

}  // namespace qor

size_t QorContextMostSegmentsStrokedAtOnce(void) { return qor::gMostSegmentsStrokedAtOnce; }

void QorContextStrokeSegmentCounts(CGContextRef c, size_t *bound, size_t *flattened) {
  if (bound) *bound = 0;
  if (flattened) *flattened = 0;
  CONTEXT_OR_RETURN(c);
  const double tolerance = qor::CairoTolerance(ctx->state());
  if (bound) *bound = qor::SegmentBound(ctx->path(), tolerance);
  cairo_t *cr = ctx->cairo();
  if (!flattened || !cr) return;
  // As a stroke flattens it: the device path under the identity matrix. A drawing loads its
  // path afresh, so the one left here is cleared.
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  ctx->path().replay(cr);
  cairo_set_tolerance(cr, tolerance);
  qor::CairoPathHolder path(cairo_copy_path_flat(cr));
  for (int i = 0; path && i < path->num_data; i += path->data[i].header.length) ++*flattened;
  cairo_new_path(cr);
  cairo_restore(cr);
}
