// A path of 10,000 elements (a closed star, every fourth element a cubic curve): built through
// the plug-in as host code builds it (runtime calls of declarations resolved once), built with
// the platform's CGPath functions directly, and built with cairo directly; then hit tests on it
// the same three ways (ContainsPoint against cairo_in_fill).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "LoadedModule.h"
#include "quartz/CGPath.h"

namespace {

// Prepares the 10,000 steps once in a shared table, then feeds the same steps to three path
// builders, so the benchmarks differ only in the calls they make. A build is one move, then lines
// and curves, and the closing of the subpath. The build benchmarks time that whole sequence, while
// the hit-test benchmarks build one path up front and time only the probes. Plugin resolves its
// methods in its constructor, and the benchmarks that use it call skip before they touch those
// pointers.
constexpr int kElements = 10000;

// When curve is false the control points stay zero and the builders ignore them.
struct Step {
  bool curve;
  float c1x, c1y, c2x, c2y, x, y;
};

// The i-th point of the star: radius alternating between 100 and 60 around the origin.
Step ComputeStep(int i) {
  auto at = [](double t, double r, float &x, float &y) {
    // The index is taken as a fraction of a full turn, so it need not be whole: step 2500 lies at
    // a quarter turn, and i - 0.66 lies between two points.
    double a = t * 2 * 3.14159265358979 / kElements;
    x = float(r * std::cos(a)), y = float(r * std::sin(a));
  };
  Step s{};
  // Steps 3, 7, 11 and so on are curves. They are all odd, so a curve ends at radius 60, with its
  // control points pulled out to 120 and in to 40.
  s.curve = i % 4 == 3;
  at(i, i % 2 ? 60 : 100, s.x, s.y);
  if (s.curve) {
    at(i - 0.66, 120, s.c1x, s.c1y);
    at(i - 0.33, 40, s.c2x, s.c2y);
  }
  return s;
}

// Computed once, so that the runs time the path calls and not the trigonometry.
Step StepAt(int i) {
  // The table is filled on the first call, wherever that happens. Later calls cost a lookup and a
  // copy of the Step, the same for all three builders.
  static const std::vector<Step> steps = [] {
    std::vector<Step> all;
    for (int i = 0; i < kElements; ++i) all.push_back(ComputeStep(i));
    return all;
  }();
  return steps[size_t(i)];
}

// The probes lie at distances of 0, about 59, about 80 and 150 from the centre. The last is beyond
// 120, the largest radius used, so it is outside the shape under either fill rule.
const CGPoint kProbes[] = {{0, 0}, {59, 1}, {80, 0.5f}, {150, 0}};

// One cairo context whose current path is rebuilt the same way.
struct CairoPath {
  // One pixel is enough because nothing is painted; only the context's current path is used. The
  // surface must stay declared before cr, whose initialiser reads it.
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t *cr = cairo_create(surface);

  ~CairoPath() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void build() {
    // The current path outlives a build, so without this each run would append another star to the
    // previous one.
    cairo_new_path(cr);
    // Stops one short because closing the path is the last element: 9,999 steps and one close make
    // 10,000.
    for (int i = 0; i < kElements - 1; ++i) {
      Step s = StepAt(i);
      if (i == 0)
        cairo_move_to(cr, s.x, s.y);
      else if (s.curve)
        cairo_curve_to(cr, s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y);
      else
        cairo_line_to(cr, s.x, s.y);
    }
    cairo_close_path(cr);
  }
};

// The caller owns the returned path and must release it with CGPathRelease.
CGMutablePathRef BuildPlatformPath() {
  CGMutablePathRef path = CGPathCreateMutable();
  for (int i = 0; i < kElements - 1; ++i) {
    Step s = StepAt(i);
    if (i == 0)
      CGPathMoveToPoint(path, nullptr, s.x, s.y);
    else if (s.curve)
      CGPathAddCurveToPoint(path, nullptr, s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y);
    else
      CGPathAddLineToPoint(path, nullptr, s.x, s.y);
  }
  CGPathCloseSubpath(path);
  return path;
}

struct Plugin : LoadedModule {
  const qorrt::Method *move = nullptr, *line = nullptr, *curve = nullptr, *close = nullptr;
  const qorrt::Method *contains = nullptr;

