// Quartz images drawn into host graphics, a window's own context, and the Dock tile methods,
// through the runtime.
#include "WindowFixture.h"
#include "quartz/CoreGraphics.h"

namespace {

using HostGraphicsTest = WindowTest;

uint32_t PortPixel(CGrafPtr port, int x, int y) {
  uint32_t argb = 0;
  QorGetPixelARGB(port, x, y, &argb);
  return argb;
}

TEST_F(HostGraphicsTest, ImagesIntoPictureAndWindowGraphics) {
  qorrt::Object image = SolidImage(20, 10, 0xFF0000);
  ASSERT_FALSE(image.isNil());
  qorrt::Object picture = rt.newInstance("Picture", {40, 40, 32});
  qorrt::Object g = rt.getProperty(picture, "Graphics").asObject();
  // Natural size at (x, y), in Quartz's space: y counts from the bottom.
  Call(g, "DrawCGImageXYQor", {image, 5, 5});
  CGrafPtr current = 0;
  GetPort(&current);
  EXPECT_NE(current, 0u);  // the picture's port stays current
  EXPECT_EQ(PortPixel(current, 5, 40 - 5 - 1), 0xFFFF0000u);
  EXPECT_EQ(PortPixel(current, 24, 40 - 5 - 10), 0xFFFF0000u);
  EXPECT_EQ(PortPixel(current, 25, 30), 0u);
  EXPECT_EQ(PortPixel(current, 5, 40 - 5 - 11), 0u);
  Call(g, "DrawCGImageXYQor", {image, 0, 0, 40, 2});
  EXPECT_EQ(PortPixel(current, 39, 39), 0xFFFF0000u);
  Call(g, "DrawCGImageQor", {image, GlobalObject("CGMakeRectQor", {30.0f, 30.0f, 10.0f, 10.0f})});
  EXPECT_EQ(PortPixel(current, 35, 5), 0xFFFF0000u);
  // Nothing happens for a nil or empty image, or a nil rectangle.
  Call(g, "DrawCGImageQor", {qorrt::Value(), GlobalObject("CGRectZeroQor")});
  Call(g, "DrawCGImageQor", {image, qorrt::Value()});
  Call(g, "DrawCGImageXYQor", {rt.newInstance("CGImageQor"), 0, 0});

  qorrt::Object w = rt.newInstance("Window");
  rt.setProperty(w, "Left", 1200);
  rt.setProperty(w, "Top", 600);
  Call(w, "Show");
  qorrt::Object wg = rt.getProperty(w, "Graphics").asObject();
  Call(wg, "DrawCGImageXYQor", {image, 0, 0});
  GetPort(&current);
  EXPECT_EQ(current, GetWindowPort(WindowRef(Int(w, "Handle"))));
  // The bracket's end shows the drawing: the image sits at the content's bottom left.
  int bottom = 600 + Int(w, "Height");
  EXPECT_EQ(ScreenPixel(1200, bottom - 1), 0xFFFF0000u);
  EXPECT_EQ(ScreenPixel(1219, bottom - 10), 0xFFFF0000u);
  EXPECT_EQ(ScreenPixel(1220, bottom - 1), 0xFFFFFFFFu);
}

// A PDF page (one red page, made here) drawn into a window's graphics reaches the screen.
TEST_F(HostGraphicsTest, APDFPageIntoAWindow) {
  std::string pdf;
  CGDataConsumerCallbacks gather = {
      [](void *info, const void *bytes, size_t count) -> size_t {
        static_cast<std::string *>(info)->append(static_cast<const char *>(bytes), count);
        return count;
      },
      nullptr};
  CGDataConsumerRef consumer = CGDataConsumerCreate(&pdf, &gather);
  CGRect box = CGRectMake(0, 0, 40, 20);
  CGContextRef writer = CGPDFContextCreate(consumer, &box, 0);
  CGDataConsumerRelease(consumer);
  CGContextBeginPage(writer, nullptr);
  CGContextSetRGBFillColor(writer, 1, 0, 0, 1);
  CGContextFillRect(writer, box);
  CGContextEndPage(writer);
  CGContextRelease(writer);

  qorrt::Object provider = GlobalObject("CGCreateDataProviderWithStringQor",
                                        {qorrt::String::fromBytes(pdf, qorrt::kEncodingNone)});
  qorrt::Object document = GlobalObject("CGOpenPDFDocumentQor", {provider});
  ASSERT_FALSE(document.isNil());
  qorrt::Object w = rt.newInstance("Window");
  rt.setProperty(w, "Left", 300);
  rt.setProperty(w, "Top", 200);
  Call(w, "Show");
  qorrt::Object wg = rt.getProperty(w, "Graphics").asObject();
  Call(wg, "DrawCGPDFDocumentQor",
       {document, GlobalObject("CGMakeRectQor", {0.0f, 0.0f, 40.0f, 20.0f}), 1});
  int bottom = 200 + Int(w, "Height");
  EXPECT_EQ(ScreenPixel(300, bottom - 1), 0xFFFF0000u);
  EXPECT_EQ(ScreenPixel(339, bottom - 20), 0xFFFF0000u);
  EXPECT_EQ(ScreenPixel(341, bottom - 1), 0xFFFFFFFFu);
}

TEST_F(HostGraphicsTest, WindowContextIsEndedByItsDestructor) {
  qorrt::Object w = rt.newInstance("Window");
  Call(w, "Show");
  WindowRef window = WindowRef(Int(w, "Handle"));
  CGrafPtr port = GetWindowPort(window);
  {
    qorrt::Object bracket = Call(w, "CGContextQor").asObject();
    ASSERT_FALSE(bracket.isNil());
    // The port's bracket is taken: a second context is one of its own.
    qorrt::Object own = Call(w, "CGContextQor").asObject();
    ASSERT_FALSE(own.isNil());
    Call(bracket, "SetRGBFillColor", {0.0f, 0.0f, 1.0f, 1.0f});
    Call(bracket, "FillRect", {GlobalObject("CGMakeRectQor", {0.0f, 0.0f, 10.0f, 10.0f})});
    CGContextRef probe = 0;
    EXPECT_NE(QDBeginCGContext(port, &probe), noErr);
  }
  // Ended, not just released: the bracket is free again and the drawing was flushed.
  CGContextRef probe = 0;
  EXPECT_EQ(QDBeginCGContext(port, &probe), noErr);
  QDEndCGContext(port, &probe);
  Rect content;
  GetWindowBounds(window, kWindowContentRgn, &content);
  EXPECT_EQ(ScreenPixel(content.left + 1, content.bottom - 2), 0xFF0000FFu);

  Call(w, "Close");
  EXPECT_TRUE(Call(w, "CGContextQor").isNil());  // Handle 0
}

TEST_F(HostGraphicsTest, DockTiles) {
  qorrt::Object app = GlobalObject("App");
  qorrt::Object green = SolidImage(8, 8, 0x00FF00);
  Rect tile;
  ASSERT_TRUE(QorDockTileBounds(0, &tile));
  int cx = (tile.left + tile.right) / 2, cy = (tile.top + tile.bottom) / 2;
  uint32_t standard = ScreenPixel(cx, cy);
  EXPECT_FALSE(Call(app, "SetApplicationDockTileImageQor", {qorrt::Value()}).asBoolean());
  EXPECT_EQ(ScreenPixel(cx, cy), standard);
  EXPECT_TRUE(Call(app, "SetApplicationDockTileImageQor", {green}).asBoolean());
  EXPECT_EQ(ScreenPixel(cx, cy), 0xFF00FF00u);
  EXPECT_EQ(ScreenPixel(tile.left, tile.top), 0xFF00FF00u);
  EXPECT_TRUE(Call(app, "RestoreApplicationDockTileImageQor").asBoolean());
  EXPECT_EQ(ScreenPixel(cx, cy), standard);
  EXPECT_FALSE(
      Call(app, "OverlayApplicationDockTileImageQor", {rt.newInstance("CGImageQor")}).asBoolean());
  EXPECT_TRUE(Call(app, "OverlayApplicationDockTileImageQor", {green}).asBoolean());
  EXPECT_EQ(ScreenPixel(cx, cy), 0xFF00FF00u);
  Call(app, "RestoreApplicationDockTileImageQor");

  qorrt::Object w = rt.newInstance("Window");
  EXPECT_EQ(Call(w, "DrawIntoDockTileQor", {green, false}).asInteger(), windowWrongStateErr);
  EXPECT_EQ(Call(w, "DrawIntoDockTileQor", {qorrt::Value(), false}).asInteger(), -1);
  Call(w, "Show");
  Call(w, "Minimize");
  ASSERT_TRUE(QorDockTileBounds(1, &tile));
  uint32_t content = ScreenPixel(tile.left + 32, tile.top + 32);
  EXPECT_EQ(Call(w, "DrawIntoDockTileQor", {green, false}).asInteger(), 0);
  // At its own size (8 pixels, 4 as the Dock shows tiles) at the tile's bottom left.
  EXPECT_EQ(ScreenPixel(tile.left + 1, tile.bottom - 2), 0xFF00FF00u);
  EXPECT_EQ(ScreenPixel(tile.left + 32, tile.top + 32), content);
  // Clearing first: an image with transparent pixels shows nothing of what was under it.
  qorrt::Object mask = rt.newInstance("Picture", {128, 128, 32});
  qorrt::Object maskGraphics = rt.getProperty(mask, "Graphics").asObject();
  rt.setProperty(maskGraphics, "ForeColor", qorrt::Value::color(0xFFFFFF));
  Call(maskGraphics, "FillRect", {0, 0, 128, 128});  // white: transparent everywhere
  qorrt::Object clear =
      GlobalObject("CGCreateImageQor", {rt.newInstance("Picture", {128, 128, 32}), mask});
  EXPECT_EQ(Call(w, "DrawIntoDockTileQor", {clear, false}).asInteger(), 0);
  EXPECT_EQ(ScreenPixel(tile.left + 32, tile.top + 32), content);
  EXPECT_EQ(Call(w, "DrawIntoDockTileQor", {clear, true}).asInteger(), 0);
  uint32_t cleared = ScreenPixel(tile.left + 32, tile.top + 32);
  EXPECT_NE(cleared, content);
  Call(w, "Restore");
  EXPECT_EQ(Call(w, "DrawIntoDockTileQor", {green, false}).asInteger(), windowWrongStateErr);
}

}  // namespace
