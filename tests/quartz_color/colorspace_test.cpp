/*
 * Checks colour spaces by painting with them and comparing the pixels with lcms2's own results or
 * with exact bytes. A table of cases drives one parameterised test: each case makes a space,
 * paints its components into the fixture's bitmap and computes the colour to expect. Further tests
 * cover the context's state, such as rendering intent and initial colours, and bitmaps with gray
 * or CMYK memory. The rest test creation itself: refused arguments, defaults, base spaces, the
 * fallback for unusable ICC profiles, and profiles opened through ColorSync. The ICC cases read
 * the Ghostscript profiles from disk, so those files have to be installed.
 */
#include <functional>

#include "color_fixture.h"

namespace {

// White points are XYZ with Y equal to 1, which creation insists on.
const CGFloat kD50[3] = {0.9642f, 1, 0.8249f};
const CGFloat kD65[3] = {0.9505f, 1, 1.089f};
const CGFloat kBlack[3] = {0, 0, 0};
// sRGB's primaries as XYZ under D65, column by column.
const CGFloat kSRGBMatrix[9] = {0.4124f, 0.2126f, 0.0193f, 0.3576f, 0.7152f,
                                0.1192f, 0.1805f, 0.0722f, 0.9505f};

// The lcms2 profile builders take white as chromaticity and luminance instead of XYZ. For kD65 the
// sum is 3.0395, so x is 0.9505 / 3.0395 = 0.3127 and y is 1 / 3.0395 = 0.3290.
cmsCIExyY xyY(const CGFloat white[3]) {
  cmsCIEXYZ xyz = {white[0], white[1], white[2]};
  cmsCIExyY v;
  cmsXYZ2xyY(&v, &xyz);
  return v;
}

// An RGB profile with sRGB's primaries under D65 and one plain gamma for the three channels. The
// caller owns the profile, and LcmsToSRGB closes it.
cmsHPROFILE GammaRGBProfile(double gamma) {
  cmsCIExyY white = xyY(kD65);
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  // The profile holds its own copy of the curve, so the curve can go before the profile is used.
  cmsFreeToneCurve(curve);
  return p;
}

// One row of the painting table. Both make and expected are functions, so spaces and lcms2
// transforms are created while the test runs and not during static initialisation.
struct SpaceCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char *name;
  // Returns a new reference, which the test releases.
  std::function<CGColorSpaceRef()> make;
  std::vector<CGFloat> components;  // alpha 1 is added
  std::function<RGB8()> expected;
  // The largest difference allowed in each channel, in 8-bit steps; 0 where the bytes can be
  // worked out by hand.
  int tolerance;
};

// Joins the bitmap fixture with the table's parameter, so each row gets a fresh context.
class SpacePainting : public ColorBitmap, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(SpacePainting, PixelIsWhatLcmsComputes) {
  const SpaceCase &c = GetParam();
  CGColorSpaceRef space = c.make();
  ASSERT_NE(space, 0u);
  std::vector<CGFloat> values = c.components;
  // The context reads alpha straight after the space's own components, and 1 keeps the white
  // background out of the result.
  values.push_back(1);
  RGB8 got = Paint(space, values), want = c.expected();
  EXPECT_TRUE(Near(got, want, c.tolerance))
      << "got " << Text(got) << ", lcms2 gives " << Text(want);
  CGColorSpaceRelease(space);
}

