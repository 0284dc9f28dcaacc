// The current path: building it from user-space figures (through the path geometry that CGPath
// shares), its queries, painting it, and clipping to it.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "quartz/CGContext.h"
#include "quartz/CGContextInternal.h"

namespace qor {


void DevicePath::replay(cairo_t *cr) const {
  double lastX = 0, lastY = 0;
  // Every segment after a close starts with a move, so the last point is always an element's.
  forEach([&](uint8_t kind, const DevicePoint *given) {
    DevicePoint p[3];
    for (size_t i = 0; i < PathPointCount(kind); ++i) p[i] = {InCairoRange(given[i].x), InCairoRange(given[i].y)};
    switch (kind) {
      case kPathMove:
        cairo_move_to(cr, p[0].x, p[0].y);
        break;
      case kPathLine:
        cairo_line_to(cr, p[0].x, p[0].y);
        break;
      case kPathQuad: {
        double c[4];
        QuadToCubic(lastX, lastY, p[0].x, p[0].y, p[1].x, p[1].y, c);
        cairo_curve_to(cr, c[0], c[1], c[2], c[3], p[1].x, p[1].y);
        break;
      }
      case kPathCurve:
        cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
        break;
      default:
        cairo_close_path(cr);
        return;
    }
    const DevicePoint &end = p[PathPointCount(kind) - 1];
    lastX = end.x, lastY = end.y;
  });
}

PathBuilder<DevicePoint> UserPathBuilder(Context *ctx) {
  Affine toDevice = AffineOf(ctx->deviceMatrix());
  return PathBuilder<DevicePoint>(ctx->path(), &toDevice);
}

namespace {

// Device space to user space; false when the CTM is singular.
bool UserFromDevice(Context *ctx, Affine *toUser) {
  return AffineOf(ctx->deviceMatrix()).invert(toUser);
}

// Puts the current path into cairo (identity matrix) for filling or clipping.
void LoadPath(Context *ctx) {
  cairo_t *cr = ctx->cairo();
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  ctx->path().replay(cr);
}

bool IsEvenOdd(CGPathDrawingMode mode) {
  return mode == kCGPathEOFill || mode == kCGPathEOFillStroke;
}
bool Fills(CGPathDrawingMode mode) { return mode != kCGPathStroke; }
bool Strokes(CGPathDrawingMode mode) {
  return mode == kCGPathStroke || mode == kCGPathFillStroke || mode == kCGPathEOFillStroke;
}

// The device box of path when it is one axis-aligned rectangle whose corners fall on whole
// pixels as cairo sees them; false for any other path.
bool PixelRectOfPath(const DevicePath &path, DeviceBox *box) {
  const std::vector<uint8_t> &kinds = path.kinds();
  const std::vector<DevicePoint> &p = path.points();
  size_t n = kinds.size();
  if (n > 0 && kinds[n - 1] == kPathClose) --n;
  if (n != 4 && n != 5) return false;
  for (size_t i = 0; i < n; ++i)
    if (kinds[i] != (i == 0 ? kPathMove : kPathLine)) return false;
  if (n == 5) {  // a fifth corner must be back at the first
    int64_t x[2], y[2];
    if (!ToFixed(p[0].x, &x[0]) || !ToFixed(p[4].x, &x[1]) || !ToFixed(p[0].y, &y[0]) ||
        !ToFixed(p[4].y, &y[1]) || x[0] != x[1] || y[0] != y[1])
      return false;
  }
  const double xs[4] = {p[0].x, p[1].x, p[2].x, p[3].x}, ys[4] = {p[0].y, p[1].y, p[2].y, p[3].y};
  return WholePixelBox(xs, ys, false, box);
}

void ClipToPath(Context *ctx, bool evenOdd) {
  if (!ctx->cairo()) return;
  cairo_t *cr = ctx->cairo();
  LoadPath(ctx);
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  ctx->applyCompositing();  // the clip's edges are antialiased as the state says
  DeviceBox rect;
  ctx->clipToCairoPath(PixelRectOfPath(ctx->path(), &rect) ? &rect : nullptr);
  ctx->path().clear();
}

}  // namespace

// A box that holds what drawing the current path paints, cheap and linear in the path: the box
// of its points (a curve lies inside its control points), widened by the farthest a stroke
// reaches from the path: half the line width, times the miter limit for miter joins (a miter
// never reaches farther) or the square cap's diagonal, through the CTM's stretch on each axis.
// cairo's exact extents flatten the path and, for a self-crossing fill, grow faster than the
// fill itself.
DeviceBox PathReachBox(Context *ctx, bool stroking) {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const DevicePoint &p : ctx->path().points()) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  if (stroking) {
    const GState &gs = ctx->state();
    double factor = gs.lineCap == kCGLineCapSquare ? std::numbers::sqrt2 : 1.0;
    if (gs.lineJoin == kCGLineJoinMiter) factor = std::max(factor, gs.miterLimit);
    double reach = gs.lineWidth / 2 * factor;
    const cairo_matrix_t &m = gs.ctm;
    double reachX = reach * std::hypot(m.xx, m.xy), reachY = reach * std::hypot(m.yx, m.yy);
    minX -= reachX, maxX += reachX, minY -= reachY, maxY += reachY;
  }
  return ctx->boxOfDeviceBounds(minX, minY, maxX, maxY);
}

