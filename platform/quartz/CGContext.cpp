#include "quartz/CGContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "corefoundation/Refuse.h"
#include "quartz/CGContextInternal.h"

namespace qor {

// ---- DevicePath ----

void DevicePath::clear() {
  elements_.clear();
  hasCurrent_ = false;
}

void DevicePath::moveTo(double x, double y) {
  elements_.push_back({PathElement::kMove, {x, y}});
  hasCurrent_ = true;
  currentX_ = startX_ = x;
  currentY_ = startY_ = y;
}

void DevicePath::lineTo(double x, double y) {
  if (!hasCurrent_) return;
  elements_.push_back({PathElement::kLine, {x, y}});
  currentX_ = x;
  currentY_ = y;
}

void DevicePath::quadTo(double cx, double cy, double x, double y) {
  if (!hasCurrent_) return;
  elements_.push_back({PathElement::kQuad, {cx, cy, x, y}});
  currentX_ = x;
  currentY_ = y;
}

void DevicePath::curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  if (!hasCurrent_) return;
  elements_.push_back({PathElement::kCurve, {c1x, c1y, c2x, c2y, x, y}});
  currentX_ = x;
  currentY_ = y;
}

void DevicePath::close() {
  if (!hasCurrent_ || elements_.back().kind == PathElement::kClose) return;
  elements_.push_back({PathElement::kClose, {}});
  currentX_ = startX_;
  currentY_ = startY_;
}

void DevicePath::replay(cairo_t *cr) const {
  double lastX = 0, lastY = 0;
  for (const PathElement &e : elements_) {
    const double *p = e.points;
    switch (e.kind) {
      case PathElement::kMove:
        cairo_move_to(cr, p[0], p[1]);
        lastX = p[0], lastY = p[1];
        break;
      case PathElement::kLine:
        cairo_line_to(cr, p[0], p[1]);
        lastX = p[0], lastY = p[1];
        break;
      case PathElement::kQuad:
        cairo_curve_to(cr, lastX + 2.0 / 3 * (p[0] - lastX), lastY + 2.0 / 3 * (p[1] - lastY),
                       p[2] + 2.0 / 3 * (p[0] - p[2]), p[3] + 2.0 / 3 * (p[1] - p[3]), p[2], p[3]);
        lastX = p[2], lastY = p[3];
        break;
      case PathElement::kCurve:
        cairo_curve_to(cr, p[0], p[1], p[2], p[3], p[4], p[5]);
        lastX = p[4], lastY = p[5];
        break;
      case PathElement::kClose: {
        cairo_close_path(cr);
        cairo_get_current_point(cr, &lastX, &lastY);
        break;
      }
    }
  }
}

// ---- HeldSpace ----

HeldSpace::HeldSpace(CGColorSpaceRef ref)
    : ref_(CGColorSpaceRetain(ref)), space_(LookupColorSpace(ref_)) {}
HeldSpace::HeldSpace(const HeldSpace &other)
    : ref_(CGColorSpaceRetain(other.ref_)), space_(LookupColorSpace(ref_)) {}
HeldSpace &HeldSpace::operator=(const HeldSpace &other) {
  CGColorSpaceRef next = CGColorSpaceRetain(other.ref_);
  CGColorSpaceRelease(ref_);
  ref_ = next;
  space_ = LookupColorSpace(ref_);
  return *this;
}
HeldSpace::~HeldSpace() { CGColorSpaceRelease(ref_); }

// ---- Context ----

Context::Context() : RefObject(kType) {
  stack_.emplace_back();
  cairo_matrix_init_identity(&stack_.back().ctm);
  stack_.back().fill.space = HeldSpace(deviceSpace(kCGColorSpaceModelMonochrome));
  stack_.back().stroke.space = stack_.back().fill.space;
}

Context::~Context() {
  stack_.clear();
  detach();
  if (source_) cairo_pattern_destroy(source_);
  for (CGColorSpaceRef space : deviceSpaces_) CGColorSpaceRelease(space);
}

bool Context::attach(cairo_surface_t *target, int width, int height) {
  if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
    Refuse("quartz context", "target surface refused");
    return false;
  }
  cairo_t *cr = cairo_create(target);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    Refuse("quartz context", "cairo context refused");
    return false;
  }
  if (cr_) cairo_destroy(cr_);
  if (target_) cairo_surface_destroy(target_);
  target_ = cairo_surface_reference(target);
  cr_ = cr;
  width_ = width;
  height_ = height;
  resetClips();
  return true;
}

void Context::detach() {
  if (cr_) cairo_destroy(cr_);
  if (target_) cairo_surface_destroy(target_);
  cr_ = nullptr;
  target_ = nullptr;
}

CGColorSpaceRef Context::deviceSpace(CGColorSpaceModel model) {
  int index = model == kCGColorSpaceModelMonochrome ? 0 : model == kCGColorSpaceModelRGB ? 1 : 2;
  if (!LookupColorSpace(deviceSpaces_[index])) {
    deviceSpaces_[index] = index == 0   ? CGColorSpaceCreateDeviceGray()
                           : index == 1 ? CGColorSpaceCreateDeviceRGB()
                                        : CGColorSpaceCreateDeviceCMYK();
  }
  return deviceSpaces_[index];
}

cairo_matrix_t Context::deviceMatrix() {
  cairo_matrix_t flip, result;
  cairo_matrix_init(&flip, 1, 0, 0, -1, 0, height_);
  cairo_matrix_multiply(&result, &state().ctm, &flip);
  return result;
}

void Context::saveState() {
  stack_.push_back(stack_.back());
  if (cr_) cairo_save(cr_);
}

void Context::restoreState() {
  if (stack_.size() < 2) return;
  stack_.pop_back();
  if (cr_) cairo_restore(cr_);
}

void Context::checkCairo() {
  if (!cr_ || cairo_status(cr_) == CAIRO_STATUS_SUCCESS) return;
  // A cairo_t in error draws nothing ever again: start a fresh one (the clip is lost).
  Refuse("quartz context", cairo_status_to_string(cairo_status(cr_)));
  cairo_destroy(cr_);
  cr_ = cairo_create(target_);
  for (size_t i = 1; i < stack_.size(); ++i) cairo_save(cr_);
  resetClips();
}

void Context::resetClips() {
  for (GState &gs : stack_) gs.clip = ClipState{};
}

void Context::forgetClipBounds() {
  for (GState &gs : stack_)
    if (gs.clip.shape == ClipState::kOther) gs.clip.boundsKnown = false;
}