// Components are in the units of the interface under test, while each expected function uses
// lcms2's units: CMYK inks run 0..1 in the first and 0..100 in the second, and Lab is the same in
// both.
const SpaceCase kSpaceCases[] = {
    {"DeviceGrayIsExact",
     CGColorSpaceCreateDeviceGray,
     {0.4f},
     [] {
       // 0.4 * 255 is exactly 102, and no profile may change it.
       return RGB8{102, 102, 102};
     },
     0},
    {"DeviceRGBIsExact",
     CGColorSpaceCreateDeviceRGB,
     {0.2f, 0.4f, 0.6f},
     [] {
       // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153.
       return RGB8{51, 102, 153};
     },
     0},
    {"DeviceCMYKThroughThePressProfile",
     CGColorSpaceCreateDeviceCMYK,
     {0.1f, 0.7f, 0.3f, 0.2f},
     [] {
       // The same inks as percentages: 0.1 becomes 10 and 0.7 becomes 70.
       double in[4] = {10, 70, 30, 20};
       return LcmsToSRGB(cmsOpenProfileFromFile(ICCPath("default_cmyk.icc").c_str(), "r"),
                         TYPE_CMYK_DBL, in);
     },
     1},
    {"CalibratedGray",
     [] { return CGColorSpaceCreateCalibratedGray(kD65, kBlack, 2.2f); },
     {0.5f},
     [] {
       // The same white and gamma as the space above, built as an lcms2 gray profile.
       cmsCIExyY white = xyY(kD65);
       cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
       cmsHPROFILE p = cmsCreateGrayProfile(&white, curve);
       cmsFreeToneCurve(curve);
       double in[1] = {0.5};
       return LcmsToSRGB(p, TYPE_GRAY_DBL, in);
     },
     1},
    // The matrix form and lcms2's primaries form describe the same space.
    {"CalibratedRGB",
     [] {
       const CGFloat gamma[3] = {2.2f, 2.2f, 2.2f};
       return CGColorSpaceCreateCalibratedRGB(kD65, kBlack, gamma, kSRGBMatrix);
     },
     {0.9f, 0.3f, 0.1f},
     [] {
       double in[3] = {0.9, 0.3, 0.1};
       return LcmsToSRGB(GammaRGBProfile(2.2), TYPE_RGB_DBL, in);
     },
     2},
    {"LabUnderD50",
     [] { return CGColorSpaceCreateLab(kD50, kBlack, nullptr); },
     {50, 20, -30},
     [] {
       // A null white makes lcms2 use D50, the white this space was given.
       double in[3] = {50, 20, -30};
       return LcmsToSRGB(cmsCreateLab4Profile(nullptr), TYPE_Lab_DBL, in);
     },
     1},
    {"LabUnderD65ClampsToItsRange",
     [] {
       // Limits a* to -10..10 and b* to -50..50, so of the components below only a* 40 lies
       // outside.
       const CGFloat range[4] = {-10, 10, -50, 50};
       return CGColorSpaceCreateLab(kD65, kBlack, range);
     },
     {60, 40, -30},
     [] {
       // a* 40 is expected to act as 10, the upper end, while b* -30 passes unchanged.
       double in[3] = {60, 10, -30};
       cmsCIExyY white = xyY(kD65);
       return LcmsToSRGB(cmsCreateLab4Profile(&white), TYPE_Lab_DBL, in);
     },
     1},
    {"ICCBasedFromProfileBytes",
     [] {
       // The buffer ends with this function, before anything is painted, so the space cannot
       // depend on it afterwards.
       std::vector<uint8_t> bytes = FileBytes(ICCPath("a98.icc"));
       return QorColorSpaceCreateICCBasedWithData(3, nullptr, bytes.data(), bytes.size(), 0);
     },
     {0.5f, 0.2f, 0.8f},
     [] {
       double in[3] = {0.5, 0.2, 0.8};
       return LcmsToSRGB(cmsOpenProfileFromFile(ICCPath("a98.icc").c_str(), "r"), TYPE_RGB_DBL, in);
     },
     1},
    {"ICCBasedCMYK",
     [] {
       // Four components have to agree with the profile's own colour space, here CMYK.
       std::vector<uint8_t> bytes = FileBytes(ICCPath("ps_cmyk.icc"));
       return QorColorSpaceCreateICCBasedWithData(4, nullptr, bytes.data(), bytes.size(), 0);
     },
     {0.6f, 0.1f, 0.2f, 0.05f},
     [] {
       double in[4] = {60, 10, 20, 5};
       return LcmsToSRGB(cmsOpenProfileFromFile(ICCPath("ps_cmyk.icc").c_str(), "r"), TYPE_CMYK_DBL,
                         in);
     },
     1},
    {"IndexedOverRGBLooksUpBytes",
     [] {
       CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
       // Three entries of three bytes. The 2 passed below is the last index, not the count, and
       // entry 2 is 200, 100, 50.
       const uint8_t table[] = {0, 0, 0, 10, 20, 30, 200, 100, 50};
       CGColorSpaceRef s = CGColorSpaceCreateIndexed(rgb, 2, table);
       CGColorSpaceRelease(rgb);
       return s;
     },
     {2},
     [] {
       return RGB8{200, 100, 50};
     },
     0},
    {"IndexedRoundsAndClampsTheIndex",
     [] {
       CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray();
       // The last index is 1, so 7.6 ends at entry 1, whose byte is 77.
       const uint8_t table[] = {0, 77};
       CGColorSpaceRef s = CGColorSpaceCreateIndexed(gray, 1, table);
       CGColorSpaceRelease(gray);
       return s;
     },
     {7.6f},
     [] {
       return RGB8{77, 77, 77};
     },
     0},
    // Table bytes span each base component's range: 255 is L* 100, 0 is a* -100.
    {"IndexedOverLabSpansItsRanges",
     [] {
       CGColorSpaceRef lab = CGColorSpaceCreateLab(kD50, kBlack, nullptr);
       // A last index of 0 still means one entry, here the three bytes for L*, a* and b*.
       const uint8_t table[] = {255, 0, 128};
       CGColorSpaceRef s = CGColorSpaceCreateIndexed(lab, 0, table);
       CGColorSpaceRelease(lab);
       return s;
     },
     {0},
     [] {
       // b* comes from byte 128 in the range -100..100: 128 / 255 * 200 - 100 is about 0.39, not
       // quite neutral.
       double in[3] = {100, -100, -100 + 128 / 255.0 * 200};
       return LcmsToSRGB(cmsCreateLab4Profile(nullptr), TYPE_Lab_DBL, in);
     },
     1},
};

