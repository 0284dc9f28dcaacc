// CGPictureContextQor: drawing into its own 32-bit offscreen (bytes A, R, G, B), the pictures
// made from it, masks written into its alpha, and host code taking the offscreen away.
#include "ContextFixture.h"

namespace {

class PictureContextTest : public ContextTest {
 protected:
  Object PictureContext(int32_t width, int32_t height) {
    Object context = rt.newInstance("CGPictureContextQor");
    Call(context, "CGPictureContextQor", {width, height});
    return context;
  }
  GWorldPtr OffscreenOf(const Object &context) { return GWorldPtr(Int(context, "GWorldHandle")); }

  // A picture of the given depth (0: recorded) with rectangles of colours filled in.
  struct Fill {
    int32_t x, y, w, h;
    uint32_t rgb;
  };
  Object Picture(int32_t width, int32_t height, int32_t depth, const std::vector<Fill> &fills) {
    Object picture = rt.newInstance("Picture", {width, height, depth});
    Object graphics = rt.getProperty(picture, "Graphics").asObject();
    for (const Fill &f : fills) {
      rt.setProperty(graphics, "ForeColor", Value::color(f.rgb));
      Call(graphics, "FillRect", {f.x, f.y, f.w, f.h});
    }
    return picture;
  }
  uint32_t PixelOf(const Object &picture, int32_t x, int32_t y) {
    return Call(rt.getProperty(picture, "Graphics").asObject(), "Pixel", {x, y}).asColor();
  }

  // The offscreen's alpha bytes, rows from the top: '0' for 00, 'F' for FF, 'h' for 7F, 'm' for
  // 80, '?' for anything else.
  std::string AlphaRows(GWorldPtr world, int32_t width, int32_t height) {
    std::string text;
    for (int32_t y = 0; y < height; ++y) {
      if (y) text += '/';
      for (int32_t x = 0; x < width; ++x) {
        uint32_t argb = 0;
        QorGetPixelARGB(world, x, y, &argb);
        uint32_t a = argb >> 24;
        text += a == 0 ? '0' : a == 0xFF ? 'F' : a == 0x7F ? 'h' : a == 0x80 ? 'm' : '?';
      }
    }
    return text;
  }
};

TEST_F(PictureContextTest, DrawsIntoItsOwnOffscreen) {
  Object context = PictureContext(4, 3);
  GWorldPtr world = OffscreenOf(context);
  ASSERT_NE(world, 0u);
  EXPECT_NE(Int(context, "Handle"), 0);
  EXPECT_TRUE(rt.getProperty(context, "Release").asBoolean());
  EXPECT_EQ(Int(context, "BitmapWidth"), 4);
  EXPECT_EQ(Int(context, "BitmapAlphaInfo"), 2);
  Call(context, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 1.0f});
  Call(context, "FillRect", {Rect(0, 0, 1, 1)});
  Call(context, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 0.5f});
  Call(context, "FillRect", {Rect(3, 2, 1, 1)});
  // Bottom-left origin; colour premultiplied by alpha.
  EXPECT_EQ(OffscreenPixel(world, 0, 2), "FFFF0000");
  EXPECT_EQ(OffscreenPixel(world, 3, 0), "80800000");
  EXPECT_EQ(OffscreenPixel(world, 1, 1), "00000000");

  // The picture shares the offscreen: later drawing shows in it too.
  Object picture = Call(context, "CopyPicture").asObject();
  ASSERT_FALSE(picture.isNil());
  EXPECT_EQ(Int(picture, "Width"), 4);
  EXPECT_EQ(PixelOf(picture, 0, 2), 0xFF0000u);
  Call(context, "SetRGBFillColor", {0.0f, 0.0f, 1.0f, 1.0f});
  Call(context, "FillRect", {Rect(1, 2, 1, 1)});
  EXPECT_EQ(PixelOf(picture, 1, 0), 0x0000FFu);
  // The offscreen stays the context's: once it is gone the picture shows nothing, safely.
  context = Object();
  EXPECT_EQ(GetGWorldPixMap(world), 0u);
  EXPECT_EQ(PixelOf(picture, 0, 2), 0u);
}

