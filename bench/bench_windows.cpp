// The window server against cairo called directly, side by side in one run: compositing a screen
// of 20 windows (10 document windows, 10 overlays drawn half and shown at alpha 0.6) through
// QorCompositeScreen, and cairo compositing surfaces of the same sizes at the same places onto a
// screen-sized surface. Then dispatching mouse-moved events through the queue into a Carbon
// handler, and through an overlay's installed handler into host code (per event). Last, a
// screen snapshot with and without a display gamma transfer.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <vector>

#include "carbon/CarbonEvents.h"
#include "carbon/MacWindows.h"
#include "qorruntime/Runtime.h"
#include "quartz/CoreGraphics.h"

namespace {

constexpr int kWindows = 20;
constexpr int kWidth = 400, kHeight = 300;

Rect PlaceOf(int i) {
  SInt16 left = SInt16(40 + (i % 5) * 360), top = SInt16(60 + (i / 5) * 230);
  return Rect{top, left, SInt16(top + kHeight), SInt16(left + kWidth)};
}

struct Screen {
  std::vector<WindowRef> windows;
  Screen() {
    for (int i = 0; i < kWindows; ++i) {
      bool overlay = i % 2 == 1;
      Rect r = PlaceOf(i);
      if (overlay) r.left += 100, r.right += 100, r.top += 80, r.bottom += 80;
      WindowRef w = 0;
      CreateNewWindow(overlay ? kOverlayWindowClass : kDocumentWindowClass, 0, &r, &w);
      CGContextRef c = 0;
      CGrafPtr port = GetWindowPort(w);
      QDBeginCGContext(port, &c);
      CGContextSetRGBFillColor(c, 0.2 + 0.03 * i, 0.5, 0.8, 1);
      CGContextFillRect(c, CGRectMake(0, 0, overlay ? kWidth / 2 : kWidth, kHeight));
      QDEndCGContext(port, &c);
      if (overlay) SetWindowAlpha(w, 0.6);
      ShowWindow(w);
      windows.push_back(w);
    }
  }
  ~Screen() {
    for (WindowRef w : windows) DisposeWindow(w);
  }
};

void BM_ServerComposite(benchmark::State &state) {
  Screen screen;
  for (auto _ : state) benchmark::DoNotOptimize(QorCompositeScreen());
}
BENCHMARK(BM_ServerComposite)->Unit(benchmark::kMicrosecond);

void BM_CairoComposite(benchmark::State &state) {
  cairo_surface_t *target =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kQorMainScreenWidth, kQorMainScreenHeight);
  std::vector<cairo_surface_t *> surfaces;
  for (int i = 0; i < kWindows; ++i) {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t *cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.2 + 0.03 * i, 0.5, 0.8);
    cairo_rectangle(cr, 0, 0, i % 2 ? kWidth / 2 : kWidth, kHeight);
    cairo_fill(cr);
    cairo_destroy(cr);
    surfaces.push_back(s);
  }
  for (auto _ : state) {
    cairo_t *cr = cairo_create(target);
    cairo_set_source_rgb(cr, 0.23, 0.43, 0.65);
    cairo_paint(cr);
    for (int i = 0; i < kWindows; ++i) {
      Rect r = PlaceOf(i);
      bool overlay = i % 2 == 1;
      if (overlay) r.left += 100, r.top += 80;
      cairo_save(cr);
      cairo_rectangle(cr, r.left, r.top, kWidth, kHeight);
      cairo_clip(cr);
      cairo_set_source_surface(cr, surfaces[size_t(i)], r.left, r.top);
      if (overlay)
        cairo_paint_with_alpha(cr, 0.6);
      else
        cairo_paint(cr);
      cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
  }
  for (cairo_surface_t *s : surfaces) cairo_surface_destroy(s);
  cairo_surface_destroy(target);
}
BENCHMARK(BM_CairoComposite)->Unit(benchmark::kMicrosecond);

constexpr int kEvents = 100000;

OSStatus CountingHandler(EventHandlerCallRef call, EventRef event, void *data) {
  ++*static_cast<long *>(data);
  return CallNextEventHandler(call, event);
}

// Posting and dispatching kEvents mouse-moved events into a Carbon handler of the window.
void BM_DispatchIntoCarbonHandler(benchmark::State &state) {
  Rect r{0, 0, 200, 200};
  WindowRef w = 0;
  CreateNewWindow(kOverlayWindowClass, 0, &r, &w);
  ShowWindow(w);
  long count = 0;
  EventTypeSpec moved{kEventClassMouse, kEventMouseMoved};
  EventHandlerRef h = 0;
  InstallEventHandler(GetWindowEventTarget(w), CountingHandler, 1, &moved, &count, &h);
  for (auto _ : state) {
    for (int i = 0; i < kEvents; ++i)
      QorPostMouseEvent(kEventMouseMoved, 10 + i % 100, 10, 0, 0, 0);
    QorDispatchQueuedEvents();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
  RemoveEventHandler(h);
  DisposeWindow(w);
}
BENCHMARK(BM_DispatchIntoCarbonHandler)->Unit(benchmark::kMillisecond);

// The same events through an OverlayWindowQor's installed handler into host code's MouseMoved.
void BM_DispatchIntoHostCode(benchmark::State &state) {
  qorrt::Runtime rt;
  rt.load(qorrt::Runtime::besideExecutable("libqorcg.so"));
  rt.setInRuntime(true);
  {
    qorrt::Object o = rt.newInstance("OverlayWindowQor");
    rt.call(o, "Create", {0, 0, 200, 200});
    rt.assign(o, "IgnoreClicks", {}, false);
    rt.call(o, "InstallEventHandler");
    rt.call(o, "Show");
    long count = 0;
    rt.setEventHandler(o, "MouseMoved", [&](qorrt::Object, std::vector<qorrt::Value> &) {
      ++count;
      return qorrt::Value(false);
    });
    for (auto _ : state) {
      for (int i = 0; i < kEvents; ++i)
        QorPostMouseEvent(kEventMouseMoved, 10 + i % 100, 10, 0, 0, 0);
      QorDispatchQueuedEvents();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
    if (count != int64_t(state.iterations()) * kEvents) state.SkipWithError("events lost");
    rt.call(o, "Close");
  }
  rt.shutdown();
}
BENCHMARK(BM_DispatchIntoHostCode)->Unit(benchmark::kMillisecond);

// A snapshot of the main display as it is shown, without a gamma transfer and through a
// 256-sample table (the gamma pass over every pixel of the copy), side by side.
void Snapshot(benchmark::State &state, bool gamma) {
  Screen screen;
  float ramp[256];
  for (int i = 0; i < 256; ++i) ramp[i] = float(i) / 255 * float(i) / 255;
  if (gamma) CGSetDisplayTransferByTable(CGMainDisplayID(), 256, ramp, ramp, ramp);
  for (auto _ : state) {
    GWorldPtr world = QorCopyScreenImage();
    benchmark::DoNotOptimize(world);
    DisposeGWorld(world);
  }
  CGDisplayRestoreColorSyncSettings();
}
void BM_SnapshotPlain(benchmark::State &state) { Snapshot(state, false); }
void BM_SnapshotThroughGammaTable(benchmark::State &state) { Snapshot(state, true); }
BENCHMARK(BM_SnapshotPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotThroughGammaTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
