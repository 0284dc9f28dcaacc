// What the X server reports, as the window model and its Carbon events see it: real pointer input
// (XTest), the input another client sends, and the window manager's moves, iconifying and close
// requests, played by the probe.
#include <xcb/xtest.h>

#include <cstring>
#include <vector>

#include "DesktopFixture.h"
#include "carbon/CarbonEvents.h"

// Rectangles compared and shown by gtest (Rect is the platform's, in the global namespace).
bool operator==(const Rect &a, const Rect &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Prints left before top, while the brace initialisers in the tests give top, left, bottom, right:
// Rect{300, 400, 450, 650} shows as (400,300)-(650,450).
std::ostream &operator<<(std::ostream &o, const Rect &r) {
  return o << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

// One mouse event flattened into plain values, so the tests can compare it after the event itself
// has been dispatched. Which fields mean something depends on kind: wheel and axis for a wheel
// step, button and clicks for a press or release.
struct Received {
  EventKind kind;
  HIPoint where;
  UInt32 modifiers;
  UInt16 button;
  UInt32 clicks;
  HIPoint delta;
  UInt16 axis;
  SInt32 wheel;
};

// Every mouse event a window's handlers see, answered as told (noErr consumes it).
struct MouseRecorder {
  std::vector<Received> events;
  EventHandlerRef handler = 0;
  OSStatus answer;
  // Hands its own address to the handler, so a recorder has to stay where it was built and must
  // not be copied. In the tests it is declared after its window and so goes first, taking the
  // handler off while the window still exists.
  explicit MouseRecorder(WindowRef window, OSStatus answer = noErr) : answer(answer) {
    static const EventTypeSpec kTypes[] = {{kEventClassMouse, kEventMouseDown},
                                           {kEventClassMouse, kEventMouseUp},
                                           {kEventClassMouse, kEventMouseMoved},
                                           {kEventClassMouse, kEventMouseDragged},
                                           {kEventClassMouse, kEventMouseWheelMoved}};
    EXPECT_EQ(InstallEventHandler(GetWindowEventTarget(window), Record, 5, kTypes, this, &handler),
              noErr);
  }
  ~MouseRecorder() { RemoveEventHandler(handler); }
  // Runs during dispatch, which is why a test sees nothing in events until the queue has been
  // dispatched. The return value is the recorder's answer: with the default noErr the event stops
  // here.
  static OSStatus Record(EventHandlerCallRef, EventRef event, void *self) {
    Received r{};
    r.kind = GetEventKind(event);
    // The status is not looked at, because no kind carries the whole set: a press has no wheel
    // delta, for instance. Such fields rely on r starting out zeroed.
    auto get = [&](EventParamName name, EventParamType type, UInt32 size, void *value) {
      GetEventParameter(event, name, type, nullptr, size, nullptr, value);
    };
    get(kEventParamMouseLocation, typeHIPoint, sizeof r.where, &r.where);
    get(kEventParamKeyModifiers, typeUInt32, sizeof r.modifiers, &r.modifiers);
    get(kEventParamMouseButton, typeMouseButton, sizeof r.button, &r.button);
    get(kEventParamClickCount, typeUInt32, sizeof r.clicks, &r.clicks);
    get(kEventParamMouseDelta, typeHIPoint, sizeof r.delta, &r.delta);
    get(kEventParamMouseWheelAxis, typeMouseWheelAxis, sizeof r.axis, &r.axis);
    get(kEventParamMouseWheelDelta, typeSInt32, sizeof r.wheel, &r.wheel);
    auto *recorder = static_cast<MouseRecorder *>(self);
    recorder->events.push_back(r);
    return recorder->answer;
  }
};

// The window events a window's target sees: kinds, and the bounds of the bounds events.
struct WindowRecorder {
  std::vector<EventKind> kinds;
  std::vector<Rect> bounds;
  EventHandlerRef handler = 0;
  // The handler count passed below, 4, has to match the length of kTypes, as the 5 does in
  // MouseRecorder.
  explicit WindowRecorder(WindowRef window) {
    static const EventTypeSpec kTypes[] = {{kEventClassWindow, kEventWindowBoundsChanged},
                                           {kEventClassWindow, kEventWindowClose},
                                           {kEventClassWindow, kEventWindowCollapsed},
                                           {kEventClassWindow, kEventWindowExpanded}};
    EXPECT_EQ(InstallEventHandler(GetWindowEventTarget(window), Record, 4, kTypes, this, &handler),
              noErr);
  }
  ~WindowRecorder() { RemoveEventHandler(handler); }
  // Watches without consuming: the result is that of the next handler, so the default handling
  // still runs. The close request test depends on it, since answering noErr here would end the
  // event before the window is disposed.
  static OSStatus Record(EventHandlerCallRef call, EventRef event, void *self) {
    auto *recorder = static_cast<WindowRecorder *>(self);
    recorder->kinds.push_back(GetEventKind(event));
    Rect r{};
    // Only events that carry current bounds add to this vector, so bounds and kinds do not line up
    // by index.
    if (GetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof r,
                          nullptr, &r) == noErr)
      recorder->bounds.push_back(r);
    return CallNextEventHandler(call, event);
  }
};

// The model's idea of the content area in global coordinates, to be set against XBounds, which
// asks the X server for the same window.
Rect ContentOf(WindowRef w) {
  Rect r{};
  GetWindowBounds(w, kWindowContentRgn, &r);
  return r;
}

// Input is made on the probe's connection and arrives on the desktop's own one. The two are not
// ordered against each other, so tests call Sync after changing windows and before making input,
// and flush the probe before waiting for a result.
class Events : public DesktopTest {
 protected:
  // Pumps the desktop and dispatches the queue until done() holds or a second has passed.
  bool DeliverUntil(const std::function<bool()> &done) {
    // Dispatching comes before the check because the mouse recorders fill up only while the queue
    // is dispatched. With pumping alone a condition on their events could stay false until the
    // time is up.
    return PumpUntil([&] {
      QorDispatchQueuedEvents();
      return done();
    });
  }
  // Real input, as a user's mouse gives it.
  void PointerTo(int x, int y) {
    // Detail 0 makes the motion absolute, and with root given x and y are root coordinates. The
    // request is only buffered here; the caller flushes.
    xcb_test_fake_input(probe, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y),
                        XCB_NONE);
  }
  void Button(uint8_t button, bool press) {
    // A faked button has no position of its own: it acts where the pointer stands, so PointerTo
    // has to come first. This is not flushed either.
    xcb_test_fake_input(probe, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button,
                        XCB_CURRENT_TIME, root, 0, 0, XCB_NONE);
  }
  void ClickAt(int x, int y, uint8_t button = 1) {
    PointerTo(x, y);
    Button(button, true);
    Button(button, false);
    xcb_flush(probe);
  }
  // A pointer event another client sends to our window, with its time and state as given.
  void SendButton(xcb_window_t to, uint8_t type, uint8_t button, uint32_t time, int x, int y,
                  uint16_t state) {
    // Event-relative x and y stay 0, so a correct location in the recorder can only come from
    // root_x and root_y. With an empty event mask the X server sends the event to the client that
    // created the window, whatever that client selected.
    xcb_button_press_event_t e{};
    e.response_type = type;
    e.detail = button;
    e.time = time;
    e.root = root;
    e.event = to;
    e.root_x = int16_t(x), e.root_y = int16_t(y);
    e.state = state;
    e.same_screen = 1;
    xcb_send_event(probe, 0, to, 0, reinterpret_cast<const char *>(&e));
    xcb_flush(probe);
  }
  // Where the X server has a window, in root coordinates.
  Rect XBounds(xcb_window_t id) {
    // Lets requests still on their way reach the server first, so the answer is not an older
    // place.
    Sync();
    xcb_get_geometry_reply_t *g =
        xcb_get_geometry_reply(probe, xcb_get_geometry(probe, id), nullptr);
    // The geometry's own x and y are relative to the parent, which may be a window manager's
    // frame. Translating the window's origin to the root gives its place on the screen in either
    // case.
    xcb_translate_coordinates_reply_t *t = xcb_translate_coordinates_reply(
        probe, xcb_translate_coordinates(probe, id, root, 0, 0), nullptr);
    // If a reply is missing, for a window that is gone, say, the result is an empty rectangle at
    // 0,0, and the comparison in the test fails instead of reading through null.
    Rect r{};
    if (g && t)
      r = Rect{t->dst_y, t->dst_x, SInt16(t->dst_y + g->height), SInt16(t->dst_x + g->width)};
    free(g);
    free(t);
    return r;
  }
};

