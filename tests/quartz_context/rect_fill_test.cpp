// FillRect, FillRects, ClearRect and StrokeRect take their own routes (solid fills written
// straight into memory, rectangles handed to cairo without the current path), so each scene
// here is drawn twice, once with them and once with the same rectangles added to the path and
// painted with FillPath or StrokePath, on memory that starts as the same noise: the two must
// end byte for byte the same, row padding and skipped bytes included, in every layout.
#include <cstring>
#include <functional>

#include "context_fixture.h"

namespace {

// One bitmap format. bytesPerPixel is given separately because it does not follow from
// bitsPerComponent alone: 5 bits for each of three channels plus one skipped bit take 2 bytes, and
// a skipped 8-bit channel still takes its byte.
struct Layout {
  const char *name;
  Space space;
  size_t bitsPerComponent, bytesPerPixel;
  CGBitmapInfo info;
};

const CGBitmapInfo kFloat = kCGBitmapFloatComponents;
const Layout kLayouts[] = {
    {"alpha only", kNoSpace, 8, 1, kCGImageAlphaOnly},
    {"gray 8", kGray, 8, 1, kCGImageAlphaNone},
    {"gray 16", kGray, 16, 2, kCGImageAlphaNone},
    {"gray float", kGray, 32, 4, kCGImageAlphaNone | kFloat},
    {"rgb 555", kRGB, 5, 2, kCGImageAlphaNoneSkipFirst},
    {"rgb 555 little", kRGB, 5, 2, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little},
    {"xrgb", kRGB, 8, 4, kCGImageAlphaNoneSkipFirst},
    {"rgbx", kRGB, 8, 4, kCGImageAlphaNoneSkipLast},
    {"argb (QuickDraw)", kRGB, 8, 4, kCGImageAlphaPremultipliedFirst},
    {"argb 32 big", kRGB, 8, 4, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big},
    {"rgba", kRGB, 8, 4, kCGImageAlphaPremultipliedLast},
    {"bgrx (cairo RGB24)", kRGB, 8, 4, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little},
    {"xbgr", kRGB, 8, 4, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little},
    {"bgra (cairo ARGB32)", kRGB, 8, 4,
     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little},
    {"abgr", kRGB, 8, 4, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little},
    {"rgba 16", kRGB, 16, 8, kCGImageAlphaPremultipliedLast},
    {"rgbx 16 little", kRGB, 16, 8, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder16Little},
    {"rgba float", kRGB, 32, 16, kCGImageAlphaPremultipliedLast | kFloat},
    {"cmyk 8", kCMYK, 8, 4, kCGImageAlphaNone},
    {"cmyk 16", kCMYK, 16, 8, kCGImageAlphaNone},
};

// Small enough to compare whole bitmaps for each scene, and unequal, so that mixing up width and
// height changes the result.
constexpr int kWidth = 11, kHeight = 9;

// A scene draws with the rectangle calls when direct is set, and with the path otherwise.
using Scene = std::function<void(CGContextRef, bool direct)>;

// The path route gathers the rectangles into one path and fills once, so a pixel under two of them
// is painted once. A direct route that painted them one after another would differ as soon as the
// colour is translucent.
void fill(CGContextRef c, bool direct, std::initializer_list<CGRect> rects) {
  if (direct) {
    CGContextFillRects(c, rects.begin(), rects.size());
    return;
  }
  CGContextBeginPath(c);
  CGContextAddRects(c, rects.begin(), rects.size());
  CGContextFillPath(c);
}

// Goes through CGContextFillRect rather than a list of one, so that both entry points are compared
// with the path.
void fillOne(CGContextRef c, bool direct, CGRect r) {
  if (direct) {
    CGContextFillRect(c, r);
    return;
  }
  fill(c, false, {r});
}

// The path counterpart of ClearRect is a fill in clear blend mode. The save and restore keep that
// mode from leaking into whatever the scene draws next.
void clear(CGContextRef c, bool direct, CGRect r) {
  if (direct) {
    CGContextClearRect(c, r);
    return;
  }
  CGContextSaveGState(c);
  CGContextSetBlendMode(c, kCGBlendModeClear);
  fill(c, false, {r});
  CGContextRestoreGState(c);
}

void stroke(CGContextRef c, bool direct, CGRect r) {
  if (direct) {
    CGContextStrokeRect(c, r);
    return;
  }
  CGContextBeginPath(c);
  CGContextAddRect(c, r);
  CGContextStrokePath(c);
}

// Alpha is 1, but the state's alpha or blend mode can still make the fill depend on what lies
// beneath. The three channels differ, so a swapped pair would show.
void opaque(CGContextRef c) { CGContextSetRGBFillColor(c, 0.2f, 0.6f, 0.9f, 1); }

// Covers x 1 to 7 and y 2 to 6, so each edge lies on a pixel boundary under the identity matrix.
const CGRect kWhole = CGRectMake(1, 2, 6, 4);
// Spans x 0.5 to 6.8 and y 1.25 to 4.95, so all four edges cut through pixels.
const CGRect kFractional = CGRectMake(0.5f, 1.25f, 6.3f, 3.7f);
// Reaches past the bitmap on each side, which leaves the clip alone to decide what is painted.
const CGRect kEverything = CGRectMake(-3, -3, 20, 20);

struct NamedScene {
  const char *name;
  Scene draw;
};

// Each scene runs on a new context, so its state changes last to its end but never reach the next
// scene. Within a scene they accumulate.
const NamedScene kScenes[] = {
    {"opaque whole pixels", [](CGContextRef c, bool d) { opaque(c), fillOne(c, d, kWhole); }},
    // Channel values on and beside the points where cairo's rounding to 8 bits turns over, and
    // beyond 0..1: the fast route works the pixel out, cairo paints it.
    {"colours at every rounding edge",
     [](CGContextRef c, bool d) {
       // For example, 0.5f / 255 scales to half a step, and the entry after it lies just above
       // that. The index arithmetic below relies on there being exactly 12 entries.
       const float edges[] = {0.0f,         0.5f / 255,   0.5f / 255 + 1e-6f,
                              1.0f / 255,   127.5f / 255, 128.0f / 255,
                              254.5f / 255, 0.999999f,    1.0f,
                              -0.25f,       1.5f,         0.333333f};
       int n = 0;
       // The pair of greens is built once, when the inner loop starts, while blue is looked up
       // anew for each n. At n = 0 the greens are entries 3 and 7; blue is entry 1 for the first
       // and entry 6 for the second, where n is 1.
       for (float r : edges)
         for (float g : {edges[(n + 3) % 12], edges[(n + 7) % 12]}) {
           CGContextSetRGBFillColor(c, r, g, edges[(n * 5 + 1) % 12], 1);
           // Each of the 24 colours gets its own pixel, eight to a row: n = 23 lands on (7, 2).
           // Were they to overlap, a later fill would hide a mismatch.
           fillOne(c, d, CGRectMake(n % 8, (n / 8) % 8, 1, 1));
           ++n;
         }
     }},
    {"opaque fractional", [](CGContextRef c, bool d) { opaque(c), fillOne(c, d, kFractional); }},
    {"translucent colour",
     [](CGContextRef c, bool d) {
       // At half alpha the result mixes with the noise below, so the colour cannot simply be
       // stored.
       CGContextSetRGBFillColor(c, 1, 0.5f, 0, 0.5f), fillOne(c, d, kWhole);
     }},
    {"state alpha",
     [](CGContextRef c, bool d) { opaque(c), CGContextSetAlpha(c, 0.4f), fillOne(c, d, kWhole); }},
    {"gray and cmyk colours",
     [](CGContextRef c, bool d) {
       // These colours come from other spaces than most of the bitmaps, so both routes must
       // convert them alike. The second rectangle overlaps the first at x 3 to 7, y 2 to 3.
       CGContextSetGrayFillColor(c, 0.3f, 1), fillOne(c, d, kWhole);
       CGContextSetCMYKFillColor(c, 0.1f, 0.7f, 0.2f, 0.1f, 1),
           fillOne(c, d, CGRectMake(3, 0, 5, 3));
     }},
    {"copy, opaque and not",
     [](CGContextRef c, bool d) {
       // Copy replaces the destination even at alpha 0.25, where normal blending would let three
       // quarters of it through.
       CGContextSetBlendMode(c, kCGBlendModeCopy);
       opaque(c), fillOne(c, d, kWhole);
       CGContextSetRGBFillColor(c, 0, 1, 0, 0.25f), fillOne(c, d, CGRectMake(4, 0, 4, 4));
     }},
    {"multiply",
     [](CGContextRef c, bool d) {
       CGContextSetBlendMode(c, kCGBlendModeMultiply), opaque(c), fillOne(c, d, kWhole);
     }},
    {"source in reaches the whole clip",
     [](CGContextRef c, bool d) {
       // Source in also changes pixels outside the rectangle: the source is empty there, so they
       // are cleared as far as the clip reaches.
       CGContextSetBlendMode(c, kCGBlendModeSourceIn), opaque(c), fillOne(c, d, kWhole);
     }},
    {"clear whole and fractional",
     [](CGContextRef c, bool d) {
       clear(c, d, kWhole), clear(c, d, CGRectMake(5.5f, 0.5f, 3, 7.25f));
     }},
    {"rotated a quarter turn",
     [](CGContextRef c, bool d) {
       // The matrix takes (x, y) to (9 - y, 1 + x), so the rectangle lands on x 5 to 8, y 2 to 7.
       // The cosine of the rounded angle is not quite zero, so the edges are whole only to within
       // rounding.
       CGContextTranslateCTM(c, 9, 1), CGContextRotateCTM(c, 1.5707963267948966f);
       opaque(c), fillOne(c, d, CGRectMake(1, 1, 5, 3));
     }},
    {"rotated",
     [](CGContextRef c, bool d) { CGContextRotateCTM(c, 0.4f), opaque(c), fillOne(c, d, kWhole); }},
    {"scaled onto whole pixels",
     [](CGContextRef c, bool d) {
       // The scaled rectangle covers x 1 to 7 and y 2 to 6, the same pixels as kWhole.
       CGContextScaleCTM(c, 0.5f, 2), opaque(c), fillOne(c, d, CGRectMake(2, 1, 12, 2));
     }},
    {"antialiasing off",
     [](CGContextRef c, bool d) {
       CGContextSetShouldAntialias(c, false), opaque(c), fillOne(c, d, kFractional);
     }},
    {"antialiasing off, edges near half pixels",
     [](CGContextRef c, bool d) {
       // Turns antialiasing off through the other switch, CGContextSetAllowsAntialiasing, which
       // the scene before does not use.
       CGContextSetAllowsAntialiasing(c, false), opaque(c);
       // One step of cairo's fixed-point coordinates, which have 8 fractional bits. The second
       // rectangle below thus spans x 4.5 + h to 6.5 and y 1.5 - h to 3.5 + h, with edges on or
       // one step beside pixel centres.
       const float h = 1.0f / 256;
       fillOne(c, d, CGRectMake(0.5f, 0.5f, 3, 2)),
           fillOne(c, d, CGRectMake(4.5f + h, 1.5f - h, 2 - h, 2 + 2 * h));
       // Both are smaller than a pixel. The first ends at x 7.45 and misses the centre at 7.5; the
       // second, 7.4 to 7.6 by 5.4 to 5.6, contains one.
       fillOne(c, d, CGRectMake(7.25f, 6.75f, 0.2f, 0.3f)),
           fillOne(c, d, CGRectMake(7.4f, 5.4f, 0.2f, 0.2f));
       // The quarter turn maps (x, y) to (-y, x), so this lands on x 6.1 to 8.6, y 1.3 to 4.7.
       CGContextRotateCTM(c, 1.5707963267948966f),
           fillOne(c, d, CGRectMake(1.3f, -8.6f, 3.4f, 2.5f));
       fill(c, d,
            {CGRectMake(2.6f, 3.4f, 3.3f, 2.2f), CGRectMake(4.5f, 4.5f, 3.5f, 3),
             CGRectMake(5, 5.6f, -2, -1.2f)});
       CGContextSetRGBFillColor(c, 0.8f, 0.1f, 0.1f, 1);
       for (int i = 0; i < 24; ++i)
         fillOne(c, d, CGRectMake(-i * 0.37f, i * 0.29f, 1 + i * 0.41f, 0.5f + i * 0.13f));
     }},
    {"clip of whole pixels",
     [](CGContextRef c, bool d) {
       // Clips intersect: x 2 to 7, y 1 to 7 and x 3 to 10, y 0 to 4 leave x 3 to 7, y 1 to 4.
       CGContextClipToRect(c, CGRectMake(2, 1, 5, 6)),
           CGContextClipToRect(c, CGRectMake(3, 0, 7, 4));
       opaque(c), fillOne(c, d, kEverything);
     }},
    {"fractional clip",
     [](CGContextRef c, bool d) {
       // The clip runs from x 1.5 to 6.5, so it covers half of a column at either side, although
       // the rectangle itself has whole edges.
       CGContextClipToRect(c, CGRectMake(1.5f, 1, 5, 6)), opaque(c), fillOne(c, d, kWhole);
     }},
    {"elliptic clip",
     [](CGContextRef c, bool d) {
       CGContextAddEllipseInRect(c, CGRectMake(0, 0, 10, 8)), CGContextClip(c);
       opaque(c), fillOne(c, d, kEverything);
     }},
    {"empty clip",
     [](CGContextRef c, bool d) {
       // A clip of zero width is an empty area, which must not be mistaken for having no clip.
       CGContextClipToRect(c, CGRectMake(2, 2, 0, 3)), opaque(c), fillOne(c, d, kEverything);
     }},
    {"clip restored",
     [](CGContextRef c, bool d) {
       // After the restore the fill must reach the whole bitmap again. The second half repeats
       // this with a clip that is not a rectangle.
       CGContextSaveGState(c), CGContextClipToRect(c, CGRectMake(2, 1, 3, 3)),
           CGContextRestoreGState(c);
       opaque(c), fillOne(c, d, kEverything);
       CGContextSaveGState(c), CGContextAddEllipseInRect(c, CGRectMake(0, 0, 10, 8)),
           CGContextClip(c);
       CGContextRestoreGState(c), CGContextSetRGBFillColor(c, 1, 0, 0, 1), fillOne(c, d, kWhole);
     }},
    {"overlapping and outside rects",
     [](CGContextRef c, bool d) {
       // The second rectangle has a negative width and spans x -1 to 3, overlapping the first; the
       // third lies wholly left of the bitmap.
       opaque(c),
           fill(c, d, {CGRectMake(1, 1, 4, 4), CGRectMake(3, 3, -4, 4), CGRectMake(-5, 2, 3, 3)});
       // The two share x 4 to 6, y 4 to 6, where the translucent red must be blended once, not
       // twice.
       CGContextSetRGBFillColor(c, 1, 0, 0, 0.5f),
           fill(c, d, {CGRectMake(2, 2, 4, 4), CGRectMake(4, 4, 4, 4)});
     }},
    {"more rects than are kept",
     [](CGContextRef c, bool d) {
       opaque(c);
       fill(c, d,
            {CGRectMake(0, 0, 1, 1), CGRectMake(1, 1, 1, 1), CGRectMake(2, 2, 1, 1),
             CGRectMake(3, 3, 1, 1), CGRectMake(4, 4, 1, 1), CGRectMake(5, 5, 1, 1),
             CGRectMake(6, 6, 2, 1)});
       // Four rectangles on whole pixels are followed by one at x 4.5, so the list cannot be
       // treated as whole pixels on the strength of its first entries.
       fill(c, d,
            {CGRectMake(0, 5, 1, 1), CGRectMake(1, 5, 1, 1), CGRectMake(2, 5, 1, 1),
             CGRectMake(3, 5, 1, 1), CGRectMake(4.5f, 5, 1, 1)});
     }},
    {"far outside the device",
     [](CGContextRef c, bool d) {
       // The top edge works out at y = 3, so the lowest three rows are painted.
       opaque(c), fillOne(c, d, CGRectMake(-1e6f, -1e6f, 2e6f, 1e6f + 3));
       // Coordinates of 1e8 exceed what cairo's 24.8 fixed point can hold, about 8.4 million,
       // whereas the 1e6 above still fits.
       fillOne(c, d, CGRectMake(-1e8f, 5, 2e8f, 1));
     }},
    {"not finite",
     [](CGContextRef c, bool d) {
       // The ordinary fill afterwards shows whether the NaN has left both contexts in the same
       // state.
       opaque(c), fillOne(c, d, CGRectMake(NAN, 1, 3, 3)), fillOne(c, d, kWhole);
     }},
    {"strokes",
     [](CGContextRef c, bool d) {
       CGContextSetRGBStrokeColor(c, 0.9f, 0.1f, 0.3f, 1),
           stroke(c, d, CGRectMake(1.5f, 1.5f, 5, 4));
       // The wider line and the rotation stay in force for the dashed stroke that follows.
       CGContextSetLineWidth(c, 2.5f), CGContextRotateCTM(c, 0.3f),
           stroke(c, d, CGRectMake(3, 1, 4, 3));
       CGFloat dash[] = {2, 1};
       CGContextSetLineDash(c, 0, dash, 2), CGContextSetLineJoin(c, kCGLineJoinRound),
           stroke(c, d, kFractional);
     }},
    {"thick and degenerate strokes",
     [](CGContextRef c, bool d) {
       CGContextSetRGBStrokeColor(c, 0.2f, 0.7f, 0.3f, 0.8f), CGContextSetLineWidth(c, 4.5f);
       // The uneven scale makes the upright sides 6.75 pixels thick and the level ones 3.15. The
       // 4.5 line is also wider than the 4-unit rectangle, so the hole in the middle closes up.
       CGContextSetMiterLimit(c, 1e6f), CGContextScaleCTM(c, 1.5f, 0.7f),
           stroke(c, d, CGRectMake(2, 3, 4, 5));
       // With no width the rectangle folds into a line traced up and down again.
       CGContextSetLineCap(c, kCGLineCapSquare), stroke(c, d, CGRectMake(1, 2, 0, 3));
       CGFloat dash[] = {1.5f, 2};
       CGContextSetLineDash(c, 0.5f, dash, 2), stroke(c, d, CGRectMake(0.5f, 0.5f, 4, 4));
       CGContextSetLineWidth(c, 0), stroke(c, d, kWhole);
     }},
};

// Noise of a fixed seed, so both contexts start from the same bytes and every bit is in play.
void fillWithNoise(std::vector<unsigned char> &bytes) {
  // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
  uint32_t state = 0x9E3779B9u;
  for (unsigned char &b : bytes) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    b = uint8_t(state >> 24);
  }
}

