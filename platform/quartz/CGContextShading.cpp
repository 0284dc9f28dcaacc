// CGContextDrawShading: the shading's function is sampled along t, each sample converted into
// the context's render space (through lcms2, with the state's intent), and the samples become
// the colour stops of one cairo gradient, painted over the clip with the state's alpha and blend
// mode. Being a cairo gradient, a shading stays a vector shading on vector targets (PDF), and
// pixman interpolates it at full precision on bitmaps; the box goes through Context::draw, so
// converted layouts stay the truth.
//
// Sampling is adaptive: a grid of one sample every kGridSpacing device pixels of the gradient's
// length, then the midpoint of each interval, and the midpoints of its halves for as long as a
// midpoint's colour strays more than one level from what interpolating its neighbours gives,
// down to intervals of two device pixels; never more than one sample per device pixel of the
// length, nor kQorMaxShadingSamples. Stops that interpolation between their neighbours gives
// anyway are then left out, since pixman's cost grows with the stops a pixel's colour is
// searched among.
//
// cairo has one extend for both ends. Both or neither are cairo's PAD and NONE, which follow the
// PDF rules for radial gradients exactly (pixman takes the larger t, then the smaller, within
// the allowed ts). One end alone is extended by drawing, with NONE, a gradient over a longer
// stretch of t that runs on, in the colour of that end, as far as its circles (or lines) still
// reach the box painted; a radial gradient that shrinks that way ends where its radius is 0.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "quartz/CGContextInternal.h"
#include "quartz/CGShadingInternal.h"

namespace qor {
namespace {

// Device pixels between the samples of the first grid.
constexpr double kGridSpacing = 8;
// What a stop may stray from interpolation: one level of eight bits, or half a level when
// stops are left out.
constexpr double kLevel = 1.0 / 255;
// The most device pixels a gradient of one extended end may run on for, in units of its length
// (pixman positions t in 16.16 fixed point over the whole stretch of a gradient).
constexpr double kMostRunOnPixels = 16384;

struct Sample {
  double t;
  std::array<double, 4> rgba;  // render space, straight alpha
};

thread_local std::vector<std::array<double, 5>> gLastStops;

// Evaluates the shading's function and converts what it gives into the render space.
class Sampler {
 public:
  Sampler(const Shading &shading, const ColorSpace &render, CGColorRenderingIntent intent)
      : function_(*shading.functionObject),
        space_(*shading.spaceObject),
        render_(render),
        intent_(intent) {
    components_ = space_.kind() == ColorSpace::kIndexed ? 1 : space_.componentCount();
    hasAlpha_ = function_.rangeDimension() > components_;
  }

  Sample at(double t) {
    Sample s{t, {0, 0, 0, 1}};
    if (stopped_) return s;
    CGFloat in = CGFloat(t), out[kQorMaxFunctionDimension] = {};
    function_.evaluate(&in, out);
    ++evaluations_;
    if (TakeStopEvaluating()) stopped_ = true;
    CGFloat components[ColorSpace::kMaxComponents] = {0, 0, 0, 0};
    std::copy_n(out, std::min(components_, ColorSpace::kMaxComponents), components);
    double converted[ColorSpace::kMaxComponents] = {0, 0, 0, 0};
    if (!space_.convert(components, intent_, render_, converted)) return s;
    if (render_.componentCount() == 1) converted[1] = converted[2] = converted[0];
    for (int i = 0; i < 3; ++i) s.rgba[i] = std::clamp(converted[i], 0.0, 1.0);
    if (hasAlpha_) s.rgba[3] = std::clamp(double(out[components_]), 0.0, 1.0);
    return s;
  }
  size_t evaluations() const { return evaluations_; }
  bool stopped() const { return stopped_; }

