// OverlayWindowQor through the runtime: geometry, attributes, levels, events into host code,
// attachment to host windows, teardown, and what the screen shows.
#include <vector>

#include "WindowFixture.h"
#include "corefoundation/CFBase.h"

namespace {

using OverlayTest = WindowTest;

// NewOverlay and SetBounds take left, top, width and height, while Carbon's Rect holds four edges.
// So 100, 50, 200, 80 must read back as right 100 + 200 = 300 and bottom 50 + 80 = 130. The new
// window is still hidden, and Release starts out true.
TEST_F(OverlayTest, CreateAndGeometry) {
  qorrt::Object o = NewOverlay(100, 50, 200, 80);
  Rect r = Content(o);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.bottom, 130);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(Int(o, "Left"), 100);
  EXPECT_EQ(Int(o, "Top"), 50);
  EXPECT_EQ(Int(o, "Width"), 200);
  EXPECT_EQ(Int(o, "Height"), 80);
  EXPECT_TRUE(rt.getProperty(o, "Release").asBoolean());
  EXPECT_EQ(QorGetWindowClass(Handle(o)), WindowClass(kOverlayWindowClass));
  EXPECT_FALSE(IsWindowVisible(Handle(o)));

  // The edges and the sizes are set one at a time, and each setter has to rebuild the rectangle
  // around the value it was not given. A setter that wrote just one edge of the Rect would turn a
  // move into a resize here.
  rt.setProperty(o, "Left", 10);  // keeps the width
  EXPECT_EQ(Int(o, "Left"), 10);
  EXPECT_EQ(Int(o, "Width"), 200);
  rt.setProperty(o, "Width", 50);  // keeps the left edge
  EXPECT_EQ(Int(o, "Left"), 10);
  EXPECT_EQ(Int(o, "Width"), 50);
  rt.setProperty(o, "Top", 20);
  rt.setProperty(o, "Height", 30);
  EXPECT_EQ(Int(o, "Top"), 20);
  EXPECT_EQ(Int(o, "Height"), 30);
  // All four values change in one call: right becomes 300 + 64 = 364 and bottom 400 + 32 = 432.
  Call(o, "SetBounds", {300, 400, 64, 32});
  r = Content(o);
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.top, 400);
  EXPECT_EQ(r.right, 364);
  EXPECT_EQ(r.bottom, 432);

  // A second Create replaces the window.
  WindowRef first = Handle(o);
  // The old handle is kept in first so that the check below can show the replaced window was
  // disposed, not merely forgotten by the object.
  EXPECT_EQ(Call(o, "Create", {0, 0, 10, 10}).asInteger(), 0);
  EXPECT_NE(Handle(o), first);
  EXPECT_FALSE(IsValidWindowPtr(first));
  // An empty rectangle gives the Window Manager's error and no window.
  EXPECT_EQ(Call(o, "Create", {0, 0, 0, 10}).asInteger(), paramErr);
  // The failed Create also costs the object the 10 by 10 window it had: the handle is 0, and the
  // geometry getters answer 0 instead of failing.
  EXPECT_EQ(Handle(o), 0u);
  EXPECT_EQ(Int(o, "Width"), 0);
}