DeviceBox Context::clipBox() {
  DeviceBox box;
  if (!cr_) return box;
  ClipState &clip = stack_.back().clip;
  auto cut = [&](DeviceBox b) {
    b.x0 = std::clamp(b.x0, 0, width_), b.x1 = std::clamp(b.x1, 0, width_);
    b.y0 = std::clamp(b.y0, 0, height_), b.y1 = std::clamp(b.y1, 0, height_);
    return b;
  };
  if (clip.shape == ClipState::kNone) return DeviceBox{0, 0, width_, height_};
  if (clip.shape == ClipState::kPixelRect || clip.boundsKnown) return cut(clip.box);
  // cairo_clip_extents answers in user space: ask under the identity, without a save and
  // restore (which would cost an allocation), and put the matrix back.
  cairo_matrix_t matrix;
  cairo_get_matrix(cr_, &matrix);
  cairo_identity_matrix(cr_);
  double x0, y0, x1, y1;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  cairo_set_matrix(cr_, &matrix);
  auto clampInt = [](double v, int hi) { return int(std::clamp(v, 0.0, double(hi))); };
  box.x0 = clampInt(std::floor(x0), width_);
  box.y0 = clampInt(std::floor(y0), height_);
  box.x1 = clampInt(std::ceil(x1), width_);
  box.y1 = clampInt(std::ceil(y1), height_);
  clip.box = box;
  clip.boundsKnown = true;
  return box;
}

void Context::clipToCairoPath(const DeviceBox *pixelRect) {
  if (!cr_) return;
  cairo_clip(cr_);
  ClipState &clip = stack_.back().clip;
  if (pixelRect && clip.shape != ClipState::kOther) {
    DeviceBox box = *pixelRect;
    if (clip.shape == ClipState::kPixelRect) {
      box.x0 = std::max(box.x0, clip.box.x0), box.y0 = std::max(box.y0, clip.box.y0);
      box.x1 = std::min(box.x1, clip.box.x1), box.y1 = std::min(box.y1, clip.box.y1);
    }
    if (box.empty()) box = DeviceBox{};
    clip.shape = ClipState::kPixelRect;
    clip.box = box;
  } else {
    clip.shape = ClipState::kOther;
    clip.boundsKnown = false;
  }
}

DeviceBox Context::boxOfExtents(double x0, double y0, double x1, double y1) {
  double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr_, &xs[i], &ys[i]);
    minX = std::min(minX, xs[i]), maxX = std::max(maxX, xs[i]);
    minY = std::min(minY, ys[i]), maxY = std::max(maxY, ys[i]);
  }
  return boxOfDeviceBounds(minX, minY, maxX, maxY);
}

DeviceBox Context::boxOfDeviceBounds(double minX, double minY, double maxX, double maxY) {
  if (!(minX <= maxX && minY <= maxY)) return DeviceBox{};  // NaN extents
  DeviceBox clip = clipBox();
  auto cut = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); };
  DeviceBox box;
  box.x0 = cut(std::floor(minX) - 1, clip.x0, clip.x1);
  box.y0 = cut(std::floor(minY) - 1, clip.y0, clip.y1);
  box.x1 = cut(std::ceil(maxX) + 1, clip.x0, clip.x1);
  box.y1 = cut(std::ceil(maxY) + 1, clip.y0, clip.y1);
  return box;
}

namespace {

cairo_operator_t operatorOf(CGBlendMode mode) {
  static const cairo_operator_t kOperators[] = {
      CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_MULTIPLY,
      CAIRO_OPERATOR_SCREEN,      CAIRO_OPERATOR_OVERLAY,
      CAIRO_OPERATOR_DARKEN,      CAIRO_OPERATOR_LIGHTEN,
      CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN,
      CAIRO_OPERATOR_SOFT_LIGHT,  CAIRO_OPERATOR_HARD_LIGHT,
      CAIRO_OPERATOR_DIFFERENCE,  CAIRO_OPERATOR_EXCLUSION,
      CAIRO_OPERATOR_HSL_HUE,     CAIRO_OPERATOR_HSL_SATURATION,
      CAIRO_OPERATOR_HSL_COLOR,   CAIRO_OPERATOR_HSL_LUMINOSITY,
      CAIRO_OPERATOR_CLEAR,       CAIRO_OPERATOR_SOURCE,
      CAIRO_OPERATOR_IN,          CAIRO_OPERATOR_OUT,
      CAIRO_OPERATOR_ATOP,        CAIRO_OPERATOR_DEST_OVER,
      CAIRO_OPERATOR_DEST_IN,     CAIRO_OPERATOR_DEST_OUT,
      CAIRO_OPERATOR_DEST_ATOP,   CAIRO_OPERATOR_XOR,
      CAIRO_OPERATOR_OVER,  // plus-darker has no cairo operator
      CAIRO_OPERATOR_ADD,
  };
  return kOperators[mode];
}

}  // namespace

bool Context::blendModeIsUnbounded() const {
  switch (stack_.back().blendMode) {
    case kCGBlendModeSourceIn:
    case kCGBlendModeSourceOut:
    case kCGBlendModeDestinationIn:
    case kCGBlendModeDestinationAtop:
      return true;
    default:
      return false;
  }
}

const ColorSpace *Context::renderSpace() {
  return LookupColorSpace(deviceSpace(kCGColorSpaceModelRGB));
}

bool Context::paintColor(const Paint &paint, double rgb[3]) {
  ColorSpace *space = paint.space.space();
  const ColorSpace *dest = renderSpace();
  CGColorRenderingIntent intent = stack_.back().intent;
  ConvertedPaint &last = paint.converted;
  if (!(last.known && last.from == paint.space.ref() && last.into == dest &&
        last.intent == intent &&
        std::equal(paint.components, paint.components + 4, last.components))) {
    double values[ColorSpace::kMaxComponents] = {0, 0, 0, 0};
    last.paintable = space && dest && space->convert(paint.components, intent, *dest, values);
    if (last.paintable && dest->componentCount() == 1) values[1] = values[2] = values[0];
    if (!last.paintable) values[0] = values[1] = values[2] = 0;
    std::copy(values, values + 3, last.rgb);
    std::copy(paint.components, paint.components + 4, last.components);
    last.from = paint.space.ref(), last.into = dest, last.intent = intent;
    last.known = true;
  }
  std::copy(last.rgb, last.rgb + 3, rgb);
  return last.paintable;
}

