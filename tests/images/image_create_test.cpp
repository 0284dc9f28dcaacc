// Images over raw pixels: the layouts accepted and refused, the getters, the provider and decode
// array the image keeps, copies under another space, masks, and the limits.
#include <gtest/gtest.h>

#include <vector>

#include "ImageTestSupport.h"

namespace {

// Checks which raw pixel descriptions make an image and what that image then reports, shares and
// keeps. The tests draw on one fixture: a 4096 byte buffer, a provider over it, and an RGB and a
// gray space. SetUp notes the number of live platform objects before creating these, and TearDown
// releases them before counting again, so a test that leaves a reference behind fails there. Pixel
// values play no part; the tests look at sizes, layouts, spaces and object identity.
class ImageCreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the creations below, or the fixture's own objects would be part of the
    // baseline and the final count would not match.
    live = QorCFLiveObjectCount();
    rgb = CGColorSpaceCreateDeviceRGB();
    gray = CGColorSpaceCreateDeviceGray();
    // There is no release callback: the buffer stays the fixture's, and as a member it outlives
    // the provider.
    provider = CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
  }
  void TearDown() override {
    CGDataProviderRelease(provider);
    CGColorSpaceRelease(rgb);
    CGColorSpaceRelease(gray);
    EXPECT_EQ(QorCFLiveObjectCount(), live) << "a platform object leaked";
  }
  CFIndex live = 0;
  // The size is part of the limits test, whose row counts are worked out against 4096 bytes.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0x5A);
  CGColorSpaceRef rgb = 0, gray = 0;
  CGDataProviderRef provider = 0;
};

// One row of the table: a pixel description, the space it is tried with (three components for RGB,
// one for gray) and whether an image should result.
struct Layout {
  size_t bpc, bpp;
  bool rgbSpace;
  CGBitmapInfo info;
  bool accepted;
};

TEST_F(ImageCreateTest, TheSampleLayoutsOfImagesAreAcceptedAndNoOthers) {
  // Bits per pixel must cover the colour components plus any alpha or skipped one: RGB with alpha
  // at 8 bits needs 4 x 8 = 32, gray with alpha 2 x 8 = 16.
  const Layout kLayouts[] = {
      {1, 1, false, kCGImageAlphaNone, true},
      {2, 2, false, kCGImageAlphaNone, true},
      {4, 4, false, kCGImageAlphaNone, true},
      {8, 8, false, kCGImageAlphaNone, true},
      {16, 16, false, kCGImageAlphaNone, true},
      {32, 32, false, kCGImageAlphaNone | kCGBitmapFloatComponents, true},
      {8, 16, false, kCGImageAlphaLast, true},
      {8, 24, true, kCGImageAlphaNone, true},
      {8, 32, true, kCGImageAlphaPremultipliedFirst, true},
      {8, 32, true, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little, true},
      {16, 64, true, kCGImageAlphaLast | kCGBitmapByteOrder16Little, true},
      {32, 128, true, kCGImageAlphaPremultipliedLast | kCGBitmapFloatComponents, true},
      {5, 16, true, kCGImageAlphaNoneSkipFirst, true},  // x1r5g5b5
      {5, 16, true, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little, true},
      {5, 16, true, kCGImageAlphaNoneSkipLast, false},  // 5 bits: only as x1r5g5b5
      {5, 15, true, kCGImageAlphaNoneSkipFirst, false},
      {5, 16, false, kCGImageAlphaNone, false},
      {4, 8, false, kCGImageAlphaLast, false},           // alpha of fewer than 8 bits
      {8, 16, true, kCGImageAlphaNone, false},           // bits per pixel too few for RGB
      {32, 96, true, kCGImageAlphaNone, false},          // 32 bits without float
      {8, 24, true, kCGImageAlphaOnly, false},
      {8, 8, true, kCGImageAlphaOnly, true},
      {16, 16, false, kCGImageAlphaOnly | kCGBitmapByteOrder16Little, true},
      {4, 4, false, kCGImageAlphaOnly, false},
      {8, 24, true, kCGImageAlphaNone | kCGBitmapByteOrder32Little, false},  // 3 bytes a word
      {8, 12, false, kCGImageAlphaNone, false},
  };
  for (const Layout &l : kLayouts) {
    SCOPED_TRACE(testing::Message() << l.bpc << " bpc, " << l.bpp << " bpp, info " << l.info);
    // The 64 byte row just holds 4 pixels of the widest layout, 128 bits each, and 3 rows take 192
    // of the 4096 bytes, so a refusal comes from the layout and not from a lack of room.
    CGImageRef image = CGImageCreate(4, 3, l.bpc, l.bpp, 64, l.rgbSpace ? rgb : gray, l.info,
                                     provider, nullptr, false, kCGRenderingIntentDefault);
    EXPECT_EQ(image != 0, l.accepted);
    if (image) {
      EXPECT_EQ(CGImageGetBitsPerComponent(image), l.bpc);
      EXPECT_EQ(CGImageGetBitsPerPixel(image), l.bpp);
      EXPECT_EQ(CGImageGetBitmapInfo(image), l.info);
    }
    CGImageRelease(image);
  }
}

