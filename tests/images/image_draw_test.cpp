// CGContextDrawImage: the image mapped onto its rectangle through the CTM (scaled, flipped,
// rotated), nearest samples when it should not interpolate, decode arrays, masks, the state's
// alpha and clip, and layouts converted around drawing; filtered scenes against reference
// pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ImageTestSupport.h"
#include "ReferenceImage.h"

namespace {

using imagetest::Bitmap;

class ImageDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live = QorCFLiveObjectCount();
    rgb = CGColorSpaceCreateDeviceRGB();
    gray = CGColorSpaceCreateDeviceGray();
  }
  void TearDown() override {
    for (CGImageRef i : images) CGImageRelease(i);
    for (CGDataProviderRef p : providers) CGDataProviderRelease(p);
    CGColorSpaceRelease(rgb);
    CGColorSpaceRelease(gray);
    EXPECT_EQ(QorCFLiveObjectCount(), live) << "a platform object leaked";
  }
  CGDataProviderRef Bytes(std::vector<uint8_t> bytes) {
    std::string copy(bytes.begin(), bytes.end());
    providers.push_back(imagetest::ProviderOf(copy));
    return providers.back();
  }
  // An opaque RGB image of w x h whose pixel (x, y) is Colour(x, y).
  CGImageRef RGBImage(int w, int h, bool interpolate = false, const CGFloat *decode = nullptr) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) bytes.push_back(Colour(x, y, c));
    images.push_back(CGImageCreate(size_t(w), size_t(h), 8, 24, size_t(w) * 3, rgb, 0,
                                   Bytes(bytes), decode, interpolate, 0));
    return images.back();
  }
  static uint8_t Colour(int x, int y, int c) { return uint8_t((x * 40 + y * 70 + c * 90 + 10) % 256); }

  CFIndex live = 0;
  CGColorSpaceRef rgb = 0, gray = 0;
  std::vector<CGImageRef> images;
  std::vector<CGDataProviderRef> providers;
};

::testing::AssertionResult Pixel(const Bitmap &b, int x, int y, int r, int g, int bl, int a) {
  const uint8_t *p = b.at(x, y);
  if (p[0] == r && p[1] == g && p[2] == bl && p[3] == a) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(p[0]) << " "
                                       << int(p[1]) << " " << int(p[2]) << " " << int(p[3]);
}

// Each sample covers a block of 4 x 4 device pixels exactly: nearest sampling, no blur.
TEST_F(ImageDrawTest, WithoutInterpolationEachSampleFillsItsBlock) {
  CGImageRef sharp = RGBImage(3, 2, false), smooth = RGBImage(3, 2, true);
  for (int quality : {int(kCGInterpolationDefault), int(kCGInterpolationNone)}) {
    CGImageRef image = quality == kCGInterpolationNone ? smooth : sharp;
    SCOPED_TRACE(quality);
    Bitmap b(12, 8);
    CGContextSetInterpolationQuality(b.context, quality);
    CGContextDrawImage(b.context, CGRectMake(0, 0, 12, 8), image);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x)
        ASSERT_TRUE(Pixel(b, x, y, Colour(x / 4, y / 4, 0), Colour(x / 4, y / 4, 1),
                          Colour(x / 4, y / 4, 2), 255));
  }
}

// Row 0 of the image is the top of its rectangle; a rectangle of negative height, or a CTM that
// flips y, puts it at the bottom; a quarter turn puts the image's left column at the top.
TEST_F(ImageDrawTest, TheImageFollowsItsRectangleAndTheCTM) {
  CGImageRef image = RGBImage(5, 3);
  Bitmap upright(5, 3), flippedRect(5, 3), flippedCTM(5, 3), turned(3, 5);
  CGContextDrawImage(upright.context, CGRectMake(0, 0, 5, 3), image);
  CGContextDrawImage(flippedRect.context, CGRectMake(0, 3, 5, -3), image);
  CGContextTranslateCTM(flippedCTM.context, 0, 3);
  CGContextScaleCTM(flippedCTM.context, 1, -1);
  CGContextDrawImage(flippedCTM.context, CGRectMake(0, 0, 5, 3), image);
  // Rotated a quarter turn counter-clockwise about the origin, then moved back into view.
  CGContextTranslateCTM(turned.context, 3, 0);
  CGContextRotateCTM(turned.context, float(M_PI / 2));
  CGContextDrawImage(turned.context, CGRectMake(0, 0, 5, 3), image);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      auto c = [&](int ch) { return Colour(x, y, ch); };
      ASSERT_TRUE(Pixel(upright, x, y, c(0), c(1), c(2), 255));
      ASSERT_TRUE(Pixel(flippedRect, x, 2 - y, c(0), c(1), c(2), 255));
      ASSERT_TRUE(Pixel(flippedCTM, x, 2 - y, c(0), c(1), c(2), 255));
      // Image x runs up the device from the bottom; image row 0 (its top) lands on the left.
      ASSERT_TRUE(Pixel(turned, y, 4 - x, c(0), c(1), c(2), 255));
    }
}

