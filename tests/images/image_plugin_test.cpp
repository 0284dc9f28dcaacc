// CGImageQor and its creators as host code uses them: JPEG and PNG data from a string provider,
// the getters, the decode array, the colour space and provider that outlive the image object,
// copies under another space, and drawing through a context's DrawPicture.
#include "ImageTestSupport.h"
#include "PluginFixture.h"

using qorrt::Object;
using qorrt::Value;

namespace {

class ImagePluginTest : public PluginTest {
 protected:
  Object Provider(const std::string &bytes) {
    return GlobalObject("CGCreateDataProviderWithStringQor",
                        {qorrt::String::fromBytes(bytes, qorrt::kEncodingNone)});
  }
  Object Decode(const char *creator, const char *fixture, Value decode = Value::nil(),
                bool interpolate = true, int32_t intent = 0) {
    Object provider = Provider(imagetest::FileBytes(imagetest::FixturePath(fixture)));
    return GlobalObject(creator, {provider, decode, interpolate, intent});
  }
  Object PNG(const char *fixture, Value decode = Value::nil()) {
    return Decode("CGCreateImageFromPNGDataProviderQor", fixture, decode);
  }
};

TEST_F(ImagePluginTest, DecodedImagesAnswerTheirGetters) {
  Object png = PNG("rgba16.png");
  ASSERT_FALSE(png.isNil());
  EXPECT_EQ(png.cls()->name(), "CGImageQor");
  EXPECT_TRUE(rt.getProperty(png, "Release").asBoolean());
  EXPECT_EQ(Int(png, "Width"), 19);
  EXPECT_EQ(Int(png, "Height"), 13);
  EXPECT_EQ(Call(png, "BitsPerComponent").asInteger(), 16);
  EXPECT_EQ(Call(png, "BitsPerPixel").asInteger(), 64);
  EXPECT_TRUE(Call(png, "ShouldInterpolate").asBoolean());
  EXPECT_FALSE(Call(png, "ImageIsMask").asBoolean());
  EXPECT_TRUE(Call(png, "DecodeArray").asObject().isNil()) << "made without one";

  Object jpeg = Decode("CGCreateImageFromJPEGDataProviderQor", "gray.jpg", Value::nil(), false,
                       kCGRenderingIntentPerceptual);
  ASSERT_FALSE(jpeg.isNil());
  EXPECT_EQ(Call(jpeg, "BitsPerPixel").asInteger(), 8);
  EXPECT_EQ(Call(jpeg, "RenderingIntent").asInteger(), kCGRenderingIntentPerceptual);
  EXPECT_FALSE(Call(jpeg, "ShouldInterpolate").asBoolean());
  EXPECT_EQ(Int(Call(jpeg, "ColorSpace").asObject(), "Handle") != 0, true);
}

TEST_F(ImagePluginTest, ColourSpaceAndProviderOutliveTheImageObject) {
  Object image = PNG("rgb8.png");
  Object space = Call(image, "ColorSpace").asObject();
  Object provider = Call(image, "DataProvider").asObject();
  ASSERT_FALSE(space.isNil());
  ASSERT_FALSE(provider.isNil());
  EXPECT_TRUE(rt.getProperty(space, "Release").asBoolean());
  image = Object();
  EXPECT_EQ(Call(space, "NumberOfComponents").asInteger(), 3);
  size_t length = 0;
  EXPECT_NE(QorDataProviderGetBytePtr(CGDataProviderRef(Int(provider, "Handle")), &length),
            nullptr);
  EXPECT_EQ(length, 19u * 13 * 3) << "the decoded pixels";
}

TEST_F(ImagePluginTest, TheDecodeArrayIsTheImagesOwnAndInvertsWhatIsDrawn) {
  const float bounds[2] = {1, 0};  // in the machine's order, as Quartz reads it in place
  Object decode = rt.newMemoryBlock(std::string(reinterpret_cast<const char *>(bounds), 8));
  Object inverted = PNG("gray8.png", decode);
  ASSERT_FALSE(inverted.isNil());
  Object kept = Call(inverted, "DecodeArray").asObject();
  ASSERT_FALSE(kept.isNil());
  EXPECT_EQ(Call(kept, "SingleValue", {0}).asSingle(), 1.0f);
  EXPECT_EQ(Call(kept, "SingleValue", {4}).asSingle(), 0.0f);

  // Drawn with DrawPicture into one gray bitmap, one above the other: 255 minus the samples.
  Object plain = PNG("gray8.png");
  Object gray = GlobalObject("CGColorSpaceCreateDeviceGrayQor");
  Object memory2 = rt.newMemoryBlock(std::string(19 * 26, '\0'));
  Object both = GlobalObject("CGBitmapContextCreateQor", {memory2, 19, 26, 8, 19, gray, 0});
  Call(both, "DrawPicture", {plain, GlobalObject("CGMakeRectQor", {0.0f, 13.0f, 19.0f, 13.0f})});
  Call(both, "DrawPicture", {inverted, GlobalObject("CGMakeRectQor", {0.0f, 0.0f, 19.0f, 13.0f})});
  int checked = 0;
  for (int i = 0; i < 19 * 13; ++i) {
    int upper = Call(memory2, "Byte", {i}).asInteger() & 0xFF;
    int lower = Call(memory2, "Byte", {i + 19 * 13}).asInteger() & 0xFF;
    EXPECT_EQ(upper + lower, 255) << i;
    checked += upper != lower;
  }
  EXPECT_GT(checked, 0);
}

// A decode block whose size is known holds two floats for each component of the decoded image or
// gives nil, whether it is owned or a sized view; a view of memory of unknown size is read as it
// is.
TEST_F(ImagePluginTest, ADecodeBlockOfKnownSizeMustHoldTwoFloatsPerComponent) {
  const float inverted[6] = {1, 0, 1, 0, 1, 0};
  auto block = [&](size_t bytes) {
    return rt.newMemoryBlock(std::string(reinterpret_cast<const char *>(inverted), bytes));
  };
  EXPECT_TRUE(PNG("gray8.png", block(4)).isNil());
  EXPECT_FALSE(PNG("gray8.png", block(8)).isNil());
  EXPECT_TRUE(PNG("rgb8.png", block(20)).isNil());
  EXPECT_FALSE(PNG("rgb8.png", block(24)).isNil());
  EXPECT_TRUE(Decode("CGCreateImageFromJPEGDataProviderQor", "rgb.jpg", block(8)).isNil());
  EXPECT_TRUE(PNG("palette8.png", Object(rt.newMemoryBlock(std::string()))).isNil())
      << "an empty block: an indexed image needs one pair";

  // A bitmap's BitmapData is a view sized to the bitmap: 8 bytes of a 8 x 1 gray bitmap.
  Object gray = GlobalObject("CGColorSpaceCreateDeviceGrayQor");
  Object memory = rt.newMemoryBlock(std::string(8, '\0'));
  Object bitmap = GlobalObject("CGBitmapContextCreateQor", {memory, 8, 1, 8, 8, gray, 0});
  Object view = rt.getProperty(bitmap, "BitmapData").asObject();
  ASSERT_EQ(rt.getProperty(view, "Size").asInteger(), 8);
  EXPECT_FALSE(PNG("gray8.png", view).isNil());
  EXPECT_TRUE(PNG("rgb8.png", view).isNil());

  // An image's DecodeArray is a view of unknown size: read as it is, whatever it is decoded with.
  Object rgbImage = PNG("rgb8.png", block(24));
  Object unsized = Call(rgbImage, "DecodeArray").asObject();
  ASSERT_EQ(rt.getProperty(unsized, "Size").asInteger(), -1);
  Object grayImage = PNG("gray8.png", unsized);
  ASSERT_FALSE(grayImage.isNil());
  EXPECT_EQ(Call(Call(grayImage, "DecodeArray").asObject(), "SingleValue", {0}).asSingle(), 1.0f);
}

// A bitmap context's CGImage shares the context's memory: drawing after the image was made (and
// after it was drawn once) shows in it, and the memory stays alive and unmoved for the image
// after the context and its host block are gone.
TEST_F(ImagePluginTest, ABitmapContextsImageSharesItsMemory) {
  Object rgb = GlobalObject("CGColorSpaceCreateDeviceRGBQor");
  Object memory = rt.newMemoryBlock(std::string(4 * 2 * 4, '\0'));
  Object context = GlobalObject("CGBitmapContextCreateQor", {memory, 4, 2, 8, 16, rgb, 1});
  Call(context, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 1.0f});
  Call(context, "FillRect", {GlobalObject("CGMakeRectQor", {0.0f, 0.0f, 2.0f, 2.0f})});
  Object image = Call(context, "CGImage", {false, kCGRenderingIntentSaturation}).asObject();
  ASSERT_FALSE(image.isNil());
  EXPECT_TRUE(rt.getProperty(image, "Release").asBoolean());
  EXPECT_EQ(Int(image, "Width"), 4);
  EXPECT_EQ(Int(image, "Height"), 2);
  EXPECT_EQ(Call(image, "BitsPerPixel").asInteger(), 32);
  EXPECT_EQ(Call(image, "RenderingIntent").asInteger(), kCGRenderingIntentSaturation);
  EXPECT_FALSE(Call(image, "ShouldInterpolate").asBoolean());

