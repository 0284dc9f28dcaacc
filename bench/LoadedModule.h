// A runtime with one module loaded, for the benchmarks that call through the host. The module is
// built beside the benchmark; without it, or until the fixture has made what it measures,
// `ready` stays false and every benchmark of the fixture skips.
#pragma once
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "qorruntime/Runtime.h"

struct LoadedModule {
  qorrt::Runtime rt;
  bool loaded = false;
  bool ready = false;  // set by the fixture once it is complete
  std::string missing;

  explicit LoadedModule(const char *file, const char *hint = "") {
    std::string path = qorrt::Runtime::besideExecutable(file);
    missing = std::string(file) + " not found beside the benchmark" + hint;
    if (!std::filesystem::exists(path)) return;
    rt.load(path);
    loaded = true;
  }
  // True, with the benchmark marked as skipped, when the fixture is not ready.
  bool skip(benchmark::State &state) const {
    if (ready) return false;
    state.SkipWithError(missing.c_str());
    return true;
  }
};
