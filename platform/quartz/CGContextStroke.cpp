// The outline of a stroke as a fillable path: every segment, join and cap becomes its own
// polygon (or circle), all wound the same way round, so that filling with the winding rule
// paints exactly the union, which is the stroke.
#include <algorithm>
#include <cmath>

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
  OutlineWriter(DevicePath *out, const cairo_matrix_t &toDevice) : out_(out), m_(toDevice) {}

  void polygon(std::vector<Pt> pts) {
    if (pts.size() < 3) return;
    double area = 0;
    for (size_t i = 0; i < pts.size(); ++i) area += cross(pts[i], pts[(i + 1) % pts.size()]);
    if (area == 0) return;
    if (area < 0) std::reverse(pts.begin(), pts.end());
    Pt d = device(pts[0]);
    out_->moveTo(d.x, d.y);
    for (size_t i = 1; i < pts.size(); ++i) {
      d = device(pts[i]);
      out_->lineTo(d.x, d.y);
    }
    out_->close();
  }

  // Counter-clockwise (positive area), as every polygon is made.
  void circle(Pt c, double r) {
    const double k = 0.5522847498307936 * r;
    Pt p = device({c.x + r, c.y});
    out_->moveTo(p.x, p.y);
    const Pt quarter[4][3] = {
        {{c.x + r, c.y + k}, {c.x + k, c.y + r}, {c.x, c.y + r}},
        {{c.x - k, c.y + r}, {c.x - r, c.y + k}, {c.x - r, c.y}},
        {{c.x - r, c.y - k}, {c.x - k, c.y - r}, {c.x, c.y - r}},
        {{c.x + k, c.y - r}, {c.x + r, c.y - k}, {c.x + r, c.y}},
    };
    for (const auto &q : quarter) {
      Pt a = device(q[0]), b = device(q[1]), e = device(q[2]);
      out_->curveTo(a.x, a.y, b.x, b.y, e.x, e.y);
    }
    out_->close();
  }

 private:
  Pt device(Pt p) const {
    cairo_matrix_transform_point(&m_, &p.x, &p.y);
    return p;
  }
  DevicePath *out_;
  cairo_matrix_t m_;
};

struct Pen {
  double radius;
  CGLineCap cap;
  CGLineJoin join;
  double miterLimit;
};

void join(OutlineWriter &w, const Pen &pen, Pt v, Pt d1, Pt d2) {
  double turn = cross(d1, d2), along = dot(d1, d2);
  if (std::fabs(turn) < 1e-12 && along > 0) return;  // straight on
  if (pen.join == kCGLineJoinRound) {
    w.circle(v, pen.radius);
    return;
  }
  // The outer side is to the right of a left turn and to the left of a right turn.
  double side = turn > 0 ? -1 : 1;
  Pt o1 = v + leftNormal(d1) * (side * pen.radius), o2 = v + leftNormal(d2) * (side * pen.radius);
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
    if (pen.cap == kCGLineCapSquare) w.polygon({p[0] + Pt{-r, -r}, p[0] + Pt{r, -r}, p[0] + Pt{r, r}, p[0] + Pt{-r, r}});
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

// Splits a polyline into its dashes; each subpath starts the pattern afresh at the phase.
// The pattern has at least one positive length.
std::vector<Polyline> dashed(const Polyline &line, const std::vector<double> &dash, double phase) {
  constexpr size_t kMaxDashes = 1 << 20;  // beyond this many the rest of the line is left out
  double total = 0;
  for (double d : dash) total += d;
  size_t index = 0;
  double offset = std::fmod(phase, total);
  if (offset < 0) offset += total;
  while (offset >= dash[index]) {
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
      current.points.insert(current.points.end(), pieces[0].points.begin() + 1, pieces[0].points.end());
      pieces[0] = current;
    } else {
      pieces.push_back(current);
    }
  }
  for (Polyline &piece : pieces) {
    auto &pts = piece.points;
    pts.erase(std::unique(pts.begin(), pts.end(), [](Pt a, Pt b) { return a.x == b.x && a.y == b.y; }), pts.end());
  }
  return pieces;
}

}  // namespace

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
  cairo_set_tolerance(cr, std::clamp(gs.flatness * 0.1, 0.01, 10.0));
  ctx->path().replay(cr);
  cairo_path_t *flat = cairo_copy_path_flat(cr);
  cairo_new_path(cr);

  std::vector<Polyline> lines;
  auto userPoint = [&](const cairo_path_data_t &d) {
    Pt p{d.point.x, d.point.y};
    cairo_matrix_transform_point(&toUser, &p.x, &p.y);
    return p;
  };
  for (int i = 0; flat && i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t &h = flat->data[i];
    switch (h.header.type) {
      case CAIRO_PATH_MOVE_TO: lines.push_back({{userPoint(flat->data[i + 1])}, false, false}); break;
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
          // cairo starts the next subpath at the closing point itself.
          lines.push_back({{line.points[0]}, false, false});
        }
        break;
      default: break;
    }
  }
  if (flat) cairo_path_destroy(flat);

  DevicePath outline;
  OutlineWriter writer(&outline, toDevice);
  Pen pen{gs.lineWidth / 2, gs.lineCap, gs.lineJoin, gs.miterLimit};
  for (const Polyline &line : lines) {
    if (!line.drawn) continue;  // a lone move-to paints nothing
    if (gs.dash.empty()) {
      strokePolyline(writer, pen, line);
    } else {
      for (const Polyline &piece : dashed(line, gs.dash, gs.dashPhase)) strokePolyline(writer, pen, piece);
    }
  }
  ctx->path() = outline;
}

}  // namespace qor
