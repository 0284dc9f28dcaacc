// Text drawing: bytes to glyphs through the selected encoding, glyphs placed at the font's
// design advances in text space, painted with cairo in device space.
#include <algorithm>
#include <cmath>
#include <vector>

#include "corefoundation/Refuse.h"
#include "quartz/CGContextInternal.h"
#include "quartz/CGFontInternal.h"

using qor::Context;
using qor::DeviceBox;
using qor::GState;

namespace {

bool fills(CGTextDrawingMode mode) {
  return mode == kCGTextFill || mode == kCGTextFillStroke || mode == kCGTextFillClip ||
         mode == kCGTextFillStrokeClip;
}
bool strokes(CGTextDrawingMode mode) {
  return mode == kCGTextStroke || mode == kCGTextFillStroke || mode == kCGTextStrokeClip ||
         mode == kCGTextFillStrokeClip;
}
bool clips(CGTextDrawingMode mode) { return mode >= kCGTextFillClip && mode <= kCGTextClip; }

// FreeType renders no glyph larger than this many device pixels to the em (and none can be
// seen whole in a bitmap, whose sides stop at 32767).
constexpr double kMaxPixelsPerEm = 32768;

// Glyph space (ems, y up) to cairo device space (y down), without translation: the font size,
// the text matrix, the CTM and the device flip. False when it squashes glyphs to nothing or
// blows them up past kMaxPixelsPerEm.
bool glyphMatrix(Context *ctx, cairo_matrix_t *out) {
  const GState &gs = ctx->state();
  const CGAffineTransform &t = ctx->textMatrix;
  cairo_matrix_t size, text, device = ctx->deviceMatrix(), step;
  cairo_matrix_init(&size, gs.fontSize, 0, 0, -gs.fontSize, 0, 0);
  cairo_matrix_init(&text, t.a, t.b, t.c, t.d, 0, 0);
  device.x0 = device.y0 = 0;
  cairo_matrix_multiply(&step, &size, &text);
  cairo_matrix_multiply(out, &step, &device);
  double det = out->xx * out->yy - out->xy * out->yx;
  if (!std::isfinite(det) || std::fabs(det) <= 1e-12) return false;
  for (double v : {out->xx, out->yx, out->xy, out->yy}) {
    if (std::fabs(v) > kMaxPixelsPerEm) {
      qor::Refuse("quartz text", "glyphs too large to draw");
      return false;
    }
  }
  return true;
}

// How the state wants glyphs rasterised: font smoothing is subpixel (LCD) antialiasing.
cairo_antialias_t glyphAntialias(Context *ctx) {
  const GState &gs = ctx->state();
  if (!gs.shouldAntialias || !ctx->allowsAntialiasing) return CAIRO_ANTIALIAS_NONE;
  return gs.shouldSmoothFonts ? CAIRO_ANTIALIAS_SUBPIXEL : CAIRO_ANTIALIAS_GRAY;
}

// Font face, size and rendering on cr, whose matrix becomes the identity.
void applyFont(Context *ctx, const cairo_matrix_t &glyphs, cairo_antialias_t antialias) {
  cairo_t *cr = ctx->cairo();
  cairo_identity_matrix(cr);
  cairo_set_font_face(cr, ctx->state().font->face);
  cairo_set_font_matrix(cr, &glyphs);
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, antialias);
  cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_RGB);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// Subpixel smoothing blends each colour channel on its own, which only makes sense over opaque