TEST_F(ImageDrawTest, ADecodeArrayMapsSamplesOntoItsRange) {
  const CGFloat inverted[6] = {1, 0, 1, 0, 1, 0};
  CGImageRef image = RGBImage(4, 2, false, inverted);
  const CGFloat halfGray[2] = {0.5f, 1};
  std::vector<uint8_t> grays = {0, 255, 51, 204};
  CGImageRef grayImage = CGImageCreate(4, 1, 8, 8, 4, gray, 0, Bytes(grays), halfGray, false, 0);
  images.push_back(grayImage);
  Bitmap b(4, 3);
  CGContextDrawImage(b.context, CGRectMake(0, 1, 4, 2), image);
  CGContextDrawImage(b.context, CGRectMake(0, 0, 4, 1), grayImage);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_TRUE(Pixel(b, x, y, 255 - Colour(x, y, 0), 255 - Colour(x, y, 1),
                        255 - Colour(x, y, 2), 255));
  const int expected[4] = {128, 255, 153, 230};  // 0.5 + v / 2
  for (int x = 0; x < 4; ++x) EXPECT_TRUE(Pixel(b, x, 2, expected[x], expected[x], expected[x], 255));
}

// An image mask paints the fill colour where its samples are 0; a gray image given as a mask is
// the drawn image's alpha; both are scaled to the image.
TEST_F(ImageDrawTest, MasksDecideWherePaintLands) {
  std::vector<uint8_t> stencilBits = {0x40, 0x80};  // 1-bit rows: 0 1 0 0 / 1 0 0 0
  CGImageRef stencil = CGImageMaskCreate(2, 2, 1, 1, 1, Bytes(stencilBits), nullptr, false);
  images.push_back(stencil);
  Bitmap painted(2, 2);
  CGContextSetRGBFillColor(painted.context, 0, 0, 1, 1);
  CGContextDrawImage(painted.context, CGRectMake(0, 0, 2, 2), stencil);
  EXPECT_TRUE(Pixel(painted, 0, 0, 0, 0, 255, 255));
  EXPECT_TRUE(Pixel(painted, 1, 0, 0, 0, 0, 0));
  EXPECT_TRUE(Pixel(painted, 0, 1, 0, 0, 0, 0));
  EXPECT_TRUE(Pixel(painted, 1, 1, 0, 0, 255, 255));

  CGImageRef image = RGBImage(4, 4);
  CGImageRef stencilled = CGImageCreateWithMask(image, stencil);
  std::vector<uint8_t> alphas = {255, 0};
  CGImageRef alphaImage = CGImageCreate(2, 1, 8, 8, 2, gray, 0, Bytes(alphas), nullptr, false, 0);
  CGImageRef faded = CGImageCreateWithMask(image, alphaImage);
  images.insert(images.end(), {stencilled, alphaImage, faded});
  Bitmap masked(4, 4), soft(4, 4);
  CGContextDrawImage(masked.context, CGRectMake(0, 0, 4, 4), stencilled);
  CGContextDrawImage(soft.context, CGRectMake(0, 0, 4, 4), faded);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      bool hidden = (x / 2 == 1) != (y / 2 == 1);  // where the stencil's sample is 1
      auto c = [&](int ch) { return hidden ? 0 : Colour(x, y, ch); };
      EXPECT_TRUE(Pixel(masked, x, y, c(0), c(1), c(2), hidden ? 0 : 255));
      bool shown = x < 2;
      auto s = [&](int ch) { return shown ? Colour(x, y, ch) : 0; };
      EXPECT_TRUE(Pixel(soft, x, y, s(0), s(1), s(2), shown ? 255 : 0));
    }
}

