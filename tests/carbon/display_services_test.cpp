/*
 * Checks the display calls against layouts the tests configure themselves: geometry, modes, frame
 * buffers, capture, gamma, cursor and beam. The layout is shared by the whole process, so the
 * fixture installs two displays before a test and puts the default back after it, while the plain
 * layout test does both itself. Tests of the picture open filled windows and read pixels in two
 * ways: directly from a display's frame buffer, or from a snapshot of what the display shows. The
 * two can differ, since gamma tables change the snapshot but not the frame buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "carbon/CarbonEvents.h"
#include "carbon/MacWindows.h"
#include "corefoundation/CFNumber.h"
#include "corefoundation/CFString.h"
#include "corefoundation/QorBuffers.h"
#include "quartz/CGContext.h"
#include "quartz/CGDisplay.h"

namespace {

// The second display starts where the first one ends, at x = 1920, so a global x of 1960 is column
// 40 of the second display.
constexpr const char *kTwoDisplays = "1920x1080@60,1280x1024@75+1920+0";

// Two displays side by side for each test; the default one afterwards.
class Displays : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body but not TearDown, so the default layout comes back
    // in either case.
    ASSERT_EQ(QorConfigureDisplays(kTwoDisplays), kCGErrorSuccess);
    CGDisplayCount n = 0;
    ASSERT_EQ(CGGetActiveDisplayList(2, ids, &n), kCGErrorSuccess);
    ASSERT_EQ(n, 2u);
  }
  void TearDown() override { EXPECT_EQ(QorConfigureDisplays(nullptr), kCGErrorSuccess); }
  CGDirectDisplayID ids[2] = {};
  // The tests rely on the active list following the order of the layout string, with the main
  // display first.
  CGDirectDisplayID main() const { return ids[0]; }
  CGDirectDisplayID second() const { return ids[1]; }
};

int IntValue(CFDictionaryRef mode, CFStringRef key) {
  // The value -1 stands for a missing key or a failed conversion, so a comparison with a real
  // width or depth then fails visibly.
  int v = -1;
  CFTypeRef n = CFDictionaryGetValue(mode, key);
  if (n) CFNumberGetValue(CFNumberRef(n), kCFNumberSInt32Type, &v);
  return v;
}

// The coordinates count from the display's own corner, not from the global origin. The copied
// image belongs to the caller and is disposed here after the one read.
uint32_t SnapshotPixel(CGDirectDisplayID display, int x, int y) {
  GWorldPtr world = QorCopyDisplayImage(display);
  uint32_t pixel = 0;
  EXPECT_TRUE(QorGetPixelARGB(world, x, y, &pixel));
  DisposeGWorld(world);
  return pixel;
}

// A window filled with one colour, disposed at the end of the test.
struct FilledWindow {
  WindowRef ref = 0;
  FilledWindow(SInt16 left, SInt16 top, SInt16 width, SInt16 height, CGFloat r, CGFloat g,
               CGFloat b) {
    // Rect is ordered top, left, bottom, right, unlike the parameters: left 1960, top 30 and a
    // size of 20 by 20 become {30, 1960, 50, 1980}.
    Rect bounds{top, left, SInt16(top + height), SInt16(left + width)};
    // Checks in a constructor have to be EXPECT, because the ASSERT macros return from the
    // function and a constructor does not allow that.
    EXPECT_EQ(CreateNewWindow(kPlainWindowClass, 0, &bounds, &ref), noErr);
    CGrafPtr port = GetWindowPort(ref);
    CGContextRef c = 0;
    EXPECT_EQ(QDBeginCGContext(port, &c), noErr);
    CGContextSetRGBFillColor(c, r, g, b, 1);
    // The context's origin is the window's corner, so the fill starts at 0, 0 wherever the window
    // stands on the displays.
    CGContextFillRect(c, CGRectMake(0, 0, width, height));
    EXPECT_EQ(QDEndCGContext(port, &c), noErr);
    ShowWindow(ref);
  }
  // The window is a local of the test body, so it is gone before TearDown changes the layout.
  ~FilledWindow() { DisposeWindow(ref); }
};

TEST(DisplayLayout, DefaultIsOneFullHDDisplayAndBadLayoutsChangeNothing) {
  ASSERT_EQ(QorConfigureDisplays(nullptr), kCGErrorSuccess);
  CGDisplayCount n = 0;
  // A maximum of 0 with no array asks for the count alone.
  EXPECT_EQ(CGGetActiveDisplayList(0, nullptr, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 1u);
  CGDirectDisplayID id = CGMainDisplayID();
  EXPECT_NE(id, 0u);
  EXPECT_EQ(CGDisplayPixelsWide(id), 1920u);
  EXPECT_EQ(CGDisplayPixelsHigh(id), 1080u);
  EXPECT_EQ(CGDisplayBitsPerPixel(id), 32u);
  // That is 7680 bytes: four per pixel and no padding at the end of a row. The frame buffer tests
  // index by width on this basis.
  EXPECT_EQ(CGDisplayBytesPerRow(id), 1920u * 4);
  // The strings include a missing width or height, a trailing comma or space, a first display away
  // from the origin, a second one overlapping the first, sizes out of range, and a list of nine
  // displays.
  for (const char *bad : {"1920x", "1920x1080@", "x1080", "1920x1080,", "1920x1080+5+0",
                          "1920x1080,800x600+100+100", "99999x1080", "10x10", "1920x1080@0",
                          "1920x1080 ", "1920x1080@60+0+0,1920x1080,1920x1080,1920x1080,"
                          "1920x1080,1920x1080,1920x1080,1920x1080,1920x1080",
                          "1234567890x1080"}) {
    EXPECT_EQ(QorConfigureDisplays(bad), kCGErrorIllegalArgument) << bad;
    // The count is read again after each refusal, so a layout that was applied in part before its
    // error was found would show up as a different number.
    EXPECT_EQ(CGGetActiveDisplayList(0, nullptr, &n), kCGErrorSuccess);
    EXPECT_EQ(n, 1u) << bad;
  }
  // A display placed nowhere goes right of the one before.
  ASSERT_EQ(QorConfigureDisplays("800x600,640x480@75"), kCGErrorSuccess);
  CGDirectDisplayID two[2];
  ASSERT_EQ(CGGetActiveDisplayList(2, two, &n), kCGErrorSuccess);
  CGRect b = CGDisplayBounds(two[1]);
  // With no position in the string, the second display's x is the first one's width, 800.
  EXPECT_EQ(b.origin.x, 800);
  EXPECT_EQ(b.size.width, 640);
  // Without the fixture, nothing else would undo this layout for the tests that follow.
  EXPECT_EQ(QorConfigureDisplays(nullptr), kCGErrorSuccess);
}

TEST_F(Displays, BoundsAndListsByPointAndRect) {
  CGRect b = CGDisplayBounds(second());
  EXPECT_EQ(b.origin.x, 1920);
  EXPECT_EQ(b.origin.y, 0);
  EXPECT_EQ(b.size.width, 1280);
  EXPECT_EQ(b.size.height, 1024);
  // Display 0 does not exist, and its bounds come back empty.
  EXPECT_EQ(CGDisplayBounds(0).size.width, 0);

  struct Case {
    CGPoint point;
    std::vector<CGDirectDisplayID> expected;
  };
  // Left edges belong to a display and right edges do not: 1919.5 is still on the main display,
  // 1920 is already on the second. NaN lies on no display and is not an error.
  for (const Case &c : std::vector<Case>{{{0, 0}, {main()}},
                                         {{1919.5f, 1079}, {main()}},
                                         {{1920, 0}, {second()}},
                                         {{2000, 1050}, {}},  // below the second display
                                         {{-1, 0}, {}},
                                         {{NAN, 0}, {}}}) {
    // Starting at 99 shows that the call writes the count even when it finds nothing.
    CGDisplayCount n = 99;
    ASSERT_EQ(CGGetDisplaysWithPoint(c.point, 0, nullptr, &n), kCGErrorSuccess);
    // This stops the test on a wrong count, before the loop below indexes the expected list with
    // it.
    ASSERT_EQ(n, c.expected.size()) << c.point.x << "," << c.point.y;
    CGDirectDisplayID found[2] = {};
    ASSERT_EQ(CGGetDisplaysWithPoint(c.point, 2, found, &n), kCGErrorSuccess);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(found[i], c.expected[i]);
  }
  CGDisplayCount n = 0;
  CGDirectDisplayID found[2] = {};
  // The rectangle spans x from 1900 to 1940 and so covers 20 columns of each display.
  EXPECT_EQ(CGGetDisplaysWithRect(CGRectMake(1900, 10, 40, 10), 2, found, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(CGGetDisplaysWithRect(CGRectMake(1900, 10, 40, 10), 1, found, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 1u);  // the maximum caps the list
  EXPECT_EQ(found[0], main());
  EXPECT_EQ(CGGetDisplaysWithRect(CGRectMake(1920, 10, -20, 10), 2, found, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 1u);  // standardized: 1900..1920 lies on the main display alone
  // The second display ends at y = 1024, so a rectangle starting at 1030 lies below it, and from x
  // = 1920 on it is also right of the main one.
  EXPECT_EQ(CGGetDisplaysWithRect(CGRectMake(1920, 1030, 50, 50), 2, found, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 0u);
  // A rectangle of zero width touches no display, even with its corner on one.
  EXPECT_EQ(CGGetDisplaysWithRect(CGRectMake(10, 10, 0, 10), 2, found, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(CGGetActiveDisplayList(2, found, nullptr), kCGErrorIllegalArgument);
}

TEST_F(Displays, ModesAreDictionariesWithTheKeysAndBestModeMatches) {
  CFArrayRef modes = CGDisplayAvailableModes(second());
  ASSERT_NE(modes, 0u);
  CFIndex count = CFArrayGetCount(modes);
  EXPECT_GT(count, 8);
  // No single mode has to satisfy these; they collect over the loop whether a 16-bit mode and a 60
  // hertz mode turned up at all.
  bool saw16 = false, saw60 = false;
  for (CFIndex i = 0; i < count; ++i) {
    auto mode = CFDictionaryRef(CFArrayGetValueAtIndex(modes, i));
    EXPECT_EQ(CFDictionaryGetCount(mode), 9);
    EXPECT_LE(IntValue(mode, kCGDisplayWidth), 1280);
    EXPECT_LE(IntValue(mode, kCGDisplayHeight), 1024);
    int bits = IntValue(mode, kCGDisplayBitsPerPixel);
    // A 32-bit pixel has 8 bits per colour. A 16-bit one has 5, three times 5 being 15 with one
    // bit unused.
    EXPECT_EQ(IntValue(mode, kCGDisplayBitsPerSample), bits == 32 ? 8 : 5);
    EXPECT_EQ(IntValue(mode, kCGDisplaySamplesPerPixel), 3);
    EXPECT_TRUE(IntValue(mode, kCGDisplayIOFlags) & kDisplayModeValidFlag);
    double rate = 0;
    CFNumberGetValue(CFNumberRef(CFDictionaryGetValue(mode, kCGDisplayRefreshRate)),
                     kCFNumberDoubleType, &rate);
    saw16 = saw16 || bits == 16;
    saw60 = saw60 || rate == 60;
    EXPECT_NE(CFDictionaryGetValue(mode, kCGDisplayModeUsableForDesktopGUI), 0u);
  }
  EXPECT_TRUE(saw16 && saw60);
  EXPECT_EQ(QorDisplayModeKey("NoSuchKey"), 0u);

  CFDictionaryRef current = CGDisplayCurrentMode(second());
  EXPECT_EQ(IntValue(current, kCGDisplayWidth), 1280);
  EXPECT_TRUE(IntValue(current, kCGDisplayIOFlags) & kDisplayModeDefaultFlag);
  // The value 7 is neither true nor false, so the check below proves that the call wrote its
  // answer.
  boolean_t exact = 7;
  // The dictionaries are compared by reference: the best match has to be the very object that is
  // the current mode.
  EXPECT_EQ(CGDisplayBestModeForParameters(second(), 32, 1280, 1024, &exact), current);
  EXPECT_EQ(exact, 1u);
  // No mode measures 1000 by 700, so the match is inexact, and the answer is 1024 wide, not
  // smaller than the width asked for.
  CFDictionaryRef near = CGDisplayBestModeForParameters(second(), 32, 1000, 700, &exact);
  EXPECT_EQ(exact, 0u);
  EXPECT_EQ(IntValue(near, kCGDisplayWidth), 1024);
  EXPECT_EQ(IntValue(near, kCGDisplayBitsPerPixel), 32);
  CFDictionaryRef sixty =
      CGDisplayBestModeForParametersAndRefreshRate(second(), 16, 800, 600, 60, &exact);
  EXPECT_EQ(exact, 1u);
  EXPECT_EQ(IntValue(sixty, kCGDisplayBitsPerPixel), 16);
  // Larger than any mode: the current one, no exact match.
  EXPECT_EQ(CGDisplayBestModeForParameters(second(), 32, 4000, 4000, &exact), current);
  EXPECT_EQ(exact, 0u);
  EXPECT_EQ(CGDisplayBestModeForParameters(0, 32, 800, 600, &exact), 0u);
}

TEST_F(Displays, SwitchingModeChangesSizeAndFrameBufferAndKeepsWindows) {
  FilledWindow window(100, 100, 50, 50, 1, 0, 0);
  void *before = CGDisplayBaseAddress(main());
  ASSERT_NE(before, nullptr);
  QorBuffer held{};
  // This reference keeps the old frame buffer's memory valid after the switch; it is given back
  // further down through held.owner.
  ASSERT_TRUE(QorBufferRetainContaining(before, &held));  // a view kept across the switch
  EXPECT_EQ(held.size, 1920u * 1080 * 4);
  boolean_t exact = 0;
  CFDictionaryRef small = CGDisplayBestModeForParameters(main(), 16, 1024, 768, &exact);
  // The numbers that follow hold only for exactly 1024 by 768 at 16 bits, so an inexact match ends
  // the test here.
  ASSERT_TRUE(exact);
  ASSERT_EQ(CGDisplaySwitchToMode(main(), small), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayPixelsWide(main()), 1024u);
  EXPECT_EQ(CGDisplayBitsPerPixel(main()), 16u);
  EXPECT_EQ(CGDisplayBytesPerRow(main()), 2048u);
  EXPECT_EQ(CGDisplayBounds(main()).size.height, 768);
  EXPECT_EQ(CGDisplayCurrentMode(main()), small);
  auto *after = static_cast<const uint16_t *>(CGDisplayBaseAddress(main()));
  ASSERT_NE(after, nullptr);
  // Because the old buffer is still held, its memory cannot have been reused, and a different
  // address really means a new buffer.
  EXPECT_NE(static_cast<const void *>(after), before);
  // Red in x1R5G5B5, where the window still is.
  EXPECT_EQ(after[120 * 1024 + 120], 0x7C00);
  Rect bounds;
  GetWindowBounds(window.ref, kWindowContentRgn, &bounds);
  EXPECT_EQ(bounds.left, 100);
  QorBufferRelease(held.owner);

  // Another display's mode, and a dictionary of no mode, are refused.
  EXPECT_EQ(CGDisplaySwitchToMode(main(), CFDictionaryRef(kCGDisplayWidth)),
            kCGErrorIllegalArgument);
  // The second display's 1280 x 1024 is no mode of the main one's number for it.
  EXPECT_EQ(CGDisplaySwitchToMode(main(), CGDisplayCurrentMode(second())),
            kCGErrorIllegalArgument);
  CFDictionaryRef other = CGDisplayBestModeForParameters(main(), 32, 1920, 1080, &exact);
  ASSERT_EQ(CGDisplaySwitchToMode(main(), other), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayPixelsWide(main()), 1920u);
  EXPECT_EQ(CGDisplaySwitchToMode(0, other), kCGErrorIllegalArgument);
}

TEST_F(Displays, FrameBufferViewReadsWhatTheCompositorDrew) {
  FilledWindow onMain(10, 10, 20, 20, 0, 0, 1);
  // Windows are placed in global coordinates, while the address lookup below takes the display's
  // own: columns 40 to 59 and rows 30 to 49 there, so (45, 35) is inside.
  FilledWindow onSecond(1920 + 40, 30, 20, 20, 0, 1, 0);
  auto *mainPixels = static_cast<const uint32_t *>(CGDisplayBaseAddress(main()));
  ASSERT_NE(mainPixels, nullptr);
  EXPECT_EQ(mainPixels[15 * 1920 + 15], 0xFF0000FFu);
  auto *secondPixels = static_cast<const uint32_t *>(CGDisplayAddressForPosition(second(), 45, 35));
  ASSERT_NE(secondPixels, nullptr);
  EXPECT_EQ(*secondPixels, 0xFF00FF00u);
  // Column 1280 is one past the last, so there is no address for it; the same goes for a negative
  // row.
  EXPECT_EQ(CGDisplayAddressForPosition(second(), 1280, 0), nullptr);
  EXPECT_EQ(CGDisplayAddressForPosition(second(), 0, -1), nullptr);
  EXPECT_EQ(CGDisplayBaseAddress(0), nullptr);
}

TEST_F(Displays, CapturedDisplayShowsItsShieldAboveEveryWindow) {
  FilledWindow window(1920 + 100, 100, 50, 50, 1, 1, 1);
  // In top, left, bottom, right order this is a 50 by 50 square at (200, 200) of the second
  // display, where (210, 210) is sampled below.
  Rect r{200, 1920 + 200, 250, 1920 + 250};
  WindowRef overlay = 0;
  ASSERT_EQ(CreateNewWindow(kOverlayWindowClass, 0, &r, &overlay), noErr);
  ShowWindow(overlay);
  EXPECT_EQ(SnapshotPixel(second(), 120, 120), 0xFFFFFFFFu);
  EXPECT_EQ(CGDisplayCapture(second()), kCGErrorSuccess);
  EXPECT_TRUE(CGDisplayIsCaptured(second()));
  EXPECT_FALSE(CGDisplayIsCaptured(main()));
  EXPECT_EQ(SnapshotPixel(second(), 120, 120), 0xFF000000u);
  // The overlay window is covered as well, which shows the shield lying above that class and not
  // just above plain windows.
  EXPECT_EQ(SnapshotPixel(second(), 210, 210), 0xFF000000u);
  EXPECT_NE(SnapshotPixel(main(), 5, 5), 0xFF000000u);
  EXPECT_GE(CGShieldingWindowLevel(), CGWindowLevelForKey(kCGOverlayWindowLevelKey));
  EXPECT_EQ(CGDisplayRelease(second()), kCGErrorSuccess);
  // The window shows again without being redrawn by the test.
  EXPECT_EQ(SnapshotPixel(second(), 120, 120), 0xFFFFFFFFu);
  EXPECT_EQ(CGCaptureAllDisplays(), kCGErrorSuccess);
  EXPECT_TRUE(CGDisplayIsCaptured(main()) && CGDisplayIsCaptured(second()));
  EXPECT_EQ(CGReleaseAllDisplays(), kCGErrorSuccess);
  EXPECT_FALSE(CGDisplayIsCaptured(main()) || CGDisplayIsCaptured(second()));
  EXPECT_EQ(CGDisplayCapture(0), kCGErrorIllegalArgument);
  DisposeWindow(overlay);
}

TEST_F(Displays, GammaTransferChangesSnapshotsAndIsRestored) {
  FilledWindow window(100, 100, 50, 50, 0.5, 0.5, 0.5);
  uint32_t plain = SnapshotPixel(main(), 120, 120);
  EXPECT_NEAR(int((plain >> 16) & 0xFF), 128, 1);
  // Red inverted, green halved, blue by a two-sample identity.
  float red[] = {1, 0}, green[] = {0, 0.5f}, blue[] = {0, 1};
  // Values between samples are interpolated. For an input of 0.5, red gives 0.5, or about 127,
  // green 0.25, or about 64, and blue stays near 128.
  ASSERT_EQ(CGSetDisplayTransferByTable(main(), 2, red, green, blue), kCGErrorSuccess);
  uint32_t shown = SnapshotPixel(main(), 120, 120);
  EXPECT_NEAR(int((shown >> 16) & 0xFF), 127, 1);
  EXPECT_NEAR(int((shown >> 8) & 0xFF), 64, 1);
  EXPECT_NEAR(int(shown & 0xFF), 128, 1);
  // The frame buffer keeps what the compositor drew; the other display is unchanged.
  auto *fb = static_cast<const uint32_t *>(CGDisplayAddressForPosition(main(), 120, 120));
  EXPECT_EQ(*fb, plain);
  float r[4], g[4], b[4];
  CGTableCount n = 0;
  // There is room for 4 entries, but the count reports the 2 that were set.
  ASSERT_EQ(CGGetDisplayTransferByTable(main(), 4, r, g, b, &n), kCGErrorSuccess);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(g[1], 0.5f);

  // Each colour takes a minimum, a maximum and a gamma. Red is 0.5 squared, 0.25 of 255 or about
  // 64; blue has equal ends, so every input gives 0.2 of 255, which is 51.
  ASSERT_EQ(CGSetDisplayTransferByFormula(main(), 0, 1, 2, 0, 1, 1, 0.2f, 0.2f, 1),
            kCGErrorSuccess);
  shown = SnapshotPixel(main(), 120, 120);
  EXPECT_NEAR(int((shown >> 16) & 0xFF), 64, 2);  // 0.5 squared
  EXPECT_NEAR(int(shown & 0xFF), 51, 1);          // flat at 0.2
  float f[9];
  ASSERT_EQ(CGGetDisplayTransferByFormula(main(), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
                                          &f[7], &f[8]),
            kCGErrorSuccess);
  EXPECT_EQ(f[2], 2);
  EXPECT_EQ(f[6], 0.2f);
  ASSERT_EQ(CGGetDisplayTransferByTable(main(), 1024, nullptr, nullptr, nullptr, &n),
            kCGErrorIllegalArgument);
  EXPECT_EQ(n, 0u);

  const uint8_t bytes[] = {255, 128, 0};
  ASSERT_EQ(CGSetDisplayTransferByByteTable(main(), 3, bytes, bytes, bytes), kCGErrorSuccess);
  // The middle of the three samples is 128, and the window's half-bright green falls almost
  // exactly on it.
  EXPECT_NEAR(int((SnapshotPixel(main(), 120, 120) >> 8) & 0xFF), 128, 1);

  CGDisplayRestoreColorSyncSettings();
  EXPECT_EQ(SnapshotPixel(main(), 120, 120), plain);
  ASSERT_EQ(CGGetDisplayTransferByFormula(main(), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
                                          &f[7], &f[8]),
            kCGErrorSuccess);
  EXPECT_EQ(f[1], 1);
  EXPECT_EQ(f[2], 1);

  // Refused: values outside 0 to 1, a gamma <= 0, counts out of range, NaN.
  float bad[] = {0, 1.5f};
  EXPECT_EQ(CGSetDisplayTransferByTable(main(), 2, bad, green, blue), kCGErrorIllegalArgument);
  EXPECT_EQ(CGSetDisplayTransferByTable(main(), 1, red, green, blue), kCGErrorIllegalArgument);
  EXPECT_EQ(CGSetDisplayTransferByTable(main(), 2, red, nullptr, blue), kCGErrorIllegalArgument);
  EXPECT_EQ(CGSetDisplayTransferByFormula(main(), 0, 1, 0, 0, 1, 1, 0, 1, 1),
            kCGErrorIllegalArgument);
  EXPECT_EQ(CGSetDisplayTransferByFormula(main(), NAN, 1, 1, 0, 1, 1, 0, 1, 1),
            kCGErrorIllegalArgument);
  // The refused calls must leave the restored identity in place, so the pixel is the plain one
  // again.
  EXPECT_EQ(SnapshotPixel(main(), 120, 120), plain);
}

TEST_F(Displays, CursorCountsHidesAndMovesWithinTheDisplay) {
  EXPECT_TRUE(CGCursorIsVisible());
  EXPECT_EQ(CGDisplayHideCursor(main()), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayHideCursor(main()), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayShowCursor(main()), kCGErrorSuccess);
  // Hides are counted: after two hides and one show, one hide is still open.
  EXPECT_FALSE(CGCursorIsVisible());
  EXPECT_EQ(CGDisplayShowCursor(main()), kCGErrorSuccess);
  EXPECT_TRUE(CGCursorIsVisible());
  EXPECT_EQ(CGDisplayShowCursor(main()), kCGErrorSuccess);  // never below visible
  EXPECT_EQ(CGDisplayHideCursor(main()), kCGErrorSuccess);
  // The surplus show above was not saved up, or this single hide would only have cancelled it.
  EXPECT_FALSE(CGCursorIsVisible());
  EXPECT_EQ(CGDisplayShowCursor(main()), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayHideCursor(0), kCGErrorIllegalArgument);

  EXPECT_EQ(CGDisplayMoveCursorToPoint(second(), CGPointMake(10, 20)), kCGErrorSuccess);
  // The point is given relative to the second display, so 10 becomes 1920 + 10 in global
  // coordinates.
  EXPECT_EQ(QorCursorLocation().x, 1930);
  EXPECT_EQ(QorCursorLocation().y, 20);
  EXPECT_EQ(CGDisplayMoveCursorToPoint(second(), CGPointMake(5000, -5)), kCGErrorSuccess);
  // A point outside is moved to the nearest edge pixel: 5000 becomes column 1279 and -5 becomes
  // row 0. NaN has no nearest pixel and is refused below.
  EXPECT_EQ(QorCursorLocation().x, 1920 + 1279);
  EXPECT_EQ(QorCursorLocation().y, 0);
  EXPECT_EQ(CGDisplayMoveCursorToPoint(second(), CGPointMake(NAN, 0)), kCGErrorIllegalArgument);
}

TEST_F(Displays, LastMouseDeltaComesFromDispatchedMoves) {
  // Starting at 9 proves that the call writes zeros when there has been no movement.
  CGMouseDelta dx = 9, dy = 9;
  CGGetLastMouseDelta(&dx, &dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  ASSERT_EQ(QorPostMouseEvent(kEventMouseMoved, 100, 100, 0, 0, 0), noErr);
  ASSERT_EQ(QorPostMouseEvent(kEventMouseMoved, 130, 90, 0, 0, 0), noErr);
  CGGetLastMouseDelta(&dx, &dy);
  EXPECT_EQ(dx, 0);  // posted, not yet dispatched
  QorDispatchQueuedEvents();
  CGGetLastMouseDelta(&dx, &dy);
  // The delta is the last position minus the one before: 130 - 100 = 30 and 90 - 100 = -10.
  EXPECT_EQ(dx, 30);
  EXPECT_EQ(dy, -10);
}

TEST_F(Displays, BeamRunsWithinTheFrameAndThePaletteIsAbsent) {
  EXPECT_FALSE(CGDisplayCanSetPalette(main()));
  // The frame has 1080 + 45 = 1125 lines, more than are visible, so the beam position runs from 0
  // to 1124.
  uint32_t lines = 1080 + 1080 / 24;
  for (int i = 0; i < 20; ++i) EXPECT_LT(CGDisplayBeamPosition(main()), lines);
  // Most of the frame: whatever the clock says, the wait ends.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(CGDisplayWaitForBeamPositionOutsideLines(main(), 1, lines - 2), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayWaitForBeamPositionOutsideLines(main(), 0, lines - 1),
            kCGErrorIllegalArgument);
  EXPECT_EQ(CGDisplayWaitForBeamPositionOutsideLines(main(), 500, 400), kCGErrorIllegalArgument);
  EXPECT_EQ(CGDisplayWaitForBeamPositionOutsideLines(0, 1, 2), kCGErrorIllegalArgument);
}

}  // namespace
