// 10,000 small FillRect calls: from host code through the runtime, the plug-in and the
// platform's context, against the same fills made with cairo directly on a surface of the same
// layout. The ratio of BM_HostFillRect (or BM_HostFillRectResolved) to BM_CairoFillRect is the
// cost of everything between host code and cairo.
//
// Strokes of 2^12 to 2^17 one-unit segments that all cross one another: the context's stroke
// against cairo stroking the same path at once, whose cost grows much faster than the number of
// segments (BM_CairoStrokeOverlapping at 2^16 and 2^17 runs for minutes: leave it out with
// --benchmark_filter for a quick run).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "LoadedModule.h"
#include "quartz/CoreGraphics.h"

namespace {

constexpr int kSide = 256;
constexpr int kCalls = 10000;
constexpr int kRects = 64;
// Bytes B, G, R, A in memory, premultiplied: cairo's own layout, drawn in place.
constexpr int32_t kPremultipliedFirst32Little = 2 | (2 << 12);

float RectX(int i) { return float((i * 37) % (kSide - 4)); }
float RectY(int i) { return float((i * 53) % (kSide - 4)); }

struct HostFixture : LoadedModule {
  qorrt::Object block, context;
  std::vector<qorrt::Object> rects;
  const qorrt::Method *fillRect = nullptr;

  HostFixture() : LoadedModule("libqorcg.so") {
    if (!loaded) return;
    block = rt.newInstance("MemoryBlock", {int32_t(kSide * kSide * 4)});
    qorrt::Object rgb = rt.callGlobal("CGColorSpaceCreateDeviceRGBQor").asObject();
    context = rt.callGlobal("CGBitmapContextCreateQor",
                            {block, int32_t(kSide), int32_t(kSide), int32_t(8), int32_t(kSide * 4),
                             rgb, kPremultipliedFirst32Little})
                  .asObject();
    if (context.isNil()) return;
    rt.call(context, "SetRGBFillColor", {0.2f, 0.4f, 0.8f, 1.0f});
    for (int i = 0; i < kRects; ++i)
      rects.push_back(rt.callGlobal("CGMakeRectQor", {RectX(i), RectY(i), 4.0f, 4.0f}).asObject());
    std::vector<qorrt::Value> probe = {rects[0]};
    fillRect = rt.resolve(context, "FillRect", probe);
    ready = true;
  }
};

HostFixture &host() {
  static HostFixture f;
  return f;
}

bool SkipWithoutPlugin(benchmark::State &state) { return host().skip(state); }

// Rectangles off the pixel grid by `offset`, which cairo must antialias when it is not whole.
constexpr float kOffGrid = 0.25f;

void CairoFills(benchmark::State &state, float offset) {
  std::vector<unsigned char> pixels(size_t(kSide) * kSide * 4);
  cairo_surface_t *surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                 kSide, kSide, kSide * 4);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 1.0);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      int r = i % kRects;
      // Quartz's y axis points up: the same rectangle, flipped as the context flips it.
      cairo_rectangle(cr, RectX(r) + offset, kSide - RectY(r) - offset - 4, 4, 4);
      cairo_fill(cr);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// The platform's context called directly: what the plug-in and the runtime add is the rest.
void PlatformFills(benchmark::State &state, float offset) {
  std::vector<unsigned char> pixels(size_t(kSide) * kSide * 4);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), kSide, kSide, 8, kSide * 4, rgb,
                                               kPremultipliedFirst32Little);
  CGColorSpaceRelease(rgb);
  CGContextSetRGBFillColor(context, 0.2f, 0.4f, 0.8f, 1.0f);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      int r = i % kRects;
      CGContextFillRect(context, CGRectMake(RectX(r) + offset, RectY(r) + offset, 4, 4));
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  CGContextRelease(context);
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_CairoFillRect(benchmark::State &state) { CairoFills(state, 0); }
BENCHMARK(BM_CairoFillRect)->Unit(benchmark::kMillisecond);
void BM_PlatformFillRect(benchmark::State &state) { PlatformFills(state, 0); }
BENCHMARK(BM_PlatformFillRect)->Unit(benchmark::kMillisecond);
// The platform's own cost on top of the same antialiased cairo fill.
void BM_CairoFillRectFractional(benchmark::State &state) { CairoFills(state, kOffGrid); }
BENCHMARK(BM_CairoFillRectFractional)->Unit(benchmark::kMillisecond);
void BM_PlatformFillRectFractional(benchmark::State &state) { PlatformFills(state, kOffGrid); }
BENCHMARK(BM_PlatformFillRectFractional)->Unit(benchmark::kMillisecond);

// As host code does it: the declaration resolved once, then called with a rectangle object.
void BM_HostFillRectResolved(benchmark::State &state) {
  if (SkipWithoutPlugin(state)) return;
  HostFixture &f = host();
  std::vector<qorrt::Value> args(1);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      args[0] = f.rects[size_t(i % kRects)];
      f.rt.invoke(*f.fillRect, f.context, args);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_HostFillRectResolved)->Unit(benchmark::kMillisecond);

// The same by name, with overload resolution on every call.
void BM_HostFillRect(benchmark::State &state) {
  if (SkipWithoutPlugin(state)) return;
  HostFixture &f = host();
  for (auto _ : state)
    for (int i = 0; i < kCalls; ++i)
      f.rt.call(f.context, "FillRect", {f.rects[size_t(i % kRects)]});
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_HostFillRect)->Unit(benchmark::kMillisecond);

// One-unit segments out from the centre of the surface and back, turning by the golden angle.
template <class Point>
void OverlappingSegments(int64_t segments, Point point) {
  for (int64_t i = 0; i <= segments; ++i) {
    double a = double(i) * 2.39996;
    i % 2 ? point(kSide / 2 + std::cos(a), kSide / 2 + std::sin(a)) : point(kSide / 2, kSide / 2);
  }
}

void BM_CairoStrokeOverlapping(benchmark::State &state) {
  std::vector<unsigned char> pixels(size_t(kSide) * kSide * 4);
  cairo_surface_t *surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                 kSide, kSide, kSide * 4);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 0.5);
  for (auto _ : state) {
    bool first = true;
    OverlappingSegments(state.range(0), [&](double x, double y) {
      first ? cairo_move_to(cr, x, kSide - y) : cairo_line_to(cr, x, kSide - y);
      first = false;
    });
    cairo_stroke(cr);
    benchmark::DoNotOptimize(pixels.data());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CairoStrokeOverlapping)
    ->RangeMultiplier(2)
    ->Range(1 << 12, 1 << 17)
    ->Unit(benchmark::kMillisecond);

void BM_PlatformStrokeOverlapping(benchmark::State &state) {
  std::vector<unsigned char> pixels(size_t(kSide) * kSide * 4);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), kSide, kSide, 8, kSide * 4, rgb,
                                               kPremultipliedFirst32Little);
  CGColorSpaceRelease(rgb);
  CGContextSetRGBStrokeColor(context, 0.2f, 0.4f, 0.8f, 0.5f);
  for (auto _ : state) {
    bool first = true;
    OverlappingSegments(state.range(0), [&](double x, double y) {
      first ? CGContextMoveToPoint(context, CGFloat(x), CGFloat(y))
            : CGContextAddLineToPoint(context, CGFloat(x), CGFloat(y));
      first = false;
    });
    CGContextStrokePath(context);
    benchmark::DoNotOptimize(pixels.data());
  }
  CGContextRelease(context);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlatformStrokeOverlapping)
    ->RangeMultiplier(2)
    ->Range(1 << 12, 1 << 17)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
