// JPEG and PNG decoding: a table over the fixtures (size, bits, colour model, and the pixels
// drawn 1:1 against what an outside decoder makes of the file), colour chunks and markers, and
// broken or hostile files, which give none.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "corefoundation/CFData.h"

namespace {

using imagetest::Bitmap;
using imagetest::DecodeFixture;
using imagetest::FileBytes;
using imagetest::FixturePath;

class ImageDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override { live = QorCFLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(QorCFLiveObjectCount(), live) << "a platform object leaked"; }
  CFIndex live = 0;
};

struct Fixture {
  const char *name;
  size_t width, height, bitsPerComponent, bitsPerPixel;
  CGColorSpaceModel model;
  CGImageAlphaInfo alpha;
  // pngtopam shows the pixels of an RGB colour key (tRNS) opaque; PNG makes them transparent.
  bool outsideIgnoresKey = false;
};

const Fixture kFixtures[] = {
    {"gray1.png", 19, 13, 1, 1, kCGColorSpaceModelMonochrome, kCGImageAlphaNone},
    {"gray2.png", 19, 13, 2, 2, kCGColorSpaceModelMonochrome, kCGImageAlphaNone},
    {"gray4.png", 19, 13, 4, 4, kCGColorSpaceModelMonochrome, kCGImageAlphaNone},
    {"gray8.png", 19, 13, 8, 8, kCGColorSpaceModelMonochrome, kCGImageAlphaNone},
    {"gray16.png", 19, 13, 16, 16, kCGColorSpaceModelMonochrome, kCGImageAlphaNone},
    {"gray8_trns.png", 19, 13, 8, 16, kCGColorSpaceModelMonochrome, kCGImageAlphaLast},
    {"graya8.png", 19, 13, 8, 16, kCGColorSpaceModelMonochrome, kCGImageAlphaLast},
    {"graya16.png", 19, 13, 16, 32, kCGColorSpaceModelMonochrome, kCGImageAlphaLast},
    {"rgb8.png", 19, 13, 8, 24, kCGColorSpaceModelRGB, kCGImageAlphaNone},
    {"rgb16.png", 19, 13, 16, 48, kCGColorSpaceModelRGB, kCGImageAlphaNone},
    {"rgb8_trns.png", 19, 13, 8, 32, kCGColorSpaceModelRGB, kCGImageAlphaLast, true},
    {"rgba8.png", 19, 13, 8, 32, kCGColorSpaceModelRGB, kCGImageAlphaLast},
    {"rgba16.png", 19, 13, 16, 64, kCGColorSpaceModelRGB, kCGImageAlphaLast},
    {"palette1.png", 19, 13, 1, 1, kCGColorSpaceModelIndexed, kCGImageAlphaNone},
    {"palette2.png", 19, 13, 2, 2, kCGColorSpaceModelIndexed, kCGImageAlphaNone},
    {"palette4.png", 19, 13, 4, 4, kCGColorSpaceModelIndexed, kCGImageAlphaNone},
    {"palette8.png", 19, 13, 8, 8, kCGColorSpaceModelIndexed, kCGImageAlphaNone},
    {"palette4_trns.png", 19, 13, 8, 32, kCGColorSpaceModelRGB, kCGImageAlphaLast},
    {"rgba8_interlaced.png", 19, 13, 8, 32, kCGColorSpaceModelRGB, kCGImageAlphaLast},
    {"gray2_interlaced.png", 19, 13, 2, 2, kCGColorSpaceModelMonochrome, kCGImageAlphaNone},
    {"rgb16_interlaced.png", 19, 13, 16, 48, kCGColorSpaceModelRGB, kCGImageAlphaNone},
    {"iccp.png", 19, 13, 8, 24, kCGColorSpaceModelRGB, kCGImageAlphaNone},
    {"srgb.png", 19, 13, 8, 24, kCGColorSpaceModelRGB, kCGImageAlphaNone},
    {"gama_chrm.png", 19, 13, 8, 24, kCGColorSpaceModelRGB, kCGImageAlphaNone},
    {"animated.png", 19, 13, 8, 32, kCGColorSpaceModelRGB, kCGImageAlphaLast},
    {"gray.jpg", 19, 13, 8, 8, kCGColorSpaceModelMonochrome, kCGImageAlphaNone},
    {"rgb.jpg", 19, 13, 8, 24, kCGColorSpaceModelRGB, kCGImageAlphaNone},
    {"rgb444.jpg", 19, 13, 8, 24, kCGColorSpaceModelRGB, kCGImageAlphaNone},
    {"progressive.jpg", 19, 13, 8, 24, kCGColorSpaceModelRGB, kCGImageAlphaNone},
    {"restart.jpg", 19, 13, 8, 24, kCGColorSpaceModelRGB, kCGImageAlphaNone},
    {"icc.jpg", 19, 13, 8, 24, kCGColorSpaceModelRGB, kCGImageAlphaNone},
};