TEST_F(Events, ARealClickReachesTheWindowUnderItWithRootCoordinates) {
  // The window starts at 100,120, so the click at 130,150 lies 30,30 inside it. Expecting 130 and
  // 150 tells root coordinates from local ones.
  FilledWindow w(kPlainWindowClass, 100, 120, 200, 100, 1, 0, 0);
  MouseRecorder mouse(w.ref);
  Sync();
  ClickAt(130, 150, 3);
  ASSERT_TRUE(DeliverUntil([&] { return mouse.events.size() >= 3; }));  // moved, down, up
  const Received &moved = mouse.events[0], &down = mouse.events[1], &up = mouse.events[2];
  EXPECT_EQ(moved.kind, kEventMouseMoved);
  EXPECT_EQ(down.kind, kEventMouseDown);
  EXPECT_EQ(down.where.x, 130);
  EXPECT_EQ(down.where.y, 150);
  EXPECT_EQ(down.button, kEventMouseButtonSecondary) << "X's right button";
  EXPECT_EQ(down.clicks, 1u);
  EXPECT_EQ(up.kind, kEventMouseUp);
  EXPECT_EQ(up.button, kEventMouseButtonSecondary);
  EXPECT_EQ(up.clicks, 1u);
}

// A drag stays with the window it started in, out of it and back, as the X server's grab keeps
// it there.
TEST_F(Events, AMoveWithAButtonHeldIsADragWithItsDelta) {
  FilledWindow w(kOverlayWindowClass, 100, 100, 200, 200, 0, 0, 1);
  MouseRecorder mouse(w.ref);
  Sync();
  PointerTo(120, 130);
  Button(1, true);
  PointerTo(150, 125);
  PointerTo(400, 420);
  Button(1, false);
  PointerTo(160, 140);
  // One flush sends the whole gesture, as PointerTo and Button leave their requests in the buffer.
  xcb_flush(probe);
  ASSERT_TRUE(DeliverUntil([&] { return mouse.events.size() >= 6; }));
  std::vector<EventKind> kinds;
  for (const Received &r : mouse.events) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<EventKind>{kEventMouseMoved, kEventMouseDown, kEventMouseDragged,
                                           kEventMouseDragged, kEventMouseUp, kEventMouseMoved}));
  const Received &drag = mouse.events[2];
  EXPECT_EQ(drag.button, kEventMouseButtonPrimary);
  // Deltas run from the previous pointer position: 150 - 120 = 30 and 125 - 130 = -5. The last
  // move is measured from the release point outside the window, across the button going up: 160 -
  // 400 = -240 and 140 - 420 = -280.
  EXPECT_EQ(drag.delta.x, 30);
  EXPECT_EQ(drag.delta.y, -5);
  EXPECT_EQ(mouse.events[3].where.x, 400) << "outside the window";
  EXPECT_EQ(mouse.events[4].where.y, 420);
  EXPECT_EQ(mouse.events[5].delta.x, -240);
  EXPECT_EQ(mouse.events[5].delta.y, -280);
}