TEST_F(ImageCreateTest, AnImageKeepsWhatItWasMadeWith) {
  // Two numbers for each component, low then high; the first pair is reversed. The fractions are
  // exact in binary, so the copy can be compared for equality.
  const CGFloat decode[6] = {1, 0, 0, 1, 0.25f, 0.75f};
  // Ten pixels need 30 bytes, but the row is given as 40, so the getter must return the stride it
  // was given and not one worked out from the width.
  CGImageRef image = CGImageCreate(10, 4, 8, 24, 40, rgb, kCGImageAlphaNone, provider, decode,
                                   true, kCGRenderingIntentPerceptual);
  ASSERT_NE(image, 0u);
  EXPECT_EQ(CGImageGetWidth(image), 10u);
  EXPECT_EQ(CGImageGetHeight(image), 4u);
  EXPECT_EQ(CGImageGetBytesPerRow(image), 40u);
  EXPECT_EQ(CGImageGetColorSpace(image), rgb);
  EXPECT_EQ(CGImageGetDataProvider(image), provider);
  EXPECT_TRUE(CGImageGetShouldInterpolate(image));
  EXPECT_EQ(CGImageGetRenderingIntent(image), kCGRenderingIntentPerceptual);
  const CGFloat *kept = CGImageGetDecode(image);
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, decode) << "a copy of its own";
  // Copied into vectors because comparing the pointers would compare addresses, not values.
  EXPECT_EQ(std::vector<CGFloat>(kept, kept + 6), std::vector<CGFloat>(decode, decode + 6));
  // The image holds the space and provider: they outlive the caller's references.
  CGImageRef other = CGImageCreate(1, 1, 8, 8, 1, gray, 0, provider, nullptr, false, 0);
  EXPECT_EQ(CGImageGetDecode(other), nullptr);
  EXPECT_FALSE(CGImageGetShouldInterpolate(other));
  // Retaining returns the same reference and adds one to its count, hence the two releases that
  // follow.
  EXPECT_EQ(CGImageRetain(image), image);
  CGImageRelease(image);
  CGImageRelease(image);
  CGImageRelease(other);
  EXPECT_EQ(CGImageGetWidth(image), 0u) << "gone with its last reference";
}

TEST_F(ImageCreateTest, TooFewBytesNoSpaceAndTheLimitsGiveNone) {
  // 4096 bytes: 16 rows of 256 fit, the 17th does not; the last row may end at its last pixel.
  CGImageRef fits = CGImageCreate(64, 16, 8, 32, 256, rgb, kCGImageAlphaLast, provider, nullptr,
                                  false, 0);
  EXPECT_NE(fits, 0u);
  CGImageRelease(fits);
  // Ten pixels take 40 bytes, so the data needed is 16 x 250 + 40 = 4040 bytes, which fits, though
  // 17 full rows would be 4250.
  CGImageRef lastRowShort =
      CGImageCreate(10, 17, 8, 32, 250, rgb, kCGImageAlphaLast, provider, nullptr, false, 0);
  EXPECT_NE(lastRowShort, 0u);
  CGImageRelease(lastRowShort);
  // 17 rows of 256 bytes need 4352, and here the last row is full, so nothing can be spared.
  EXPECT_EQ(CGImageCreate(64, 17, 8, 32, 256, rgb, kCGImageAlphaLast, provider, nullptr, false, 0),
            0u);
  EXPECT_EQ(CGImageCreate(64, 2, 8, 32, 255, rgb, kCGImageAlphaLast, provider, nullptr, false, 0),
            0u)
      << "rows shorter than their pixels";
  // From here each call breaks one condition: no width, then no colour space, then no provider,
  // then a pattern space, which has no components to read samples into.
  EXPECT_EQ(CGImageCreate(0, 2, 8, 8, 8, gray, 0, provider, nullptr, false, 0), 0u);
  EXPECT_EQ(CGImageCreate(2, 2, 8, 8, 8, 0, 0, provider, nullptr, false, 0), 0u);
  EXPECT_EQ(CGImageCreate(2, 2, 8, 8, 8, gray, 0, 0, nullptr, false, 0), 0u);
  CGColorSpaceRef pattern = CGColorSpaceCreatePattern(0);
  EXPECT_EQ(CGImageCreate(2, 2, 8, 8, 8, pattern, 0, provider, nullptr, false, 0), 0u);
  CGColorSpaceRelease(pattern);
  // Over 2^28 pixels, however few bytes a row claims.
  EXPECT_EQ(CGImageCreate(size_t(1) << 15, (size_t(1) << 13) + 1, 1, 1, 0, gray, 0, provider,
                          nullptr, false, 0),
            0u);
}