// Drawn 1:1 with Copy into an RGBA bitmap of the image's own space where it is RGB (so that no
// colour conversion stands between the samples and the outside decoder's), of device RGB
// otherwise (device gray and palettes over device RGB go through unchanged).
TEST_F(ImageDecodeTest, EveryFixtureDecodesAsTheOutsideDecoderSeesIt) {
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.name);
    CGImageRef image = DecodeFixture(f.name);
    ASSERT_NE(image, 0u);
    EXPECT_EQ(CGImageGetWidth(image), f.width);
    EXPECT_EQ(CGImageGetHeight(image), f.height);
    EXPECT_EQ(CGImageGetBitsPerComponent(image), f.bitsPerComponent);
    EXPECT_EQ(CGImageGetBitsPerPixel(image), f.bitsPerPixel);
    EXPECT_EQ(CGImageGetAlphaInfo(image), f.alpha);
    CGColorSpaceRef space = CGImageGetColorSpace(image);
    EXPECT_EQ(CGColorSpaceGetModel(space), f.model);
    EXPECT_FALSE(CGImageIsMask(image));
    EXPECT_GE(CGImageGetBytesPerRow(image), (f.width * f.bitsPerPixel + 7) / 8);

    Bitmap bitmap(int(f.width), int(f.height),
                  f.model == kCGColorSpaceModelRGB ? space : CGColorSpaceRef(0));
    CGContextSetBlendMode(bitmap.context, kCGBlendModeCopy);
    CGContextDrawImage(bitmap.context, CGRectMake(0, 0, CGFloat(f.width), CGFloat(f.height)),
                       image);
    imagetest::RGBA outside = imagetest::OutsideDecoding(f.name);
    ASSERT_FALSE(outside.bytes.empty()) << "the outside decoder failed";
    if (f.outsideIgnoresKey) {
      // The key is the colour of pixel (3, 2) (make_png.py).
      std::vector<uint8_t> key(outside.at(3, 2), outside.at(3, 2) + 4);
      int keyed = 0;
      for (size_t i = 0; i < outside.bytes.size(); i += 4)
        if (std::equal(key.begin(), key.end(), &outside.bytes[i]))
          std::fill_n(&outside.bytes[i], 4, uint8_t(0)), ++keyed;
      EXPECT_EQ(keyed, 4);
    }
    EXPECT_LE(imagetest::LargestDifference(bitmap.pixels(), outside), 1);
    CGImageRelease(image);
  }
}

// The raw CMYK the maker wrote, ink 0 to 255, against the decoded samples: Adobe's inverted
// storage turned back (an uninverted reading would be off by up to 255).
TEST_F(ImageDecodeTest, CMYKAndYCCKFilesGiveTheirInkTheRightWayRound) {
  for (const char *name : {"cmyk.jpg", "ycck.jpg"}) {
    SCOPED_TRACE(name);
    CGImageRef image = DecodeFixture(name);
    ASSERT_NE(image, 0u);
    EXPECT_EQ(CGColorSpaceGetModel(CGImageGetColorSpace(image)), kCGColorSpaceModelCMYK);
    EXPECT_EQ(CGImageGetBitsPerPixel(image), 32u);
    std::string raw = FileBytes(FixturePath(std::string(name, 4) + ".raw"));
    size_t length = 0;
    const UInt8 *samples = QorDataProviderGetBytePtr(CGImageGetDataProvider(image), &length);
    ASSERT_EQ(length, raw.size());
    int largest = 0;
    for (size_t i = 0; i < length; ++i)
      largest = std::max(largest, std::abs(int(samples[i]) - int(uint8_t(raw[i]))));
    EXPECT_LE(largest, 6) << "quality 100, no subsampling";
    CGImageRelease(image);
  }
}

// The profile of icc.jpg spans two APP2 markers; the PNG's comes compressed in iCCP. Both give
// a space equal to one made of the profile itself; the sRGB chunk gives device RGB; gAMA with
// cHRM a calibrated space, which is neither.
TEST_F(ImageDecodeTest, EmbeddedProfilesAndColourChunksBecomeTheirSpaces) {
  std::string profile = FileBytes(FixturePath("icc_profile.icc"));
  ASSERT_GT(profile.size(), 65519u) << "more than one marker holds";
  CGColorSpaceRef fromProfile =
      QorColorSpaceCreateICCBasedWithData(3, nullptr, profile.data(), profile.size(), 0);
  CGColorSpaceRef deviceRGB = CGColorSpaceCreateDeviceRGB();
  struct Case {
    const char *name;
    CGColorSpaceRef same;
  };
  for (Case c : {Case{"icc.jpg", fromProfile}, Case{"iccp.png", fromProfile},
                 Case{"srgb.png", deviceRGB}, Case{"rgb8.png", deviceRGB}}) {
    SCOPED_TRACE(c.name);
    CGImageRef image = DecodeFixture(c.name);
    ASSERT_NE(image, 0u);
    EXPECT_TRUE(CFEqual(CGImageGetColorSpace(image), c.same));
    CGImageRelease(image);
  }
  for (const char *name : {"gama_chrm.png", "gray_gama.png"}) {
    SCOPED_TRACE(name);
    CGImageRef image = DecodeFixture(name);
    ASSERT_NE(image, 0u);
    CGColorSpaceRef space = CGImageGetColorSpace(image);
    EXPECT_FALSE(CFEqual(space, deviceRGB));
    CGColorSpaceRef deviceGray = CGColorSpaceCreateDeviceGray();
    EXPECT_FALSE(CFEqual(space, deviceGray));
    CGColorSpaceRelease(deviceGray);
    CGImageRelease(image);
  }
  CGColorSpaceRelease(deviceRGB);
  CGColorSpaceRelease(fromProfile);
}

