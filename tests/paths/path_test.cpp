// The platform's paths, called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "PathText.h"
#include "quartz/CGBitmapContext.h"
#include "quartz/CGColorSpace.h"
#include "quartz/CGContext.h"

namespace {

// Builds paths through the public CGPath calls and checks them either as the text PathText returns
// or through queries such as bounding box, containment and rectangle tests. The fixture gives each
// test an empty mutable path, releases it afterwards and compares the live object count with the
// one taken at the start. A test that creates further paths, contexts or colour spaces therefore
// has to release them itself before it ends. Expected values are worked out by hand, so a change
// in how elements are stored or rounded shows up as a changed string.
constexpr float kPi = 3.14159265f;

class PathTest : public ::testing::Test {
 protected:
  // The count is taken before the path is created and compared after it is released. The other
  // order would put the path itself into the baseline.
  void SetUp() override {
    live = QorCFLiveObjectCount();
    path = CGPathCreateMutable();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a null path.
    ASSERT_NE(path, 0u);
  }
  void TearDown() override {
    CGPathRelease(path);
    EXPECT_EQ(QorCFLiveObjectCount(), live) << "a path leaked";
  }
  std::string Text() const { return PathText(path); }
  // The transform comes last here so that it can be left out, while CGPathAddRect takes it before
  // the rectangle.
  void Rect(float x, float y, float w, float h, const CGAffineTransform *m = nullptr) {
    CGPathAddRect(path, m, CGRectMake(x, y, w, h));
  }
  // The first point becomes a move and the rest become lines, so each call opens a new subpath.
  // The points are only borrowed for the length of the call.
  void Lines(std::initializer_list<CGPoint> points) {
    CGPathAddLines(path, nullptr, std::data(points), points.size());
  }
  bool Contains(float x, float y, bool eoFill, const CGAffineTransform *m = nullptr) const {
    return CGPathContainsPoint(path, m, CGPointMake(x, y), eoFill);
  }

