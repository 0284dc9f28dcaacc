// What a view of platform memory costs to make: finding the buffer an address lies in (and
// holding its owner) among n registered offscreens, against the hold alone (CFRetain and
// CFRelease of the same owners), side by side. The lookup walks a sorted tree: its cost grows
// with the tree's depth (log n) and, once the tree no longer fits in cache, with a miss per
// level; never with n itself.
#include <benchmark/benchmark.h>

#include <vector>

#include "carbon/QuickDraw.h"
#include "corefoundation/QorBuffers.h"

namespace {

struct Offscreens {
  std::vector<GWorldPtr> worlds;
  std::vector<const char *> pixels;  // an address inside each one's pixels
  explicit Offscreens(size_t count) {
    Rect bounds = {0, 0, 1, 4};
    for (size_t i = 0; i < count; ++i) {
      GWorldPtr world = 0;
      if (NewGWorld(&world, 32, &bounds, 0, 0, 0) != noErr) break;
      worlds.push_back(world);
      pixels.push_back(GetPixBaseAddr(GetGWorldPixMap(world)) + 8);
    }
  }
  ~Offscreens() {
    for (GWorldPtr world : worlds) DisposeGWorld(world);
  }
};

void HoldAlone(benchmark::State &state) {
  Offscreens o(size_t(state.range(0)));
  size_t i = 0, n = o.worlds.size();
  for (auto _ : state) {
    GWorldPtr world = o.worlds[i++ % n];
    benchmark::DoNotOptimize(CFRetain(world));
    CFRelease(world);
  }
}
BENCHMARK(HoldAlone)->Arg(16)->Arg(1024)->Arg(65536);

void FindAndHold(benchmark::State &state) {
  Offscreens o(size_t(state.range(0)));
  size_t i = 0, n = o.pixels.size();
  for (auto _ : state) {
    QorBuffer buffer;
    if (QorBufferRetainContaining(o.pixels[i++ % n], &buffer)) QorBufferRelease(buffer.owner);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(FindAndHold)->Arg(16)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