double Context::paintAlpha(const Paint &paint, bool paintable) const {
  double alpha = std::isnan(paint.alpha) ? 0.0 : std::clamp(double(paint.alpha), 0.0, 1.0);
  return paintable ? alpha * stack_.back().alpha : 0.0;
}

void Context::applyPaint(const Paint &paint) {
  double rgba[4];
  bool paintable = paintColor(paint, rgba);
  rgba[3] = paintAlpha(paint, paintable);
  // cairo_save and cairo_restore, and other kinds of painting, change the source behind our
  // back: the pattern is reused only while it is still cairo's source.
  if (!source_ || !std::equal(rgba, rgba + 4, sourceRGBA_)) {
    if (source_) cairo_pattern_destroy(source_);
    source_ = cairo_pattern_create_rgba(rgba[0], rgba[1], rgba[2], rgba[3]);
    std::copy(rgba, rgba + 4, sourceRGBA_);
    cairo_set_source(cr_, source_);
  } else if (cairo_get_source(cr_) != source_) {
    cairo_set_source(cr_, source_);
  }
  applyCompositing();
}

void Context::applyCompositing() {
  const GState &gs = stack_.back();
  cairo_set_operator(cr_, operatorOf(gs.blendMode));
  cairo_set_antialias(cr_, gs.shouldAntialias && allowsAntialiasing ? CAIRO_ANTIALIAS_DEFAULT
                                                                    : CAIRO_ANTIALIAS_NONE);
  cairo_set_tolerance(cr_, std::clamp(gs.flatness * 0.1, 0.01, 10.0));
}

void Context::flush() {
  if (target_) cairo_surface_flush(target_);
}

Context *LookupContext(CGContextRef c) { return LookupAs<Context>(c); }

// Line parameters for stroking; the matrix becomes the CTM. False when the CTM is singular
// (nothing can be stroked).
bool ApplyStroke(Context *ctx) {
  cairo_t *cr = ctx->cairo();
  cairo_matrix_t m = ctx->deviceMatrix(), inverse = m;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
  const GState &gs = ctx->state();
  cairo_set_matrix(cr, &m);
  cairo_set_line_width(cr, gs.lineWidth);
  cairo_set_line_cap(cr, gs.lineCap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                         : gs.lineCap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, gs.lineJoin == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                          : gs.lineJoin == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, gs.miterLimit);
  cairo_set_dash(cr, gs.dash.data(), int(gs.dash.size()), gs.dashPhase);
  return true;
}

// Quartz composites under the shape only, weighted by its coverage. cairo's unbounded
// operators (IN, OUT, DEST_IN, DEST_ATOP) would also clear everything outside the shape, so for
// them the shape's coverage becomes a mask, the operator is applied everywhere in a group that
// starts as a copy of the destination, and that result is laid over the destination through the
// mask. cr holds the path to fill or stroke, and keeps it.
void PaintUnderShape(Context *ctx, const Paint &paint, bool stroke) {
  cairo_t *cr = ctx->cairo();
  cairo_surface_t *target = cairo_get_target(cr);
  cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  stroke ? cairo_stroke_preserve(cr) : cairo_fill_preserve(cr);
  cairo_pattern_t *coverage = cairo_pop_group(cr);

  cairo_push_group(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, target, 0, 0);
  cairo_paint(cr);
  ctx->applyPaint(paint);
  cairo_paint(cr);
  cairo_pattern_t *composited = cairo_pop_group(cr);

  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr, composited);
  cairo_mask(cr, coverage);
  cairo_restore(cr);
  cairo_pattern_destroy(composited);
  cairo_pattern_destroy(coverage);
}

}  // namespace qor

// ---- the C API ----

using qor::Context;
using qor::DeviceBox;
using qor::GState;

