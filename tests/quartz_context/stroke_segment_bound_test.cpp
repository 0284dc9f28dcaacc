// Whether a curved stroke is made in pieces is decided by a bound on its segments taken from
// the control points, without flattening the path. A stroke the bound puts under the piece size
// is given to cairo whole, so the bound must never fall below the segments cairo really
// flattens the path into: tight and loose tolerances, degenerate curves, huge ones and wide pens.
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "context_fixture.h"

namespace {

struct Curve {
  CGPoint start, control1, control2, end;
  bool quad = false;  // control1 alone
};

struct BoundCase {
  const char *name;
  std::vector<Curve> curves;  // one subpath each
  CGFloat flatness = 1;
  CGFloat lineWidth = 1;
  CGFloat scale = 1;
};

// A wave of n cubic pieces along one subpath.
std::vector<Curve> wave(int n, CGFloat height) {
  std::vector<Curve> w;
  for (int i = 0; i < n; ++i) {
    CGFloat x = 2 + i * 6;
    w.push_back({{x, 32}, {x + 2, 32 + height}, {x + 4, 32 - height}, {x + 6, 32}});
  }
  return w;
}

const BoundCase kCases[] = {
    {"quarter circle, finest flatness", {{{10, 50}, {10, 22}, {22, 10}, {50, 10}}}, 0.1},
    {"quarter circle, default flatness", {{{10, 50}, {10, 22}, {22, 10}, {50, 10}}}},
    {"quarter circle, loose flatness", {{{10, 50}, {10, 22}, {22, 10}, {50, 10}}}, 100},
    {"an S bent hard, tight", {{{2, 2}, {120, 2}, {-60, 62}, {62, 62}}}, 0.2},
    {"control points crossed (a cusp)", {{{0, 0}, {60, 60}, {0, 60}, {60, 0}}}, 0.3},
    {"every point the same", {{{20, 20}, {20, 20}, {20, 20}, {20, 20}}}},
    {"control points on the chord", {{{0, 0}, {10, 10}, {20, 20}, {30, 30}}}, 0.1},
    {"control points past the ends of the chord", {{{10, 10}, {-40, -40}, {80, 80}, {30, 30}}}, 0.1},
    {"a quadratic curve", {{{4, 60}, {32, -40}, {}, {60, 60}, true}}, 0.1},
    {"huge width", {{{10, 50}, {10, 22}, {22, 10}, {50, 10}}}, 1, 10000},
    {"huge curve, scaled up a thousand times", {{{1, 5}, {1, 2}, {2, 1}, {5, 1}}}, 0.5, 1, 1000},
    {"tiny curve, scaled down", {{{100, 500}, {100, 220}, {220, 100}, {500, 100}}}, 0.1, 1, 0.01},
    {"a wave of forty pieces", wave(40, 12), 0.1},
    {"a wave of flat pieces", wave(40, 0.001)},
};

void PrintTo(const BoundCase &k, std::ostream *os) { *os << k.name; }

class StrokeSegmentBound : public testing::TestWithParam<BoundCase> {};

TEST_P(StrokeSegmentBound, IsNeverBelowWhatCairoFlattens) {
  const BoundCase &k = GetParam();
  std::vector<unsigned char> memory(64 * 64 * 4);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c = CGBitmapContextCreate(memory.data(), 64, 64, 8, 64 * 4, rgb,
                                         kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  ASSERT_TRUE(c);
  CGContextSetFlatness(c, k.flatness);
  CGContextSetLineWidth(c, k.lineWidth);
  CGContextScaleCTM(c, k.scale, k.scale);
  CGContextBeginPath(c);
  for (const Curve &curve : k.curves) {
    CGContextMoveToPoint(c, curve.start.x, curve.start.y);
    if (curve.quad)
      CGContextAddQuadCurveToPoint(c, curve.control1.x, curve.control1.y, curve.end.x,
                                   curve.end.y);
    else
      CGContextAddCurveToPoint(c, curve.control1.x, curve.control1.y, curve.control2.x,
                               curve.control2.y, curve.end.x, curve.end.y);
  }
  size_t bound = 0, flattened = 0;
  QorContextStrokeSegmentCounts(c, &bound, &flattened);
  EXPECT_GE(flattened, 2 * k.curves.size()) << "a move and at least one line per curve";
  EXPECT_GE(bound, flattened);
  EXPECT_LT(bound, SIZE_MAX) << "every case is in reach";
  CGContextRelease(c);
}

INSTANTIATE_TEST_SUITE_P(Curves, StrokeSegmentBound, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BoundCase> &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

TEST(StrokeSegmentBound, AReferenceToNoContextCountsNothing) {
  size_t bound = 7, flattened = 7;
  QorContextStrokeSegmentCounts(0, &bound, &flattened);
  EXPECT_EQ(bound, 0u);
  EXPECT_EQ(flattened, 0u);
}

}  // namespace
