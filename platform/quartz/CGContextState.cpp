// The graphics state: colours and their conversion into the render space, compositing, and the
// C functions that set and read the state (CTM, line parameters, colours, alpha, blend mode,
// antialiasing, interpolation, rendering intent).
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "corefoundation/Refuse.h"
#include "quartz/CGContext.h"
#include "quartz/CGContextInternal.h"

namespace qor {

// ---- HeldSpace ----

HeldSpace::HeldSpace(CGColorSpaceRef ref)
    : ref_(Hold(ref, kTypeColorSpace)), space_(LookupColorSpace(ref_)) {}
// The copy takes its own hold on the same space, so each object's destructor releases only the
// hold that object took.
HeldSpace::HeldSpace(const HeldSpace &other)
    : ref_(Hold(other.ref_, kTypeColorSpace)), space_(LookupColorSpace(ref_)) {}
// The new space is held before the old one is released. With the opposite order, self-assignment
// could release the last hold on the space and then try to hold it again.
HeldSpace &HeldSpace::operator=(const HeldSpace &other) {
  CGColorSpaceRef next = Hold(other.ref_, kTypeColorSpace);
  Unhold(ref_);
  ref_ = next;
  space_ = LookupColorSpace(ref_);
  return *this;
}
HeldSpace::~HeldSpace() { Unhold(ref_); }

// The table is indexed directly by the mode's value, so its order must follow CGBlendMode and
// there is no bounds check here. CGContextSetBlendMode accepts only modes from normal to
// plus-lighter, which keeps the index inside the 28 entries.
cairo_operator_t CairoOperatorOf(CGBlendMode mode) {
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

// The lookup asks for the RGB model, yet callers also handle a result with one component, so do
// not assume three channels.
const ColorSpace *Context::renderSpace() {
  return LookupColorSpace(deviceSpace(kCGColorSpaceModelRGB));
}

// Gives the paint's colour in the render space, or black and false when it cannot be converted.
// The last conversion is kept in the paint and reused while source space, render space, intent and
// all four components are unchanged; anything new that affects conversion must join that
// comparison. A NaN component never equals itself, so such a paint is converted on every call.
bool Context::paintColor(const Paint &paint, double rgb[3]) {
  ColorSpace *space = paint.space.space();
  const ColorSpace *dest = renderSpace();
  CGColorRenderingIntent intent = stack_.back().intent;
  ConvertedPaint &last = paint.converted;
  if (!(last.known && last.from == paint.space.ref() && last.into == dest &&
        last.intent == intent &&
        std::equal(paint.components, paint.components + 4, last.components))) {
    double values[ColorSpace::kMaxComponents] = {0, 0, 0, 0};
    // A failed conversion is remembered like a successful one, so an unpaintable colour is not
    // tried again until one of its inputs changes.
    last.paintable = space && dest && space->convert(paint.components, intent, *dest, values);
    // A one-component render space yields a single grey value, copied to all three channels: 0.4
    // becomes 0.4, 0.4, 0.4.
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
    source_.reset(cairo_pattern_create_rgba(rgba[0], rgba[1], rgba[2], rgba[3]));
    std::copy(rgba, rgba + 4, sourceRGBA_);
    cairo_set_source(cr_.get(), source_.get());
  } else if (cairo_get_source(cr_.get()) != source_.get()) {
    // The colour is unchanged but something else became cairo's source, so the existing pattern is
    // put back without building a new one.
    cairo_set_source(cr_.get(), source_.get());
  }
  // Blend mode, antialiasing and tolerance can change while the colour stays the same, so they are
  // set even when the source was reused.
  applyCompositing();
}

// Copies the top state's compositing settings into cairo. Clipping and shadings call it directly,
// since they need these settings without a solid colour as source.
void Context::applyCompositing() {
  const GState &gs = stack_.back();
  cairo_set_operator(cr_.get(), CairoOperatorOf(gs.blendMode));
  // Antialiasing needs both the flag in the graphics state and the one on the context; either can
  // turn it off.
  cairo_set_antialias(cr_.get(), gs.shouldAntialias && allowsAntialiasing ? CAIRO_ANTIALIAS_DEFAULT
                                                                          : CAIRO_ANTIALIAS_NONE);
  cairo_set_tolerance(cr_.get(), CairoTolerance(gs));
}

namespace {

// Writes only the components given, so a grey colour leaves the other three slots as they were.
// Alpha is stored as it comes and clamped later by paintAlpha.
void setPaint(Context *ctx, Paint &paint, CGColorSpaceModel model,
              std::initializer_list<CGFloat> components, CGFloat alpha) {
  // A paint that holds the device space already keeps its hold: a colour set before every
  // shape costs no hold and release of the same space.
  CGColorSpaceRef space = ctx->deviceSpace(model);
  if (paint.space.ref() != space || !paint.space.space()) paint.space = HeldSpace(space);
  size_t i = 0;
  for (CGFloat v : components) paint.components[i++] = v;
  paint.alpha = alpha;
}

// An unknown space, or one with too many components for a paint, leaves the paint untouched.
// Otherwise the old colour is dropped for the space's initial one at full alpha, so a colour must
// be set after its space.
void setSpace(Paint &paint, CGColorSpaceRef space) {
  ColorSpace *s = LookupColorSpace(space);
  if (!s || s->componentCount() > ColorSpace::kMaxComponents) return;
  paint.space = HeldSpace(space);
  s->initialComponents(paint.components);
  paint.alpha = 1;
}

// The array's length is implied by the paint's current space: its components, then alpha. An RGB
// space reads four values, with alpha at index 3.
void setComponents(Paint &paint, const CGFloat *components) {
  ColorSpace *s = paint.space.space();
  if (!s || !components) return;
  size_t n = s->componentCount();
  for (size_t i = 0; i < n; ++i) paint.components[i] = components[i];
  paint.alpha = components[n];
}

}  // namespace
}  // namespace qor

using qor::GState;

extern "C" {

// The scale applies to user coordinates before the existing matrix: after translating by 10,
// scaling by 2 sends x = 1 to 12. Points already in the path were converted to device space when
// added, so they do not move.
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
  CONTEXT_OR_RETURN(c);
  cairo_matrix_scale(&ctx->state().ctm, sx, sy);
}

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
  CONTEXT_OR_RETURN(c);
  cairo_matrix_translate(&ctx->state().ctm, tx, ty);
}