namespace {

constexpr double kPi = 3.14159265358979323846;

bool isFinite(double v) { return std::isfinite(v); }

// Maps a user-space point to device space, with cairo_matrix_transform_point's arithmetic.
struct ToDevice {
  cairo_matrix_t m;
  explicit ToDevice(Context *ctx) : m(ctx->deviceMatrix()) {}
  void operator()(double x, double y, double *dx, double *dy) const {
    *dx = (m.xx * x + m.xy * y) + m.x0;
    *dy = (m.yx * x + m.yy * y) + m.y0;
  }
};

bool userFromDevice(Context *ctx, double *x, double *y) {
  cairo_matrix_t m = ctx->deviceMatrix();
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return false;
  cairo_matrix_transform_point(&m, x, y);
  return true;
}

void moveTo(Context *ctx, double x, double y) {
  double dx, dy;
  ToDevice toDevice(ctx);
  toDevice(x, y, &dx, &dy);
  ctx->path().moveTo(dx, dy);
}

void lineTo(Context *ctx, double x, double y) {
  double dx, dy;
  ToDevice toDevice(ctx);
  toDevice(x, y, &dx, &dy);
  ctx->path().lineTo(dx, dy);
}

// The arc of centre (cx, cy) from angle start through sweep (negative: clockwise), as cubic
// curves of at most a quarter turn; the current point must already be at its start.
void appendArc(Context *ctx, double cx, double cy, double r, double start, double sweep) {
  if (!std::isfinite(sweep) || !std::isfinite(start) || std::fabs(sweep) > 2 * kPi + 1e-9) return;
  ToDevice toDevice(ctx);
  int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
  double step = sweep / segments;
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = start;
  for (int i = 0; i < segments; ++i, a += step) {
    double b = a + step;
    double x0 = cx + r * std::cos(a), y0 = cy + r * std::sin(a);
    double x3 = cx + r * std::cos(b), y3 = cy + r * std::sin(b);
    double x1 = x0 - k * r * std::sin(a), y1 = y0 + k * r * std::cos(a);
    double x2 = x3 + k * r * std::sin(b), y2 = y3 - k * r * std::cos(b);
    double d[6];
    toDevice(x1, y1, &d[0], &d[1]);
    toDevice(x2, y2, &d[2], &d[3]);
    toDevice(x3, y3, &d[4], &d[5]);
    ctx->path().curveTo(d[0], d[1], d[2], d[3], d[4], d[5]);
  }
}

// From the minimum corner, counter-clockwise in user space, whatever the signs of the size.
void addRect(Context *ctx, CGRect r) {
  double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  moveTo(ctx, x0, y0);
  lineTo(ctx, x1, y0);
  lineTo(ctx, x1, y1);
  lineTo(ctx, x0, y1);
  ctx->path().close();
}

void addEllipse(Context *ctx, CGRect r) {
  double rx = r.size.width / 2, ry = r.size.height / 2;
  double cx = r.origin.x + rx, cy = r.origin.y + ry;
  const double k = 0.5522847498307936;
  ToDevice toDevice(ctx);
  auto curve = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
    double d[6];
    toDevice(x1, y1, &d[0], &d[1]);
    toDevice(x2, y2, &d[2], &d[3]);
    toDevice(x3, y3, &d[4], &d[5]);
    ctx->path().curveTo(d[0], d[1], d[2], d[3], d[4], d[5]);
  };
  moveTo(ctx, cx + rx, cy);
  curve(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  curve(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  curve(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  curve(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  ctx->path().close();
}

// Puts the current path into cairo (identity matrix) for filling or clipping.
void loadPath(Context *ctx) {
  cairo_t *cr = ctx->cairo();
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  ctx->path().replay(cr);
}

bool isEvenOdd(CGPathDrawingMode mode) {
  return mode == kCGPathEOFill || mode == kCGPathEOFillStroke;
}
bool fills(CGPathDrawingMode mode) { return mode != kCGPathStroke; }
bool strokes(CGPathDrawingMode mode) {
  return mode == kCGPathStroke || mode == kCGPathFillStroke || mode == kCGPathEOFillStroke;
}

// Paints the current path and clears it.
void drawPath(Context *ctx, CGPathDrawingMode mode) {
  if (!ctx->cairo() || mode < kCGPathFill || mode > kCGPathEOFillStroke) return;
  if (ctx->path().empty()) return;
  cairo_t *cr = ctx->cairo();
  loadPath(ctx);
  cairo_set_fill_rule(cr, isEvenOdd(mode) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  bool stroking = strokes(mode) && qor::ApplyStroke(ctx);
  bool filling = fills(mode);
  DeviceBox box;
  if (ctx->blendModeIsUnbounded()) {
    box = ctx->clipBox();
  } else {
    double x0, y0, x1, y1;
    DeviceBox fillBox, strokeBox;
    if (filling) {
      cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
      fillBox = ctx->boxOfExtents(x0, y0, x1, y1);
    }
    if (stroking) {
      cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
      strokeBox = ctx->boxOfExtents(x0, y0, x1, y1);
    }
    box = fillBox.empty() ? strokeBox : fillBox;
    if (!fillBox.empty() && !strokeBox.empty()) {
      box.x0 = std::min(fillBox.x0, strokeBox.x0), box.y0 = std::min(fillBox.y0, strokeBox.y0);
      box.x1 = std::max(fillBox.x1, strokeBox.x1), box.y1 = std::max(fillBox.y1, strokeBox.y1);
    }
  }
  ctx->draw(box, [&] {
    if (ctx->blendModeIsUnbounded()) {
      if (filling) qor::PaintUnderShape(ctx, ctx->state().fill, false);
      if (stroking) qor::PaintUnderShape(ctx, ctx->state().stroke, true);
      return;
    }
    if (filling) {
      ctx->applyPaint(ctx->state().fill);
      stroking ? cairo_fill_preserve(cr) : cairo_fill(cr);
    }
    if (stroking) {
      ctx->applyPaint(ctx->state().stroke);
      cairo_stroke(cr);
    }
  });
  cairo_new_path(cr);
  ctx->path().clear();
}

// A device coordinate as cairo's 24.8 fixed point holds it (rounded to the nearest 1/256, ties
// to even), or false when it is out of the range where that holds.
bool toFixed(double v, int64_t *fixed) {
  if (!(std::fabs(v) < double(1 << 22))) return false;  // also NaN
  // Adding 1.5 * 2^44 leaves 8 bits of fraction in the low bits of the double, rounded as the
  // FPU rounds (to even), as cairo converts.
  double shifted = v + 26388279066624.0;
  uint64_t bits;
  std::memcpy(&bits, &shifted, 8);
  *fixed = int32_t(uint32_t(bits));
  return true;
}

bool isWholePixel(int64_t fixed) { return fixed % 256 == 0; }

// The device box of path when it is one axis-aligned rectangle whose corners fall on whole
// pixels as cairo sees them; false for any other path.
bool pixelRectOfPath(const qor::DevicePath &path, DeviceBox *box) {
  const std::vector<qor::PathElement> &e = path.elements();
  size_t n = e.size();
  if (n > 0 && e[n - 1].kind == qor::PathElement::kClose) --n;
  if (n != 4 && n != 5) return false;
  int64_t x[5], y[5];
  for (size_t i = 0; i < n; ++i) {
    if (e[i].kind != (i == 0 ? qor::PathElement::kMove : qor::PathElement::kLine)) return false;
    if (!toFixed(e[i].points[0], &x[i]) || !toFixed(e[i].points[1], &y[i])) return false;
    if (!isWholePixel(x[i]) || !isWholePixel(y[i])) return false;
  }
  if (n == 5 && (x[4] != x[0] || y[4] != y[0])) return false;
  bool across = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0];
  bool down = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0];
  if (!across && !down) return false;
  box->x0 = int(std::min(x[0], x[2]) / 256), box->x1 = int(std::max(x[0], x[2]) / 256);
  box->y0 = int(std::min(y[0], y[2]) / 256), box->y1 = int(std::max(y[0], y[2]) / 256);
  return true;
}

void clipToPath(Context *ctx, bool evenOdd) {
  if (!ctx->cairo()) return;
  cairo_t *cr = ctx->cairo();
  loadPath(ctx);
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  ctx->applyCompositing();  // the clip's edges are antialiased as the state says
  DeviceBox rect;
  ctx->clipToCairoPath(pixelRectOfPath(ctx->path(), &rect) ? &rect : nullptr);
  ctx->path().clear();
}

// Runs build on an empty current path, paints it with mode, and puts the old path back when
// keepPath is set.
template <class Build>
void paintShape(Context *ctx, CGPathDrawingMode mode, bool keepPath, Build build) {
  qor::DevicePath saved;
  std::swap(saved, ctx->path());
  build();
  drawPath(ctx, mode);
  if (keepPath) std::swap(saved, ctx->path());
}

// The corners of r in device space, from the minimum corner, counter-clockwise in user space
// (the order addRect gives), with r grown by grow on every side.
void rectCorners(const ToDevice &toDevice, const CGRect &r, double grow, double x[4], double y[4]) {
  double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  x0 -= grow, y0 -= grow, x1 += grow, y1 += grow;
  toDevice(x0, y0, &x[0], &y[0]);
  toDevice(x1, y0, &x[1], &y[1]);
  toDevice(x1, y1, &x[2], &y[2]);
  toDevice(x0, y1, &x[3], &y[3]);
}

// Without antialiasing cairo moves each edge of a box to the nearest pixel edge, halves down.
int64_t roundToPixelEdge(int64_t fixed) { return (fixed + 127) >> 8 << 8; }

// The box of device pixels a rectangle covers exactly when its sides run along the device axes
// and its corners fall on whole pixels, or anywhere when it is drawn without antialiasing;
// false otherwise.
bool wholePixelBox(const double x[4], const double y[4], bool aliased, DeviceBox *box) {
  int64_t fx[4], fy[4];
  for (int i = 0; i < 4; ++i) {
    if (!toFixed(x[i], &fx[i]) || !toFixed(y[i], &fy[i])) return false;
    if (aliased) {
      fx[i] = roundToPixelEdge(fx[i]), fy[i] = roundToPixelEdge(fy[i]);
    } else if (!isWholePixel(fx[i]) || !isWholePixel(fy[i])) {
      return false;
    }
  }
  bool across = fy[0] == fy[1] && fx[1] == fx[2] && fy[2] == fy[3] && fx[3] == fx[0];
  bool down = fx[0] == fx[1] && fy[1] == fy[2] && fx[2] == fx[3] && fy[3] == fy[0];
  if (!across && !down) return false;
  box->x0 = int(std::min(fx[0], fx[2]) / 256), box->x1 = int(std::max(fx[0], fx[2]) / 256);
  box->y0 = int(std::min(fy[0], fy[2]) / 256), box->y1 = int(std::max(fy[0], fy[2]) / 256);
  return true;
}

DeviceBox intersect(DeviceBox a, const DeviceBox &b) {
  a.x0 = std::max(a.x0, b.x0), a.y0 = std::max(a.y0, b.y0);
  a.x1 = std::min(a.x1, b.x1), a.y1 = std::min(a.y1, b.y1);
  return a;
}

// The colour a fill with the state would be, when it is one a context may write directly: an
// opaque colour painted over or copied, or a clear.
bool solidFillOf(Context *ctx, const qor::Paint &paint, qor::SolidFill *fill) {
  fill->op = qor::operatorOf(ctx->state().blendMode);
  bool paintable = ctx->paintColor(paint, fill->rgb);
  if (fill->op == CAIRO_OPERATOR_CLEAR) return true;
  return (fill->op == CAIRO_OPERATOR_OVER || fill->op == CAIRO_OPERATOR_SOURCE) &&
         ctx->paintAlpha(paint, paintable) == 1;
}

enum class RectPainting { kFill, kClear, kStroke };

// FillRect, FillRects, ClearRect and StrokeRect, without the current path in between: the
// rectangles go to cairo as they are and their device box comes from their corners. A fill of
// whole pixels with a solid colour, under no clip or a clip of whole pixels, goes straight into
// the context's pixels when the context can write them.
void paintRects(Context *ctx, const CGRect *rects, size_t count, RectPainting painting) {
  const bool stroking = painting == RectPainting::kStroke;
  GState &gs = ctx->state();
  cairo_t *cr = ctx->cairo();
  if (!cr || count == 0) return;
  if (ctx->blendModeIsUnbounded()) {  // composited under the shape, as paths are
    paintShape(ctx, stroking ? kCGPathStroke : kCGPathFill, painting == RectPainting::kClear, [&] {
      for (size_t j = 0; j < count; ++j) addRect(ctx, rects[j]);
    });
    return;
  }
  ToDevice toDevice(ctx);
  const bool aliased = !(gs.shouldAntialias && ctx->allowsAntialiasing);
  auto pixelBox = [&](size_t i, DeviceBox *box) {
    double x[4], y[4];
    rectCorners(toDevice, rects[i], 0, x, y);
    return wholePixelBox(x, y, aliased, box);
  };
  const qor::Paint &paint = stroking ? gs.stroke : gs.fill;
  qor::SolidFill fill;
  bool solid =
      !stroking && gs.clip.shape != qor::ClipState::kOther && solidFillOf(ctx, paint, &fill);
  constexpr size_t kKept = 4;  // boxes of the first rectangles, kept for the second pass
  DeviceBox kept[kKept];
  for (size_t i = 0; i < count && solid; ++i) {
    DeviceBox pixels;
    solid = pixelBox(i, &pixels);
    if (i < kKept) kept[i] = pixels;
  }
  if (solid) {
    DeviceBox clip = ctx->clipBox();
    bool refused = false;
    for (size_t i = 0; i < count && !refused; ++i) {
      DeviceBox pixels = kept[std::min(i, kKept - 1)];
      if (i >= kKept) pixelBox(i, &pixels);
      pixels = intersect(pixels, clip);
      // A context refuses before writing anything; cairo then paints every rectangle.
      if (!pixels.empty()) refused = !ctx->fillSolid(pixels, fill);
    }
    if (!refused) return;
  }

  double grow = stroking ? gs.lineWidth / 2 : 0;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (size_t i = 0; i < count; ++i) {
    double x[4], y[4];
    rectCorners(toDevice, rects[i], grow, x, y);
    for (int k = 0; k < 4; ++k) {
      if (!isFinite(x[k]) || !isFinite(y[k])) {
        // Whatever cairo makes of such a path, the path route does it.
        paintShape(ctx, stroking ? kCGPathStroke : kCGPathFill, painting == RectPainting::kClear,
                   [&] {
                     for (size_t j = 0; j < count; ++j) addRect(ctx, rects[j]);
                   });
        return;
      }
      minX = std::min(minX, x[k]), maxX = std::max(maxX, x[k]);
      minY = std::min(minY, y[k]), maxY = std::max(maxY, y[k]);
    }
  }
  DeviceBox box =
      ctx->blendModeIsUnbounded() ? ctx->clipBox() : ctx->boxOfDeviceBounds(minX, minY, maxX, maxY);
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  for (size_t i = 0; i < count; ++i) {
    double x[4], y[4];
    rectCorners(toDevice, rects[i], 0, x, y);
    cairo_move_to(cr, x[0], y[0]);
    for (int k = 1; k < 4; ++k) cairo_line_to(cr, x[k], y[k]);
    cairo_close_path(cr);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  if (!stroking || qor::ApplyStroke(ctx)) {
    ctx->draw(box, [&] {
      ctx->applyPaint(paint);
      stroking ? cairo_stroke(cr) : cairo_fill(cr);
    });
  }
  cairo_new_path(cr);
}

void setPaint(Context *ctx, qor::Paint &paint, CGColorSpaceModel model,
              std::initializer_list<CGFloat> components, CGFloat alpha) {
  paint.space = qor::HeldSpace(ctx->deviceSpace(model));
  size_t i = 0;
  for (CGFloat v : components) paint.components[i++] = v;
  paint.alpha = alpha;
}

void setSpace(qor::Paint &paint, CGColorSpaceRef space) {
  qor::ColorSpace *s = qor::LookupColorSpace(space);
  if (!s || s->componentCount() > qor::ColorSpace::kMaxComponents) return;
  paint.space = qor::HeldSpace(space);
  s->initialComponents(paint.components);
  paint.alpha = 1;
}

void setComponents(qor::Paint &paint, const CGFloat *components) {
  qor::ColorSpace *s = paint.space.space();
  if (!s || !components) return;
  size_t n = s->componentCount();
  for (size_t i = 0; i < n; ++i) paint.components[i] = components[i];
  paint.alpha = components[n];
}

}  // namespace

#define CONTEXT_OR_RETURN(c, ...)       \
  Context *ctx = qor::LookupContext(c); \
  if (!ctx) return __VA_ARGS__

extern "C" {

CFTypeID CGContextGetTypeID(void) { return qor::kTypeContext; }

CGContextRef CGContextRetain(CGContextRef c) { return qor::LookupContext(c) ? CFRetain(c) : 0; }

void CGContextRelease(CGContextRef c) {
  if (qor::LookupContext(c)) CFRelease(c);
}

void CGContextFlush(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->flush();
}

void CGContextSynchronize(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->flush();
}

void CGContextBeginPage(CGContextRef c, const CGRect *mediaBox) {
  CONTEXT_OR_RETURN(c);
  ctx->beginPage(mediaBox);
}

void CGContextEndPage(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->endPage();
}

void CGContextSaveGState(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->saveState();
}

void CGContextRestoreGState(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->restoreState();
}

void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
  CONTEXT_OR_RETURN(c);
  cairo_matrix_scale(&ctx->state().ctm, sx, sy);
}

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
  CONTEXT_OR_RETURN(c);
  cairo_matrix_translate(&ctx->state().ctm, tx, ty);
}

void CGContextRotateCTM(CGContextRef c, CGFloat angle) {
  CONTEXT_OR_RETURN(c);
  cairo_matrix_rotate(&ctx->state().ctm, angle);
}

void CGContextConcatCTM(CGContextRef c, CGAffineTransform t) {
  CONTEXT_OR_RETURN(c);
  cairo_matrix_t m, result;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_matrix_multiply(&result, &m, &ctx->state().ctm);
  ctx->state().ctm = result;
}

CGAffineTransform CGContextGetCTM(CGContextRef c) {
  CONTEXT_OR_RETURN(c, CGAffineTransform{0, 0, 0, 0, 0, 0});
  const cairo_matrix_t &m = ctx->state().ctm;
  return CGAffineTransform{CGFloat(m.xx), CGFloat(m.yx), CGFloat(m.xy),
                           CGFloat(m.yy), CGFloat(m.x0), CGFloat(m.y0)};
}

void CGContextSetLineWidth(CGContextRef c, CGFloat width) {
  CONTEXT_OR_RETURN(c);
  if (isFinite(width) && width >= 0) ctx->state().lineWidth = width;
}

void CGContextSetLineCap(CGContextRef c, CGLineCap cap) {
  CONTEXT_OR_RETURN(c);
  if (cap >= kCGLineCapButt && cap <= kCGLineCapSquare) ctx->state().lineCap = cap;
}

void CGContextSetLineJoin(CGContextRef c, CGLineJoin join) {
  CONTEXT_OR_RETURN(c);
  if (join >= kCGLineJoinMiter && join <= kCGLineJoinBevel) ctx->state().lineJoin = join;
}

void CGContextSetMiterLimit(CGContextRef c, CGFloat limit) {
  CONTEXT_OR_RETURN(c);
  if (isFinite(limit) && limit >= 0) ctx->state().miterLimit = limit;
}

void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat *lengths, size_t count) {
  CONTEXT_OR_RETURN(c);
  GState &gs = ctx->state();
  gs.dash.clear();
  gs.dashPhase = isFinite(phase) ? phase : 0;
  if (!lengths || count == 0) return;
  bool anyPositive = false;
  std::vector<double> dash(count);
  for (size_t i = 0; i < count; ++i) {
    if (!isFinite(lengths[i]) || lengths[i] < 0) return;
    anyPositive |= lengths[i] > 0;
    dash[i] = lengths[i];
  }
  if (anyPositive) gs.dash = std::move(dash);
}

void CGContextSetFlatness(CGContextRef c, CGFloat flatness) {
  CONTEXT_OR_RETURN(c);
  if (isFinite(flatness) && flatness > 0) ctx->state().flatness = flatness;
}

void CGContextSetAlpha(CGContextRef c, CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  if (!std::isnan(alpha)) ctx->state().alpha = std::clamp(double(alpha), 0.0, 1.0);
}

void CGContextSetBlendMode(CGContextRef c, CGBlendMode mode) {
  CONTEXT_OR_RETURN(c);
  if (mode >= kCGBlendModeNormal && mode <= kCGBlendModePlusLighter) ctx->state().blendMode = mode;
}

void CGContextSetShouldAntialias(CGContextRef c, bool shouldAntialias) {
  CONTEXT_OR_RETURN(c);
  ctx->state().shouldAntialias = shouldAntialias;
}

void CGContextSetAllowsAntialiasing(CGContextRef c, bool allowsAntialiasing) {
  CONTEXT_OR_RETURN(c);
  ctx->allowsAntialiasing = allowsAntialiasing;
}

void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality quality) {
  CONTEXT_OR_RETURN(c);
  if (quality >= kCGInterpolationDefault && quality <= kCGInterpolationMedium)
    ctx->state().interpolation = quality;
}