TEST_F(ImageCreateTest, ACopyTakesASpaceOfAsManyComponentsOnly) {
  CGImageRef image = CGImageCreate(4, 4, 8, 24, 12, rgb, 0, provider, nullptr, false, 0);
  CGColorSpaceRef cmyk = CGColorSpaceCreateDeviceCMYK();
  const CGFloat white[3] = {0.9505f, 1, 1.089f}, black[3] = {0, 0, 0};
  // Also three components, like the image's device RGB, so only the meaning of the samples
  // changes.
  CGColorSpaceRef calibrated = CGColorSpaceCreateCalibratedRGB(white, black, nullptr, nullptr);
  CGImageRef copy = CGImageCreateCopyWithColorSpace(image, calibrated);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(CGImageGetColorSpace(copy), calibrated);
  EXPECT_EQ(CGImageGetDataProvider(copy), CGImageGetDataProvider(image)) << "the same pixels";
  EXPECT_EQ(CGImageGetColorSpace(image), rgb) << "the original is unchanged";
  // Gray has one component and CMYK four, against the image's three.
  EXPECT_EQ(CGImageCreateCopyWithColorSpace(image, gray), 0u);
  EXPECT_EQ(CGImageCreateCopyWithColorSpace(image, cmyk), 0u);
  EXPECT_EQ(CGImageCreateCopyWithColorSpace(image, 0), 0u);
  // Two table entries of three RGB bytes each, matching the highest index of 1 passed below.
  const uint8_t table[6] = {0, 0, 0, 255, 255, 255};
  CGColorSpaceRef indexed = CGColorSpaceCreateIndexed(rgb, 1, table);
  CGImageRef indexedImage = CGImageCreate(4, 4, 8, 8, 4, indexed, 0, provider, nullptr, false, 0);
  ASSERT_NE(indexedImage, 0u);
  // Both spaces have one component, so the count alone does not decide: an indexed image's samples
  // are table positions, not gray levels.
  EXPECT_EQ(CGImageCreateCopyWithColorSpace(indexedImage, gray), 0u);
  EXPECT_EQ(CGImageCreateCopyWithColorSpace(image, indexed), 0u);
  // At one bit a pixel, 4 pixels fit in the single byte given for each row.
  CGImageRef mask = CGImageMaskCreate(4, 4, 1, 1, 1, provider, nullptr, false);
  ASSERT_NE(mask, 0u);
  EXPECT_TRUE(CGImageIsMask(mask));
  EXPECT_EQ(CGImageGetColorSpace(mask), 0u);
  EXPECT_EQ(CGImageCreateCopyWithColorSpace(mask, gray), 0u);
  // The fixture's rgb and gray are left out, since TearDown releases them.
  for (CFTypeRef ref : {CFTypeRef(image), CFTypeRef(copy), CFTypeRef(indexedImage),
                        CFTypeRef(mask), CFTypeRef(indexed), CFTypeRef(cmyk),
                        CFTypeRef(calibrated)})
    CFRelease(ref);
}

TEST_F(ImageCreateTest, MasksAreImageMasksOrGrayImagesWithoutAlpha) {
  CGImageRef image = CGImageCreate(4, 4, 8, 24, 12, rgb, 0, provider, nullptr, false, 0);
  CGImageRef stencil = CGImageMaskCreate(2, 2, 8, 8, 2, provider, nullptr, false);
  CGImageRef grayImage = CGImageCreate(4, 4, 8, 8, 4, gray, 0, provider, nullptr, false, 0);
  CGImageRef grayAlpha =
      CGImageCreate(4, 4, 8, 16, 8, gray, kCGImageAlphaLast, provider, nullptr, false, 0);
  // 16 bits a sample is refused for an image mask, though images accept it; the 4 byte row is wide
  // enough for two such pixels.
  EXPECT_EQ(CGImageMaskCreate(2, 2, 16, 16, 4, provider, nullptr, false), 0u);
  CGImageRef masked = CGImageCreateWithMask(image, stencil);
  ASSERT_NE(masked, 0u);
  // The masked image must hand back the very mask it was given, not an equal one.
  EXPECT_EQ(QorImageGetMask(masked), stencil);
  CGImageRef softMasked = CGImageCreateWithMask(image, grayImage);
  EXPECT_NE(softMasked, 0u);
  // Differs from the accepted gray image by its alpha channel, which rules it out as a mask.
  EXPECT_EQ(CGImageCreateWithMask(image, grayAlpha), 0u);
  EXPECT_EQ(CGImageCreateWithMask(image, image), 0u) << "an RGB image is no mask";
  // An image mask cannot be given a mask in turn, even a gray image that served above.
  EXPECT_EQ(CGImageCreateWithMask(stencil, grayImage), 0u);
  for (CGImageRef i : {image, stencil, grayImage, grayAlpha, masked, softMasked}) CGImageRelease(i);
}

}  // namespace
