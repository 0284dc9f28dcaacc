// Colour spaces and colours as host code makes and uses them.
#include <cstring>
#include <functional>

#include "PluginFixture.h"
#include "color_fixture.h"

using qorrt::Object;
using qorrt::Value;

namespace {

// Both white points are XYZ values scaled so that Y is 1.
const std::vector<float> kD50 = {0.9642f, 1, 0.8249f}, kD65 = {0.9505f, 1, 1.089f},
                         kBlack = {0, 0, 0};
// Each channel gets its own gamma, so a creator that mixed up the order of red, green and blue
// would give a space unequal to the direct one.
const std::vector<float> kGamma = {1.8f, 2.2f, 2.4f};
// The order is X, Y, Z of red, then of green, then of blue. The three X values add up to the X of
// kD65, 0.4124 + 0.3576 + 0.1805 = 0.9505, and the Y values to 1, so full red, green and blue
// together give that white.
const std::vector<float> kSRGBMatrix = {0.4124f, 0.2126f, 0.0193f, 0.3576f, 0.7152f,
                                        0.1192f, 0.1805f, 0.0722f, 0.9505f};
// Lowest and highest a*, then lowest and highest b*. The four bounds all differ, so a swapped pair
// or sign changes the result.
const std::vector<float> kRange = {-20, 30, -40, 50};

// Turns C arrays into the host objects that the creators take, and reads handles back so that
// tests can ask Quartz directly about the same reference.
class ColorPluginTest : public PluginTest {
 protected:
  // An owned block holding the floats (or bytes) given.
  Object Block(const void *bytes, size_t size) {
    // The size is in bytes and is known to the host, which is what lets the creators turn down a
    // block that is too short.
    Object block = rt.newInstance("MemoryBlock", {int32_t(size)});
    // The service comes back as an untyped pointer, so this cast has to match its real signature.
    // It takes the raw host object, not the Object wrapper.
    auto ptr = reinterpret_cast<void *(*)(void *)>(qorrt::Runtime::service("memoryBlockGetPtr"));
    // The bytes are copied, so callers may pass temporaries such as Floats({1, 1}).
    std::memcpy(ptr(block.raw()), bytes, size);
    return block;
  }
  // Three floats make a block of 12 bytes. The same arrays go straight to Quartz in the direct
  // calls, so CGFloat is a 32-bit float here.
  Object Floats(const std::vector<float> &v) { return Block(v.data(), v.size() * sizeof(float)); }
  // A view of foreign memory: its size is unknown to the host.
  Object View(const void *bytes) {
    // Nothing is copied, so the memory has to outlive the view. The callers pass the constants
    // above, which last for the whole run.
    auto view = reinterpret_cast<void *(*)(void *)>(qorrt::Runtime::service("PtrToMemoryBlock"));
    return Object::adopt(view(const_cast<void *>(bytes)));
  }
  // The host's integers are signed, so a handle with its top bit set arrives negative. The cast
  // restores the same 32 bits: -1 becomes 0xFFFFFFFF.
  uint32_t Handle(const Object &o) { return uint32_t(rt.getProperty(o, "Handle").asInteger()); }
  Object Provider(const std::vector<uint8_t> &bytes) {
    // The length is given explicitly because a profile is binary and may hold zero bytes. For the
    // same reason the string is made with no encoding.
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return GlobalObject("CGCreateDataProviderWithStringQor",
                        {qorrt::String::fromBytes(text, qorrt::kEncodingNone)});
  }
  Object DeviceRGB() { return GlobalObject("CGColorSpaceCreateDeviceRGBQor"); }
};

// Each creator hands its blocks to Quartz: the space equals the one made from the same arrays.
TEST_F(ColorPluginTest, CreatorsPassTheirBlocksToQuartz) {
  std::vector<uint8_t> profile = FileBytes(ICCPath("a98.icc"));
  // A lowest and a highest value for each of the three components.
  const std::vector<float> unitRanges = {0, 1, 0, 1, 0, 1};
  // Two entries of three bytes each, for the indexes 0 and 1.
  const uint8_t table[] = {10, 20, 30, 40, 50, 60};
  const CGFloat identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // One space made in two ways. viaHost returns a host object that owns its reference; direct
  // returns a bare reference that the loop has to release.
  struct Case {
    const char *name;
    std::function<Object()> viaHost;
    std::function<CGColorSpaceRef()> direct;
  } cases[] = {
      {"calibrated gray",
       [&] {
         return GlobalObject("CGColorSpaceCreateCalibratedGrayQor",
                             {Floats(kD65), Floats(kBlack), 1.8f});
       },
       [&] { return CGColorSpaceCreateCalibratedGray(kD65.data(), kBlack.data(), 1.8f); }},
      {"calibrated RGB",
       [&] {
         return GlobalObject("CGColorSpaceCreateCalibratedRGBQor",
                             {Floats(kD65), Floats(kBlack), Floats(kGamma), Floats(kSRGBMatrix)});
       },
       [&] {
         return CGColorSpaceCreateCalibratedRGB(kD65.data(), kBlack.data(), kGamma.data(),
                                                kSRGBMatrix.data());
       }},
      {"calibrated RGB, nil gamma and matrix: 1 and the identity",
       [&] {
         // Nil is allowed for gamma and matrix only. The next test shows that a nil white or black
         // point gives nil.
         return GlobalObject("CGColorSpaceCreateCalibratedRGBQor",
                             {Floats(kD50), Floats(kBlack), Value::nil(), Value::nil()});
       },
       [&] {
         const CGFloat one[3] = {1, 1, 1};
         return CGColorSpaceCreateCalibratedRGB(kD50.data(), kBlack.data(), one, identity);
       }},
      {"Lab",
       [&] {
         return GlobalObject("CGColorSpaceCreateLabQor",
                             {Floats(kD50), Floats(kBlack), Floats(kRange)});
       },
       [&] { return CGColorSpaceCreateLab(kD50.data(), kBlack.data(), kRange.data()); }},
      {"Lab, nil range: -100 to 100",
       [&] {
         return GlobalObject("CGColorSpaceCreateLabQor",
                             {Floats(kD50), Floats(kBlack), Value::nil()});
       },
       [&] {
         const CGFloat range[4] = {-100, 100, -100, 100};
         return CGColorSpaceCreateLab(kD50.data(), kBlack.data(), range);
       }},
      {"views of foreign memory are read as they are",
       [&] {
         // A view carries no size to check, so the creator has to accept it and read the floats it
         // needs.
         return GlobalObject("CGColorSpaceCreateCalibratedGrayQor",
                             {View(kD65.data()), View(kBlack.data()), 2.0f});
       },
       [&] { return CGColorSpaceCreateCalibratedGray(kD65.data(), kBlack.data(), 2.0f); }},
      {"ICC-based from a provider, nil alternate",
       [&] {
         return GlobalObject("CGColorSpaceCreateICCBasedQor",
                             {3, Floats(unitRanges), Provider(profile), Value::nil()});
       },
       [&] {
         return QorColorSpaceCreateICCBasedWithData(3, nullptr, profile.data(), profile.size(), 0);
       }},
      {"indexed",
       [&] {
         // The 1 is the highest index, not the number of entries, so the table needs (1 + 1) * 3 =
         // 6 bytes.
         return GlobalObject("CGColorSpaceCreateIndexedQor",
                             {DeviceRGB(), 1, Block(table, sizeof table)});
       },
       [&] {
         CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB(),
                         s = CGColorSpaceCreateIndexed(rgb, 1, table);
         // The indexed space keeps its own reference to its base, so the one created here can go.
         CGColorSpaceRelease(rgb);
         return s;
       }},
      {"pattern", [&] { return GlobalObject("CGColorSpaceCreatePatternQor", {DeviceRGB()}); },
       [&] {
         CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB(), s = CGColorSpaceCreatePattern(rgb);
         CGColorSpaceRelease(rgb);
         return s;
       }},
  };
  for (Case &c : cases) {
    Object space = c.viaHost();
    CGColorSpaceRef direct = c.direct();
    ASSERT_FALSE(space.isNil()) << c.name;
    EXPECT_TRUE(rt.getProperty(space, "Release").asBoolean()) << c.name;
    // The two references were created separately, so they are compared by content with CFEqual and
    // not by number.
    EXPECT_TRUE(CFEqual(Handle(space), direct)) << c.name;
    EXPECT_EQ(Call(space, "NumberOfComponents").asInteger(),
              int32_t(CGColorSpaceGetNumberOfComponents(direct)))
        << c.name;
    // Only the direct reference is released by hand. The host object has Release true and gives up
    // its own at the end of each round.
    CGColorSpaceRelease(direct);
  }
}

// Each row spoils a single argument and keeps the others valid, so a nil answer can only come from
// that argument.
TEST_F(ColorPluginTest, NilArgumentsAndShortBlocksGiveNil) {
  const uint8_t table[3] = {1, 2, 3};
  std::vector<uint8_t> profile = FileBytes(ICCPath("srgb.icc"));
  // shortThree holds two floats, 8 bytes, where a white point, black point or gamma needs three,
  // 12 bytes.
  Object white = Floats(kD65), black = Floats(kBlack), shortThree = Floats({1, 1}),
         rgb = DeviceRGB();
  Object provider = Provider(profile), ranges = Floats({0, 1, 0, 1, 0, 1});
  const Value nil = Value::nil();
  struct Case {
    const char *name;
    std::vector<Value> args;
  } cases[] = {
      {"CGColorSpaceCreateCalibratedGrayQor", {nil, black, 1.0f}},
      {"CGColorSpaceCreateCalibratedGrayQor", {white, nil, 1.0f}},
      {"CGColorSpaceCreateCalibratedGrayQor", {shortThree, black, 1.0f}},
      {"CGColorSpaceCreateCalibratedRGBQor", {white, shortThree, nil, nil}},
      {"CGColorSpaceCreateCalibratedRGBQor", {white, black, shortThree, nil}},
      {"CGColorSpaceCreateCalibratedRGBQor", {white, black, nil, Floats({1, 0, 0, 0, 1, 0, 0, 0})}},
      {"CGColorSpaceCreateLabQor", {nil, black, nil}},
      {"CGColorSpaceCreateLabQor", {white, black, Floats({-1, 1, -1})}},
      {"CGColorSpaceCreateICCBasedQor", {3, nil, provider, nil}},
      {"CGColorSpaceCreateICCBasedQor", {3, ranges, nil, nil}},
      {"CGColorSpaceCreateICCBasedQor", {3, Floats({0, 1, 0, 1, 0}), provider, nil}},
      {"CGColorSpaceCreateIndexedQor", {rgb, 0, nil}},
      {"CGColorSpaceCreateIndexedQor", {nil, 0, Block(table, 3)}},
      {"CGColorSpaceCreateIndexedQor", {rgb, 1, Block(table, 3)}},  // two entries need 6 bytes
      {"CGColorSpaceCreatePatternQor", {nil}},
      {"CGColorSpaceCreateWithPlatformColorSpaceQor", {0}},
      {"CGColorSpaceCreateWithPlatformColorSpaceQor", {int32_t(Handle(rgb))}},  // not a profile
      {"NewCGColorQor", {nil, Floats({1, 0, 0, 1})}},
      {"NewCGColorQor", {rgb, nil}},
      {"NewCGColorQor", {rgb, Floats({1, 0, 0})}},  // alpha missing
  };
  // Several rows share a creator's name, so the message adds the row's index in the table.
  for (Case &c : cases)
    EXPECT_TRUE(Global(c.name, c.args).isNil()) << c.name << " case " << (&c - cases);
}

TEST_F(ColorPluginTest, ColorsFromHostSpacesPaintWhatLcmsComputes) {
  // The same gamma for all three channels, to match the single curve that lcms gets below.
  Object calibrated =
      GlobalObject("CGColorSpaceCreateCalibratedRGBQor",
                   {Floats(kD65), Floats(kBlack), Floats({2.2f, 2.2f, 2.2f}), Floats(kSRGBMatrix)});
  Object lab =
      GlobalObject("CGColorSpaceCreateLabQor", {Floats(kD50), Floats(kBlack), Floats(kRange)});
  // Index 0 is black and index 1 is 250 120 10, so painting index 1 shows that the table is read
  // at the right offset.
  const uint8_t table[] = {0, 0, 0, 250, 120, 10};
  Object indexed =
      GlobalObject("CGColorSpaceCreateIndexedQor", {DeviceRGB(), 1, Block(table, sizeof table)});

  // Fills a single pixel with the colour and returns its bytes. The values are the components of
  // the space followed by alpha, so an indexed colour takes two floats.
  auto paint = [&](const Object &space, std::vector<float> values) {
    Object color = GlobalObject("NewCGColorQor", {space, Floats(values)});
    uint8_t pixel[4] = {};
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    // One pixel of 8 bits per channel in a row of 4 bytes, stored as R, G, B, A. The colours
    // painted are opaque, so premultiplying leaves their bytes as they are.
    CGContextRef c = CGBitmapContextCreate(pixel, 1, 1, 8, 4, rgb, kCGImageAlphaPremultipliedLast);
    // The context holds its own reference to the space.
    CGColorSpaceRelease(rgb);
    CGContextSetFillColorWithColor(c, Handle(color));
    CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
    CGContextRelease(c);
    return RGB8{pixel[0], pixel[1], pixel[2]};
  };
  cmsCIExyY d65 = {0.3127, 0.3290, 1};
  // The x and y of red, green and blue. They describe the same primaries as kSRGBMatrix, so lcms
  // and Quartz start from equivalent spaces.
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve *curves[3] = {curve, curve, curve};
  double rgbIn[3] = {0.2, 0.7, 0.4}, labIn[3] = {40, 30, -40};  // b* -40 lies inside -40..50
  RGB8 wantRGB = LcmsToSRGB(cmsCreateRGBProfile(&d65, &primaries, curves), TYPE_RGB_DBL, rgbIn);
  // One curve served all three channels, so it is freed once, and only after the profile has been
  // built from it.
  cmsFreeToneCurve(curve);
  RGB8 wantLab = LcmsToSRGB(cmsCreateLab4Profile(nullptr), TYPE_Lab_DBL, labIn);

  RGB8 got = paint(calibrated, {0.2f, 0.7f, 0.4f, 1});
  EXPECT_TRUE(Near(got, wantRGB, 2)) << Text(got) << " vs " << Text(wantRGB);
  got = paint(lab, {40, 45, -40, 1});  // a* 45 clamps to 30
  EXPECT_TRUE(Near(got, wantLab, 1)) << Text(got) << " vs " << Text(wantLab);
  // No conversion takes place between device RGB and the bitmap, so the table bytes have to come
  // out exactly.
  EXPECT_EQ(Text(paint(indexed, {1, 1})), "250 120 10");
}

TEST_F(ColorPluginTest, ColorMethods) {
  Object rgb = DeviceRGB();
  // Four different values, so that a component read from the wrong place is noticed.
  Object color = GlobalObject("NewCGColorQor", {rgb, Floats({0.25f, 0.5f, 0.75f, 0.6f})});
  ASSERT_FALSE(color.isNil());
  EXPECT_TRUE(rt.getProperty(color, "Release").asBoolean());
  // Alpha counts as a component: three for RGB and one more.
  EXPECT_EQ(Call(color, "NumberOfComponents").asInteger(), 4);
  EXPECT_FLOAT_EQ(Call(color, "Alpha").asSingle(), 0.6f);

  // Components views the colour's own storage.
  Object components = Call(color, "Components").asObject();
  auto ptr = reinterpret_cast<void *(*)(void *)>(qorrt::Runtime::service("memoryBlockGetPtr"));
  EXPECT_EQ(ptr(components.raw()), CGColorGetComponents(Handle(color)));
  // The offset is in bytes. Floats take 4 bytes, so offset 8 is the third one, blue.
  EXPECT_FLOAT_EQ(Call(components, "SingleValue", {8}).asSingle(), 0.75f);

  // Each ColorSpace is a new object that owns its own reference.
  Object space1 = Call(color, "ColorSpace").asObject(),
         space2 = Call(color, "ColorSpace").asObject();
  EXPECT_NE(space1, space2);
  EXPECT_EQ(Handle(space1), CGColorGetColorSpace(Handle(color)));
  // Dropping both objects releases two references. Had ColorSpace handed out the colour's own
  // reference without retaining it, the colour would be left with a freed space and the next line
  // would fail.
  space1 = Object(), space2 = Object();
  EXPECT_EQ(CGColorSpaceGetModel(CGColorGetColorSpace(Handle(color))), kCGColorSpaceModelRGB);

  Object copy = Call(color, "Copy").asObject();
  Object opaque = Call(color, "CopyWithAlpha", {1.0f}).asObject();
  // Built from a space and a block of its own, so Equal has to compare values and not handles.
  Object sameValues =
      GlobalObject("NewCGColorQor", {DeviceRGB(), Floats({0.25f, 0.5f, 0.75f, 0.6f})});
  EXPECT_NE(Handle(copy), Handle(color));
  EXPECT_TRUE(Call(color, "Equal", {copy}).asBoolean());
  EXPECT_TRUE(Call(color, "Equal", {sameValues}).asBoolean());
  EXPECT_FALSE(Call(color, "Equal", {opaque}).asBoolean());
  EXPECT_FLOAT_EQ(Call(opaque, "Alpha").asSingle(), 1.0f);
  // CopyWithAlpha has to leave the colour it was called on unchanged.
  EXPECT_FLOAT_EQ(Call(color, "Alpha").asSingle(), 0.6f);
  EXPECT_FALSE(Call(color, "Equal", {Value::nil()}).asBoolean());
}

TEST_F(ColorPluginTest, HandleZeroAndReleaseFalse) {
  Object color = GlobalObject("NewCGColorQor", {DeviceRGB(), Floats({1, 0, 0, 1})});
  // Made without a creator, so its Handle is 0. Each method then has to answer 0, nil or false.
  Object empty = rt.newInstance("CGColorQor");
  EXPECT_EQ(Call(empty, "NumberOfComponents").asInteger(), 0);
  EXPECT_EQ(Call(empty, "Alpha").asSingle(), 0.0f);
  EXPECT_TRUE(Call(empty, "Components").isNil());
  EXPECT_TRUE(Call(empty, "ColorSpace").isNil());
  EXPECT_TRUE(Call(empty, "Copy").isNil());
  EXPECT_TRUE(Call(empty, "CopyWithAlpha", {0.5f}).isNil());
  // The empty object is tried both as argument and as receiver, since the two take different paths
  // to the missing colour.
  EXPECT_FALSE(Call(color, "Equal", {empty}).asBoolean());
  EXPECT_FALSE(Call(empty, "Equal", {color}).asBoolean());

  // With Release false the destructor leaves the reference alone.
  uint32_t handle = Handle(color);
  // The handle was saved first, because emptying the variable destroys the host object and leaves
  // no other way to reach the colour.
  rt.setProperty(color, "Release", false);
  color = Object();
  EXPECT_FLOAT_EQ(CGColorGetAlpha(handle), 1.0f);
  // The reference now belongs to the test, so it has to be released here.
  CGColorRelease(handle);
}

TEST_F(ColorPluginTest, PlatformColorSpaceFromAColorSyncProfile) {
  CMProfileRef profile = 0;
  ASSERT_EQ(CMOpenProfileFile(ICCPath("default_gray.icc").c_str(), &profile), noErr);
  // The profile reference travels as a plain integer. The nil cases above pass the handle of a
  // colour space in the same place and get nil.
  Object space = GlobalObject("CGColorSpaceCreateWithPlatformColorSpaceQor", {int32_t(profile)});
  // Closed before the space is used, so the checks below also show that the space does not need
  // the profile to stay open.
  CMCloseProfile(profile);
  ASSERT_FALSE(space.isNil());
  EXPECT_EQ(Call(space, "NumberOfComponents").asInteger(), 1);
  EXPECT_EQ(CGColorSpaceGetModel(Handle(space)), kCGColorSpaceModelMonochrome);
}

}  // namespace