CGInterpolationQuality CGContextGetInterpolationQuality(CGContextRef c) {
  CONTEXT_OR_RETURN(c, kCGInterpolationDefault);
  return ctx->state().interpolation;
}

void CGContextSetRenderingIntent(CGContextRef c, CGColorRenderingIntent intent) {
  CONTEXT_OR_RETURN(c);
  if (intent >= kCGRenderingIntentDefault && intent <= kCGRenderingIntentSaturation)
    ctx->state().intent = intent;
}

void CGContextSetFillColorSpace(CGContextRef c, CGColorSpaceRef space) {
  CONTEXT_OR_RETURN(c);
  setSpace(ctx->state().fill, space);
}

void CGContextSetStrokeColorSpace(CGContextRef c, CGColorSpaceRef space) {
  CONTEXT_OR_RETURN(c);
  setSpace(ctx->state().stroke, space);
}

void CGContextSetFillColor(CGContextRef c, const CGFloat *components) {
  CONTEXT_OR_RETURN(c);
  setComponents(ctx->state().fill, components);
}

void CGContextSetStrokeColor(CGContextRef c, const CGFloat *components) {
  CONTEXT_OR_RETURN(c);
  setComponents(ctx->state().stroke, components);
}

void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  setPaint(ctx, ctx->state().fill, kCGColorSpaceModelMonochrome, {gray}, alpha);
}