  CFIndex live = 0;
  CGMutablePathRef path = 0;
};

TEST_F(PathTest, BuildingWithAndWithoutTransform) {
  CGAffineTransform shift = CGAffineTransformMakeTranslation(10, 20);
  CGPathMoveToPoint(path, nullptr, 1, 2);
  // A transform applies to the points of its own call and is not remembered: 3,4 becomes 13,24
  // here, while the quadratic after it keeps its numbers. For the cubic, the control points are
  // shifted as well as the end point.
  CGPathAddLineToPoint(path, &shift, 3, 4);
  CGPathAddQuadCurveToPoint(path, nullptr, 5, 6, 7, 8);
  CGPathAddCurveToPoint(path, &shift, 0, 0, 1, 1, 2, 2);
  CGPathCloseSubpath(path);
  EXPECT_EQ(Text(), "M 1,2 L 13,24 Q 5,6 7,8 C 10,20 11,21 12,22 Z");
  EXPECT_FALSE(CGPathIsEmpty(path));
}

TEST_F(PathTest, SegmentsNeedACurrentPoint) {
  // An empty path has no current point to draw from. None of these five calls may invent one with
  // an implied move, and the close has no subpath to close.
  CGPathAddLineToPoint(path, nullptr, 1, 1);
  CGPathAddQuadCurveToPoint(path, nullptr, 1, 1, 2, 2);
  CGPathAddCurveToPoint(path, nullptr, 1, 1, 2, 2, 3, 3);
  CGPathAddArcToPoint(path, nullptr, 1, 1, 2, 0, 1);
  CGPathCloseSubpath(path);
  EXPECT_TRUE(CGPathIsEmpty(path));
  EXPECT_EQ(Text(), "");
}

TEST_F(PathTest, CurrentPointReturnsToTheSubpathStartAfterClose) {
  // An empty path answers with the zero point, so that value alone does not tell whether a current
  // point exists.
  EXPECT_TRUE(CGPointEqualToPoint(CGPathGetCurrentPoint(path), CGPointZero));
  Lines({{5, 5}, {10, 5}, {10, 10}});
  EXPECT_TRUE(CGPointEqualToPoint(CGPathGetCurrentPoint(path), CGPointMake(10, 10)));
  CGPathCloseSubpath(path);
  CGPathCloseSubpath(path);  // a second close adds nothing
  EXPECT_TRUE(CGPointEqualToPoint(CGPathGetCurrentPoint(path), CGPointMake(5, 5)));
  // A segment after a close starts the next subpath where the closed one started.
  CGPathAddLineToPoint(path, nullptr, 0, 0);
  EXPECT_EQ(Text(), "M 5,5 L 10,5 L 10,10 Z M 5,5 L 0,0");
}

TEST_F(PathTest, BoundingBoxIncludesControlPoints) {
  // With no points the box is the null rectangle, which is not the same as an empty rectangle at
  // the origin.
  EXPECT_TRUE(CGRectIsNull(CGPathGetBoundingBox(path)));
  CGPathMoveToPoint(path, nullptr, 0, 0);
  CGPathAddCurveToPoint(path, nullptr, 5, 40, -10, 20, 10, 0);
  CGPathAddQuadCurveToPoint(path, nullptr, 30, -5, 20, 0);
  // The box covers the control points, not the tighter curve. x runs from -10 (cubic control) to
  // 30 (quadratic control) and y from -5 to 40, which gives 40 by 45.
  EXPECT_TRUE(CGRectEqualToRect(CGPathGetBoundingBox(path), CGRectMake(-10, -5, 40, 45)));
}

TEST_F(PathTest, AddLinesAndAddRectsIgnoreMissingArrays) {
  // A null array is ignored even when the count says 3, and a real array with a count of 0 adds
  // not even a move.
  CGPathAddLines(path, nullptr, nullptr, 3);
  CGPoint one[] = {{1, 1}};
  CGPathAddLines(path, nullptr, one, 0);
  CGPathAddRects(path, nullptr, nullptr, 2);
  EXPECT_EQ(Text(), "");
  CGPathAddLines(path, nullptr, one, 1);
  // The second rectangle standardises to origin 3,5 and size 2 by 2. The scale of 2 then puts its
  // corners at 6,10 and 10,14.
  CGRect rects[] = {CGRectMake(0, 0, 1, 1), CGRectMake(5, 5, -2, 2)};
  CGAffineTransform scale = CGAffineTransformMakeScale(2, 2);
  CGPathAddRects(path, &scale, rects, 2);
  // A rectangle of negative size is added as its standardised rectangle.
  EXPECT_EQ(Text(), "M 1,1 M 0,0 L 2,0 L 2,2 L 0,2 Z M 6,10 L 10,10 L 10,14 L 6,14 Z");
}

TEST_F(PathTest, NonFiniteValuesAreLeftOut) {
  float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  // This move is dropped, so the path is still empty when the finite arc comes. That is why the
  // arc opens with a move and not with a joining line.
  CGPathMoveToPoint(path, nullptr, inf, nan);
  CGPathAddArc(path, nullptr, 0, 0, nan, 0, inf, false);
  CGPathAddArc(path, nullptr, 0, 0, 1, 0, kPi, false);
  // The half circle has left a current point by now, so this call is refused for its values and
  // not for want of a starting point.
  CGPathAddArcToPoint(path, nullptr, nan, 0, 1, inf, -3);
  CGPathAddEllipseInRect(path, nullptr, CGRectNull);
  // Only the finite half circle is left.
  EXPECT_EQ(Text().substr(0, 7), "M 1,0 C");
  EXPECT_EQ(CGPathGetBoundingBox(path).size.width, 2);
  // A transform that overflows float leaves the point out too.
  CGAffineTransform huge = CGAffineTransformMakeScale(1e30f, 1e30f);
  // Both inputs are finite, but 1e20 times 1e30 is 1e50, far above the largest float of about
  // 3.4e38. The check has to look at the transformed point.
  CGPathAddLineToPoint(path, &huge, 1e20f, 0);
  EXPECT_EQ(Text().find("inf"), std::string::npos);
}

TEST_F(PathTest, ReferencesThatAreNotMutablePaths) {
  CGPathMoveToPoint(path, nullptr, 1, 1);
  CGPathRef frozen = CGPathCreateCopy(path);
  CGPathAddLineToPoint(frozen, nullptr, 2, 2);  // an immutable path refuses to change
  CGPathAddPath(frozen, nullptr, path);
  EXPECT_EQ(PathText(frozen), "M 1,1");
  EXPECT_TRUE(QorCFIsMutable(path));
  EXPECT_FALSE(QorCFIsMutable(frozen));
  CGPathRelease(frozen);
  // Released and never-issued references do nothing.
  for (CGPathRef bad : {frozen, CGPathRef(12345), CGPathRef(0)}) {
    CGPathMoveToPoint(bad, nullptr, 1, 1);
    EXPECT_TRUE(CGPathIsEmpty(bad));
    EXPECT_FALSE(CGPathIsRect(bad, nullptr));
    // Even compared with itself, a reference that names no path is unequal.
    EXPECT_FALSE(CGPathEqualToPath(bad, bad));
    EXPECT_EQ(CGPathCreateCopy(bad), 0u);
    EXPECT_EQ(CGPathRetain(bad), 0u);
    EXPECT_TRUE(CGRectIsNull(CGPathGetBoundingBox(bad)));
    // For the frozen path this is a second release. It must not lower the live count, which
    // TearDown would notice.
    CGPathRelease(bad);
  }
}

TEST_F(PathTest, CopiesAreIndependent) {
  Rect(0, 0, 2, 2);
  CGPathRef copy = CGPathCreateCopy(path);
  CGMutablePathRef mutableCopy = CGPathCreateMutableCopy(copy);
  EXPECT_TRUE(CGPathEqualToPath(path, copy));
  EXPECT_TRUE(CGPathEqualToPath(copy, mutableCopy));
  // Both the source and the mutable copy are changed after copying, so shared storage would show
  // up in the text of the immutable copy between them.
  CGPathAddLineToPoint(path, nullptr, 9, 9);
  CGPathMoveToPoint(mutableCopy, nullptr, 4, 4);
  EXPECT_FALSE(CGPathEqualToPath(path, copy));
  EXPECT_EQ(PathText(copy), "M 0,0 L 2,0 L 2,2 L 0,2 Z");
  EXPECT_EQ(PathText(mutableCopy), "M 0,0 L 2,0 L 2,2 L 0,2 Z M 4,4");
  // The copy keeps the closed state: a line continues from the subpath's start.
  CGMutablePathRef again = CGPathCreateMutableCopy(copy);
  CGPathAddLineToPoint(again, nullptr, 1, 0);
  EXPECT_EQ(PathText(again), "M 0,0 L 2,0 L 2,2 L 0,2 Z M 0,0 L 1,0");
  for (CGPathRef p : {copy, CGPathRef(mutableCopy), CGPathRef(again)}) CGPathRelease(p);
}

TEST_F(PathTest, AddPathTransformsAndMayAddItself) {
  Lines({{0, 0}, {1, 0}});
  CGPathCloseSubpath(path);
  CGAffineTransform shift = CGAffineTransformMakeTranslation(5, 0);
  // Source and destination are the same path. The elements to add must be those present before the
  // call, because walking the path while it grows would meet the new elements too. Exactly one
  // shifted copy is expected.
  CGPathAddPath(path, &shift, path);
  EXPECT_EQ(Text(), "M 0,0 L 1,0 Z M 5,0 L 6,0 Z");
  CGPathAddPath(path, nullptr, 0);
  EXPECT_EQ(Text(), "M 0,0 L 1,0 Z M 5,0 L 6,0 Z");
}

// The loop compares the result of every accepted case with the one rectangle 0,0 of size 4 by 3,
// so a new case with isRect set has to describe that rectangle.
struct RectCase {
  const char *name;
  std::vector<CGPoint> points;  // a move, then lines
  bool close;
  bool isRect;
};

TEST_F(PathTest, IsRectRecognisesRectanglesOnly) {
  // Three lines are enough, or four if the last returns to the start, in either direction and with
  // or without a close. The five-line case fails although its first four lines trace the
  // rectangle.
  const RectCase cases[] = {
      {"counterclockwise from the origin", {{0, 0}, {4, 0}, {4, 3}, {0, 3}}, true, true},
      {"clockwise from the origin", {{0, 0}, {0, 3}, {4, 3}, {4, 0}}, true, true},
      {"from the far corner", {{4, 3}, {0, 3}, {0, 0}, {4, 0}}, true, true},
      {"vertical first from a side corner", {{4, 0}, {4, 3}, {0, 3}, {0, 0}}, false, true},
      {"four lines back to the start", {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}}, true, true},
      {"four lines, open", {{0, 3}, {4, 3}, {4, 0}, {0, 0}, {0, 3}}, false, true},
      {"fourth line elsewhere", {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 1}}, true, false},
      {"skewed", {{0, 0}, {4, 0}, {5, 3}, {1, 3}}, true, false},
      {"two lines", {{0, 0}, {4, 0}, {4, 3}}, true, false},
      {"five lines", {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}, {4, 0}}, false, false},
  };
  for (const RectCase &c : cases) {
    CGMutablePathRef p = CGPathCreateMutable();
    CGPathAddLines(p, nullptr, c.points.data(), c.points.size());
    if (c.close) CGPathCloseSubpath(p);
    // These values match no expected result, so they show that the output is left alone when the
    // answer is no.
    CGRect rect = CGRectMake(-1, -1, -1, -1);
    EXPECT_EQ(CGPathIsRect(p, &rect), c.isRect) << c.name;
    if (c.isRect)
      EXPECT_TRUE(CGRectEqualToRect(rect, CGRectMake(0, 0, 4, 3))) << c.name;
    else
      EXPECT_TRUE(CGRectEqualToRect(rect, CGRectMake(-1, -1, -1, -1))) << c.name;
    CGPathRelease(p);
  }
  Rect(1, 2, 3, 4);
  EXPECT_TRUE(CGPathIsRect(path, nullptr));
  // The quadratic after the closed rectangle adds further elements, and a path holding more than
  // the rectangle is no longer one.
  CGPathAddQuadCurveToPoint(path, nullptr, 0, 0, 1, 1);
  EXPECT_FALSE(CGPathIsRect(path, nullptr));
}

