// The model's levels and groups as the X server stacks the windows, with no window manager.
#include "DesktopFixture.h"
#include "WindowProbe.h"

namespace {

using Stacking = DesktopTest;

// Another program's window: no window manager sees it, and it shows its background colour.
xcb_window_t ForeignWindow(xcb_connection_t *c, int x, int y, int width, int height,
                           uint32_t pixel) {
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t id = xcb_generate_id(c);
  uint32_t values[] = {pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(x), int16_t(y),
                    uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, id);
  xcb_flush(c);
  return id;
}

TEST_F(Stacking, FloatingLevelsStayAboveNormalWindowsSelectedAfterThem) {
  UInt32 errors = QorDesktopErrorCount();
  FilledWindow floating(kFloatingWindowClass, 100, 100, 80, 80, 0, 1, 0);
  FilledWindow normal(kDocumentWindowClass, 140, 140, 80, 80, 1, 0, 0);
  SelectWindow(normal.ref);
  xcb_window_t floatingId = QorGetDesktopWindow(floating.ref),
               normalId = QorGetDesktopWindow(normal.ref);
  EXPECT_EQ(RootPixel(160, 160), 0x00ff00u);
  EXPECT_GT(StackIndex(probe, root, floatingId), StackIndex(probe, root, normalId));
  const std::vector<uint32_t> above{Atom("_NET_WM_STATE_ABOVE")};
  EXPECT_EQ(Words(probe, floatingId, "_NET_WM_STATE"), above);
  EXPECT_TRUE(Words(probe, normalId, "_NET_WM_STATE").empty());

  // A group of a higher level lifts the normal window over the floating one while it is shown.
  WindowGroupRef utility = 0;
  ASSERT_EQ(CreateWindowGroup(0, &utility), noErr);
  SetWindowGroupLevel(utility, CGWindowLevelForKey(kCGUtilityWindowLevelKey));
  SetWindowGroup(normal.ref, utility);
  EXPECT_EQ(RootPixel(160, 160), 0xff0000u);
  EXPECT_EQ(Words(probe, normalId, "_NET_WM_STATE"), above);
  SetWindowGroup(normal.ref, GetWindowGroupOfClass(kDocumentWindowClass));
  EXPECT_EQ(RootPixel(160, 160), 0x00ff00u);
  EXPECT_TRUE(Words(probe, normalId, "_NET_WM_STATE").empty());
  ReleaseWindowGroup(utility);
  Sync();
  EXPECT_EQ(QorDesktopErrorCount(), errors);
}

TEST_F(Stacking, AnAttachedOverlayStaysRightAboveItsTargetUnderOtherProgramsWindows) {
  UInt32 errors = QorDesktopErrorCount();
  FilledWindow target(kDocumentWindowClass, 100, 100, 120, 120, 1, 0, 0);
  FilledWindow other(kDocumentWindowClass, 180, 180, 100, 100, 0, 0, 1);
  FilledWindow overlay(kOverlayWindowClass, 100, 100, 120, 120, 0, 1, 0);
  WindowGroupRef group = Attach(overlay.ref, target.ref);
  xcb_window_t targetId = QorGetDesktopWindow(target.ref),
               overlayId = QorGetDesktopWindow(overlay.ref);
  // Joining the group brought the target to the front, and the overlay with it.
  EXPECT_EQ(RootPixel(200, 200), 0x00ff00u);
  SelectWindow(other.ref);
  EXPECT_EQ(RootPixel(200, 200), 0x0000ffu);
  EXPECT_EQ(RootPixel(150, 150), 0x00ff00u);
  EXPECT_EQ(StackIndex(probe, root, overlayId), StackIndex(probe, root, targetId) + 1);

  // Another program's window over the target covers the overlay too once it is stacked again.
  xcb_window_t foreign = ForeignWindow(probe, 90, 90, 60, 60, 0xffff00);
  HideWindow(overlay.ref);
  ShowWindow(overlay.ref);
  EXPECT_EQ(RootPixel(120, 120), 0xffff00u);
  EXPECT_EQ(RootPixel(170, 170), 0x00ff00u);
  EXPECT_EQ(StackIndex(probe, root, overlayId), StackIndex(probe, root, targetId) + 1);
  EXPECT_LT(StackIndex(probe, root, overlayId), StackIndex(probe, root, foreign));

  // Selecting the target brings both over everything, the overlay still on top.
  SelectWindow(target.ref);
  EXPECT_EQ(RootPixel(120, 120), 0x00ff00u);
  EXPECT_EQ(RootPixel(200, 200), 0x00ff00u);
  xcb_destroy_window(probe, foreign);
  ReleaseWindowGroup(group);
  Sync();
  EXPECT_EQ(QorDesktopErrorCount(), errors);
}

}  // namespace