  Object out = rt.newMemoryBlock(std::string(4 * 2 * 4, '\0'));
  Object target = GlobalObject("CGBitmapContextCreateQor", {out, 4, 2, 8, 16, rgb, 1});
  Object all = GlobalObject("CGMakeRectQor", {0.0f, 0.0f, 4.0f, 2.0f});
  Call(target, "DrawPicture", {image, all});
  EXPECT_EQ(BytesText(out), "FF 00 00 FF FF 00 00 FF 00 00 00 00 00 00 00 00 "
                            "FF 00 00 FF FF 00 00 FF 00 00 00 00 00 00 00 00");

  Call(context, "SetRGBFillColor", {0.0f, 0.0f, 1.0f, 1.0f});
  Call(context, "FillRect", {all});
  EXPECT_THROW(rt.setProperty(memory, "Size", 8), qorrt::Error)
      << "the image reads the block: it must not move";
  context = Object();
  memory = Object();
  Call(target, "ClearRect", {all});
  Call(target, "DrawPicture", {image, all});
  EXPECT_EQ(BytesText(out), "00 00 FF FF 00 00 FF FF 00 00 FF FF 00 00 FF FF "
                            "00 00 FF FF 00 00 FF FF 00 00 FF FF 00 00 FF FF");
}

// DrawPicture lands in every layout a bitmap context has, and in a picture context: a black and a
// white sample drawn side by side read back (through the target's own CGImage, drawn into native
// RGBA) as black and white, CMYK within what a round trip through the press profile keeps.
TEST_F(ImagePluginTest, DrawPictureDrawsIntoEveryKindOfContext) {
  Object gray = GlobalObject("CGColorSpaceCreateDeviceGrayQor");
  Object rgb = GlobalObject("CGColorSpaceCreateDeviceRGBQor");
  Object cmyk = GlobalObject("CGColorSpaceCreateDeviceCMYKQor");
  Object all = GlobalObject("CGMakeRectQor", {0.0f, 0.0f, 2.0f, 1.0f});
  Object sourceMemory = rt.newMemoryBlock(std::string(4, '\0'));
  Object source = GlobalObject("CGBitmapContextCreateQor", {sourceMemory, 2, 1, 8, 4, gray, 0});
  Call(source, "SetGrayFillColor", {1.0f, 1.0f});
  Call(source, "FillRect", {GlobalObject("CGMakeRectQor", {1.0f, 0.0f, 1.0f, 1.0f})});
  Object image = Call(source, "CGImage", {false, 0}).asObject();
  ASSERT_FALSE(image.isNil());

  constexpr int32_t kFloat = 256, kLittle16 = 4096, kLittle32 = 8192;
  struct Layout {
    int32_t bpc, bytesPerPixel;
    const Object *space;
    int32_t info;
    int tolerance;
  };
  const Layout kLayouts[] = {
      {8, 1, &gray, 0, 0},
      {16, 2, &gray, 0, 0},
      {16, 2, &gray, kLittle16, 0},
      {32, 4, &gray, kFloat, 0},
      {5, 2, &rgb, 6, 0},
      {8, 4, &rgb, 1, 0},
      {8, 4, &rgb, 2, 0},
      {8, 4, &rgb, 5, 0},
      {8, 4, &rgb, 6, 0},
      {8, 4, &rgb, 2 | kLittle32, 0},
      {8, 4, &rgb, 5 | kLittle32, 0},
      {16, 8, &rgb, 1, 0},
      {16, 8, &rgb, 5 | kLittle16, 0},
      {32, 16, &rgb, 1 | kFloat, 0},
      {32, 16, &rgb, 5 | kFloat, 0},
      {8, 4, &cmyk, 0, 48},
      {16, 8, &cmyk, 0, 48},
      {32, 16, &cmyk, kFloat, 48},
  };
  Object outMemory = rt.newMemoryBlock(std::string(8, '\0'));
  Object out = GlobalObject("CGBitmapContextCreateQor", {outMemory, 2, 1, 8, 8, rgb, 1});
  for (const Layout &l : kLayouts) {
    SCOPED_TRACE(testing::Message() << l.bpc << " bits, info " << l.info << ", "
                                    << Call(*l.space, "NumberOfComponents").asInteger());
    int32_t rowBytes = 2 * l.bytesPerPixel;
    Object memory = rt.newMemoryBlock(std::string(size_t(rowBytes), '\x55'));
    Object target = GlobalObject("CGBitmapContextCreateQor",
                                 {memory, 2, 1, l.bpc, rowBytes, *l.space, l.info});
    ASSERT_FALSE(target.isNil());
    Call(target, "DrawPicture", {image, all});
    Call(out, "ClearRect", {all});
    Call(out, "DrawPicture", {Call(target, "CGImage", {false, 0}).asObject(), all});
    const int expected[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    for (int i = 0; i < 8; ++i)
      EXPECT_NEAR(Call(outMemory, "Byte", {i}).asInteger() & 0xFF, expected[i], l.tolerance) << i;
  }

  // Alpha only: the opaque image covers both pixels, and the bitmap's image is that alpha,
  // which draws black.
  Object alphaMemory = rt.newMemoryBlock(std::string(4, '\0'));
  Object alpha = GlobalObject("CGBitmapContextCreateQor", {alphaMemory, 2, 1, 8, 4, gray, 7});
  ASSERT_FALSE(alpha.isNil());
  Call(alpha, "DrawPicture", {image, all});
  EXPECT_EQ(BytesText(alphaMemory), "FF FF 00 00");
  Call(alpha, "ClearRect", {GlobalObject("CGMakeRectQor", {1.0f, 0.0f, 1.0f, 1.0f})});
  Object alphaImage = Call(alpha, "CGImage", {false, 0}).asObject();
  ASSERT_FALSE(alphaImage.isNil());
  Call(out, "ClearRect", {all});
  Call(out, "DrawPicture", {alphaImage, all});
  EXPECT_EQ(BytesText(outMemory), "00 00 00 FF 00 00 00 00");

  // A picture context: its offscreen's A, R, G, B bytes, seen through the picture it gives.
  Object picture = rt.newInstance("CGPictureContextQor", {2, 1});
  Call(picture, "DrawPicture", {image, all});
  Object pic = Call(picture, "CopyPicture").asObject();
  Object graphics = rt.getProperty(pic, "Graphics").asObject();
  EXPECT_EQ(Call(graphics, "Pixel", {0, 0}).asColor(), 0x000000u);
  EXPECT_EQ(Call(graphics, "Pixel", {1, 0}).asColor(), 0xFFFFFFu);
}

// A picture context's image reads its offscreen, which outlives the context for the image.
TEST_F(ImagePluginTest, APictureContextsImageKeepsItsOffscreen) {
  Object picture = rt.newInstance("CGPictureContextQor", {3, 2});
  Call(picture, "SetRGBFillColor", {0.0f, 1.0f, 0.0f, 1.0f});
  Object all = GlobalObject("CGMakeRectQor", {0.0f, 0.0f, 3.0f, 2.0f});
  Call(picture, "FillRect", {all});
  Object image = Call(picture, "CGImage", {false, 0}).asObject();
  ASSERT_FALSE(image.isNil());
  picture = Object();
  Object rgb = GlobalObject("CGColorSpaceCreateDeviceRGBQor");
  Object out = rt.newMemoryBlock(std::string(3 * 2 * 4, '\0'));
  Object target = GlobalObject("CGBitmapContextCreateQor", {out, 3, 2, 8, 12, rgb, 1});
  Call(target, "DrawPicture", {image, all});
  EXPECT_EQ(BytesText(out).substr(0, 12), "00 FF 00 FF ");
}

// A host picture held in an offscreen becomes an opaque image of its colours; its mask (given,
// or the picture's own) hides where it is white. A picture that is no offscreen gives nil.
TEST_F(ImagePluginTest, PicturesInOffscreensBecomeImagesWithTheirMasks) {
  auto picture = [&](int32_t depth, uint32_t left, uint32_t right) {
    Object p = rt.newInstance("Picture", {2, 1, depth});
    Object graphics = rt.getProperty(p, "Graphics").asObject();
    rt.setProperty(graphics, "ForeColor", Value::color(left));
    Call(graphics, "FillRect", {0, 0, 1, 1});
    rt.setProperty(graphics, "ForeColor", Value::color(right));
    Call(graphics, "FillRect", {1, 0, 1, 1});
    return p;
  };
  Object rgb = GlobalObject("CGColorSpaceCreateDeviceRGBQor");
  auto drawn = [&](const Object &image) {
    Object out = rt.newMemoryBlock(std::string(2 * 4, '\0'));
    Object target = GlobalObject("CGBitmapContextCreateQor", {out, 2, 1, 8, 8, rgb, 1});
    Call(target, "DrawPicture", {image, GlobalObject("CGMakeRectQor", {0.0f, 0.0f, 2.0f, 1.0f})});
    return BytesText(out);
  };
  Object colours = picture(32, 0xFF0000, 0x0000FF);
  Object plain = GlobalObject("CGCreateImageQor", {colours, Value::nil()});
  ASSERT_FALSE(plain.isNil());
  EXPECT_EQ(Int(plain, "Width"), 2);
  EXPECT_EQ(drawn(plain), "FF 00 00 FF 00 00 FF FF");

  Object hideRight = picture(32, 0x000000, 0xFFFFFF);
  Object masked = GlobalObject("CGCreateImageQor", {colours, hideRight});
  EXPECT_EQ(drawn(masked), "FF 00 00 FF 00 00 00 00");
  rt.setProperty(colours, "Mask", hideRight);
  Object ownMask = GlobalObject("CGCreateImageQor", {colours, Value::nil()});
  EXPECT_EQ(drawn(ownMask), "FF 00 00 FF 00 00 00 00") << "the picture's own mask";

  Object eightBits = picture(8, 0x000000, 0xFFFFFF);
  EXPECT_EQ(drawn(GlobalObject("CGCreateImageQor", {eightBits, Value::nil()})),
            "00 00 00 FF FF FF FF FF");
  Object recorded = rt.newInstance("Picture", {2, 1, 0});
  EXPECT_TRUE(GlobalObject("CGCreateImageQor", {recorded, Value::nil()}).isNil());
  EXPECT_TRUE(GlobalObject("CGCreateImageQor", {Value::nil(), hideRight}).isNil());
  Object unmasked = GlobalObject("CGCreateImageQor", {picture(32, 0xFF0000, 0x0000FF), recorded});
  EXPECT_EQ(drawn(unmasked), "FF 00 00 FF 00 00 FF FF") << "a mask that is no offscreen";
}

TEST_F(ImagePluginTest, CopiesTakeSpacesOfAsManyComponents) {
  Object image = PNG("rgb8.png");
  Object cmyk = GlobalObject("CGColorSpaceCreateDeviceCMYKQor");
  Object rgb = GlobalObject("CGColorSpaceCreateDeviceRGBQor");
  Object copy = Call(image, "CopyWithColorSpace", {rgb}).asObject();
  ASSERT_FALSE(copy.isNil());
  EXPECT_TRUE(rt.getProperty(copy, "Release").asBoolean());
  EXPECT_NE(Int(copy, "Handle"), Int(image, "Handle"));
  EXPECT_TRUE(Call(image, "CopyWithColorSpace", {cmyk}).asObject().isNil());
  EXPECT_TRUE(Call(image, "CopyWithColorSpace", {Value::nil()}).asObject().isNil());
}

TEST_F(ImagePluginTest, NilProvidersBadDataAndEmptyObjectsGiveNilOrZero) {
  for (const char *creator :
       {"CGCreateImageFromJPEGDataProviderQor", "CGCreateImageFromPNGDataProviderQor"}) {
    EXPECT_TRUE(GlobalObject(creator, {Value::nil(), Value::nil(), true, 0}).isNil());
    EXPECT_TRUE(GlobalObject(creator, {Provider("neither JPEG nor PNG"), Value::nil(), true, 0})
                    .isNil());
  }
  EXPECT_TRUE(PNG("bad_crc.png").isNil());
  Object empty = rt.newInstance("CGImageQor");
  EXPECT_EQ(Int(empty, "Width"), 0);
  EXPECT_EQ(Int(empty, "Height"), 0);
  EXPECT_EQ(Call(empty, "BitsPerPixel").asInteger(), 0);
  EXPECT_FALSE(Call(empty, "ImageIsMask").asBoolean());
  EXPECT_TRUE(Call(empty, "ColorSpace").asObject().isNil());
  EXPECT_TRUE(Call(empty, "DataProvider").asObject().isNil());
  EXPECT_TRUE(Call(empty, "DecodeArray").asObject().isNil());
  Object rgb = GlobalObject("CGColorSpaceCreateDeviceRGBQor");
  EXPECT_TRUE(Call(empty, "CopyWithColorSpace", {rgb}).asObject().isNil());
}

}  // namespace