// The name generator labels each test with its row's name in place of a number.
INSTANTIATE_TEST_SUITE_P(Spaces, SpacePainting, ::testing::ValuesIn(kSpaceCases),
                         [](const auto &info) { return std::string(info.param.name); });

using Painting = ColorBitmap;

// Paints the same ink mix under two intents on one context and compares each result with an lcms2
// transform built for that intent.
TEST_F(Painting, RenderingIntentOfTheStateChoosesTheTransform) {
  CGColorSpaceRef cmyk = CGColorSpaceCreateDeviceCMYK();
  const double in[4] = {0, 100, 100, 0};
  // The intent is set before Paint sets the colour and fills, so both steps happen under it.
  CGContextSetRenderingIntent(context_, kCGRenderingIntentPerceptual);
  RGB8 perceptual = Paint(cmyk, {0, 1, 1, 0, 1});
  CGContextSetRenderingIntent(context_, kCGRenderingIntentRelativeColorimetric);
  RGB8 relative = Paint(cmyk, {0, 1, 1, 0, 1});
  // LcmsToSRGB closes the profile it is given, so each call opens the file again.
  RGB8 wantPerceptual = LcmsToSRGB(cmsOpenProfileFromFile(ICCPath("default_cmyk.icc").c_str(), "r"),
                                   TYPE_CMYK_DBL, in, INTENT_PERCEPTUAL);
  RGB8 wantRelative = LcmsToSRGB(cmsOpenProfileFromFile(ICCPath("default_cmyk.icc").c_str(), "r"),
                                 TYPE_CMYK_DBL, in, INTENT_RELATIVE_COLORIMETRIC);
  EXPECT_TRUE(Near(perceptual, wantPerceptual, 1))
      << Text(perceptual) << " vs " << Text(wantPerceptual);
  EXPECT_TRUE(Near(relative, wantRelative, 1)) << Text(relative) << " vs " << Text(wantRelative);
  CGColorSpaceRelease(cmyk);
}

