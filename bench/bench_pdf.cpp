// A 100-page PDF document of one scene (fills, a dashed stroke, a curve, transforms, text),
// through a PDF context into a callback consumer against the same drawing on cairo's PDF surface
// written to memory directly, side by side in one run. The "bytes" counter is each document's
// size. Compare the rows of one run.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <string>

#include "quartz/CoreGraphics.h"

namespace {

// Draws the same page 100 times into an in-memory string, once through a Quartz PDF context and
// once through a cairo PDF surface. Each library hands its output to a small callback that appends
// to the string. Context creation, drawing and the final write are all inside the timed loop, and
// the string's size is read only after the document is finished. The two scene functions must be
// changed together, or the rows stop being comparable.
constexpr int kPages = 100;

// info is the string given to CGDataConsumerCreate. Returning count reports that the whole chunk
// was taken.
size_t Gather(void *info, const void *bytes, size_t count) {
  static_cast<std::string *>(info)->append(static_cast<const char *>(bytes), count);
  return count;
}

void QuartzScene(CGContextRef c, int page) {
  for (int i = 0; i < 20; ++i) {
    CGContextSetRGBFillColor(c, i / 20.0f, 0.3f, 1 - i / 20.0f, 1);
    CGContextFillRect(c, CGRectMake(20 + i * 25, 40, 20, 300));
  }
  CGContextSaveGState(c);
  CGContextTranslateCTM(c, 300, 500);
  // The angle is in radians and grows with the page, so page 10 is turned by 0.5 and the pages are
  // not identical.
  CGContextRotateCTM(c, page * 0.05f);
  const CGFloat dash[2] = {10, 5};
  CGContextSetLineDash(c, 0, dash, 2);
  CGContextSetLineWidth(c, 4);
  CGContextSetRGBStrokeColor(c, 0, 0.5f, 0, 1);
  CGContextStrokeRect(c, CGRectMake(-100, -60, 200, 120));
  CGContextRestoreGState(c);
  CGContextBeginPath(c);
  CGContextMoveToPoint(c, 50, 700);
  CGContextAddCurveToPoint(c, 200, 800, 400, 600, 560, 700);
  // A null array with count 0 means a solid line for the curve.
  CGContextSetLineDash(c, 0, nullptr, 0);
  CGContextStrokePath(c);
  CGContextSetRGBFillColor(c, 0, 0, 0, 1);
  CGContextSelectFont(c, "Helvetica", 18, kCGEncodingMacRoman);
  CGContextShowTextAtPoint(c, 50, 740, "The quick brown fox jumps", 25);
}

void CairoScene(cairo_t *cr, int page) {
  for (int i = 0; i < 20; ++i) {
    cairo_set_source_rgb(cr, i / 20.0, 0.3, 1 - i / 20.0);
    // Quartz measures y from the bottom of the page and cairo from the top, so y becomes 792 - y.
    // A bar from 40 to 340 has its top edge at 792 - 340 = 452.
    cairo_rectangle(cr, 20 + i * 25, 792 - 340, 20, 300);
    cairo_fill(cr);
  }
  cairo_save(cr);
  cairo_translate(cr, 300, 792 - 500);
  // The sign is reversed because cairo's y axis points down. The rectangle drawn below is centred
  // on the origin and needs no flip.
  cairo_rotate(cr, -page * 0.05);
  const double dash[2] = {10, 5};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_line_width(cr, 4);
  cairo_set_source_rgb(cr, 0, 0.5, 0);
  cairo_rectangle(cr, -100, -60, 200, 120);
  cairo_stroke(cr);
  cairo_restore(cr);
  cairo_move_to(cr, 50, 792 - 700);
  cairo_curve_to(cr, 200, 792 - 800, 400, 792 - 600, 560, 792 - 700);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 18);
  cairo_move_to(cr, 50, 792 - 740);
  cairo_show_text(cr, "The quick brown fox jumps");
}

void BM_PDFContext(benchmark::State &state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    CGDataConsumerCallbacks callbacks = {Gather, nullptr};
    CGDataConsumerRef consumer = CGDataConsumerCreate(&out, &callbacks);
    CGContextRef c = CGPDFContextCreate(consumer, nullptr, 0);
    // The context keeps its own reference to the consumer, so this one can be dropped at once.
    CGDataConsumerRelease(consumer);
    for (int page = 0; page < kPages; ++page) {
      CGContextBeginPage(c, nullptr);
      QuartzScene(c, page);
      CGContextEndPage(c);
    }
    // Releasing the context completes the document and sends the remaining bytes, so the size is
    // taken afterwards.
    CGContextRelease(c);
    bytes = out.size();
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PDFContext)->Unit(benchmark::kMillisecond);

cairo_status_t CairoGather(void *info, const unsigned char *bytes, unsigned int count) {
  static_cast<std::string *>(info)->append(reinterpret_cast<const char *>(bytes), count);
  return CAIRO_STATUS_SUCCESS;
}

void BM_CairoPDFSurface(benchmark::State &state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(CairoGather, &out, 612, 792);
    cairo_t *cr = cairo_create(surface);
    for (int page = 0; page < kPages; ++page) {
      CairoScene(cr, page);
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the document through CairoGather, which needs out to be still
    // alive.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    bytes = out.size();
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_CairoPDFSurface)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