// Alpha of the state scales the image; its clip bounds it; a Copy blend replaces what is under
// the image only.
TEST_F(ImageDrawTest, TheStatesAlphaClipAndBlendModeApply) {
  std::vector<uint8_t> white(4 * 4 * 3, 255);
  CGImageRef image = CGImageCreate(4, 4, 8, 24, 12, rgb, 0, Bytes(white), nullptr, false, 0);
  images.push_back(image);
  Bitmap b(6, 4);
  CGContextSetRGBFillColor(b.context, 1, 0, 0, 1);
  CGContextFillRect(b.context, CGRectMake(0, 0, 6, 4));
  CGContextClipToRect(b.context, CGRectMake(0, 0, 2, 4));
  CGContextSetAlpha(b.context, 0.5f);
  CGContextDrawImage(b.context, CGRectMake(0, 0, 4, 4), image);
  EXPECT_TRUE(Pixel(b, 0, 0, 255, 128, 128, 255));
  EXPECT_TRUE(Pixel(b, 2, 0, 255, 0, 0, 255)) << "outside the clip";

  Bitmap copy(6, 4);
  CGContextSetRGBFillColor(copy.context, 1, 0, 0, 1);
  CGContextFillRect(copy.context, CGRectMake(0, 0, 6, 4));
  CGContextSetBlendMode(copy.context, kCGBlendModeCopy);
  std::vector<uint8_t> clear(2 * 4 * 4, 0);
  CGImageRef transparent =
      CGImageCreate(2, 4, 8, 32, 8, rgb, kCGImageAlphaLast, Bytes(clear), nullptr, false, 0);
  images.push_back(transparent);
  CGContextDrawImage(copy.context, CGRectMake(0, 0, 2, 4), transparent);
  EXPECT_TRUE(Pixel(copy, 1, 1, 0, 0, 0, 0));
  EXPECT_TRUE(Pixel(copy, 3, 1, 255, 0, 0, 255)) << "Copy stays inside the image";
}

// Memory of a converted layout (A, R, G, B bytes, 16-bit RGBA) is the truth: what host code
// wrote there outside the image stays, and the image lands in the layout.
TEST_F(ImageDrawTest, ConvertedLayoutsKeepTheirMemoryAroundTheImage) {
  CGImageRef image = RGBImage(2, 2);
  struct Case {
    size_t bpc, bytesPerPixel;
    CGBitmapInfo info;
  };
  for (Case c : {Case{8, 4, kCGImageAlphaPremultipliedFirst},
                 Case{16, 8, kCGImageAlphaPremultipliedLast}}) {
    SCOPED_TRACE(c.bpc);
    std::vector<uint8_t> memory(4 * 2 * c.bytesPerPixel, 0);
    CGContextRef context = CGBitmapContextCreate(memory.data(), 4, 2, c.bpc,
                                                 4 * c.bytesPerPixel, rgb, c.info);
    ASSERT_NE(context, 0u);
    CGContextFillRect(context, CGRectMake(0, 0, 0, 0));  // the context has drawn once
    std::fill(memory.begin(), memory.end(), uint8_t(0x33));  // host code writes
    CGContextDrawImage(context, CGRectMake(0, 0, 2, 2), image);
    CGContextRelease(context);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const uint8_t *p = &memory[(size_t(y) * 4 + x) * c.bytesPerPixel];
        if (x >= 3) {
          for (size_t i = 0; i < c.bytesPerPixel; ++i) EXPECT_EQ(p[i], 0x33) << x << "," << y;
          continue;
        }
        if (x == 2) continue;  // the antialiasing margin of the box
        int first = c.bpc == 8 ? 1 : 0, step = c.bpc == 8 ? 1 : 2;
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(p[(first + ch) * step], Colour(x, y, ch));
      }
  }
}

