// Glyphs sit at their fractional device positions: the ink of one glyph, measured by its
// centroid, follows the text position by quarters of a pixel, across the ways a context can
// rasterise text, and snaps to whole pixels only when antialiasing is off. The glyph measured is
// a round one, whose edges cross pixels at every fraction along the way, so that its centroid
// follows the outline's: a straight stem's centroid moves in steps as its two edges cross pixels.
#include <cmath>
#include <cstring>

#include "text_fixture.h"

namespace {

class TextPosition : public TextBitmap {
 protected:
  void SetUp() override {
    make(80, 32);
    CGContextSelectFont(context_, "Helvetica", 20, kCGEncodingMacRoman);
  }

  struct Centroid {
    double x, y;
  };
  // The pixels of text drawn at (x, y) on a fresh white bitmap.
  const std::vector<unsigned char> &drawAt(double x, double y, const char *text) {
    std::fill(pixels_.begin(), pixels_.end(), 255);
    CGContextShowTextAtPoint(context_, CGFloat(x), CGFloat(y), text, std::strlen(text));
    return pixels_;
  }
  // The ink-weighted centre of "O" drawn at (x, y), in device pixels (y down), over all three
  // channels so that smoothed edges count too.
  Centroid centroidAt(double x, double y) {
    drawAt(x, y, "O");
    double sum = 0, sx = 0, sy = 0;
    for (int row = 0; row < height_; ++row)
      for (int column = 0; column < width_; ++column)
        for (int channel = 0; channel < 3; ++channel) {
          double weight = 255 - pixel(column, row)[channel];
          sum += weight, sx += weight * column, sy += weight * row;
        }
    EXPECT_GT(sum, 0);
    return sum > 0 ? Centroid{sx / sum, sy / sum} : Centroid{0, 0};
  }
};

// How far the ink moves when the text position moves by a fraction of a pixel.
struct Shift {
  double dx, dy;                // user space, y up
  double expectedX, expectedY;  // device space, y down
};

const Shift kShifts[] = {
    {0.25, 0, 0.25, 0},  {0.5, 0, 0.5, 0},  {0.75, 0, 0.75, 0},
    {0, 0.25, 0, -0.25}, {0, 0.5, 0, -0.5}, {0.5, 0.5, 0.5, -0.5},
};
constexpr double kCentroidTolerance = 0.07;

TEST_F(TextPosition, InkFollowsFractionalPositions) {
  for (bool smoothing : {false, true}) {
    SCOPED_TRACE(smoothing ? "smoothed" : "plain antialiasing");
    CGContextSetShouldSmoothFonts(context_, smoothing);
    Centroid whole = centroidAt(40, 10);
    for (const Shift &s : kShifts) {
      SCOPED_TRACE(::testing::Message() << "moved by " << s.dx << ", " << s.dy);
      Centroid moved = centroidAt(40 + s.dx, 10 + s.dy);
      EXPECT_NEAR(moved.x - whole.x, s.expectedX, kCentroidTolerance);
      EXPECT_NEAR(moved.y - whole.y, s.expectedY, kCentroidTolerance);
    }
  }
}

// Glyphs too large to keep images of are filled as outlines, at their positions too.
TEST_F(TextPosition, LargeGlyphsFollowFractionalPositions) {
  make(300, 300);
  CGContextSelectFont(context_, "Helvetica", 300, kCGEncodingMacRoman);
  Centroid whole = centroidAt(10, 30);
  for (double dx : {0.25, 0.5}) {
    Centroid moved = centroidAt(10 + dx, 30 + dx);
    EXPECT_NEAR(moved.x - whole.x, dx, kCentroidTolerance);
    EXPECT_NEAR(moved.y - whole.y, -dx, kCentroidTolerance);
  }
}

// The fraction is that of the device position, whatever mix of CTM and position puts the
// origin there.
TEST_F(TextPosition, FractionsComeFromTheWholeTransform) {
  Centroid whole = centroidAt(40, 10);
  CGContextTranslateCTM(context_, 0.25, 0);
  EXPECT_NEAR(centroidAt(40, 10).x - whole.x, 0.25, kCentroidTolerance);
  CGContextTranslateCTM(context_, -0.25, 0);
  CGContextScaleCTM(context_, 0.5, 1);  // one user unit, half a pixel
  Centroid squashed = centroidAt(80, 10);
  EXPECT_NEAR(centroidAt(81, 10).x - squashed.x, 0.5, kCentroidTolerance);
}

TEST_F(TextPosition, WithoutAntialiasingGlyphsSnapToWholePixels) {
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "antialiasing off in the state" : "antialiasing not allowed");
    CGContextSetAllowsAntialiasing(context_, allowed);
    CGContextSetShouldAntialias(context_, !allowed);
    const std::vector<unsigned char> whole = drawAt(40, 10, "l");
    EXPECT_EQ(drawAt(40.25, 10.25, "l"), whole);
    EXPECT_NE(drawAt(40.75, 10, "l"), whole);  // nearer the next pixel
  }
}

}  // namespace