TEST_F(PathTest, ContainsPointByRule) {
  // Two squares turning the same way: the winding number is 2 in the middle.
  Rect(0, 0, 30, 30);
  Rect(10, 10, 10, 10);
  EXPECT_TRUE(Contains(15, 15, false));
  EXPECT_FALSE(Contains(15, 15, true));
  EXPECT_TRUE(Contains(5, 5, true));
  EXPECT_FALSE(Contains(35, 5, false));
  // An inner square turning the other way cancels the outer one under both rules.
  CGMutablePathRef opposite = CGPathCreateMutable();
  CGPathAddRect(opposite, nullptr, CGRectMake(0, 0, 30, 30));
  // This order runs clockwise against the counterclockwise outer square. At 15,15 the winding
  // number is 1 - 1 = 0 and the number of crossings is 2, so both rules say outside. The point
  // 25,15 lies in the outer square alone.
  CGPoint inner[] = {{10, 10}, {10, 20}, {20, 20}, {20, 10}};
  CGPathAddLines(opposite, nullptr, inner, 4);  // open: counted as closed
  EXPECT_FALSE(CGPathContainsPoint(opposite, nullptr, CGPointMake(15, 15), false));
  EXPECT_FALSE(CGPathContainsPoint(opposite, nullptr, CGPointMake(15, 15), true));
  EXPECT_TRUE(CGPathContainsPoint(opposite, nullptr, CGPointMake(25, 15), false));
  CGPathRelease(opposite);
}