void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  setPaint(ctx, ctx->state().stroke, kCGColorSpaceModelMonochrome, {gray}, alpha);
}

void CGContextSetRGBFillColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue,
                              CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  setPaint(ctx, ctx->state().fill, kCGColorSpaceModelRGB, {red, green, blue}, alpha);
}

void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue,
                                CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  setPaint(ctx, ctx->state().stroke, kCGColorSpaceModelRGB, {red, green, blue}, alpha);
}

void CGContextSetCMYKFillColor(CGContextRef c, CGFloat cyan, CGFloat magenta, CGFloat yellow,
                               CGFloat black, CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  setPaint(ctx, ctx->state().fill, kCGColorSpaceModelCMYK, {cyan, magenta, yellow, black}, alpha);
}

void CGContextSetCMYKStrokeColor(CGContextRef c, CGFloat cyan, CGFloat magenta, CGFloat yellow,
                                 CGFloat black, CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  setPaint(ctx, ctx->state().stroke, kCGColorSpaceModelCMYK, {cyan, magenta, yellow, black}, alpha);
}

void CGContextBeginPath(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->path().clear();
}

void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  CONTEXT_OR_RETURN(c);
  moveTo(ctx, x, y);
}

void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  CONTEXT_OR_RETURN(c);
  lineTo(ctx, x, y);
}