TEST_F(Events, AClickOnAWindowThatIgnoresClicksReachesTheWindowBelowIt) {
  FilledWindow below(kPlainWindowClass, 100, 100, 200, 200, 1, 0, 0);
  FilledWindow overlay(kOverlayWindowClass, 150, 150, 50, 50, 0, 1, 0, 0.5,
                       kWindowIgnoreClicksAttribute);
  MouseRecorder onBelow(below.ref), onOverlay(overlay.ref);
  Sync();
  ClickAt(160, 170);
  ASSERT_TRUE(DeliverUntil([&] { return onBelow.events.size() >= 3; }));
  EXPECT_EQ(onBelow.events[1].kind, kEventMouseDown);
  EXPECT_TRUE(onOverlay.events.empty());

  // Taking clicks, the overlay gets the next one.
  ChangeWindowAttributes(overlay.ref, 0, kWindowIgnoreClicksAttribute);
  // The changed attribute has to be in effect on the X server before the probe's next click, or
  // that click could still fall through to the window below.
  Sync();
  // Forgets the first click, so that the empty check at the end speaks for the second one alone.
  onBelow.events.clear();
  ClickAt(175, 180);
  ASSERT_TRUE(DeliverUntil([&] { return onOverlay.events.size() >= 3; }));  // moved, down, up
  EXPECT_EQ(onOverlay.events[1].kind, kEventMouseDown);
  EXPECT_EQ(onOverlay.events[1].where.x, 175);
  EXPECT_EQ(onOverlay.events[1].where.y, 180);
  EXPECT_TRUE(onBelow.events.empty());
}