// Draws one scene into fresh noise and returns the raw bytes. The direct flag is the single
// difference between the two calls being compared.
std::vector<unsigned char> drawScene(const Layout &layout, size_t bytesPerRow, const Scene &scene,
                                     bool direct) {
  std::vector<unsigned char> memory(bytesPerRow * kHeight);
  fillWithNoise(memory);
  CGColorSpaceRef space = makeSpace(layout.space);
  CGContextRef c = CGBitmapContextCreate(memory.data(), kWidth, kHeight, layout.bitsPerComponent,
                                         bytesPerRow, space, layout.info);
  CGColorSpaceRelease(space);
  // An ASSERT would not compile in a function that returns a value. If creation fails the scene
  // runs on reference 0, but the test has already been marked as failed.
  EXPECT_NE(c, 0u);
  scene(c, direct);
  // Ends the context's use of the memory before the bytes are handed back.
  CGContextRelease(c);
  return memory;
}

TEST(RectFills, PaintExactlyWhatThePathRoutePaintsInEveryLayout) {
  for (const Layout &layout : kLayouts) {
    // Rows of exactly the pixels (drawn in place where cairo has the layout) and rows with
    // padding (always converted).
    for (size_t padding : {size_t(0), size_t(5)}) {
      // A 4-byte layout gets rows of 44 bytes, or 49 with padding, so padded rows do not even
      // start on word boundaries.
      size_t bytesPerRow = kWidth * layout.bytesPerPixel + padding;
      for (const NamedScene &scene : kScenes) {
        SCOPED_TRACE(std::string(layout.name) + (padding ? ", padded rows, " : ", ") + scene.name);
        std::vector<unsigned char> direct = drawScene(layout, bytesPerRow, scene.draw, true);
        std::vector<unsigned char> viaPath = drawScene(layout, bytesPerRow, scene.draw, false);
        ASSERT_EQ(direct.size(), viaPath.size());
        // Stops at the first differing byte, or at the size if there is none. In rows of 44 bytes,
        // byte 100 is reported as row 2.
        size_t first = 0;
        while (first < direct.size() && direct[first] == viaPath[first]) ++first;
        EXPECT_EQ(first, direct.size())
            << "first difference at byte " << first << " (row " << first / bytesPerRow << ")";
      }
    }
  }
}

