// CGFunctionQor and CGShadingQor through the runtime: drawn shadings against each pixel's colour
// from the test's own evaluation of the function, Evaluate calls per draw, a function object
// without a handler, the life of function objects (Create twice, kept alive by their shadings,
// freed with the last one), an exception raised in Evaluate, and Release cleared on a shading.
#include <cmath>
#include <cstring>
#include <functional>

#include "ContextFixture.h"
#include "ShadingReference.h"

namespace {

using shadingtest::Case;

// The colour of t: a sphere-like gray falling off with t, tinted.
void Colour(float t, float out[4]) {
  out[0] = 1 - t * t;
  out[1] = 0.8f * (1 - t);
  out[2] = 0.3f + 0.5f * t;
  out[3] = 1;
}

class ShadingPluginTest : public ContextTest {
 protected:
  // A host class of function objects whose Evaluate writes Colour(t), counting its calls, and
  // throwing at call number throwAt.
  void DefineFunctions() {
    functions = rt.defineClass("Ramp", "CGFunctionQor");
    rt.setEventHandler(functions, "Evaluate", [this](Object, std::vector<Value> &args) -> Value {
      ++evaluations;
      if (evaluations == throwAt) throw qorrt::CallError("Evaluate failed");
      Object input = args[0].asObject(), output = args[1].asObject();
      inputSize = qorrt::Runtime::memoryBlockSize(input);
      outputSize = qorrt::Runtime::memoryBlockSize(output);
      float t, colour[4];
      std::memcpy(&t, qorrt::Runtime::memoryBlockData(input), sizeof t);
      Colour(t, colour);
      std::memcpy(qorrt::Runtime::memoryBlockData(output), colour, sizeof colour);
      return {};
    });
  }
  Object Floats(std::initializer_list<float> values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return rt.newMemoryBlock(bytes);
  }
  // A function object of className, created with one input and `outputs` outputs over 0..1.
  Object Function(const char *className, int32_t outputs) {
    Object f = rt.newInstance(className);
    Call(f, "Create", {1, Floats({0, 1}), outputs, Floats({0, 1, 0, 1, 0, 1, 0, 1})});
    return f;
  }
  Object Shading(const Case &c, const Object &f, bool extendStart, bool extendEnd) {
    if (c.radial)
      return Global("CGShadingCreateRadialQor",
                    {RGB(), Point(c.p0.x, c.p0.y), float(c.r0), Point(c.p1.x, c.p1.y), float(c.r1),
                     f, extendStart, extendEnd});
    return Global("CGShadingCreateAxialQor",
                  {RGB(), Point(c.p0.x, c.p0.y), Point(c.p1.x, c.p1.y), f, extendStart, extendEnd});
  }
  int64_t Live(const char *className) { return rt.liveCounts().objectsByClass[className]; }

