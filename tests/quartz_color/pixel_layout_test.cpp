// The pixel-layout table through its C interface: what each layout's bytes mean, and that every
// layout gives back the pixels that went through ARGB32.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quartz/PixelLayout.h"

namespace {

constexpr CGBitmapInfo kHostOrder = kCGBitmapByteOrder32Host;
constexpr QorPixelFormat kARGB = {8, 32, kCGColorSpaceModelRGB,
                                  kCGImageAlphaPremultipliedFirst | kHostOrder};

// One pixel's bytes in the format `to`, from its bytes in `from`.
std::vector<uint8_t> convert(const QorPixelFormat &from, const std::vector<uint8_t> &src,
                             const QorPixelFormat &to) {
  std::vector<uint8_t> dst(to.bitsPerPixel / 8);
  EXPECT_TRUE(QorConvertPixels(&from, src.data(), &to, dst.data(), 1));
  return dst;
}

std::vector<uint8_t> bytesOf(uint32_t word) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &word, 4);
  return bytes;
}

struct KnownPixel {
  const char *name;
  QorPixelFormat format;
  uint32_t argb;
  std::vector<uint8_t> bytes;
};

// One ARGB32 pixel and the bytes each layout stores for it (and reads back as it).
TEST(PixelLayout, EachLayoutStoresItsBytesInItsOrder) {
  const KnownPixel cases[] = {
      {"QuickDraw ARGB, big-endian",
       {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedFirst},
       0x80402010,
       {0x80, 0x40, 0x20, 0x10}},
      {"BGRA, 32-bit little-endian",
       {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little},
       0x80402010,
       {0x10, 0x20, 0x40, 0x80}},
      {"RGBA",
       {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedLast},
       0x80402010,
       {0x40, 0x20, 0x10, 0x80}},
      {"x1r5g5b5, big-endian",
       {5, 16, kCGColorSpaceModelRGB, kCGImageAlphaNoneSkipFirst},
       0xFFFF0000,
       {0x7C, 0x00}},
      {"16-bit gray, little-endian",
       {16, 16, kCGColorSpaceModelMonochrome, kCGImageAlphaNone | kCGBitmapByteOrder16Little},
       0xFF808080,
       {0x80, 0x80}},
      {"32-bit float gray",
       {32, 32, kCGColorSpaceModelMonochrome, kCGImageAlphaNone | kCGBitmapFloatComponents},
       0xFFFFFFFF,
       {0x3F, 0x80, 0x00, 0x00}},
      {"8-bit CMYK",
       {8, 32, kCGColorSpaceModelCMYK, kCGImageAlphaNone},
       0xFF00FFFF,
       {0xFF, 0x00, 0x00, 0x00}},
      {"alpha only", {8, 8, kCGColorSpaceModelUnknown, kCGImageAlphaOnly}, 0x7F000000, {0x7F}},
      // Straight alpha: colour divided by alpha on the way out, multiplied in on the way in.
      {"straight RGBA (PNG)",
       {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaLast},
       0x80800000,
       {0xFF, 0x00, 0x00, 0x80}},
  };
  for (const KnownPixel &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert(kARGB, bytesOf(c.argb), c.format), c.bytes);
    EXPECT_EQ(convert(c.format, c.bytes, kARGB), bytesOf(c.argb));
  }
}