TEST_F(PathTest, ContainsPointEdgesAndTransform) {
  Rect(0, 0, 10, 10);
  // The edges at x = 0 and y = 0 belong to the shape and those at x = 10 and y = 10 do not. With
  // this rule a point on the common edge of two adjoining rectangles lies in exactly one of them.
  struct Case {
    float x, y;
    bool inside;
  } cases[] = {{0, 5, true}, {10, 5, false}, {5, 0, true}, {5, 10, false}, {9.999f, 9.999f, true}};
  for (const Case &c : cases) EXPECT_EQ(Contains(c.x, c.y, false), c.inside) << c.x << "," << c.y;
  // The transform moves the point before the test.
  CGAffineTransform shift = CGAffineTransformMakeTranslation(100, 0);
  // The point -95 moves to 5, which is inside, while 5 in the next check moves to 105, which is
  // outside.
  EXPECT_TRUE(Contains(-95, 5, false, &shift));
  EXPECT_FALSE(Contains(5, 5, false, &shift));
}

TEST_F(PathTest, ContainsPointFollowsCurvesClosely) {
  CGPathAddEllipseInRect(path, nullptr, CGRectMake(-100, -100, 200, 200));
  // The cubic circle lies within 0.03 of the true one at radius 100: test just inside and just
  // outside it along several directions.
  for (float angle = 0.1f; angle < 2 * kPi; angle += 0.7f) {
    // The test radii leave 0.1 on each side, more than the 0.03 of the cubic approximation. A
    // failure here points to curves being flattened too coarsely.
    float c = std::cos(angle), s = std::sin(angle);
    EXPECT_TRUE(Contains(99.9f * c, 99.9f * s, false)) << angle;
    EXPECT_FALSE(Contains(100.1f * c, 100.1f * s, false)) << angle;
  }
  // A quadratic bulge: points under its peak are inside the closed shape.
  CGMutablePathRef bump = CGPathCreateMutable();
  CGPathMoveToPoint(bump, nullptr, 0, 0);
  CGPathAddQuadCurveToPoint(bump, nullptr, 5, 10, 10, 0);  // peak at y = 5
  // The open curve is closed by the straight line from 10,0 back to 0,0. The two test heights are
  // only 0.01 from the peak, so flattening must be finer than that.
  EXPECT_TRUE(CGPathContainsPoint(bump, nullptr, CGPointMake(5, 4.99f), true));
  EXPECT_FALSE(CGPathContainsPoint(bump, nullptr, CGPointMake(5, 5.01f), true));
  CGPathRelease(bump);
}