 private:
  Function &function_;
  const ColorSpace &space_;
  const ColorSpace &render_;
  CGColorRenderingIntent intent_;
  size_t components_ = 1;
  bool hasAlpha_ = false;
  size_t evaluations_ = 0;
  bool stopped_ = false;
};

// How far b strays from the colour interpolating a and c gives at b's t.
double Stray(const Sample &a, const Sample &b, const Sample &c) {
  double w = c.t > a.t ? (b.t - a.t) / (c.t - a.t) : 0;
  double most = 0;
  for (int i = 0; i < 4; ++i)
    most = std::max(most, std::fabs(b.rgba[i] - (a.rgba[i] + w * (c.rgba[i] - a.rgba[i]))));
  return most;
}

class AdaptiveSampling {
 public:
  AdaptiveSampling(Sampler &sampler, double length)
      : sampler_(sampler),
        length_(length),
        most_(size_t(std::clamp(std::floor(length) + 1, 2.0, double(kQorMaxShadingSamples)))) {}

  std::vector<Sample> run() {
    size_t grid =
        size_t(std::max(1.0, std::min(std::ceil(length_ / kGridSpacing), double(most_ / 2))));
    std::vector<Sample> points;
    for (size_t i = 0; i <= grid; ++i) points.push_back(sampler_.at(double(i) / double(grid)));
    samples_.push_back(points[0]);
    for (size_t i = 1; i < points.size(); ++i) {
      refine(samples_.back(), points[i]);
      samples_.push_back(points[i]);
    }
    return std::move(samples_);
  }

 private:
  void refine(Sample a, Sample c) {
    if (sampler_.stopped() || sampler_.evaluations() >= most_ || (c.t - a.t) * length_ < 2) return;
    Sample b = sampler_.at((a.t + c.t) / 2);
    bool strays = Stray(a, b, c) > kLevel;
    if (strays) refine(a, b);
    samples_.push_back(b);
    if (strays) refine(b, c);
  }

