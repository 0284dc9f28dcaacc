// Functions and shadings on the platform: clipping to domain and range, the release callback
// once, the users callback, creation refusals; drawn shadings against each pixel's colour
// worked out here from the PDF rules (axial and radial, every extend combination), colour
// spaces against solid fills of the same components, the number of evaluations, a callback that
// stops the drawing or releases the shading, and layouts converted around drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "ShadingReference.h"
#include "quartz/CoreGraphics.h"

namespace {

using shadingtest::Case;
using shadingtest::ReferenceT;

// What the callbacks of a test function do: compute(t, out), and count.
struct Probe {
  std::function<void(const CGFloat *, CGFloat *)> compute;
  int evaluations = 0, releases = 0;
  std::vector<bool> usersHeard;
};

void EvaluateProbe(void *info, const CGFloat *in, CGFloat *out) {
  auto *p = static_cast<Probe *>(info);
  ++p->evaluations;
  if (p->compute) p->compute(in, out);
}
void ReleaseProbe(void *info) { ++static_cast<Probe *>(info)->releases; }
void HearUsers(void *info, bool used) { static_cast<Probe *>(info)->usersHeard.push_back(used); }

const CGFunctionCallbacks kCallbacks = {0, EvaluateProbe, ReleaseProbe};
const CGFloat kUnit[2] = {0, 1};

CGFunctionRef MakeFunction(Probe &probe, size_t outputs, const CGFloat *range = nullptr) {
  return CGFunctionCreate(&probe, 1, kUnit, outputs, range, &kCallbacks);
}

// The colour of t that the drawing tests shade with: smooth but not linear.
void Rainbow(double t, double rgb[3]) {
  rgb[0] = t;
  rgb[1] = 1 - t;
  rgb[2] = 0.5 + 0.5 * std::sin(5 * t);
}

struct Bitmap {
  Bitmap(int w, int h, uint32_t info = kCGImageAlphaPremultipliedLast)
      : width(w), height(h), bytes(size_t(w) * h * 4) {
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    context =
        CGBitmapContextCreate(bytes.data(), size_t(w), size_t(h), 8, size_t(w) * 4, rgb, info);
    CGColorSpaceRelease(rgb);
  }
  ~Bitmap() { CGContextRelease(context); }
  const uint8_t *at(int x, int y) const { return &bytes[(size_t(y) * width + x) * 4]; }
  int width, height;
  std::vector<uint8_t> bytes;
  CGContextRef context = 0;
};

class ShadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live = QorCFLiveObjectCount();
    rgb = CGColorSpaceCreateDeviceRGB();
  }
  void TearDown() override {
    CGColorSpaceRelease(rgb);
    EXPECT_EQ(QorCFLiveObjectCount(), live) << "a platform object leaked";
  }
  CGShadingRef Make(const Case &c, CGColorSpaceRef space, CGFunctionRef f, bool s, bool e) {
    return c.radial ? CGShadingCreateRadial(space, c.p0, c.r0, c.p1, c.r1, f, s, e)
                    : CGShadingCreateAxial(space, c.p0, c.p1, f, s, e);
  }
  CFIndex live = 0;
  CGColorSpaceRef rgb = 0;
};

