// The text state, text position and glyph placement, measured rather than looked at. Widths
// are the standard PostScript metrics of the faces (in thousandths of an em), which the URW
// clones share.
#include <cmath>
#include <cstring>
#include <string>

#include "text_fixture.h"

namespace {

using TextState = TextBitmap;

void show(CGContextRef c, const char *text) { CGContextShowText(c, text, std::strlen(text)); }

std::string position(CGContextRef c) {
  CGPoint p = CGContextGetTextPosition(c);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f,%.2f", std::fabs(p.x) < 5e-3 ? 0.0 : double(p.x),
                std::fabs(p.y) < 5e-3 ? 0.0 : double(p.y));
  return buffer;
}

// How far "Hello" moves the text position at size 10.
struct FaceCase {
  const char *name;
  const char *expected;
};

TEST_F(TextState, PositionAdvancesByTheFaceWidthsPlusSpacing) {
  const FaceCase cases[] = {
      {"Helvetica", "22.78,0.00"},           // H 722 e 556 l 222 l 222 o 556
      {"NimbusSans-Regular", "22.78,0.00"},  // the same face by its own name
      {"Helvetica-Bold", "24.45,0.00"},      // 722 556 278 278 611
      {"Times-Roman", "22.22,0.00"},         // 722 444 278 278 500
      {"Courier", "30.00,0.00"},             // 600 each
  };
  for (const FaceCase &face : cases) {
    SCOPED_TRACE(face.name);
    CGContextSelectFont(context_, face.name, 10, kCGEncodingMacRoman);
    CGContextSetCharacterSpacing(context_, 0);
    CGContextSetTextPosition(context_, 0, 0);
    show(context_, "Hello");
    EXPECT_EQ(position(context_), face.expected);
  }
  // Spacing follows every glyph, the last one included; negative spacing pulls back.
  CGContextSelectFont(context_, "Helvetica", 10, kCGEncodingMacRoman);
  CGContextSetCharacterSpacing(context_, 2);
  CGContextSetTextPosition(context_, 1, 1);
  show(context_, "Hello");
  EXPECT_EQ(position(context_), "33.78,1.00");
  CGContextSetCharacterSpacing(context_, -1);
  CGContextShowTextAtPoint(context_, 0, 0, "Hello", 5);
  EXPECT_EQ(position(context_), "17.78,0.00");
}

TEST_F(TextState, FamilyNamesSelectTheirRegularFace) {
  CGContextSelectFont(context_, "DejaVu Sans", 20.48f, kCGEncodingMacRoman);
  show(context_, "H");  // 1540 of 2048 units
  EXPECT_EQ(position(context_), "15.40,0.00");
  CGContextSelectFont(context_, "Nimbus Sans", 10, kCGEncodingMacRoman);
  CGContextSetTextPosition(context_, 0, 0);
  show(context_, "Hello");
  EXPECT_EQ(position(context_), "22.78,0.00");
}

TEST_F(TextState, EncodingsMapTheSameByteToDifferentCharacters) {
  struct Case {
    const char *font;
    CGTextEncoding encoding;
    const char *text;
    const char *expected;
  } cases[] = {
      {"Helvetica", kCGEncodingMacRoman, "\xA5", "3.50,0.00"},      // bullet 350
      {"Helvetica", kCGEncodingFontSpecific, "\xA5", "5.56,0.00"},  // yen 556 (standard encoding)
      {"Helvetica", kCGEncodingMacRoman, "\xD5\x27",
       "4.13,0.00"},  // quoteright 222, quotesingle 191
      {"Helvetica", kCGEncodingFontSpecific, "\x27", "2.22,0.00"},  // quoteright
      {"Symbol", kCGEncodingFontSpecific, "abg", "15.91,0.00"},     // alpha 631 beta 549 gamma 411
      {"Symbol", kCGEncodingMacRoman, "abg", "15.91,0.00"},         // a symbol font keeps its codes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.encoding));
    CGContextSelectFont(context_, c.font, 10, c.encoding);
    CGContextSetTextPosition(context_, 0, 0);
    show(context_, c.text);
    EXPECT_EQ(position(context_), c.expected);
  }
  // The Greek of the last case is drawn, not only measured.
  std::fill(pixels_.begin(), pixels_.end(), 255);
  CGContextShowTextAtPoint(context_, 4, 20, "abg", 3);
  EXPECT_GT(inkedPixels(), 20);
}

