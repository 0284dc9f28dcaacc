// Images of QuickDraw offscreens: the colours of every depth, the image's own copy of them, and a
// grey mask offscreen of any depth as the soft mask (black shows, white hides).
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "carbon/QuickDrawImages.h"

namespace {

class OffscreenImageTest : public ::testing::Test {
 protected:
  void SetUp() override { live = QorCFLiveObjectCount(); }
  void TearDown() override {
    for (GWorldPtr g : worlds) DisposeGWorld(g);
    EXPECT_EQ(QorCFLiveObjectCount(), live) << "a platform object leaked";
  }
  // An offscreen of depth whose pixels, left to right along the top row, are argb[...].
  GWorldPtr Offscreen(SInt16 depth, std::initializer_list<UInt32> argb, SInt16 height = 1) {
    Rect bounds = {0, 0, height, SInt16(argb.size())};
    GWorldPtr g = 0;
    EXPECT_EQ(NewGWorld(&g, depth, &bounds, 0, 0, 0), noErr);
    worlds.push_back(g);
    for (SInt32 y = 0; y < height; ++y) {
      SInt32 x = 0;
      for (UInt32 c : argb) QorSetPixelARGB(g, x++, y, c);
    }
    return g;
  }
  // The image drawn 1:1 into an RGBA bitmap, as "R G B A" of each top-row pixel.
  static std::string Drawn(CGImageRef image) {
    size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    imagetest::Bitmap bitmap{int(w), int(h)};
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), image);
    std::string text;
    char cell[20];
    for (size_t x = 0; x < w; ++x) {
      const uint8_t *p = bitmap.at(int(x), 0);
      std::snprintf(cell, sizeof cell, "%s%d %d %d %d", x ? " | " : "", p[0], p[1], p[2], p[3]);
      text += cell;
    }
    return text;
  }
  CFIndex live = 0;
  std::vector<GWorldPtr> worlds;
};

TEST_F(OffscreenImageTest, EveryDepthGivesAnOpaqueImageOfItsColours) {
  struct Case {
    SInt16 depth;
    std::initializer_list<UInt32> pixels;
    const char *drawn;
  };
  const Case kCases[] = {
      // 32 bits: the stored bytes, alpha skipped (a cleared pixel is opaque black).
      {32, {0xFFFF0000, 0xFF00FF80, 0x00000000}, "255 0 0 255 | 0 255 128 255 | 0 0 0 255"},
      {16, {0xFFFF0000, 0xFF0000FF, 0xFFFFFFFF}, "255 0 0 255 | 0 0 255 255 | 255 255 255 255"},
      {8, {0xFF000000, 0xFFFFFFFF, 0xFFFF0000}, "0 0 0 255 | 255 255 255 255 | 255 0 0 255"},
      {1, {0xFF000000, 0xFFFFFFFF, 0xFF202020}, "0 0 0 255 | 255 255 255 255 | 0 0 0 255"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.depth);
    GWorldPtr g = Offscreen(c.depth, c.pixels, 2);
    CGImageRef image = 0;
    ASSERT_EQ(CreateCGImageFromPixMaps(GetGWorldPixMap(g), 0, &image), noErr);
    EXPECT_EQ(CGImageGetWidth(image), 3u);
    EXPECT_EQ(CGImageGetHeight(image), 2u);
    EXPECT_EQ(CGImageGetBitsPerPixel(image), 32u);
    EXPECT_EQ(CGImageGetAlphaInfo(image), kCGImageAlphaNoneSkipFirst);
    EXPECT_EQ(QorImageGetMask(image), 0u);
    EXPECT_EQ(Drawn(image), c.drawn);
    CGImageRelease(image);
  }
}

TEST_F(OffscreenImageTest, TheImageKeepsItsOwnCopyOfThePixels) {
  GWorldPtr g = Offscreen(32, {0xFF0000FF});
  CGImageRef image = 0;
  ASSERT_EQ(CreateCGImageFromPixMaps(GetGWorldPixMap(g), 0, &image), noErr);
  QorSetPixelARGB(g, 0, 0, 0xFFFF0000);
  DisposeGWorld(g);
  worlds.clear();
  EXPECT_EQ(Drawn(image), "0 0 255 255");
  CGImageRelease(image);
}

TEST_F(OffscreenImageTest, AGreyMaskOfAnyDepthHidesWhereItIsWhite) {
  struct Case {
    SInt16 depth;
    std::initializer_list<UInt32> mask;
    const char *drawn;
  };
  const Case kCases[] = {
      {32, {0xFF000000, 0xFFFFFFFF, 0xFF808080}, "0 0 255 255 | 0 0 0 0 | 0 0 127 127"},
      {8, {0xFF000000, 0xFFFFFFFF, 0xFF000000}, "0 0 255 255 | 0 0 0 0 | 0 0 255 255"},
      {1, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}, "0 0 0 0 | 0 0 255 255 | 0 0 0 0"},
  };
  GWorldPtr blue = Offscreen(32, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF});
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.depth);
    CGImageRef image = 0;
    ASSERT_EQ(CreateCGImageFromPixMaps(GetGWorldPixMap(blue),
                                       GetGWorldPixMap(Offscreen(c.depth, c.mask)), &image),
              noErr);
    EXPECT_NE(QorImageGetMask(image), 0u);
    EXPECT_EQ(Drawn(image), c.drawn);
    CGImageRelease(image);
  }
  // A mask of another size is scaled over the image: one black pixel shows all of it.
  CGImageRef image = 0;
  ASSERT_EQ(CreateCGImageFromPixMaps(GetGWorldPixMap(blue),
                                     GetGWorldPixMap(Offscreen(8, {0xFF000000})), &image),
            noErr);
  EXPECT_EQ(Drawn(image), "0 0 255 255 | 0 0 255 255 | 0 0 255 255");
  CGImageRelease(image);
}

TEST_F(OffscreenImageTest, PixelMapsThatNameNoOffscreenGiveNoImage) {
  GWorldPtr g = Offscreen(32, {0xFF0000FF});
  PixMapHandle pixels = GetGWorldPixMap(g);
  CGImageRef image = 77;
  EXPECT_EQ(CreateCGImageFromPixMaps(0, 0, &image), paramErr);
  EXPECT_EQ(image, 0u);
  image = 77;
  EXPECT_EQ(CreateCGImageFromPixMaps(pixels, 0x12345, &image), paramErr) << "a bogus mask";
  EXPECT_EQ(image, 0u);
  EXPECT_EQ(CreateCGImageFromPixMaps(pixels, 0, nullptr), paramErr);
  GWorldPtr gone = Offscreen(32, {0xFF0000FF});
  PixMapHandle stale = GetGWorldPixMap(gone);
  DisposeGWorld(gone);
  worlds.pop_back();
  EXPECT_EQ(CreateCGImageFromPixMaps(stale, 0, &image), paramErr);
  EXPECT_EQ(CreateCGImageFromPixMaps(pixels, stale, &image), paramErr);
}

}  // namespace