TEST_F(Events, AClickOnAnOverlayThatIgnoresClicksReachesAnotherProgramsWindow) {
  xcb_window_t other = xcb_generate_id(probe);
  // The probe must select button presses on its own window, or the server would not report the
  // click to it.
  uint32_t values[] = {XCB_EVENT_MASK_BUTTON_PRESS};
  xcb_create_window(probe, XCB_COPY_FROM_PARENT, other, root, 100, 100, 200, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
  xcb_map_window(probe, other);
  FilledWindow overlay(kOverlayWindowClass, 150, 150, 50, 50, 0, 1, 0, 0.5,
                       kWindowIgnoreClicksAttribute);
  MouseRecorder onOverlay(overlay.ref);
  Sync();
  ClickAt(160, 170);
  xcb_generic_event_t *event = nullptr;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // Polls instead of blocking, so a click that never comes fails the test after a second. Other
  // events are freed on the way; the press is kept for the checks and freed after them. The 0x7f
  // mask drops the bit that marks an event as sent by a client.
  while (std::chrono::steady_clock::now() < until) {
    event = xcb_poll_for_event(probe);
    if (event && (event->response_type & 0x7f) == XCB_BUTTON_PRESS) break;
    free(event);
    event = nullptr;
    Sync();
  }
  ASSERT_NE(event, nullptr) << "the other program's window got the click";
  auto *press = reinterpret_cast<xcb_button_press_event_t *>(event);
  EXPECT_EQ(press->event, other);
  EXPECT_EQ(press->root_x, 160);
  free(event);
  // Gives a stray event time to arrive and be dispatched; without this the overlay's list would be
  // empty whether or not it had been sent the click.
  Sync();
  QorDispatchQueuedEvents();
  EXPECT_TRUE(onOverlay.events.empty());
  xcb_destroy_window(probe, other);
}

TEST_F(Events, ModifiersButtonsAndWheelStepsBecomeCarbonsNumbers) {
  FilledWindow w(kPlainWindowClass, 0, 0, 100, 100, 1, 1, 1);
  xcb_window_t id = QorGetDesktopWindow(w.ref);
  MouseRecorder mouse(w.ref);
  Sync();
  struct Case {
    uint8_t button;
    uint16_t state;
    EventKind kind;
    UInt16 carbonButton;  // the wheel's axis for the wheel
    UInt32 modifiers;
    SInt32 wheel;
  };
  // X counts the middle button as 2 and the right one as 3, the reverse of Carbon's secondary and
  // tertiary. Buttons 4 to 7 are wheel steps: 4 and 5 give +1 and -1 on axis 1, 6 and 7 the same
  // on axis 0.
  const Case kCases[] = {
      {1, 0, kEventMouseDown, kEventMouseButtonPrimary, 0, 0},
      {2, XCB_MOD_MASK_SHIFT, kEventMouseDown, kEventMouseButtonTertiary, shiftKey, 0},
      {3, XCB_MOD_MASK_CONTROL, kEventMouseDown, kEventMouseButtonSecondary, controlKey, 0},
      {1, XCB_MOD_MASK_1, kEventMouseDown, kEventMouseButtonPrimary, optionKey, 0},
      {1, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT, kEventMouseDown, kEventMouseButtonPrimary,
       cmdKey | shiftKey, 0},
      {1, XCB_MOD_MASK_LOCK, kEventMouseDown, kEventMouseButtonPrimary, alphaLock, 0},
      {4, 0, kEventMouseWheelMoved, 1, 0, 1},
      {5, XCB_MOD_MASK_4, kEventMouseWheelMoved, 1, cmdKey, -1},
      {6, 0, kEventMouseWheelMoved, 0, 0, 1},
      {7, 0, kEventMouseWheelMoved, 0, 0, -1},
  };
  uint32_t time = 10000;
  for (const Case &c : kCases) {
    SCOPED_TRACE(int(c.button));
    mouse.events.clear();
    time += 1000;  // never a double click
    SendButton(id, XCB_BUTTON_PRESS, c.button, time, 40, 50, c.state);
    SendButton(id, XCB_BUTTON_RELEASE, c.button, time + 10, 40, 50, c.state);
    size_t expected = c.kind == kEventMouseWheelMoved ? 1 : 2;
    ASSERT_TRUE(DeliverUntil([&] { return mouse.events.size() >= expected; }));
    // DeliverUntil stops as soon as the count is reached. This further round brings in a surplus
    // event, such as one made from a wheel button's release, so that the exact count below can
    // catch it.
    Sync();
    QorDispatchQueuedEvents();
    ASSERT_EQ(mouse.events.size(), expected) << "a wheel step is one event, on its press";
    const Received &r = mouse.events[0];
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.modifiers, c.modifiers);
    EXPECT_EQ(r.where.x, 40);
    EXPECT_EQ(r.where.y, 50);
    if (c.kind == kEventMouseWheelMoved) {
      EXPECT_EQ(r.axis, c.carbonButton);
      EXPECT_EQ(r.wheel, c.wheel);
    } else {
      EXPECT_EQ(r.button, c.carbonButton);
    }
  }
}