// The write back of 8-bit RGB layouts writes whole words: pixels the operation leaves alone
// must come back bit for bit, and painted ones keep their skipped byte.
TEST(RectFills, ConvertedByteLayoutsKeepSkippedBytesAndUntouchedPixels) {
  // skippedByte is the offset within a pixel in memory. For xbgr it is 0 although the info says
  // skip last, because the little-endian word is stored back to front.
  struct Case {
    const char *name;
    CGBitmapInfo info;
    int skippedByte;  // -1: none
  };
  const Case cases[] = {{"xrgb", kCGImageAlphaNoneSkipFirst, 0},
                        {"rgbx", kCGImageAlphaNoneSkipLast, 3},
                        {"xbgr", kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little, 0},
                        {"argb", kCGImageAlphaPremultipliedFirst, -1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const size_t size = 8, rowBytes = size * 4;
    std::vector<unsigned char> memory(rowBytes * size);
    fillWithNoise(memory);
    std::vector<unsigned char> original = memory;
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    CGContextRef c = CGBitmapContextCreate(memory.data(), size, size, 8, rowBytes, rgb, k.info);
    CGColorSpaceRelease(rgb);
    ASSERT_NE(c, 0u);
    CGContextSetRGBFillColor(c, 0.1f, 0.5f, 0.9f, 0.7f);
    // The triangle's long side runs from the bottom-right to the top-left corner, so its bounding
    // box is the whole bitmap while about half the pixels stay untouched.
    CGContextMoveToPoint(c, 0, 0);
    CGContextAddLineToPoint(c, 8, 0);
    CGContextAddLineToPoint(c, 0, 8);
    CGContextFillPath(c);
    CGContextRelease(c);
    // The top-right corner is inside the box and outside the triangle; the bottom-left pixel
    // was painted.
    EXPECT_EQ(std::memcmp(&memory[rowBytes - 4], &original[rowBytes - 4], 4), 0);
    // Memory starts with the top row, so row 7 is the bottom one. Without this check a context
    // that painted nothing would pass.
    EXPECT_NE(std::memcmp(&memory[rowBytes * 7], &original[rowBytes * 7], 4), 0);
    // A skippedByte of -1 ends the loop at once, since argb has no byte to preserve.
    for (size_t i = 0; k.skippedByte >= 0 && i < memory.size(); i += 4)
      ASSERT_EQ(memory[i + size_t(k.skippedByte)], original[i + size_t(k.skippedByte)])
          << "pixel " << i / 4;
  }
}

class RectFillState : public RGBABitmap {};

// cairo_restore brings back the source cairo had at the save; the colour to paint is the
// state's, whichever source cairo was left holding.
TEST_F(RectFillState, SourceFollowsThePaintAcrossSaveAndRestore) {
  CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
  CGContextFillRect(context_, CGRectMake(0.5f, 0.5f, 2, 2));  // through cairo: fractional
  CGContextSetRGBFillColor(context_, 0, 1, 0, 1);
  // Nothing is filled between choosing green and this save, so cairo can still be holding red here
  // and get it back at the restore.
  CGContextSaveGState(context_);
  CGContextFillRect(context_, CGRectMake(3.5f, 0.5f, 2, 2));
  CGContextRestoreGState(context_);
  CGContextFillRect(context_, CGRectMake(0.5f, 4.5f, 2, 2));
  // Pixel (1, 1) lies wholly inside the rectangle from 0.5 to 2.5, so it shows the pure colour;
  // the pixels on the rim are only partly covered.
  EXPECT_EQ(at(1, 1), "FF0000FF");
  EXPECT_EQ(at(4, 1), "00FF00FF");
  EXPECT_EQ(at(1, 5), "00FF00FF");
}

// Red and blue are set as components of the same colour space, so a converted colour kept from the
// first fill would paint the second one red.
TEST_F(RectFillState, ColourSetInPlaceIsConvertedAgain) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextSetFillColorSpace(context_, rgb);
  CGColorSpaceRelease(rgb);
  CGFloat red[] = {1, 0, 0, 1}, blue[] = {0, 0, 1, 1};
  CGContextSetFillColor(context_, red);
  CGContextFillRect(context_, CGRectMake(0, 0, 2, 2));
  CGContextSetFillColor(context_, blue);
  CGContextFillRect(context_, CGRectMake(2, 0, 2, 2));
  CGContextSetGrayFillColor(context_, 1, 1);
  CGContextFillRect(context_, CGRectMake(4, 0, 2, 2));
  EXPECT_EQ(at(0, 0), "FF0000FF");
  EXPECT_EQ(at(2, 0), "0000FFFF");
  EXPECT_EQ(at(4, 0), "FFFFFFFF");
}

// FillRect and StrokeRect clear the current path; ClearRect leaves it.
TEST_F(RectFillState, OnlyClearRectKeepsThePath) {
  // Starts a new path, runs the paint call and reports whether the path is empty afterwards.
  auto withPath = [&](const std::function<void()> &paint) {
    CGContextBeginPath(context_);
    CGContextAddRect(context_, CGRectMake(1, 1, 2, 2));
    paint();
    return CGContextIsPathEmpty(context_);
  };
  EXPECT_TRUE(withPath([&] { CGContextFillRect(context_, CGRectMake(0, 0, 1, 1)); }));
  CGRect none = CGRectMake(0, 0, 1, 1);
  // A count of zero paints nothing but must still drop the path.
  EXPECT_TRUE(withPath([&] { CGContextFillRects(context_, &none, 0); }));
  EXPECT_TRUE(withPath([&] { CGContextStrokeRect(context_, CGRectMake(0, 0, 1, 1)); }));
  EXPECT_FALSE(withPath([&] { CGContextClearRect(context_, CGRectMake(0, 0, 1, 1)); }));
  EXPECT_EQ(text(CGContextGetPathBoundingBox(context_)), "1 1 2 2");
}

}  // namespace
