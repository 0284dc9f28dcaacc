/*
 * Checks which pixel layouts a bitmap context accepts, what the host's bytes look like after
 * drawing in them, and how long memory and colour spaces stay alive. The layout tests mostly
 * follow one path: a colour space is made, CGBitmapContextCreate wraps a local buffer, the space
 * is released at once because the context holds it, something is painted, and raw bytes are
 * compared. The byte-to-text helpers let a table row leave the bytes of skipped channels open.
 * Each context draws straight into a buffer of the test, so it has to be released before that
 * buffer goes.
 */
#include <cstring>

#include "carbon/QuickDraw.h"
#include "context_fixture.h"

namespace {

// Writes two upper-case digits per byte in memory order with no separator, so {0x0A, 0xFF} gives
// "0AFF" and byte i always sits at offset 2 * i. matches relies on that spacing.
std::string hex(const unsigned char *p, size_t n) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    out += b;
  }
  return out;
}

// Compares bytes against "FF00??..": "??" accepts any byte.
bool matches(const std::string &got, const std::string &expected) {
  // With equal lengths the loop below can index both strings alike. It also catches a table row
  // whose pattern does not fit its bitsPerPixel.
  if (got.size() != expected.size()) return false;
  for (size_t i = 0; i < got.size(); i += 2)
    if (expected.compare(i, 2, "??") != 0 && got.compare(i, 2, expected, i, 2) != 0) return false;
  return true;
}

// One accepted layout: the arguments that create it and the bytes an opaque pixel must then have
// in memory order.
struct Format {
  const char *name;
  Space space;
  size_t bitsPerComponent;
  CGBitmapInfo info;
  // Counts skipped bits too: three components of 5 bits still make a 16-bit pixel.
  size_t bitsPerPixel;
  const char *filled;  // the bytes of a pixel filled opaque: white gray, red RGB, magenta CMYK
};

const CGBitmapInfo kFloat = kCGBitmapFloatComponents;
// The patterns follow from the layout. Red in 555 is a skipped bit, five ones and ten zeros, 7C00,
// and 007C once the two bytes are swapped. The float 1.0 is 3F800000, or 0000803F little-endian. A
// 32-bit order reverses a whole 8-bit-per-channel pixel, but in float layouts it reverses each
// component by itself and keeps the components in sequence.
const Format kFormats[] = {
    {"alpha only", kNoSpace, 8, kCGImageAlphaOnly, 8, "FF"},
    {"gray 8", kGray, 8, kCGImageAlphaNone, 8, "FF"},
    {"gray 16", kGray, 16, kCGImageAlphaNone, 16, "FFFF"},
    {"gray float", kGray, 32, kCGImageAlphaNone | kFloat, 32, "3F800000"},
    {"gray float little", kGray, 32, kCGImageAlphaNone | kFloat | kCGBitmapByteOrder32Little, 32,
     "0000803F"},
    {"rgb 555", kRGB, 5, kCGImageAlphaNoneSkipFirst, 16, "7C00"},
    {"rgb 555 little", kRGB, 5, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little, 16,
     "007C"},
    {"xrgb", kRGB, 8, kCGImageAlphaNoneSkipFirst, 32, "??FF0000"},
    {"rgbx", kRGB, 8, kCGImageAlphaNoneSkipLast, 32, "FF0000??"},
    {"argb", kRGB, 8, kCGImageAlphaPremultipliedFirst, 32, "FFFF0000"},
    {"rgba", kRGB, 8, kCGImageAlphaPremultipliedLast, 32, "FF0000FF"},
    {"bgrx (cairo RGB24)", kRGB, 8, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, 32,
     "0000FF??"},
    {"xbgr", kRGB, 8, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little, 32, "??0000FF"},
    {"bgra (cairo ARGB32)", kRGB, 8, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
     32, "0000FFFF"},
    {"abgr", kRGB, 8, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, 32, "FF0000FF"},
    {"rgba 16", kRGB, 16, kCGImageAlphaPremultipliedLast, 64, "FFFF00000000FFFF"},
    {"rgbx 16", kRGB, 16, kCGImageAlphaNoneSkipLast, 64, "FFFF00000000????"},
    {"rgba float", kRGB, 32, kCGImageAlphaPremultipliedLast | kFloat, 128,
     "3F80000000000000000000003F800000"},
    {"rgbx float little", kRGB, 32, kCGImageAlphaNoneSkipLast | kFloat | kCGBitmapByteOrder32Little,
     128, "0000803F0000000000000000????????"},
    {"cmyk 8", kCMYK, 8, kCGImageAlphaNone, 32, "00FF0000"},
    {"cmyk 16", kCMYK, 16, kCGImageAlphaNone, 64, "0000FFFF00000000"},
    {"cmyk float", kCMYK, 32, kCGImageAlphaNone | kFloat, 128, "000000003F8000000000000000000000"},
};