void DrawPath(Context *ctx, CGPathDrawingMode mode) {
  if (!ctx->cairo() || mode < kCGPathFill || mode > kCGPathEOFillStroke) return;
  if (ctx->path().empty()) return;
  if (Fills(mode) && Strokes(mode) && ctx->state().dash) {
    // Stroking puts the dashes in place of cairo's path: fill the path, then stroke it.
    DevicePath path = ctx->path();
    DrawPath(ctx, IsEvenOdd(mode) ? kCGPathEOFill : kCGPathFill);
    ctx->path() = std::move(path);
    DrawPath(ctx, kCGPathStroke);
    return;
  }
  cairo_t *cr = ctx->cairo();
  LoadPath(ctx);
  cairo_set_fill_rule(cr, IsEvenOdd(mode) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  bool stroking = Strokes(mode) && ApplyStroke(ctx);
  bool filling = Fills(mode);
  // Counted to choose pieces, which a vector target never takes.
  const size_t strokeSegments = stroking && !ctx->drawsVectors() ? SegmentsToStroke(ctx) : 0;
  // Pieces are painted through coverage masks, which a vector target would keep as pixels.
  const bool inPieces = strokeSegments > kQorStrokePieceSegments && !ctx->drawsVectors();
  DeviceBox box;
  if (ctx->blendModeIsUnbounded()) {
    box = ctx->clipBox();
  } else if (!ctx->convertsAroundDrawing() || inPieces) {
    box = PathReachBox(ctx, stroking);
  } else {
    double x0, y0, x1, y1;
    if (filling) {
      cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
      box = ctx->boxOfExtents(x0, y0, x1, y1);
    }
    if (stroking) {
      cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
      box = box.united(ctx->boxOfExtents(x0, y0, x1, y1));
    }
  }
  ctx->draw(box, [&] {
    const bool unbounded = ctx->blendModeIsUnbounded();
    if (filling && unbounded) {
      PaintUnderShape(ctx, ctx->state().fill, false);
    } else if (filling) {
      ctx->applyPaint(ctx->state().fill);
      stroking ? cairo_fill_preserve(cr) : cairo_fill(cr);
    }
    if (!stroking) return;
    if (inPieces) {
      // For a blend mode that reaches past the shape the box is the whole clip: the stroke
      // reaches less far.
      StrokeInPieces(ctx, unbounded ? PathReachBox(ctx, true) : box,
                     [&](cairo_pattern_t *coverage, const DeviceBox &band) {
                       cairo_identity_matrix(cr);
                       if (!unbounded) {
                         ctx->applyPaint(ctx->state().stroke);
                         cairo_mask(cr, coverage);
                         return;
                       }
                       // Composited within the band alone, under a clip that cairo_restore
                       // takes away before anything reads the clip state kept beside cairo's.
                       cairo_save(cr);
                       cairo_new_path(cr);
                       cairo_rectangle(cr, band.x0, band.y0, band.x1 - band.x0, band.y1 - band.y0);
                       cairo_clip(cr);
                       PaintUnderShape(ctx, ctx->state().stroke, true, coverage);
                       cairo_restore(cr);
                     });
    } else if (unbounded) {
      PaintUnderShape(ctx, ctx->state().stroke, true);
    } else {
      ctx->applyPaint(ctx->state().stroke);
      StrokeWhole(ctx, strokeSegments);
    }
  });
  cairo_new_path(cr);
  ctx->path().clear();
}

}  // namespace qor

using qor::UserPathBuilder;

extern "C" {

void CGContextBeginPath(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->path().clear();
}

void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  CONTEXT_OR_RETURN(c);
  UserPathBuilder(ctx).moveTo(x, y);
}

void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  CONTEXT_OR_RETURN(c);
  UserPathBuilder(ctx).lineTo(x, y);
}

void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x,
                              CGFloat cp2y, CGFloat x, CGFloat y) {
  CONTEXT_OR_RETURN(c);
  UserPathBuilder(ctx).curveTo(cp1x, cp1y, cp2x, cp2y, x, y);
}

void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
  CONTEXT_OR_RETURN(c);
  UserPathBuilder(ctx).quadTo(cpx, cpy, x, y);
}