// Selecting a space has to replace the current colour with that space's own starting colour, so
// nothing of the previous space's components may show.
TEST_F(Painting, SettingASpaceStartsAtItsInitialColour) {
  CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray(), rgb = CGColorSpaceCreateDeviceRGB();
  CGColorSpaceRef cmyk = CGColorSpaceCreateDeviceCMYK();
  // a* runs from 10 to 20, so the usual start at 0 is not available.
  const CGFloat range[4] = {10, 20, -50, 50};
  CGColorSpaceRef lab = CGColorSpaceCreateLab(kD50, kBlack, range);
  // Entry 0 is green and entry 1 is red, so a start at index 0 shows as green.
  const uint8_t table[] = {0, 255, 0, 255, 0, 0};
  CGColorSpaceRef indexed = CGColorSpaceCreateIndexed(rgb, 1, table);
  CGColorSpaceRef pattern = CGColorSpaceCreatePattern(rgb);

  // Sets only the space and no components, so the pixel shows the colour the space starts with.
  auto initial = [&](CGColorSpaceRef space) {
    CGContextSetFillColorSpace(context_, space);
    return FillAndRead();
  };
  EXPECT_EQ(Text(initial(gray)), "0 0 0");
  EXPECT_EQ(Text(initial(rgb)), "0 0 0");
  // The start is full black ink with the other three at zero. Its sRGB value depends on the press
  // profile, so it is computed and not written as 0 0 0.
  double noInkButBlack[4] = {0, 0, 0, 100};
  RGB8 pressBlack = LcmsToSRGB(cmsOpenProfileFromFile(ICCPath("default_cmyk.icc").c_str(), "r"),
                               TYPE_CMYK_DBL, noInkButBlack);
  EXPECT_TRUE(Near(initial(cmyk), pressBlack, 1));
  double labStart[3] = {0, 10, 0};  // a* 0 lies outside 10..20: the nearest end
  EXPECT_TRUE(
      Near(initial(lab), LcmsToSRGB(cmsCreateLab4Profile(nullptr), TYPE_Lab_DBL, labStart), 1));
  EXPECT_EQ(Text(initial(indexed)), "0 255 0");
  // A pattern space paints nothing until a pattern is set.
  EXPECT_EQ(Text(initial(pattern)), "255 255 255");
  const CGFloat red[] = {1, 0, 0, 1};
  // Components alone name no pattern, so the fill still leaves the white background.
  CGContextSetFillColor(context_, red);
  EXPECT_EQ(Text(FillAndRead()), "255 255 255");

  for (CGColorSpaceRef s : {gray, rgb, cmyk, lab, indexed, pattern}) CGColorSpaceRelease(s);
}

// Sets only the stroke's space and colour, then strokes, so the gray cannot come from the fill
// state.
TEST_F(Painting, StrokeSpaceIsSeparateFromFillSpace) {
  CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray();
  CGContextSetStrokeColorSpace(context_, gray);
  const CGFloat half[] = {0.6f, 1};
  CGContextSetStrokeColor(context_, half);
  // Half of the width falls inside the rectangle, enough to cover every pixel.
  CGContextSetLineWidth(context_, 4);
  // Starts from zero bytes, so 153, which is 0.6 * 255, must come from the stroke.
  for (uint8_t &b : pixels_) b = 0;
  CGContextStrokeRect(context_, CGRectMake(0, 0, 2, 2));
  EXPECT_EQ(Text(RGB8{pixels_[0], pixels_[1], pixels_[2]}), "153 153 153");
  CGColorSpaceRelease(gray);
}