// Paints with a colour whose components differ in RGB and CMYK, so that a swapped channel order
// shows up in the bytes.
void fillOpaque(CGContextRef c, Space space, CGRect r) {
  switch (space) {
    case kGray:
      CGContextSetGrayFillColor(c, 1, 1);
      break;
    case kCMYK:
      CGContextSetCMYKFillColor(c, 0, 1, 0, 0, 1);
      break;
    // kNoSpace ends up here as well: an alpha-only bitmap stores just the alpha of 1, so the red
    // does not matter.
    default:
      CGContextSetRGBFillColor(c, 1, 0, 0, 1);
      break;
  }
  CGContextFillRect(c, r);
}

TEST(BitmapFormats, EachLayoutFillsTheBottomLeftPixelAndNothingElse) {
  // Two rows and three columns give the painted pixel a neighbour to the right and one above, and
  // the padding makes the row stride differ from the packed width.
  const size_t width = 3, height = 2, padding = 4;
  for (const Format &f : kFormats) {
    SCOPED_TRACE(f.name);
    // For rgb 555 this is 2 bytes a pixel and 3 * 2 + 4 = 10 bytes a row, with padding in bytes 6
    // to 9 of each row.
    size_t pixelBytes = f.bitsPerPixel / 8, rowBytes = width * pixelBytes + padding;
    std::vector<unsigned char> memory(rowBytes * height, 0);
    // Padding gets a value that differs from the zeroed pixels, so a write past the end of a row
    // is noticed.
    for (size_t y = 0; y < height; ++y)
      std::memset(&memory[y * rowBytes + width * pixelBytes], 0xAA, padding);
    CGColorSpaceRef space = makeSpace(f.space);
    CGContextRef c = CGBitmapContextCreate(memory.data(), width, height, f.bitsPerComponent,
                                           rowBytes, space, f.info);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(CGBitmapContextGetBitsPerPixel(c), f.bitsPerPixel);
    EXPECT_EQ(CGBitmapContextGetBitsPerComponent(c), f.bitsPerComponent);
    EXPECT_EQ(CGBitmapContextGetBytesPerRow(c), rowBytes);
    // The info word must come back whole, with float and byte order flags; the next check masks
    // out the alpha part alone.
    EXPECT_EQ(CGBitmapContextGetBitmapInfo(c), f.info);
    EXPECT_EQ(CGBitmapContextGetAlphaInfo(c), f.info & kCGBitmapAlphaInfoMask);
    EXPECT_EQ(CGBitmapContextGetColorSpace(c), space);
    EXPECT_EQ(CGBitmapContextGetData(c), memory.data());
    CGColorSpaceRelease(space);  // the context keeps its own reference

    fillOpaque(c, f.space, CGRectMake(0, 0, 1, 1));
    // User space starts at the bottom, so the pixel at (0, 0) is the first one of the last memory
    // row, here the second.
    const unsigned char *lastRow = &memory[rowBytes];
    EXPECT_PRED2(matches, hex(lastRow, pixelBytes), f.filled);
    std::string untouched = std::string(pixelBytes * 2, '0');
    EXPECT_EQ(hex(lastRow + pixelBytes, pixelBytes), untouched);
    EXPECT_EQ(hex(&memory[0], pixelBytes), untouched);
    for (size_t y = 0; y < height; ++y)
      EXPECT_EQ(hex(&memory[y * rowBytes + width * pixelBytes], padding), "AAAAAAAA");
    CGContextRelease(c);
  }
}

