// The host language's cost, side by side in one run:
//   - a plug-in method called 100,000 times from a script, against the same calls made through
//     the runtime's C++ API (by name, and with the declaration resolved once);
//   - the interpreter on a plain arithmetic loop, against the same loop in C++ and in Lua 5.4;
//   - a loop calling a method of a class the program defines, against the same loop in Lua 5.4.
// Items are calls (or loop iterations): each report gives items per second and the time of one
// item (time_per_item, in seconds).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <lua.hpp>

#include "basic/Interp.h"
#include "basic/RuntimeHost.h"
#include "qorruntime/Runtime.h"

namespace {

constexpr int kCalls = 100000;

void CountItems(benchmark::State &state, int64_t perRun) {
  state.SetItemsProcessed(state.iterations() * perRun);
  state.counters["time_per_item"] =
      benchmark::Counter(double(perRun), benchmark::Counter::kIsIterationInvariantRate |
                                             benchmark::Counter::kInvert);
}

struct Fixture {
  qorrt::Runtime rt;
  std::unique_ptr<qorbasic::RuntimeHost> host;
  std::FILE *sink = std::fopen("/dev/null", "w");

  Fixture() {
    rt.load(qorrt::Runtime::besideExecutable("libqorcg.so"));
    host = std::make_unique<qorbasic::RuntimeHost>(rt);
  }
};

Fixture &Shared() {
  static Fixture f;
  return f;
}

// A compiled program, run once per benchmark iteration.
class Script {
 public:
  explicit Script(const std::string &text) {
    Fixture &f = Shared();
    prog_ = std::make_unique<qorbasic::Program>();
    if (!qorbasic::Compile(*prog_, *f.host, {{"bench.rbs", text}})) {
      for (auto &d : prog_->diags.list)
        std::fprintf(stderr, "%s\n", prog_->diags.format(d).c_str());
      std::abort();
    }
  }
  void run() {
    qorbasic::Interp in(*prog_, *Shared().host, Shared().sink);
    if (in.run(stderr) != 0) std::abort();
  }

 private:
  std::unique_ptr<qorbasic::Program> prog_;
};

void ScriptPluginCall(benchmark::State &state) {
  Script s(R"(
Dim r As CGRectQor = CGMakeRectQor(0, 0, 10, 20)
Dim total As Single
For i As Integer = 1 To 100000
  total = total + r.MaxX
Next
)");
  for (auto _ : state) s.run();
  CountItems(state, kCalls);
}
BENCHMARK(ScriptPluginCall)->Unit(benchmark::kMillisecond);

void ApiCallByName(benchmark::State &state) {
  Fixture &f = Shared();
  qorrt::Object r = f.rt.callGlobal("CGMakeRectQor", {0.0f, 0.0f, 10.0f, 20.0f}).asObject();
  for (auto _ : state) {
    float total = 0;
    for (int i = 0; i < kCalls; ++i) total += f.rt.call(r, "MaxX").asSingle();
    benchmark::DoNotOptimize(total);
  }
  CountItems(state, kCalls);
}
BENCHMARK(ApiCallByName)->Unit(benchmark::kMillisecond);

void ApiCallResolvedOnce(benchmark::State &state) {
  Fixture &f = Shared();
  qorrt::Object r = f.rt.callGlobal("CGMakeRectQor", {0.0f, 0.0f, 10.0f, 20.0f}).asObject();
  const qorrt::Method *maxX = f.rt.resolve(r, "MaxX", {});
  for (auto _ : state) {
    float total = 0;
    for (int i = 0; i < kCalls; ++i) total += f.rt.invoke(*maxX, r, {}).asSingle();
    benchmark::DoNotOptimize(total);
  }
  CountItems(state, kCalls);
}
BENCHMARK(ApiCallResolvedOnce)->Unit(benchmark::kMillisecond);

constexpr int kLoop = 1000000;

void ScriptArithmeticLoop(benchmark::State &state) {
  Script s(R"(
Dim total As Integer
Dim x As Double = 1
For i As Integer = 1 To 1000000
  total = total + (i Mod 7) * 3 - 1
  x = x * 1.0000001 + 0.5
Next
)");
  for (auto _ : state) s.run();
  CountItems(state, kLoop);
}
BENCHMARK(ScriptArithmeticLoop)->Unit(benchmark::kMillisecond);

void NativeArithmeticLoop(benchmark::State &state) {
  for (auto _ : state) {
    int32_t total = 0;
    double x = 1;
    for (int32_t i = 1; i <= kLoop; ++i) {
      benchmark::DoNotOptimize(i);
      total = total + (i % 7) * 3 - 1;
      x = x * 1.0000001 + 0.5;
    }
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(x);
  }
  CountItems(state, kLoop);
}
BENCHMARK(NativeArithmeticLoop)->Unit(benchmark::kMillisecond);

// A Lua chunk compiled once; each run calls it with fresh locals.
class LuaChunk {
 public:
  explicit LuaChunk(const char *text) : state_(luaL_newstate()) {
    luaL_openlibs(state_);
    if (luaL_loadstring(state_, text) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(state_, -1));
      std::abort();
    }
    chunk_ = luaL_ref(state_, LUA_REGISTRYINDEX);
  }
  ~LuaChunk() { lua_close(state_); }
  void run() {
    lua_rawgeti(state_, LUA_REGISTRYINDEX, chunk_);
    if (lua_pcall(state_, 0, 0, 0) != LUA_OK) {
      std::fprintf(stderr, "%s\n", lua_tostring(state_, -1));
      std::abort();
    }
  }

 private:
  lua_State *state_;
  int chunk_;
};

void LuaArithmeticLoop(benchmark::State &state) {
  LuaChunk lua(R"(
local total = 0
local x = 1.0
for i = 1, 1000000 do
  total = total + (i % 7) * 3 - 1
  x = x * 1.0000001 + 0.5
end
)");
  for (auto _ : state) lua.run();
  CountItems(state, kLoop);
}
BENCHMARK(LuaArithmeticLoop)->Unit(benchmark::kMillisecond);

// A method of a class the program defines, called in a loop: the cost of a call between
// functions of the program itself.
void ScriptMethodCall(benchmark::State &state) {
  Script s(R"(
Class Counter
  Dim Total As Integer
  Sub Add(n As Integer)
    Total = Total + n
  End Sub
End Class
Dim c As New Counter
For i As Integer = 1 To 1000000
  c.Add(i)
Next
)");
  for (auto _ : state) s.run();
  CountItems(state, kLoop);
}
BENCHMARK(ScriptMethodCall)->Unit(benchmark::kMillisecond);

void LuaMethodCall(benchmark::State &state) {
  LuaChunk lua(R"(
local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({total = 0}, Counter) end
function Counter:add(n) self.total = self.total + n end
local c = Counter.new()
for i = 1, 1000000 do
  c:add(i)
end
)");
  for (auto _ : state) lua.run();
  CountItems(state, kLoop);
}
BENCHMARK(LuaMethodCall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