TEST_F(Events, PressesCloseInTimeAndPlaceCountUp) {
  FilledWindow w(kPlainWindowClass, 0, 0, 200, 100, 1, 1, 1);
  xcb_window_t id = QorGetDesktopWindow(w.ref);
  MouseRecorder mouse(w.ref);
  Sync();
  struct Press {
    uint8_t button;
    uint32_t time;
    int x;
    UInt32 clicks;
  };
  // The time is measured from the previous press, not the first: the third comes 750 ms after the
  // first but 450 ms after the second, and counts 3. The fourth comes 550 ms after the third and
  // starts again; the fifth is only 100 ms later but 10 pixels away.
  const Press kPresses[] = {
      {1, 1000, 50, 1}, {1, 1300, 52, 2}, {1, 1750, 50, 3},  // each within 500 ms of the last
      {1, 2300, 50, 1},                                      // too late
      {1, 2400, 60, 1},                                      // too far
      {3, 2500, 60, 1}, {1, 2600, 60, 1},                    // another button between
  };
  for (const Press &p : kPresses) {
    SendButton(id, XCB_BUTTON_PRESS, p.button, p.time, p.x, 40, 0);
    SendButton(id, XCB_BUTTON_RELEASE, p.button, p.time + 5, p.x, 40, 0);
  }
  // No motion is sent, so the list is strictly press, release, press, release: press i is at 2 * i
  // and its release right after it.
  size_t expected = 2 * std::size(kPresses);
  ASSERT_TRUE(DeliverUntil([&] { return mouse.events.size() >= expected; }));
  for (size_t i = 0; i < std::size(kPresses); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mouse.events[2 * i].clicks, kPresses[i].clicks);
    EXPECT_EQ(mouse.events[2 * i + 1].clicks, kPresses[i].clicks)
        << "the release counts as its press";
  }
}