// Pixels a layout can hold exactly go into ARGB32 and come back byte for byte, in runs longer
// than the conversion's chunk.
TEST(PixelLayout, EveryLayoutGivesItsPixelsBack) {
  const struct {
    const char *name;
    QorPixelFormat format;
  } layouts[] = {
      {"ARGB", {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedFirst}},
      {"XRGB", {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaNoneSkipFirst}},
      {"RGBX little",
       {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Little}},
      {"RGBA", {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedLast}},
      {"x1r5g5b5 little",
       {5, 16, kCGColorSpaceModelRGB, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little}},
      {"RGBA 16", {16, 64, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedLast}},
      {"RGBX 16 little",
       {16, 64, kCGColorSpaceModelRGB, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder16Little}},
      {"RGBA float",
       {32, 128, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedLast | kCGBitmapFloatComponents}},
      {"gray 8", {8, 8, kCGColorSpaceModelMonochrome, kCGImageAlphaNone}},
      {"gray 16", {16, 16, kCGColorSpaceModelMonochrome, kCGImageAlphaNone}},
      {"gray float little",
       {32, 32, kCGColorSpaceModelMonochrome,
        kCGImageAlphaNone | kCGBitmapFloatComponents | kCGBitmapByteOrder32Little}},
      {"CMYK 8", {8, 32, kCGColorSpaceModelCMYK, kCGImageAlphaNone}},
      {"CMYK 16", {16, 64, kCGColorSpaceModelCMYK, kCGImageAlphaNone}},
      {"CMYK float",
       {32, 128, kCGColorSpaceModelCMYK, kCGImageAlphaNone | kCGBitmapFloatComponents}},
      {"alpha only", {8, 8, kCGColorSpaceModelUnknown, kCGImageAlphaOnly}},
      {"straight ARGB", {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaFirst}},
      {"straight RGBA 16", {16, 64, kCGColorSpaceModelRGB, kCGImageAlphaLast}},
  };
  // Opaque greys, and colours whose every channel is 0 or 255, survive every layout: gray and
  // CMYK through their device conversions, 5-bit and straight alpha through their rounding.
  // Translucent pixels are for the layouts with premultiplied alpha.
  std::vector<uint32_t> pixels;
  for (int i = 0; i < 300; ++i) {
    uint32_t v = uint32_t(i * 37 % 256);
    pixels.push_back(i % 3 == 0 ? 0xFF000000u | v << 16 | v << 8 | v
                                : 0xFF000000u | (i & 1 ? 0xFF0000u : 0) | (i & 2 ? 0xFF00u : 0) |
                                      (i & 4 ? 0xFFu : 0));
  }
  for (const auto &l : layouts) {
    SCOPED_TRACE(l.name);
    const QorPixelFormat &f = l.format;
    bool gray = f.model == kCGColorSpaceModelMonochrome, packed = f.bitsPerComponent == 5;
    bool alphaOnly = (f.bitmapInfo & kCGBitmapAlphaInfoMask) == kCGImageAlphaOnly;
    std::vector<uint32_t> in;
    for (uint32_t p : pixels) {
      if (alphaOnly) p &= 0xFF000000u;
      if (gray || packed) {
        uint32_t v = (p >> 8) & 0xFF;
        // 5-bit channels hold v only when it is a multiple of 8 with its top bits repeated.
        if (packed) v = ((v >> 3) << 3) | (v >> 5);
        p = 0xFF000000u | v << 16 | v << 8 | v;
      }
      in.push_back(p);
    }
    std::vector<uint8_t> stored(in.size() * f.bitsPerPixel / 8, 0);
    std::vector<uint32_t> back(in.size());
    ASSERT_TRUE(QorConvertPixels(&kARGB, in.data(), &f, stored.data(), in.size()));
    ASSERT_TRUE(QorConvertPixels(&f, stored.data(), &kARGB, back.data(), back.size()));
    EXPECT_EQ(back, in);
    std::vector<uint8_t> again(stored.size(), 0);
    ASSERT_TRUE(QorConvertPixels(&kARGB, back.data(), &f, again.data(), back.size()));
    EXPECT_EQ(again, stored);
  }
}

TEST(PixelLayout, PremultipliedLayoutsKeepTranslucentPixelsAsTheyAre) {
  // Even a pixel with more colour than alpha, which cairo never makes but callers may write.
  const uint32_t pixels[] = {0x80402010, 0x00000000, 0x10FF2030, 0xFF123456};
  const QorPixelFormat formats[] = {
      {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedFirst},
      {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little},
      {16, 64, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedLast},
  };
  for (const QorPixelFormat &f : formats) {
    std::vector<uint8_t> stored(sizeof pixels / 4 * f.bitsPerPixel / 8);
    uint32_t back[4];
    ASSERT_TRUE(QorConvertPixels(&kARGB, pixels, &f, stored.data(), 4));
    ASSERT_TRUE(QorConvertPixels(&f, stored.data(), &kARGB, back, 4));
    EXPECT_EQ(std::memcmp(back, pixels, sizeof pixels), 0) << f.bitmapInfo;
  }
}

TEST(PixelLayout, ExportLeavesSkippedBitsAlone) {
  const QorPixelFormat xrgb = {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaNoneSkipFirst};
  const QorPixelFormat x555 = {5, 16, kCGColorSpaceModelRGB, kCGImageAlphaNoneSkipFirst};
  uint32_t red = 0xFFFF0000;
  uint8_t word[4] = {0x5A, 0, 0, 0}, half[2] = {0x80, 0};
  ASSERT_TRUE(QorConvertPixels(&kARGB, &red, &xrgb, word, 1));
  ASSERT_TRUE(QorConvertPixels(&kARGB, &red, &x555, half, 1));
  EXPECT_EQ(std::vector<uint8_t>(word, word + 4), (std::vector<uint8_t>{0x5A, 0xFF, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(half, half + 2), (std::vector<uint8_t>{0xFC, 0}));
}

TEST(PixelLayout, FormatsOutsideTheTableAreRefused) {
  const QorPixelFormat refused[] = {
      {8, 32, kCGColorSpaceModelCMYK, kCGImageAlphaPremultipliedLast},  // CMYK with alpha
      {8, 16, kCGColorSpaceModelMonochrome, kCGImageAlphaNone},         // bits per pixel
      {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaNone},                // RGB without a 4th byte
      {8, 32, kCGColorSpaceModelRGB,
       kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder16Little},    // order of another unit
      {16, 64, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedFirst},  // alpha first, 16 bits
      {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaLast | kCGBitmapFloatComponents},  // float bytes
      {8, 8, kCGColorSpaceModelIndexed, kCGImageAlphaNone},
      {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedFirst | 0x80000},  // unknown bits
  };
  uint32_t argb = 0x12345678, out = 0xCAFEF00D;
  for (const QorPixelFormat &f : refused) {
    EXPECT_FALSE(QorConvertPixels(&f, &argb, &kARGB, &out, 1)) << f.bitmapInfo;
    EXPECT_FALSE(QorConvertPixels(&kARGB, &argb, &f, &out, 1)) << f.bitmapInfo;
  }
  EXPECT_EQ(out, 0xCAFEF00Du);
  EXPECT_FALSE(QorConvertPixels(nullptr, &argb, &kARGB, &out, 1));
}

}  // namespace