TEST_F(ShadingTest, FunctionsClipToDomainAndRangeAndCallReleaseOnce) {
  Probe probe;
  CGFloat seen = -1;
  probe.compute = [&](const CGFloat *in, CGFloat *out) {
    seen = in[0];
    out[0] = 2, out[1] = -1, out[2] = NAN;
  };
  const CGFloat range[6] = {0, 1, 0, 0.5f, 0.25f, 1};
  CGFunctionRef f = MakeFunction(probe, 3, range);
  ASSERT_NE(f, 0u);
  CGFloat in = 3, out[3];
  ASSERT_TRUE(QorFunctionEvaluate(f, &in, out));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0.25f);  // not a number: the range's minimum

  // Without a range nothing is clipped (but not-a-number is 0); a callback that writes nothing
  // leaves zeros.
  Probe open;
  open.compute = [](const CGFloat *in, CGFloat *out) { out[0] = in[0] * 10; };
  CGFunctionRef unclipped = CGFunctionCreate(&open, 1, nullptr, 2, nullptr, &kCallbacks);
  in = -4;
  out[1] = 7;
  ASSERT_TRUE(QorFunctionEvaluate(unclipped, &in, out));
  EXPECT_EQ(out[0], -40);
  EXPECT_EQ(out[1], 0);
  CGFunctionRelease(unclipped);
  EXPECT_EQ(open.releases, 1);

  // A shading keeps the function: the release callback waits for it, then runs once.
  QorFunctionSetUsersCallback(f, HearUsers);
  CGShadingRef a = CGShadingCreateAxial(rgb, {0, 0}, {1, 0}, f, false, false);
  CGShadingRef b = CGShadingCreateRadial(rgb, {0, 0}, 0, {1, 0}, 1, f, false, false);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  CGFunctionRelease(f);
  CGShadingRelease(a);
  EXPECT_EQ(probe.releases, 0);
  EXPECT_EQ(probe.usersHeard, std::vector<bool>({true}));
  CGShadingRelease(b);
  EXPECT_EQ(probe.releases, 1);
  EXPECT_EQ(probe.usersHeard, std::vector<bool>({true, false}));
  EXPECT_FALSE(QorFunctionEvaluate(f, &in, out));
}

TEST_F(ShadingTest, CreationRefusesWhatCannotShade) {
  Probe probe;
  const CGFloat reversed[2] = {1, 0}, notANumber[2] = {0, NAN};
  const CGFunctionCallbacks version1 = {1, EvaluateProbe, ReleaseProbe};
  EXPECT_EQ(CGFunctionCreate(&probe, 1, kUnit, 3, nullptr, nullptr), 0u);
  EXPECT_EQ(CGFunctionCreate(&probe, 1, kUnit, 3, nullptr, &version1), 0u);
  EXPECT_EQ(CGFunctionCreate(&probe, 0, nullptr, 3, nullptr, &kCallbacks), 0u);
  EXPECT_EQ(CGFunctionCreate(&probe, 1, kUnit, kQorMaxFunctionDimension + 1, nullptr, &kCallbacks),
            0u);
  EXPECT_EQ(CGFunctionCreate(&probe, 1, reversed, 3, nullptr, &kCallbacks), 0u);
  EXPECT_EQ(CGFunctionCreate(&probe, 1, notANumber, 3, nullptr, &kCallbacks), 0u);
  EXPECT_EQ(probe.releases, 0) << "a function never made calls no release callback";

  CGFunctionRef three = MakeFunction(probe, 3), two = MakeFunction(probe, 2);
  const CGFloat square[4] = {0, 1, 0, 1};
  CGFunctionRef twoInputs = CGFunctionCreate(&probe, 2, square, 3, nullptr, &kCallbacks);
  CGColorSpaceRef pattern = CGColorSpaceCreatePattern(0);
  EXPECT_EQ(CGShadingCreateAxial(0, {0, 0}, {1, 0}, three, false, false), 0u);
  EXPECT_EQ(CGShadingCreateAxial(pattern, {0, 0}, {1, 0}, three, false, false), 0u);
  EXPECT_EQ(CGShadingCreateAxial(rgb, {0, 0}, {1, 0}, 0, false, false), 0u);
  EXPECT_EQ(CGShadingCreateAxial(rgb, {0, 0}, {1, 0}, two, false, false), 0u);
  EXPECT_EQ(CGShadingCreateAxial(rgb, {0, 0}, {1, 0}, twoInputs, false, false), 0u);
  EXPECT_EQ(CGShadingCreateAxial(rgb, {NAN, 0}, {1, 0}, three, false, false), 0u);
  EXPECT_EQ(CGShadingCreateRadial(rgb, {0, 0}, -1, {1, 0}, 1, three, false, false), 0u);
  EXPECT_EQ(CGShadingCreateRadial(rgb, {0, 0}, 1, {1, 0}, INFINITY, three, false, false), 0u);
  CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray();
  CGShadingRef grayFromTwo = CGShadingCreateAxial(gray, {0, 0}, {1, 0}, two, false, false);
  EXPECT_NE(grayFromTwo, 0u) << "gray and alpha";
  CGShadingRelease(grayFromTwo);
  CGColorSpaceRelease(gray);
  CGColorSpaceRelease(pattern);
  for (CGFunctionRef f : {three, two, twoInputs}) CGFunctionRelease(f);
  EXPECT_EQ(probe.releases, 3);
}

