// Shared helpers of the colour tests: lcms2 called directly for the expected values, and a
// small bitmap to paint colours into.
#pragma once
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "carbon/ColorSync.h"
#include "quartz/CoreGraphics.h"

inline const char *kGhostscriptICC = "/usr/share/color/icc/ghostscript/";

inline std::vector<uint8_t> FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string ICCPath(const char *name) { return std::string(kGhostscriptICC) + name; }

struct RGB8 {
  int r, g, b;
};
inline std::string Text(RGB8 c) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d %d %d", c.r, c.g, c.b);
  return buffer;
}
inline bool Near(RGB8 a, RGB8 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// What lcms2 makes of input (in the profile's floating-point encoding: 0..1, CMYK 0..100, Lab
// as is) in sRGB, as 8-bit values. Closes the profile.
inline RGB8 LcmsToSRGB(cmsHPROFILE profile, cmsUInt32Number format, const double *input,
                       cmsUInt32Number intent = INTENT_RELATIVE_COLORIMETRIC) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(profile, format, srgb, TYPE_RGB_DBL, intent, 0);
  double out[3] = {0, 0, 0};
  if (t) cmsDoTransform(t, input, out, 1);
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(profile);
  auto byte = [](double v) { return int(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255)); };
  return {byte(out[0]), byte(out[1]), byte(out[2])};
}

// A 2 x 2 bitmap, 8-bit RGBA (bytes R, G, B, A), filled with its first colour each time.
class ColorBitmap : public ::testing::Test {
 protected:
  void SetUp() override {
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    context_ = CGBitmapContextCreate(pixels_, 2, 2, 8, 8, rgb, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(rgb);
    ASSERT_NE(context_, 0u);
    live_ = QorCFLiveObjectCount();
  }
  void TearDown() override { CGContextRelease(context_); }

  // Clears to opaque white, fills everything with the context's fill colour, reads one pixel.
  RGB8 FillAndRead() {
    for (int i = 0; i < 16; ++i) pixels_[i] = 255;
    CGContextFillRect(context_, CGRectMake(0, 0, 2, 2));
    return {pixels_[0], pixels_[1], pixels_[2]};
  }
  RGB8 Paint(CGColorSpaceRef space, std::vector<CGFloat> componentsAndAlpha) {
    CGContextSetFillColorSpace(context_, space);
    CGContextSetFillColor(context_, componentsAndAlpha.data());
    return FillAndRead();
  }

  uint8_t pixels_[16] = {};
  CGContextRef context_ = 0;
  CFIndex live_ = 0;
};
