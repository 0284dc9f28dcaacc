// A 100-page PDF document of one scene (fills, a dashed stroke, a curve, transforms, text): from
// host code through the runtime and the plug-in (CGNewPDFDocumentQor into a CGDataConsumerQor
// whose Put gathers the bytes), through the platform's PDF context into a callback consumer, and
// on cairo's PDF surface written to memory directly, side by side in one run. The "bytes"
// counter is each document's size. Compare the rows of one run.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "LoadedModule.h"
#include "quartz/CoreGraphics.h"

namespace {

// Times the writing of one 100-page document by three routes that all collect their output in a
// string. The platform and cairo routes use callback functions, and the host route uses an event
// handler on a consumer object. In each, the document is created, drawn page by page and finished
// inside the loop, and the size is read after the last bytes have arrived. The scene exists three
// times, as QuartzScene, CairoScene and HostPDF::scene, and a change to one has to be made in the
// others to keep the rows comparable.
constexpr int kPages = 100;

// The return value is the number of bytes accepted; here that is always the whole chunk.
size_t Gather(void *info, const void *bytes, size_t count) {
  static_cast<std::string *>(info)->append(static_cast<const char *>(bytes), count);
  return count;
}

void QuartzScene(CGContextRef c, int page) {
  for (int i = 0; i < 20; ++i) {
    // Red rises as blue falls across the bars: bar 5 gets 0.25, 0.3, 0.75. Changing the colour
    // each time makes every bar a separate colour and fill.
    CGContextSetRGBFillColor(c, i / 20.0f, 0.3f, 1 - i / 20.0f, 1);
    CGContextFillRect(c, CGRectMake(20 + i * 25, 40, 20, 300));
  }
  CGContextSaveGState(c);
  CGContextTranslateCTM(c, 300, 500);
  CGContextRotateCTM(c, page * 0.05f);
  const CGFloat dash[2] = {10, 5};
  CGContextSetLineDash(c, 0, dash, 2);
  CGContextSetLineWidth(c, 4);
  CGContextSetRGBStrokeColor(c, 0, 0.5f, 0, 1);
  CGContextStrokeRect(c, CGRectMake(-100, -60, 200, 120));
  // Brings back the transform, line width and stroke colour from before the frame, so the curve
  // below is drawn with the page's own settings.
  CGContextRestoreGState(c);
  CGContextBeginPath(c);
  CGContextMoveToPoint(c, 50, 700);
  CGContextAddCurveToPoint(c, 200, 800, 400, 600, 560, 700);
  CGContextSetLineDash(c, 0, nullptr, 0);
  CGContextStrokePath(c);
  CGContextSetRGBFillColor(c, 0, 0, 0, 1);
  CGContextSelectFont(c, "Helvetica", 18, kCGEncodingMacRoman);
  CGContextShowTextAtPoint(c, 50, 740, "The quick brown fox jumps", 25);
}

void CairoScene(cairo_t *cr, int page) {
  for (int i = 0; i < 20; ++i) {
    cairo_set_source_rgb(cr, i / 20.0, 0.3, 1 - i / 20.0);
    // cairo's y axis starts at the top of the 792-point page, so each y is subtracted from 792.
    // For a rectangle it is the upper edge that counts: 40 + 300 = 340 becomes 452.
    cairo_rectangle(cr, 20 + i * 25, 792 - 340, 20, 300);
    cairo_fill(cr);
  }
  cairo_save(cr);
  cairo_translate(cr, 300, 792 - 500);
  // Negated because a positive angle turns the other way when y points down.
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
    // The second member is the release callback. It is null because out is a local string that
    // needs no clean-up by the consumer.
    CGDataConsumerCallbacks callbacks = {Gather, nullptr};
    CGDataConsumerRef consumer = CGDataConsumerCreate(&out, &callbacks);
    CGContextRef c = CGPDFContextCreate(consumer, nullptr, 0);
    CGDataConsumerRelease(consumer);
    for (int page = 0; page < kPages; ++page) {
      CGContextBeginPage(c, nullptr);
      QuartzScene(c, page);
      CGContextEndPage(c);
    }
    // Must come before out.size(), since the end of the document is written when the context goes
    // away.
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
    // Forces the remaining output through CairoGather while out still exists; only then is the
    // size complete.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    bytes = out.size();
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_CairoPDFSurface)->Unit(benchmark::kMillisecond);

// The same scene from host code: each call by name, as a program makes it.
struct HostPDF : LoadedModule {
  // The rectangles and the dash block are made once in the constructor, so the timed scene
  // contains drawing calls and not the making of these objects.
  std::vector<qorrt::Object> bars;
  qorrt::Object frame, dash, bytes;
  std::string gathered;