TEST_F(Events, AWindowMovedByAnotherClientMovesTheModelAndItsGroup) {
  FilledWindow target(kPlainWindowClass, 100, 100, 200, 150, 1, 0, 0);
  FilledWindow follower(kOverlayWindowClass, 110, 110, 40, 40, 0, 1, 0);
  WindowGroupRef group = 0;
  ASSERT_EQ(CreateWindowGroup(kWindowGroupAttrMoveTogether, &group), noErr);
  SetWindowGroup(target.ref, group);
  SetWindowGroup(follower.ref, group);
  WindowRecorder seen(target.ref);
  Sync();
  // Values follow the order of the mask bits: x, y, width, height. As a Rect that is top 300, left
  // 400, bottom 300 + 150 = 450, right 400 + 250 = 650.
  uint32_t place[] = {400, 300, 250, 150};
  xcb_configure_window(probe, QorGetDesktopWindow(target.ref),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       place);
  xcb_flush(probe);
  ASSERT_TRUE(PumpUntil([&] { return ContentOf(target.ref).left == 400; }));
  Rect moved{300, 400, 450, 650};
  EXPECT_EQ(ContentOf(target.ref), moved);
  // The target went 300 right and 200 down, so the follower goes from 110,110 to 410,310. It keeps
  // its 40 by 40 size, as the group shares the move and not the resize.
  EXPECT_EQ(ContentOf(follower.ref), (Rect{310, 410, 350, 450})) << "the group moves together";
  // Move and resize came in one request and make one bounds event. The count is checked again
  // after the Sync below, when an echo of the change would have added another.
  ASSERT_EQ(seen.bounds.size(), 1u);
  EXPECT_EQ(seen.bounds[0], moved);
  // Nothing goes back and forth: the X server keeps what the other client set, and the follower
  // went where the model put it.
  Sync();
  EXPECT_EQ(XBounds(QorGetDesktopWindow(target.ref)), moved);
  EXPECT_EQ(XBounds(QorGetDesktopWindow(follower.ref)), (Rect{310, 410, 350, 450}));
  EXPECT_EQ(seen.bounds.size(), 1u);
  // The old port was 200 wide, so it reaches to x = 600 in the new place: 590 is still red, while
  // 640 lies in the part added by the resize.
  EXPECT_EQ(RootPixel(590, 440), 0xff0000u) << "the port kept its pixels";
  EXPECT_EQ(RootPixel(640, 440), 0xffffffu) << "and grew with the window";
  ReleaseWindowGroup(group);
}

TEST_F(Events, ReportsOfTheProgramsOwnMovesChangeNothing) {
  FilledWindow w(kPlainWindowClass, 100, 100, 50, 50, 1, 0, 0);
  WindowRecorder seen(w.ref);
  // The three changes are made without pumping between them, so the server's reports of the
  // earlier ones arrive when the model is already further on. Taking the report of 200,200 at its
  // word would pull the window back.
  MoveWindow(w.ref, 200, 200, false);
  MoveWindow(w.ref, 300, 250, false);
  SizeWindow(w.ref, 80, 60, false);
  size_t before = seen.bounds.size();
  Sync();
  Sync();
  EXPECT_EQ(ContentOf(w.ref), (Rect{250, 300, 310, 380}));
  EXPECT_EQ(seen.bounds.size(), before);
  EXPECT_EQ(XBounds(QorGetDesktopWindow(w.ref)), (Rect{250, 300, 310, 380}));
}