void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise) {
  CONTEXT_OR_RETURN(c);
  UserPathBuilder(ctx).addArc(x, y, radius, startAngle, endAngle, clockwise != 0);
}

void CGContextAddArcToPoint(CGContextRef c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2,
                            CGFloat radius) {
  CONTEXT_OR_RETURN(c);
  UserPathBuilder(ctx).addArcToPoint(x1, y1, x2, y2, radius);
}

void CGContextAddRect(CGContextRef c, CGRect rect) { CGContextAddRects(c, &rect, 1); }

void CGContextAddRects(CGContextRef c, const CGRect *rects, size_t count) {
  CONTEXT_OR_RETURN(c);
  if (!rects) return;
  qor::PathBuilder<qor::DevicePoint> builder = UserPathBuilder(ctx);
  for (size_t i = 0; i < count; ++i)
    builder.addRect(rects[i].origin.x, rects[i].origin.y, rects[i].size.width,
                    rects[i].size.height);
}

void CGContextAddLines(CGContextRef c, const CGPoint *points, size_t count) {
  CONTEXT_OR_RETURN(c);
  UserPathBuilder(ctx).addLines(points, count);
}

void CGContextAddEllipseInRect(CGContextRef c, CGRect rect) {
  CONTEXT_OR_RETURN(c);
  UserPathBuilder(ctx).addEllipse(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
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
  qor::Affine toUser;
  if (!ctx->path().hasCurrentPoint() || !qor::UserFromDevice(ctx, &toUser)) return CGPointZero;
  double x, y;
  toUser.apply(ctx->path().currentPoint().x, ctx->path().currentPoint().y, &x, &y);
  return CGPoint{CGFloat(x), CGFloat(y)};
}

CGRect CGContextGetPathBoundingBox(CGContextRef c) {
  CONTEXT_OR_RETURN(c, CGRectNull);
  qor::Affine toUser;
  if (!qor::UserFromDevice(ctx, &toUser)) return CGRectNull;
  return qor::PathBoundingBox(ctx->path(), &toUser);
}

bool CGContextPathContainsPoint(CGContextRef c, CGPoint point, CGPathDrawingMode mode) {
  CONTEXT_OR_RETURN(c, false);
  if (!ctx->cairo() || ctx->path().empty() || mode < kCGPathFill || mode > kCGPathEOFillStroke)
    return false;
  // The fill is asked as CGPathContainsPoint asks it, in user space.
  qor::Affine toUser;
  if (qor::Fills(mode) && qor::UserFromDevice(ctx, &toUser) &&
      qor::PathContainsPoint(ctx->path(), &toUser, point.x, point.y, qor::IsEvenOdd(mode)))
    return true;
  if (!qor::Strokes(mode)) return false;
  cairo_t *cr = ctx->cairo();
  qor::LoadPath(ctx);
  bool inside = qor::ApplyStroke(ctx) && cairo_in_stroke(cr, point.x, point.y);
  cairo_new_path(cr);
  return inside;
}

void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode) {
  CONTEXT_OR_RETURN(c);
  qor::DrawPath(ctx, mode);
}

void CGContextFillPath(CGContextRef c) { CGContextDrawPath(c, kCGPathFill); }
void CGContextEOFillPath(CGContextRef c) { CGContextDrawPath(c, kCGPathEOFill); }
void CGContextStrokePath(CGContextRef c) { CGContextDrawPath(c, kCGPathStroke); }

void CGContextClip(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  qor::ClipToPath(ctx, false);
}

void CGContextEOClip(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  qor::ClipToPath(ctx, true);
}

void CGContextClipToRect(CGContextRef c, CGRect rect) { CGContextClipToRects(c, &rect, 1); }

void CGContextClipToRects(CGContextRef c, const CGRect *rects, size_t count) {
  CONTEXT_OR_RETURN(c);
  if (!rects) return;
  qor::DevicePath saved;
  std::swap(saved, ctx->path());
  CGContextAddRects(c, rects, count);
  qor::ClipToPath(ctx, false);
  std::swap(saved, ctx->path());
}

CGRect CGContextGetClipBoundingBox(CGContextRef c) {
  CONTEXT_OR_RETURN(c, CGRectZero);
  qor::Affine toUser;
  if (!ctx->cairo() || !qor::UserFromDevice(ctx, &toUser)) return CGRectZero;
  cairo_t *cr = ctx->cairo();
  cairo_identity_matrix(cr);
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  qor::DevicePath corners;
  qor::PathBuilder<qor::DevicePoint>(corners, &toUser).addRect(x0, y0, x1 - x0, y1 - y0);
  return qor::PathBoundingBox(corners, nullptr);
}

void CGContextReplacePathWithStrokedPath(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  qor::ReplaceWithStrokedPath(ctx);
}

}  // extern "C"
