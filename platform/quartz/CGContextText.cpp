// Text drawing: bytes to glyphs through the selected encoding, glyphs placed at the font's
// design advances in text space, painted with cairo in device space.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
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
  qor::Holder<cairo_font_options_t, cairo_font_options_destroy> options(
      cairo_font_options_create());
  cairo_font_options_set_antialias(options.get(), antialias);
  cairo_font_options_set_subpixel_order(options.get(), CAIRO_SUBPIXEL_ORDER_RGB);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options.get());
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

// How fills paint glyphs. Antialiased glyphs in pixels sit at their fractional positions, which
// cairo 1.16 does not give them (it puts every glyph image it composites on a whole pixel):
// images from our own strikes place them to a quarter pixel, and glyphs too large to keep
// images of are filled as outlines. Aliased glyphs keep cairo's whole-pixel placement, as
// Quartz positions glyphs between pixels only when it antialiases them; vector targets keep
// cairo's glyphs, whose positions are exact there.
enum class GlyphFill : uint8_t { kCairoGlyphs, kImages, kOutlines };

// Glyphs up to this many device pixels to the em are drawn from images.
constexpr double kMaxImagePixelsPerEm = 128;

GlyphFill glyphFill(Context *ctx, const cairo_matrix_t &glyphs, cairo_antialias_t antialias) {
  if (antialias == CAIRO_ANTIALIAS_NONE ||
      cairo_surface_get_type(cairo_get_target(ctx->cairo())) != CAIRO_SURFACE_TYPE_IMAGE)
    return GlyphFill::kCairoGlyphs;
  const double pixelsPerEm = std::max(std::fabs(glyphs.xx) + std::fabs(glyphs.xy),
                                      std::fabs(glyphs.yx) + std::fabs(glyphs.yy));
  return pixelsPerEm <= kMaxImagePixelsPerEm ? GlyphFill::kImages : GlyphFill::kOutlines;
}

// One glyph of a run at its quantized device position: the whole pixel of its origin and the
// quarter-pixel phase past it.
struct GlyphPlace {
  uint32_t glyph;
  int x, y, phaseX, phaseY;
};

// Where glyph's origin falls, to the nearest quarter pixel; false for an origin no device
// reaches (or not a number).
bool placeGlyph(const cairo_glyph_t &glyph, GlyphPlace *place) {
  double qx = std::floor(glyph.x * qor::kSubpixelPhases + 0.5);
  double qy = std::floor(glyph.y * qor::kSubpixelPhases + 0.5);
  if (!(std::fabs(qx) < 1e9 && std::fabs(qy) < 1e9)) return false;
  auto whole = [](double q) { return int(std::floor(q / qor::kSubpixelPhases)); };
  *place = GlyphPlace{uint32_t(glyph.index), whole(qx), whole(qy), 0, 0};
  place->phaseX = int(qx) - place->x * qor::kSubpixelPhases;
  place->phaseY = int(qy) - place->y * qor::kSubpixelPhases;
  return true;
}

// Coverage where glyphs overlap adds up, to full at most: eight bytes at a time, their lanes
// added apart (the top bit of each on its own) and those that overflowed set full. Reads and
// writes n bytes rounded up to eight: both rows have room for that, and what lies past n in the
// glyph's row is either zeros or coverage cut off by the box, which lands in the box row's
// margin, never painted.
void addSaturated(uint8_t *to, const uint8_t *from, size_t n) {
  constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
  for (size_t i = 0; i < n; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, to + i, 8);
    std::memcpy(&b, from + i, 8);
    const uint64_t sum = ((a & kLow) + (b & kLow)) ^ ((a ^ b) & kHigh);
    const uint64_t overflowed = ((a & b) | ((a | b) & ~sum)) & kHigh;
    const uint64_t result = sum | ((overflowed >> 7) * 0xFF);
    std::memcpy(to + i, &result, 8);
  }
}

// Runs whose box holds more pixels than this are filled as outlines instead, so that a long run
// across a large device needs no mask the size of the device.
constexpr long kMaxCoveragePixels = long(1) << 22;

// The coverage of a run's glyphs over a device box, added up from their images, in scratch
// memory that the next run reuses: one byte a pixel (gray), which is also the mask cairo paints
// through, or three (subpixel). Each row has a margin of eight bytes past the box.
class RunCoverage {
 public:
  RunCoverage(const DeviceBox &box, qor::GlyphCoverage kind)
      : box_(box), channels_(int(kind)), rowBytes_((size_t(width()) * channels_ + 8 + 7) / 8 * 8) {
    static thread_local std::vector<uint8_t> scratch;
    scratch.assign(rowBytes_ * size_t(height()), 0);
    rows_ = scratch.data();
  }
  void add(const qor::GlyphImage &image, int originX, int originY) {
    const int left = originX + image.left, top = originY + image.top;
    const int x0 = std::max(left, box_.x0), x1 = std::min(left + image.width, box_.x1);
    const int y0 = std::max(top, box_.y0), y1 = std::min(top + image.height, box_.y1);
    if (x0 >= x1 || y0 >= y1) return;
    const size_t n = size_t(x1 - x0) * channels_;
    for (int y = y0; y < y1; ++y) {
      const uint8_t *from =
          &image.coverage[size_t(y - top) * image.stride + size_t(x0 - left) * channels_];
      uint8_t *to = &rows_[size_t(y - box_.y0) * rowBytes_ + size_t(x0 - box_.x0) * channels_];
      addSaturated(to, from, n);
    }
  }
  const DeviceBox &box() const { return box_; }
  int width() const { return box_.x1 - box_.x0; }
  int height() const { return box_.y1 - box_.y0; }
  const uint8_t *row(int y) const { return rows_ + size_t(y) * rowBytes_; }
  // Gray coverage as a mask over the scratch memory, for as long as this lives.
  qor::SurfaceHolder mask() const {
    return qor::SurfaceHolder(cairo_image_surface_create_for_data(rows_, CAIRO_FORMAT_A8, width(),
                                                                  height(), int(rowBytes_)));
  }

