// The host language's cost, side by side in one run:
//   - a plug-in method called 100,000 times from a script, against the same calls made through
//     the runtime's C++ API (by name, and with the declaration resolved once); the same for a
//     value object made (CGMakeRectQor) and two context methods (SetRGBFillColor, FillRect),
//     Script* against Api*, with the script's empty loop for what the loop itself costs;
//   - the interpreter on a plain arithmetic loop, against the same loop in C++ and in Lua 5.4;
//   - a loop calling a method of a class the program defines, against the same loop in Lua 5.4.
// Items are calls (or loop iterations): each report gives items per second and the time of one
// item (time_per_item, in seconds).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// The same plug-in methods called 100,000 times from a script and through the runtime's C++ API
// with the declaration resolved once: a value object made (CGMakeRectQor), a context method with
// four numbers (SetRGBFillColor) and one with an object (FillRect, a 4x4 rectangle). The empty
// loop is what the script's For loop itself costs per iteration.
constexpr int kSide = 64;
constexpr int32_t kPremultipliedFirst32Little = 2 | (2 << 12);

const char *const kContextScript = R"(
Dim m As New MemoryBlock(64 * 64 * 4)
Dim ctx As CGBitmapContextQor = CGBitmapContextCreateQor(m, 64, 64, 8, 256, CGColorSpaceCreateDeviceRGBQor, 8194)
Dim r As CGRectQor = CGMakeRectQor(3, 5, 4, 4)
)";

void ScriptLoop(benchmark::State &state, const std::string &body) {
  Script s(std::string(kContextScript) + "For i As Integer = 1 To 100000\n" + body + "\nNext\n");
  for (auto _ : state) s.run();
  state.SetItemsProcessed(state.iterations() * kCalls);
}

struct ApiContext {
  qorrt::Object block, context, rect;
  const qorrt::Method *makeRect = nullptr, *setFill = nullptr, *fillRect = nullptr;

  ApiContext() {
    qorrt::Runtime &rt = Shared().rt;
    block = rt.newInstance("MemoryBlock", {int32_t(kSide * kSide * 4)});
    qorrt::Object rgb = rt.callGlobal("CGColorSpaceCreateDeviceRGBQor").asObject();
    context = rt.callGlobal("CGBitmapContextCreateQor",
                            {block, int32_t(kSide), int32_t(kSide), int32_t(8), int32_t(kSide * 4),
                             rgb, kPremultipliedFirst32Little})
                  .asObject();
    if (context.isNil()) std::abort();
    std::vector<qorrt::Value> four = {3.0f, 5.0f, 4.0f, 4.0f};
    makeRect = rt.resolveGlobal("CGMakeRectQor", four);
    rect = rt.invoke(*makeRect, qorrt::Object(), four).asObject();
    setFill = rt.resolve(context, "SetRGBFillColor", four);
    std::vector<qorrt::Value> one = {rect};
    fillRect = rt.resolve(context, "FillRect", one);
  }
};

void ScriptMakeRect(benchmark::State &state) { ScriptLoop(state, "r = CGMakeRectQor(3, 5, 4, 4)"); }
BENCHMARK(ScriptMakeRect)->Unit(benchmark::kMillisecond);

void ApiMakeRect(benchmark::State &state) {
  ApiContext c;
  qorrt::Runtime &rt = Shared().rt;
  qorrt::Object r;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      qorrt::Value args[4] = {3.0f, 5.0f, 4.0f, 4.0f};
      r = rt.invoke(*c.makeRect, qorrt::Object(), args).asObject();
    }
    benchmark::DoNotOptimize(r.raw());
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(ApiMakeRect)->Unit(benchmark::kMillisecond);

void ScriptSetRGBFillColor(benchmark::State &state) {
  ScriptLoop(state, "ctx.SetRGBFillColor 0.2, 0.4, 0.8, 1");
}
BENCHMARK(ScriptSetRGBFillColor)->Unit(benchmark::kMillisecond);

void ApiSetRGBFillColor(benchmark::State &state) {
  ApiContext c;
  qorrt::Runtime &rt = Shared().rt;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      qorrt::Value args[4] = {0.2f, 0.4f, 0.8f, 1.0f};
      rt.invoke(*c.setFill, c.context, args);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(ApiSetRGBFillColor)->Unit(benchmark::kMillisecond);

void ScriptFillRect(benchmark::State &state) { ScriptLoop(state, "ctx.FillRect r"); }
BENCHMARK(ScriptFillRect)->Unit(benchmark::kMillisecond);

void ApiFillRect(benchmark::State &state) {
  ApiContext c;
  qorrt::Runtime &rt = Shared().rt;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      qorrt::Value args[1] = {c.rect};
      rt.invoke(*c.fillRect, c.context, args);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(ApiFillRect)->Unit(benchmark::kMillisecond);

void ScriptEmptyLoop(benchmark::State &state) { ScriptLoop(state, ""); }
BENCHMARK(ScriptEmptyLoop)->Unit(benchmark::kMillisecond);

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