// Each pixel against its colour worked out here, where the colour around it is smooth (edges
// of the shading and its hard steps are left out).
TEST_F(ShadingTest, EveryKindAndExtendMatchesThePDFRules) {
  const Case cases[] = {
      {"axial diagonal", false, {12, 10}, {50, 40}, 0, 0},
      {"radial nested, focus off centre", true, {28, 30}, {32, 32}, 4, 26},
      {"radial start larger", true, {32, 32}, {36, 30}, 24, 6},
      {"radial cone (apart)", true, {16, 20}, {46, 40}, 6, 14},
      {"radial from a point", true, {20, 32}, {40, 32}, 0, 12},
      {"radial equal radii", true, {18, 28}, {44, 36}, 10, 10},
  };
  Probe probe;
  probe.compute = [](const CGFloat *in, CGFloat *out) {
    double c[3];
    Rainbow(in[0], c);
    for (int i = 0; i < 3; ++i) out[i] = CGFloat(c[i]);
  };
  CGFunctionRef f = MakeFunction(probe, 3);
  constexpr int W = 64, H = 64;
  for (const Case &c : cases)
    for (int extend = 0; extend < 4; ++extend) {
      bool es = extend & 1, ee = extend & 2;
      SCOPED_TRACE(std::string(c.name) + (es ? " extend start" : "") + (ee ? " extend end" : ""));
      CGShadingRef s = Make(c, rgb, f, es, ee);
      ASSERT_NE(s, 0u);
      Bitmap b(W, H);
      CGContextDrawShading(b.context, s);
      CGShadingRelease(s);
      // The reference at a device pixel's centre (user y is up).
      auto reference = [&](double x, double y) -> std::optional<std::array<int, 3>> {
        auto t = ReferenceT(c, es, ee, x, H - y);
        if (!t) return std::nullopt;
        double rgbValues[3];
        Rainbow(*t, rgbValues);
        return std::array<int, 3>{int(std::lround(rgbValues[0] * 255)),
                                  int(std::lround(rgbValues[1] * 255)),
                                  int(std::lround(rgbValues[2] * 255))};
      };
      int compared = 0;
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
                  smooth = smooth && std::abs((*near)[i] - (*centre)[i]) <= 12;
            }
          if (!smooth) continue;
          const uint8_t *p = b.at(x, y);
          ++compared;
          if (!centre) {
            ASSERT_EQ(p[3], 0) << "pixel " << x << "," << y << " should be unpainted";
            continue;
          }
          ASSERT_EQ(p[3], 255) << "pixel " << x << "," << y;
          for (int i = 0; i < 3; ++i)
            ASSERT_NEAR(p[i], (*centre)[i], 2) << "pixel " << x << "," << y << " channel " << i;
        }
      EXPECT_GT(compared, W * H / 4);
    }
  CGFunctionRelease(f);
}