  Plugin() : LoadedModule("libqorcg.so") {
    // Leaves the method pointers null and ready unset when the module did not load.
    if (!loaded) return;
    qorrt::Object p = newPath();
    qorrt::Value nil;
    // Sample arguments with the count and types of the real calls, from which resolve picks each
    // declaration. Their values do not matter here.
    std::vector<qorrt::Value> two = {nil, 0.0f, 0.0f}, six = {nil, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
    std::vector<qorrt::Value> hit = {nil, rt.callGlobal("CGMakePointQor", {0.0f, 0.0f}), false};
    move = rt.resolve(p, "MoveToPoint", two);
    line = rt.resolve(p, "AddLineToPoint", two);
    curve = rt.resolve(p, "AddCurveToPoint", six);
    close = rt.resolve(p, "CloseSubpath", {});
    contains = rt.resolve(p, "ContainsPoint", hit);
    ready = true;
  }
  // As host code's `new CGMutablePathQor`, on hosts that leave the constructor to the caller too.
  qorrt::Object newPath() {
    qorrt::Object p = rt.newInstance("CGMutablePathQor");
    // A zero Handle is taken to mean that the constructor has not run yet; the test keeps it from
    // being run a second time.
    if (rt.getProperty(p, "Handle").asInteger() == 0) rt.call(p, "CGMutablePathQor");
    return p;
  }
  qorrt::Object build() {
    qorrt::Object p = newPath();
    // Both argument lists are allocated once per build and overwritten at each step. Slot 0 is
    // never written and stays a default Value, like the nil in the samples used for resolving.
    std::vector<qorrt::Value> two(3), six(7);
    for (int i = 0; i < kElements - 1; ++i) {
      Step s = StepAt(i);
      if (s.curve && i != 0) {
        six[1] = s.c1x, six[2] = s.c1y, six[3] = s.c2x, six[4] = s.c2y, six[5] = s.x, six[6] = s.y;
        rt.invoke(*curve, p, six);
      } else {
        two[1] = s.x, two[2] = s.y;
        rt.invoke(i == 0 ? *move : *line, p, two);
      }
    }
    rt.invoke(*close, p, {});
    return p;
  }
};

Plugin &ThePlugin() {
  static Plugin plugin;
  return plugin;
}

void BM_BuildPath_Plugin(benchmark::State &state) {
  Plugin &plugin = ThePlugin();
  if (plugin.skip(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(plugin.build());
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_BuildPath_Platform(benchmark::State &state) {
  for (auto _ : state) {
    CGMutablePathRef path = BuildPlatformPath();
    benchmark::DoNotOptimize(path);
    CGPathRelease(path);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_BuildPath_Cairo(benchmark::State &state) {
  // Created outside the loop, so the cost of the context and surface is not in the time.
  CairoPath cairo;
  for (auto _ : state) {
    cairo.build();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_ContainsPoint_Plugin(benchmark::State &state) {
  Plugin &plugin = ThePlugin();
  if (plugin.skip(state)) return;
  qorrt::Object path = plugin.build();
  // The point objects and argument lists are made before timing, which leaves only the invoke
  // calls in the loop.
  std::vector<std::vector<qorrt::Value>> args;
  for (const CGPoint &probe : kProbes)
    args.push_back({qorrt::Value(), plugin.rt.callGlobal("CGMakePointQor", {probe.x, probe.y}),
                    bool(state.range(0))});
  for (auto _ : state)
    for (auto &a : args) benchmark::DoNotOptimize(plugin.rt.invoke(*plugin.contains, path, a));
  state.SetItemsProcessed(state.iterations() * std::size(kProbes));
}

void BM_ContainsPoint_Platform(benchmark::State &state) {
  CGMutablePathRef path = BuildPlatformPath();
  for (auto _ : state)
    for (const CGPoint &probe : kProbes)
      benchmark::DoNotOptimize(CGPathContainsPoint(path, nullptr, probe, state.range(0)));
  CGPathRelease(path);
  state.SetItemsProcessed(state.iterations() * std::size(kProbes));
}

void BM_ContainsPoint_Cairo(benchmark::State &state) {
  CairoPath cairo;
  cairo.build();
  // In cairo the fill rule is state of the context, so it is set once here, where the other two
  // pass it with every test.
  cairo_set_fill_rule(cairo.cr,
                      state.range(0) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  for (auto _ : state)
    for (const CGPoint &probe : kProbes)
      benchmark::DoNotOptimize(cairo_in_fill(cairo.cr, probe.x, probe.y));
  state.SetItemsProcessed(state.iterations() * std::size(kProbes));
}

}  // namespace

BENCHMARK(BM_BuildPath_Plugin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildPath_Platform)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildPath_Cairo)->Unit(benchmark::kMicrosecond);
// Argument 0 selects the winding rule and 1 the even-odd rule, in all three hit-test benchmarks.
BENCHMARK(BM_ContainsPoint_Plugin)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContainsPoint_Platform)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContainsPoint_Cairo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
