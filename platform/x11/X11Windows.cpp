// The window server's windows on the X server. Each window of the model has one X window of the
// content's size at the content's place: overlays on a 32-bit visual with alpha and no window
// manager (override-redirect), the other classes managed by the window manager, which draws their
// frames and titles. What the model says (visibility, bounds, title, alpha, click-through,
// stacking) is pushed to the X window when it changes; the pixels go up when the port is flushed.
#include <xcb/shape.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "carbon/MacWindows.h"
#include "corefoundation/Refuse.h"
#include "x11/DesktopWindows.h"
#include "x11/QorDesktop.h"
#include "x11/X11WindowsInternal.h"

namespace qor {
namespace {

constexpr const char *kLayer = "desktop windows";

constexpr uint32_t kEventMask =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE |
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;

// What the mirror keeps per X window beside the model.
struct Mirror {
  xcb_gcontext_t gc = 0;
  uint8_t depth = 0;
  bool mapped = false;
};
std::unordered_map<xcb_window_t, Mirror> &mirrors() {
  static std::unordered_map<xcb_window_t, Mirror> all;
  return all;
}

bool showsAlpha(const Window *w) { return w->windowClass == kOverlayWindowClass; }

bool shouldBeMapped(const Window *w) { return w->visible && !w->collapsed && !w->hiddenByCollapse; }

void setProperty(Desktop *d, xcb_window_t id, xcb_atom_t property, xcb_atom_t type, uint8_t format,
                 uint32_t count, const void *data) {
  if (!property) return;
  xcb_change_property(d->connection, XCB_PROP_MODE_REPLACE, id, property, type, format, count,
                      data);
}

void setTitle(Desktop *d, const Window *w) {
  const std::string &t = w->title;
  setProperty(d, w->desktopWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(t.size()),
              t.data());
  setProperty(d, w->desktopWindow, d->atoms.netWmName, d->atoms.utf8String, 8, uint32_t(t.size()),
              t.data());
}

void setAlpha(Desktop *d, const Window *w) {
  if (w->alpha >= 1) {
    xcb_delete_property(d->connection, w->desktopWindow, d->atoms.netWmWindowOpacity);
    return;
  }
  uint32_t opacity = uint32_t(std::lround(double(w->alpha) * 0xffffffffu));
  setProperty(d, w->desktopWindow, d->atoms.netWmWindowOpacity, XCB_ATOM_CARDINAL, 32, 1,
              &opacity);
}

// A window that ignores clicks takes no input at all: its input shape is empty, so the X server
// gives the clicks to whatever is below it on the screen, ours or not.
void setInputShape(Desktop *d, const Window *w) {
  if (!d->hasShape) return;
  if (w->attributes & kWindowIgnoreClicksAttribute)
    xcb_shape_rectangles(d->connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, w->desktopWindow, 0, 0, 0, nullptr);
  else
    xcb_shape_mask(d->connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, w->desktopWindow, 0, 0,
                   XCB_NONE);
}

// WM_NORMAL_HINTS with the program's own position and static gravity: the window manager puts the
// content, not its frame, where the model says.
void setPositionHints(Desktop *d, const Window *w) {
  enum { kUSPosition = 1, kUSSize = 2, kPPosition = 4, kPSize = 8, kPWinGravity = 512 };
  uint32_t hints[18] = {};
  hints[0] = kUSPosition | kUSSize | kPPosition | kPSize | kPWinGravity;
  hints[1] = uint32_t(int32_t(w->content.left));
  hints[2] = uint32_t(int32_t(w->content.top));
  hints[3] = uint32_t(w->content.right - w->content.left);
  hints[4] = uint32_t(w->content.bottom - w->content.top);
  hints[17] = XCB_GRAVITY_STATIC;
  setProperty(d, w->desktopWindow, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
              hints);
}

void createWindow(Desktop *d, Window *w) {
  xcb_connection_t *c = d->connection;
  bool alpha = showsAlpha(w) && d->argbVisual;
  xcb_window_t id = xcb_generate_id(c);
  // Values in the order of their mask bits.
  uint32_t values[5];
  uint32_t mask = 0, n = 0;
  mask |= XCB_CW_BACK_PIXEL, values[n++] = alpha ? 0 : d->screen->white_pixel;
  mask |= XCB_CW_BORDER_PIXEL, values[n++] = 0;
  mask |= XCB_CW_OVERRIDE_REDIRECT, values[n++] = w->windowClass == kOverlayWindowClass;
  mask |= XCB_CW_EVENT_MASK, values[n++] = kEventMask;
  if (alpha) mask |= XCB_CW_COLORMAP, values[n++] = d->argbColormap;
  uint8_t depth = alpha ? 32 : d->rootDepth;
  const Rect &r = w->content;
  xcb_create_window(c, depth, id, d->root, r.left, r.top, uint16_t(r.right - r.left),
                    uint16_t(r.bottom - r.top), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    alpha ? d->argbVisual : d->rootVisual, mask, values);
  w->desktopWindow = id;
  Mirror &m = mirrors()[id];
  m.depth = depth;
  m.gc = xcb_generate_id(c);
  xcb_create_gc(c, m.gc, id, 0, nullptr);

  xcb_atom_t protocols[] = {d->atoms.wmDeleteWindow};
  setProperty(d, id, d->atoms.wmProtocols, XCB_ATOM_ATOM, 32, 1, protocols);
  uint32_t pid = uint32_t(getpid());
  setProperty(d, id, d->atoms.netWmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
  static const char kClass[] = "qorhost\0QorCG";
  setProperty(d, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
  xcb_atom_t type = w->windowClass == kUtilityWindowClass || w->windowClass == kFloatingWindowClass
                        ? d->atoms.netWmWindowTypeUtility
                        : d->atoms.netWmWindowTypeNormal;
  setProperty(d, id, d->atoms.netWmWindowType, XCB_ATOM_ATOM, 32, 1, &type);
  setPositionHints(d, w);
  setTitle(d, w);
  setAlpha(d, w);
  setInputShape(d, w);
}

void destroyWindow(Desktop *d, Window *w) {
  auto it = mirrors().find(w->desktopWindow);
  if (it != mirrors().end()) {
    xcb_free_gc(d->connection, it->second.gc);
    mirrors().erase(it);
  }
  xcb_destroy_window(d->connection, w->desktopWindow);
  w->desktopWindow = 0;
}

void showOrHide(Desktop *d, Window *w) {
  Mirror &m = mirrors()[w->desktopWindow];
  bool wanted = shouldBeMapped(w);
  if (wanted == m.mapped) return;
  m.mapped = wanted;
  if (wanted) {
    setPositionHints(d, w);
    xcb_map_window(d->connection, w->desktopWindow);
    UploadDesktopWindow(w);
  } else {
    xcb_unmap_window(d->connection, w->desktopWindow);
  }
}

void moveAndResize(Desktop *d, Window *w) {
  const Rect &r = w->content;
  uint32_t values[] = {uint32_t(int32_t(r.left)), uint32_t(int32_t(r.top)),
                       uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)};
  xcb_void_cookie_t sent = xcb_configure_window(
      d->connection, w->desktopWindow,
      XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
      values);
  NoteDesktopConfigure(w, sent.sequence);
  setPositionHints(d, w);
}

// The shown X windows back to front, as last stacked.
std::vector<xcb_window_t> &lastStacking() {
  static std::vector<xcb_window_t> order;
  return order;
}

// Raising shown windows in the model's order, back to front, leaves the X stacking in that order.
// Only the windows from the first change on are raised: a raise exposes what it covers, and an
// exposure costs a repaint.
void restack(Desktop *d) {
  std::vector<xcb_window_t> order;
  for (Window *w : WindowsBackToFront())
    if (w->desktopWindow) order.push_back(w->desktopWindow);
  std::vector<xcb_window_t> &last = lastStacking();
  size_t same = 0;
  while (same < order.size() && same < last.size() && order[same] == last[same]) ++same;
  // Nothing new at the front (at most windows gone from it): the stacking holds already.
  if (same == order.size()) {
    last = std::move(order);
    return;
  }
  uint32_t above = XCB_STACK_MODE_ABOVE;
  for (size_t i = same; i < order.size(); ++i)
    xcb_configure_window(d->connection, order[i], XCB_CONFIG_WINDOW_STACK_MODE, &above);
  last = std::move(order);
}

}  // namespace

void UploadDesktopWindow(Window *w) {
  Desktop *d = ActiveDesktop();
  if (!d || !w->desktopWindow || !w->shown) return;
  auto it = mirrors().find(w->desktopWindow);
  if (it == mirrors().end() || !it->second.mapped) return;
  cairo_surface_t *s = w->shown.get();
  cairo_surface_flush(s);
  int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const uint8_t *pixels = cairo_image_surface_get_data(s);
  if (!pixels || width <= 0 || height <= 0) return;
  // cairo's ARGB32 and RGB24 are the X server's 32-bit Z pixmaps on a little-endian server; other
  // servers are not served.
  const xcb_setup_t *setup = xcb_get_setup(d->connection);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return Refuse(kLayer, "server byte order");
  // One request carries as many whole rows as the server takes.
  size_t maxBytes = size_t(xcb_get_maximum_request_length(d->connection)) * 4 - 64;
  int rowsPerRequest = std::max(1, int(maxBytes / size_t(stride)));
  for (int top = 0; top < height; top += rowsPerRequest) {
    int rows = std::min(rowsPerRequest, height - top);
    xcb_put_image(d->connection, XCB_IMAGE_FORMAT_Z_PIXMAP, w->desktopWindow, it->second.gc,
                  uint16_t(width), uint16_t(rows), 0, int16_t(top), 0, it->second.depth,
                  uint32_t(stride * rows), pixels + size_t(top) * size_t(stride));
  }
}

void DesktopWindowChanged(Window *w, WindowChange change) {
  Desktop *d = ActiveDesktop();
  if (!d) return;
  if (change == WindowChange::Stacking) return restack(d);
  if (!w) return;
  if (change == WindowChange::Created) return createWindow(d, w);
  if (!w->desktopWindow) return;
  switch (change) {
    case WindowChange::Created:
    case WindowChange::Stacking:
      break;
    case WindowChange::Disposed:
      destroyWindow(d, w);
      break;
    case WindowChange::Shown:
    case WindowChange::Collapsed:
    case WindowChange::Expanded:
      // Hide-on-collapse groups hide and show their other members with the window.
      for (Window *other : AllWindows())
        if (other->desktopWindow) showOrHide(d, other);
      restack(d);
      break;
    case WindowChange::Bounds:
      moveAndResize(d, w);
      break;
    case WindowChange::Title:
      setTitle(d, w);
      break;
    case WindowChange::Alpha:
      setAlpha(d, w);
      break;
    case WindowChange::Attributes:
      setInputShape(d, w);
      break;
    case WindowChange::Flushed:
      UploadDesktopWindow(w);
      break;
  }
}

void DesktopDockTileChanged() {}

void DesktopWindowsConnected(Desktop *d) {
  // Windows made before the connection get their X windows now.
  for (Window *w : AllWindows()) {
    if (w->desktopWindow) continue;
    createWindow(d, w);
    showOrHide(d, w);
  }
  restack(d);
}

void DesktopWindowsClosing(Desktop *d) {
  for (Window *w : AllWindows())
    if (w->desktopWindow) destroyWindow(d, w);
  mirrors().clear();
  lastStacking().clear();
  ForgetDesktopWindowEvents();
}

}  // namespace qor

extern "C" uint32_t QorGetDesktopWindow(uint32_t window) {
  qor::Window *w = qor::LookupWindow(window);
  return w ? w->desktopWindow : 0;
}