TEST_F(OverlayTest, AttributesAndTransparency) {
  // An object without a window still answers its getters: fully opaque, and false for each of the
  // four attributes.
  qorrt::Object empty = rt.newInstance("OverlayWindowQor");
  EXPECT_EQ(Call(empty, "Transparency").asSingle(), 1.0f);
  for (const char *name : {"HasNoShadow", "IgnoreClicks", "HideOnSuspend", "HideOnFullScreen"})
    EXPECT_FALSE(Call(empty, name).asBoolean()) << name;

  qorrt::Object o = NewOverlay(0, 0, 10, 10);
  // Create turns this one on by itself, so tests that want the overlay to receive clicks must
  // switch it off first.
  EXPECT_TRUE(Call(o, "IgnoreClicks").asBoolean());
  struct Case {
    const char *name;
    WindowAttributes bit;
  };
  // Each attribute is flipped from whatever it is now, so the loop does not depend on the
  // defaults. The result is read twice, from the window's own attribute bits and through the
  // object's getter, which catches a setter that updates just one of the two.
  for (Case c : {Case{"HasNoShadow", kWindowNoShadowAttribute},
                 Case{"HideOnSuspend", kWindowHideOnSuspendAttribute},
                 Case{"HideOnFullScreen", kWindowHideOnFullScreenAttribute},
                 Case{"IgnoreClicks", kWindowIgnoreClicksAttribute}}) {
    bool was = Call(o, c.name).asBoolean();
    rt.assign(o, c.name, {}, !was);
    WindowAttributes a = 0;
    GetWindowAttributes(Handle(o), &a);
    EXPECT_EQ((a & c.bit) != 0, !was) << c.name;
    EXPECT_EQ(Call(o, c.name).asBoolean(), !was) << c.name;
  }
  rt.assign(o, "Transparency", {}, 0.25f);
  EXPECT_FLOAT_EQ(Call(o, "Transparency").asSingle(), 0.25f);
  EXPECT_EQ(Call(o, "WindowLevelForKey", {int32_t(kCGFloatingWindowLevelKey)}).asInteger(), 3);
}

TEST_F(OverlayTest, LevelBeforeAndAfterCreate) {
  qorrt::Object o = rt.newInstance("OverlayWindowQor");
  EXPECT_EQ(Int(o, "Level"), 0);
  // With no window yet, the level can only be kept in the object. Create does not apply it: the
  // new window starts in the overlay class's group, and setting Level again is what moves it into
  // a group of its own level.
  rt.setProperty(o, "Level", 25);
  EXPECT_EQ(Int(o, "Level"), 25);
  EXPECT_EQ(Call(o, "Create", {0, 0, 10, 10}).asInteger(), 0);
  WindowGroupRef group = GetWindowGroup(Handle(o));
  EXPECT_EQ(group, GetWindowGroupOfClass(kOverlayWindowClass));  // not yet in the level group
  rt.setProperty(o, "Level", 30);
  group = GetWindowGroup(Handle(o));
  CGWindowLevel level = 0;
  GetWindowGroupLevel(group, &level);
  EXPECT_EQ(level, 30);
  WindowGroupAttributes attributes = 0;
  GetWindowGroupAttributes(group, &attributes);
  EXPECT_EQ(attributes, UInt32(kWindowGroupAttrMoveTogether | kWindowGroupAttrLayerTogether));
  // The object's reference and the window's membership.
  EXPECT_EQ(CFGetRetainCount(group), 2);
  // With Release off, Close gives up the object's group reference but leaves the window alive,
  // which takes the count from 2 to 1. The handle has to be read before Close, since the test must
  // dispose of the window itself.
  rt.setProperty(o, "Release", false);
  WindowRef window = Handle(o);
  Call(o, "Close");
  EXPECT_EQ(CFGetRetainCount(group), 1);  // released once; the window still in it
  DisposeWindow(window);
}

// A Carbon handler installed on the overlay before the plug-in's: it runs after it, when the
// event is passed on.
struct Witness {
  // Counts the events that got as far as this handler; the count stays put when a handler that
  // runs earlier consumes the event.
  int calls = 0;
  static OSStatus Handler(EventHandlerCallRef call, EventRef event, void *data) {
    ++static_cast<Witness *>(data)->calls;
    // Passing the event on keeps the witness from changing the outcome: handlers below it still
    // get their turn, and their result is returned.
    return CallNextEventHandler(call, event);
  }
  // Carbon keeps the address of this Witness as the handler's data, so the Witness must stay where
  // it is until the returned reference is removed. The tests do that before the local goes out of
  // scope.
  EventHandlerRef Install(WindowRef w, EventClass c, EventKind k) {
    EventTypeSpec type{c, k};
    EventHandlerRef ref = 0;
    InstallEventHandler(GetWindowEventTarget(w), Handler, 1, &type, this, &ref);
    return ref;
  }
};

