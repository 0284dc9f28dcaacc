// Quartz geometry functions, checked through the text form of their results.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "NumberText.h"
#include "quartz/CGGeometry.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPi = 3.14159265358979f;

using qortest::Num;

std::string Text(CGRect r) {
  return Num(r.origin.x) + " " + Num(r.origin.y) + " " + Num(r.size.width) + " " +
         Num(r.size.height);
}
std::string Text(CGPoint p) { return Num(p.x) + " " + Num(p.y); }
std::string Text(CGSize s) { return Num(s.width) + " " + Num(s.height); }
std::string Text(CGAffineTransform t) {
  return Num(t.a) + " " + Num(t.b) + " " + Num(t.c) + " " + Num(t.d) + " " + Num(t.tx) + " " +
         Num(t.ty);
}

CGRect R(float x, float y, float w, float h) { return CGRectMake(x, y, w, h); }
CGPoint P(float x, float y) { return CGPointMake(x, y); }

struct TextCase {
  const char *what;
  std::string got;
  const char *expected;
};

void ExpectAll(std::initializer_list<TextCase> cases) {
  for (const TextCase &c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(RectQueries, EdgesAndSizesOfStandardisedRect) {
  struct Case {
    CGRect rect;
    float minX, midX, maxX, minY, midY, maxY, width, height;
  } cases[] = {
      {R(10, 20, 30, 40), 10, 25, 40, 20, 40, 60, 30, 40},
      {R(40, 60, -30, -40), 10, 25, 40, 20, 40, 60, 30, 40},
      {R(0, 0, 0, 0), 0, 0, 0, 0, 0, 0, 0, 0},
      {CGRectNull, kInf, kInf, kInf, kInf, kInf, kInf, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Text(c.rect));
    EXPECT_EQ(CGRectGetMinX(c.rect), c.minX);
    EXPECT_EQ(CGRectGetMidX(c.rect), c.midX);
    EXPECT_EQ(CGRectGetMaxX(c.rect), c.maxX);
    EXPECT_EQ(CGRectGetMinY(c.rect), c.minY);
    EXPECT_EQ(CGRectGetMidY(c.rect), c.midY);
    EXPECT_EQ(CGRectGetMaxY(c.rect), c.maxY);
    EXPECT_EQ(CGRectGetWidth(c.rect), c.width);
    EXPECT_EQ(CGRectGetHeight(c.rect), c.height);
  }
}

TEST(RectQueries, NullEmptyInfinite) {
  struct Case {
    CGRect rect;
    bool isNull, isEmpty, isInfinite;
  } cases[] = {
      {R(1, 2, 3, 4), false, false, false},  {R(1, 2, 0, 4), false, true, false},
      {R(1, 2, 3, 0), false, true, false},   {R(1, 2, -3, -4), false, false, false},
      {CGRectZero, false, true, false},      {CGRectNull, true, true, false},
      {R(kInf, 0, 5, 5), true, true, false}, {CGRectInfinite, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Text(c.rect));
    EXPECT_EQ(CGRectIsNull(c.rect), c.isNull);
    EXPECT_EQ(CGRectIsEmpty(c.rect), c.isEmpty);
    EXPECT_EQ(CGRectIsInfinite(c.rect), c.isInfinite);
  }
}

TEST(RectQueries, Equality) {
  EXPECT_TRUE(CGRectEqualToRect(R(0, 0, 10, 10), R(10, 10, -10, -10)));
  EXPECT_FALSE(CGRectEqualToRect(R(0, 0, 10, 10), R(0, 0, 10, 11)));
  EXPECT_TRUE(CGRectEqualToRect(CGRectNull, R(kInf, kInf, 0, 0)));
  EXPECT_FALSE(CGRectEqualToRect(CGRectNull, CGRectZero));
  EXPECT_TRUE(CGPointEqualToPoint(P(1, 2), P(1, 2)));
  EXPECT_FALSE(CGPointEqualToPoint(P(1, 2), P(2, 1)));
  EXPECT_FALSE(CGPointEqualToPoint(P(kNaN, 0), P(kNaN, 0)));
  EXPECT_TRUE(CGSizeEqualToSize(CGSizeMake(3, 4), CGSizeMake(3, 4)));
  EXPECT_FALSE(CGSizeEqualToSize(CGSizeMake(3, 4), CGSizeMake(4, 3)));
}

TEST(RectContainment, PointsAreHalfOpenAtFarEdges) {
  struct Case {
    CGRect rect;
    CGPoint point;
    bool inside;
  } cases[] = {
      {R(0, 0, 10, 10), P(0, 0), true},        {R(0, 0, 10, 10), P(9.99f, 9.99f), true},
      {R(0, 0, 10, 10), P(10, 5), false},      {R(0, 0, 10, 10), P(5, 10), false},
      {R(0, 0, 10, 10), P(-0.01f, 5), false},  {R(10, 10, -10, -10), P(0, 0), true},
      {R(10, 10, -10, -10), P(10, 10), false}, {CGRectZero, P(0, 0), false},
      {CGRectNull, P(kInf, kInf), false},      {R(0, 0, 10, 10), P(kNaN, 5), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CGRectContainsPoint(c.rect, c.point), c.inside)
        << Text(c.rect) << " / " << Text(c.point);
}

TEST(RectContainment, RectsAndIntersection) {
  struct Case {
    CGRect a, b;
    bool aContainsB, intersect;
  } cases[] = {
      {R(0, 0, 10, 10), R(2, 2, 3, 3), true, true},
      {R(0, 0, 10, 10), R(0, 0, 10, 10), true, true},
      {R(0, 0, 10, 10), R(5, 5, 10, 10), false, true},
      {R(0, 0, 10, 10), R(10, 0, 5, 5), false, true},  // touching edges meet in a line
      {R(0, 0, 10, 10), R(11, 0, 5, 5), false, false},
      {R(0, 0, 10, 10), R(8, 8, -6, -6), true, true},
      {R(0, 0, 10, 10), CGRectNull, true, false},
      {CGRectNull, R(0, 0, 1, 1), false, false},
      {CGRectInfinite, R(-1e30f, 5, 1e30f, 1), true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Text(c.a) + " / " + Text(c.b));
    EXPECT_EQ(CGRectContainsRect(c.a, c.b), c.aContainsB);
    EXPECT_EQ(CGRectIntersectsRect(c.a, c.b), c.intersect);
    EXPECT_EQ(CGRectIntersectsRect(c.b, c.a), c.intersect);
  }
}

TEST(RectOperations, ResultsAsText) {
  ExpectAll({
      {"standardize", Text(CGRectStandardize(R(10, 20, -30, 40))), "-20 20 30 40"},
      {"standardize both", Text(CGRectStandardize(R(10, 20, -30, -40))), "-20 -20 30 40"},
      {"standardize null", Text(CGRectStandardize(CGRectNull)), "inf inf 0 0"},
      {"union", Text(CGRectUnion(R(0, 0, 10, 10), R(20, 5, 5, 20))), "0 0 25 25"},
      {"union negative", Text(CGRectUnion(R(10, 10, -10, -10), R(5, 5, 1, 1))), "0 0 10 10"},
      {"union with null", Text(CGRectUnion(CGRectNull, R(1, 2, 3, 4))), "1 2 3 4"},
      {"union null first", Text(CGRectUnion(R(1, 2, 3, 4), CGRectNull)), "1 2 3 4"},
      {"union null null", Text(CGRectUnion(CGRectNull, CGRectNull)), "inf inf 0 0"},
      {"union empty counts", Text(CGRectUnion(R(0, 0, 1, 1), R(5, 5, 0, 0))), "0 0 5 5"},
      {"intersection", Text(CGRectIntersection(R(0, 0, 10, 10), R(5, 5, 10, 10))), "5 5 5 5"},
      {"intersection touching", Text(CGRectIntersection(R(0, 0, 10, 10), R(10, 2, 5, 5))),
       "10 2 0 5"},
      {"intersection disjoint", Text(CGRectIntersection(R(0, 0, 10, 10), R(20, 0, 5, 5))),
       "inf inf 0 0"},
      {"intersection null", Text(CGRectIntersection(CGRectNull, R(0, 0, 5, 5))), "inf inf 0 0"},
      {"inset", Text(CGRectInset(R(0, 0, 10, 20), 2, 3)), "2 3 6 14"},
      {"inset outwards", Text(CGRectInset(R(0, 0, 10, 20), -1, -1)), "-1 -1 12 22"},
      {"inset to nothing", Text(CGRectInset(R(0, 0, 10, 20), 5, 10)), "5 10 0 0"},
      {"inset past half", Text(CGRectInset(R(0, 0, 10, 20), 5.5f, 0)), "inf inf 0 0"},
      {"inset negative size", Text(CGRectInset(R(10, 10, -10, -10), 1, 1)), "1 1 8 8"},
      {"inset null", Text(CGRectInset(CGRectNull, -5, -5)), "inf inf 0 0"},
      {"offset", Text(CGRectOffset(R(1, 2, 3, 4), 10, -20)), "11 -18 3 4"},
      {"offset negative size", Text(CGRectOffset(R(1, 2, -3, 4), 1, 0)), "-1 2 3 4"},
      {"offset null", Text(CGRectOffset(CGRectNull, -kInf, 0)), "inf inf 0 0"},
      {"integral", Text(CGRectIntegral(R(0.5f, 1.2f, 2, 2.1f))), "0 1 3 3"},
      {"integral negative", Text(CGRectIntegral(R(-0.5f, -1.5f, 1, 1))), "-1 -2 2 2"},
      {"integral standardises", Text(CGRectIntegral(R(3.5f, 3.5f, -1, -1))), "2 2 2 2"},
      {"integral exact", Text(CGRectIntegral(R(1, 2, 3, 4))), "1 2 3 4"},
      {"integral null", Text(CGRectIntegral(CGRectNull)), "inf inf 0 0"},
  });
}

TEST(RectOperations, DivideCutsFromEachEdgeWithAmountClamped) {
  struct Case {
    CGRect rect;
    float amount;
    CGRectEdge edge;
    const char *slice, *remainder;
  } cases[] = {
      {R(0, 0, 100, 50), 30, CGRectMinXEdge, "0 0 30 50", "30 0 70 50"},
      {R(0, 0, 100, 50), 30, CGRectMaxXEdge, "70 0 30 50", "0 0 70 50"},
      {R(0, 0, 100, 50), 20, CGRectMinYEdge, "0 0 100 20", "0 20 100 30"},
      {R(0, 0, 100, 50), 20, CGRectMaxYEdge, "0 30 100 20", "0 0 100 30"},
      {R(0, 0, 100, 50), 500, CGRectMinXEdge, "0 0 100 50", "100 0 0 50"},
      {R(0, 0, 100, 50), 500, CGRectMaxYEdge, "0 0 100 50", "0 0 100 0"},
      {R(0, 0, 100, 50), -5, CGRectMinXEdge, "0 0 0 50", "0 0 100 50"},
      {R(100, 0, -100, 50), 30, CGRectMinXEdge, "0 0 30 50", "30 0 70 50"},
      {CGRectNull, 10, CGRectMinXEdge, "inf inf 0 0", "inf inf 0 0"},
      {R(5, 5, 100, 50), 30, 7, "5 5 0 0", "5 5 100 50"},  // not an edge
  };
  for (const Case &c : cases) {
    CGRect slice, remainder;
    CGRectDivide(c.rect, &slice, &remainder, c.amount, c.edge);
    EXPECT_EQ(Text(slice), c.slice) << Text(c.rect) << " by " << c.amount << " edge " << c.edge;
    EXPECT_EQ(Text(remainder), c.remainder) << Text(c.rect) << " by " << c.amount;
  }
  CGRect slice;
  CGRectDivide(R(0, 0, 10, 10), &slice, nullptr, 4, CGRectMinXEdge);  // one output suffices
  EXPECT_EQ(Text(slice), "0 0 4 10");
}

TEST(Transforms, MakersAndCombinations) {
  CGAffineTransform t57 = CGAffineTransformTranslate(CGAffineTransformIdentity, 5, 7);
  ExpectAll({
      {"identity", Text(CGAffineTransformIdentity), "1 0 0 1 0 0"},
      {"make", Text(CGAffineTransformMake(1, 2, 3, 4, 5, 6)), "1 2 3 4 5 6"},
      {"translation", Text(CGAffineTransformMakeTranslation(5, 7)), "1 0 0 1 5 7"},
      {"scale", Text(CGAffineTransformMakeScale(2, 3)), "2 0 0 3 0 0"},
      {"rotation", Text(CGAffineTransformMakeRotation(kPi / 2)), "0 1 -1 0 0 0"},
      {"translate", Text(t57), "1 0 0 1 5 7"},
      // Scale after translate scales the space the translation set up: the offset stays.
      {"scale of translate", Text(CGAffineTransformScale(t57, 2, 3)), "2 0 0 3 5 7"},
      {"translate of scale",
       Text(CGAffineTransformTranslate(CGAffineTransformMakeScale(2, 3), 5, 7)), "2 0 0 3 10 21"},
      {"rotate of translate", Text(CGAffineTransformRotate(t57, kPi / 2)), "0 1 -1 0 5 7"},
      {"concat",
       Text(CGAffineTransformConcat(CGAffineTransformMakeTranslation(1, 0),
                                    CGAffineTransformMakeScale(2, 2))),
       "2 0 0 2 2 0"},
      {"concat other order",
       Text(CGAffineTransformConcat(CGAffineTransformMakeScale(2, 2),
                                    CGAffineTransformMakeTranslation(1, 0))),
       "2 0 0 2 1 0"},
      {"invert", Text(CGAffineTransformInvert(CGAffineTransformMake(2, 0, 0, 4, 10, 20))),
       "0.5 0 0 0.25 -5 -5"},
      {"invert singular", Text(CGAffineTransformInvert(CGAffineTransformMake(1, 2, 2, 4, 5, 6))),
       "1 2 2 4 5 6"},
      {"invert round trip",
       Text(CGAffineTransformConcat(
           CGAffineTransformMake(1, 2, 3, 5, 7, 11),
           CGAffineTransformInvert(CGAffineTransformMake(1, 2, 3, 5, 7, 11)))),
       "1 0 0 1 0 0"},
  });
  // Concat applies the first transform first.
  CGPoint mapped = CGPointApplyAffineTransform(
      P(0, 0), CGAffineTransformConcat(CGAffineTransformMakeTranslation(1, 0),
                                       CGAffineTransformMakeScale(2, 2)));
  EXPECT_EQ(Text(mapped), "2 0");
}

TEST(Transforms, EqualityAndIdentity) {
  EXPECT_TRUE(CGAffineTransformIsIdentity(CGAffineTransformMake(1, 0, 0, 1, 0, 0)));
  EXPECT_FALSE(CGAffineTransformIsIdentity(CGAffineTransformMakeTranslation(0, 1e-7f)));
  EXPECT_TRUE(CGAffineTransformEqualToTransform(CGAffineTransformMakeScale(2, 3),
                                                CGAffineTransformMake(2, 0, 0, 3, 0, 0)));
  EXPECT_FALSE(CGAffineTransformEqualToTransform(CGAffineTransformMakeScale(2, 3),
                                                 CGAffineTransformMakeScale(3, 2)));
}

TEST(Transforms, AppliedToPointsSizesAndRects) {
  CGAffineTransform t = CGAffineTransformMake(2, 0, 0, 3, 10, 20);
  CGAffineTransform quarterTurn = CGAffineTransformMakeRotation(kPi / 2);
  ExpectAll({
      {"point", Text(CGPointApplyAffineTransform(P(1, 2), t)), "12 26"},
      {"size ignores translation", Text(CGSizeApplyAffineTransform(CGSizeMake(1, 2), t)), "2 6"},
      {"size sheared",
       Text(CGSizeApplyAffineTransform(CGSizeMake(1, 1), CGAffineTransformMake(1, 1, 1, 0, 0, 0))),
       "2 1"},
      {"rect", Text(CGRectApplyAffineTransform(R(1, 2, 3, 4), t)), "12 26 6 12"},
      {"rect flipped",
       Text(CGRectApplyAffineTransform(R(0, 0, 2, 1), CGAffineTransformMakeScale(-1, 1))),
       "-2 0 2 1"},
      {"rect rotated is bounding box", Text(CGRectApplyAffineTransform(R(0, 0, 2, 1), quarterTurn)),
       "-1 0 1 2"},
      {"rect eighth turn",
       Text(CGRectApplyAffineTransform(R(-1, -1, 2, 2), CGAffineTransformMakeRotation(kPi / 4))),
       "-1.4142 -1.4142 2.8284 2.8284"},
      {"null rect", Text(CGRectApplyAffineTransform(CGRectNull, t)), "inf inf 0 0"},
  });
  EXPECT_TRUE(CGRectIsInfinite(CGRectApplyAffineTransform(CGRectInfinite, t)));
}

TEST(NonFinite, CoordinatesPassThrough) {
  ExpectAll({
      {"offset nan", Text(CGRectOffset(R(kNaN, 0, 1, 1), 1, 1)), "nan 1 1 1"},
      {"standardize nan width", Text(CGRectStandardize(R(0, 0, kNaN, -2))), "0 -2 nan 2"},
      {"inset nan", Text(CGRectInset(R(0, 0, 10, 10), kNaN, 0)), "nan 0 nan 10"},
      {"point inf", Text(CGPointApplyAffineTransform(P(kInf, 1), CGAffineTransformIdentity)),
       "inf nan"},  // 0 * inf, as the arithmetic gives it
      {"integral inf width", Text(CGRectIntegral(R(0.5f, 0, kInf, 1))), "0 0 inf 1"},
      {"invert nan", Text(CGAffineTransformInvert(CGAffineTransformMake(kNaN, 0, 0, 1, 0, 0))),
       "nan nan nan nan nan nan"},
  });
  EXPECT_FALSE(CGRectIsEmpty(R(0, 0, kNaN, 1)));
  EXPECT_FALSE(CGRectContainsRect(R(0, 0, 10, 10), R(kNaN, 0, 1, 1)));
}

}  // namespace
