// A stroke of many segments is made in pieces (so that its cost stays close to linear where the
// segments cross one another) yet paints what one stroke of the whole path paints: each pixel
// once, however many pieces cover it, with the joins where the pieces meet.
#include <cairo.h>

#include <cmath>

#include "context_fixture.h"

namespace {

constexpr int kSize = 64;

enum class Shape { kStar, kZigzag, kWobblyLoop, kCurves };

struct LongStroke {
  const char *name;
  Shape shape;
  CGLineCap cap;
  CGLineJoin join;
  float width;
  bool antialias;
  std::vector<CGFloat> dash;
  // Where parts of the path in different pieces cross, an antialiased pixel takes the larger of
  // their coverages, not their union's: lighter than one stroke by as much as this.
  int lighterWhereRunsCross = 4;
};

// One-unit segments out from a centre and back, turning by the golden angle: every one of them
// crosses every other.
std::vector<CGPoint> star(int segments) {
  std::vector<CGPoint> p{{32.3f, 31.7f}};
  for (int i = 1; i <= segments; ++i) {
    double a = i * 2.39996;
    p.push_back(i % 2 ? CGPoint{CGFloat(32.3 + std::cos(a)), CGFloat(31.7 + std::sin(a))} : p[0]);
  }
  return p;
}

// Long strokes back and forth across the bitmap, creeping up it.
std::vector<CGPoint> zigzag(int segments) {
  std::vector<CGPoint> p;
  for (int i = 0; i <= segments; ++i)
    p.push_back({CGFloat(i % 2 ? 54.4 : 9.2), CGFloat(8.3 + 47.0 * i / segments)});
  return p;
}

// A loop round the centre whose radius wanders, so that its turns go both ways.
std::vector<CGPoint> wobblyLoop(int segments) {
  std::vector<CGPoint> p;
  for (int i = 0; i < segments; ++i) {
    double a = 2 * M_PI * i / segments, r = 20 + 6 * std::sin(37 * a);
    p.push_back({CGFloat(32 + r * std::cos(a)), CGFloat(32 + r * std::sin(a))});
  }
  return p;
}

// Cubic curves from one point on a circle to another across it, each bulging out past the
// circle: few elements, but many segments once flattened, crossing one another.
std::vector<CGPoint> loops(int curves) {
  auto on = [](double a, double r) {
    return CGPoint{CGFloat(32 + r * std::cos(a)), CGFloat(32 + r * std::sin(a))};
  };
  std::vector<CGPoint> p{on(0, 24)};
  for (int i = 1; i <= curves; ++i) {
    double a = i * 2.6;
    p.push_back(on(a - 1.9, 40));
    p.push_back(on(a + 1.9, 40));
    p.push_back(on(a, 24));
  }
  return p;
}

const int kLong = 8 * kQorStrokePieceSegments + 37;

// The points of a shape; a loop is closed, and after the first point each three points of the
// curves are a cubic curve's.
std::vector<CGPoint> pointsOf(Shape shape) {
  switch (shape) {
    case Shape::kStar:
      return star(kLong);
    case Shape::kZigzag:
      return zigzag(kLong);
    case Shape::kWobblyLoop:
      return wobblyLoop(kLong);
    default:
      return loops(kQorStrokePieceSegments / 2);  // fewer elements than a piece holds
  }
}

// The alpha of each pixel after stroking the case in white at half alpha, top row first:
// through a context, or with cairo directly as one stroke.
std::vector<int> strokeWithContext(const LongStroke &s) {
  std::vector<unsigned char> memory;
  CGContextRef c = WhiteLineContext(memory, kSize, {s.cap, s.join, s.width, s.dash, 0}, 1);
  CGContextSetRGBStrokeColor(c, 1, 1, 1, 0.5f);
  CGContextSetShouldAntialias(c, s.antialias);
  std::vector<CGPoint> p = pointsOf(s.shape);
  if (s.shape == Shape::kCurves) {
    CGContextMoveToPoint(c, p[0].x, p[0].y);
    for (size_t i = 1; i + 2 < p.size(); i += 3)
      CGContextAddCurveToPoint(c, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y);
  } else {
    CGContextAddLines(c, p.data(), p.size());
  }
  if (s.shape == Shape::kWobblyLoop) CGContextClosePath(c);
  CGContextStrokePath(c);
  CGContextRelease(c);
  std::vector<int> alpha;
  for (size_t i = 3; i < memory.size(); i += 4) alpha.push_back(memory[i]);
  return alpha;
}

std::vector<int> strokeWithCairo(const LongStroke &s) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
  cairo_t *cr = cairo_create(surface);
  cairo_translate(cr, 0, kSize);  // user space y up, as the context has it
  cairo_scale(cr, 1, -1);
  cairo_set_antialias(cr, s.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, s.width);
  cairo_set_line_cap(cr, s.cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                         : s.cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, s.join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                          : s.join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
  std::vector<double> dash(s.dash.begin(), s.dash.end());
  cairo_set_dash(cr, dash.data(), int(dash.size()), 0);
  std::vector<CGPoint> p = pointsOf(s.shape);
  const bool curved = s.shape == Shape::kCurves;
  cairo_move_to(cr, p[0].x, p[0].y);
  for (size_t i = 1; i < p.size(); i += curved ? 3 : 1) {
    if (curved)
      cairo_curve_to(cr, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y);
    else
      cairo_line_to(cr, p[i].x, p[i].y);
  }
  if (s.shape == Shape::kWobblyLoop) cairo_close_path(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
  cairo_stroke(cr);
  cairo_surface_flush(surface);
  std::vector<int> alpha;
  const unsigned char *data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      alpha.push_back(data[y * cairo_image_surface_get_stride(surface) + x]);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return alpha;
}

TEST(LongStroke, PiecesPaintWhatOneStrokePaints) {
  const LongStroke cases[] = {
      {"star", Shape::kStar, kCGLineCapButt, kCGLineJoinMiter, 1, true, {}},
      {"star, round", Shape::kStar, kCGLineCapRound, kCGLineJoinRound, 2.5f, true, {}},
      {"zigzag, square, bevel", Shape::kZigzag, kCGLineCapSquare, kCGLineJoinBevel, 1.7f, true, {}},
      {"zigzag, round", Shape::kZigzag, kCGLineCapRound, kCGLineJoinRound, 3, true, {}},
      {"wobbly loop", Shape::kWobblyLoop, kCGLineCapButt, kCGLineJoinMiter, 2.2f, true, {}},
      {"zigzag, dashed", Shape::kZigzag, kCGLineCapButt, kCGLineJoinMiter, 1.5f, true, {5, 3}},
      {"star, aliased", Shape::kStar, kCGLineCapSquare, kCGLineJoinMiter, 1.3f, false, {}},
      {"zigzag, aliased", Shape::kZigzag, kCGLineCapButt, kCGLineJoinMiter, 2, false, {}},
      {"curves", Shape::kCurves, kCGLineCapRound, kCGLineJoinMiter, 1.5f, true, {}, 64},
  };
  for (const LongStroke &s : cases) {
    SCOPED_TRACE(s.name);
    std::vector<int> ours = strokeWithContext(s), cairos = strokeWithCairo(s);
    int darker = 0, lighter = 0, most = 0;
    long ink = 0, cairoInk = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      darker = std::max(darker, ours[i] - cairos[i]);
      lighter = std::max(lighter, cairos[i] - ours[i]);
      most = std::max(most, ours[i]);
      ink += ours[i], cairoInk += cairos[i];
    }
    EXPECT_EQ(most, 128);  // half alpha, never more where the path overlaps itself
    // Round caps and joins, and curves, are flattened apart from cairo's, a little differently.
    EXPECT_LE(darker, s.antialias ? 6 : 0);
    EXPECT_LE(lighter, s.antialias ? s.lighterWhereRunsCross : 0);
    EXPECT_GE(double(ink) / double(cairoInk), 0.95);
  }
  // Each piece given to cairo holds its own segments and at most as many again either side.
  EXPECT_LE(QorContextMostSegmentsStrokedAtOnce(), size_t(3 * kQorStrokePieceSegments));
}

// Over opaque pixels an opaque SourceIn paints as Normal does, but through the path taken by the
// blend modes that reach past the shape: those too paint a long stroke's coverage, only under it.
TEST(LongStroke, BlendModesThatReachPastTheShapePaintUnderItOnly) {
  auto paint = [](CGBlendMode mode) {
    std::vector<unsigned char> memory;
    std::vector<CGFloat> solid;
    CGContextRef c =
        WhiteLineContext(memory, kSize, {kCGLineCapRound, kCGLineJoinRound, 2, solid, 0}, 1);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, kSize, kSize));
    CGContextSetBlendMode(c, mode);
    std::vector<CGPoint> p = pointsOf(Shape::kZigzag);
    CGContextAddLines(c, p.data(), p.size());
    CGContextStrokePath(c);
    CGContextRelease(c);
    return memory;
  };
  std::vector<unsigned char> normal = paint(kCGBlendModeNormal),
                             sourceIn = paint(kCGBlendModeSourceIn);
  int worst = 0;
  for (size_t i = 0; i < normal.size(); ++i)
    worst = std::max(worst, std::abs(normal[i] - sourceIn[i]));
  EXPECT_LE(worst, 1);
  EXPECT_EQ(normal[3], 255);  // a corner, outside the stroke: red still
  EXPECT_EQ(normal[0], 255);
  EXPECT_EQ(normal[1], 0);
}