// Filtered scenes: a small image enlarged smoothly, and turned by 30 degrees.
TEST_F(ImageDrawTest, FilteredScenesMatchTheirReferences) {
  qortest::ReferenceFolders folders{QOR_IMAGE_REFERENCE_DIR, QOR_IMAGE_OUTPUT_DIR};
  CGImageRef image = RGBImage(4, 3, true);
  CGImageRef photo = imagetest::DecodeFixture("rgba8.png");
  images.push_back(photo);
  {
    Bitmap b(64, 48);
    CGContextDrawImage(b.context, CGRectMake(0, 0, 64, 48), image);
    EXPECT_TRUE(qortest::MatchesReference({b.bytes.data(), 64, 48, 256, qortest::Layout::RGBA},
                                          "image_enlarged", folders, {2, 0.0}));
  }
  {
    Bitmap b(64, 64);
    CGContextTranslateCTM(b.context, 32, 32);
    CGContextRotateCTM(b.context, float(M_PI / 6));
    CGContextScaleCTM(b.context, 2, 2);
    CGContextDrawImage(b.context, CGRectMake(-9.5f, -6.5f, 19, 13), photo);
    EXPECT_TRUE(qortest::MatchesReference({b.bytes.data(), 64, 64, 256, qortest::Layout::RGBA},
                                          "image_rotated", folders, {2, 0.0}));
  }
}

// Only the part of an image that reaches the device is converted, thinned out where many samples
// fall on one pixel: an image wider than a cairo surface can be is drawn all the same, and a
// corner of a large one lands exactly.
TEST_F(ImageDrawTest, LargeImagesAreDrawnFromThePartThatShows) {
  const size_t wide = 40000;
  std::vector<uint8_t> halves(wide * 2);
  for (size_t i = 0; i < halves.size(); ++i) halves[i] = i % wide < wide / 2 ? 0 : 255;
  CGImageRef strip = CGImageCreate(wide, 2, 8, 8, wide, gray, 0, Bytes(halves), nullptr, true, 0);
  images.push_back(strip);
  Bitmap b(40, 2);
  CGContextDrawImage(b.context, CGRectMake(0, 0, 40, 2), strip);
  for (int x = 0; x < 40; ++x) {
    if (x == 19 || x == 20) continue;  // where the filter meets both halves
    int v = x < 20 ? 0 : 255;
    EXPECT_TRUE(Pixel(b, x, 0, v, v, v, 255)) << x;
  }

  CGImageRef big = RGBImage(3000, 2000);
  Bitmap corner(4, 4);
  // The image's bottom right 4 x 4 samples fill the bitmap.
  CGContextDrawImage(corner.context, CGRectMake(-2996, 0, 3000, 2000), big);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_TRUE(Pixel(corner, x, y, Colour(2996 + x, 1996 + y, 0), Colour(2996 + x, 1996 + y, 1),
                        Colour(2996 + x, 1996 + y, 2), 255));
}

TEST_F(ImageDrawTest, NothingIsDrawnForNoImageOrAnEmptyRectangle) {
  CGImageRef image = RGBImage(2, 2);
  Bitmap b(2, 2);
  CGContextDrawImage(b.context, CGRectMake(0, 0, 2, 2), 0);
  CGContextDrawImage(b.context, CGRectMake(0, 0, 0, 2), image);
  CGContextDrawImage(b.context, CGRectMake(0, 0, NAN, 2), image);
  CGContextDrawImage(0, CGRectMake(0, 0, 2, 2), image);
  EXPECT_EQ(b.bytes, std::vector<uint8_t>(16, 0));
}

}  // namespace