  Sampler &sampler_;
  double length_;
  size_t most_;
  std::vector<Sample> samples_;
};

// The samples whose colours interpolation between the stops kept gives anyway are left out.
std::vector<Sample> Stops(const std::vector<Sample> &samples) {
  constexpr size_t kWindow = 64;
  std::vector<Sample> stops;
  size_t i = 0;
  stops.push_back(samples[0]);
  while (i + 1 < samples.size()) {
    size_t j = i + 1;
    while (j + 1 < samples.size() && j + 1 - i <= kWindow) {
      bool fits = true;
      for (size_t k = i + 1; k <= j && fits; ++k)
        fits = Stray(samples[i], samples[k], samples[j + 1]) <= kLevel / 2;
      if (!fits) break;
      ++j;
    }
    stops.push_back(samples[j]);
    i = j;
  }
  return stops;
}

struct Vec {
  double x, y;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Length(Vec a) { return std::hypot(a.x, a.y); }

// The gradient's geometry in user space.
struct Geometry {
  Vec c0, c1;
  double r0 = 0, r1 = 0;
  Vec centre(double t) const { return c0 + t * (c1 - c0); }
  double radius(double t) const { return r0 + t * (r1 - r0); }
};

// The device pixels the gradient runs over per unit of t: how far its line's end, or its
// circles' centres and radii, move on the device.
double DeviceLength(const Shading &s, const Geometry &g, const cairo_matrix_t &m) {
  Vec d = g.c1 - g.c0;
  Vec dd{m.xx * d.x + m.xy * d.y, m.yx * d.x + m.yy * d.y};
  double length = Length(dd);
  if (s.radial) {
    // The larger singular value of the matrix: the most a radius can stretch.
    double a = m.xx * m.xx + m.yx * m.yx, b = m.xx * m.xy + m.yx * m.yy,
           c = m.xy * m.xy + m.yy * m.yy;
    double stretch = std::sqrt((a + c) / 2 + std::sqrt((a - c) * (a - c) / 4 + b * b));
    length += stretch * std::fabs(g.r1 - g.r0);
  }
  return std::isfinite(length) ? std::max(length, 1.0) : 1.0;
}

// The disc (user space) holding the device box.
struct Disc {
  Vec centre;
  double radius;
  double tLow, tHigh;  // for an axial gradient: the ts of the box's corners
};

Disc UserDiscOf(const DeviceBox &box, const cairo_matrix_t &toUser, const Geometry &g) {
  Vec corners[4] = {{double(box.x0), double(box.y0)},
                    {double(box.x1), double(box.y0)},
                    {double(box.x1), double(box.y1)},
                    {double(box.x0), double(box.y1)}};
  Vec sum{0, 0};
  for (Vec &c : corners) {
    cairo_matrix_transform_point(&toUser, &c.x, &c.y);
    sum = sum + c;
  }
  Disc disc{0.25 * sum, 0, INFINITY, -INFINITY};
  Vec d = g.c1 - g.c0;
  double dd = Dot(d, d);
  for (const Vec &c : corners) {
    disc.radius = std::max(disc.radius, Length(c - disc.centre));
    double t = dd > 0 ? Dot(c - g.c0, d) / dd : 0;
    disc.tLow = std::min(disc.tLow, t), disc.tHigh = std::max(disc.tHigh, t);
  }
  return disc;
}

// How far past its end (from t = from, in direction +1 or -1) a radial gradient must run on
// before none of its circles meet the disc again: 0 when the radius is 0 there, at most `most`.
double RadialRunOn(const Geometry &g, double from, double direction, const Disc &disc,
                   double most) {
  double dr = direction * (g.r1 - g.r0);  // growth of the radius per unit run on
  if (dr < 0 && g.radius(from) / -dr <= most) most = g.radius(from) / -dr;  // shrinks to 0
  auto margin = [&](double s) {
    double t = from + direction * s;
    double d = Length(g.centre(t) - disc.centre), r = g.radius(t);
    // Positive when the circle lies wholly outside the disc or holds it wholly inside.
    return std::max(d - r - disc.radius, r - d - disc.radius);
  };
  for (double s = 1.0 / 64; s < most; s *= 2) {
    double m = margin(s);
    // Both distances are convex or concave in s: past a point where the margin is positive and
    // growing it stays positive.
    if (m > 0 && margin(s * 1.01 + 1e-9) >= m) return s;
  }
  return most;
}

// The gradient cairo draws: its geometry over [low, high] of t, and the stops there.
PatternHolder GradientOf(const Shading &s, const Geometry &g, const std::vector<Sample> &stops,
                         double low, double high, cairo_extend_t extend) {
  PatternHolder pattern;
  if (s.radial) {
    Vec a = g.centre(low), b = g.centre(high);
    pattern.reset(cairo_pattern_create_radial(a.x, a.y, std::max(0.0, g.radius(low)), b.x, b.y,
                                              std::max(0.0, g.radius(high))));
  } else {
    Vec a = g.centre(low), b = g.centre(high);
    pattern.reset(cairo_pattern_create_linear(a.x, a.y, b.x, b.y));
  }
  double span = high - low;
  gLastStops.clear();
  auto add = [&](double t, const Sample &c) {
    double offset = std::clamp((t - low) / span, 0.0, 1.0);
    cairo_pattern_add_color_stop_rgba(pattern.get(), offset, c.rgba[0], c.rgba[1], c.rgba[2],
                                      c.rgba[3]);
    gLastStops.push_back({offset, c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]});
  };
  if (low < 0) add(low, stops.front());
  for (const Sample &c : stops) add(c.t, c);
  if (high > 1) add(high, stops.back());
  cairo_pattern_set_extend(pattern.get(), extend);
  if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return pattern;
}

void DrawShading(CGContextRef c, Shading &shading) {
  Context *ctx = LookupContext(c);
  if (!ctx || !ctx->cairo()) return;
  const ColorSpace *render = ctx->renderSpace();
  if (!render) return;
  cairo_matrix_t toDevice = ctx->deviceMatrix(), inverse = toDevice;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return;
  if (ctx->clipBox().empty()) return;
  const Geometry g{{shading.start.x, shading.start.y},
                   {shading.end.x, shading.end.y},
                   shading.startRadius,
                   shading.endRadius};
  // A gradient that goes nowhere (one point, or one circle) has no colours to spread.
  if (g.c0.x == g.c1.x && g.c0.y == g.c1.y && g.r0 == g.r1) return;
  const double length = DeviceLength(shading, g, toDevice);

  // Host code may run in the function's callback, and may release the context or its space
  // meanwhile: the space is held, and the context is looked up again afterwards.
  HeldRef renderHeld = HeldRef::Of(render->ref());
  Sampler sampler(shading, *render, ctx->state().intent);
  std::vector<Sample> samples = AdaptiveSampling(sampler, length).run();
  if (sampler.stopped()) return;
  std::vector<Sample> stops = Stops(samples);

  ctx = LookupContext(c);
  if (!ctx || !ctx->cairo() || ctx->renderSpace() != render) return;
  toDevice = ctx->deviceMatrix(), inverse = toDevice;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return;
  DeviceBox box = ctx->clipBox();
  if (shading.radial && !shading.extendStart && !shading.extendEnd) {
    // Nothing lies outside the two circles' boxes, whose device box bounds the painting.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (double t : {0.0, 1.0}) {
      Vec centre = g.centre(t);
      double r = g.radius(t);
      for (Vec corner : {Vec{-r, -r}, Vec{r, -r}, Vec{r, r}, Vec{-r, r}}) {
        Vec p = centre + corner;
        cairo_matrix_transform_point(&toDevice, &p.x, &p.y);
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      }
    }
    box = ctx->boxOfDeviceBounds(minX, minY, maxX, maxY);
  }
  if (box.empty()) return;

