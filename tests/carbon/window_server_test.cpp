/*
 * Drives windows, window groups, ports, events and the Dock, and checks most drawing by reading
 * pixels of the composited screen. Drawing goes into a window's port through a Quartz context and
 * reaches the screen when the bracket ends or the port is flushed; composition then stacks the
 * visible windows by group level and order. Input events are posted to the main queue and
 * dispatched to handlers on window or application targets. The screen and window list are shared
 * by the tests, so each test has to dispose of its windows and remove handlers that would outlive
 * it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "carbon/CarbonEvents.h"
#include "carbon/Dock.h"
#include "carbon/MacWindows.h"
#include "corefoundation/CFBase.h"
#include "corefoundation/CFData.h"
#include "quartz/CGBitmapContext.h"
#include "quartz/CGColorSpace.h"
#include "quartz/CGContext.h"
#include "quartz/CGDataProvider.h"
#include "quartz/CGImage.h"

namespace {

// A window disposed at the end of the test.
struct TestWindow {
  WindowRef ref = 0;
  // Takes left before top, while Rect stores top first. EXPECT is used because the ASSERT macros
  // do not compile in a constructor.
  TestWindow(WindowClass c, SInt16 left, SInt16 top, SInt16 width, SInt16 height,
             WindowAttributes attributes = 0) {
    Rect r{top, left, SInt16(top + height), SInt16(left + width)};
    EXPECT_EQ(CreateNewWindow(c, attributes, &r, &ref), noErr);
  }
  // Several windows in one test are disposed of in reverse order of declaration.
  ~TestWindow() { DisposeWindow(ref); }
};

// Fills a window's content with one colour through its port's Quartz bracket.
void fill(WindowRef w, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  CGrafPtr port = GetWindowPort(w);
  CGContextRef c = 0;
  ASSERT_EQ(QDBeginCGContext(port, &c), noErr);
  Rect bounds;
  // Port bounds start at 0, 0 here, so right and bottom serve as the width and height to fill.
  GetPortBounds(port, &bounds);
  CGContextSetRGBFillColor(c, r, g, b, a);
  CGContextFillRect(c, CGRectMake(0, 0, bounds.right, bounds.bottom));
  ASSERT_EQ(QDEndCGContext(port, &c), noErr);
  EXPECT_EQ(c, 0u);
}

// The composited screen's pixel, 0xAARRGGBB.
uint32_t screenPixel(int x, int y) {
  const uint32_t *screen = QorCompositeScreen();
  // The screen is stored row by row without padding, so x and y must lie within it. With no screen
  // the result is 0, which cannot be mistaken for an opaque pixel.
  return screen ? screen[size_t(y) * kQorMainScreenWidth + size_t(x)] : 0;
}

// Shift 16 picks red, 8 green and 0 blue.
int channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

TEST(WindowLevels, KeysGiveQuartzLevels) {
  struct Case {
    CGWindowLevelKey key;
    CGWindowLevel level;
  };
  // Key order is not level order, so each key is listed with its own level. The two keys outside
  // the valid range, -1 and the key count, give 0, the same as the normal level.
  const Case cases[] = {{kCGBaseWindowLevelKey, INT32_MIN},
                        {kCGMinimumWindowLevelKey, INT32_MIN + 1},
                        {kCGDesktopWindowLevelKey, INT32_MIN + 21},
                        {kCGNormalWindowLevelKey, 0},
                        {kCGFloatingWindowLevelKey, 3},
                        {kCGDockWindowLevelKey, 20},
                        {kCGModalPanelWindowLevelKey, 8},
                        {kCGOverlayWindowLevelKey, 102},
                        {kCGMaximumWindowLevelKey, INT32_MAX - 16},
                        {kCGCursorWindowLevelKey, INT32_MAX - 17},
                        {kCGAssistiveTechHighWindowLevelKey, 1500},
                        {-1, 0},
                        {kCGNumberOfWindowLevelKeys, 0}};
  for (const Case &c : cases) EXPECT_EQ(CGWindowLevelForKey(c.key), c.level) << c.key;
}

TEST(Windows, BoundsPortAndFrame) {
  // Left 100 plus width 200 gives right 300, and top 50 plus height 80 gives bottom 130.
  TestWindow w(kDocumentWindowClass, 100, 50, 200, 80);
  Rect content, structure, port;
  ASSERT_EQ(GetWindowBounds(w.ref, kWindowContentRgn, &content), noErr);
  EXPECT_EQ(content.top, 50);
  EXPECT_EQ(content.left, 100);
  EXPECT_EQ(content.bottom, 130);
  EXPECT_EQ(content.right, 300);
  ASSERT_EQ(GetWindowBounds(w.ref, kWindowStructureRgn, &structure), noErr);
  // The structure region adds the frame around the content: title bar and border above, and one
  // pixel at the right, so 300 becomes 301.
  EXPECT_EQ(structure.top, 50 - kQorTitleBarHeight - kQorFrameBorder);
  EXPECT_EQ(structure.right, 301);
  GetPortBounds(GetWindowPort(w.ref), &port);
  EXPECT_EQ(port.right, 200);
  EXPECT_EQ(port.bottom, 80);
  // A new window stays hidden until ShowWindow is called.
  EXPECT_FALSE(IsWindowVisible(w.ref));

  // A new size gives a new port that keeps the old pixels.
  CGrafPtr before = GetWindowPort(w.ref);
  // Marks one pixel so that the port made by the resize can be checked for the copied content.
  ASSERT_TRUE(QorSetPixelARGB(before, 3, 4, 0xFF112233));
  SizeWindow(w.ref, 300, 90, false);
  CGrafPtr after = GetWindowPort(w.ref);
  // Code that keeps a port across a size change holds the old one and must call GetWindowPort
  // again.
  EXPECT_NE(after, before);
  GetPortBounds(after, &port);
  EXPECT_EQ(port.right, 300);
  uint32_t pixel = 0;
  EXPECT_TRUE(QorGetPixelARGB(after, 3, 4, &pixel));
  EXPECT_EQ(pixel, 0xFF112233u);

  // Bad input is refused, not applied.
  Rect empty{10, 10, 10, 20};
  EXPECT_EQ(SetWindowBounds(w.ref, kWindowContentRgn, &empty), paramErr);
  // The update region has no bounds to ask for through this call, so it is refused like a bad
  // rectangle.
  EXPECT_EQ(GetWindowBounds(w.ref, kWindowUpdateRgn, &content), paramErr);
  Rect r{0, 0, 10, 10};
  WindowRef none = 0;
  EXPECT_EQ(CreateNewWindow(99, 0, &r, &none), errUnrecognizedWindowClass);
  EXPECT_EQ(none, 0u);
}

TEST(Windows, DisposedWindowNamesNone) {
  WindowRef w = 0;
  Rect r{0, 0, 10, 10};
  ASSERT_EQ(CreateNewWindow(kOverlayWindowClass, 0, &r, &w), noErr);
  CFRetain(w);  // host code keeping a reference does not keep the window on the screen
  DisposeWindow(w);
  EXPECT_FALSE(IsValidWindowPtr(w));
  EXPECT_EQ(GetWindowPort(w), 0u);
  EXPECT_EQ(GetWindowEventTarget(w), 0u);
  Rect out;
  EXPECT_EQ(GetWindowBounds(w, kWindowContentRgn, &out), paramErr);
  // Balances the CFRetain above; the window was already invalid before this.
  CFRelease(w);
}

TEST(Windows, AttributesAndAlpha) {
  TestWindow w(kOverlayWindowClass, 0, 0, 10, 10, kWindowIgnoreClicksAttribute);
  WindowAttributes a = 0;
  ASSERT_EQ(GetWindowAttributes(w.ref, &a), noErr);
  EXPECT_EQ(a, UInt32(kWindowIgnoreClicksAttribute));
  // The second argument lists attributes to set and the third those to clear, so one call swaps
  // the two.
  ChangeWindowAttributes(w.ref, kWindowNoShadowAttribute, kWindowIgnoreClicksAttribute);
  GetWindowAttributes(w.ref, &a);
  EXPECT_EQ(a, UInt32(kWindowNoShadowAttribute));
  CGFloat alpha = 0;
  // Values above 1 are clamped to 1.
  SetWindowAlpha(w.ref, 2);
  GetWindowAlpha(w.ref, &alpha);
  EXPECT_EQ(alpha, 1);
  SetWindowAlpha(w.ref, 0.25);
  GetWindowAlpha(w.ref, &alpha);
  EXPECT_FLOAT_EQ(alpha, 0.25);
  EXPECT_EQ(GetWindowAttributes(0, &a), errInvalidWindowPtr);
}

// Returns the windows on the screen from back to front. The first call, with no buffer, gives the
// count; the second fills a vector of that size.
std::vector<WindowRef> stacking() {
  std::vector<WindowRef> order(size_t(QorCopyWindowsBackToFront(nullptr, 0)));
  QorCopyWindowsBackToFront(order.data(), CFIndex(order.size()));
  return order;
}

TEST(WindowGroups, LevelThenOrder) {
  TestWindow a(kDocumentWindowClass, 10, 40, 50, 50), b(kDocumentWindowClass, 20, 40, 50, 50),
      floating(kFloatingWindowClass, 30, 40, 50, 50);
  // The windows are shown in the reverse of their creation order, yet the list follows creation
  // order: showing a window does not raise it.
  ShowWindow(floating.ref);
  ShowWindow(b.ref);
  ShowWindow(a.ref);
  EXPECT_EQ(stacking(), (std::vector<WindowRef>{a.ref, b.ref, floating.ref}));
  // Selecting raises a above b but not above the floating window, whose level is higher.
  SelectWindow(a.ref);
  EXPECT_EQ(stacking(), (std::vector<WindowRef>{b.ref, a.ref, floating.ref}));

  // A group of its own at a level under normal puts b at the back whatever its order.
  WindowGroupRef low = 0;
  ASSERT_EQ(CreateWindowGroup(0, &low), noErr);
  // Starts at 7 so that the 0 expected below must come from the call.
  CGWindowLevel level = 7;
  EXPECT_EQ(GetWindowGroupLevel(low, &level), noErr);
  EXPECT_EQ(level, 0);  // no level of its own yet
  SetWindowGroupLevel(low, -5);
  SetWindowGroup(b.ref, low);
  // Selecting b would bring it in front of a if order counted before level. At level -5 it stays
  // at the back.
  SelectWindow(b.ref);
  EXPECT_EQ(stacking(), (std::vector<WindowRef>{b.ref, a.ref, floating.ref}));
  EXPECT_EQ(GetWindowGroup(b.ref), low);
  // Moving b leaves a in the default group for its class.
  EXPECT_EQ(GetWindowGroup(a.ref), GetWindowGroupOfClass(kDocumentWindowClass));
  ReleaseWindowGroup(low);  // the window's membership keeps it
  EXPECT_EQ(GetWindowGroupLevel(low, &level), noErr);
  EXPECT_EQ(level, -5);
}

TEST(WindowGroups, MoveTogetherLayerTogetherHideOnCollapse) {
  TestWindow target(kDocumentWindowClass, 100, 100, 200, 100),
      overlay(kOverlayWindowClass, 120, 110, 50, 20), other(kDocumentWindowClass, 400, 100, 50, 50);
  WindowGroupRef group = 0;
  ASSERT_EQ(CreateWindowGroup(kWindowGroupAttrMoveTogether | kWindowGroupAttrLayerTogether |
                                  kWindowGroupAttrHideOnCollapse,
                              &group),
            noErr);
  ASSERT_EQ(SetWindowGroupParent(group, GetWindowGroup(target.ref)), noErr);
  // The group's parent is already the document class group, so making it that group's parent would
  // close a loop.
  EXPECT_EQ(SetWindowGroupParent(GetWindowGroupOfClass(kDocumentWindowClass), group),
            errInvalidWindowGroup);  // a cycle
  SetWindowGroup(target.ref, group);
  SetWindowGroup(overlay.ref, group);
  EXPECT_EQ(CFGetRetainCount(group), 1 + 2);  // the creator's, and two members
  for (WindowRef w : {target.ref, overlay.ref, other.ref}) ShowWindow(w);

  // The target moves by 30 across and 50 down, so the overlay goes from 120, 110 to 150, 160 with
  // its size unchanged.
  MoveWindow(target.ref, 130, 150, false);
  Rect r;
  GetWindowBounds(overlay.ref, kWindowContentRgn, &r);
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 160);
  EXPECT_EQ(r.right - r.left, 50);

  SelectWindow(other.ref);
  // With the layer-together attribute, selecting the target brings the overlay forward too, and
  // the overlay stays above it.
  SelectWindow(target.ref);
  EXPECT_EQ(stacking(), (std::vector<WindowRef>{other.ref, target.ref, overlay.ref}));

  // Collapsing the target also hides the overlay, because the group has the hide-on-collapse
  // attribute. Expanding restores both in their earlier places.
  ASSERT_EQ(CollapseWindow(target.ref, true), noErr);
  EXPECT_EQ(stacking(), (std::vector<WindowRef>{other.ref}));
  CollapseWindow(target.ref, false);
  EXPECT_EQ(stacking(), (std::vector<WindowRef>{other.ref, target.ref, overlay.ref}));
  ReleaseWindowGroup(group);
}

TEST(Ports, BracketIsOneAtATimeAndFlushes) {
  TestWindow w(kOverlayWindowClass, 500, 300, 40, 40);
  ShowWindow(w.ref);
  CGrafPtr port = GetWindowPort(w.ref);
  CGContextRef first = 0, second = 0;
  ASSERT_EQ(QDBeginCGContext(port, &first), noErr);
  // A port has one open bracket at most; the refused call leaves the output at 0.
  EXPECT_EQ(QDBeginCGContext(port, &second), paramErr);
  EXPECT_EQ(second, 0u);
  CGContextRef other = 0;
  // Unlike a bracket, a context made directly for the port is allowed while a bracket is open. The
  // caller still owns it after the refused end call and releases it.
  ASSERT_EQ(CreateCGContextForPort(port, &other), noErr);
  EXPECT_NE(QDEndCGContext(port, &other), noErr);  // not the bracket's context
  CGContextRelease(other);
  // Drawing reaches the screen when the bracket ends, not before.
  CGContextSetRGBFillColor(first, 1, 0, 0, 1);
  CGContextFillRect(first, CGRectMake(0, 0, 40, 40));
  // The screen is opaque here already, so the next check is about colour: the red must not show
  // yet.
  EXPECT_EQ(screenPixel(510, 310) >> 24, 0xFFu);
  EXPECT_NE(screenPixel(510, 310), 0xFFFF0000u);
  ASSERT_EQ(QDEndCGContext(port, &first), noErr);
  EXPECT_EQ(screenPixel(510, 310), 0xFFFF0000u);

  // A context of the caller's shows with QDFlushPortBuffer.
  ASSERT_EQ(CreateCGContextForPort(port, &other), noErr);
  CGContextSetRGBFillColor(other, 0, 0, 1, 1);
  // Quartz y 0 to 20 is the lower half of a 40-pixel window at top 300, so screen rows 320 to 339.
  // Row 335 turns blue on flushing, while row 305 stays red.
  CGContextFillRect(other, CGRectMake(0, 0, 40, 20));  // the bottom half (Quartz y up)
  EXPECT_EQ(screenPixel(510, 335), 0xFFFF0000u);
  QDFlushPortBuffer(port, 0);
  EXPECT_EQ(screenPixel(510, 335), 0xFF0000FFu);
  EXPECT_EQ(screenPixel(510, 305), 0xFFFF0000u);
  CGContextRelease(other);

  EXPECT_EQ(QDBeginCGContext(0, &first), paramErr);
  GrafPtr current = 0;
  SetPort(port);
  GetPort(&current);
  EXPECT_EQ(current, port);
}

TEST(Composition, OverlayAlphaOverDocumentAndUndrawnContent) {
  // Both windows cover the same square, so each screen pixel there mixes the overlay with the
  // document.
  TestWindow doc(kDocumentWindowClass, 600, 400, 100, 100),
      overlay(kOverlayWindowClass, 600, 400, 100, 100);
  fill(doc.ref, 0, 0, 1, 1);
  // The overlay draws its left half only, opaque red, shown at alpha 0.5.
  CGrafPtr port = GetWindowPort(overlay.ref);
  CGContextRef c = 0;
  ASSERT_EQ(QDBeginCGContext(port, &c), noErr);
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 50, 100));
  QDEndCGContext(port, &c);
  // Window alpha is applied when the screen is composed, so it affects content that was drawn
  // earlier.
  SetWindowAlpha(overlay.ref, 0.5);
  ShowWindow(doc.ref);
  ShowWindow(overlay.ref);
  // Column 620 falls in the drawn left half of the overlay and column 680 in the half left
  // undrawn.
  uint32_t covered = screenPixel(620, 450), undrawn = screenPixel(680, 450);
  EXPECT_EQ(covered >> 24, 0xFFu);
  // Half of 255 is 127.5, so red and blue may round either way; the tolerance of 2 allows for
  // that.
  EXPECT_NEAR(channel(covered, 16), 128, 2);
  EXPECT_EQ(channel(covered, 8), 0);
  EXPECT_NEAR(channel(covered, 0), 127, 2);
  // Undrawn overlay content is transparent, so the document's blue comes through unchanged.
  EXPECT_EQ(undrawn, 0xFF0000FFu);
  // The frame's title bar is above the content.
  EXPECT_NE(screenPixel(650, 400 - 10), screenPixel(650, 450));
  HideWindow(overlay.ref);
  EXPECT_EQ(screenPixel(620, 450), 0xFF0000FFu);
  // The snapshot is an offscreen world of its own, which the test reads like any other and must
  // dispose of.
  GWorldPtr snapshot = QorCopyScreenImage();
  uint32_t pixel = 0;
  ASSERT_TRUE(QorGetPixelARGB(snapshot, 620, 450, &pixel));
  EXPECT_EQ(pixel, 0xFF0000FFu);
  DisposeGWorld(snapshot);
}

// Handlers record their calls here and answer what the test asks.
struct Probe {
  std::vector<int> calls;
  // Returned by handler 2 when passOn is false; otherwise the result comes from the next handler.
  OSStatus answer = eventNotHandledErr;
  bool passOn = true;
  // Keeps its previous value for events without a mouse location, such as window events.
  HIPoint where{0, 0};
  // Handler to remove during the next call, or 0 for none.
  EventHandlerRef removeOnCall = 0;
};

// Each Id gives a separate function, so the numbers in calls tell which handlers ran and in what
// order.
template <int Id>
OSStatus recordingHandler(EventHandlerCallRef call, EventRef event, void *data) {
  // The data pointer is the Probe given at installation, which must live as long as the handler
  // stays installed.
  auto *probe = static_cast<Probe *>(data);
  probe->calls.push_back(Id);
  GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof probe->where,
                    nullptr, &probe->where);
  if (probe->removeOnCall) {
    RemoveEventHandler(probe->removeOnCall);
    // Cleared so that a later event does not remove the same handler twice.
    probe->removeOnCall = 0;
  }
  if (Id == 2 && !probe->passOn) return probe->answer;
  // Passes the event along and returns whatever the rest of the chain answers.
  return CallNextEventHandler(call, event);
}

TEST(Events, ParametersCheckNameTypeAndSize) {
  EventRef e = 0;
  ASSERT_EQ(CreateEvent(0, kEventClassMouse, kEventMouseDown, 0, 0, &e), noErr);
  EXPECT_EQ(GetEventClass(e), UInt32(kEventClassMouse));
  EXPECT_EQ(GetEventKind(e), UInt32(kEventMouseDown));
  UInt16 button = 2;
  ASSERT_EQ(SetEventParameter(e, kEventParamMouseButton, typeMouseButton, 2, &button), noErr);
  UInt16 got = 0;
  UInt32 size = 0;
  EventParamType type = 0;
  EXPECT_EQ(GetEventParameter(e, kEventParamMouseButton, typeMouseButton, &type, 2, &size, &got),
            noErr);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(type, UInt32(typeMouseButton));
  UInt32 wide = 0;
  // The parameter exists, but asking for it as another type gives the same error as asking for one
  // that was not set.
  EXPECT_EQ(GetEventParameter(e, kEventParamMouseButton, typeUInt32, nullptr, 4, nullptr, &wide),
            eventParameterNotFoundErr);
  EXPECT_EQ(GetEventParameter(e, kEventParamClickCount, typeUInt32, nullptr, 4, nullptr, &wide),
            eventParameterNotFoundErr);
  UInt8 small = 0;
  // One byte cannot hold the two-byte button value, and the call refuses rather than return part
  // of it.
  EXPECT_EQ(
      GetEventParameter(e, kEventParamMouseButton, typeMouseButton, nullptr, 1, nullptr, &small),
      paramErr);
  ReleaseEvent(e);
  // After the release the event names nothing, and its kind reads as 0.
  EXPECT_EQ(GetEventKind(e), 0u);
}

TEST(Events, NewestFirstThenStandardAndRemovalOnTheWay) {
  TestWindow w(kOverlayWindowClass, 0, 0, 10, 10);
  Probe probe;
  EventTypeSpec shown{kEventClassWindow, kEventWindowShown};
  EventHandlerRef older = 0, newer = 0;
  ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(w.ref), recordingHandler<1>, 1, &shown, &probe,
                                &older),
            noErr);
  ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(w.ref), recordingHandler<2>, 1, &shown, &probe,
                                &newer),
            noErr);
  ShowWindow(w.ref);
  // The handler installed last runs first and passes the event to the older one.
  EXPECT_EQ(probe.calls, (std::vector<int>{2, 1}));

  // The newer handler removes the older one while the event is on its way: it is skipped.
  probe.calls.clear();
  probe.removeOnCall = older;
  HideWindow(w.ref);  // not installed for hidden
  ShowWindow(w.ref);
  EXPECT_EQ(probe.calls, (std::vector<int>{2}));
  // Just the newer handler is left to remove, since the older one was removed during the event.
  EXPECT_EQ(RemoveEventHandler(newer), noErr);
  probe.calls.clear();
  HideWindow(w.ref);
  ShowWindow(w.ref);
  EXPECT_TRUE(probe.calls.empty());

  // The standard handler answers the regions: an overlay's opaque region is empty.
  RgnHandle rgn = NewRgn();
  // Starts as a nonempty region so that the empty result below must come from the call.
  SetRectRgn(rgn, 1, 1, 5, 5);
  EXPECT_EQ(GetWindowRegion(w.ref, kWindowOpaqueRgn, rgn), noErr);
  EXPECT_TRUE(EmptyRgn(rgn));
  EXPECT_EQ(GetWindowRegion(w.ref, kWindowContentRgn, rgn), noErr);
  Rect r;
  GetRegionBounds(rgn, &r);
  // The window is 10 wide at left 0, so its content region ends at 10.
  EXPECT_EQ(r.right, 10);
  DisposeRgn(rgn);
}

TEST(Events, ClicksGoToTheTopmostWindowThatTakesThem) {
  // The overlay covers the document completely but ignores clicks, so a click there has to reach
  // the document.
  TestWindow below(kDocumentWindowClass, 800, 500, 100, 100),
      overlay(kOverlayWindowClass, 800, 500, 100, 100, kWindowIgnoreClicksAttribute);
  ShowWindow(below.ref);
  ShowWindow(overlay.ref);
  Probe belowProbe, overlayProbe, appProbe;
  EventTypeSpec down{kEventClassMouse, kEventMouseDown};
  EventHandlerRef h1 = 0, h2 = 0, h3 = 0;
  InstallEventHandler(GetWindowEventTarget(below.ref), recordingHandler<1>, 1, &down, &belowProbe,
                      &h1);
  InstallEventHandler(GetWindowEventTarget(overlay.ref), recordingHandler<2>, 1, &down,
                      &overlayProbe, &h2);
  InstallEventHandler(GetApplicationEventTarget(), recordingHandler<3>, 1, &down, &appProbe, &h3);

  ASSERT_EQ(QorPostMouseEvent(kEventMouseDown, 810, 520, 0, 1, 1), noErr);
  // Posting only queues the event; the handlers run during the dispatch call.
  EXPECT_EQ(GetNumEventsInQueue(GetMainEventQueue()), 1u);
  EXPECT_EQ(QorDispatchQueuedEvents(), 1u);
  EXPECT_EQ(belowProbe.calls.size(), 1u);
  EXPECT_TRUE(overlayProbe.calls.empty());
  // The location is in screen coordinates, not relative to the window's corner at 800, 500.
  EXPECT_EQ(belowProbe.where.x, 810);
  EXPECT_EQ(belowProbe.where.y, 520);
  EXPECT_EQ(appProbe.calls.size(), 1u);  // unhandled by the window: on to the application

  // Clears the ignore-clicks attribute, so the overlay now takes clicks ahead of the document.
  ChangeWindowAttributes(overlay.ref, 0, kWindowIgnoreClicksAttribute);
  overlayProbe.passOn = false;
  overlayProbe.answer = noErr;  // consumed
  QorPostMouseEvent(kEventMouseDown, 805, 505, 0, 1, 1);
  QorDispatchQueuedEvents();
  // The overlay returned noErr without passing the event on, so the other two counts stay at 1.
  EXPECT_EQ(overlayProbe.calls.size(), 1u);
  EXPECT_EQ(belowProbe.calls.size(), 1u);
  EXPECT_EQ(appProbe.calls.size(), 1u);

  // Outside every window: the application target only.
  QorPostMouseEvent(kEventMouseDown, 5, 5, 0, 1, 1);
  QorDispatchQueuedEvents();
  EXPECT_EQ(appProbe.calls.size(), 2u);
  // An unknown mouse event kind is refused when it is posted.
  EXPECT_EQ(QorPostMouseEvent(99, 0, 0, 0, 0, 0), eventKindIncorrectErr);
  // The handlers point to probes on this test's stack, and the application target outlives the
  // test, so they must go before the function returns.
  RemoveEventHandler(h1);
  RemoveEventHandler(h2);
  RemoveEventHandler(h3);
}

// Builds an opaque image of one colour, with 3 bytes per pixel and unpadded rows of w * 3 bytes.
// The caller releases it.
CGImageRef solidImage(size_t w, size_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<UInt8> rgb;
  for (size_t i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {r, g, b});
  // CFDataCreate copies the bytes, so the vector may go away while the image is in use.
  CFDataRef data = CFDataCreate(0, rgb.data(), CFIndex(rgb.size()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(w, h, 8, 24, w * 3, space, kCGImageAlphaNone, provider, nullptr,
                                   false, kCGRenderingIntentDefault);
  // The image holds its own references to what it needs, so the ones created here are dropped.
  CFRelease(space);
  CFRelease(provider);
  CFRelease(data);
  return image;
}

TEST(Dock, ApplicationTileAndCollapsedWindows) {
  Rect tile;
  ASSERT_TRUE(QorDockTileBounds(0, &tile));
  int cx = (tile.left + tile.right) / 2, cy = (tile.top + tile.bottom) / 2;
  // Remembers the standard tile's colour at its centre, to compare after the tile is restored.
  uint32_t standard = screenPixel(cx, cy);
  CGImageRef green = solidImage(16, 16, 0, 255, 0);
  ASSERT_EQ(SetApplicationDockTileImage(green), noErr);
  EXPECT_EQ(screenPixel(cx, cy), 0xFF00FF00u);
  // A point near the corner matches as well as the centre, so the 16-pixel image is scaled up to
  // fill the tile.
  EXPECT_EQ(screenPixel(tile.left + 1, tile.top + 1), 0xFF00FF00u);
  ASSERT_EQ(RestoreApplicationDockTileImage(), noErr);
  EXPECT_EQ(screenPixel(cx, cy), standard);
  EXPECT_EQ(SetApplicationDockTileImage(0), paramErr);

  TestWindow w(kDocumentWindowClass, 50, 60, 100, 100);
  CGrafPtr port = 0;
  // A window that is not collapsed has no Dock tile to draw in, and the port stays 0.
  EXPECT_EQ(CreateQDContextForCollapsedWindowDockTile(w.ref, &port), windowWrongStateErr);
  EXPECT_EQ(port, 0u);
  EXPECT_EQ(QorDockTileCount(), 1);
  ASSERT_EQ(CollapseWindow(w.ref, true), noErr);
  // Collapsing adds a second tile after the application's, which has index 0.
  EXPECT_EQ(QorDockTileCount(), 2);
  ASSERT_EQ(CreateQDContextForCollapsedWindowDockTile(w.ref, &port), noErr);
  CGContextRef c = 0;
  ASSERT_EQ(QDBeginCGContext(port, &c), noErr);
  CGContextDrawImage(c, CGRectMake(0, 0, 16, 16), green);
  QDEndCGContext(port, &c);
  // Hands the tile's port back once drawing is done; the tile keeps what was drawn, as the pixels
  // read below show.
  EXPECT_EQ(ReleaseQDContextForCollapsedWindowDockTile(w.ref, port), noErr);
  ASSERT_TRUE(QorDockTileBounds(1, &tile));
  // The tile's bottom-left 16 pixels show at half size in the Dock.
  EXPECT_EQ(screenPixel(tile.left + 2, tile.bottom - 3), 0xFF00FF00u);
  // At half size the green square covers 8 by 8 pixels in the bottom-left corner, so this point
  // lies well outside it and shows the window's own content.
  EXPECT_EQ(screenPixel(tile.left + 32, tile.top + 10), 0xFFFFFFFFu);  // the white content
  CGImageRelease(green);
}

}  // namespace