TEST_F(TextState, TextPositionIsTheTranslationOfTheTextMatrix) {
  CGContextSelectFont(context_, "Courier", 10, kCGEncodingMacRoman);
  CGContextSetTextMatrix(context_,
                         CGAffineTransformMake(0, 1, -1, 0, 5, 7));  // a quarter turn at 5,7
  EXPECT_EQ(position(context_), "5.00,7.00");
  show(context_, "ab");  // runs up the page, along the rotated x axis
  EXPECT_EQ(position(context_), "5.00,19.00");
  CGAffineTransform m = CGContextGetTextMatrix(context_);
  EXPECT_FLOAT_EQ(m.b, 1);
  EXPECT_FLOAT_EQ(m.ty, 19);
  CGContextSetTextPosition(context_, 2, 3);
  m = CGContextGetTextMatrix(context_);
  EXPECT_EQ(m.tx, 2);
  EXPECT_EQ(m.c, -1);

  // The position is in user space: the CTM changes where glyphs land, not how far it moves.
  CGContextSetTextMatrix(context_, CGAffineTransformIdentity);
  CGContextScaleCTM(context_, 3, 3);
  show(context_, "ab");
  EXPECT_EQ(position(context_), "12.00,0.00");
}

TEST_F(TextState, GStateKeepsTheTextStateButNotTheTextMatrix) {
  CGContextSelectFont(context_, "Courier", 10, kCGEncodingMacRoman);
  CGContextSaveGState(context_);
  CGContextSelectFont(context_, "Helvetica", 20, kCGEncodingFontSpecific);
  CGContextSetCharacterSpacing(context_, 5);
  CGContextSetTextDrawingMode(context_, kCGTextClip);
  CGContextSetTextMatrix(context_, CGAffineTransformMake(2, 0, 0, 2, 4, 4));
  CGContextRestoreGState(context_);
  EXPECT_EQ(position(context_), "4.00,4.00");
  EXPECT_FLOAT_EQ(CGContextGetTextMatrix(context_).a, 2);
  CGContextSetTextMatrix(context_, CGAffineTransformIdentity);
  show(context_, "l");
  EXPECT_EQ(position(context_), "6.00,0.00");  // Courier 10, no spacing
  EXPECT_GT(inkedPixels(), 0);                 // fill mode again, not clip
}

TEST_F(TextState, RejectedArgumentsChangeNothing) {
  CGContextSelectFont(context_, "Courier", 10, kCGEncodingMacRoman);
  CGContextSelectFont(context_, "No Such Font-Anywhere", 40, kCGEncodingMacRoman);
  CGContextSelectFont(context_, "", 40, kCGEncodingMacRoman);
  CGContextSelectFont(context_, nullptr, 40, kCGEncodingMacRoman);
  CGContextSelectFont(context_, "Helvetica", 40, 7);  // no such encoding
  CGContextSelectFont(context_, "Helvetica", NAN, kCGEncodingMacRoman);
  CGContextSetFontSize(context_, INFINITY);
  CGContextSetCharacterSpacing(context_, NAN);
  CGContextSetTextDrawingMode(context_, 8);
  CGContextSetTextDrawingMode(context_, -1);
  CGContextSetTextPosition(context_, NAN, 1);
  CGContextSetTextMatrix(context_, CGAffineTransformMake(INFINITY, 0, 0, 1, 0, 0));
  show(context_, "ab");
  EXPECT_EQ(position(context_), "12.00,0.00");
  EXPECT_GT(inkedPixels(), 0);
}