// Components of other spaces go through the colour code as a fill of the same components does.
TEST_F(ShadingTest, EverySpaceConvertsAsItsFillColourDoes) {
  const CGFloat white[3] = {0.9505f, 1, 1.089f}, black[3] = {0, 0, 0};
  const CGFloat gamma[3] = {1.8f, 2.2f, 2.4f};
  const CGFloat matrix[9] = {0.4124f, 0.2126f, 0.0193f, 0.3576f, 0.7152f,
                             0.1192f, 0.1805f, 0.0722f, 0.9505f};
  const unsigned char table[3 * 4] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 200, 10};
  CGColorSpaceRef rgbBase = CGColorSpaceCreateDeviceRGB();
  struct Space {
    const char *name;
    CGColorSpaceRef space;
    std::function<void(double, CGFloat *)> components;
  } spaces[] = {
      {"gray", CGColorSpaceCreateDeviceGray(), [](double t, CGFloat *c) { c[0] = CGFloat(t); }},
      {"cmyk", CGColorSpaceCreateDeviceCMYK(),
       [](double t, CGFloat *c) {
         c[0] = CGFloat(t), c[1] = CGFloat(1 - t), c[2] = 0.2f, c[3] = 0.1f;
       }},
      {"lab", CGColorSpaceCreateLab(white, black, nullptr),
       [](double t, CGFloat *c) {
         c[0] = CGFloat(20 + 70 * t), c[1] = CGFloat(-60 + 120 * t), c[2] = 30;
       }},
      {"calibrated rgb", CGColorSpaceCreateCalibratedRGB(white, black, gamma, matrix),
       [](double t, CGFloat *c) { c[0] = CGFloat(t), c[1] = 0.5f, c[2] = CGFloat(1 - t); }},
      {"calibrated gray", CGColorSpaceCreateCalibratedGray(white, black, 2.2f),
       [](double t, CGFloat *c) { c[0] = CGFloat(t); }},
      {"indexed", CGColorSpaceCreateIndexed(rgbBase, 3, table),
       [](double t, CGFloat *c) { c[0] = CGFloat(std::floor(t * 3.999)); }},
  };
  constexpr int W = 200;
  for (Space &s : spaces) {
    SCOPED_TRACE(s.name);
    ASSERT_NE(s.space, 0u);
    Probe probe;
    CGFunctionRef f = CGFunctionCreate(&probe, 1, kUnit, 4, nullptr, &kCallbacks);
    // Four outputs: the spaces of fewer components take the rest as alpha, which must be 1.
    probe.compute = [&](const CGFloat *in, CGFloat *out) {
      out[0] = out[1] = out[2] = out[3] = 1;
      s.components(in[0], out);
    };
    CGShadingRef shading = CGShadingCreateAxial(s.space, {0, 0}, {W, 0}, f, false, false);
    ASSERT_NE(shading, 0u);
    Bitmap b(W, 1), fill(1, 1);
    CGContextDrawShading(b.context, shading);
    CGContextSetFillColorSpace(fill.context, s.space);
    for (int x : {3, 60, 110, 160, 196}) {
      double t = (x + 0.5) / W;
      CGFloat components[5] = {0, 0, 0, 0, 1};
      s.components(t, components);
      size_t n = CGColorSpaceGetNumberOfComponents(s.space);
      components[n] = 1;
      CGContextSetFillColor(fill.context, components);
      CGContextFillRect(fill.context, CGRectMake(0, 0, 1, 1));
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(b.at(x, 0)[i], fill.at(0, 0)[i], 3) << "x " << x << " channel " << i;
    }
    CGShadingRelease(shading);
    CGFunctionRelease(f);
    CGColorSpaceRelease(s.space);
  }
  CGColorSpaceRelease(rgbBase);
}