// Each row is meant to be refused for the reason in its name, and a refusal is a 0 context.
TEST(BitmapFormats, LayoutsOutsideTheTableAndBadSizesGiveNoContext) {
  struct Case {
    const char *name;
    Space space;
    size_t width, height, bitsPerComponent, bytesPerRow;
    CGBitmapInfo info;
  };
  // Some limits in numbers: four 32-bit pixels need 16 bytes, so a row of 15 is too short. 20000 x
  // 20000 is 400,000,000 pixels, above 2^28 = 268,435,456, although each side is under 32767.
  const Case cases[] = {
      {"rgb without alpha", kRGB, 4, 4, 8, 16, kCGImageAlphaNone},
      {"non-premultiplied alpha", kRGB, 4, 4, 8, 16, kCGImageAlphaFirst},
      {"gray with alpha", kGray, 4, 4, 8, 16, kCGImageAlphaPremultipliedLast},
      {"cmyk with alpha", kCMYK, 4, 4, 8, 16, kCGImageAlphaPremultipliedFirst},
      {"32 bits without float", kGray, 4, 4, 32, 16, kCGImageAlphaNone},
      {"float flag on 8 bits", kRGB, 4, 4, 8, 16, kCGImageAlphaPremultipliedLast | kFloat},
      {"16 bits alpha first", kRGB, 4, 4, 16, 32, kCGImageAlphaPremultipliedFirst},
      {"16-bit order on 32-bit pixels", kRGB, 4, 4, 8, 16,
       kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder16Little},
      {"32-bit order on 16-bit gray", kGray, 4, 4, 16, 8,
       kCGImageAlphaNone | kCGBitmapByteOrder32Little},
      {"unknown info bits", kRGB, 4, 4, 8, 16, kCGImageAlphaPremultipliedLast | 0x80000},
      {"no colour space", kNoSpace, 4, 4, 8, 16, kCGImageAlphaPremultipliedLast},
      {"alpha only at 16 bits", kNoSpace, 4, 4, 16, 8, kCGImageAlphaOnly},
      {"zero width", kRGB, 0, 4, 8, 16, kCGImageAlphaPremultipliedLast},
      {"row too short", kRGB, 4, 4, 8, 15, kCGImageAlphaPremultipliedLast},
      {"side over 32767", kGray, 40000, 1, 8, 40000, kCGImageAlphaNone},
      {"over 2^28 pixels", kGray, 20000, 20000, 8, 20000, kCGImageAlphaNone},
  };
  // Far smaller than some cases claim (400 MB for the largest), so creation has to refuse them
  // before it touches any pixel.
  unsigned char memory[64] = {};
  for (const Case &c : cases) {
    CGColorSpaceRef space = makeSpace(c.space);
    EXPECT_EQ(CGBitmapContextCreate(memory, c.width, c.height, c.bitsPerComponent, c.bytesPerRow,
                                    space, c.info),
              0u)
        << c.name;
    // makeSpace returns 0 for kNoSpace, so this is also called with 0.
    CGColorSpaceRelease(space);
  }
}