TEST_F(TextState, NothingHappensWithoutAFontContextOrText) {
  show(context_, "ab");  // no font selected yet
  EXPECT_EQ(position(context_), "0.00,0.00");
  CGContextSelectFont(context_, "Courier", 10, kCGEncodingMacRoman);
  CGContextShowText(context_, nullptr, 5);
  CGContextShowText(context_, "ab", 0);
  EXPECT_EQ(position(context_), "0.00,0.00");
  EXPECT_EQ(inkedPixels(), 0);

  CGContextRef none = 0;
  CGContextSelectFont(none, "Courier", 10, kCGEncodingMacRoman);
  CGContextShowTextAtPoint(none, 1, 1, "ab", 2);
  CGContextSetTextMatrix(none, CGAffineTransformMakeScale(2, 2));
  EXPECT_TRUE(CGAffineTransformIsIdentity(CGContextGetTextMatrix(none)));
  EXPECT_EQ(position(none), "0.00,0.00");
}

TEST_F(TextState, GlyphsStandUprightOnTheBaseline) {
  CGContextSelectFont(context_, "Helvetica", 40, kCGEncodingMacRoman);
  CGContextShowTextAtPoint(context_, 10, 10, "T", 1);
  Box box = inkBox();
  ASSERT_FALSE(box.empty());
  // The baseline is memory row 64 - 10 = 54: the ink sits just above it and rises 0.718 em.
  EXPECT_NEAR(box.y1, 53, 1);
  EXPECT_NEAR(box.y0, 54 - 0.718 * 40, 1.5);
  // The bar of the T is at the top of its box: the widest row is within its top fifth.
  int widest = 0, widestRow = -1;
  for (int y = box.y0; y <= box.y1; ++y) {
    int n = 0;
    for (int x = box.x0; x <= box.x1; ++x) n += ink(x, y) > 128;
    if (n > widest) widest = n, widestRow = y;
  }
  EXPECT_LT(widestRow, box.y0 + (box.y1 - box.y0) / 5);
  EXPECT_GT(widest, 15);
}

TEST_F(TextState, ClipModesIntersectTheClipWithTheGlyphs) {
  CGContextSelectFont(context_, "Helvetica", 40, kCGEncodingMacRoman);
  CGContextSetTextDrawingMode(context_, kCGTextClip);
  CGContextShowTextAtPoint(context_, 4, 10, "I", 1);
  EXPECT_EQ(inkedPixels(), 0);  // clip mode paints nothing
  CGRect clip = CGContextGetClipBoundingBox(context_);
  EXPECT_NEAR(clip.origin.x, 4 + 0.094 * 40, 1);  // I: bar from 94 to 188
  EXPECT_NEAR(clip.size.width, 0.094 * 40, 1.5);
  CGContextSetRGBFillColor(context_, 0, 0, 0, 1);
  CGContextFillRect(context_, CGRectMake(0, 0, 64, 64));
  Box box = inkBox();
  EXPECT_NEAR(box.x0, 8, 1);
  EXPECT_NEAR(box.y1, 53, 1);

  // A second text elsewhere intersects: nothing is left to paint into.
  CGContextShowTextAtPoint(context_, 40, 10, "I", 1);
  std::fill(pixels_.begin(), pixels_.end(), 255);
  CGContextFillRect(context_, CGRectMake(0, 0, 64, 64));
  EXPECT_EQ(inkedPixels(0), 0);
}

TEST_F(TextState, AClipOfALongTextIsTheUnionOfAllItsGlyphs) {
  make(700, 16);
  CGContextSelectFont(context_, "Courier", 2, kCGEncodingMacRoman);  // 1.2 units a glyph
  std::string text(560, '#');
  CGContextSetTextDrawingMode(context_, kCGTextClip);
  CGContextShowTextAtPoint(context_, 0, 4, text.data(), text.size());
  EXPECT_EQ(position(context_), "672.00,4.00");
  CGContextSetRGBFillColor(context_, 0, 0, 0, 1);
  CGContextFillRect(context_, CGRectMake(0, 0, 700, 16));
  Box box = inkBox(0);
  EXPECT_LT(box.x0, 2);
  EXPECT_GT(box.x1, 668);
  EXPECT_LT(box.x1, 673);
}

