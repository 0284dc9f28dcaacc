// Shared helpers of the text tests: an opaque white RGBA bitmap to draw text into, ink
// measurements, and comparison with reference pictures.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReferenceImage.h"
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

  const unsigned char *pixel(int x, int yFromTop) const {
    return &pixels_[(size_t(yFromTop) * width_ + x) * 4];
  }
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

  // Compares the bitmap with reference/<name>.png (see ReferenceImage.h for what a mismatch
  // writes, and how to regenerate references).
  ::testing::AssertionResult matchesReference(const std::string &name) const;

  int width_ = 0, height_ = 0;
  std::vector<unsigned char> pixels_;
  CGContextRef context_ = 0;
};

// A pixel differs when one of its channels is off by more than 24; a picture matches when at
// most 0.4% of its pixels differ (antialiasing may move a little between FreeType builds; a
// misplaced or missing glyph changes far more).
constexpr qortest::Tolerance kTextTolerance{24, 0.004};

inline ::testing::AssertionResult TextBitmap::matchesReference(const std::string &name) const {
  const qortest::PixelView view{pixels_.data(), width_, height_, size_t(width_) * 4,
                                qortest::Layout::RGBA};
  return qortest::MatchesReference(view, name, {QOR_TEXT_REFERENCE_DIR, QOR_TEXT_OUTPUT_DIR},
                                   kTextTolerance);
}