// The two windows overlap, so one screen point can reach either. The window below has its corner
// at (90, 40), hence a click at (100, 50) arrives there as local 10,10.
TEST_F(OverlayTest, ClicksThroughAndIntoTheOverlay) {
  qorrt::Object below = rt.newInstance("Window");
  rt.setProperty(below, "Left", 90);
  rt.setProperty(below, "Top", 40);
  Call(below, "Show");
  std::vector<std::string> belowClicks;
  rt.setEventHandler(below, "MouseDown", [&](qorrt::Object, std::vector<qorrt::Value> &a) {
    belowClicks.push_back(std::to_string(a[0].asInteger()) + "," +
                          std::to_string(a[1].asInteger()));
    return qorrt::Value(true);
  });

  qorrt::Object o = NewOverlay(100, 50, 200, 80);
  // The witness must be installed before the object's own handler. Carbon runs the newest handler
  // on a target first, so in the other order the witness would count clicks that the overlay
  // consumes.
  Witness witness;
  EventHandlerRef witnessRef = witness.Install(Handle(o), kEventClassMouse, kEventMouseDown);
  Call(o, "InstallEventHandler");
  Call(o, "Show");
  std::vector<std::string> clicks;
  // The handler below captures this by reference, so changing it later switches the same handler
  // from consuming clicks to passing them on.
  bool consume = true;
  rt.setEventHandler(o, "MouseDown", [&](qorrt::Object, std::vector<qorrt::Value> &a) {
    clicks.push_back(Num(a[0].asSingle()) + " " + Num(a[1].asSingle()) + " " +
                     std::to_string(a[2].asInteger()) + " " + std::to_string(a[3].asInteger()) +
                     " " + std::to_string(a[4].asInteger()));
    return qorrt::Value(consume);
  });

  // Ignoring clicks, the overlay lets the click through to the window below.
  Click(100, 50);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(belowClicks, (std::vector<std::string>{"10,10"}));

  rt.assign(o, "IgnoreClicks", {}, false);
  // Posted with distinct values to check the order of the arguments: x, y, modifiers (0x100 is
  // 256), button, click count. The point is the one clicked before, but now the overlay takes the
  // click and the window below stays at one.
  QorPostMouseEvent(kEventMouseDown, 100, 50, 0x100, kEventMouseButtonSecondary, 2);
  Call(GlobalObject("App"), "DoEvents");
  EXPECT_EQ(clicks, (std::vector<std::string>{"100 50 256 2 2"}));  // global coordinates
  EXPECT_EQ(witness.calls, 0);                                      // consumed
  EXPECT_EQ(belowClicks.size(), 1u);

  consume = false;
  Click(150, 60);
  EXPECT_EQ(clicks.size(), 2u);
  EXPECT_EQ(witness.calls, 1);  // passed on

  // Without a running program no host event fires, and the event is passed on.
  rt.setInRuntime(false);
  Click(150, 60);
  EXPECT_EQ(clicks.size(), 2u);
  EXPECT_EQ(witness.calls, 2);
  // Switched back on before the handler is removed; otherwise the next click would be silent
  // because of this flag and would prove nothing about the removal.
  rt.setInRuntime(true);

  // This is the object's method and takes away the plug-in's handler only. The witness still
  // counts the next click, so the window itself goes on receiving events.
  Call(o, "RemoveEventHandler");
  Click(150, 60);
  EXPECT_EQ(clicks.size(), 2u);
  EXPECT_EQ(witness.calls, 3);
  RemoveEventHandler(witnessRef);
}