  const qorrt::Class *functions = nullptr;
  int evaluations = 0, throwAt = -1;
  int32_t inputSize = 0, outputSize = 0;
};

TEST_F(ShadingPluginTest, DrawnShadingsMatchTheFunctionAtEveryPixel) {
  DefineFunctions();
  Object f = Function("Ramp", 4);
  const Case cases[] = {
      {"axial", false, {8, 30}, {40, 14}, 0, 0},
      {"sphere", true, {18, 30}, {24, 24}, 0, 18},
      {"radial cone", true, {12, 12}, {34, 30}, 4, 10},
  };
  constexpr int W = 48, H = 48;
  for (const Case &c : cases)
    for (int extend = 0; extend < 4; ++extend) {
      bool es = extend & 1, ee = extend & 2;
      SCOPED_TRACE(std::string(c.name) + (es ? " extend start" : "") + (ee ? " extend end" : ""));
      Object block = Block(W * H * 4), ctx = Bitmap(block, W, H);
      Object shading = Shading(c, f, es, ee);
      ASSERT_FALSE(shading.isNil());
      evaluations = 0;
      Call(ctx, "DrawShading", {shading});
      // One sample per device pixel of the gradient's length at most.
      double length = std::hypot(c.p1.x - c.p0.x, c.p1.y - c.p0.y) + std::fabs(c.r1 - c.r0);
      EXPECT_GE(evaluations, 2);
      EXPECT_LE(evaluations, int(length) + 1);
      EXPECT_EQ(inputSize, 4);
      EXPECT_EQ(outputSize, 16);
      const uint8_t *pixels = qorrt::Runtime::memoryBlockData(block);
      auto reference = [&](double x, double y) -> std::optional<std::array<int, 3>> {
        auto t = shadingtest::ReferenceT(c, es, ee, x, H - y);
        if (!t) return std::nullopt;
        float colour[4];
        Colour(float(*t), colour);
        return std::array<int, 3>{int(std::lround(colour[0] * 255)),
                                  int(std::lround(colour[1] * 255)),
                                  int(std::lround(colour[2] * 255))};
      };
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          auto centre = reference(x + 0.5, y + 0.5);
          bool smooth = true;
          for (double oy : {-1.5, 0.0, 1.5})
            for (double ox : {-1.5, 0.0, 1.5}) {
              auto near = reference(x + 0.5 + ox, y + 0.5 + oy);
              if (bool(near) != bool(centre))
                smooth = false;
              else if (near)
                for (int i = 0; i < 3; ++i)
                  smooth = smooth && std::abs((*near)[i] - (*centre)[i]) <= 16;
            }
          if (!smooth) continue;
          const uint8_t *p = pixels + (size_t(y) * W + x) * 4;
          ASSERT_EQ(p[3], centre ? 255 : 0) << "pixel " << x << "," << y;
          if (centre) {
            for (int i = 0; i < 3; ++i) ASSERT_NEAR(p[i], (*centre)[i], 2) << x << "," << y;
          }
        }
    }
}

// Without an Evaluate handler no host code runs: the outputs stay 0, so three outputs paint
// black and a fourth (alpha) 0 paints nothing.
TEST_F(ShadingPluginTest, AFunctionWithoutAHandlerPaintsItsZeros) {
  const Case axial{"axial", false, {0, 0}, {8, 0}, 0, 0};
  for (int32_t outputs : {3, 4}) {
    Object f = Function("CGFunctionQor", outputs);
    Object block = Block(8 * 4), ctx = Bitmap(block, 8, 1);
    Call(ctx, "DrawShading", {Shading(axial, f, true, true)});
    EXPECT_EQ(PixelRows(block, 8, 1), outputs == 3 ? "kkkkkkkk" : "........");
  }
}

// Shadings keep their function object alive after host code drops it, through each Create;
// the object goes with the last of them, and leak mode finds nothing left.
TEST_F(ShadingPluginTest, FunctionObjectsLiveAsLongAsTheirShadings) {
  DefineFunctions();
  const Case axial{"axial", false, {0, 0}, {8, 0}, 0, 0};
  Object block = Block(8 * 4), ctx = Bitmap(block, 8, 1);
  Object f = Function("Ramp", 4);
  uint32_t first = uint32_t(Int(f, "Handle"));
  Object s1 = Shading(axial, f, true, true);
  Call(f, "Create", {1, Floats({0, 1}), 4, Value()});
  EXPECT_NE(uint32_t(Int(f, "Handle")), first);
  Object s2 = Shading(axial, f, true, true);
  f = Object();
  EXPECT_EQ(Live("Ramp"), 1);
  for (const Object *s : {&s1, &s2}) {
    evaluations = 0;
    Call(ctx, "DrawShading", {*s});
    EXPECT_GT(evaluations, 1) << "the first function still calls Evaluate";
  }
  s1 = Object();
  EXPECT_EQ(Live("Ramp"), 1);
  s2 = Object();
  EXPECT_EQ(Live("Ramp"), 0);
  EXPECT_EQ(Live("CGShadingQor"), 0);

  // A function object no shading uses goes when host code drops it.
  Object alone = Function("Ramp", 4);
  ASSERT_NE(Int(alone, "Handle"), 0);
  alone = Object();
  EXPECT_EQ(Live("Ramp"), 0);
}