void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x,
                              CGFloat cp2y, CGFloat x, CGFloat y) {
  CONTEXT_OR_RETURN(c);
  ToDevice toDevice(ctx);
  double d[6];
  toDevice(cp1x, cp1y, &d[0], &d[1]);
  toDevice(cp2x, cp2y, &d[2], &d[3]);
  toDevice(x, y, &d[4], &d[5]);
  ctx->path().curveTo(d[0], d[1], d[2], d[3], d[4], d[5]);
}

void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
  CONTEXT_OR_RETURN(c);
  ToDevice toDevice(ctx);
  double d[4];
  toDevice(cpx, cpy, &d[0], &d[1]);
  toDevice(x, y, &d[2], &d[3]);
  ctx->path().quadTo(d[0], d[1], d[2], d[3]);
}

void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise) {
  CONTEXT_OR_RETURN(c);
  if (!isFinite(x) || !isFinite(y) || !isFinite(radius) || !isFinite(startAngle) ||
      !isFinite(endAngle) || radius < 0)
    return;
  double sweep = clockwise ? double(startAngle) - endAngle : double(endAngle) - startAngle;
  if (sweep < 0) sweep = std::fmod(sweep, 2 * kPi) + 2 * kPi;
  if (sweep > 2 * kPi) sweep = 2 * kPi;
  if (clockwise) sweep = -sweep;
  double sx = x + radius * std::cos(startAngle), sy = y + radius * std::sin(startAngle);
  if (ctx->path().hasCurrentPoint())
    lineTo(ctx, sx, sy);
  else
    moveTo(ctx, sx, sy);
  if (sweep != 0) appendArc(ctx, x, y, radius, startAngle, sweep);
}

void CGContextAddArcToPoint(CGContextRef c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2,
                            CGFloat radius) {
  CONTEXT_OR_RETURN(c);
  if (!ctx->path().hasCurrentPoint() || !isFinite(radius) || radius < 0 || !isFinite(x1) ||
      !isFinite(y1) || !isFinite(x2) || !isFinite(y2))
    return;
  double x0 = ctx->path().currentX(), y0 = ctx->path().currentY();
  if (!userFromDevice(ctx, &x0, &y0)) return;
  double ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
  double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  double cross = ax * by - ay * bx;
  if (radius == 0 || la == 0 || lb == 0 || std::fabs(cross) < 1e-12 * la * lb) {
    lineTo(ctx, x1, y1);
    return;
  }
  ax /= la, ay /= la, bx /= lb, by /= lb;
  double angle = std::acos(std::clamp(ax * bx + ay * by, -1.0, 1.0));  // between the two legs
  double tangent = radius / std::tan(angle / 2);
  double t1x = x1 + ax * tangent, t1y = y1 + ay * tangent;
  double t2x = x1 + bx * tangent, t2y = y1 + by * tangent;
  double bisX = ax + bx, bisY = ay + by, bisLength = std::hypot(bisX, bisY);
  double centreDistance = radius / std::sin(angle / 2);
  double cx = x1 + bisX / bisLength * centreDistance, cy = y1 + bisY / bisLength * centreDistance;
  double start = std::atan2(t1y - cy, t1x - cx), end = std::atan2(t2y - cy, t2x - cx);
  double sweep = end - start;
  while (sweep > kPi) sweep -= 2 * kPi;
  while (sweep < -kPi) sweep += 2 * kPi;
  lineTo(ctx, t1x, t1y);
  appendArc(ctx, cx, cy, radius, start, sweep);
}

void CGContextAddRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  addRect(ctx, rect);
}

void CGContextAddRects(CGContextRef c, const CGRect *rects, size_t count) {
  CONTEXT_OR_RETURN(c);
  if (!rects) return;
  for (size_t i = 0; i < count; ++i) addRect(ctx, rects[i]);
}