TEST_F(PictureContextTest, ContextsWithoutAnOffscreenStayEmpty) {
  struct Case {
    const char *what;
    std::vector<Value> size;
  } const cases[] = {
      {"no size", {}},
      {"zero width", {0, 5}},
      {"negative height", {5, -1}},
      {"wider than QuickDraw bounds", {40000, 10}},
      {"taller than QuickDraw bounds", {10, 32768}},
  };
  Object mask = Picture(2, 2, 32, {});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Object context = rt.newInstance("CGPictureContextQor");
    Call(context, "CGPictureContextQor", c.size);
    EXPECT_EQ(Int(context, "GWorldHandle"), 0);
    EXPECT_EQ(Int(context, "Handle"), 0);
    EXPECT_FALSE(Call(context, "SetMask", {mask}).asBoolean());
    EXPECT_TRUE(Call(context, "CopyPicture").isNil());
    EXPECT_TRUE(Call(context, "CopyPictureMask").isNil());
    Call(context, "FillRect", {Rect(0, 0, 1, 1)});  // reaches Quartz with no context
  }
}

TEST_F(PictureContextTest, SecondConstructorDropsTheFirstOffscreen) {
  Object context = PictureContext(2, 2);
  GWorldPtr first = OffscreenOf(context);
  CGContextRef firstContext = CGContextRef(Int(context, "Handle"));
  Call(context, "CGPictureContextQor", {3, 1});
  EXPECT_EQ(GetGWorldPixMap(first), 0u);
  EXPECT_EQ(CFGetRetainCount(firstContext), 0);
  EXPECT_NE(OffscreenOf(context), 0u);
  EXPECT_EQ(Int(context, "BitmapWidth"), 3);
}

// BitmapData views the offscreen's pixels and holds the offscreen: a second sized constructor
// and the context's end leave the view reading the pixels it was made over.
TEST_F(PictureContextTest, ViewsOfThePixelsHoldTheirOffscreen) {
  Object context = PictureContext(2, 2);
  Call(context, "SetRGBFillColor", {0.0f, 0.0f, 1.0f, 1.0f});
  Call(context, "FillRect", {Rect(0, 0, 2, 2)});
  Object view = rt.getProperty(context, "BitmapData").asObject();
  GWorldPtr first = OffscreenOf(context);
  Call(context, "CGPictureContextQor", {3, 1});
  EXPECT_NE(OffscreenOf(context), first);
  EXPECT_EQ(Int(view, "Size"), 16);
  const char *blue = "FF 00 00 FF FF 00 00 FF FF 00 00 FF FF 00 00 FF";
  EXPECT_EQ(BytesText(view), blue);
  context = Object();
  EXPECT_EQ(BytesText(view), blue);
  view = Object();
  EXPECT_EQ(GetGWorldPixMap(first), 0u);
}

TEST_F(PictureContextTest, GWorldHandleWrites) {
  // Nothing to swap without an offscreen.
  Object empty = rt.newInstance("CGPictureContextQor");
  rt.setProperty(empty, "GWorldHandle", Value(int32_t(1234)));
  EXPECT_EQ(Int(empty, "GWorldHandle"), 0);

  // Detached: the context keeps drawing into it, and the destructor leaves it alone.
  Object context = PictureContext(2, 2);
  GWorldPtr world = OffscreenOf(context);
  rt.setProperty(context, "GWorldHandle", Value(int32_t(0)));
  EXPECT_EQ(Int(context, "GWorldHandle"), 0);
  Call(context, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 1.0f});
  Call(context, "FillRect", {Rect(0, 0, 2, 2)});
  context = Object();
  EXPECT_EQ(OffscreenPixel(world, 1, 1), "FFFF0000");
  DisposeGWorld(world);

  // Swapped: the destructor disposes the offscreen it holds then, here one that another picture
  // context draws into. That one goes on drawing safely: its context holds its pixels.
  Object victim = PictureContext(2, 2);
  Object thief = PictureContext(2, 2);
  GWorldPtr thiefOwn = OffscreenOf(thief);
  rt.setProperty(thief, "GWorldHandle", Value(int32_t(OffscreenOf(victim))));
  EXPECT_EQ(Int(thief, "GWorldHandle"), Int(victim, "GWorldHandle"));
  thief = Object();
  Call(victim, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 1.0f});
  Call(victim, "FillRect", {Rect(0, 0, 2, 2)});
  EXPECT_EQ(OffscreenPixel(OffscreenOf(victim), 0, 0), "FFFF0000");
  EXPECT_TRUE(Call(victim, "SetMask", {Picture(2, 2, 32, {})}).asBoolean());
  EXPECT_NE(GetGWorldPixMap(thiefOwn), 0u);  // taken away, so no longer disposed by anyone
  DisposeGWorld(thiefOwn);
}

