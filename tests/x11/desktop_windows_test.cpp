// Windows of the window server as the X server shows them.
#include <xcb/shape.h>

#include <cstring>
#include <string>

#include "DesktopFixture.h"
#include "corefoundation/CFString.h"

namespace {

using Windows = DesktopTest;

// Each test changes a window through the window calls and then asks the X server what became of
// it, by reading pixels of the root window or by querying the X window itself over the probe
// connection. QorGetDesktopWindow links the two sides by giving the X window behind a WindowRef.
// Overlapping windows get different colours, so one pixel inside the overlap tells which is in
// front. The monitor test runs without the fixture, because its monitors must be set up before the
// desktop is connected.
xcb_window_t XWindowOf(WindowRef ref) { return QorGetDesktopWindow(ref); }

// The point read lies 30 right and 20 down inside the 60 by 40 window: 130,140 while it stands at
// 100,120 and 330,220 once it is moved to 300,200.
TEST_F(Windows, AFlushedWindowShowsItsPixelsOnTheScreenWhereTheModelPutsIt) {
  FilledWindow red(kOverlayWindowClass, 100, 120, 60, 40, 1, 0, 0);
  EXPECT_EQ(RootPixel(130, 140), 0xff0000u);
  EXPECT_EQ(RootPixel(99, 140), 0x000000u) << "nothing left of the window";
  MoveWindow(red.ref, 300, 200, false);
  EXPECT_EQ(RootPixel(330, 220), 0xff0000u);
  EXPECT_EQ(RootPixel(130, 140), 0x000000u);
  HideWindow(red.ref);
  EXPECT_EQ(RootPixel(330, 220), 0x000000u);
}

// What another program's window covered comes back when it goes: the exposure is repainted.
TEST_F(Windows, WhatAnotherWindowUncoversIsPaintedAgain) {
  FilledWindow red(kPlainWindowClass, 100, 100, 120, 80, 1, 0, 0);
  xcb_window_t cover = xcb_generate_id(probe);
  // XCB takes the values in the order of their mask bits, so the background pixel comes before the
  // override-redirect flag.
  uint32_t values[] = {0x00ff00, 1};
  xcb_create_window(probe, XCB_COPY_FROM_PARENT, cover, root, 150, 120, 40, 30, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(probe, cover);
  EXPECT_EQ(RootPixel(160, 130), 0x00ff00u);
  xcb_destroy_window(probe, cover);
  EXPECT_EQ(RootPixel(160, 130), 0xff0000u);
  // The cover took up 150 to 189 across and 120 to 149 down, so this is its last pixel; a repaint
  // of only part of the box would miss it.
  EXPECT_EQ(RootPixel(189, 149), 0xff0000u) << "the whole uncovered box";
}

TEST_F(Windows, TheFrontWindowOfTheModelIsTheFrontWindowOnTheScreen) {
  FilledWindow red(kPlainWindowClass, 100, 100, 80, 80, 1, 0, 0);
  FilledWindow blue(kPlainWindowClass, 140, 140, 80, 80, 0, 0, 1);
  // Red spans 100 to 179 and blue 140 to 219 both ways, so 160,160 lies in both and shows
  // whichever is in front.
  EXPECT_EQ(RootPixel(160, 160), 0x0000ffu);
  SelectWindow(red.ref);
  EXPECT_EQ(RootPixel(160, 160), 0xff0000u);
  // Overlays stay above the normal level whatever is selected.
  FilledWindow green(kOverlayWindowClass, 150, 150, 20, 20, 0, 1, 0);
  SelectWindow(blue.ref);
  EXPECT_EQ(RootPixel(160, 160), 0x00ff00u);
}

TEST_F(Windows, PropertiesFollowTheModel) {
  FilledWindow w(kDocumentWindowClass, 50, 50, 100, 100, 1, 1, 1);
  xcb_window_t id = XWindowOf(w.ref);
  ASSERT_NE(id, 0u);
  CFStringRef title = CFStringCreateWithCString(0, "Zeichnung ü", kCFStringEncodingUTF8);
  SetWindowTitleWithCFString(w.ref, title);
  CFRelease(title);
  SetWindowAlpha(w.ref, 0.5);
  Sync();
  // Returns the raw bytes of a property, which are empty when the property is absent. The atom is
  // interned with only-if-exists 0, so its ID is usable even for a name the server has not met.
  auto property = [&](const char *name, xcb_atom_t type) {
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        probe, xcb_intern_atom(probe, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_get_property_reply_t *p = xcb_get_property_reply(
        probe, xcb_get_property(probe, 0, id, atom->atom, type, 0, 1024), nullptr);
    free(atom);
    std::string bytes(static_cast<const char *>(xcb_get_property_value(p)),
                      size_t(xcb_get_property_value_length(p)));
    free(p);
    return bytes;
  };
  EXPECT_EQ(property("_NET_WM_NAME", XCB_GET_PROPERTY_TYPE_ANY), "Zeichnung ü");
  std::string opacity = property("_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL);
  // Fatal, because the copy below reads four bytes.
  ASSERT_EQ(opacity.size(), 4u);
  uint32_t value;
  std::memcpy(&value, opacity.data(), 4);
  // Half of the 32-bit range: 0.5 * 0xffffffff is 0x7fffffff and a half, rounded up.
  EXPECT_EQ(value, 0x80000000u);
  SetWindowAlpha(w.ref, 1);
  Sync();
  EXPECT_EQ(property("_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL), "") << "opaque: no property";
}

TEST_F(Windows, AWindowThatIgnoresClicksHasAnEmptyInputShape) {
  FilledWindow w(kOverlayWindowClass, 50, 50, 100, 100, 0, 0, 1, 0.5);
  auto inputRectangles = [&] {
    Sync();
    xcb_shape_get_rectangles_reply_t *r = xcb_shape_get_rectangles_reply(
        probe, xcb_shape_get_rectangles(probe, XWindowOf(w.ref), XCB_SHAPE_SK_INPUT), nullptr);
    // A failed query gives -1, so it can't pass for the empty shape expected below.
    int n = r ? int(r->rectangles_len) : -1;
    free(r);
    return n;
  };
  EXPECT_EQ(inputRectangles(), 1) << "the whole window takes clicks";
  ChangeWindowAttributes(w.ref, kWindowIgnoreClicksAttribute, 0);
  EXPECT_EQ(inputRectangles(), 0);
  ChangeWindowAttributes(w.ref, 0, kWindowIgnoreClicksAttribute);
  EXPECT_EQ(inputRectangles(), 1);
}

TEST_F(Windows, DisposingAWindowDestroysItsXWindow) {
  auto *w = new FilledWindow(kPlainWindowClass, 10, 10, 30, 30, 1, 0, 0);
  // The ID is read while the WindowRef still exists; after the delete only the number is left to
  // ask the server about.
  xcb_window_t id = XWindowOf(w->ref);
  delete w;
  Sync();
  xcb_generic_error_t *error = nullptr;
  // On an error the reply is null, which free accepts, and the error is the caller's to free.
  free(xcb_get_window_attributes_reply(probe, xcb_get_window_attributes(probe, id), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->error_code, XCB_WINDOW);
  free(error);
}

}  // namespace

namespace {

// Global coordinates start at the main display's top left, wherever it lies on the X screen.
TEST(WindowsOnMonitors, GlobalCoordinatesStartAtTheMainMonitor) {
  XvfbServer server;
  ASSERT_FALSE(server.name().empty());
  // The left monitor covers columns 0 to 639 and the right one starts at 640; the star makes the
  // right one primary.
  for (const char *command : {"xrandr --setmonitor left 640/100x800/100+0+0 none",
                              "xrandr --setmonitor '*right' 640/100x800/100+640+0 screen"})
    ASSERT_EQ(std::system(("DISPLAY=" + server.name() + " " + command + " >/dev/null 2>&1").c_str()),
              0)
        << command;
  ASSERT_EQ(QorConnectDesktop(server.name().c_str()), noErr);
  {
    FilledWindow red(kOverlayWindowClass, 10, 20, 30, 30, 1, 0, 0);
    QorPumpDesktopEvents(5);
    xcb_connection_t *probe = xcb_connect(server.name().c_str(), nullptr);
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(
        probe, xcb_get_geometry(probe, QorGetDesktopWindow(red.ref)), nullptr);
    ASSERT_NE(g, nullptr);
    // 640 for the main monitor's left edge plus the window's own 10.
    EXPECT_EQ(g->x, 650);
    EXPECT_EQ(g->y, 20);
    free(g);
    xcb_disconnect(probe);
  }
  QorDisconnectDesktop();
}

}  // namespace

namespace {

// An overlay whose left half is clear and right half red, over a blue window.
struct HalfClearOverlay {
  // As a member it is created before the overlay, and it is destroyed after the destructor body
  // has disposed the overlay.
  FilledWindow below{kPlainWindowClass, 100, 100, 100, 60, 0, 0, 1};
  WindowRef ref = 0;
  HalfClearOverlay() {
    // A Rect is top, left, bottom, right, so this is 100 wide and 60 high, exactly over the blue
    // window.
    Rect bounds{100, 100, 160, 200};
    // EXPECT and not ASSERT, since a fatal assertion returns from the function and can't be used
    // in a constructor.
    EXPECT_EQ(CreateNewWindow(kOverlayWindowClass, 0, &bounds, &ref), noErr);
    CGContextRef c = 0;
    EXPECT_EQ(QDBeginCGContext(GetWindowPort(ref), &c), noErr);
    CGContextClearRect(c, CGRectMake(0, 0, 100, 60));
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(50, 0, 50, 60));
    EXPECT_EQ(QDEndCGContext(GetWindowPort(ref), &c), noErr);
    ShowWindow(ref);
  }
  ~HalfClearOverlay() { DisposeWindow(ref); }
};

// Without a compositing manager nothing blends an overlay: its clear pixels are shaped away, so
// the window below shows through them; clicks there still reach the overlay.
TEST_F(Windows, WithoutACompositorAnOverlaysClearPixelsShowWhatIsBelow) {
  HalfClearOverlay overlay;
  // The clear half spans columns 100 to 149 and the red half 150 to 199.
  EXPECT_EQ(RootPixel(120, 130), 0x0000ffu) << "the clear half shows the window below";
  EXPECT_EQ(RootPixel(180, 130), 0xff0000u);
  xcb_shape_get_rectangles_reply_t *input = xcb_shape_get_rectangles_reply(
      probe, xcb_shape_get_rectangles(probe, XWindowOf(overlay.ref), XCB_SHAPE_SK_INPUT), nullptr);
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(input->rectangles_len, 1);
  EXPECT_EQ(xcb_shape_get_rectangles_rectangles(input)->width, 100) << "input over the whole window";
  free(input);
}

TEST_F(Windows, UnderACompositorTheOverlayIsWholeForItToBlend) {
  // The probe plays the compositing manager: it owns the screen's _NET_WM_CM_S0 selection.
  xcb_window_t owner = xcb_generate_id(probe);
  xcb_create_window(probe, XCB_COPY_FROM_PARENT, owner, root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  // The selection is taken before the overlay exists, so the overlay is created with a compositor
  // already present.
  xcb_set_selection_owner(probe, owner, Atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
  Sync();
  HalfClearOverlay overlay;
  // Xvfb itself does not blend: the clear half shows as the black of its pixels.
  EXPECT_EQ(RootPixel(120, 130), 0x000000u);
  EXPECT_EQ(RootPixel(180, 130), 0xff0000u);
}

}  // namespace