// Colours converted into the space of the bitmap's memory.
TEST(BitmapSpaces, GrayAndCMYKMemoryReceiveConvertedColours) {
  CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray(), cmyk = CGColorSpaceCreateDeviceCMYK();
  uint8_t grayPixels[4] = {}, cmykPixels[16] = {};
  // Neither bitmap has an alpha byte: a gray row is 2 pixels of 1 byte, a CMYK row 2 pixels of 4
  // bytes.
  CGContextRef grayContext = CGBitmapContextCreate(grayPixels, 2, 2, 8, 2, gray, kCGImageAlphaNone);
  CGContextRef cmykContext = CGBitmapContextCreate(cmykPixels, 2, 2, 8, 8, cmyk, kCGImageAlphaNone);
  ASSERT_NE(grayContext, 0u);
  ASSERT_NE(cmykContext, 0u);

  CGContextSetGrayFillColor(grayContext, 0.4f, 1);
  CGContextFillRect(grayContext, CGRectMake(0, 0, 2, 2));
  EXPECT_EQ(grayPixels[0], 102);  // device gray into device gray: untouched

  // Red has to become one gray value, worked out below with lcms2 from sRGB to a gray profile.
  CGContextSetRGBFillColor(grayContext, 1, 0, 0, 1);
  CGContextFillRect(grayContext, CGRectMake(0, 0, 2, 2));
  {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The sRGB transfer curve in the order of lcms2's parametric type 4: exponent 2.4, then scale
    // and offset of the power part, the slope of the linear part, and the threshold between the
    // two.
    const cmsFloat64Number curveParams[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, curveParams);
    // Gray with sRGB's curve under D50, so that neutral colours keep their value in the conversion
    // and only the weighting of red is in question.
    cmsHPROFILE sgray = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_DBL, sgray, TYPE_GRAY_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    double red[3] = {1, 0, 0}, out = 0;
    cmsDoTransform(t, red, &out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(sgray);
    EXPECT_NEAR(grayPixels[0], out * 255, 1.0);
  }

  // RGB red reaches CMYK memory as the press profile separates it.
  CGContextSetRGBFillColor(cmykContext, 1, 0, 0, 1);
  CGContextFillRect(cmykContext, CGRectMake(0, 0, 2, 2));
  {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE press = cmsOpenProfileFromFile(ICCPath("default_cmyk.icc").c_str(), "r");
    // Works on 8-bit values at both ends, so the output compares directly with the bitmap's bytes.
    cmsHTRANSFORM t =
        cmsCreateTransform(srgb, TYPE_RGB_8, press, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    uint8_t red[3] = {255, 0, 0}, out[4] = {};
    cmsDoTransform(t, red, out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(press);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(cmykPixels[i], out[i], 1) << "channel " << i;
    EXPECT_GT(cmykPixels[1], 200);  // magenta
    EXPECT_GT(cmykPixels[2], 200);  // yellow
  }
  // Pixels outside a later drawing keep their exact values.
  cmykPixels[12] = 1, cmykPixels[13] = 2, cmykPixels[14] = 3, cmykPixels[15] = 4;
  // Bytes 12..15 are the second pixel of the second row. The rectangle covers only the first
  // column, so it cannot reach them.
  CGContextFillRect(cmykContext, CGRectMake(0, 1, 1, 1));
  // Packs the four bytes into one number, lowest address in the lowest bits, so a change in any
  // channel fails the comparison.
  EXPECT_EQ(cmykPixels[12] | cmykPixels[13] << 8 | cmykPixels[14] << 16 | cmykPixels[15] << 24,
            0x04030201);

  CGContextRelease(grayContext);
  CGContextRelease(cmykContext);
  CGColorSpaceRelease(gray);
  CGColorSpaceRelease(cmyk);
}

// ---- creation ----

TEST(ColorSpaceCreation, RefusesArgumentsOutsideTheirRanges) {
  // Each array breaks one rule. NaN needs its own case because every ordered comparison with it is
  // false, so a check for negative values alone would let it through.
  const CGFloat whiteY2[3] = {0.95f, 2, 1.09f}, negative[3] = {-0.1f, 0, 0}, nan3[3] = {NAN, 1, 1};
  // badGamma is wrong only in its middle entry and inverted only in its first pair, so checking
  // just the first gamma or just the last range would miss them.
  const CGFloat badGamma[3] = {1, 0, 1}, inverted[4] = {10, -10, 0, 1};
  // Room for 256 RGB entries, the most an index of 0..255 can address.
  uint8_t table[256 * 3] = {};
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGColorSpaceRef pattern = CGColorSpaceCreatePattern(0);
  // Valid spaces, needed as unsuitable bases in the cases below. The assertions make sure those
  // cases do not pass merely because the base is null.
  CGColorSpaceRef indexed = CGColorSpaceCreateIndexed(rgb, 0, table);
  ASSERT_NE(pattern, 0u);
  ASSERT_NE(indexed, 0u);
  // The creation calls run while this array is initialised, and the loop afterwards only looks at
  // their results. Refused calls give 0, so there is nothing to release.
  struct {
    const char *what;
    CGColorSpaceRef made;
  } refused[] = {
      {"gray without white", CGColorSpaceCreateCalibratedGray(nullptr, kBlack, 1)},
      {"gray without black", CGColorSpaceCreateCalibratedGray(kD65, nullptr, 1)},
      {"white Y not 1", CGColorSpaceCreateCalibratedGray(whiteY2, kBlack, 1)},
      {"negative black", CGColorSpaceCreateCalibratedGray(kD65, negative, 1)},
      {"NaN white", CGColorSpaceCreateCalibratedRGB(nan3, kBlack, nullptr, nullptr)},
      {"gray gamma 0", CGColorSpaceCreateCalibratedGray(kD65, kBlack, 0)},
      {"RGB gamma 0", CGColorSpaceCreateCalibratedRGB(kD65, kBlack, badGamma, nullptr)},
      {"Lab range inverted", CGColorSpaceCreateLab(kD65, kBlack, inverted)},
      {"indexed past 255", CGColorSpaceCreateIndexed(rgb, 256, table)},
      {"indexed without table", CGColorSpaceCreateIndexed(rgb, 1, nullptr)},
      {"indexed over indexed", CGColorSpaceCreateIndexed(indexed, 0, table)},
      {"indexed over pattern", CGColorSpaceCreateIndexed(pattern, 0, table)},
      {"indexed over none", CGColorSpaceCreateIndexed(0, 0, table)},
      {"pattern over pattern", CGColorSpaceCreatePattern(pattern)},
      {"pattern over a stale reference", CGColorSpaceCreatePattern(0xDEAD0001)},
      {"ICC with 2 components", QorColorSpaceCreateICCBasedWithData(2, nullptr, table, 10, 0)},
      {"ICC alternate of another count",
       QorColorSpaceCreateICCBasedWithData(1, nullptr, table, 10, rgb)},
      {"platform space 0", CGColorSpaceCreateWithPlatformColorSpace(0)},
      {"platform space not a profile", CGColorSpaceCreateWithPlatformColorSpace(rgb)},
  };
  for (auto &r : refused) EXPECT_EQ(r.made, 0u) << r.what;
  CGColorSpaceRelease(rgb);
  CGColorSpaceRelease(pattern);
  CGColorSpaceRelease(indexed);
}

// CFEqual compares spaces by value, so a space made with null arguments has to equal one with the
// defaults written out: gamma 1, the identity matrix, and -100..100 for a* and b*.
TEST(ColorSpaceCreation, NullGammaMatrixAndRangeTakeTheirDefaults) {
  CGColorSpaceRef withDefaults = CGColorSpaceCreateCalibratedRGB(kD50, kBlack, nullptr, nullptr);
  const CGFloat one[3] = {1, 1, 1}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  CGColorSpaceRef spelledOut = CGColorSpaceCreateCalibratedRGB(kD50, kBlack, one, identity);
  EXPECT_TRUE(CFEqual(withDefaults, spelledOut));
  CGColorSpaceRef lab = CGColorSpaceCreateLab(kD50, kBlack, nullptr);
  const CGFloat range[4] = {-100, 100, -100, 100};
  CGColorSpaceRef labSpelled = CGColorSpaceCreateLab(kD50, kBlack, range);
  EXPECT_TRUE(CFEqual(lab, labSpelled));
  EXPECT_FALSE(CFEqual(lab, withDefaults));
  EXPECT_EQ(CGColorSpaceGetModel(lab), kCGColorSpaceModelLab);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(lab), 3u);
  for (CGColorSpaceRef s : {withDefaults, spelledOut, lab, labSpelled}) CGColorSpaceRelease(s);
}

TEST(ColorSpaceCreation, IndexedAndPatternReportTheirBase) {
  CGColorSpaceRef cmyk = CGColorSpaceCreateDeviceCMYK();
  // Two entries of four bytes, one byte for each CMYK component.
  const uint8_t table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CGColorSpaceRef indexed = CGColorSpaceCreateIndexed(cmyk, 1, table);
  CGColorSpaceRef pattern = CGColorSpaceCreatePattern(cmyk), bare = CGColorSpaceCreatePattern(0);
  CGColorSpaceRelease(cmyk);  // the derived spaces hold their base
  EXPECT_EQ(CGColorSpaceGetModel(indexed), kCGColorSpaceModelIndexed);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(indexed), 1u);
  // The count is the last index plus one.
  EXPECT_EQ(CGColorSpaceGetColorTableCount(indexed), 2u);
  uint8_t copy[8] = {};
  // Copies the whole table, so the buffer needs the entry count times the base's components: 2 * 4
  // = 8 bytes.
  CGColorSpaceGetColorTable(indexed, copy);
  EXPECT_EQ(copy[7], 8);
  // The base is borrowed from the indexed space, so it is not released here.
  EXPECT_EQ(CGColorSpaceGetModel(CGColorSpaceGetBaseColorSpace(indexed)), kCGColorSpaceModelCMYK);
  EXPECT_EQ(CGColorSpaceGetModel(pattern), kCGColorSpaceModelPattern);
  // A pattern space reports the components of its base, and none when it has no base.
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(pattern), 4u);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(bare), 0u);
  EXPECT_EQ(CGColorSpaceGetBaseColorSpace(bare), 0u);
  for (CGColorSpaceRef s : {indexed, pattern, bare}) CGColorSpaceRelease(s);
}