// A function that outlives its object (host code cleared Release) calls back into nothing: the
// destructor revoked its token, so a shading made from it draws without any host code.
TEST_F(ShadingPluginTest, AFunctionOutlivingItsObjectCallsNoHostCode) {
  DefineFunctions();
  Object f = Function("Ramp", 4);
  uint32_t handle = uint32_t(Int(f, "Handle"));
  rt.setProperty(f, "Release", false);
  f = Object();
  EXPECT_EQ(Live("Ramp"), 0);
  Object stranger = rt.newInstance("CGFunctionQor");
  rt.setProperty(stranger, "Handle", int32_t(handle));
  Object shading = Shading({"axial", false, {0, 0}, {8, 0}, 0, 0}, stranger, true, true);
  ASSERT_FALSE(shading.isNil());
  Object block = Block(8 * 4), ctx = Bitmap(block, 8, 1);
  evaluations = 0;
  Call(ctx, "DrawShading", {shading});
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(PixelRows(block, 8, 1), "........") << "alpha stays 0";
  shading = Object();
  CGFunctionRelease(handle);
}

// An exception raised in Evaluate ends the drawing at once, paints nothing, and is raised where
// DrawShading was called; the next drawing works.
TEST_F(ShadingPluginTest, AnExceptionInEvaluateEndsTheDrawing) {
  DefineFunctions();
  Object f = Function("Ramp", 4);
  Object shading = Shading({"axial", false, {0, 0}, {8, 0}, 0, 0}, f, true, true);
  Object block = Block(8 * 4), ctx = Bitmap(block, 8, 1);
  throwAt = 3;
  EXPECT_THROW(Call(ctx, "DrawShading", {shading}), qorrt::CallError);
  EXPECT_EQ(evaluations, 3);
  EXPECT_EQ(PixelRows(block, 8, 1), "........");
  throwAt = -1;
  Call(ctx, "DrawShading", {shading});
  EXPECT_EQ(Call(block, "Byte", {3}).asInteger(), 255);
}

// Create's refusals leave Handle 0 and Release as it was; a shading whose Release host code
// cleared leaves its Quartz shading alive.
TEST_F(ShadingPluginTest, RefusedCreationsAndClearedRelease) {
  Object f = rt.newInstance("CGFunctionQor");
  struct Refused {
    int32_t domainDimension, rangeDimension;
    Object domain, range;
  } refused[] = {
      {1, 3, Floats({0}), Value().asObject()},
      {1, 3, Floats({0, 1}), Floats({0, 1, 0, 1})},
      {0, 3, Floats({0, 1}), Value().asObject()},
      {1, 33, Value().asObject(), Value().asObject()},
  };
  for (const Refused &r : refused) {
    Call(f, "Create", {r.domainDimension, r.domain, r.rangeDimension, r.range});
    EXPECT_EQ(Int(f, "Handle"), 0);
    EXPECT_FALSE(rt.getProperty(f, "Release").asBoolean());
  }
  Call(f, "Create", {1, Value(), 3, Value()});
  EXPECT_NE(Int(f, "Handle"), 0) << "nil blocks clip nothing";

  Object shading = Shading({"axial", false, {0, 0}, {8, 0}, 0, 0}, f, false, false);
  CGShadingRef ref = CGShadingRef(Int(shading, "Handle"));
  rt.setProperty(shading, "Release", false);
  shading = Object();
  EXPECT_NE(CGShadingGetTypeID(), 0u);
  EXPECT_EQ(CFGetTypeID(ref), CGShadingGetTypeID()) << "still alive";
  CGShadingRelease(ref);
  EXPECT_EQ(CFGetTypeID(ref), 0u);
}

}  // namespace