  double low = 0, high = 1;
  cairo_extend_t extend = shading.extendStart ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE;
  if (shading.extendStart != shading.extendEnd) {
    extend = CAIRO_EXTEND_NONE;
    const Disc disc = UserDiscOf(box, inverse, g);
    const double most = kMostRunOnPixels / length;
    if (shading.radial) {
      if (shading.extendStart) low = -RadialRunOn(g, 0, -1, disc, most);
      if (shading.extendEnd) high = 1 + RadialRunOn(g, 1, 1, disc, most);
    } else {
      if (shading.extendStart) low = std::max(std::min(0.0, disc.tLow), -most);
      if (shading.extendEnd) high = std::min(std::max(1.0, disc.tHigh), 1 + most);
    }
  }
  PatternHolder pattern = GradientOf(shading, g, stops, low, high, extend);
  if (!pattern) return;

  const double alpha =
      std::isnan(ctx->state().alpha) ? 0.0 : std::clamp(ctx->state().alpha, 0.0, 1.0);
  cairo_t *cr = ctx->cairo();
  ctx->draw(box, [&] {
    cairo_save(cr);
    ctx->applyCompositing();
    // Inside cairo_save: the box cut lasts for this shading only, so an unbounded blend mode
    // changes nothing outside the box that the drawing brings in and writes back.
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    cairo_clip(cr);
    cairo_set_matrix(cr, &toDevice);
    cairo_set_source(cr, pattern.get());
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
  });
}

}  // namespace
}  // namespace qor

extern "C" {

void CGContextDrawShading(CGContextRef c, CGShadingRef shading) {
  if (!qor::LookupContext(c)) return;
  qor::Shading *s = qor::LookupShading(shading);
  if (!s) return;
  // Host code answering the function may release the shading: it stays until the drawing ends.
  qor::HeldRef keep = qor::HeldRef::Of(shading);
  qor::TakeStopEvaluating();  // a stop asked for outside any drawing is not this drawing's
  qor::DrawShading(c, *s);
}

size_t QorShadingStopsOfLastDrawing(double *stops, size_t capacity) {
  const auto &last = qor::gLastStops;
  for (size_t i = 0; i < last.size() && i < capacity && stops; ++i)
    std::copy(last[i].begin(), last[i].end(), stops + 5 * i);
  return last.size();
}

}  // extern "C"
