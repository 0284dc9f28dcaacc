/*
 * Exercises colour objects through the C interface, first alone and then as paint in a small
 * bitmap context. The object tests cover ownership through the live-object count, how creation and
 * the getters answer null or unsuitable arguments, and equality by value. The painting test sets a
 * fill or stroke colour on the fixture's context, draws, and reads the first pixel back. It needs
 * no reference values, since it compares two ways of setting the same colour.
 */
#include "color_fixture.h"

namespace {

TEST(Colors, HoldTheirSpaceAndACopyOfTheirComponents) {
  // Counted before the first creation and again after the last release, so any reference left over
  // shows as a difference.
  CFIndex live = QorCFLiveObjectCount();
  CGColorSpaceRef cmyk = CGColorSpaceCreateDeviceCMYK();
  CGFloat values[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  CGColorRef color = CGColorCreate(cmyk, values);
  values[0] = 9;  // copied at creation
  CGColorSpaceRelease(cmyk);
  ASSERT_NE(color, 0u);
  EXPECT_EQ(CGColorGetNumberOfComponents(color), 5u);
  const CGFloat *components = CGColorGetComponents(color);
  EXPECT_FLOAT_EQ(components[0], 0.1f);
  EXPECT_FLOAT_EQ(components[4], 0.5f);
  EXPECT_FLOAT_EQ(CGColorGetAlpha(color), 0.5f);
  EXPECT_EQ(CGColorSpaceGetModel(CGColorGetColorSpace(color)), kCGColorSpaceModelCMYK);
  EXPECT_EQ(CGColorRetain(color), color);
  CGColorRelease(color);
  // Two releases balance the creation and the retain above.
  CGColorRelease(color);
  EXPECT_EQ(QorCFLiveObjectCount(), live);  // the space went with the colour
}

TEST(Colors, CreationNeedsASpaceAndComponentsAndNoPattern) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB(), pattern = CGColorSpaceCreatePattern(rgb);
  const CGFloat values[4] = {1, 0, 0, 1};
  EXPECT_EQ(CGColorCreate(0, values), 0u);
  EXPECT_EQ(CGColorCreate(rgb, nullptr), 0u);
  EXPECT_EQ(CGColorCreate(pattern, values), 0u);
  EXPECT_EQ(CGColorCreateCopy(0), 0u);
  EXPECT_EQ(CGColorCreateCopyWithAlpha(rgb, 1), 0u);  // a space is no colour
  EXPECT_EQ(CGColorGetNumberOfComponents(0), 0u);
  EXPECT_EQ(CGColorGetComponents(0), nullptr);
  EXPECT_EQ(CGColorGetAlpha(0), 0.0f);
  EXPECT_EQ(CGColorGetColorSpace(0), 0u);
  // Two null references are not equal colours, although their values match.
  EXPECT_FALSE(CGColorEqualToColor(0, 0));
  CGColorSpaceRelease(pattern);
  CGColorSpaceRelease(rgb);
}

TEST(Colors, EqualityComparesSpacesByValueAndEveryComponent) {
  CGColorSpaceRef rgb1 = CGColorSpaceCreateDeviceRGB(), rgb2 = CGColorSpaceCreateDeviceRGB();
  CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray();
  // The gray space takes only the first two of the four values in grayish, so the same numbers as
  // red make a different colour.
  const CGFloat red[4] = {1, 0, 0, 1}, redHalf[4] = {1, 0, 0, 0.5f}, grayish[4] = {1, 0, 0, 1};
  CGColorRef a = CGColorCreate(rgb1, red), b = CGColorCreate(rgb2, red),
             half = CGColorCreate(rgb1, redHalf);
  CGColorRef other = CGColorCreate(gray, grayish);  // gray 1, alpha 0
  CGColorRef copy = CGColorCreateCopy(a), withAlpha = CGColorCreateCopyWithAlpha(a, 0.5f);

  EXPECT_TRUE(CGColorEqualToColor(a, a));
  EXPECT_TRUE(CGColorEqualToColor(a, b));  // two device RGB spaces are equal
  EXPECT_TRUE(CGColorEqualToColor(a, copy));
  EXPECT_NE(copy, a);
  EXPECT_FALSE(CGColorEqualToColor(a, half));
  // Replacing alpha 1 with 0.5 gives the same value as a colour created with 0.5.
  EXPECT_TRUE(CGColorEqualToColor(withAlpha, half));
  EXPECT_FLOAT_EQ(CGColorGetAlpha(withAlpha), 0.5f);
  EXPECT_FLOAT_EQ(CGColorGetAlpha(a), 1.0f);  // the original is unchanged
  EXPECT_FALSE(CGColorEqualToColor(a, other));
  EXPECT_FALSE(CGColorEqualToColor(a, 0));

  for (CGColorRef c : {a, b, half, other, copy, withAlpha}) CGColorRelease(c);
  for (CGColorSpaceRef s : {rgb1, rgb2, gray}) CGColorSpaceRelease(s);
}

using ContextColors = ColorBitmap;

TEST_F(ContextColors, FillAndStrokeWithColorPaintAsTheirSpaceDoes) {
  const CGFloat d50[3] = {0.9642f, 1, 0.8249f}, black[3] = {0, 0, 0};
  CGColorSpaceRef lab = CGColorSpaceCreateLab(d50, black, nullptr);
  const CGFloat values[4] = {70, -40, 30, 1};
  CGColorRef color = CGColorCreate(lab, values);
  CGContextSetFillColorWithColor(context_, color);
  RGB8 withColor = FillAndRead();
  // The same components set through the space and component calls, as the reference for the colour
  // object.
  RGB8 withSpace = Paint(lab, {70, -40, 30, 1});
  EXPECT_EQ(Text(withColor), Text(withSpace));
  EXPECT_GT(withColor.g, withColor.r);  // a greenish colour

  // Alpha of the colour composites: half-transparent black over white.
  CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray();
  const CGFloat halfBlack[2] = {0, 0.5f};
  CGColorRef translucent = CGColorCreate(gray, halfBlack);
  CGContextSetFillColorWithColor(context_, translucent);
  RGB8 composited = FillAndRead();
  // Black at alpha 0.5 over white 255 leaves 127.5, so rounding either way passes.
  EXPECT_NEAR(composited.r, 128, 1);

  CGContextSetStrokeColorWithColor(context_, color);
  CGContextSetLineWidth(context_, 4);
  CGContextStrokeRect(context_, CGRectMake(0, 0, 2, 2));
  EXPECT_EQ(Text(RGB8{pixels_[0], pixels_[1], pixels_[2]}), Text(withColor));

  CGContextSetFillColorWithColor(context_, 0);  // ignored
  CGContextSetFillColorWithColor(0, color);
  CGColorRelease(color);
  CGColorRelease(translucent);
  CGColorSpaceRelease(lab);
  CGColorSpaceRelease(gray);
}

}  // namespace