TEST_F(OverlayTest, MouseKindsAndWindowEvents) {
  qorrt::Object o = NewOverlay(700, 300, 100, 100);
  rt.assign(o, "IgnoreClicks", {}, false);
  Call(o, "InstallEventHandler");
  Witness shownWitness;
  EventHandlerRef witnessRef =
      shownWitness.Install(Handle(o), kEventClassWindow, kEventWindowShown);
  std::vector<std::string> log;
  // Builds one logging handler per event name. The name is captured by value because it is a
  // parameter of the outer lambda and is gone when the handler runs; the log is shared by
  // reference. Returning false leaves the event unconsumed.
  auto record = [&](const char *name) {
    return [&, name](qorrt::Object, std::vector<qorrt::Value> &a) {
      std::string line = name;
      for (const qorrt::Value &v : a)
        line += " " + (v.isNumber() ? Num(float(v.toNumber())) : std::string("?"));
      log.push_back(line);
      return qorrt::Value(false);
    };
  };
  for (const char *name : {"MouseDown", "MouseUp", "MouseMoved", "MouseDragged", "MouseWheelMoved",
                           "WindowShown", "WindowHidden", "WindowBoundsChanged", "WindowClosed"})
    rt.setEventHandler(o, name, record(name));
  Call(o, "Show");
  // Although unheard, this move sets the pointer's last position. The next one, to (700, 300),
  // therefore reports a delta of 50 50, and the one after it 710 - 700 = 10 and 305 - 300 = 5.
  QorPostMouseEvent(kEventMouseMoved, 650, 250, 0, 0, 0);  // outside: the window hears nothing
  QorPostMouseEvent(kEventMouseMoved, 700, 300, 0, 0, 0);
  QorPostMouseEvent(kEventMouseMoved, 710, 305, 0, 0, 0);
  QorPostMouseEvent(kEventMouseDragged, 712, 309, 0, 1, 0);
  QorPostMouseEvent(kEventMouseUp, 712, 309, 0, 1, 1);
  QorPostMouseEvent(kEventMouseWheelMoved, 720, 310, 0, 1, -3);
  Call(GlobalObject("App"), "DoEvents");
  rt.setProperty(o, "Left", 701);
  Call(o, "Hide");
  // The whole log is compared, so order and number matter as well: one bounds event for the move,
  // and no WindowClosed, as hiding is not closing. A drag carries its button after the deltas,
  // while button-up and wheel events carry no deltas.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "WindowShown",
                     "MouseMoved 700 300 0 50 50",
                     "MouseMoved 710 305 0 10 5",
                     "MouseDragged 712 309 0 2 4 1",
                     "MouseUp 712 309 0 1 1",
                     "MouseWheelMoved 720 310 0 1 -3",
                     "WindowBoundsChanged",
                     "WindowHidden",
                 }));
  EXPECT_EQ(shownWitness.calls, 1);  // window events are never consumed
  RemoveEventHandler(witnessRef);
}

