// One host call of a registered method with three single arguments, through the runtime's API
// (by name with overload resolution, and with the declaration already resolved), against calling
// the same C function directly.
#include <benchmark/benchmark.h>

#include <memory>

#include "LoadedModule.h"

namespace {

struct Fixture : LoadedModule {
  qorrt::Object object;
  const qorrt::Method *method = nullptr;

  Fixture() : LoadedModule("libqortestmodule.so") {
    if (!loaded) return;
    object = rt.newInstance("TestBase");
    rt.setProperty(object, "Ratio", 1.0f);
    std::vector<qorrt::Value> args = {1.0f, 2.0f, 3.0f};
    method = rt.resolve(object, "Scale3", args);
    ready = true;
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

bool skipUnlessReady(benchmark::State &state) { return fixture().skip(state); }

void BM_DirectCall(benchmark::State &state) {
  if (skipUnlessReady(state)) return;
  auto fn = reinterpret_cast<float (*)(void *, float, float, float)>(fixture().method->function);
  void *self = fixture().object.raw();
  float x = 1.0f, y = 2.0f, z = 3.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(fn(self, x, y, z));
  }
}
BENCHMARK(BM_DirectCall);

void BM_HostCallByName(benchmark::State &state) {
  if (skipUnlessReady(state)) return;
  Fixture &f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.rt.call(f.object, "Scale3", {1.0f, 2.0f, 3.0f}));
}
BENCHMARK(BM_HostCallByName);

void BM_HostInvokeResolved(benchmark::State &state) {
  if (skipUnlessReady(state)) return;
  Fixture &f = fixture();
  qorrt::Value args[3] = {1.0f, 2.0f, 3.0f};
  for (auto _ : state) benchmark::DoNotOptimize(f.rt.invoke(*f.method, f.object, args));
}
BENCHMARK(BM_HostInvokeResolved);

}  // namespace

BENCHMARK_MAIN();