// Samples: within the device length of the gradient (one per pixel at most) and the cap; a
// linear ramp needs few stops of its own but is sampled on the grid.
TEST_F(ShadingTest, EvaluationsFollowTheDeviceLengthWithinTheCap) {
  Probe probe;
  probe.compute = [](const CGFloat *in, CGFloat *out) {
    out[0] = in[0], out[1] = CGFloat(0.5 + 0.5 * std::sin(40 * in[0])), out[2] = 0;
  };
  CGFunctionRef f = MakeFunction(probe, 3);
  struct Length {
    double userLength, scale;
  } lengths[] = {{1, 1}, {10, 1}, {200, 1}, {40, 5}, {5000, 1}, {100000, 1}};
  for (const Length &l : lengths) {
    SCOPED_TRACE(l.userLength * l.scale);
    CGShadingRef s = CGShadingCreateAxial(rgb, {0, 0}, {CGFloat(l.userLength), 0}, f, true, true);
    Bitmap b(16, 16);
    CGContextScaleCTM(b.context, CGFloat(l.scale), CGFloat(l.scale));
    probe.evaluations = 0;
    CGContextDrawShading(b.context, s);
    double device = l.userLength * l.scale;
    EXPECT_GE(probe.evaluations, 2);
    EXPECT_LE(probe.evaluations, std::max(2.0, std::floor(device) + 1));
    EXPECT_LE(probe.evaluations, int(kQorMaxShadingSamples));
    if (device >= 200) {
      EXPECT_GT(probe.evaluations, std::min(int(device / 8), int(kQorMaxShadingSamples) / 2))
          << "the grid";
    }
    CGShadingRelease(s);
  }
  // A gradient that goes nowhere paints nothing and asks for nothing.
  CGShadingRef point = CGShadingCreateAxial(rgb, {4, 4}, {4, 4}, f, true, true);
  CGShadingRef circle = CGShadingCreateRadial(rgb, {4, 4}, 3, {4, 4}, 3, f, true, true);
  Bitmap b(16, 16);
  probe.evaluations = 0;
  CGContextDrawShading(b.context, point);
  CGContextDrawShading(b.context, circle);
  EXPECT_EQ(probe.evaluations, 0);
  EXPECT_TRUE(std::all_of(b.bytes.begin(), b.bytes.end(), [](uint8_t v) { return v == 0; }));
  CGShadingRelease(point);
  CGShadingRelease(circle);
  CGFunctionRelease(f);
}

// Geometry far outside what a device shows, or nearly degenerate, draws in bounded work.
TEST_F(ShadingTest, ExtremeGeometryDrawsWithinTheCap) {
  Probe probe;
  probe.compute = [](const CGFloat *in, CGFloat *out) { out[0] = in[0], out[1] = out[2] = 0.5f; };
  CGFunctionRef f = MakeFunction(probe, 3);
  const Case cases[] = {
      {"huge axial", false, {-1e30f, 0}, {1e30f, 1}, 0, 0},
      {"tiny axial", false, {4, 4}, {4, 4.000001f}, 0, 0},
      {"huge radii", true, {8, 8}, {8, 8}, 0, 1e30f},
      {"far centres", true, {-1e25f, 3}, {1e25f, 3}, 1, 2},
      {"near-tangent cone", true, {0, 8}, {16, 8}, 4, 4.001f},
      {"tiny radii apart", true, {2, 2}, {14, 14}, 0, 1e-6f},
  };
  for (const Case &c : cases)
    for (int extend = 0; extend < 4; ++extend) {
      SCOPED_TRACE(c.name);
      CGShadingRef s = Make(c, rgb, f, extend & 1, extend & 2);
      ASSERT_NE(s, 0u);
      Bitmap b(16, 16);
      CGContextRotateCTM(b.context, 0.3f);
      probe.evaluations = 0;
      CGContextDrawShading(b.context, s);
      EXPECT_LE(probe.evaluations, int(kQorMaxShadingSamples));
      CGShadingRelease(s);
    }
  CGFunctionRelease(f);
}