// pixels: over transparent ones it would leave colour without the alpha to carry it.
bool isOpaque(cairo_t *cr, const DeviceBox &box) {
  cairo_surface_t *target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_format_t format = cairo_image_surface_get_format(target);
  if (format == CAIRO_FORMAT_RGB24) return true;
  if (format != CAIRO_FORMAT_ARGB32) return false;
  cairo_surface_flush(target);
  const unsigned char *data = cairo_image_surface_get_data(target);
  int stride = cairo_image_surface_get_stride(target);
  int x0 = std::max(box.x0, 0), x1 = std::min(box.x1, cairo_image_surface_get_width(target));
  int y0 = std::max(box.y0, 0), y1 = std::min(box.y1, cairo_image_surface_get_height(target));
  for (int y = y0; y < y1; ++y) {
    const uint32_t *row = reinterpret_cast<const uint32_t *>(data + size_t(y) * stride);
    for (int x = x0; x < x1; ++x)
      if ((row[x] >> 24) != 0xFF) return false;
  }
  return true;
}

// Glyphs of a text in runs of at most kRun, so that a long text needs no long buffer.
constexpr size_t kRun = 512;

// The text-space box x0, y0, x1, y1 that holds the ink of a run; x0 > x1 when it has none.
struct TextBox {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  bool empty() const { return !(x0 <= x1 && y0 <= y1); }
};

class GlyphRuns {
 public:
  GlyphRuns(Context *ctx, const unsigned char *bytes, size_t length)
      : ctx_(ctx), bytes_(bytes), length_(length) {
    const GState &gs = ctx->state();
    ids_ = gs.font->glyphs[gs.textEncoding];
    advances_ = gs.font->advances[gs.textEncoding];
    inkBoxes_ = gs.font->inkBoxes[gs.textEncoding];
    // Text space to device space; glyph origins step along its x axis.
    const CGAffineTransform &tm = ctx->textMatrix;
    cairo_matrix_t text, device = ctx->deviceMatrix();
    cairo_matrix_init(&text, tm.a, tm.b, tm.c, tm.d, tm.tx, tm.ty);
    cairo_matrix_multiply(&textToDevice_, &text, &device);
  }
  const cairo_matrix_t &textToDevice() const { return textToDevice_; }

  // Lays out the next run into glyphs (in cairo device space) and the text-space box of its
  // ink; false after the last run.
  bool next(std::vector<cairo_glyph_t> &glyphs, TextBox *ink) {
    if (done_ >= length_) return false;
    const GState &gs = ctx_->state();
    const double size = gs.fontSize, spacing = gs.characterSpacing;
    size_t n = std::min(kRun, length_ - done_);
    glyphs.resize(n);
    TextBox box;
    for (size_t i = 0; i < n; ++i) {
      unsigned char byte = bytes_[done_ + i];
      glyphs[i] = cairo_glyph_t{ids_[byte], textToDevice_.x0 + textToDevice_.xx * x_,
                                textToDevice_.y0 + textToDevice_.yx * x_};
      const float *b = inkBoxes_[byte];
      if (b[2] > b[0]) {
        // A negative size flips the glyph, so take both ends each way.
        box.x0 = std::min(box.x0, x_ + std::min(b[0] * size, b[2] * size));
        box.x1 = std::max(box.x1, x_ + std::max(b[0] * size, b[2] * size));
        box.y0 = std::min(box.y0, std::min(b[1] * size, b[3] * size));
        box.y1 = std::max(box.y1, std::max(b[1] * size, b[3] * size));
      }
      x_ += advances_[byte] * size + spacing;
    }
    done_ += n;
    *ink = box;
    return true;
  }

 private:
  Context *ctx_;
  const unsigned char *bytes_;
  size_t length_, done_ = 0;
  cairo_matrix_t textToDevice_;
  const uint32_t *ids_;
  const double *advances_;
  const float (*inkBoxes_)[4];
  double x_ = 0;
};

// Text-space width of the text: advances at the font size, plus the spacing after each glyph.
double textAdvance(const GState &gs, const unsigned char *bytes, size_t length) {
  const double *advances = gs.font->advances[gs.textEncoding];
  double x = 0;
  for (size_t i = 0; i < length; ++i) x += advances[bytes[i]] * gs.fontSize + gs.characterSpacing;
  return x;
}