// An offscreen of another depth swapped in has rows too short for 32-bit pixel loops.
TEST_F(PictureContextTest, MaskWorkNeedsA32BitOffscreen) {
  Object context = PictureContext(8, 8);
  GWorldPtr own = OffscreenOf(context);
  ::Rect bounds{0, 0, 8, 8};
  GWorldPtr oneBit = 0;
  ASSERT_EQ(NewGWorld(&oneBit, 1, &bounds, 0, 0, 0), noErr);
  rt.setProperty(context, "GWorldHandle", Value(int32_t(oneBit)));
  EXPECT_FALSE(Call(context, "SetMask", {Picture(8, 8, 32, {})}).asBoolean());
  EXPECT_TRUE(Call(context, "CopyPictureMask").isNil());
  context = Object();
  EXPECT_EQ(GetGWorldPixMap(oneBit), 0u);
  DisposeGWorld(own);
}

TEST_F(PictureContextTest, SetMaskWritesInvertedRedIntoAlpha) {
  constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kGrey = 0x808080;
  struct Case {
    const char *what;
    int32_t width, height, depth;
    std::vector<Fill> fills;
    const char *alpha;
  } const cases[] = {
      {"a smaller mask covers its top-left area",
       2,
       2,
       32,
       {{0, 0, 2, 2, kBlack}},
       "FFmm/FFmm/mmmm/mmmm"},
      {"a larger mask is cut to the offscreen",
       6,
       6,
       32,
       {{0, 0, 6, 6, kWhite}},
       "0000/0000/0000/0000"},
      {"white, black and grey",
       4,
       1,
       32,
       {{0, 0, 1, 1, kWhite}, {1, 0, 1, 1, kBlack}, {2, 0, 2, 1, kGrey}},
       "0Fhh/mmmm/mmmm/mmmm"},
      {"an 8-bit mask is redrawn at 32 bits",
       4,
       4,
       8,
       {{0, 0, 4, 4, kBlack}, {0, 0, 2, 4, kWhite}},
       "00FF/00FF/00FF/00FF"},
      {"a recorded mask is redrawn at 32 bits",
       3,
       3,
       0,
       {{0, 0, 3, 3, kBlack}, {0, 0, 1, 1, kWhite}},
       "0FFm/FFFm/FFFm/mmmm"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Object context = PictureContext(4, 4);
    Call(context, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 0.5f});
    Call(context, "FillRect", {Rect(0, 0, 4, 4)});
    Object mask = Picture(c.width, c.height, c.depth, c.fills);
    int64_t picturesBefore = rt.liveCounts().objectsByClass["Picture"];
    EXPECT_TRUE(Call(context, "SetMask", {mask}).asBoolean());
    EXPECT_EQ(rt.liveCounts().objectsByClass["Picture"], picturesBefore);  // no copy kept
    EXPECT_EQ(AlphaRows(OffscreenOf(context), 4, 4), c.alpha);
    // The colour bytes stay as they were.
    EXPECT_EQ(OffscreenPixel(OffscreenOf(context), 3, 3).substr(2), "800000");
  }
  Object context = PictureContext(4, 4);
  EXPECT_FALSE(Call(context, "SetMask", {Value::nil()}).asBoolean());
  // No size in the description and none in its properties.
  auto newInstance =
      reinterpret_cast<void *(*)(const char *)>(qorrt::Runtime::service("PluginNewInstance"));
  Object sizeless = Object::adopt(newInstance("Picture"));
  ASSERT_FALSE(sizeless.isNil());
  EXPECT_FALSE(Call(context, "SetMask", {sizeless}).asBoolean());
}

TEST_F(PictureContextTest, CopyPictureMaskShowsAlphaAsGrey) {
  Object context = PictureContext(3, 1);
  Call(context, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 1.0f});
  Call(context, "FillRect", {Rect(0, 0, 1, 1)});
  Call(context, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 0.5f});
  Call(context, "FillRect", {Rect(2, 0, 1, 1)});
  Object mask = Call(context, "CopyPictureMask").asObject();
  ASSERT_FALSE(mask.isNil());
  EXPECT_EQ(Int(mask, "Width"), 3);
  EXPECT_EQ(Int(mask, "Height"), 1);
  EXPECT_EQ(Int(mask, "Depth"), 32);
  EXPECT_EQ(PixelOf(mask, 0, 0), 0x000000u);  // opaque
  EXPECT_EQ(PixelOf(mask, 1, 0), 0xFFFFFFu);  // transparent
  EXPECT_EQ(PixelOf(mask, 2, 0), 0x7F7F7Fu);
  // The mask is a copy: the offscreen goes on without it.
  Call(context, "ClearRect", {Rect(0, 0, 3, 1)});
  EXPECT_EQ(PixelOf(mask, 0, 0), 0x000000u);
  // And it round-trips: applied back, it gives the same alpha.
  EXPECT_TRUE(Call(context, "SetMask", {mask}).asBoolean());
  EXPECT_EQ(AlphaRows(OffscreenOf(context), 3, 1), "F0m");
}

}  // namespace