// The probe as a reparenting window manager: a frame around the window, moved with the root
// coordinates sent to the client, and a resize of the window inside it.
TEST_F(Events, AFramedWindowFollowsTheWindowManagersReports) {
  FilledWindow w(kDocumentWindowClass, 100, 100, 200, 100, 0, 0, 1);
  xcb_window_t id = QorGetDesktopWindow(w.ref);
  Sync();
  xcb_window_t frame = xcb_generate_id(probe);
  xcb_create_window(probe, XCB_COPY_FROM_PARENT, frame, root, 95, 80, 210, 125, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  // Put at 5,20 inside a frame at 95,80, the window stays at 100,100 on the root, so the model's
  // bounds must not change.
  xcb_reparent_window(probe, id, frame, 5, 20);
  xcb_map_window(probe, frame);
  Sync();
  EXPECT_EQ(ContentOf(w.ref), (Rect{100, 100, 200, 300})) << "the frame put the window in place";

  uint32_t framePlace[] = {300, 200};
  xcb_configure_window(probe, frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, framePlace);
  // Moving the frame leaves the window's place in its parent as it was, so the server sends the
  // window no configure event. A window manager therefore sends one itself with root coordinates:
  // 300 + 5 = 305 and 200 + 20 = 220.
  xcb_configure_notify_event_t report{};
  report.response_type = XCB_CONFIGURE_NOTIFY;
  report.event = report.window = id;
  report.x = 305, report.y = 220, report.width = 200, report.height = 100;
  xcb_send_event(probe, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&report));
  xcb_flush(probe);
  ASSERT_TRUE(PumpUntil([&] { return ContentOf(w.ref).left == 305; }));
  EXPECT_EQ(ContentOf(w.ref), (Rect{220, 305, 320, 505}));

  // The server's own report of this resize gives the position within the frame, 5,20. The origin
  // must still be 305,220, with right 305 + 260 = 565 and bottom 220 + 120 = 340.
  uint32_t size[] = {260, 120};
  xcb_configure_window(probe, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_flush(probe);
  ASSERT_TRUE(PumpUntil([&] { return ContentOf(w.ref).right == 565; }));
  EXPECT_EQ(ContentOf(w.ref), (Rect{220, 305, 340, 565})) << "parent-relative, read on the root";
  xcb_destroy_window(probe, frame);
}

TEST_F(Events, TheWindowManagersCloseRequestDisposesTheWindow) {
  WindowRef ref = 0;
  Rect bounds{100, 100, 200, 300};
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &ref), noErr);
  ShowWindow(ref);
  xcb_window_t id = QorGetDesktopWindow(ref);
  auto *seen = new WindowRecorder(ref);
  Sync();
  SendCloseRequest(probe, id);
  // The window pointer turning invalid is the sign that the request has gone all the way through:
  // close event, then disposal.
  ASSERT_TRUE(PumpUntil([&] { return !IsValidWindowPtr(ref); }));
  EXPECT_EQ(seen->kinds, std::vector<EventKind>{kEventWindowClose});
  delete seen;
}

TEST_F(Events, IconifyingByTheWindowManagerCollapsesAndRestoringExpands) {
  FilledWindow w(kDocumentWindowClass, 100, 100, 200, 100, 0, 0, 1);
  xcb_window_t id = QorGetDesktopWindow(w.ref);
  WindowRecorder seen(w.ref);
  Sync();
  xcb_atom_t wmState = Atom("WM_STATE");
  // WM_STATE holds two 32-bit words, the state and an icon window, here none. State 3 is iconic
  // and 1 is normal.
  auto setState = [&](uint32_t state) {
    uint32_t value[] = {state, XCB_NONE};
    xcb_change_property(probe, XCB_PROP_MODE_REPLACE, id, wmState, wmState, 32, 2, value);
  };
  // Written before the unmap, so the property already says iconic when the unmap is noticed. An
  // unmapping alone does not tell iconifying from hiding.
  setState(3);
  xcb_unmap_window(probe, id);
  xcb_flush(probe);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowCollapsed(w.ref); }));
  setState(1);
  xcb_map_window(probe, id);
  xcb_flush(probe);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowCollapsed(w.ref); }));
  EXPECT_EQ(seen.kinds, (std::vector<EventKind>{kEventWindowCollapsed, kEventWindowExpanded}));
  EXPECT_EQ(RootPixel(150, 150), 0x0000ffu) << "shown again";

  // The program's own hide is no iconifying, whatever WM_STATE says.
  setState(3);
  HideWindow(w.ref);
  Sync();
  EXPECT_FALSE(IsWindowCollapsed(w.ref));
}

TEST_F(Events, TheDesktopShowsWindowsWhileOneIsVisible) {
  EXPECT_FALSE(QorDesktopShowsWindows());
  {
    FilledWindow w(kPlainWindowClass, 10, 10, 20, 20, 1, 0, 0);
    EXPECT_TRUE(QorDesktopShowsWindows());
    // Collapsing takes the window off the screen but still counts as showing one; only the hide
    // that follows, on the collapsed window, turns the answer to false.
    CollapseWindow(w.ref, true);
    EXPECT_TRUE(QorDesktopShowsWindows()) << "in the Dock, the user can bring it back";
    HideWindow(w.ref);
    EXPECT_FALSE(QorDesktopShowsWindows());
  }
}

}  // namespace
