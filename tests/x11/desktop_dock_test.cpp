// The Dock on a desktop: the application's tile is the icon of its windows, and a collapsed
// window leaves the screen with its own tile as its icon.
#include <vector>

#include "DesktopFixture.h"
#include "WindowProbe.h"
#include "carbon/Dock.h"
#include "carbon/QuickDraw.h"
#include "corefoundation/CFData.h"
#include "quartz/CGDataProvider.h"
#include "quartz/CGImage.h"

namespace {

using DockIcons = DesktopTest;

constexpr size_t kIconWords = 2 + kQorDockTileSize * kQorDockTileSize;

// A tile that is only opaque or clear, as _NET_WM_ICON carries it (premultiplied or not makes no
// difference to such pixels).
std::vector<uint32_t> OpaqueTileAsIcon(GWorldPtr tile) {
  std::vector<uint32_t> icon{kQorDockTileSize, kQorDockTileSize};
  PixMapHandle pm = GetGWorldPixMap(tile);
  const auto *base = reinterpret_cast<const uint8_t *>(GetPixBaseAddr(pm));
  for (int y = 0; y < kQorDockTileSize; ++y) {
    const uint8_t *p = base + size_t(y) * size_t(GetPixRowBytes(pm));
    for (int x = 0; x < kQorDockTileSize; ++x, p += 4) {
      EXPECT_TRUE(p[0] == 0 || p[0] == 255) << "not an opaque tile";
      icon.push_back(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    }
  }
  return icon;
}

uint32_t IconPixel(const std::vector<uint32_t> &icon, int x, int y) {
  return icon.size() == kIconWords ? icon[2 + size_t(y) * kQorDockTileSize + size_t(x)] : 0;
}

// Red at half alpha, not premultiplied.
CGImageRef HalfRedImage() {
  std::vector<UInt8> rgba;
  for (int i = 0; i < 16 * 16; ++i) rgba.insert(rgba.end(), {255, 0, 0, 128});
  CFDataRef data = CFDataCreate(0, rgba.data(), CFIndex(rgba.size()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(16, 16, 8, 32, 16 * 4, space, kCGImageAlphaLast, provider,
                                   nullptr, false, kCGRenderingIntentDefault);
  CFRelease(space);
  CFRelease(provider);
  CFRelease(data);
  return image;
}

TEST_F(DockIcons, EveryWindowCarriesTheApplicationTile) {
  FilledWindow document(kDocumentWindowClass, 50, 50, 100, 100, 1, 1, 1);
  FilledWindow overlay(kOverlayWindowClass, 200, 50, 100, 100, 0, 1, 0, 0.5);
  xcb_window_t documentId = QorGetDesktopWindow(document.ref),
               overlayId = QorGetDesktopWindow(overlay.ref);
  Sync();
  std::vector<uint32_t> standard = XpropWords(server.name(), documentId, "_NET_WM_ICON");
  ASSERT_EQ(standard.size(), kIconWords);
  EXPECT_EQ(standard, OpaqueTileAsIcon(QorDockTileImage(0)));
  EXPECT_EQ(Words(probe, overlayId, "_NET_WM_ICON"), standard);

  CGImageRef halfRed = HalfRedImage();
  ASSERT_EQ(SetApplicationDockTileImage(halfRed), noErr);
  Sync();
  uint32_t pixel = IconPixel(Words(probe, documentId, "_NET_WM_ICON"), 64, 64);
  EXPECT_EQ(pixel & 0xffffff, 0xff0000u) << "colours not premultiplied";
  EXPECT_NEAR(double(pixel >> 24), 128, 1);
  EXPECT_EQ(Words(probe, overlayId, "_NET_WM_ICON"), Words(probe, documentId, "_NET_WM_ICON"));

  // The image over the standard tile: opaque where the tile is, clear around it.
  ASSERT_EQ(OverlayApplicationDockTileImage(halfRed), noErr);
  Sync();
  std::vector<uint32_t> overlaid = Words(probe, documentId, "_NET_WM_ICON");
  pixel = IconPixel(overlaid, 64, 64);
  EXPECT_EQ(pixel >> 24, 0xffu);
  EXPECT_GT((pixel >> 16) & 0xff, (pixel >> 8) & 0xff);
  EXPECT_EQ(IconPixel(overlaid, 2, 2) >> 24, 0x80u) << "the image covers the whole tile";

  ASSERT_EQ(RestoreApplicationDockTileImage(), noErr);
  Sync();
  EXPECT_EQ(Words(probe, documentId, "_NET_WM_ICON"), standard);
  EXPECT_EQ(Words(probe, overlayId, "_NET_WM_ICON"), standard);
  CFRelease(halfRed);
}

TEST_F(DockIcons, ACollapsedWindowLeavesTheScreenWithItsOwnTileAsItsIcon) {
  FilledWindow document(kDocumentWindowClass, 50, 50, 100, 100, 0, 0, 1);
  FilledWindow overlay(kOverlayWindowClass, 50, 50, 100, 100, 0, 1, 0);
  WindowGroupRef group = Attach(overlay.ref, document.ref);
  xcb_window_t documentId = QorGetDesktopWindow(document.ref),
               overlayId = QorGetDesktopWindow(overlay.ref);
  Sync();
  std::vector<uint32_t> application = Words(probe, documentId, "_NET_WM_ICON");

  // Without a window manager there are no icons to go into: the window leaves the screen, and
  // the overlay of its hide-on-collapse group with it.
  ASSERT_EQ(CollapseWindow(document.ref, true), noErr);
  Sync();
  EXPECT_EQ(MapState(probe, documentId), XCB_MAP_STATE_UNMAPPED);
  EXPECT_EQ(MapState(probe, overlayId), XCB_MAP_STATE_UNMAPPED);
  EXPECT_EQ(RootPixel(100, 100), 0x000000u);
  std::vector<uint32_t> own = Words(probe, documentId, "_NET_WM_ICON");
  EXPECT_EQ(IconPixel(own, 64, 64), 0xff0000ffu) << "a picture of the window's content";
  EXPECT_EQ(Words(probe, overlayId, "_NET_WM_ICON"), application);

  // Drawing into the collapsed window's tile changes its icon.
  CGrafPtr port = 0;
  ASSERT_EQ(CreateQDContextForCollapsedWindowDockTile(document.ref, &port), noErr);
  CGContextRef c = 0;
  ASSERT_EQ(QDBeginCGContext(port, &c), noErr);
  CGContextSetRGBFillColor(c, 0, 1, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 64, 64));
  ASSERT_EQ(QDEndCGContext(port, &c), noErr);
  ASSERT_EQ(ReleaseQDContextForCollapsedWindowDockTile(document.ref, port), noErr);
  Sync();
  own = Words(probe, documentId, "_NET_WM_ICON");
  EXPECT_EQ(IconPixel(own, 10, 120), 0xff00ff00u) << "the bottom left quarter";
  EXPECT_EQ(IconPixel(own, 100, 10), 0xff0000ffu);

  ASSERT_EQ(CollapseWindow(document.ref, false), noErr);
  Sync();
  EXPECT_EQ(MapState(probe, documentId), XCB_MAP_STATE_VIEWABLE);
  EXPECT_EQ(MapState(probe, overlayId), XCB_MAP_STATE_VIEWABLE);
  EXPECT_EQ(RootPixel(100, 100), 0x00ff00u) << "the overlay over its window again";
  EXPECT_EQ(Words(probe, documentId, "_NET_WM_ICON"), application);
  ReleaseWindowGroup(group);
}

}  // namespace