TEST_F(PathTest, EllipseAndArcs) {
  // The centre is 10,5 and the radii are 10 and 5. Control points sit 0.5523 of a radius from the
  // quarter points, so 10 + 5.5228 = 15.5228 and 5 + 2.7614 = 7.7614. Drawing starts at the
  // rightmost point.
  CGPathAddEllipseInRect(path, nullptr, CGRectMake(0, 0, 20, 10));
  EXPECT_EQ(Text(),
            "M 20,5 C 20,7.7614 15.5228,10 10,10 C 4.4772,10 0,7.7614 0,5 "
            "C 0,2.2386 4.4772,0 10,0 C 15.5228,0 20,2.2386 20,5 Z");

  struct ArcCase {
    const char *name;
    float start, end;
    bool clockwise;
    const char *text;
  } cases[] = {
      {"quarter counterclockwise", 0, kPi / 2, false, "M 1,0 C 1,0.5523 0.5523,1 0,1"},
      {"quarter clockwise", 0, -kPi / 2, true, "M 1,0 C 1,-0.5523 0.5523,-1 0,-1"},
      {"backwards counterclockwise goes the long way", 0, -kPi / 2, false,
       "M 1,0 C 1,0.5523 0.5523,1 0,1 C -0.5523,1 -1,0.5523 -1,0 C -1,-0.5523 -0.5523,-1 0,-1"},
      {"no sweep", 1, 1, false, "M 0.5403,0.8415"},
  };
  for (const ArcCase &c : cases) {
    CGMutablePathRef p = CGPathCreateMutable();
    // Angle 0 to -kPi / 2 counterclockwise sweeps three quarters of a turn, hence three cubics.
    // With no sweep only the move to cos 1, sin 1 remains.
    CGPathAddArc(p, nullptr, 0, 0, 1, c.start, c.end, c.clockwise);
    EXPECT_EQ(PathText(p), c.text) << c.name;
    CGPathRelease(p);
  }
  // More than a full turn draws one circle; an arc after a point is joined by a line.
  CGMutablePathRef p = CGPathCreateMutable();
  CGPathMoveToPoint(p, nullptr, 5, 5);
  // The angle 7 pi points to -2,0, yet the path must end at 2,0. The sweep is cut to one full turn
  // of four quarter curves, so the end follows from the cut sweep and not from the end angle.
  CGPathAddArc(p, nullptr, 0, 0, 2, 0, 7 * kPi, false);
  std::string circle = PathText(p);
  EXPECT_EQ(circle.substr(0, 16), "M 5,5 L 2,0 C 2,");
  EXPECT_EQ(std::count(circle.begin(), circle.end(), 'C'), 4);
  EXPECT_NEAR(CGPathGetCurrentPoint(p).x, 2, 1e-6);
  EXPECT_NEAR(CGPathGetCurrentPoint(p).y, 0, 1e-6);
  CGPathRelease(p);
}

