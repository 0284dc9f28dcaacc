// The same figures built through a context's current path and through a CGPath: the elements,
// bounding boxes and containment must agree, since both are built by one path geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "PathText.h"
#include "quartz/CoreGraphics.h"

namespace {

constexpr float kNaN = NAN, kInf = INFINITY;
constexpr float kPi = 3.14159265f;

// Where a figure is built: the calls of a context or of a mutable path.
struct Target {
  virtual ~Target() = default;
  virtual void move(float x, float y) = 0;
  virtual void line(float x, float y) = 0;
  virtual void quad(float cx, float cy, float x, float y) = 0;
  virtual void curve(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
  virtual void arc(float x, float y, float r, float start, float end, bool clockwise) = 0;
  virtual void arcTo(float x1, float y1, float x2, float y2, float r) = 0;
  virtual void rect(CGRect r) = 0;
  virtual void ellipse(CGRect r) = 0;
  virtual void close() = 0;
};

struct ContextTarget : Target {
  CGContextRef c;
  explicit ContextTarget(CGContextRef c) : c(c) {}
  void move(float x, float y) override { CGContextMoveToPoint(c, x, y); }
  void line(float x, float y) override { CGContextAddLineToPoint(c, x, y); }
  void quad(float cx, float cy, float x, float y) override {
    CGContextAddQuadCurveToPoint(c, cx, cy, x, y);
  }
  void curve(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    CGContextAddCurveToPoint(c, c1x, c1y, c2x, c2y, x, y);
  }
  void arc(float x, float y, float r, float start, float end, bool clockwise) override {
    CGContextAddArc(c, x, y, r, start, end, clockwise);
  }
  void arcTo(float x1, float y1, float x2, float y2, float r) override {
    CGContextAddArcToPoint(c, x1, y1, x2, y2, r);
  }
  void rect(CGRect r) override { CGContextAddRect(c, r); }
  void ellipse(CGRect r) override { CGContextAddEllipseInRect(c, r); }
  void close() override { CGContextClosePath(c); }
};

struct PathTarget : Target {
  CGMutablePathRef p;
  explicit PathTarget(CGMutablePathRef p) : p(p) {}
  void move(float x, float y) override { CGPathMoveToPoint(p, nullptr, x, y); }
  void line(float x, float y) override { CGPathAddLineToPoint(p, nullptr, x, y); }
  void quad(float cx, float cy, float x, float y) override {
    CGPathAddQuadCurveToPoint(p, nullptr, cx, cy, x, y);
  }
  void curve(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    CGPathAddCurveToPoint(p, nullptr, c1x, c1y, c2x, c2y, x, y);
  }
  void arc(float x, float y, float r, float start, float end, bool clockwise) override {
    CGPathAddArc(p, nullptr, x, y, r, start, end, clockwise);
  }
  void arcTo(float x1, float y1, float x2, float y2, float r) override {
    CGPathAddArcToPoint(p, nullptr, x1, y1, x2, y2, r);
  }
  void rect(CGRect r) override { CGPathAddRect(p, nullptr, r); }
  void ellipse(CGRect r) override { CGPathAddEllipseInRect(p, nullptr, r); }
  void close() override { CGPathCloseSubpath(p); }
};

struct Figure {
  const char *name;
  // The path's text where the figure pins a decision down; empty where agreement is enough.
  const char *text;
  std::function<void(Target &)> build;
};

const Figure kFigures[] = {
    {"triangle", "M 10,10 L 50,10 L 30,40 Z",
     [](Target &t) {
       t.move(10, 10);
       t.line(50, 10);
       t.line(30, 40);
       t.close();
     }},
    {"rectangle of negative size, from its minimum corner", "M 10,20 L 40,20 L 40,50 L 10,50 Z",
     [](Target &t) { t.rect(CGRectMake(40, 50, -30, -30)); }},
    {"ellipse", "", [](Target &t) { t.ellipse(CGRectMake(5, 10, 50, 30)); }},
    {"ellipse of negative size", "", [](Target &t) { t.ellipse(CGRectMake(55, 40, -50, -30)); }},
    {"arc without a current point starts with a move", "",
     [](Target &t) { t.arc(30, 30, 20, 0, kPi, false); }},
    {"arc from its own start adds no line", "",
     [](Target &t) {
       t.move(50, 30);
       t.arc(30, 30, 20, 0, kPi / 2, false);
       t.close();
     }},
    {"arc from elsewhere adds a line", "",
     [](Target &t) {
       t.move(5, 5);
       t.arc(30, 30, 20, 0, 3 * kPi / 2, true);
       t.close();
     }},
    {"a quarter turn given as floats is one piece", "M 50,30 C 50,41.0457 41.0457,50 30,50",
     [](Target &t) { t.arc(30, 30, 20, 0, kPi / 2, false); }},
    {"a sweep past a full turn is one circle", "",
     [](Target &t) { t.arc(30, 30, 20, 1, 1 + 5 * kPi, false); }},
    {"arc after a close at the subpath's start", "",
     [](Target &t) {
       t.move(50, 30);
       t.line(50, 50);
       t.close();
       t.arc(30, 30, 20, 0, kPi, false);
     }},
    {"arc to a point", "",
     [](Target &t) {
       t.move(10, 10);
       t.arcTo(50, 10, 50, 50, 15);
       t.line(50, 50);
       t.close();
     }},
    {"arc to a point turning right", "",
     [](Target &t) {
       t.move(10, 50);
       t.arcTo(50, 50, 50, 10, 10);
       t.line(50, 10);
     }},
    {"arc to a point, collinear or of radius 0, is a line", "M 10,10 L 30,10 L 40,10",
     [](Target &t) {
       t.move(10, 10);
       t.arcTo(30, 10, 50, 10, 5);
       t.arcTo(40, 10, 40, 40, 0);
     }},
    {"curves", "",
     [](Target &t) {
       t.move(10, 10);
       t.quad(60, 10, 40, 40);
       t.curve(30, 60, 0, 20, 10, 10);
       t.close();
     }},
    {"a segment after a close starts at the subpath's start", "M 10,10 L 40,10 Z M 10,10 L 10,40",
     [](Target &t) {
       t.move(10, 10);
       t.line(40, 10);
       t.close();
       t.line(10, 40);
     }},
    {"segments without a current point are dropped", "M 20,20 L 30,30",
     [](Target &t) {
       t.line(5, 5);
       t.curve(1, 2, 3, 4, 5, 6);
       t.close();
       t.arcTo(1, 2, 3, 4, 5);
       t.move(20, 20);
       t.line(30, 30);
     }},
    {"what is not finite is dropped", "M 20,20 L 30,30",
     [](Target &t) {
       t.move(kNaN, 1);
       t.line(2, 2);
       t.rect(CGRectMake(0, 0, kInf, 4));
       t.ellipse(CGRectMake(kNaN, 0, 4, 4));
       t.arc(0, 0, kNaN, 0, 1, false);
       t.move(20, 20);
       t.arc(0, 0, 4, 0, kInf, false);
       t.line(30, 30);
       t.line(kInf, 0);
       t.arcTo(kNaN, 0, 1, 1, 2);
     }},
    {"a negative radius draws nothing", "M 20,20",
     [](Target &t) {
       t.move(20, 20);
       t.arc(30, 30, -5, 0, 1, false);
       t.arcTo(40, 20, 40, 40, -2);
     }},
};

std::string RectText(CGRect r) {
  char text[96];
  std::snprintf(text, sizeof text, "%.3f %.3f %.3f %.3f", double(r.origin.x), double(r.origin.y),
                double(r.size.width), double(r.size.height));
  return text;
}

// A context under ctm, with each figure built in its user space.
class ContextAndPath : public ::testing::TestWithParam<CGAffineTransform> {
 protected:
  void SetUp() override {
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    context =
        CGBitmapContextCreate(nullptr, 64, 64, 8, 64 * 4, rgb, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(rgb);
    ASSERT_NE(context, 0u);
    CGContextConcatCTM(context, GetParam());
  }
  void TearDown() override { CGContextRelease(context); }
  CGContextRef context = 0;
};

TEST_P(ContextAndPath, BuildTheSameElementsBoundsAndContainment) {
  for (const Figure &figure : kFigures) {
    SCOPED_TRACE(figure.name);
    CGContextBeginPath(context);
    CGMutablePathRef path = CGPathCreateMutable();
    ContextTarget inContext(context);
    PathTarget inPath(path);
    figure.build(inContext);
    figure.build(inPath);
    CGPathRef copied = CGContextCopyPath(context);
    std::string text = PathText(path);
    EXPECT_EQ(PathText(copied), text);
    if (*figure.text) {
      EXPECT_EQ(text, figure.text);
    }
    EXPECT_EQ(RectText(CGContextGetPathBoundingBox(context)), RectText(CGPathGetBoundingBox(path)));
    EXPECT_EQ(CGContextIsPathEmpty(context), CGPathIsEmpty(path));
    // Off the figures' edges: the context keeps its points in double precision, a path in float.
    for (float y = 0.3f; y <= 60; y += 2.5f) {
      for (float x = 0.3f; x <= 60; x += 2.5f) {
        CGPoint p = CGPointMake(x, y);
        EXPECT_EQ(CGContextPathContainsPoint(context, p, kCGPathFill),
                  CGPathContainsPoint(path, nullptr, p, false))
            << x << "," << y;
        EXPECT_EQ(CGContextPathContainsPoint(context, p, kCGPathEOFill),
                  CGPathContainsPoint(path, nullptr, p, true))
            << x << "," << y;
      }
    }
    CGPathRelease(copied);
    CGPathRelease(path);
  }
}

// The context keeps its path in device space: under a CTM the figures make the round trip.
INSTANTIATE_TEST_SUITE_P(Transforms, ContextAndPath,
                         ::testing::Values(CGAffineTransformIdentity,
                                           CGAffineTransformMake(2, 0, 0, 0.5f, 3, -4)));

TEST(ContextCopyPath, IsNoneForNoneAndForASingularTransform) {
  EXPECT_EQ(CGContextCopyPath(0), 0u);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c = CGBitmapContextCreate(nullptr, 8, 8, 8, 32, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  CGPathRef empty = CGContextCopyPath(c);
  EXPECT_TRUE(CGPathIsEmpty(empty));
  EXPECT_FALSE(QorCFIsMutable(empty));
  CGPathRelease(empty);
  CGContextScaleCTM(c, 0, 1);
  EXPECT_EQ(CGContextCopyPath(c), 0u);
  CGContextRelease(c);
}

}  // namespace
