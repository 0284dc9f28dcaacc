// Rectangles and other shapes painted without the current path in between (FillRect, StrokeRect,
// ClearRect, the ellipse and line-segment calls). A fill of whole pixels with a solid colour, under
// no clip or a clip of whole pixels, goes straight into the context's pixels when the context can
// write them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "quartz/CGContext.h"
#include "quartz/CGContextInternal.h"

namespace qor {

namespace {

// The corners of r in device space, in the order rectangles enter paths, with r grown by grow on
// every side.
void RectDeviceCorners(const Affine &toDevice, const CGRect &r, double grow, double x[4],
                       double y[4]) {
  RectCorners(r.origin.x, r.origin.y, r.size.width, r.size.height, grow, x, y);
  for (int i = 0; i < 4; ++i) toDevice.apply(x[i], y[i], &x[i], &y[i]);
}

void AddRects(Context *ctx, const CGRect *rects, size_t count) {
  PathBuilder<DevicePoint> builder = UserPathBuilder(ctx);
  for (size_t i = 0; i < count; ++i)
    builder.addRect(rects[i].origin.x, rects[i].origin.y, rects[i].size.width,
                    rects[i].size.height);
}

// The colour a fill with the state would be, when it is one a context may write directly: an
// opaque colour painted over or copied, or a clear.
bool SolidFillOf(Context *ctx, const Paint &paint, SolidFill *fill) {
  fill->op = CairoOperatorOf(ctx->state().blendMode);
  bool paintable = ctx->paintColor(paint, fill->rgb);
  if (fill->op == CAIRO_OPERATOR_CLEAR) return true;
  return (fill->op == CAIRO_OPERATOR_OVER || fill->op == CAIRO_OPERATOR_SOURCE) &&
         ctx->paintAlpha(paint, paintable) == 1;
}

// Writes the rectangles straight into the context's pixels when they are whole pixels filled
// with a solid colour under no clip or a clip of whole pixels; false, having written nothing,
// when the context or the fill cannot.
bool FillWholePixels(Context *ctx, const CGRect *rects, size_t count, const Paint &paint) {
  const GState &gs = ctx->state();
  SolidFill fill;
  if (gs.clip.shape == ClipState::kOther || !SolidFillOf(ctx, paint, &fill)) return false;
  const Affine toDevice = AffineOf(ctx->deviceMatrix());
  const bool aliased = !(gs.shouldAntialias && ctx->allowsAntialiasing);
  auto pixelBox = [&](size_t i, DeviceBox *box) {
    double x[4], y[4];
    RectDeviceCorners(toDevice, rects[i], 0, x, y);
    return WholePixelBox(x, y, aliased, box);
  };
  constexpr size_t kKept = 4;  // boxes of the first rectangles, kept for the second pass
  DeviceBox kept[kKept];
  for (size_t i = 0; i < count; ++i) {
    DeviceBox pixels;
    if (!pixelBox(i, &pixels)) return false;
    if (i < kKept) kept[i] = pixels;
  }
  DeviceBox clip = ctx->clipBox();
  for (size_t i = 0; i < count; ++i) {
    DeviceBox pixels = kept[std::min(i, kKept - 1)];
    if (i >= kKept) pixelBox(i, &pixels);
    pixels = pixels.intersected(clip);
    // A context refuses before writing anything; cairo then paints every rectangle.
    if (!pixels.empty() && !ctx->fillSolid(pixels, fill)) return false;
  }
  return true;
}

enum class RectPainting { kFill, kClear, kStroke };

// FillRect, FillRects, ClearRect and StrokeRect, without the current path in between: the
// rectangles go to cairo as they are and their device box comes from their corners.
void PaintRects(Context *ctx, const CGRect *rects, size_t count, RectPainting painting) {
  const bool stroking = painting == RectPainting::kStroke;
  const GState &gs = ctx->state();
  cairo_t *cr = ctx->cairo();
  if (!cr || count == 0) return;
  auto paintAsPath = [&] {
    PaintShape(ctx, stroking ? kCGPathStroke : kCGPathFill, painting == RectPainting::kClear,
               [&] { AddRects(ctx, rects, count); });
  };
  // Unbounded modes composite under the shape, as paths do.
  if (ctx->blendModeIsUnbounded()) return paintAsPath();
  const Paint &paint = stroking ? gs.stroke : gs.fill;
  if (!stroking && !ctx->drawsVectors() && FillWholePixels(ctx, rects, count, paint)) return;

  const Affine toDevice = AffineOf(ctx->deviceMatrix());
  double grow = stroking ? gs.lineWidth / 2 : 0;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (size_t i = 0; i < count; ++i) {
    double x[4], y[4];
    RectDeviceCorners(toDevice, rects[i], grow, x, y);
    for (int k = 0; k < 4; ++k) {
      // Whatever becomes of such a rectangle, the path route does it.
      if (!std::isfinite(x[k]) || !std::isfinite(y[k])) return paintAsPath();
      minX = std::min(minX, x[k]), maxX = std::max(maxX, x[k]);
      minY = std::min(minY, y[k]), maxY = std::max(maxY, y[k]);
    }
  }
  DeviceBox box = ctx->boxOfDeviceBounds(minX, minY, maxX, maxY);
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  for (size_t i = 0; i < count; ++i) {
    double x[4], y[4];
    RectDeviceCorners(toDevice, rects[i], 0, x, y);
    cairo_move_to(cr, InCairoRange(x[0]), InCairoRange(y[0]));
    for (int k = 1; k < 4; ++k) cairo_line_to(cr, InCairoRange(x[k]), InCairoRange(y[k]));
    cairo_close_path(cr);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  if (!stroking || ApplyStroke(ctx)) {
    ctx->draw(box, [&] {
      ctx->applyPaint(paint);
      stroking ? cairo_stroke(cr) : cairo_fill(cr);
    });
  }
  cairo_new_path(cr);
}

void AddEllipse(Context *ctx, CGRect r) {
  UserPathBuilder(ctx).addEllipse(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

}  // namespace
}  // namespace qor

using qor::GState;
using qor::PaintRects;
using qor::RectPainting;

extern "C" {

void CGContextFillRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  ctx->path().clear();
  PaintRects(ctx, &rect, 1, RectPainting::kFill);
}

void CGContextFillRects(CGContextRef c, const CGRect *rects, size_t count) {
  CONTEXT_OR_RETURN(c);
  if (!rects) return;
  ctx->path().clear();
  PaintRects(ctx, rects, count, RectPainting::kFill);
}

void CGContextStrokeRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  ctx->path().clear();
  PaintRects(ctx, &rect, 1, RectPainting::kStroke);
}

void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, CGFloat width) {
  CONTEXT_OR_RETURN(c);
  double saved = ctx->state().lineWidth;
  CGContextSetLineWidth(c, width);
  ctx->path().clear();
  PaintRects(ctx, &rect, 1, RectPainting::kStroke);
  ctx->state().lineWidth = saved;
}

void CGContextClearRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  GState &gs = ctx->state();
  CGBlendMode savedMode = gs.blendMode;
  gs.blendMode = kCGBlendModeClear;
  PaintRects(ctx, &rect, 1, RectPainting::kClear);
  ctx->state().blendMode = savedMode;
}

void CGContextFillEllipseInRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  qor::PaintShape(ctx, kCGPathFill, false, [&] { qor::AddEllipse(ctx, rect); });
}

void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  qor::PaintShape(ctx, kCGPathStroke, false, [&] { qor::AddEllipse(ctx, rect); });
}

void CGContextStrokeLineSegments(CGContextRef c, const CGPoint *points, size_t count) {
  CONTEXT_OR_RETURN(c);
  if (!points) return;
  qor::PaintShape(ctx, kCGPathStroke, false, [&] {
    qor::PathBuilder<qor::DevicePoint> builder = qor::UserPathBuilder(ctx);
    for (size_t i = 0; i + 1 < count; i += 2) {
      builder.moveTo(points[i].x, points[i].y);
      builder.lineTo(points[i + 1].x, points[i + 1].y);
    }
  });
}
}  // extern "C"