TEST_F(PathTest, ArcToPointRoundsACorner) {
  CGPathMoveToPoint(path, nullptr, 0, 0);
  // With radius 2 the arc touches the sides at 8,0 and 10,2. The control points lie 2 * 0.5523 =
  // 1.1046 beyond these, at 9.1046,0 and 10,0.8954.
  CGPathAddArcToPoint(path, nullptr, 10, 0, 10, 10, 2);   // left turn
  CGPathAddArcToPoint(path, nullptr, 10, 20, 10, 30, 5);  // straight on: a line
  EXPECT_EQ(Text(), "M 0,0 L 8,0 C 9.1046,0 10,0.8954 10,2 L 10,20");
  // Under a transform the corner is found in the caller's coordinates.
  CGMutablePathRef p = CGPathCreateMutable();
  CGAffineTransform scale = CGAffineTransformMakeScale(2, 2);
  CGPathMoveToPoint(p, &scale, 0, 10);
  // The stored current point 0,20 is 0,10 to the caller. There, radius 2 touches at 0,2 and 2,0,
  // and scaling by 2 gives the 0,4 and 4,0 in the text.
  CGPathAddArcToPoint(p, &scale, 0, 0, 10, 0, 2);
  EXPECT_EQ(PathText(p), "M 0,20 L 0,4 C 0,1.7909 1.7909,0 4,0");
  CGPathRelease(p);
}

// Appends each element as its type number, its points and a semicolon. Coordinates are cut to int,
// so the paths walked with it should use whole numbers.
void Collect(void *info, const CGPathElement *element) {
  auto *out = static_cast<std::string *>(info);
  // Number of points for each element type, indexed by the type: move, line, quadratic, cubic,
  // close. Reading more than this from element->points would run past what the element holds.
  static const int kPoints[] = {1, 1, 2, 3, 0};
  *out += std::to_string(element->type);
  for (int i = 0; i < kPoints[element->type]; ++i)
    *out += " " + std::to_string(int(element->points[i].x)) + "," +
            std::to_string(int(element->points[i].y));
  *out += ";";
}

TEST_F(PathTest, ApplyWalksEveryElement) {
  CGPathMoveToPoint(path, nullptr, 1, 2);
  CGPathAddLineToPoint(path, nullptr, 3, 4);
  CGPathAddQuadCurveToPoint(path, nullptr, 5, 6, 7, 8);
  CGPathAddCurveToPoint(path, nullptr, 9, 10, 11, 12, 13, 14);
  CGPathCloseSubpath(path);
  std::string walked;
  CGPathApply(path, &walked, Collect);
  EXPECT_EQ(walked, "0 1,2;1 3,4;2 5,6 7,8;3 9,10 11,12 13,14;4;");
  // Collect appends to the string, so an unchanged string proves that neither the null callback
  // nor the null path led to a call.
  CGPathApply(path, &walked, nullptr);
  CGPathApply(0, &walked, Collect);
  EXPECT_EQ(walked, "0 1,2;1 3,4;2 5,6 7,8;3 9,10 11,12 13,14;4;");
}

TEST_F(PathTest, ContextAddPathUsesUserSpace) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  // The context draws straight into this memory, so the vector has to outlive it. One uint32_t for
  // each pixel matches the row length of 32 * 4 bytes.
  std::vector<uint32_t> pixels(32 * 32);
  CGContextRef c =
      CGBitmapContextCreate(pixels.data(), 32, 32, 8, 32 * 4, rgb, kCGImageAlphaPremultipliedFirst);
  ASSERT_NE(c, 0u);
  CGContextTranslateCTM(c, 4, 4);
  Rect(1, 2, 10, 5);
  CGPathAddQuadCurveToPoint(path, nullptr, 20, 20, 1, 2);
  CGContextAddPath(c, path);
  // The quadratic's control point 20,20 stretches the box to x 1..20 and y 2..20. In device space
  // it would start at 5,6 because of the translation by 4.
  EXPECT_TRUE(CGRectEqualToRect(CGContextGetPathBoundingBox(c), CGRectMake(1, 2, 19, 18)));
  EXPECT_TRUE(CGContextPathContainsPoint(c, CGPointMake(5, 4), kCGPathFill));
  CGContextAddPath(c, 0);
  CGContextAddPath(0, path);
  CGContextRelease(c);
  CGColorSpaceRelease(rgb);
}

}  // namespace
