// A stroke of many segments is made in pieces (so that its cost stays close to linear where the
// segments cross one another) yet paints what one stroke of the whole path paints: each pixel
// once, however many pieces cover it, with the joins where the pieces meet.
#include <cairo.h>

#include <cmath>
#include <functional>

#include "context_fixture.h"

namespace {

constexpr int kSize = 64;

struct LongStroke {
  const char *name;
  CGLineCap cap;
  CGLineJoin join;
  float width;
  std::vector<CGFloat> dash;
  bool antialias;
  std::function<std::vector<CGPoint>()> points;
  bool closed;
  bool curved = false;  // after the first point, each three are a cubic curve's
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

// The alpha of each pixel after stroking the case in white at half alpha, top row first:
// through a context, or with cairo directly as one stroke.
std::vector<int> strokeWithContext(const LongStroke &s) {
  std::vector<unsigned char> memory;
  CGContextRef c = WhiteLineContext(memory, kSize, {s.cap, s.join, s.width, s.dash, 0}, 1);
  CGContextSetRGBStrokeColor(c, 1, 1, 1, 0.5f);
  CGContextSetShouldAntialias(c, s.antialias);
  std::vector<CGPoint> p = s.points();
  if (s.curved) {
    CGContextMoveToPoint(c, p[0].x, p[0].y);
    for (size_t i = 1; i + 2 < p.size(); i += 3)
      CGContextAddCurveToPoint(c, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y);
  } else {
    CGContextAddLines(c, p.data(), p.size());
  }
  if (s.closed) CGContextClosePath(c);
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
  std::vector<CGPoint> p = s.points();
  cairo_move_to(cr, p[0].x, p[0].y);
  for (size_t i = 1; i < p.size(); i += s.curved ? 3 : 1) {
    if (s.curved)
      cairo_curve_to(cr, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y);
    else
      cairo_line_to(cr, p[i].x, p[i].y);
  }
  if (s.closed) cairo_close_path(cr);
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
  const int kLong = 8 * kQorStrokePieceSegments + 37;
  const LongStroke cases[] = {
      {"star", kCGLineCapButt, kCGLineJoinMiter, 1, {}, true, [&] { return star(kLong); }, false},
      {"star, round", kCGLineCapRound, kCGLineJoinRound, 2.5f, {}, true,
       [&] { return star(kLong); }, false},
      {"zigzag, square and bevel", kCGLineCapSquare, kCGLineJoinBevel, 1.7f, {}, true,
       [&] { return zigzag(kLong); }, false},
      {"zigzag, round", kCGLineCapRound, kCGLineJoinRound, 3, {}, true,
       [&] { return zigzag(kLong); }, false},
      {"wobbly loop, miter", kCGLineCapButt, kCGLineJoinMiter, 2.2f, {}, true,
       [&] { return wobblyLoop(kLong); }, true},
      {"zigzag, dashed", kCGLineCapButt, kCGLineJoinMiter, 1.5f, {5, 3}, true,
       [&] { return zigzag(kLong); }, false},
      {"star, aliased", kCGLineCapSquare, kCGLineJoinMiter, 1.3f, {}, false,
       [&] { return star(kLong); }, false},
      {"zigzag, aliased", kCGLineCapButt, kCGLineJoinMiter, 2, {}, false,
       [&] { return zigzag(kLong); }, false},
      // Fewer curves than a piece holds, flattened into many more segments.
      {"curves", kCGLineCapRound, kCGLineJoinMiter, 1.5f, {}, true,
       [&] { return loops(kQorStrokePieceSegments / 2); }, false, true, 64},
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

}  // namespace