TEST(BitmapFormats, HostPixelsSurviveExactlyWherePaintingDoesNotReach) {
  // 16-bit gray and float RGB hold values 8 bits cannot; a triangle's bounding box covers pixels
  // it does not paint, and those must come back bit for bit.
  struct Case {
    Space space;
    size_t bitsPerComponent;
    CGBitmapInfo info;
    size_t pixelBytes;
  };
  // One 16-bit, one float and one CMYK layout, with 2, 16 and 4 bytes a pixel.
  const Case cases[] = {{kGray, 16, kCGImageAlphaNone, 2},
                        {kRGB, 32, kCGImageAlphaPremultipliedLast | kFloat, 16},
                        {kCMYK, 8, kCGImageAlphaNone, 4}};
  for (const Case &k : cases) {
    const size_t size = 8, rowBytes = size * k.pixelBytes;
    std::vector<unsigned char> memory(rowBytes * size);
    // Fills the buffer with varied bytes: 11, 48, 85 and so on, wrapping at 256. In the float
    // layout the leading byte of each big-endian number is forced to 0x3E, which keeps every value
    // from 0.125 up to just under 0.5; arbitrary bytes could form NaN or huge numbers.
    for (size_t i = 0; i < memory.size(); ++i)
      memory[i] = (k.space == kRGB && i % 4 == 0) ? 0x3E : uint8_t(i * 37 + 11);
    // Copied before the context exists, so a change made by creating it would count as well.
    std::vector<unsigned char> original = memory;
    CGColorSpaceRef space = makeSpace(k.space);
    CGContextRef c = CGBitmapContextCreate(memory.data(), size, size, k.bitsPerComponent, rowBytes,
                                           space, k.info);
    CGColorSpaceRelease(space);
    ASSERT_NE(c, 0u);
    // Without antialiasing a pixel is either painted or left alone, so no pixel on the slanted
    // edge gets a mixture.
    CGContextSetShouldAntialias(c, false);
    CGContextSetGrayFillColor(c, 1, 1);
    // The triangle's bounding box is the whole 8 x 8 bitmap. Its long side is x + y = 8: the
    // top-right pixel centre sums to 15 and is outside, the bottom-left one sums to 1 and is
    // inside.
    CGContextMoveToPoint(c, 0, 0);
    CGContextAddLineToPoint(c, 8, 0);
    CGContextAddLineToPoint(c, 0, 8);
    CGContextFillPath(c);
    // Top-right corner pixel (memory row 0, last column) is inside the box, outside the triangle.
    EXPECT_EQ(std::memcmp(&memory[rowBytes - k.pixelBytes], &original[rowBytes - k.pixelBytes],
                          k.pixelBytes),
              0);
    // Bottom-left pixel was painted.
    EXPECT_NE(std::memcmp(&memory[rowBytes * 7], &original[rowBytes * 7], k.pixelBytes), 0);
    CGContextRelease(c);
  }
}

TEST(BitmapFormats, MemoryWrittenBetweenCallsIsWhatTheNextOperationSees) {
  // The context keeps no private copy: blending half-transparent white over a pixel the host
  // wrote a moment ago must blend with that value, in converted and in native layouts alike.
  struct Case {
    const char *name;
    CGBitmapInfo info;
    unsigned char host[4];  // an opaque blue pixel in the layout's byte order
    // Offsets within the pixel at which the blue and red channels are read back.
    int blueByte, redByte;
  };
  // The same four host bytes mean opaque blue in both rows: alpha first and blue last in ARGB,
  // blue first and alpha last in BGRA. Only the offsets to look at differ.
  const Case cases[] = {
      {"argb", kCGImageAlphaPremultipliedFirst, {0xFF, 0, 0, 0xFF}, 3, 1},
      {"bgra native",
       kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
       {0xFF, 0, 0, 0xFF},
       0,
       2},
  };
  for (const Case &k : cases) {
    unsigned char memory[4 * 4 * 4] = {};
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    CGContextRef c = CGBitmapContextCreate(memory, 4, 4, 8, 16, rgb, k.info);
    CGColorSpaceRelease(rgb);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    // Draws once before the host writes. If the context kept these red pixels for itself, the
    // later blend would give red 255 and blue 128 instead of the values expected below.
    CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
    std::memcpy(memory, k.host, 4);  // top-left pixel becomes blue
    CGContextSetRGBFillColor(c, 1, 1, 1, 0.5);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
    // Half white over blue gives blue 0.5 * 255 + 0.5 * 255 = 255 and red 0.5 * 255 = 127.5, hence
    // the small tolerances.
    EXPECT_NEAR(memory[k.blueByte], 255, 1) << k.name;  // blue stayed full
    EXPECT_NEAR(memory[k.redByte], 128, 2) << k.name;   // red half of white
    CGContextRelease(c);
  }
}

