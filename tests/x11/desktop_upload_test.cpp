// Pixels going up to the X server: through shared memory where the server is on this machine,
// by requests otherwise (QOR_DESKTOP_NO_SHM), the same on the screen either way.
#include <cstdlib>

#include "DesktopFixture.h"
#include "WindowProbe.h"

namespace {

using Uploads = DesktopTest;

// Four bands of colour, one of them half transparent, so that a row or a channel out of place
// shows.
void DrawBands(WindowRef window, int width, int height) {
  CGrafPtr port = GetWindowPort(window);
  CGContextRef c = 0;
  ASSERT_EQ(QDBeginCGContext(port, &c), noErr);
  CGContextClearRect(c, CGRectMake(0, 0, width, height));
  const CGFloat colours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0.2, 0.4, 1, 1}, {1, 1, 0, 0.5}};
  for (int i = 0; i < 4; ++i) {
    CGContextSetRGBFillColor(c, colours[i][0], colours[i][1], colours[i][2], colours[i][3]);
    CGContextFillRect(c, CGRectMake(0, i * height / 4.0, width, height / 4.0));
  }
  CGContextSetRGBFillColor(c, 0, 0, 0, 1);
  CGContextFillRect(c, CGRectMake(width / 3.0, 0, 3, height));
  ASSERT_EQ(QDEndCGContext(port, &c), noErr);
}

TEST_F(Uploads, SharedMemoryAndRequestsShowTheSamePixels) {
  FilledWindow document(kDocumentWindowClass, 40, 40, 200, 120, 0, 0, 0);
  FilledWindow overlay(kOverlayWindowClass, 300, 40, 150, 90, 0, 0, 0);
  DrawBands(document.ref, 200, 120);
  DrawBands(overlay.ref, 150, 90);
  Sync();
  std::vector<uint32_t> shared = RootImage(probe, root, 0, 0, 500, 200);
  EXPECT_EQ(SharedSegmentsMapped(), 2) << "a segment per shown window";
  EXPECT_EQ(shared[size_t(60 * 500 + 100)], 0xffff7fu) << "the top band, half yellow over white";
  EXPECT_EQ(shared[size_t(140 * 500 + 100)], 0xff0000u) << "the bottom band";

  // The same windows on a new connection that uploads by requests.
  QorDisconnectDesktop();
  EXPECT_EQ(SharedSegmentsMapped(), 0) << "the connection's segments go with it";
  setenv("QOR_DESKTOP_NO_SHM", "1", 1);
  ASSERT_EQ(QorConnectDesktop(server.name().c_str()), noErr);
  unsetenv("QOR_DESKTOP_NO_SHM");
  Sync();
  EXPECT_EQ(SharedSegmentsMapped(), 0);
  EXPECT_EQ(RootImage(probe, root, 0, 0, 500, 200), shared);
}

TEST_F(Uploads, AWindowsSegmentFollowsItsSizeAndGoesWithIt) {
  auto *w = new FilledWindow(kPlainWindowClass, 50, 50, 60, 60, 1, 0, 0);
  Sync();
  EXPECT_EQ(SharedSegmentsMapped(), 1);
  SizeWindow(w->ref, 300, 200, false);
  DrawBands(w->ref, 300, 200);
  Sync();
  EXPECT_EQ(SharedSegmentsMapped(), 1) << "the old size's segment was let go";
  EXPECT_EQ(RootPixel(300, 240), 0xff0000u) << "the new size's pixels, to its far corner";
  FilledWindow second(kPlainWindowClass, 400, 50, 30, 30, 0, 0, 1);
  Sync();
  EXPECT_EQ(SharedSegmentsMapped(), 2);
  delete w;
  Sync();
  EXPECT_EQ(SharedSegmentsMapped(), 1);
  EXPECT_EQ(RootPixel(410, 60), 0x0000ffu);
}

}  // namespace
