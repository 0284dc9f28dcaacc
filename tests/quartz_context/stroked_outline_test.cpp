// The outline ReplacePathWithStrokedPath leaves is the boundary of the stroke: filling it with
// either rule paints what stroking paints, with no holes where segments, joins and caps meet.
#include <functional>

#include "context_fixture.h"

namespace {

struct OutlineCase {
  const char *name;
  CGLineCap cap;
  CGLineJoin join;
  float width;
  std::vector<CGFloat> dash;
  std::function<void(CGContextRef)> addPath;
};

enum class Paint { Stroke, FillOutline, EOFillOutline };

// Paints the case in white into a fresh 48x48 bitmap, drawn under a non-uniform scale; returns
// the alpha of each pixel.
std::vector<int> paintCase(const OutlineCase &s, Paint how) {
  std::vector<unsigned char> memory(48 * 48 * 4, 0);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c =
      CGBitmapContextCreate(memory.data(), 48, 48, 8, 48 * 4, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
  CGContextSetRGBFillColor(c, 1, 1, 1, 1);
  CGContextSetLineCap(c, s.cap);
  CGContextSetLineJoin(c, s.join);
  CGContextSetLineWidth(c, s.width);
  CGContextSetLineDash(c, 0, s.dash.data(), s.dash.size());
  CGContextScaleCTM(c, 1, 0.9f);
  s.addPath(c);
  if (how == Paint::Stroke) {
    CGContextStrokePath(c);
  } else {
    CGContextReplacePathWithStrokedPath(c);
    if (how == Paint::FillOutline)
      CGContextFillPath(c);
    else
      CGContextEOFillPath(c);
  }
  CGContextRelease(c);
  std::vector<int> alpha;
  for (size_t i = 3; i < memory.size(); i += 4) alpha.push_back(memory[i]);
  return alpha;
}

int worstDifference(const std::vector<int> &a, const std::vector<int> &b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

void zigzag(CGContextRef c) {
  CGContextMoveToPoint(c, 6, 8);
  CGContextAddLineToPoint(c, 40, 14);
  CGContextAddLineToPoint(c, 12, 40);
  CGContextAddLineToPoint(c, 30, 46);
}

void triangle(CGContextRef c) {
  CGContextMoveToPoint(c, 8, 8);
  CGContextAddLineToPoint(c, 40, 12);
  CGContextAddLineToPoint(c, 20, 44);
  CGContextClosePath(c);
}

void rectangle(CGContextRef c) { CGContextAddRect(c, CGRectMake(9, 9, 30, 34)); }

TEST(StrokedOutline, BothFillRulesPaintTheStroke) {
  const OutlineCase cases[] = {
      {"rectangle", kCGLineCapButt, kCGLineJoinMiter, 8, {}, rectangle},
      {"open butt", kCGLineCapButt, kCGLineJoinMiter, 6, {}, zigzag},
      {"open round", kCGLineCapRound, kCGLineJoinRound, 6, {}, zigzag},
      {"open square", kCGLineCapSquare, kCGLineJoinBevel, 6, {}, zigzag},
      {"triangle miter", kCGLineCapButt, kCGLineJoinMiter, 5, {}, triangle},
      {"triangle round", kCGLineCapButt, kCGLineJoinRound, 5, {}, triangle},
      {"triangle bevel", kCGLineCapButt, kCGLineJoinBevel, 5, {}, triangle},
      {"circle",
       kCGLineCapButt,
       kCGLineJoinMiter,
       6,
       {},
       [](CGContextRef c) { CGContextAddEllipseInRect(c, CGRectMake(8, 8, 32, 36)); }},
      {"dashed rectangle", kCGLineCapRound, kCGLineJoinMiter, 4, {12, 5}, rectangle},
      {"dotted rectangle", kCGLineCapRound, kCGLineJoinMiter, 4, {0, 8}, rectangle},
  };
  for (const OutlineCase &s : cases) {
    std::vector<int> stroked = paintCase(s, Paint::Stroke),
                     winding = paintCase(s, Paint::FillOutline),
                     evenOdd = paintCase(s, Paint::EOFillOutline);
    int painted = 0;
    for (int a : stroked) painted += a > 128;
    EXPECT_GT(painted, 100) << s.name;
    EXPECT_LE(worstDifference(winding, evenOdd), 8) << s.name;
    EXPECT_LE(worstDifference(stroked, evenOdd), 40) << s.name;  // edge pixels: flattening only
  }
}

// Shapes whose stroke boundary cannot be walked as simple offset contours: the winding rule
// must still paint exactly the stroke.
TEST(StrokedOutline, WindingFillPaintsTheStrokeWhereTheOutlineOverlapsItself) {
  const OutlineCase cases[] = {
      {"bow tie",
       kCGLineCapButt,
       kCGLineJoinMiter,
       5,
       {},
       [](CGContextRef c) {
         CGContextMoveToPoint(c, 8, 8);
         CGContextAddLineToPoint(c, 40, 40);
         CGContextAddLineToPoint(c, 40, 8);
         CGContextAddLineToPoint(c, 8, 40);
         CGContextClosePath(c);
       }},
      {"narrow U",
       kCGLineCapRound,
       kCGLineJoinRound,
       8,
       {},
       [](CGContextRef c) {
         CGContextMoveToPoint(c, 20, 40);
         CGContextAddLineToPoint(c, 20, 10);
         CGContextAddLineToPoint(c, 26, 10);
         CGContextAddLineToPoint(c, 26, 40);
       }},
      {"doubling back",
       kCGLineCapSquare,
       kCGLineJoinMiter,
       6,
       {},
       [](CGContextRef c) {
         CGContextMoveToPoint(c, 8, 20);
         CGContextAddLineToPoint(c, 40, 20);
         CGContextAddLineToPoint(c, 16, 20);
       }},
      {"short leg at an inner corner",
       kCGLineCapButt,
       kCGLineJoinBevel,
       10,
       {},
       [](CGContextRef c) {
         CGContextMoveToPoint(c, 6, 10);
         CGContextAddLineToPoint(c, 40, 10);
         CGContextAddLineToPoint(c, 40, 13);
         CGContextAddLineToPoint(c, 6, 30);
       }},
      {"tight curve",
       kCGLineCapButt,
       kCGLineJoinRound,
       12,
       {},
       [](CGContextRef c) {
         CGContextMoveToPoint(c, 6, 10);
         CGContextAddQuadCurveToPoint(c, 44, 24, 6, 38);
       }},
      {"overlapping dashes", kCGLineCapRound, kCGLineJoinRound, 6, {5, 1}, triangle},
  };
  for (const OutlineCase &s : cases) {
    std::vector<int> stroked = paintCase(s, Paint::Stroke),
                     winding = paintCase(s, Paint::FillOutline);
    EXPECT_LE(worstDifference(stroked, winding), 40) << s.name;
  }
}

TEST(StrokedOutline, EvenOddContainmentCoversTheCornersOfAFrame) {
  unsigned char memory[64 * 48 * 4];
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c =
      CGBitmapContextCreate(memory, 64, 48, 8, 64 * 4, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  CGContextSetLineWidth(c, 8);
  CGContextAddRect(c, CGRectMake(16, 8, 40, 24));
  CGContextReplacePathWithStrokedPath(c);
  for (CGPoint p : {CGPointMake(17.5f, 9.5f), CGPointMake(54.5f, 30.5f), CGPointMake(13, 8),
                    CGPointMake(30, 10)}) {
    EXPECT_TRUE(CGContextPathContainsPoint(c, p, kCGPathEOFill)) << text(p);
    EXPECT_TRUE(CGContextPathContainsPoint(c, p, kCGPathFill)) << text(p);
  }
  EXPECT_FALSE(CGContextPathContainsPoint(c, CGPointMake(36, 20), kCGPathEOFill));
  EXPECT_FALSE(CGContextPathContainsPoint(c, CGPointMake(36, 20), kCGPathFill));
  EXPECT_FALSE(CGContextPathContainsPoint(c, CGPointMake(11, 8), kCGPathEOFill));
  CGContextRelease(c);
}

}  // namespace
