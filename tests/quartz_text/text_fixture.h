// Shared helpers of the text tests: an opaque white RGBA bitmap to draw text into, ink
// measurements, and comparison with reference pictures.
#pragma once
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <string>
#include <vector>

#include "quartz/CoreGraphics.h"

// A width x height bitmap, 8-bit RGBA premultiplied (bytes R, G, B, A), opaque white to start.
class TextBitmap : public ::testing::Test {
 protected:
  void make(int width, int height) {
    if (context_) CGContextRelease(context_);
    width_ = width;
    height_ = height;
    pixels_.assign(size_t(width) * height * 4, 255);
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    context_ = CGBitmapContextCreate(pixels_.data(), width, height, 8, size_t(width) * 4, rgb,
                                     kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(rgb);
    ASSERT_NE(context_, 0u);
    CGContextSetShouldSmoothFonts(context_, false);
  }
  void SetUp() override { make(64, 64); }
  void TearDown() override { CGContextRelease(context_); }

  const unsigned char *pixel(int x, int yFromTop) const { return &pixels_[(size_t(yFromTop) * width_ + x) * 4]; }
  // Darkness of a pixel, 0 (white) to 255, from its red channel.
  int ink(int x, int yFromTop) const { return 255 - pixel(x, yFromTop)[0]; }

  // The box of pixels with ink above threshold, memory rows (top = 0); empty box when none.
  struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
    bool empty() const { return x1 < x0; }
  };
  Box inkBox(int threshold = 128) const {
    Box b{width_, height_, -1, -1};
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (ink(x, y) > threshold) {
          b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
          b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        }
    return b;
  }
  int inkedPixels(int threshold = 128) const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) n += ink(x, y) > threshold;
    return n;
  }

  // Compares the bitmap with reference/<name>.png. A mismatch, or a missing reference, writes
  // <name>-out.png and <name>-diff.png (differences in red) into the build's output folder.
  ::testing::AssertionResult matchesReference(const std::string &name) const;

  int width_ = 0, height_ = 0;
  std::vector<unsigned char> pixels_;
  CGContextRef context_ = 0;
};

// A pixel differs when one of its channels is off by more than kChannelFuzz; a picture matches
// when at most kDifferingShare of its pixels differ (antialiasing may move a little between
// FreeType builds; a misplaced or missing glyph changes far more).
constexpr int kChannelFuzz = 24;
constexpr double kDifferingShare = 0.004;

inline uint32_t argbOf(const unsigned char *rgba) {
  return uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

inline bool writePng(const std::string &path, int width, int height, const std::vector<uint32_t> &argb) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_flush(s);
  unsigned char *data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y)
    std::copy_n(&argb[size_t(y) * width], width, reinterpret_cast<uint32_t *>(data + size_t(y) * stride));
  cairo_surface_mark_dirty(s);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// The pixels of a PNG as premultiplied ARGB; false when it cannot be read.
inline bool readPng(const std::string &path, int *width, int *height, std::vector<uint32_t> *argb) {
  cairo_surface_t *s = cairo_image_surface_create_from_png(path.c_str());
  bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_format_t format = cairo_image_surface_get_format(s);
    *width = cairo_image_surface_get_width(s);
    *height = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    argb->resize(size_t(*width) * *height);
    for (int y = 0; y < *height; ++y)
      for (int x = 0; x < *width; ++x) {
        uint32_t p = reinterpret_cast<const uint32_t *>(data + size_t(y) * stride)[x];
        (*argb)[size_t(y) * *width + x] = format == CAIRO_FORMAT_RGB24 ? p | 0xFF000000u : p;
      }
  }
  cairo_surface_destroy(s);
  return ok;
}

inline ::testing::AssertionResult TextBitmap::matchesReference(const std::string &name) const {
  std::vector<uint32_t> out(size_t(width_) * height_);
  for (size_t i = 0; i < out.size(); ++i) out[i] = argbOf(&pixels_[i * 4]);
  int refWidth = 0, refHeight = 0;
  std::vector<uint32_t> ref;
  bool haveRef = readPng(std::string(QOR_TEXT_REFERENCE_DIR) + "/" + name + ".png", &refWidth, &refHeight, &ref);
  size_t differing = out.size();
  std::vector<uint32_t> diff(out.size());
  if (haveRef && refWidth == width_ && refHeight == height_) {
    differing = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      bool differs = false;
      for (int shift = 0; shift < 32; shift += 8) {
        int a = int(out[i] >> shift & 0xFF), b = int(ref[i] >> shift & 0xFF);
        differs |= std::abs(a - b) > kChannelFuzz;
      }
      differing += differs;
      // Differences in red over a faded copy of the output.
      uint32_t faded = 0xFF000000u | ((out[i] >> 2 & 0x3F3F3F) + 0x404040 * 2);
      diff[i] = differs ? 0xFFFF0000u : faded;
    }
    if (differing <= size_t(kDifferingShare * double(out.size()))) return ::testing::AssertionSuccess();
  }
  std::filesystem::create_directories(QOR_TEXT_OUTPUT_DIR);
  std::string base = std::string(QOR_TEXT_OUTPUT_DIR) + "/" + name;
  writePng(base + "-out.png", width_, height_, out);
  if (haveRef) writePng(base + "-diff.png", width_, height_, diff);
  auto failure = ::testing::AssertionFailure();
  if (!haveRef) return failure << "no reference picture " << name << ".png; output written to " << base << "-out.png";
  if (refWidth != width_ || refHeight != height_) return failure << name << ": reference has another size";
  return failure << name << ": " << differing << " pixels differ; see " << base << "-out.png and -diff.png";
}