TEST(ICCBased, UnusableProfilesFallBackToTheAlternateOrTheDeviceSpace) {
  std::vector<uint8_t> rgbProfile = FileBytes(ICCPath("srgb.icc"));
  // FileBytes gives an empty vector for a file it cannot open. This stops the test before the
  // 200-byte slice below reads past the end.
  ASSERT_GT(rgbProfile.size(), 200u);
  // Keeps the 128-byte ICC header but loses most of what follows, so the start looks valid and the
  // rest does not.
  std::vector<uint8_t> truncated(rgbProfile.begin(), rgbProfile.begin() + 200);
  std::vector<uint8_t> garbage(3000, 0x5A);
  // One byte more than the limit, the smallest size that has to be refused.
  std::vector<uint8_t> oversized(size_t(kQorMaxICCProfileBytes) + 1, 0);
  // The press profile with its first table claiming a 60-point grid: ~78 MB of entries that the
  // file does not hold.
  std::vector<uint8_t> hugeTable = FileBytes(ICCPath("default_cmyk.icc"));
  ASSERT_GT(hugeTable.size(), 427u);
  // Makes sure a 16-bit lookup table really starts at byte 416, since the change below would
  // otherwise hit unrelated data.
  ASSERT_EQ(std::string(hugeTable.begin() + 416, hugeTable.begin() + 420), "mft2");
  // Byte 10 of such a table is its grid size, hence 416 + 10. With four inputs, three outputs and
  // two bytes a value, 60 points need 60^4 * 3 * 2 = 77,760,000 bytes.
  hugeTable[426] = 60;
  CGColorSpaceRef lab = CGColorSpaceCreateLab(kD50, kBlack, nullptr);

  // A usable profile wins over the alternate: the result is RGB although Lab was offered.
  CGColorSpaceRef good =
      QorColorSpaceCreateICCBasedWithData(3, nullptr, rgbProfile.data(), rgbProfile.size(), lab);
  EXPECT_EQ(CGColorSpaceGetModel(good), kCGColorSpaceModelRGB);
  EXPECT_FALSE(CFEqual(good, lab));
  CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray(), rgb = CGColorSpaceCreateDeviceRGB();
  CGColorSpaceRef cmyk = CGColorSpaceCreateDeviceCMYK();
  // With an alternate given, the fallback must equal it; with 0, it must equal the device space
  // for the requested number of components, whatever the profile itself contains.
  struct {
    const char *what;
    std::vector<uint8_t> *bytes;
    size_t components;
    CGColorSpaceRef alternate, expected;
  } cases[] = {
      {"truncated, to the alternate", &truncated, 3, lab, lab},
      {"garbage, to device RGB", &garbage, 3, 0, rgb},
      {"an RGB profile as 4 components, to device CMYK", &rgbProfile, 4, 0, cmyk},
      {"an RGB profile as 1 component, to device gray", &rgbProfile, 1, 0, gray},
      {"over the size limit", &oversized, 3, 0, rgb},
      {"a table larger than the profile", &hugeTable, 4, 0, cmyk},
  };
  for (auto &c : cases) {
    CGColorSpaceRef s = QorColorSpaceCreateICCBasedWithData(c.components, nullptr, c.bytes->data(),
                                                            c.bytes->size(), c.alternate);
    // Compares by value, so the fallback may be the same object or an equal one.
    EXPECT_TRUE(CFEqual(s, c.expected)) << c.what;
    // Each result is a reference of its own; the alternates and expected spaces stay valid for
    // later cases.
    CGColorSpaceRelease(s);
  }
  for (CGColorSpaceRef s : {gray, rgb, cmyk}) CGColorSpaceRelease(s);
  // A provider of the profile's bytes makes the same space.
  CGDataProviderRef provider =
      CGDataProviderCreateWithData(nullptr, rgbProfile.data(), rgbProfile.size(), nullptr);
  // The provider has no release callback, so the vector goes on owning the bytes and has to
  // outlive it.
  CGColorSpaceRef fromProvider = CGColorSpaceCreateICCBased(3, nullptr, provider, 0);
  EXPECT_TRUE(CFEqual(fromProvider, good));
  CGDataProviderRelease(provider);
  for (CGColorSpaceRef s : {good, fromProvider, lab}) CGColorSpaceRelease(s);
}