// A gamma of 1.0 (gAMA 100000) makes the file's mid gray lighter in sRGB than its value.
TEST_F(ImageDecodeTest, AGammaChunkChangesHowTheSamplesLook) {
  CGImageRef image = DecodeFixture("gray_gama.png");
  ASSERT_NE(image, 0u);
  size_t length = 0;
  const UInt8 *samples = QorDataProviderGetBytePtr(CGImageGetDataProvider(image), &length);
  Bitmap bitmap(19, 13);
  CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 19, 13), image);
  int lighter = 0, darker = 0;
  for (int i = 0; i < 19 * 13; ++i) {
    int sample = samples[(i / 19) * CGImageGetBytesPerRow(image) + i % 19];
    int drawn = bitmap.bytes[4 * size_t(i)];
    if (sample > 20 && sample < 235) drawn > sample + 10 ? ++lighter : ++darker;
  }
  EXPECT_GT(lighter, 0);
  EXPECT_EQ(darker, 0);
  CGImageRelease(image);
}

TEST_F(ImageDecodeTest, TheFirstFrameOfAnAnimationIsTheImage) {
  CGImageRef image = DecodeFixture("animated.png");
  ASSERT_NE(image, 0u);
  Bitmap bitmap(19, 13);
  CGContextSetBlendMode(bitmap.context, kCGBlendModeCopy);
  CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 19, 13), image);
  CGImageRef still = DecodeFixture("rgba8.png");
  Bitmap expected(19, 13);
  CGContextSetBlendMode(expected.context, kCGBlendModeCopy);
  CGContextDrawImage(expected.context, CGRectMake(0, 0, 19, 13), still);
  EXPECT_EQ(bitmap.bytes, expected.bytes) << "not the red second frame";
  CGImageRelease(image);
  CGImageRelease(still);
}

// Broken data, and headers whose pixels pass the cap of 2^28 (refused before anything is
// allocated for them: 65500 x 65500 x 3 bytes would be 12 GiB).
TEST_F(ImageDecodeTest, BrokenAndHostileFilesGiveNone) {
  for (const char *name : {"bad_crc.png", "truncated.png", "no_iend.png", "huge_65535.png",
                           "tall_2_31.png", "tall_2_31_minus_1.png", "wide_2_28_plus_1.png",
                           "truncated.jpg", "no_image.jpg", "huge_65500.jpg", "corrupt.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DecodeFixture(name), 0u);
  }
  // Each decoder refuses the other's files, text, and nothing at all.
  EXPECT_EQ(CGImageCreateWithJPEGDataProvider(0, nullptr, true, 0), 0u);
  EXPECT_EQ(CGImageCreateWithPNGDataProvider(0, nullptr, true, 0), 0u);
  for (const std::string &bytes :
       {FileBytes(FixturePath("rgb8.png")), FileBytes(FixturePath("rgb.jpg")),
        std::string("not an image at all")}) {
    CGDataProviderRef provider = imagetest::ProviderOf(bytes);
    bool png = bytes.compare(1, 3, "PNG") == 0, jpeg = bytes.compare(0, 2, "\xff\xd8") == 0;
    if (!png) {
      EXPECT_EQ(CGImageCreateWithPNGDataProvider(provider, nullptr, true, 0), 0u);
    }
    if (!jpeg) {
      EXPECT_EQ(CGImageCreateWithJPEGDataProvider(provider, nullptr, true, 0), 0u);
    }
    CGDataProviderRelease(provider);
  }
}

// Every cut of a good file short of its end gives none, never a partly grey image.
TEST_F(ImageDecodeTest, EveryTruncationGivesNone) {
  for (const char *name : {"rgba8_interlaced.png", "progressive.jpg", "restart.jpg"}) {
    SCOPED_TRACE(name);
    std::string bytes = FileBytes(FixturePath(name));
    bool png = imagetest::IsPNG(name);
    // A JPEG's last two bytes are its end marker, which libjpeg supplies itself when missing
    // (with a warning, which we treat as an error).
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
      CGDataProviderRef provider = imagetest::ProviderOf(bytes.substr(0, cut));
      CGImageRef image = png ? CGImageCreateWithPNGDataProvider(provider, nullptr, true, 0)
                             : CGImageCreateWithJPEGDataProvider(provider, nullptr, true, 0);
      EXPECT_EQ(image, 0u) << "cut at " << cut;
      CGImageRelease(image);
      CGDataProviderRelease(provider);
    }
  }
}

}  // namespace