// The angle is in radians.
void CGContextRotateCTM(CGContextRef c, CGFloat angle) {
  CONTEXT_OR_RETURN(c);
  cairo_matrix_rotate(&ctx->state().ctm, angle);
}

void CGContextConcatCTM(CGContextRef c, CGAffineTransform t) {
  CONTEXT_OR_RETURN(c);
  cairo_matrix_t m, result;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  // cairo_matrix_multiply applies its first operand first, so t acts on user coordinates before
  // the current CTM. Swapping the operands would apply t in the space the CTM maps to.
  cairo_matrix_multiply(&result, &m, &ctx->state().ctm);
  ctx->state().ctm = result;
}

CGAffineTransform CGContextGetCTM(CGContextRef c) {
  // An unknown context yields an all-zero matrix, not the identity.
  CONTEXT_OR_RETURN(c, CGAffineTransform{0, 0, 0, 0, 0, 0});
  const cairo_matrix_t &m = ctx->state().ctm;
  // cairo's xx, yx, xy, yy correspond to a, b, c, d in that order, the same mapping
  // CGContextConcatCTM uses.
  return CGAffineTransform{CGFloat(m.xx), CGFloat(m.yx), CGFloat(m.xy),
                           CGFloat(m.yy), CGFloat(m.x0), CGFloat(m.y0)};
}

void CGContextSetLineWidth(CGContextRef c, CGFloat width) {
  qor::SetStateField<&GState::lineWidth>(c, width, std::isfinite(width) && width >= 0);
}

void CGContextSetLineCap(CGContextRef c, CGLineCap cap) {
  qor::SetStateField<&GState::lineCap>(c, cap, qor::InRange(cap, kCGLineCapButt, kCGLineCapSquare));
}

void CGContextSetLineJoin(CGContextRef c, CGLineJoin join) {
  qor::SetStateField<&GState::lineJoin>(c, join,
                                        qor::InRange(join, kCGLineJoinMiter, kCGLineJoinBevel));
}

void CGContextSetMiterLimit(CGContextRef c, CGFloat limit) {
  qor::SetStateField<&GState::miterLimit>(c, limit, std::isfinite(limit) && limit >= 0);
}

// A pattern over the length limit is refused before anything changes, so the old dash stays. Past
// that point the old dash is already gone, and a null, empty or invalid pattern leaves a solid
// line.
void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat *lengths, size_t count) {
  CONTEXT_OR_RETURN(c);
  if (lengths && count > kQorMaxLineDashCount)
    return qor::Refuse("quartz context", "line dash pattern too long");
  GState &gs = ctx->state();
  gs.dash.reset();
  gs.dashPhase = std::isfinite(phase) ? phase : 0;
  if (!lengths || count == 0) return;
  bool anyPositive = false;
  auto dash = std::make_shared<std::vector<double>>(count);
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(lengths[i]) || lengths[i] < 0) return;
    anyPositive |= lengths[i] > 0;
    (*dash)[i] = lengths[i];
  }
  // cairo treats an all-zero dash array as an error, so {0, 0} becomes a solid line, while {0, 4}
  // is kept.
  if (anyPositive) gs.dash = std::move(dash);
}