TEST_F(OverlayTest, CloseRequestFiresWindowClosedThenTheStandardHandlerDisposes) {
  qorrt::Object o = NewOverlay(0, 0, 20, 20);
  Call(o, "InstallEventHandler");
  int closed = 0;
  rt.setEventHandler(o, "WindowClosed", [&](qorrt::Object, std::vector<qorrt::Value> &) {
    ++closed;
    // An empty result does not count as consuming the event, so the close request goes on to the
    // handler that disposes of the window.
    return qorrt::Value();
  });
  WindowRef w = Handle(o);
  EventRef request = 0;
  ASSERT_EQ(CreateEvent(0, kEventClassWindow, kEventWindowClose, 0, 0, &request), noErr);
  // The event must name its window as the direct object, as a real close request does. The test
  // created the event and so releases it after sending.
  SetEventParameter(request, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
  EXPECT_EQ(SendEventToEventTarget(request, GetWindowEventTarget(w)), noErr);
  ReleaseEvent(request);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(IsValidWindowPtr(w));
  Call(o, "Close");  // the object lets go of a window that is gone already
  EXPECT_EQ(Handle(o), 0u);
}

// The object goes out of scope while its window lives on. Its handlers must not outlast it, or the
// events sent afterwards would reach an object that no longer exists.
TEST_F(OverlayTest, DestroyedWhileCarbonHoldsItsHandlersItHearsNothing) {
  WindowRef window = 0;
  int heard = 0;
  {
    qorrt::Object o = NewOverlay(0, 0, 50, 50);
    rt.assign(o, "IgnoreClicks", {}, false);
    Call(o, "InstallEventHandler");
    Call(o, "Show");
    rt.setEventHandler(o, "MouseDown", [&](qorrt::Object, std::vector<qorrt::Value> &) {
      ++heard;
      return qorrt::Value(true);
    });
    window = Handle(o);
    rt.setProperty(o, "Release", false);  // the window outlives the object
    // This click shows that the handler does fire while the object lives; without it, the
    // unchanged count at the end could simply mean it was never connected.
    Click(10, 10);
    EXPECT_EQ(heard, 1);
  }
  ASSERT_TRUE(IsValidWindowPtr(window));
  Click(10, 10);
  ShowWindow(window);
  HideWindow(window);
  EXPECT_EQ(heard, 1);
  DisposeWindow(window);
}

TEST_F(OverlayTest, AttachmentMovesAndSizesWithTheTarget) {
  qorrt::Object target = rt.newInstance("Window");
  qorrt::Object o = NewOverlay(0, 0, 10, 10);
  // Attaching already moves and sizes the overlay from its 10 by 10 rectangle to the target's
  // content, before the target changes at all.
  Call(o, "AttachToWindow", {target, true});  // live: follows while the size changes too
  Rect t = Content(target), r = Content(o);
  EXPECT_EQ(r.left, t.left);
  EXPECT_EQ(r.right, t.right);
  EXPECT_EQ(r.bottom, t.bottom);
  WindowGroupRef group = GetWindowGroup(Handle(o));
  EXPECT_EQ(GetWindowGroup(Handle(target)), group);
  // The shared group is placed under the group that document windows belong to, so the pair keeps
  // the target's place among the window classes.
  EXPECT_EQ(GetWindowGroupParent(group), GetWindowGroupOfClass(kDocumentWindowClass));
  WindowGroupAttributes attributes = 0;
  GetWindowGroupAttributes(group, &attributes);
  // 22 is 2 + 4 + 16: move together, layer together and hide on collapse.
  EXPECT_EQ(attributes, 22u);

  rt.setProperty(target, "Left", 400);
  rt.setProperty(target, "Top", 300);
  EXPECT_EQ(Int(o, "Left"), 400);
  EXPECT_EQ(Int(o, "Top"), 300);
  // Moving comes from the group, but a group does not resize its members. The width follows
  // through a handler on the target, which is why it is checked separately.
  rt.setProperty(target, "Width", 333);
  EXPECT_EQ(Int(o, "Width"), 333);
  EXPECT_EQ(Int(o, "Left"), 400);

  // Collapsing the target hides the overlay with it.
  Call(target, "Show");
  Call(o, "Show");
  Call(target, "Minimize");
  EXPECT_EQ(QorCopyWindowsBackToFront(nullptr, 0), 0);
  Call(target, "Restore");
  EXPECT_EQ(QorCopyWindowsBackToFront(nullptr, 0), 2);

  // Not keeping the size: no follower.
  Call(o, "AttachToWindow", {target, false, false});
  // The overlay staying at 333 also shows that attaching again dropped the follower of the first
  // attachment. The move below still carries it along, since that is the group's work.
  rt.setProperty(target, "Width", 100);
  EXPECT_EQ(Int(o, "Width"), 333);
  rt.setProperty(target, "Left", 500);
  EXPECT_EQ(Int(o, "Left"), 500);
  Call(o, "UnAttachToWindow");
  rt.setProperty(target, "Width", 120);
  EXPECT_EQ(Int(o, "Width"), 333);
}

// What the overlay's width is while the target's bounds are changing, seen by a handler of the
// target's older than the follower (so running after it).
struct WidthWhileChanging {
  WindowRef overlay = 0;
  // One entry per bounds-changing event, so the test can check how many there were as well as the
  // width at that moment.
  std::vector<int> widths;
  static OSStatus Handler(EventHandlerCallRef call, EventRef event, void *data) {
    auto *self = static_cast<WidthWhileChanging *>(data);
    Rect r{};
    GetWindowBounds(self->overlay, kWindowContentRgn, &r);
    self->widths.push_back(r.right - r.left);
    return CallNextEventHandler(call, event);
  }
};

// Attaching gives the overlay the target's initial width of 300. When the target goes to 250, a
// live follower has resized the overlay by the time the older handler measures it; otherwise it
// still measures 300 and changes once the target is done.
TEST_F(OverlayTest, LiveResizeFollowsWhileTheTargetChanges) {
  for (bool live : {false, true}) {
    qorrt::Object target = rt.newInstance("Window");
    qorrt::Object o = NewOverlay(0, 0, 10, 10);
    WidthWhileChanging seen;
    seen.overlay = Handle(o);
    EventTypeSpec changing{kEventClassWindow, kEventWindowBoundsChanging};
    EventHandlerRef ref = 0;
    InstallEventHandler(GetWindowEventTarget(WindowRef(Int(target, "Handle"))),
                        WidthWhileChanging::Handler, 1, &changing, &seen, &ref);
    Call(o, "AttachToWindow", {target, live});
    rt.setProperty(target, "Width", 250);
    EXPECT_EQ(seen.widths, std::vector<int>{live ? 250 : 300}) << live;
    EXPECT_EQ(Int(o, "Width"), 250);  // after the change, either way
    // The handler points at this round's local, so it has to go before the round ends.
    RemoveEventHandler(ref);
  }
}

// The retain count is written as object references plus member windows. It goes from 1 + 2 to 2 +
// 3 when the second overlay joins, to 1 + 3 when the first object lets go but leaves its window,
// and to 0 + 2 when the second closes with its window.
TEST_F(OverlayTest, SecondOverlayJoinsTheFirstOnesGroup) {
  qorrt::Object target = rt.newInstance("Window");
  qorrt::Object first = NewOverlay(0, 0, 10, 10), second = NewOverlay(0, 0, 10, 10);
  Call(first, "AttachToWindow", {target, false, false});
  WindowGroupRef group = GetWindowGroup(Handle(first));
  EXPECT_EQ(CFGetRetainCount(group), 1 + 2);  // first's reference, two members
  Call(second, "AttachToWindow", {target, false, false, first});
  EXPECT_EQ(GetWindowGroup(Handle(second)), group);
  EXPECT_EQ(CFGetRetainCount(group), 2 + 3);
  rt.setProperty(first, "Release", false);
  WindowRef firstWindow = Handle(first);
  Call(first, "Close");
  EXPECT_EQ(CFGetRetainCount(group), 1 + 3);  // only its own reference
  Call(second, "Close");                      // its window goes too
  EXPECT_EQ(CFGetRetainCount(group), 2);
  DisposeWindow(firstWindow);
}

TEST_F(OverlayTest, ScreenShowsTheOverlayByItsAlpha) {
  qorrt::Object doc = rt.newInstance("Window");
  rt.setProperty(doc, "Left", 1000);
  rt.setProperty(doc, "Top", 200);
  Call(doc, "Show");
  qorrt::Object o = NewOverlay(1000, 200, 100, 100);
  qorrt::Object c = Call(o, "Context").asObject();
  ASSERT_FALSE(c.isNil());
  Call(c, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 1.0f});
  // Only the left 50 of the overlay's 100 pixels are painted. Screen x 1010 is 10 pixels in and
  // falls on the red; 1080 is 80 pixels in and falls on the untouched part.
  Call(c, "FillRect", {GlobalObject("CGMakeRectQor", {0.0f, 0.0f, 50.0f, 100.0f})});
  rt.assign(o, "Transparency", {}, 0.5f);
  Call(o, "Show");
  EXPECT_EQ(ScreenPixel(1010, 250), 0xFFFFFFFFu);  // drawn, not flushed yet
  Call(o, "Flush");
  // Red at half alpha over the white document leaves red at 255, while green and blue drop to 255
  // * 0.5, about 128. The tolerances allow for rounding.
  uint32_t covered = ScreenPixel(1010, 250);
  EXPECT_NEAR(Channel(covered, 16), 255, 1);
  EXPECT_NEAR(Channel(covered, 8), 128, 2);
  EXPECT_NEAR(Channel(covered, 0), 128, 2);
  EXPECT_EQ(ScreenPixel(1080, 250), 0xFFFFFFFFu);  // undrawn: transparent
  qorrt::Object snapshot = GlobalObject("ScreenSnapshot");
  qorrt::Value pixel = Call(rt.getProperty(snapshot, "Graphics").asObject(), "Pixel", {1010, 250});
  // The low byte is blue, so the snapshot must hold the same blend that the screen shows, overlay
  // included.
  EXPECT_NEAR(int(pixel.asColor() & 0xFF), 128, 2);
  Call(o, "Hide");
  EXPECT_EQ(ScreenPixel(1010, 250), 0xFFFFFFFFu);
}

}  // namespace