 private:
  DeviceBox box_;
  int channels_;
  size_t rowBytes_;
  uint8_t *rows_ = nullptr;
};

// Adds the images of glyphs from strike into coverage.
void coverGlyphs(RunCoverage &coverage, qor::GlyphStrike &strike,
                 const std::vector<cairo_glyph_t> &glyphs) {
  GlyphPlace place;
  for (const cairo_glyph_t &glyph : glyphs)
    if (placeGlyph(glyph, &place))
      coverage.add(strike.image(place.glyph, place.phaseX, place.phaseY), place.x, place.y);
}

// An opaque image surface of the coverage's size in cairo's own memory.
qor::SurfaceHolder coverageSurface(const RunCoverage &coverage) {
  qor::SurfaceHolder surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, coverage.width(), coverage.height()));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface.get());
  return surface;
}

// Subpixel coverage painted over opaque pixels with an opaque colour rgb at alpha: each channel
// of the pixels goes towards the colour by its own coverage. cairo composites nothing channel by
// channel through its API, so it takes two passes that do: multiplying by one minus the
// coverage, then adding the colour times the coverage. Both are cut by the clip alike.
void paintSubpixelCoverage(cairo_t *cr, const RunCoverage &coverage, const double rgb[3],
                           double alpha) {
  qor::SurfaceHolder keep = coverageSurface(coverage);
  qor::SurfaceHolder add = coverageSurface(coverage);
  if (!keep || !add) return;
  uint32_t *keepRows = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(keep.get()));
  uint32_t *addRows = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(add.get()));
  const int stride = cairo_image_surface_get_stride(keep.get()) / 4;
  for (int y = 0; y < coverage.height(); ++y) {
    const uint8_t *covered = coverage.row(y);
    for (int x = 0; x < coverage.width(); ++x) {
      uint32_t kept = 0xFF000000u, added = 0;
      double most = 0;
      for (int c = 0; c < 3; ++c) {
        const double share = covered[x * 3 + c] * alpha;  // 0..255
        most = std::max(most, share);
        kept |= uint32_t(std::lround(255 - share)) << (16 - 8 * c);
        added |= uint32_t(std::lround(rgb[c] * share)) << (16 - 8 * c);
      }
      keepRows[size_t(y) * stride + x] = kept;
      addRows[size_t(y) * stride + x] = added | uint32_t(std::lround(most)) << 24;
    }
  }
  cairo_surface_mark_dirty(keep.get());
  cairo_surface_mark_dirty(add.get());
  const DeviceBox &box = coverage.box();
  for (auto [surface, op] :
       {std::pair{keep.get(), CAIRO_OPERATOR_MULTIPLY}, std::pair{add.get(), CAIRO_OPERATOR_ADD}}) {
    cairo_set_operator(cr, op);
    cairo_set_source_surface(cr, surface, box.x0, box.y0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, box.x0, box.y0, coverage.width(), coverage.height());
    cairo_fill(cr);
  }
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

// How a text's glyphs are rasterised: their matrix, antialiasing, and how fills paint them.
struct GlyphRendering {
  cairo_matrix_t glyphSpace;
  cairo_antialias_t antialias;
  GlyphFill fill;
};

// Fills a run's glyphs from their images, over box.
void fillFromImages(Context *ctx, const GlyphRendering &rendering,
                    const std::vector<cairo_glyph_t> &glyphs, const DeviceBox &box) {
  cairo_t *cr = ctx->cairo();
  const GState &gs = ctx->state();
  double rgb[3];
  const bool paintable = ctx->paintColor(gs.fill, rgb);
  const double alpha = ctx->paintAlpha(gs.fill, paintable);
  // Channel by channel coverage stands for the normal blend mode only; other modes blend whole
  // pixels, so smoothing gives way to plain antialiasing under them.
  const bool subpixel = rendering.antialias == CAIRO_ANTIALIAS_SUBPIXEL &&
                        gs.blendMode == kCGBlendModeNormal && isOpaque(cr, box);
  const qor::GlyphCoverage kind =
      subpixel ? qor::GlyphCoverage::kSubpixel : qor::GlyphCoverage::kGray;
  RunCoverage coverage(box, kind);
  coverGlyphs(coverage, qor::FindStrike(*gs.font, rendering.glyphSpace, kind), glyphs);
  if (subpixel) {
    if (alpha > 0) paintSubpixelCoverage(cr, coverage, rgb, alpha);
    return;
  }
  ctx->applyPaint(gs.fill);
  qor::SurfaceHolder mask = coverage.mask();
  cairo_mask_surface(cr, mask.get(), box.x0, box.y0);
}