namespace {

// Colours go from the image's space into the context's through the image's rendering intent:
// CMYK paper white comes out white relative to the press, and as the paper's own tint under the
// absolute intent; an RGB image into a gray bitmap becomes its lightness.
TEST_F(ImageDrawTest, ColoursAreConvertedWithTheImagesIntent) {
  CGColorSpaceRef cmyk = CGColorSpaceCreateDeviceCMYK();
  std::vector<uint8_t> paper = {0, 0, 0, 0};
  std::vector<std::vector<uint8_t>> results;
  for (CGColorRenderingIntent intent :
       {kCGRenderingIntentRelativeColorimetric, kCGRenderingIntentAbsoluteColorimetric}) {
    CGImageRef image = CGImageCreate(1, 1, 8, 32, 4, cmyk, 0, Bytes(paper), nullptr, false, intent);
    images.push_back(image);
    Bitmap b(1, 1);
    CGContextDrawImage(b.context, CGRectMake(0, 0, 1, 1), image);
    results.emplace_back(b.bytes);
  }
  CGColorSpaceRelease(cmyk);
  EXPECT_GE(std::min({results[0][0], results[0][1], results[0][2]}), 250);
  EXPECT_NE(results[0], results[1]);

  std::vector<uint8_t> green = {0, 255, 0};
  CGImageRef image = CGImageCreate(1, 1, 8, 24, 3, rgb, 0, Bytes(green), nullptr, false, 0);
  images.push_back(image);
  std::vector<uint8_t> memory(1, 0);
  CGContextRef grayContext = CGBitmapContextCreate(memory.data(), 1, 1, 8, 1, gray, 0);
  CGContextDrawImage(grayContext, CGRectMake(0, 0, 1, 1), image);
  CGContextRelease(grayContext);
  EXPECT_GT(memory[0], 180) << "green is light";
  EXPECT_LT(memory[0], 245);
}

}  // namespace

namespace {

// A drawn image keeps its converted pixels; they serve the next draw only into the same space.
TEST_F(ImageDrawTest, AKeptConversionServesOnlyItsOwnRenderSpace) {
  std::vector<uint8_t> green = {0, 255, 0};
  CGImageRef image = CGImageCreate(1, 1, 8, 24, 3, rgb, 0, Bytes(green), nullptr, false, 0);
  images.push_back(image);
  Bitmap first(1, 1), again(1, 1);
  CGContextDrawImage(first.context, CGRectMake(0, 0, 1, 1), image);
  std::vector<uint8_t> memory(1, 0);
  CGContextRef grayContext = CGBitmapContextCreate(memory.data(), 1, 1, 8, 1, gray, 0);
  CGContextDrawImage(grayContext, CGRectMake(0, 0, 1, 1), image);
  CGContextRelease(grayContext);
  CGContextDrawImage(again.context, CGRectMake(0, 0, 1, 1), image);
  EXPECT_TRUE(Pixel(first, 0, 0, 0, 255, 0, 255));
  EXPECT_TRUE(Pixel(again, 0, 0, 0, 255, 0, 255));
  EXPECT_GT(memory[0], 180) << "gray, not the green kept for RGB";
  EXPECT_LT(memory[0], 245);
}

}  // namespace

namespace {

// Four colour channels and alpha: five samples a pixel. Clear pixels leave the bitmap alone.
TEST_F(ImageDrawTest, CMYKWithAlphaIsDrawnThroughItsAlpha) {
  CGColorSpaceRef cmyk = CGColorSpaceCreateDeviceCMYK();
  std::vector<uint8_t> samples = {0, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0};
  CGImageRef image =
      CGImageCreate(3, 1, 8, 40, 15, cmyk, kCGImageAlphaLast, Bytes(samples), nullptr, false, 0);
  CGColorSpaceRelease(cmyk);
  ASSERT_NE(image, 0u);
  images.push_back(image);
  Bitmap b(3, 1);
  CGContextDrawImage(b.context, CGRectMake(0, 0, 3, 1), image);
  EXPECT_GE(std::min({b.at(0, 0)[0], b.at(0, 0)[1], b.at(0, 0)[2]}), 250) << "paper";
  EXPECT_EQ(b.at(0, 0)[3], 255);
  EXPECT_LT(std::max({b.at(1, 0)[0], b.at(1, 0)[1], b.at(1, 0)[2]}), 60) << "full black ink";
  EXPECT_TRUE(Pixel(b, 2, 0, 0, 0, 0, 0));
}

}  // namespace

