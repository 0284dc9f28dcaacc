/*
 * Checks offscreen worlds: how their pixels are laid out in memory, which requests are refused,
 * and what happens to handles after disposal. Pixels are written and read as ARGB through the Qor
 * calls, then the raw bytes are inspected through the world's pixel map to pin down each depth's
 * format. The world owns its pixel map, so disposing of the world ends both handles.
 */
#include "carbon/QuickDraw.h"

#include <gtest/gtest.h>

#include "corefoundation/CFBase.h"

namespace {

GWorldPtr makeGWorld(SInt16 depth, SInt16 width, SInt16 height, QDErr *err = nullptr) {
  // Rect fields run top, left, bottom, right, so height comes before width. The caller disposes of
  // the returned world.
  Rect bounds = {0, 0, height, width};
  GWorldPtr g = 0;
  QDErr e = NewGWorld(&g, depth, &bounds, 0, 0, 0);
  if (err) *err = e;
  return g;
}

TEST(GWorld, EachDepthHasPaddedRowsZeroPixelsAndItsBounds) {
  struct Case {
    SInt16 depth;
    SInt16 width;
    SInt32 rowBytes;
  };
  // Rows are padded to a multiple of 4 bytes. Three 16-bit pixels take 6 bytes and become 8; 33
  // one-bit pixels take 5 bytes and also become 8.
  const Case cases[] = {{32, 3, 12}, {16, 3, 8}, {8, 5, 8}, {1, 33, 8}, {1, 1, 4}};
  for (const Case &c : cases) {
    // Top 10 and bottom 17 give 7 rows, which is why the zero check below covers rowBytes * 7
    // bytes, padding included. The nonzero origin shows that bounds are kept as given.
    Rect bounds = {10, 20, 17, SInt16(20 + c.width)};
    GWorldPtr g = 0;
    ASSERT_EQ(NewGWorld(&g, c.depth, &bounds, 0, 0, 0), noErr) << c.depth;
    PixMapHandle pm = GetGWorldPixMap(g);
    ASSERT_NE(pm, 0u);
    EXPECT_TRUE(LockPixels(pm));
    EXPECT_EQ(GetPixDepth(pm), c.depth);
    EXPECT_EQ(GetPixRowBytes(pm), c.rowBytes) << c.depth;
    const char *base = GetPixBaseAddr(pm);
    ASSERT_NE(base, nullptr);
    for (SInt32 i = 0; i < c.rowBytes * 7; ++i) ASSERT_EQ(base[i], 0);
    Rect got;
    EXPECT_EQ(GetPortBounds(g, &got), &got);
    EXPECT_EQ(got.top, 10);
    EXPECT_EQ(got.left, 20);
    EXPECT_EQ(got.right, 20 + c.width);
    UnlockPixels(pm);
    DisposeGWorld(g);
  }
}

TEST(GWorld, PixelsRoundTripAtEveryDepthInItsOwnLayout) {
  // 32 bits keep the stored bytes A, R, G, B.
  GWorldPtr g32 = makeGWorld(32, 4, 2);
  ASSERT_TRUE(QorSetPixelARGB(g32, 1, 1, 0x80402010));
  UInt32 argb = 0;
  ASSERT_TRUE(QorGetPixelARGB(g32, 1, 1, &argb));
  EXPECT_EQ(argb, 0x80402010u);
  const unsigned char *p = reinterpret_cast<unsigned char *>(GetPixBaseAddr(GetGWorldPixMap(g32)));
  // Pixel (1, 1) lies one full row down and 4 bytes in, at 4 bytes per pixel.
  const unsigned char *px = p + GetPixRowBytes(GetGWorldPixMap(g32)) + 4;
  EXPECT_EQ(px[0], 0x80);
  EXPECT_EQ(px[1], 0x40);
  EXPECT_EQ(px[2], 0x20);
  EXPECT_EQ(px[3], 0x10);

  // 16 bits: big-endian x1r5g5b5, full-scale channels survive exactly.
  GWorldPtr g16 = makeGWorld(16, 4, 2);
  // The alpha passed in is 0 but FF is read back, because x1r5g5b5 stores no alpha. Red 31 and
  // blue 31 make 0x7C1F, and pixel 2 starts at byte 4.
  ASSERT_TRUE(QorSetPixelARGB(g16, 2, 0, 0x00FF00FF));
  ASSERT_TRUE(QorGetPixelARGB(g16, 2, 0, &argb));
  EXPECT_EQ(argb, 0xFFFF00FFu);
  p = reinterpret_cast<unsigned char *>(GetPixBaseAddr(GetGWorldPixMap(g16)));
  EXPECT_EQ(p[4], 0x7C);
  EXPECT_EQ(p[5], 0x1F);

  // 8 bits: the system palette, nearest entry.
  GWorldPtr g8 = makeGWorld(8, 4, 2);
  ASSERT_TRUE(QorGetPixelARGB(g8, 0, 0, &argb));
  EXPECT_EQ(argb, 0xFFFFFFFFu);  // zero-filled is index 0, white
  ASSERT_TRUE(QorSetPixelARGB(g8, 3, 1, 0xFF000000));
  p = reinterpret_cast<unsigned char *>(GetPixBaseAddr(GetGWorldPixMap(g8)));
  // Black is stored as the last palette index, at column 3 of row 1.
  EXPECT_EQ(p[GetPixRowBytes(GetGWorldPixMap(g8)) + 3], 255);
  ASSERT_TRUE(QorSetPixelARGB(g8, 0, 0, 0xFF3466CB));  // nearest cube entry 33 66 CC
  ASSERT_TRUE(QorGetPixelARGB(g8, 0, 0, &argb));
  EXPECT_EQ(argb, 0xFF3366CCu);

  // 1 bit: most significant bit first, 1 = black.
  GWorldPtr g1 = makeGWorld(1, 10, 2);
  // Column 9 is the second bit of the second byte, hence mask 0x40. The dark grey is stored as
  // black, and the light grey further down clears the bit again.
  ASSERT_TRUE(QorSetPixelARGB(g1, 9, 0, 0xFF101010));
  p = reinterpret_cast<unsigned char *>(GetPixBaseAddr(GetGWorldPixMap(g1)));
  EXPECT_EQ(p[1], 0x40);
  ASSERT_TRUE(QorGetPixelARGB(g1, 9, 0, &argb));
  EXPECT_EQ(argb, 0xFF000000u);
  ASSERT_TRUE(QorSetPixelARGB(g1, 9, 0, 0xFFE0E0E0));
  EXPECT_EQ(p[1], 0x00);

  // Column -1 is just before the first, and row 2 is just past the last of these two-row worlds.
  for (GWorldPtr g : {g32, g16, g8, g1}) {
    EXPECT_FALSE(QorGetPixelARGB(g, -1, 0, &argb));
    EXPECT_FALSE(QorSetPixelARGB(g, 0, 2, 0));
    DisposeGWorld(g);
  }
}

TEST(GWorld, SystemPaletteEnds) {
  struct Case {
    UInt8 index;
    UInt32 rgb;
  };
  const Case cases[] = {{0, 0xFFFFFF},   {1, 0xFFFFCC},   {214, 0x000033},
                        {215, 0xEE0000}, {225, 0x00EE00}, {235, 0x0000EE},
                        {245, 0xEEEEEE}, {254, 0x111111}, {255, 0}};
  for (const Case &c : cases) {
    // No expected colour equals 1, so an entry that was not written would fail the comparison.
    UInt32 rgb = 1;
    QorPaletteColor(c.index, &rgb);
    EXPECT_EQ(rgb, c.rgb) << int(c.index);
  }
}

TEST(GWorld, RefusesBadRequestsWithNoOffscreen) {
  struct Case {
    SInt16 depth;
    Rect bounds;
    QDErr expected;
  };
  // The last case has 16385 * 16384 = 268,451,840 pixels, which is 16,384 over 2^28, though at one
  // bit each they would fill only about 32 MB.
  const Case cases[] = {
      {32, {0, 0, 0, 10}, paramErr},  // empty
      {32, {5, 5, 4, 10}, paramErr},  // inverted
      {24, {0, 0, 10, 10}, cDepthErr},
      {32, {-32768, -32768, 32767, 32767}, memFullErr},  // more than 2^28 pixels
      {1, {0, 0, 16385, 16384}, memFullErr},             // the cap is on pixels, whatever the depth
  };
  for (const Case &c : cases) {
    // A nonzero start value shows that a refused request clears the caller's variable.
    GWorldPtr g = 123;
    EXPECT_EQ(NewGWorld(&g, c.depth, &c.bounds, 0, 0, 0), c.expected);
    EXPECT_EQ(g, 0u);
  }
  EXPECT_EQ(NewGWorld(nullptr, 32, &cases[0].bounds, 0, 0, 0), paramErr);
}

TEST(GWorld, BogusAndStaleHandlesAnswerNothing) {
  GWorldPtr g = makeGWorld(32, 2, 2);
  PixMapHandle pm = GetGWorldPixMap(g);
  // Makes the world current so that the later check can see disposal reset the current port.
  SetGWorld(g, 0);
  CGrafPtr port = 0;
  GetGWorld(&port, nullptr);
  EXPECT_EQ(port, g);
  CFIndex live = QorCFLiveObjectCount();
  DisposeGWorld(g);
  EXPECT_EQ(QorCFLiveObjectCount(), live - 2);  // the offscreen and its pixel map

  // Two handles that have just gone stale, the null handle, and a number that was not handed out.
  for (uint32_t bogus : {g, pm, 0u, 0xDEADBEEFu}) {
    EXPECT_EQ(GetGWorldPixMap(bogus), 0u);
    EXPECT_FALSE(LockPixels(bogus));
    UnlockPixels(bogus);
    EXPECT_EQ(GetPixBaseAddr(bogus), nullptr);
    EXPECT_EQ(GetPixRowBytes(bogus), 0);
    EXPECT_EQ(GetPixDepth(bogus), 0);
    Rect r = {1, 2, 3, 4};
    GetPortBounds(bogus, &r);
    // The OR is zero only if all four fields were cleared.
    EXPECT_EQ(r.top | r.left | r.bottom | r.right, 0);
    UInt32 argb;
    EXPECT_FALSE(QorGetPixelARGB(bogus, 0, 0, &argb));
    EXPECT_FALSE(QorSetPixelARGB(bogus, 0, 0, 0));
    DisposeGWorld(bogus);
  }
  // A pixel map is not an offscreen, nor the other way round.
  GWorldPtr other = makeGWorld(8, 2, 2);
  EXPECT_EQ(GetPixDepth(other), 0);
  EXPECT_EQ(GetGWorldPixMap(GetGWorldPixMap(other)), 0u);
  GetGWorld(&port, nullptr);
  EXPECT_EQ(port, 0u);  // the disposed offscreen is no longer current
  SetGWorld(0xDEADBEEF, 0);
  GetGWorld(&port, nullptr);
  EXPECT_EQ(port, 0u);
  DisposeGWorld(other);
}

// A pixel map belongs to its world: host code releasing it (a Handle copied into an object that
// releases) cannot take it from the world, and one retained past its world names nothing.
TEST(GWorld, PixelMapStaysWithItsWorld) {
  GWorldPtr g = makeGWorld(32, 2, 2);
  PixMapHandle pm = GetGWorldPixMap(g);
  CFRelease(pm);  // never given out: refused
  EXPECT_EQ(GetGWorldPixMap(g), pm);
  EXPECT_TRUE(LockPixels(pm));
  UnlockPixels(pm);

  // This extra reference keeps the object alive past its world, but not its pixels. The release
  // below drops the last reference.
  EXPECT_EQ(CFRetain(pm), pm);
  DisposeGWorld(g);
  EXPECT_FALSE(LockPixels(pm)) << "a pixel map outliving its world still answers";
  EXPECT_EQ(GetPixBaseAddr(pm), nullptr);
  CFRelease(pm);
  EXPECT_EQ(CFGetRetainCount(pm), 0);
}

}  // namespace