// Paints one run in the state's mode (not the clip part).
void paintRun(Context *ctx, const GlyphRuns &runs, const std::vector<cairo_glyph_t> &glyphs,
              const TextBox &ink, const GlyphRendering &rendering, bool filling, bool stroking) {
  cairo_t *cr = ctx->cairo();
  const GState &gs = ctx->state();
  int count = int(glyphs.size());
  cairo_new_path(cr);
  DeviceBox box;
  if (filling && !ink.empty()) {
    double xs[4] = {ink.x0, ink.x1, ink.x0, ink.x1}, ys[4] = {ink.y0, ink.y0, ink.y1, ink.y1};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
      cairo_matrix_transform_point(&runs.textToDevice(), &xs[i], &ys[i]);
      x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
      y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
    box = ctx->boxOfDeviceBounds(x0, y0, x1, y1);
  }
  const bool unbounded = ctx->blendModeIsUnbounded();
  GlyphFill fill = rendering.fill;
  if (fill == GlyphFill::kImages && long(box.x1 - box.x0) * (box.y1 - box.y0) > kMaxCoveragePixels)
    fill = GlyphFill::kOutlines;
  // Glyph outlines and cairo's glyphs need the font on cr, its matrix the identity.
  if (stroking || unbounded || (filling && fill != GlyphFill::kImages))
    applyFont(ctx, rendering.glyphSpace, rendering.antialias);
  cairo_identity_matrix(cr);  // changing cr's matrix would make cairo look the scaled font up again
  if (stroking) {
    cairo_glyph_path(cr, glyphs.data(), count);
    stroking = ApplyStroke(ctx);
    if (stroking) {
      double x0, y0, x1, y1;
      cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
      box = box.united(ctx->boxOfExtents(x0, y0, x1, y1));
    }
  }
  if (unbounded) box = ctx->clipBox();
  ctx->draw(box, [&] {
    if (unbounded) {                        // composited under the glyphs only
      if (!stroking || gs.dash) {  // the glyphs themselves, not the stroke's dashes
        cairo_new_path(cr);
        cairo_identity_matrix(cr);
        cairo_glyph_path(cr, glyphs.data(), count);
      }
      if (filling) PaintUnderShape(ctx, gs.fill, false);
      if (stroking) {
        if (gs.dash) ApplyStroke(ctx);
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
      if (fill == GlyphFill::kImages) {
        fillFromImages(ctx, rendering, glyphs, box);
      } else if (fill == GlyphFill::kOutlines) {
        if (!stroking) cairo_glyph_path(cr, glyphs.data(), count);
        ctx->applyPaint(gs.fill);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill_preserve(cr);  // a stroke follows on the same outlines
      } else {
        if (rendering.antialias == CAIRO_ANTIALIAS_SUBPIXEL && !isOpaque(cr, box))
          applyFont(ctx, rendering.glyphSpace, CAIRO_ANTIALIAS_GRAY);
        ctx->applyPaint(gs.fill);
        cairo_show_glyphs(cr, glyphs.data(), count);
      }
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
  GlyphRendering rendering;
  bool drawable = cr && mode != kCGTextInvisible && glyphMatrix(ctx, &rendering.glyphSpace);
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(std::min(length, kRun));

  GlyphRuns runs(ctx, bytes, length);
  if (drawable && (fills(mode) || strokes(mode))) {
    TextBox ink;
    rendering.antialias = glyphAntialias(ctx);
    rendering.fill = glyphFill(ctx, rendering.glyphSpace, rendering.antialias);
    while (runs.next(glyphs, &ink))
      paintRun(ctx, runs, glyphs, ink, rendering, fills(mode), strokes(mode));
  }
  if (drawable && clips(mode)) {
    // The outlines of the whole text, united, cut the clip down.
    GlyphRuns outlines(ctx, bytes, length);
    applyFont(ctx, rendering.glyphSpace, glyphAntialias(ctx));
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
  qor::SetStateField<&qor::GState::fontSize>(c, size, std::isfinite(size));
}

void CGContextSetCharacterSpacing(CGContextRef c, CGFloat spacing) {
  qor::SetStateField<&qor::GState::characterSpacing>(c, spacing, std::isfinite(spacing));
}

void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode) {
  qor::SetStateField<&qor::GState::textDrawingMode>(c, mode,
                                                    qor::InRange(mode, kCGTextFill, kCGTextClip));
}

void CGContextSetShouldSmoothFonts(CGContextRef c, bool shouldSmoothFonts) {
  qor::SetStateField<&qor::GState::shouldSmoothFonts>(c, shouldSmoothFonts);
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