namespace {

// Images whose bytes are cairo's own (B, G, R, A words on this machine) are drawn from those bytes
// in place: a part of one, from rows with padding, lands exactly; and an image over the very
// memory a context draws into is drawn as a copy of that memory would be, not from pixels that
// change under the draw.
TEST_F(ImageDrawTest, ImagesInTheContextsOwnLayoutAreReadInPlace) {
  constexpr CGBitmapInfo kNative = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
  constexpr int kW = 8, kH = 4, kRowBytes = kW * 4 + 8;
  std::vector<uint8_t> bytes(size_t(kRowBytes) * kH, 0xEE);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t *p = &bytes[size_t(y) * kRowBytes + x * 4];
      p[0] = Colour(x, y, 2), p[1] = Colour(x, y, 1), p[2] = Colour(x, y, 0), p[3] = 255;
    }
  CGDataProviderRef provider = Bytes(bytes);
  images.push_back(CGImageCreate(kW, kH, 8, 32, kRowBytes, rgb, kNative, provider, nullptr,
                                 false, 0));
  CGImageRef image = images.back();
  Bitmap target(kW, kH);
  CGContextClipToRect(target.context, CGRectMake(5, 1, 3, 2));
  CGContextDrawImage(target.context, CGRectMake(0, 0, kW, kH), image);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      bool inside = x >= 5 && y >= 1 && y < 3;
      EXPECT_TRUE(inside ? Pixel(target, x, y, Colour(x, y, 0), Colour(x, y, 1), Colour(x, y, 2), 255)
                         : Pixel(target, x, y, 0, 0, 0, 0));
    }

  // Drawn into itself upside down, over itself: the same as from a copy of the memory.
  auto drawnIntoItself = [&](bool fromCopy) {
    std::vector<uint8_t> memory = bytes;
    CGContextRef ctx = CGBitmapContextCreate(memory.data(), kW, kH, 8, kRowBytes, rgb, kNative);
    std::vector<uint8_t> copy = memory;
    CGDataProviderRef over = CGDataProviderCreateWithData(
        nullptr, fromCopy ? copy.data() : memory.data(), memory.size(), nullptr);
    CGImageRef self = CGImageCreate(kW, kH, 8, 32, kRowBytes, rgb, kNative, over, nullptr, false, 0);
    CGContextSetBlendMode(ctx, kCGBlendModeCopy);
    CGContextDrawImage(ctx, CGRectMake(0, kH, kW, -kH), self);
    CGImageRelease(self);
    CGDataProviderRelease(over);
    CGContextRelease(ctx);
    return memory;
  };
  EXPECT_EQ(drawnIntoItself(false), drawnIntoItself(true));
}

}  // namespace

namespace {

// Alpha alone (an alpha-only bitmap's pixels) draws black through its samples, scaled by the
// state's alpha, and as another image's mask is that image's alpha.
TEST_F(ImageDrawTest, AlphaOnlyImagesDrawBlackThroughTheirAlpha) {
  std::vector<uint8_t> alphas = {255, 0, 128};
  CGImageRef alpha = CGImageCreate(3, 1, 8, 8, 3, 0, kCGImageAlphaOnly, Bytes(alphas), nullptr,
                                   false, 0);
  ASSERT_NE(alpha, 0u);
  images.push_back(alpha);
  EXPECT_EQ(CGImageGetAlphaInfo(alpha), kCGImageAlphaOnly);
  EXPECT_EQ(CGImageGetColorSpace(alpha), 0u);
  for (CGFloat stateAlpha : {1.0f, 0.5f}) {
    SCOPED_TRACE(stateAlpha);
    Bitmap paper(3, 1);
    CGContextSetRGBFillColor(paper.context, 1, 1, 1, 1);
    CGContextFillRect(paper.context, CGRectMake(0, 0, 3, 1));
    CGContextSetAlpha(paper.context, stateAlpha);
    CGContextDrawImage(paper.context, CGRectMake(0, 0, 3, 1), alpha);
    const int expected[3] = {stateAlpha == 1 ? 0 : 128, 255, stateAlpha == 1 ? 127 : 191};
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(paper.at(x, 0)[c], c < 3 ? expected[x] : 255, 1);
  }
  CGImageRef image = RGBImage(3, 1);
  CGImageRef masked = CGImageCreateWithMask(image, alpha);
  ASSERT_NE(masked, 0u);
  images.push_back(masked);
  EXPECT_EQ(CGImageCreateWithMask(alpha, alpha), 0u) << "alpha takes no mask";
  Bitmap out(3, 1);
  CGContextDrawImage(out.context, CGRectMake(0, 0, 3, 1), masked);
  EXPECT_TRUE(Pixel(out, 0, 0, Colour(0, 0, 0), Colour(0, 0, 1), Colour(0, 0, 2), 255));
  EXPECT_TRUE(Pixel(out, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(out.at(2, 0)[3], 128);
}

}  // namespace
