// What the X server reports about our windows, turned into changes of the window model and
// Carbon events.
//
// Pointer input becomes mouse events in the main queue, at root coordinates (the model's global
// coordinates: the mirror puts each X window at its content's place), each naming the window the
// X server gave it to: that is the window the user saw under the pointer, or the one a drag
// started in, which the model's hit test agrees with as long as the stacking agrees.
//
// The window manager's changes (moves and resizes, iconifying, closing) become the same model
// changes the program's own calls make, without being sent back to the X server. Reports of the
// program's own requests are told apart by their sequence numbers and by the bounds asked for.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <unordered_map>

#include "carbon/MacWindows.h"
#include "x11/QorDesktop.h"
#include "x11/X11WindowsInternal.h"

namespace qor {
namespace {

// Two presses of one button this close in time (X timestamps are milliseconds) and place count
// as a double click, three as a triple, and so on.
constexpr uint32_t kMultiClickMilliseconds = 500;
constexpr int kMultiClickDistance = 4;
// Bounds asked for that the X server has not reported back yet, per window, at most.
constexpr size_t kMaxRequested = 32;

struct Tracked {
  bool configured = false;
  uint32_t lastConfigure = 0;  // the sequence number of the last configure we sent
  std::deque<Rect> requested;  // oldest first
  xcb_window_t parent = 0;     // the window manager's frame, 0 while a child of the root
};
// Immortal: the connection closes at exit, after the statics made since it opened are gone.
std::unordered_map<xcb_window_t, Tracked> &tracked() {
  static auto *all = new std::unordered_map<xcb_window_t, Tracked>;
  return *all;
}

struct Pointer {
  xcb_button_t lastButton = 0;
  xcb_timestamp_t lastTime = 0;
  int16_t lastX = 0, lastY = 0;
  SInt32 clicks = 0;           // of the last press
  SInt32 pressClicks[4] = {};  // per Carbon button: the count its press had, for its release
};
// Never destroyed, as the desktop may close at exit.
Pointer &pointer() {
  static Pointer &p = *new Pointer;
  return p;
}

bool sameRect(const Rect &a, const Rect &b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

UInt32 carbonModifiers(uint16_t state) {
  struct Bit {
    uint16_t x;
    UInt32 carbon;
  };
  static const Bit kBits[] = {{XCB_MOD_MASK_SHIFT, shiftKey},
                              {XCB_MOD_MASK_LOCK, alphaLock},
                              {XCB_MOD_MASK_CONTROL, controlKey},
                              {XCB_MOD_MASK_1, optionKey},
                              {XCB_MOD_MASK_4, cmdKey}};
  UInt32 modifiers = 0;
  for (const Bit &b : kBits)
    if (state & b.x) modifiers |= b.carbon;
  return modifiers;
}

// X numbers the middle button 2 and the right one 3; Carbon the other way round.
UInt16 carbonButton(xcb_button_t button) {
  switch (button) {
    case 1:
      return kEventMouseButtonPrimary;
    case 2:
      return kEventMouseButtonTertiary;
    case 3:
      return kEventMouseButtonSecondary;
    default:
      return 0;
  }
}

// The button a drag holds, primary first.
UInt16 heldButton(uint16_t state) {
  if (state & XCB_BUTTON_MASK_1) return kEventMouseButtonPrimary;
  if (state & XCB_BUTTON_MASK_3) return kEventMouseButtonSecondary;
  if (state & XCB_BUTTON_MASK_2) return kEventMouseButtonTertiary;
  return 0;
}

SInt32 countClick(xcb_button_t button, xcb_timestamp_t time, int16_t x, int16_t y) {
  Pointer &p = pointer();
  bool again = p.clicks > 0 && button == p.lastButton &&
               uint32_t(time - p.lastTime) <= kMultiClickMilliseconds &&
               std::abs(x - p.lastX) <= kMultiClickDistance &&
               std::abs(y - p.lastY) <= kMultiClickDistance;
  p.clicks = again ? p.clicks + 1 : 1;
  p.lastButton = button, p.lastTime = time, p.lastX = x, p.lastY = y;
  return p.clicks;
}

void buttonEvent(Window *w, const xcb_button_press_event_t *e, bool press) {
  UInt32 modifiers = carbonModifiers(e->state);
  // Buttons 4 and 5 are the vertical wheel, 6 and 7 the horizontal one: one step per press.
  if (e->detail >= 4 && e->detail <= 7) {
    if (!press) return;
    UInt16 axis = e->detail <= 5 ? 1 : 0;
    SInt32 delta = e->detail % 2 == 0 ? 1 : -1;
    PostMouseEventTo(w->ref(), kEventMouseWheelMoved, e->root_x, e->root_y, modifiers, axis, delta);
    return;
  }
  UInt16 button = carbonButton(e->detail);
  if (!button) return;
  SInt32 clicks;
  if (press)
    clicks = pointer().pressClicks[button] = countClick(e->detail, e->time, e->root_x, e->root_y);
  else
    clicks = pointer().pressClicks[button] ? pointer().pressClicks[button] : 1;
  PostMouseEventTo(w->ref(), press ? kEventMouseDown : kEventMouseUp, e->root_x, e->root_y,
                   modifiers, button, clicks);
}

void motionEvent(Window *w, const xcb_motion_notify_event_t *e) {
  UInt16 button = heldButton(e->state);
  PostMouseEventTo(w->ref(), button ? kEventMouseDragged : kEventMouseMoved, e->root_x, e->root_y,
                   carbonModifiers(e->state), button, 0);
}

// Where the content of a window inside a window manager's frame is on the root.
bool rootPosition(Desktop *d, xcb_window_t id, int16_t *x, int16_t *y) {
  xcb_translate_coordinates_reply_t *r = xcb_translate_coordinates_reply(
      d->connection, xcb_translate_coordinates(d->connection, id, d->root, 0, 0), nullptr);
  if (!r) return false;
  *x = r->dst_x, *y = r->dst_y;
  std::free(r);
  return true;
}

void configured(Desktop *d, Window *w, const xcb_configure_notify_event_t *e, uint32_t sequence) {
  Tracked &t = tracked()[e->window];
  // Made before our last configure reached the server: the report of that one comes after.
  if (t.configured && int32_t(sequence - t.lastConfigure) < 0) return;
  bool synthetic = e->response_type & 0x80;
  int16_t x = e->x, y = e->y;
  // The window manager's own reports carry root coordinates; the server's are relative to the
  // parent, which is the root unless a window manager framed the window.
  if (!synthetic && t.parent && !rootPosition(d, e->window, &x, &y)) return;
  long right = long(x) + e->width, bottom = long(y) + e->height;
  if (e->width == 0 || e->height == 0 || right > 32767 || bottom > 32767) return;
  Rect reported{y, x, SInt16(bottom), SInt16(right)};
  for (auto it = t.requested.begin(); it != t.requested.end(); ++it)
    if (sameRect(*it, reported)) {
      // One of ours, reported back; those asked for before it are done with.
      t.requested.erase(t.requested.begin(), it + 1);
      return;
    }
  if (sameRect(reported, w->content)) return;
  t.requested.clear();
  SetWindowBoundsFromDesktop(w, reported);
}

// WM_STATE's state: 1 normal, 3 iconic; 0 when the window manager set none.
uint32_t wmState(Desktop *d, xcb_window_t id) {
  xcb_get_property_reply_t *r = xcb_get_property_reply(
      d->connection,
      xcb_get_property(d->connection, 0, id, d->atoms.wmState, d->atoms.wmState, 0, 2), nullptr);
  uint32_t state = 0;
  if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
    state = *static_cast<const uint32_t *>(xcb_get_property_value(r));
  std::free(r);
  return state;
}

bool viewable(Desktop *d, xcb_window_t id) {
  xcb_get_window_attributes_reply_t *r = xcb_get_window_attributes_reply(
      d->connection, xcb_get_window_attributes(d->connection, id), nullptr);
  bool yes = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(r);
  return yes;
}

constexpr uint32_t kNormalState = 1, kIconicState = 3;

// The window manager iconified a window the model shows: it goes into the Dock. Asked now rather
// than read from the event, so that a report of the program's own hide or collapse, come late,
// changes nothing.
void unmapped(Desktop *d, Window *w) {
  if (!w->visible || w->collapsed || w->hiddenByCollapse) return;
  if (wmState(d, w->desktopWindow) == kIconicState && !viewable(d, w->desktopWindow))
    CollapseWindow(w->ref(), true);
}

// The window manager brought an iconified window back: it comes out of the Dock.
void mapped(Desktop *d, Window *w) {
  if (!w->visible || !w->collapsed) return;
  if (wmState(d, w->desktopWindow) == kNormalState && viewable(d, w->desktopWindow))
    CollapseWindow(w->ref(), false);
}

}  // namespace

void NoteDesktopConfigure(Window *w, uint32_t sequence) {
  Tracked &t = tracked()[w->desktopWindow];
  t.configured = true;
  t.lastConfigure = sequence;
  t.requested.push_back(w->content);
  if (t.requested.size() > kMaxRequested) t.requested.pop_front();
}

void ForgetDesktopWindowEvents() {
  tracked().clear();
  pointer() = Pointer{};
}

bool HandleDesktopWindowEvent(const xcb_generic_event_t *event) {
  Desktop *d = ActiveDesktop();
  if (!d) return false;
  switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: {
      // A series of exposures (count says how many follow) repaints once, the box around them.
      auto *e = reinterpret_cast<const xcb_expose_event_t *>(event);
      static xcb_window_t seriesWindow = 0;
      static int left, top, right, bottom;
      if (seriesWindow != e->window) {
        seriesWindow = e->window;
        left = e->x, top = e->y, right = e->x + e->width, bottom = e->y + e->height;
      } else {
        left = std::min<int>(left, e->x), top = std::min<int>(top, e->y);
        right = std::max<int>(right, e->x + e->width);
        bottom = std::max<int>(bottom, e->y + e->height);
      }
      if (e->count != 0) return true;
      seriesWindow = 0;
      if (Window *w = WindowOfDesktopWindow(e->window))
        UploadDesktopWindowArea(w, left, top, right - left, bottom - top);
      return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      auto *e = reinterpret_cast<const xcb_button_press_event_t *>(event);
      if (Window *w = WindowOfDesktopWindow(e->event))
        buttonEvent(w, e, (event->response_type & 0x7f) == XCB_BUTTON_PRESS);
      return true;
    }
    case XCB_MOTION_NOTIFY: {
      auto *e = reinterpret_cast<const xcb_motion_notify_event_t *>(event);
      if (Window *w = WindowOfDesktopWindow(e->event)) motionEvent(w, e);
      return true;
    }
    case XCB_CONFIGURE_NOTIFY: {
      auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
      if (e->event != e->window) return true;
      if (Window *w = WindowOfDesktopWindow(e->window)) configured(d, w, e, event->full_sequence);
      return true;
    }
    case XCB_REPARENT_NOTIFY: {
      auto *e = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
      if (e->event == e->window && WindowOfDesktopWindow(e->window))
        tracked()[e->window].parent = e->parent == d->root ? 0 : e->parent;
      return true;
    }
    case XCB_UNMAP_NOTIFY: {
      auto *e = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
      if (Window *w = WindowOfDesktopWindow(e->window)) unmapped(d, w);
      return true;
    }
    case XCB_MAP_NOTIFY: {
      auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
      if (Window *w = WindowOfDesktopWindow(e->window)) mapped(d, w);
      return true;
    }
    case XCB_DESTROY_NOTIFY: {
      auto *e = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
      tracked().erase(e->window);
      return true;
    }
    case XCB_CLIENT_MESSAGE: {
      auto *e = reinterpret_cast<const xcb_client_message_event_t *>(event);
      Window *w = WindowOfDesktopWindow(e->window);
      if (!w || e->type != d->atoms.wmProtocols || e->format != 32) return true;
      // The window manager's close box: the window's handlers decide, its standard handler
      // disposes it.
      if (e->data.data32[0] == d->atoms.wmDeleteWindow) SendWindowEvent(w, kEventWindowClose);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace qor

extern "C" Boolean QorDesktopShowsWindows(void) {
  if (!qor::ActiveDesktop()) return false;
  for (qor::Window *w : qor::AllWindows())
    if (w->visible) return true;
  return false;
}