void CGContextAddLines(CGContextRef c, const CGPoint *points, size_t count) {
  CONTEXT_OR_RETURN(c);
  if (!points || count == 0) return;
  moveTo(ctx, points[0].x, points[0].y);
  for (size_t i = 1; i < count; ++i) lineTo(ctx, points[i].x, points[i].y);
}

void CGContextAddEllipseInRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  addEllipse(ctx, rect);
}

void CGContextClosePath(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->path().close();
}

bool CGContextIsPathEmpty(CGContextRef c) {
  CONTEXT_OR_RETURN(c, true);
  return ctx->path().empty();
}

CGPoint CGContextGetPathCurrentPoint(CGContextRef c) {
  CONTEXT_OR_RETURN(c, CGPointZero);
  if (!ctx->path().hasCurrentPoint()) return CGPointZero;
  double x = ctx->path().currentX(), y = ctx->path().currentY();
  if (!userFromDevice(ctx, &x, &y)) return CGPointZero;
  return CGPoint{CGFloat(x), CGFloat(y)};
}

CGRect CGContextGetPathBoundingBox(CGContextRef c) {
  CONTEXT_OR_RETURN(c, CGRectNull);
  cairo_matrix_t m = ctx->deviceMatrix();
  if (ctx->path().empty() || cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return CGRectNull;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const qor::PathElement &e : ctx->path().elements()) {
    int count = e.kind == qor::PathElement::kClose   ? 0
                : e.kind == qor::PathElement::kQuad  ? 2
                : e.kind == qor::PathElement::kCurve ? 3
                                                     : 1;
    for (int i = 0; i < count; ++i) {
      double x = e.points[2 * i], y = e.points[2 * i + 1];
      cairo_matrix_transform_point(&m, &x, &y);
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  return CGRect{{CGFloat(minX), CGFloat(minY)}, {CGFloat(maxX - minX), CGFloat(maxY - minY)}};
}

bool CGContextPathContainsPoint(CGContextRef c, CGPoint point, CGPathDrawingMode mode) {
  CONTEXT_OR_RETURN(c, false);
  if (!ctx->cairo() || ctx->path().empty() || mode < kCGPathFill || mode > kCGPathEOFillStroke)
    return false;
  cairo_t *cr = ctx->cairo();
  loadPath(ctx);
  bool inside = false;
  if (fills(mode)) {
    double x, y;
    ToDevice toDevice(ctx);
    toDevice(point.x, point.y, &x, &y);
    cairo_set_fill_rule(cr, isEvenOdd(mode) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    inside = cairo_in_fill(cr, x, y);
  }
  if (!inside && strokes(mode) && qor::ApplyStroke(ctx))
    inside = cairo_in_stroke(cr, point.x, point.y);
  cairo_new_path(cr);
  return inside;
}

void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode) {
  CONTEXT_OR_RETURN(c);
  drawPath(ctx, mode);
}

void CGContextFillPath(CGContextRef c) { CGContextDrawPath(c, kCGPathFill); }
void CGContextEOFillPath(CGContextRef c) { CGContextDrawPath(c, kCGPathEOFill); }
void CGContextStrokePath(CGContextRef c) { CGContextDrawPath(c, kCGPathStroke); }

void CGContextFillRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  ctx->path().clear();
  paintRects(ctx, &rect, 1, RectPainting::kFill);
}

void CGContextFillRects(CGContextRef c, const CGRect *rects, size_t count) {
  CONTEXT_OR_RETURN(c);
  if (!rects) return;
  ctx->path().clear();
  paintRects(ctx, rects, count, RectPainting::kFill);
}

void CGContextStrokeRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  ctx->path().clear();
  paintRects(ctx, &rect, 1, RectPainting::kStroke);
}

void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, CGFloat width) {
  CONTEXT_OR_RETURN(c);
  double saved = ctx->state().lineWidth;
  CGContextSetLineWidth(c, width);
  ctx->path().clear();
  paintRects(ctx, &rect, 1, RectPainting::kStroke);
  ctx->state().lineWidth = saved;
}

void CGContextClearRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  GState &gs = ctx->state();
  CGBlendMode savedMode = gs.blendMode;
  gs.blendMode = kCGBlendModeClear;
  paintRects(ctx, &rect, 1, RectPainting::kClear);
  ctx->state().blendMode = savedMode;
}

void CGContextFillEllipseInRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  paintShape(ctx, kCGPathFill, false, [&] { addEllipse(ctx, rect); });
}

void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  paintShape(ctx, kCGPathStroke, false, [&] { addEllipse(ctx, rect); });
}

void CGContextStrokeLineSegments(CGContextRef c, const CGPoint *points, size_t count) {
  CONTEXT_OR_RETURN(c);
  if (!points) return;
  paintShape(ctx, kCGPathStroke, false, [&] {
    for (size_t i = 0; i + 1 < count; i += 2) {
      moveTo(ctx, points[i].x, points[i].y);
      lineTo(ctx, points[i + 1].x, points[i + 1].y);
    }
  });
}

void CGContextClip(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  clipToPath(ctx, false);
}

void CGContextEOClip(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  clipToPath(ctx, true);
}

void CGContextClipToRect(CGContextRef c, CGRect rect) { CGContextClipToRects(c, &rect, 1); }

void CGContextClipToRects(CGContextRef c, const CGRect *rects, size_t count) {
  CONTEXT_OR_RETURN(c);
  if (!rects) return;
  qor::DevicePath saved;
  std::swap(saved, ctx->path());
  for (size_t i = 0; i < count; ++i) addRect(ctx, rects[i]);
  clipToPath(ctx, false);
  std::swap(saved, ctx->path());
}

CGRect CGContextGetClipBoundingBox(CGContextRef c) {
  CONTEXT_OR_RETURN(c, CGRectZero);
  if (!ctx->cairo()) return CGRectZero;
  cairo_t *cr = ctx->cairo();
  cairo_identity_matrix(cr);
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  cairo_matrix_t m = ctx->deviceMatrix();
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return CGRectZero;
  double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    cairo_matrix_transform_point(&m, &xs[i], &ys[i]);
    minX = std::min(minX, xs[i]), maxX = std::max(maxX, xs[i]);
    minY = std::min(minY, ys[i]), maxY = std::max(maxY, ys[i]);
  }
  return CGRect{{CGFloat(minX), CGFloat(minY)}, {CGFloat(maxX - minX), CGFloat(maxY - minY)}};
}

void CGContextReplacePathWithStrokedPath(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  qor::ReplaceWithStrokedPath(ctx);
}

}  // extern "C"