// Paints one run in the state's mode (not the clip part).
void paintRun(Context *ctx, const GlyphRuns &runs, const std::vector<cairo_glyph_t> &glyphs,
              const TextBox &ink, cairo_antialias_t antialias, bool filling, bool stroking) {
  cairo_t *cr = ctx->cairo();
  const GState &gs = ctx->state();
  int count = int(glyphs.size());
  cairo_new_path(cr);
  DeviceBox box;
  cairo_identity_matrix(cr);  // changing cr's matrix would make cairo look the scaled font up again
  if (filling && !ink.empty()) {
    double xs[4] = {ink.x0, ink.x1, ink.x0, ink.x1}, ys[4] = {ink.y0, ink.y0, ink.y1, ink.y1};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
      cairo_matrix_transform_point(&runs.textToDevice(), &xs[i], &ys[i]);
      x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
      y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
    box = ctx->boxOfExtents(x0, y0, x1, y1);
  }
  if (stroking) {
    cairo_glyph_path(cr, glyphs.data(), count);
    stroking = ApplyStroke(ctx);
    if (stroking) {
      double x0, y0, x1, y1;
      cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
      box = box.united(ctx->boxOfExtents(x0, y0, x1, y1));
    }
  }
  if (ctx->blendModeIsUnbounded()) box = ctx->clipBox();
  ctx->draw(box, [&] {
    if (ctx->blendModeIsUnbounded()) {      // composited under the glyphs only
      if (!stroking || !gs.dash.empty()) {  // the glyphs themselves, not the stroke's dashes
        cairo_new_path(cr);
        cairo_identity_matrix(cr);
        cairo_glyph_path(cr, glyphs.data(), count);
      }
      if (filling) PaintUnderShape(ctx, gs.fill, false);
      if (stroking) {
        if (!gs.dash.empty()) ApplyStroke(ctx);
        cairo_matrix_t user = ctx->deviceMatrix();  // the line width is in user space
        cairo_set_matrix(cr, &user);
        PaintUnderShape(ctx, gs.stroke, true);
      }
      return;
    }
    if (filling) {
      // The font matrix is relative to cr's matrix. No save and restore around this: that
      // would drop the scaled font cairo has resolved.
      cairo_identity_matrix(cr);
      if (antialias == CAIRO_ANTIALIAS_SUBPIXEL && !isOpaque(cr, box)) {
        cairo_matrix_t glyphSpace;
        cairo_get_font_matrix(cr, &glyphSpace);
        applyFont(ctx, glyphSpace, CAIRO_ANTIALIAS_GRAY);
      }
      ctx->applyPaint(gs.fill);
      cairo_show_glyphs(cr, glyphs.data(), count);
    }
    if (stroking) {
      cairo_matrix_t user = ctx->deviceMatrix();  // the line width is in user space
      cairo_set_matrix(cr, &user);
      ctx->applyPaint(gs.stroke);
      cairo_stroke(cr);
    }
  });
  cairo_new_path(cr);
}

// Draws the glyphs of bytes in the state's mode and moves the text position past them.
void showText(Context *ctx, const unsigned char *bytes, size_t length) {
  const GState &gs = ctx->state();
  if (!gs.font || !bytes || length == 0 || !std::isfinite(gs.fontSize)) return;
  CGTextDrawingMode mode = gs.textDrawingMode;
  cairo_t *cr = ctx->cairo();
  cairo_matrix_t glyphSpace;
  bool drawable = cr && mode != kCGTextInvisible && glyphMatrix(ctx, &glyphSpace);
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(std::min(length, kRun));

  GlyphRuns runs(ctx, bytes, length);
  if (drawable && (fills(mode) || strokes(mode))) {
    TextBox ink;
    cairo_antialias_t antialias = glyphAntialias(ctx);
    while (runs.next(glyphs, &ink)) {
      applyFont(ctx, glyphSpace, antialias);
      paintRun(ctx, runs, glyphs, ink, antialias, fills(mode), strokes(mode));
    }
  }
  if (drawable && clips(mode)) {
    // The outlines of the whole text, united, cut the clip down.
    GlyphRuns outlines(ctx, bytes, length);
    applyFont(ctx, glyphSpace, glyphAntialias(ctx));
    cairo_new_path(cr);
    TextBox ink;
    while (outlines.next(glyphs, &ink)) cairo_glyph_path(cr, glyphs.data(), int(glyphs.size()));
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    ctx->applyCompositing();  // the clip's edges are antialiased as the state says
    ctx->clipToCairoPath(nullptr);
    cairo_new_path(cr);
    ctx->draw(DeviceBox{}, [] {});  // touches no pixels; lets the context recover if cairo failed
  }

  CGAffineTransform &tm = ctx->textMatrix;
  double x = textAdvance(gs, bytes, length);
  CGFloat endX = CGFloat(tm.tx + tm.a * x), endY = CGFloat(tm.ty + tm.b * x);
  if (std::isfinite(endX) && std::isfinite(endY)) {
    tm.tx = endX;
    tm.ty = endY;
  }
}

}  // namespace

