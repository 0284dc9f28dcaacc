// A 1000 x 1000 axial and radial shading drawn through the plug-in, its colours computed by a
// host Evaluate handler (called through the runtime's event path), against cairo painting a
// gradient with the same stops directly onto a surface of the same layout. The ratio of
// BM_PluginAxial to BM_CairoAxial (and of the radial pair) is the cost of the shading's
// evaluations, conversions and everything between host code and cairo; the counters give the
// Evaluate calls per draw and the stops cairo was given.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "LoadedModule.h"
#include "quartz/CoreGraphics.h"

namespace {

constexpr int kSide = 1000;
// Bytes B, G, R, A in memory, premultiplied: cairo's own layout, drawn in place.
constexpr int32_t kPremultipliedFirst32Little = 2 | (2 << 12);

// A smooth colour with curvature, so that sampling has work to do.
void Colour(float t, float out[4]) {
  out[0] = 1 - t * t;
  out[1] = 0.5f + 0.5f * std::sin(6.0f * t);
  out[2] = t;
  out[3] = 1;
}

struct ShadingFixture : LoadedModule {
  qorrt::Object block, context, function, axial, radial;
  int evaluations = 0;

  ShadingFixture() : LoadedModule("libqorcg.so") {
    if (!loaded) return;
    const qorrt::Class *ramp = rt.defineClass("BenchRamp", "CGFunctionQor");
    rt.setEventHandler(ramp, "Evaluate", [this](qorrt::Object, std::vector<qorrt::Value> &args) {
      ++evaluations;
      float t, colour[4];
      std::memcpy(&t, qorrt::Runtime::memoryBlockData(args[0].asObject()), sizeof t);
      Colour(t, colour);
      std::memcpy(qorrt::Runtime::memoryBlockData(args[1].asObject()), colour, sizeof colour);
      return qorrt::Value();
    });
    block = rt.newInstance("MemoryBlock", {int32_t(kSide * kSide * 4)});
    qorrt::Object rgb = rt.callGlobal("CGColorSpaceCreateDeviceRGBQor").asObject();
    context = rt.callGlobal("CGBitmapContextCreateQor",
                            {block, int32_t(kSide), int32_t(kSide), int32_t(8), int32_t(kSide * 4),
                             rgb, kPremultipliedFirst32Little})
                  .asObject();
    function = rt.newInstance("BenchRamp");
    float unit[2] = {0, 1};
    rt.call(
        function, "Create",
        {1, rt.newMemoryBlock({reinterpret_cast<char *>(unit), sizeof unit}), 4, qorrt::Value()});
    auto point = [&](float x, float y) { return rt.callGlobal("CGMakePointQor", {x, y}); };
    axial = rt.callGlobal("CGShadingCreateAxialQor",
                          {rgb, point(0, 0), point(kSide, kSide), function, true, true})
                .asObject();
    radial =
        rt.callGlobal("CGShadingCreateRadialQor",
                      {rgb, point(400, 600), 20.0f, point(500, 500), 480.0f, function, true, true})
            .asObject();
    ready = !context.isNil() && !axial.isNil() && !radial.isNil();
  }
};

ShadingFixture &host() {
  static ShadingFixture f;
  return f;
}

// The stops the plug-in gave cairo for the shading, taken from one drawing.
std::vector<double> StopsOf(const qorrt::Object &shading) {
  ShadingFixture &h = host();
  h.rt.call(h.context, "DrawShading", {shading});
  std::vector<double> stops(5 * QorShadingStopsOfLastDrawing(nullptr, 0));
  QorShadingStopsOfLastDrawing(stops.data(), stops.size() / 5);
  return stops;
}

void PluginShading(benchmark::State &state, bool radial) {
  ShadingFixture &h = host();
  if (h.skip(state)) return;
  const qorrt::Object &shading = radial ? h.radial : h.axial;
  h.evaluations = 0;
  for (auto _ : state) h.rt.call(h.context, "DrawShading", {shading});
  state.counters["evaluations"] = double(h.evaluations) / double(state.iterations());
  state.counters["stops"] = double(QorShadingStopsOfLastDrawing(nullptr, 0));
}

// The same gradient in user space (y up, as the plug-in's bitmap has it), with the same stops.
void CairoShading(benchmark::State &state, bool radial) {
  if (host().skip(state)) return;
  std::vector<double> stops = StopsOf(radial ? host().radial : host().axial);
  std::vector<unsigned char> pixels(size_t(kSide) * kSide * 4);
  cairo_surface_t *surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                 kSide, kSide, kSide * 4);
  cairo_t *cr = cairo_create(surface);
  cairo_matrix_t flip;
  cairo_matrix_init(&flip, 1, 0, 0, -1, 0, kSide);
  for (auto _ : state) {
    cairo_pattern_t *gradient = radial ? cairo_pattern_create_radial(400, 600, 20, 500, 500, 480)
                                       : cairo_pattern_create_linear(0, 0, kSide, kSide);
    for (size_t i = 0; i < stops.size(); i += 5)
      cairo_pattern_add_color_stop_rgba(gradient, stops[i], stops[i + 1], stops[i + 2],
                                        stops[i + 3], stops[i + 4]);
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
    cairo_set_matrix(cr, &flip);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_surface_flush(surface);
  }
  state.counters["stops"] = double(stops.size() / 5);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BM_PluginAxial(benchmark::State &state) { PluginShading(state, false); }
void BM_CairoAxial(benchmark::State &state) { CairoShading(state, false); }
void BM_PluginRadial(benchmark::State &state) { PluginShading(state, true); }
void BM_CairoRadial(benchmark::State &state) { CairoShading(state, true); }

BENCHMARK(BM_PluginAxial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoAxial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginRadial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoRadial)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