// A stroke whose reach needs more mask than kQorStrokeMaskBytes is painted in bands of rows; where
// one band meets the next it paints what one stroke paints.
TEST(LongStroke, BandsOfAWideStrokeMeetWithoutASeam) {
  constexpr int kWidth = 8192, kBandRows = kQorStrokeMaskBytes / 2 / kWidth;
  constexpr int kHeight = kBandRows + 64, kSegments = 2 * kQorStrokePieceSegments + 37;
  // Nearly upright lines from the bottom of the bitmap to its top and back, creeping across it,
  // each crossing from one band into the next.
  std::vector<CGPoint> zigzag;
  for (int i = 0; i <= kSegments; ++i)
    zigzag.push_back(
        {CGFloat(10.3 + (kWidth - 20.0) * i / kSegments), CGFloat(i % 2 ? kHeight - 2.6 : 2.2)});
  std::vector<unsigned char> memory(size_t(kWidth) * kHeight);
  CGContextRef c =
      CGBitmapContextCreate(memory.data(), kWidth, kHeight, 8, kWidth, 0, kCGImageAlphaOnly);
  ASSERT_NE(c, 0u);
  CGContextSetGrayStrokeColor(c, 0, 0.5f);
  CGContextSetLineWidth(c, 3);
  CGContextAddLines(c, zigzag.data(), zigzag.size());
  CGContextStrokePath(c);
  CGContextRelease(c);

  // One stroke by cairo over a window of rows round the first band's end.
  constexpr int kLeft = kWidth / 2, kTop = kBandRows - 64, kSide = 128;
  cairo_surface_t *window = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
  cairo_t *cr = cairo_create(window);
  cairo_translate(cr, -kLeft, kHeight - kTop);
  cairo_scale(cr, 1, -1);
  cairo_set_line_width(cr, 3);
  cairo_move_to(cr, zigzag[0].x, zigzag[0].y);
  for (const CGPoint &p : zigzag) cairo_line_to(cr, p.x, p.y);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_stroke(cr);
  cairo_surface_flush(window);
  int worst = 0, inked = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      int ours = memory[size_t(kTop + y) * kWidth + size_t(kLeft + x)];
      int cairos =
          cairo_image_surface_get_data(window)[y * cairo_image_surface_get_stride(window) + x];
      worst = std::max(worst, std::abs(ours - cairos));
      inked += ours > 0;
    }
  cairo_destroy(cr);
  cairo_surface_destroy(window);
  EXPECT_LE(worst, 4);
  EXPECT_GT(inked, kSide * 8);  // the window holds ink
}

}  // namespace