TEST(ColorSync, ProfilesOpenFromFilesAndBecomeSpaces) {
  CMProfileRef profile = 0;
  ASSERT_EQ(CMOpenProfileFile(ICCPath("default_cmyk.icc").c_str(), &profile), noErr);
  // The space stays usable after the profile is closed, as the model and component checks below
  // show.
  CGColorSpaceRef space = CGColorSpaceCreateWithPlatformColorSpace(profile);
  EXPECT_EQ(CMCloseProfile(profile), noErr);
  // A reference that was already closed is reported as an error.
  EXPECT_EQ(CMCloseProfile(profile), paramErr);
  EXPECT_EQ(CGColorSpaceGetModel(space), kCGColorSpaceModelCMYK);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(space), 4u);
  EXPECT_EQ(CGColorSpaceCreateWithPlatformColorSpace(profile), 0u);  // closed
  CGColorSpaceRelease(space);

  EXPECT_EQ(CMOpenProfileFile("/nonexistent/profile.icc", &profile), fnfErr);
  // A failed open also clears the output, which until now held the closed profile's reference.
  EXPECT_EQ(profile, 0u);
  const char junk[] = "not a profile at all";
  EXPECT_EQ(CMOpenProfileFromData(junk, sizeof junk, &profile), cmProfileError);
  // A null path and a null output pointer are both parameter errors, distinct from a missing file
  // or bad contents.
  EXPECT_EQ(CMOpenProfileFile(nullptr, &profile), paramErr);
  EXPECT_EQ(CMOpenProfileFile("x", nullptr), paramErr);
}

}  // namespace
