// Shared helpers of the context tests: a small RGBA bitmap to draw into and read back, and the
// text forms geometry is compared in.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "quartz/CoreGraphics.h"

inline std::string text(CGAffineTransform t) {
  char buffer[128];
  auto z = [](CGFloat v) { return std::fabs(v) < 1e-5f ? 0.0 : double(v); };
  std::snprintf(buffer, sizeof buffer, "%g %g %g %g %g %g", z(t.a), z(t.b), z(t.c), z(t.d), z(t.tx),
                z(t.ty));
  return buffer;
}

inline std::string text(CGRect r) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%g %g %g %g", double(r.origin.x), double(r.origin.y),
                double(r.size.width), double(r.size.height));
  return buffer;
}

inline std::string text(CGPoint p) {
  char buffer[64];
  auto z = [](CGFloat v) { return std::fabs(v) < 1e-5f ? 0.0 : double(v); };
  std::snprintf(buffer, sizeof buffer, "%g,%g", z(p.x), z(p.y));
  return buffer;
}

// The device colour spaces bitmap layouts are tested in (none: alpha-only).
enum Space { kNoSpace, kGray, kRGB, kCMYK };

// A new reference to the space, 0 for kNoSpace; the caller releases it.
inline CGColorSpaceRef makeSpace(Space s) {
  switch (s) {
    case kGray:
      return CGColorSpaceCreateDeviceGray();
    case kRGB:
      return CGColorSpaceCreateDeviceRGB();
    case kCMYK:
      return CGColorSpaceCreateDeviceCMYK();
    default:
      return 0;
  }
}

// A line style to stroke in white.
struct LineStyle {
  CGLineCap cap;
  CGLineJoin join;
  float width;
  const std::vector<CGFloat> &dash;
  float dashPhase;
};

// A context over memory (a fresh size x size RGBA bitmap, all clear) that paints white and
// strokes in style, under a vertical scale; the caller releases it.
inline CGContextRef WhiteLineContext(std::vector<unsigned char> &memory, int size,
                                     const LineStyle &style, float yScale) {
  memory.assign(size_t(size) * size * 4, 0);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c = CGBitmapContextCreate(memory.data(), size, size, 8, size_t(size) * 4, rgb,
                                         kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
  CGContextSetRGBFillColor(c, 1, 1, 1, 1);
  CGContextSetLineCap(c, style.cap);
  CGContextSetLineJoin(c, style.join);
  CGContextSetLineWidth(c, style.width);
  CGContextSetLineDash(c, style.dashPhase, style.dash.data(), style.dash.size());
  CGContextScaleCTM(c, 1, yScale);
  return c;
}

// A width x height bitmap, 8-bit RGBA premultiplied (bytes R, G, B, A), opaque black to start.
class RGBABitmap : public ::testing::Test {
 protected:
  void make(int width, int height) {
    width_ = width;
    height_ = height;
    pixels_.assign(size_t(width) * height * 4, 0);
    for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    context_ = CGBitmapContextCreate(pixels_.data(), width, height, 8, size_t(width) * 4, rgb,
                                     kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(rgb);
    ASSERT_NE(context_, 0u);
  }
  void SetUp() override { make(8, 8); }
  void TearDown() override { CGContextRelease(context_); }

  // "RRGGBBAA" of the pixel at x, with y counted from the top row of memory.
  std::string pixel(int x, int yFromTop) const {
    const unsigned char *p = &pixels_[(size_t(yFromTop) * width_ + x) * 4];
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X%02X", p[0], p[1], p[2], p[3]);
    return buffer;
  }
  // The pixel at user-space pixel (x, y): the row y up from the bottom.
  std::string at(int x, int y) const { return pixel(x, height_ - 1 - y); }
  // One character per pixel of memory rows, top row first: '#' red, '.' black, '?' other.
  std::string picture() const {
    std::string out;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        std::string p = pixel(x, y);
        out += p == "FF0000FF" ? '#' : p == "000000FF" ? '.' : '?';
      }
      out += '\n';
    }
    return out;
  }

  int width_ = 0, height_ = 0;
  std::vector<unsigned char> pixels_;
  CGContextRef context_ = 0;
};