void CGContextSetFlatness(CGContextRef c, CGFloat flatness) {
  qor::SetStateField<&GState::flatness>(c, flatness, std::isfinite(flatness) && flatness > 0);
}

void CGContextSetAlpha(CGContextRef c, CGFloat alpha) {
  // Out-of-range values are clamped, so 1.5 is stored as 1; NaN fails the condition passed along
  // with it.
  qor::SetStateField<&GState::alpha>(c, std::clamp(double(alpha), 0.0, 1.0), !std::isnan(alpha));
}

void CGContextSetBlendMode(CGContextRef c, CGBlendMode mode) {
  qor::SetStateField<&GState::blendMode>(
      c, mode, qor::InRange(mode, kCGBlendModeNormal, kCGBlendModePlusLighter));
}

void CGContextSetShouldAntialias(CGContextRef c, bool shouldAntialias) {
  qor::SetStateField<&GState::shouldAntialias>(c, shouldAntialias);
}

// This flag belongs to the context itself, not to the graphics state that the neighbouring setters
// change.
void CGContextSetAllowsAntialiasing(CGContextRef c, bool allowsAntialiasing) {
  CONTEXT_OR_RETURN(c);
  ctx->allowsAntialiasing = allowsAntialiasing;
}

void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality quality) {
  qor::SetStateField<&GState::interpolation>(
      c, quality, qor::InRange(quality, kCGInterpolationDefault, kCGInterpolationMedium));
}

CGInterpolationQuality CGContextGetInterpolationQuality(CGContextRef c) {
  CONTEXT_OR_RETURN(c, kCGInterpolationDefault);
  return ctx->state().interpolation;
}

void CGContextSetRenderingIntent(CGContextRef c, CGColorRenderingIntent intent) {
  qor::SetStateField<&GState::intent>(
      c, intent, qor::InRange(intent, kCGRenderingIntentDefault, kCGRenderingIntentSaturation));
}

void CGContextSetFillColorSpace(CGContextRef c, CGColorSpaceRef space) {
  CONTEXT_OR_RETURN(c);
  qor::setSpace(ctx->state().fill.edit(), space);
}

void CGContextSetStrokeColorSpace(CGContextRef c, CGColorSpaceRef space) {
  CONTEXT_OR_RETURN(c);
  qor::setSpace(ctx->state().stroke.edit(), space);
}

// How many values are read depends on the fill space in force, as setComponents describes.
void CGContextSetFillColor(CGContextRef c, const CGFloat *components) {
  CONTEXT_OR_RETURN(c);
  qor::setComponents(ctx->state().fill.edit(), components);
}

void CGContextSetStrokeColor(CGContextRef c, const CGFloat *components) {
  CONTEXT_OR_RETURN(c);
  qor::setComponents(ctx->state().stroke.edit(), components);
}

// Also switches the fill to the device grey space, so a later CGContextSetFillColor reads its
// array as one grey value and alpha.
void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  qor::setPaint(ctx, ctx->state().fill.edit(), kCGColorSpaceModelMonochrome, {gray}, alpha);
}

void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  qor::setPaint(ctx, ctx->state().stroke.edit(), kCGColorSpaceModelMonochrome, {gray}, alpha);
}

void CGContextSetRGBFillColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue,
                              CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  qor::setPaint(ctx, ctx->state().fill.edit(), kCGColorSpaceModelRGB, {red, green, blue}, alpha);
}

void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue,
                                CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  qor::setPaint(ctx, ctx->state().stroke.edit(), kCGColorSpaceModelRGB, {red, green, blue}, alpha);
}

// The CMYK values are stored unconverted; paintColor converts them when the paint is applied,
// using the rendering intent in force then.
void CGContextSetCMYKFillColor(CGContextRef c, CGFloat cyan, CGFloat magenta, CGFloat yellow,
                               CGFloat black, CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  qor::setPaint(ctx, ctx->state().fill.edit(), kCGColorSpaceModelCMYK,
                {cyan, magenta, yellow, black}, alpha);
}

void CGContextSetCMYKStrokeColor(CGContextRef c, CGFloat cyan, CGFloat magenta, CGFloat yellow,
                                 CGFloat black, CGFloat alpha) {
  CONTEXT_OR_RETURN(c);
  qor::setPaint(ctx, ctx->state().stroke.edit(), kCGColorSpaceModelCMYK,
                {cyan, magenta, yellow, black}, alpha);
}
}  // extern "C"