  HostPDF() : LoadedModule("libqorcg.so") {
    if (!loaded) return;
    for (int i = 0; i < 20; ++i)
      bars.push_back(
          rt.callGlobal("CGMakeRectQor", {20.0f + i * 25, 40.0f, 20.0f, 300.0f}).asObject());
    frame = rt.callGlobal("CGMakeRectQor", {-100.0f, -60.0f, 200.0f, 120.0f}).asObject();
    const float lengths[2] = {10, 5};
    // The block holds the two floats as raw bytes, 8 in all. SetLineDash is told the count
    // separately, so the 2 passed in scene must match this array.
    dash = rt.newMemoryBlock(std::string(reinterpret_cast<const char *>(lengths), sizeof lengths));
    ready = true;
  }

  // Follows QuartzScene call for call, but each method is looked up by its name. c must be a live
  // context with a page begun.
  void scene(const qorrt::Object &c, int page) {
    for (int i = 0; i < 20; ++i) {
      rt.call(c, "SetRGBFillColor", {i / 20.0f, 0.3f, 1 - i / 20.0f, 1.0f});
      rt.call(c, "FillRect", {bars[size_t(i)]});
    }
    rt.call(c, "SaveGState");
    rt.call(c, "TranslateCTM", {300.0f, 500.0f});
    rt.call(c, "RotateCTM", {page * 0.05f});
    rt.call(c, "SetLineDash", {0.0, dash, int32_t(2)});
    rt.call(c, "SetLineWidth", {4.0f});
    rt.call(c, "SetRGBStrokeColor", {0.0f, 0.5f, 0.0f, 1.0f});
    rt.call(c, "StrokeRect", {frame});
    rt.call(c, "RestoreGState");
    rt.call(c, "BeginPath");
    rt.call(c, "MoveToPoint", {50.0f, 700.0f});
    rt.call(c, "AddCurveToPoint", {200.0f, 800.0f, 400.0f, 600.0f, 560.0f, 700.0f});
    // Nil with a count of 0 asks for a solid line, like the null pointer in QuartzScene.
    rt.call(c, "SetLineDash", {0.0, qorrt::Value::nil(), int32_t(0)});
    rt.call(c, "StrokePath");
    rt.call(c, "SetRGBFillColor", {0.0f, 0.0f, 0.0f, 1.0f});
    rt.call(c, "SelectFont", {"Helvetica", 18.0, int32_t(kCGEncodingMacRoman)});
    // The text comes first here and the position after it, the reverse of the C function, and no
    // length is passed.
    rt.call(c, "ShowTextAtPoint", {"The quick brown fox jumps", 50.0f, 740.0f});
  }
};

HostPDF &host() {
  static HostPDF h;
  return h;
}

void BM_HostPDFDocument(benchmark::State &state) {
  HostPDF &h = host();
  if (h.skip(state)) return;
  size_t bytes = 0;
  for (auto _ : state) {
    // Declared before the consumer, so it is destroyed after it; the handler below writes to it by
    // reference.
    std::string out;
    qorrt::Object consumer = h.rt.newInstance("CGDataConsumerQor");
    h.rt.setEventHandler(consumer, "Put", [&out](qorrt::Object, std::vector<qorrt::Value> &args) {
      std::string_view chunk = args[0].asString().bytes();
      out.append(chunk);
      // Like Gather, answers with the number of bytes taken.
      return qorrt::Value(int32_t(chunk.size()));
    });
    // The Put handler is already attached at this point, so output has somewhere to go from the
    // start.
    h.rt.call(consumer, "Create");
    qorrt::Object c =
        h.rt.callGlobal("CGNewPDFDocumentQor", {consumer, qorrt::Value::nil(), "", "", ""})
            .asObject();
    // Stands where the platform version releases its consumer, after the context is made and
    // before any page is drawn.
    h.rt.call(consumer, "Close");
    for (int page = 0; page < kPages; ++page) {
      h.rt.call(c, "BeginPage", {qorrt::Value::nil()});
      h.scene(c, page);
      h.rt.call(c, "EndPage");
    }
    // Drops this function's reference to the context, the counterpart of CGContextRelease. It has
    // to precede both the removal of the handler and the reading of the size, or the end of the
    // document could be missed.
    c = qorrt::Object();
    // The handler refers to this iteration's out, so it is detached before that string goes out of
    // scope.
    h.rt.clearEventHandlers(consumer);
    bytes = out.size();
  }
  // The size of the last iteration's document, not a sum over all of them.
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_HostPDFDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