extern "C" {

void CGContextSelectFont(CGContextRef c, const char *name, CGFloat size,
                         CGTextEncoding textEncoding) {
  CONTEXT_OR_RETURN(c);
  if (textEncoding != kCGEncodingFontSpecific && textEncoding != kCGEncodingMacRoman) {
    qor::Refuse("quartz text", "unknown text encoding");
    return;
  }
  if (!std::isfinite(size)) return;
  const qor::Font *font = qor::FindFont(name);
  if (!font) return;
  GState &gs = ctx->state();
  gs.font = font;
  gs.fontSize = size;
  gs.textEncoding = textEncoding;
}

void CGContextSetFontSize(CGContextRef c, CGFloat size) {
  CONTEXT_OR_RETURN(c);
  if (std::isfinite(size)) ctx->state().fontSize = size;
}

void CGContextSetCharacterSpacing(CGContextRef c, CGFloat spacing) {
  CONTEXT_OR_RETURN(c);
  if (std::isfinite(spacing)) ctx->state().characterSpacing = spacing;
}

void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode) {
  CONTEXT_OR_RETURN(c);
  if (mode >= kCGTextFill && mode <= kCGTextClip) ctx->state().textDrawingMode = mode;
}

void CGContextSetShouldSmoothFonts(CGContextRef c, bool shouldSmoothFonts) {
  CONTEXT_OR_RETURN(c);
  ctx->state().shouldSmoothFonts = shouldSmoothFonts;
}

void CGContextSetTextMatrix(CGContextRef c, CGAffineTransform t) {
  CONTEXT_OR_RETURN(c);
  if (std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
      std::isfinite(t.tx) && std::isfinite(t.ty))
    ctx->textMatrix = t;
}

CGAffineTransform CGContextGetTextMatrix(CGContextRef c) {
  CONTEXT_OR_RETURN(c, CGAffineTransformIdentity);
  return ctx->textMatrix;
}

void CGContextSetTextPosition(CGContextRef c, CGFloat x, CGFloat y) {
  CONTEXT_OR_RETURN(c);
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  ctx->textMatrix.tx = x;
  ctx->textMatrix.ty = y;
}

CGPoint CGContextGetTextPosition(CGContextRef c) {
  CONTEXT_OR_RETURN(c, CGPointZero);
  return CGPoint{ctx->textMatrix.tx, ctx->textMatrix.ty};
}

void CGContextShowText(CGContextRef c, const char *bytes, size_t length) {
  CONTEXT_OR_RETURN(c);
  showText(ctx, reinterpret_cast<const unsigned char *>(bytes), length);
}

void CGContextShowTextAtPoint(CGContextRef c, CGFloat x, CGFloat y, const char *bytes,
                              size_t length) {
  CONTEXT_OR_RETURN(c);
  CGContextSetTextPosition(c, x, y);
  showText(ctx, reinterpret_cast<const unsigned char *>(bytes), length);
}

}  // extern "C"