TEST_F(TextState, EveryBitmapFormatGetsTheSameInk) {
  make(48, 24);
  auto draw = [](CGContextRef c) {
    CGContextSetShouldSmoothFonts(c, false);
    CGContextSetGrayFillColor(c, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 48, 24));
    CGContextSetGrayFillColor(c, 0, 1);
    CGContextSelectFont(c, "Helvetica", 16, kCGEncodingMacRoman);
    CGContextShowTextAtPoint(c, 3, 6, "Ag", 2);
  };
  draw(context_);
  struct Format {
    const char *name;
    CGColorSpaceRef space;
    size_t bitsPerComponent, bytesPerPixel;
    CGBitmapInfo info;
    int redByte;  // where the red (or gray) byte of a pixel is
  } formats[] = {
      {"gray 8", CGColorSpaceCreateDeviceGray(), 8, 1, kCGImageAlphaNone, 0},
      {"ARGB big-endian", CGColorSpaceCreateDeviceRGB(), 8, 4,
       kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big, 1},
      {"RGBX 16-bit", CGColorSpaceCreateDeviceRGB(), 16, 8,
       kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder16Big, 0},
  };
  for (const Format &f : formats) {
    SCOPED_TRACE(f.name);
    std::vector<unsigned char> memory(48 * 24 * f.bytesPerPixel);
    CGContextRef other = CGBitmapContextCreate(memory.data(), 48, 24, f.bitsPerComponent,
                                               48 * f.bytesPerPixel, f.space, f.info);
    CGColorSpaceRelease(f.space);
    ASSERT_NE(other, 0u);
    draw(other);
    CGContextRelease(other);
    int worst = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 48; ++x)
        worst = std::max(worst,
                         std::abs(int(memory[(size_t(y) * 48 + x) * f.bytesPerPixel + f.redByte]) -
                                  int(pixel(x, y)[0])));
    EXPECT_LE(worst, 2);
  }
  EXPECT_GT(inkedPixels(), 40);
}

TEST_F(TextState, FontSmoothingColoursEdgesOnlyOverOpaquePixels) {
  auto coloured = [&] {  // pixels whose channels differ: subpixel edges of black text
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        n += pixel(x, y)[0] != pixel(x, y)[1] || pixel(x, y)[1] != pixel(x, y)[2];
    return n;
  };
  CGContextSelectFont(context_, "Helvetica", 20, kCGEncodingMacRoman);
  CGContextShowTextAtPoint(context_, 2, 30, "Wave", 4);
  EXPECT_EQ(coloured(), 0);  // smoothing is off in the fixture
  CGContextSetShouldSmoothFonts(context_, true);
  CGContextShowTextAtPoint(context_, 2, 8, "Wave", 4);
  EXPECT_GT(coloured(), 20);

  // Over transparent pixels it falls back to plain antialiasing: every pixel stays a valid
  // premultiplied colour, no channel above its alpha.
  std::fill(pixels_.begin(), pixels_.end(), 0);
  CGContextSetRGBFillColor(context_, 1, 1, 1, 1);
  CGContextShowTextAtPoint(context_, 2, 8, "Wave", 4);
  int invalid = 0, partial = 0;
  for (size_t i = 0; i < pixels_.size(); i += 4) {
    partial += pixels_[i + 3] > 0 && pixels_[i + 3] < 255;
    invalid += std::max({pixels_[i], pixels_[i + 1], pixels_[i + 2]}) > pixels_[i + 3];
  }
  EXPECT_GT(partial, 20);
  EXPECT_EQ(invalid, 0);
}

// Glyphs sit at their fractional device positions: the ink of one glyph, measured by its
// centroid, follows the text position by quarters of a pixel, across the ways a context can
// rasterise text, and snaps to whole pixels only when antialiasing is off. The glyph measured is
// a round one, whose edges cross pixels at every fraction along the way, so that its centroid
// follows the outline's: a straight stem's centroid moves in steps as its two edges cross pixels.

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
