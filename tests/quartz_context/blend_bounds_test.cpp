#include <gtest/gtest.h>

#include <cstring>

#include "quartz/CoreGraphics.h"

namespace {

// The modes cairo treats as unbounded must still composite under the shape only: pixels outside
// what is painted keep the backdrop, whatever draws (rectangles, paths, strokes, text).
TEST(BlendBounds, ModesThatReachOutsideTheShapeLeaveTheBackdropAlone) {
  const CGBlendMode modes[] = {kCGBlendModeSourceIn, kCGBlendModeSourceOut,
                               kCGBlendModeDestinationIn, kCGBlendModeDestinationAtop};
  for (CGBlendMode mode : modes) {
    for (int shape = 0; shape < 4; ++shape) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " shape " << shape);
      uint32_t pixels[16 * 16];
      CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
      CGContextRef c = CGBitmapContextCreate(
          pixels, 16, 16, 8, 64, rgb, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
      CGColorSpaceRelease(rgb);
      CGContextSetRGBFillColor(c, 0, 0, 1, 1);
      CGContextFillRect(c, CGRectMake(0, 0, 16, 16));
      uint32_t backdrop = pixels[0];
      CGContextSetBlendMode(c, mode);
      CGContextSetRGBFillColor(c, 1, 0, 0, 1);
      CGContextSetRGBStrokeColor(c, 1, 0, 0, 1);
      if (shape == 0) CGContextFillRect(c, CGRectMake(4, 4, 8, 8));
      if (shape == 1) CGContextFillEllipseInRect(c, CGRectMake(4, 4, 8, 8));
      if (shape == 2) CGContextStrokeRectWithWidth(c, CGRectMake(4, 4, 8, 8), 2);
      if (shape == 3) {
        CGContextSelectFont(c, "Helvetica", 10, kCGEncodingMacRoman);
        CGContextShowTextAtPoint(c, 4, 4, "x", 1);
      }
      // The corners are outside every shape.
      for (int i : {0, 15, 16 * 15, 16 * 16 - 1}) EXPECT_EQ(pixels[i], backdrop) << "pixel " << i;
      CGContextRelease(c);
    }
  }
}

}  // namespace
