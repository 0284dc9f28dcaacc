// The outline ReplacePathWithStrokedPath leaves is the boundary of the stroke: filling it with
// either rule paints what stroking paints, with no holes where segments, joins and caps meet.
#include <functional>

#include "context_fixture.h"

namespace {

// A pen and a shape. addPath only builds the path, so the same case can be stroked or turned into
// an outline.
struct OutlineCase {
  const char *name;
  CGLineCap cap;
  CGLineJoin join;
  float width;
  std::vector<CGFloat> dash;
  std::function<void(CGContextRef)> addPath;
};

// The three ways to paint a case: stroke it, or replace the path by its outline and fill that by
// the winding or the even-odd rule.
enum class Paint { Stroke, FillOutline, EOFillOutline };

// Paints the case in white into a fresh size x size bitmap, drawn under a vertical scale (by
// default a non-uniform one); returns the alpha of each pixel, top row first.
std::vector<int> paintCase(const OutlineCase &s, Paint how, int size = 48, float yScale = 0.9f) {
  std::vector<unsigned char> memory;
  CGContextRef c = WhiteLineContext(memory, size, {s.cap, s.join, s.width, s.dash, 0}, yScale);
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
  // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
  for (size_t i = 3; i < memory.size(); i += 4) alpha.push_back(memory[i]);
  return alpha;
}

// Returns the largest difference of any single pixel, on the 0 to 255 scale, so one small hole
// counts even if the rest matches. Both lists must come from bitmaps of the same size.
int worstDifference(const std::vector<int> &a, const std::vector<int> &b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// An open path with two corners, which brings both caps and joins into play.
void zigzag(CGContextRef c) {
  CGContextMoveToPoint(c, 6, 8);
  CGContextAddLineToPoint(c, 40, 14);
  CGContextAddLineToPoint(c, 12, 40);
  CGContextAddLineToPoint(c, 30, 46);
}

// Closed, so an undashed stroke has three joins and no caps.
void triangle(CGContextRef c) {
  CGContextMoveToPoint(c, 8, 8);
  CGContextAddLineToPoint(c, 40, 12);
  CGContextAddLineToPoint(c, 20, 44);
  CGContextClosePath(c);
}

void rectangle(CGContextRef c) { CGContextAddRect(c, CGRectMake(9, 9, 30, 34)); }

TEST(StrokedOutline, BothFillRulesPaintTheStroke) {
  // In the dashed case the round caps add 2 at either end, which leaves 1 of the 5-unit gap open.
  // In the dotted case the dashes have no length, and the caps alone make dots 4 wide, 8 apart.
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
    // Guards against blank bitmaps, which would agree with each other perfectly.
    int painted = 0;
    for (int a : stroked) painted += a > 128;
    EXPECT_GT(painted, 100) << s.name;
    // Both fills use the same outline, so the limit is tight: a part covered twice is solid under
    // the winding rule but a hole under even-odd.
    EXPECT_LE(worstDifference(winding, evenOdd), 8) << s.name;
    EXPECT_LE(worstDifference(stroked, evenOdd), 40) << s.name;  // edge pixels: flattening only
  }
}

// Shapes whose stroke boundary cannot be walked as simple offset contours: the winding rule
// must still paint exactly the stroke.
TEST(StrokedOutline, WindingFillPaintsTheStrokeWhereTheOutlineOverlapsItself) {
  // Even-odd is not compared here, as it would punch holes where the outline overlaps itself. The
  // last case overlaps by its dashes: caps reaching 3 from each side more than close a gap of 1.
  const OutlineCase cases[] = {
      {"bow tie",
       kCGLineCapButt,
       kCGLineJoinMiter,
       5,
       {},
       [](CGContextRef c) {
         // The two diagonals cross at (24, 24).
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
         // The legs are 6 apart and the pen is 8 wide, so their strokes overlap by 2.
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
         // The second segment runs back over the first, a turn of 180 degrees.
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
         // The middle leg is 3 long, shorter than half the pen width of 5, so the inner offsets of
         // its neighbours run past it.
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
         // At its tip the curve bends with a radius of about 5.2, less than half the pen width of
         // 6, so the inner offset folds over.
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

// A dash that starts exactly on a corner starts with its cap: no join reaches into the gap
// before it, whether the path is stroked or replaced by its stroke and filled.
TEST(StrokedOutline, ADashStartingOnACornerHasNoJoin) {
  // The pattern repeats every 35 units, so after 70 a new dash starts exactly on the corner. The
  // dashes on the first segment cover x 20 to 45 and 55 to 80.
  const OutlineCase corner{
      "dash on a corner", kCGLineCapButt, kCGLineJoinMiter, 4, {25, 10}, [](CGContextRef c) {
        CGContextMoveToPoint(c, 20, 20);
        CGContextAddLineToPoint(c, 90, 20);  // 70 long: a gap ends at 90
        CGContextAddLineToPoint(c, 55, 85);
      }};
  constexpr int kSize = 100;
  std::vector<int> stroked = paintCase(corner, Paint::Stroke, kSize, 1),
                   filled = paintCase(corner, Paint::FillOutline, kSize, 1);
  EXPECT_LE(worstDifference(stroked, filled), 8);
  // Takes user coordinates, where y points up, while the list starts with the top row: y = 20 is
  // row 79.
  auto alphaAt = [&](const std::vector<int> &alpha, int x, int y) {
    return alpha[size_t(kSize - 1 - y) * kSize + x];
  };
  // These four pixels lie on the outer side of the corner, where a miter join would paint and the
  // butt cap of the new dash does not reach.
  for (int x = 90; x < 92; ++x) {
    for (int y = 18; y < 20; ++y) {
      EXPECT_EQ(alphaAt(stroked, x, y), 0) << "stroked " << x << "," << y;
      EXPECT_EQ(alphaAt(filled, x, y), 0) << "filled " << x << "," << y;
    }
  }
  EXPECT_EQ(alphaAt(stroked, 85, 19), 0);    // the gap itself
  EXPECT_EQ(alphaAt(stroked, 30, 20), 255);  // the first dash
  EXPECT_GT(alphaAt(stroked, 88, 24), 128);  // the dash leaving the corner
}

TEST(StrokedOutline, EvenOddContainmentCoversTheCornersOfAFrame) {
  // Only containment is asked and nothing is painted, so the contents of the bitmap do not matter.
  unsigned char memory[64 * 48 * 4];
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c =
      CGBitmapContextCreate(memory, 64, 48, 8, 64 * 4, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  // A line of 8 around x 16 to 56, y 8 to 32 gives a frame from 12 to 60 by 4 to 36, with a hole
  // from 20 to 52 by 12 to 28.
  CGContextSetLineWidth(c, 8);
  CGContextAddRect(c, CGRectMake(16, 8, 40, 24));
  CGContextReplacePathWithStrokedPath(c);
  // The first two points are in opposite corners, where separate outlines for two sides would
  // overlap and cancel out under even-odd. The other two are on the left and bottom sides.
  for (CGPoint p : {CGPointMake(17.5f, 9.5f), CGPointMake(54.5f, 30.5f), CGPointMake(13, 8),
                    CGPointMake(30, 10)}) {
    EXPECT_TRUE(CGContextPathContainsPoint(c, p, kCGPathEOFill)) << text(p);
    EXPECT_TRUE(CGContextPathContainsPoint(c, p, kCGPathFill)) << text(p);
  }
  // The middle of the hole is outside under both rules, so the outline must have an inner contour
  // running against the outer one.
  EXPECT_FALSE(CGContextPathContainsPoint(c, CGPointMake(36, 20), kCGPathEOFill));
  EXPECT_FALSE(CGContextPathContainsPoint(c, CGPointMake(36, 20), kCGPathFill));
  // One unit beyond the outer edge at x = 12.
  EXPECT_FALSE(CGContextPathContainsPoint(c, CGPointMake(11, 8), kCGPathEOFill));
  CGContextRelease(c);
}

}  // namespace