TEST(BitmapFormats, ByteOrderGovernsHowHostPixelsAreRead) {
  // Bytes 00 FF are 1/65535-ish read big-endian and almost white read little-endian; blending
  // half-transparent white over them shows which reading was used.
  for (CGBitmapInfo order : {kCGBitmapByteOrderDefault, kCGBitmapByteOrder16Little}) {
    unsigned char memory[2] = {0x00, 0xFF};
    CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray();
    CGContextRef c = CGBitmapContextCreate(memory, 1, 1, 16, 2, gray, kCGImageAlphaNone | order);
    CGColorSpaceRelease(gray);
    ASSERT_NE(c, 0u);
    CGContextSetGrayFillColor(c, 1, 0.5);
    CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
    // The more significant byte comes first in the default order and second in the little-endian
    // one.
    int high = order == kCGBitmapByteOrderDefault ? memory[0] : memory[1];
    // Read as 0x00FF the old value is about 0.004 and blends to 0.502, high byte 0x80. Read as
    // 0xFF00 it is about 0.996 and blends to 0.998, high byte 0xFF, which lies within the
    // tolerance.
    EXPECT_NEAR(high, order == kCGBitmapByteOrderDefault ? 0x80 : 0xFE, 2);
    CGContextRelease(c);
  }
}

TEST(BitmapFormats, NullDataIsOwnedByTheContextAndZeroRowBytesIsComputed) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  // Null data makes the context allocate the pixels, and a row size of 0 makes it work one out: 5
  // pixels of four 16-bit components are 5 * 8 = 40 bytes.
  CGContextRef c = CGBitmapContextCreate(nullptr, 5, 3, 16, 0, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(CGBitmapContextGetBytesPerRow(c), 40u);
  const unsigned char *data = static_cast<unsigned char *>(CGBitmapContextGetData(c));
  ASSERT_NE(data, nullptr);
  // Memory the context allocates starts out clear. It is read before the release, since the
  // context owns it.
  EXPECT_EQ(hex(data, 8), "0000000000000000");
  CGContextRelease(c);
}

TEST(GWorldContext, DrawsIntoTheOffscreenAsBigEndianARGBAndKeepsItAlive) {
  // A QuickDraw Rect lists top, left, bottom, right, so this one is 2 wide and 3 high.
  Rect bounds = {0, 0, 3, 2};
  GWorldPtr g = 0;
  ASSERT_EQ(NewGWorld(&g, 32, &bounds, 0, 0, 0), noErr);
  CGContextRef c = QorCreateContextForGWorld(g);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(CGBitmapContextGetWidth(c), 2u);
  EXPECT_EQ(CGBitmapContextGetHeight(c), 3u);
  // Equal addresses mean the context draws into the offscreen itself, so no copying back is
  // needed.
  EXPECT_EQ(CGBitmapContextGetData(c), static_cast<void *>(GetPixBaseAddr(GetGWorldPixMap(g))));
  CGContextSetRGBFillColor(c, 0, 1, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
  // QorGetPixelARGB counts rows from the top, so user-space y 0 in a bitmap 3 high is row 2.
  UInt32 argb = 0;
  ASSERT_TRUE(QorGetPixelARGB(g, 0, 2, &argb));  // bottom row of the offscreen
  EXPECT_EQ(argb, 0xFF00FF00u);
  ASSERT_TRUE(QorGetPixelARGB(g, 0, 0, &argb));
  EXPECT_EQ(argb, 0u);

  DisposeGWorld(g);  // the context still holds it
  // Painting after the dispose needs pixels that are still there. The release that follows drops
  // the last hold, and only then does the world's handle stop giving a pixel map.
  CGContextFillRect(c, CGRectMake(0, 0, 2, 3));
  CGContextRelease(c);
  EXPECT_EQ(GetGWorldPixMap(g), 0u);

  Rect small = {0, 0, 2, 2};
  GWorldPtr g8 = 0;
  ASSERT_EQ(NewGWorld(&g8, 8, &small, 0, 0, 0), noErr);
  // An 8-bit offscreen gets no context, and neither does a number that is not a GWorld handle.
  EXPECT_EQ(QorCreateContextForGWorld(g8), 0u);
  EXPECT_EQ(QorCreateContextForGWorld(0xDEADBEEF), 0u);
  DisposeGWorld(g8);
}

TEST(ColorSpaces, DeviceSpacesCountTheirComponentsAndFollowRetainRelease) {
  struct Case {
    // The create function itself, so that one loop can run the same count of references on each
    // space.
    CGColorSpaceRef (*make)(void);
    size_t components;
    CGColorSpaceModel model;
  };
  const Case cases[] = {{CGColorSpaceCreateDeviceGray, 1, kCGColorSpaceModelMonochrome},
                        {CGColorSpaceCreateDeviceRGB, 3, kCGColorSpaceModelRGB},
                        {CGColorSpaceCreateDeviceCMYK, 4, kCGColorSpaceModelCMYK}};
  for (const Case &c : cases) {
    // References go 1, 2 after the retain, 1 after the first release, when the space must still
    // answer, and 0 after the second. From then on the dead handle yields 0 components and cannot
    // be retained.
    CGColorSpaceRef s = c.make();
    EXPECT_EQ(CGColorSpaceGetNumberOfComponents(s), c.components);
    EXPECT_EQ(CGColorSpaceGetModel(s), c.model);
    EXPECT_EQ(CGColorSpaceRetain(s), s);
    CGColorSpaceRelease(s);
    EXPECT_EQ(CGColorSpaceGetNumberOfComponents(s), c.components);
    CGColorSpaceRelease(s);
    EXPECT_EQ(CGColorSpaceGetNumberOfComponents(s), 0u);
    EXPECT_EQ(CGColorSpaceRetain(s), 0u);
  }
}

}  // namespace