// A callback that stops the drawing ends the sampling at once and nothing is painted; one that
// releases the shading being drawn does not pull it from under the drawing.
TEST_F(ShadingTest, CallbacksCanStopTheDrawingOrReleaseTheShading) {
  Probe probe;
  probe.compute = [&](const CGFloat *, CGFloat *out) {
    out[0] = out[1] = out[2] = 1;
    if (probe.evaluations == 3) QorFunctionStopEvaluating();
  };
  CGFunctionRef f = MakeFunction(probe, 3);
  CGShadingRef s = CGShadingCreateAxial(rgb, {0, 0}, {64, 0}, f, true, true);
  Bitmap b(64, 4);
  CGContextDrawShading(b.context, s);
  EXPECT_EQ(probe.evaluations, 3);
  EXPECT_TRUE(std::all_of(b.bytes.begin(), b.bytes.end(), [](uint8_t v) { return v == 0; }));
  probe.evaluations = 100;  // no more stops: the next drawing paints
  CGContextDrawShading(b.context, s);
  EXPECT_EQ(b.at(10, 1)[3], 255);

  Bitmap other(64, 4);
  bool released = false;
  probe.compute = [&](const CGFloat *, CGFloat *out) {
    out[0] = 1;
    if (!released) CGShadingRelease(s), released = true;
  };
  CGContextDrawShading(other.context, s);
  EXPECT_EQ(other.at(10, 1)[0], 255);
  EXPECT_EQ(probe.releases, 0);
  CGFunctionRelease(f);
  EXPECT_EQ(probe.releases, 1);
}

// The state's clip, alpha and blend mode apply; a layout converted around drawing gives the
// pixels the native one gives, and leaves every pixel outside the shading's box as it was.
TEST_F(ShadingTest, StateAndConvertedLayouts) {
  Probe probe;
  probe.compute = [](const CGFloat *in, CGFloat *out) {
    out[0] = in[0], out[1] = 0.25f, out[2] = 1 - in[0], out[3] = 0.8f;
  };
  CGFunctionRef f = MakeFunction(probe, 4);
  CGShadingRef radial = CGShadingCreateRadial(rgb, {16, 16}, 2, {16, 16}, 10, f, false, false);
  auto draw = [&](Bitmap &b) {
    CGContextClipToRect(b.context, CGRectMake(0, 0, 20, 32));
    CGContextSetAlpha(b.context, 0.5f);
    CGContextDrawShading(b.context, radial);
  };
  Bitmap native(32, 32, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  Bitmap converted(32, 32, kCGImageAlphaPremultipliedLast);  // RGBA bytes: converted
  std::fill(native.bytes.begin(), native.bytes.end(), 0);
  for (size_t i = 0; i < converted.bytes.size(); ++i)
    converted.bytes[i] = uint8_t(i % 4 == 3 ? 255 : 0);
  for (size_t i = 0; i < native.bytes.size(); i += 4) native.bytes[i + 3] = 255;
  std::vector<uint8_t> before = converted.bytes;
  draw(native);
  draw(converted);
  int painted = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t *n = native.at(x, y), *c = converted.at(x, y);  // B G R A against R G B A
      EXPECT_NEAR(c[0], n[2], 1);
      EXPECT_NEAR(c[1], n[1], 1);
      EXPECT_NEAR(c[2], n[0], 1);
      EXPECT_EQ(c[3], 255);
      if (x >= 20 || std::hypot(x + 0.5 - 16, y + 0.5 - 16) > 11)
        EXPECT_TRUE(std::equal(c, c + 4, &before[(size_t(y) * 32 + x) * 4])) << x << "," << y;
      else if (c[0] || c[1] || c[2])
        ++painted;
    }
  EXPECT_GT(painted, 150);
  // Alpha 0.8 * 0.5 over black: green is 0.25 * 0.4 of full.
  EXPECT_NEAR(converted.at(16, 10)[1], 26, 1);
  CGShadingRelease(radial);
  CGFunctionRelease(f);
}

}  // namespace