namespace {

TEST(BitmapFormats, ConvertedLayoutsPaintWhatNativeOnesPaintInEveryBlendMode) {
  // The same drawing in cairo's own layout (drawn in place) and in big-endian ARGB (converted
  // around each operation) must leave the same pixels, also for modes that reach outside the
  // painted shape.
  const CGBitmapInfo native = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
  const CGBitmapInfo converted = kCGImageAlphaPremultipliedFirst;
  // Walks the modes by number, so it relies on their values being consecutive from normal to
  // plus-lighter.
  for (CGBlendMode mode = kCGBlendModeNormal; mode <= kCGBlendModePlusLighter; ++mode) {
    // Both start from the same leftover bytes, premultiplied pixels with more colour than alpha
    // among them: every layout must clear those like any other.
    unsigned char a[10 * 10 * 4], b[10 * 10 * 4];
    for (int i = 0; i < 100; ++i) {
      const unsigned char argb[4] = {static_cast<unsigned char>(i % 3 ? 0 : i), 0x7D, 0x0C,
                                     static_cast<unsigned char>(i * 7)};
      // b takes the bytes in ARGB order and a takes them reversed as B, G, R, A, so both buffers
      // hold the same pixels before drawing.
      for (int k = 0; k < 4; ++k) b[4 * i + k] = argb[k], a[4 * i + 3 - k] = argb[k];
    }
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    CGContextRef ca = CGBitmapContextCreate(a, 10, 10, 8, 40, rgb, native);
    CGContextRef cb = CGBitmapContextCreate(b, 10, 10, 8, 40, rgb, converted);
    CGColorSpaceRelease(rgb);
    for (CGContextRef c : {ca, cb}) {
      CGContextClearRect(c, CGRectMake(0, 0, 10, 10));
      CGContextSetRGBFillColor(c, 0.2f, 0.6f, 0.9f, 0.8f);
      // The backdrop stops at y 6 while the ellipse spans y 3 to 7, so each mode meets both
      // painted and clear pixels. The clip that follows leaves a one-pixel border that no mode may
      // change.
      CGContextFillRect(c, CGRectMake(0, 0, 10, 6));
      CGContextClipToRect(c, CGRectMake(1, 1, 8, 8));
      CGContextSetBlendMode(c, mode);
      CGContextSetRGBFillColor(c, 0.9f, 0.3f, 0.1f, 0.6f);
      CGContextFillEllipseInRect(c, CGRectMake(3, 3, 4, 4));
    }
    // Compares channel by channel without tolerance: converting must not cost even one rounding
    // step.
    for (int i = 0; i < 100; ++i) {
      const unsigned char *p = a + 4 * i, *q = b + 4 * i;  // B,G,R,A against A,R,G,B
      ASSERT_TRUE(p[3] == q[0] && p[2] == q[1] && p[1] == q[2] && p[0] == q[3])
          << "mode " << mode << " pixel " << i;
    }
    CGContextRelease(ca);
    CGContextRelease(cb);
  }
}

}  // namespace
