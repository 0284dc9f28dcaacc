// The window server's windows on the X server. Each window of the model has one X window of the
// content's size at the content's place: overlays on a 32-bit visual with alpha and no window
// manager (override-redirect), the other classes managed by the window manager, which draws their
// frames and titles. What the model says (visibility, collapse, bounds, title, alpha,
// click-through, levels and stacking, the Dock tiles as icons) is pushed to the X window when it
// changes; the pixels go up (through shared memory where it can) when the port is flushed.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <xcb/shape.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "carbon/Dock.h"
#include "carbon/MacWindows.h"
#include "carbon/QuickDraw.h"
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

// A shared-memory segment the server reads a window's pixels from (MIT-SHM), laid out as the
// window's shown surface. It is kept while the size holds.
struct SharedImage {
  xcb_shm_seg_t segment = 0;
  uint8_t *data = nullptr;
  size_t size = 0;
  // The last upload from the segment: it is not written again until the server has read it.
  bool uploadPending = false;
  xcb_void_cookie_t upload{};
};

// What ICCCM calls the window's state, as we last asked for it.
enum class Mapping { Withdrawn, Normal, Iconic };

// What the mirror keeps per X window beside the model.
struct Mirror {
  xcb_gcontext_t gc = 0;
  uint8_t depth = 0;
  Mapping mapping = Mapping::Withdrawn;
  bool above = false;       // _NET_WM_STATE_ABOVE asked for
  SharedImage shared;
  std::vector<uint32_t> icon;  // _NET_WM_ICON as last sent
  // The bounding shape as last set from the pixels' alpha (no compositing manager); empty for
  // the whole window.
  std::vector<xcb_rectangle_t> shape;
  bool shaped = false;
};
std::unordered_map<xcb_window_t, Mirror> &mirrors() {
  // Never destroyed: the desktop closes at exit, after statics made later than its
  // registration would be gone.
  static auto &all = *new std::unordered_map<xcb_window_t, Mirror>;
  return all;
}

// Whether a compositing manager blends windows on this screen (it owns _NET_WM_CM_Sn). Read when
// connecting and whenever a window is mapped, as one may start or stop in between.
struct Compositing {
  xcb_atom_t selection = XCB_ATOM_NONE;
  bool running = false;
};
Compositing &compositing() {
  static Compositing c;
  return c;
}

void readCompositing(Desktop *d) {
  Compositing &c = compositing();
  if (!c.selection) return;
  xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
      d->connection, xcb_get_selection_owner(d->connection, c.selection), nullptr);
  c.running = owner && owner->owner != XCB_NONE;
  std::free(owner);
}

// Whether uploads go through MIT-SHM on this connection: the server has it, it runs on this
// machine (a remote server cannot see our segments), QOR_DESKTOP_NO_SHM is not set, and no
// segment has failed yet.
bool &sharedMemoryUsable() {
  static bool usable = false;
  return usable;
}

bool isLocal(Desktop *d) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return getsockname(xcb_get_file_descriptor(d->connection),
                     reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
         address.ss_family == AF_UNIX;
}

bool showsAlpha(const Window *w) { return w->windowClass == kOverlayWindowClass; }

bool managedByWindowManager(const Window *w) { return w->windowClass != kOverlayWindowClass; }

// Whether a window manager runs: it is the one client that redirects the root's children.
bool windowManagerRunning(Desktop *d) {
  xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(
      d->connection, xcb_get_window_attributes(d->connection, d->root), nullptr);
  bool running = a && (a->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
  std::free(a);
  return running;
}

// A collapsed window goes into the window manager's icons when one runs; without one, and for
// windows no window manager sees, collapsing takes it off the screen.
Mapping wantedMapping(Desktop *d, const Window *w) {
  if (!w->visible || w->hiddenByCollapse) return Mapping::Withdrawn;
  if (!w->collapsed) return Mapping::Normal;
  return managedByWindowManager(w) && windowManagerRunning(d) ? Mapping::Iconic
                                                              : Mapping::Withdrawn;
}

void sendToRoot(Desktop *d, const xcb_client_message_event_t &message) {
  xcb_send_event(d->connection, 0, d->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&message));
}

xcb_client_message_event_t clientMessage(xcb_window_t window, xcb_atom_t type) {
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = window;
  m.type = type;
  return m;
}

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
// Otherwise the input shape is the whole window, even where a bounding shape leaves out clear
// pixels: the model gives a click on an overlay's clear part to the overlay, and so does X.
void setInputShape(Desktop *d, const Window *w) {
  if (!d->hasShape) return;
  if (w->attributes & kWindowIgnoreClicksAttribute) {
    xcb_shape_rectangles(d->connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, w->desktopWindow, 0, 0, 0, nullptr);
    return;
  }
  xcb_rectangle_t whole{0, 0, uint16_t(w->content.right - w->content.left),
                        uint16_t(w->content.bottom - w->content.top)};
  xcb_shape_rectangles(d->connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                       XCB_CLIP_ORDERING_UNSORTED, w->desktopWindow, 0, 0, 1, &whole);
}

// The runs of a row whose alpha is at least half, as x ranges.
void opaqueRuns(const uint32_t *row, int width, std::vector<std::pair<int, int>> *runs) {
  runs->clear();
  for (int x = 0; x < width;) {
    while (x < width && (row[x] >> 24) < 0x80) ++x;
    int start = x;
    while (x < width && (row[x] >> 24) >= 0x80) ++x;
    if (x > start) runs->emplace_back(start, x);
  }
}

// Without a compositing manager the X server shows an ARGB window's pixels unblended, clear ones
// as black. The window is then shaped to the pixels that are at least half opaque, so what the
// program left clear shows what is below, as it would blended; with a compositor the whole
// window shows and the compositor blends it.
void setBoundingShape(Desktop *d, const Window *w, Mirror &m) {
  if (!d->hasShape || m.depth != 32) return;
  if (compositing().running) {
    if (m.shaped)
      xcb_shape_mask(d->connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w->desktopWindow, 0,
                     0, XCB_NONE);
    m.shaped = false;
    return;
  }
  cairo_surface_t *s = w->shown.get();
  int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const uint8_t *pixels = cairo_image_surface_get_data(s);
  if (!pixels || cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) return;
  // Rows with the same runs as the row above extend its rectangles downwards.
  std::vector<xcb_rectangle_t> shape;
  std::vector<std::pair<int, int>> runs, above;
  size_t aboveFirst = 0;
  for (int y = 0; y < height; ++y) {
    opaqueRuns(reinterpret_cast<const uint32_t *>(pixels + size_t(y) * size_t(stride)), width,
               &runs);
    if (y > 0 && runs == above) {
      for (size_t i = aboveFirst; i < shape.size(); ++i) ++shape[i].height;
      continue;
    }
    aboveFirst = shape.size();
    for (auto [left, right] : runs)
      shape.push_back(xcb_rectangle_t{int16_t(left), int16_t(y), uint16_t(right - left), 1});
    above.swap(runs);
  }
  if (m.shaped && shape.size() == m.shape.size() &&
      std::equal(shape.begin(), shape.end(), m.shape.begin(),
                 [](const xcb_rectangle_t &a, const xcb_rectangle_t &b) {
                   return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
                 }))
    return;
  xcb_shape_rectangles(d->connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                       XCB_CLIP_ORDERING_UNSORTED, w->desktopWindow, 0, 0,
                       uint32_t(shape.size()), shape.data());
  m.shape = std::move(shape);
  m.shaped = true;
}

// WM_NORMAL_HINTS with the program's own position and static gravity: the window manager puts the
// content, not its frame, where the model says.
void setPositionHints(Desktop *d, const Window *w) {
  enum { kUSPosition = 1, kUSSize = 2, kPPosition = 4, kPSize = 8, kPWinGravity = 512 };
  uint32_t hints[18] = {};
  hints[0] = kUSPosition | kUSSize | kPPosition | kPSize | kPWinGravity;
  hints[1] = uint32_t(int32_t(w->content.left) + d->originX);
  hints[2] = uint32_t(int32_t(w->content.top) + d->originY);
  hints[3] = uint32_t(w->content.right - w->content.left);
  hints[4] = uint32_t(w->content.bottom - w->content.top);
  hints[17] = XCB_GRAVITY_STATIC;
  setProperty(d, w->desktopWindow, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
              hints);
}

// WM_HINTS: the state the window manager gives the window when it is mapped, and that it takes
// input.
void setInitialState(Desktop *d, const Window *w, Mapping state) {
  enum { kInputHint = 1, kStateHint = 2, kNormalState = 1, kIconicState = 3 };
  uint32_t hints[9] = {kInputHint | kStateHint, 1,
                       state == Mapping::Iconic ? uint32_t(kIconicState) : uint32_t(kNormalState)};
  setProperty(d, w->desktopWindow, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
}

bool wantsAbove(const Window *w) {
  return w->level() >= CGWindowLevelForKey(kCGFloatingWindowLevelKey);
}

// _NET_WM_STATE_ABOVE for the floating levels and up. The client owns the property while the
// window is withdrawn; once it is mapped the window manager does, and is asked by a message.
void setAbove(Desktop *d, Window *w, Mirror &m) {
  bool above = wantsAbove(w);
  if (above == m.above) return;
  m.above = above;
  if (m.mapping != Mapping::Withdrawn && managedByWindowManager(w) && windowManagerRunning(d)) {
    enum { kRemove = 0, kAdd = 1, kFromApplication = 1 };
    xcb_client_message_event_t message = clientMessage(w->desktopWindow, d->atoms.netWmState);
    message.data.data32[0] = above ? kAdd : kRemove;
    message.data.data32[1] = d->atoms.netWmStateAbove;
    message.data.data32[3] = kFromApplication;
    sendToRoot(d, message);
    return;
  }
  if (above)
    setProperty(d, w->desktopWindow, d->atoms.netWmState, XCB_ATOM_ATOM, 32, 1,
                &d->atoms.netWmStateAbove);
  else
    xcb_delete_property(d->connection, w->desktopWindow, d->atoms.netWmState);
}

// A Dock tile as _NET_WM_ICON wants it: width, height, then rows of 0xAARRGGBB, not
// premultiplied. Empty for a tile that cannot be read.
std::vector<uint32_t> iconOfTile(GWorldPtr tile) {
  PixMapHandle pm = GetGWorldPixMap(tile);
  if (!pm || GetPixDepth(pm) != 32) return {};
  Rect b;
  GetPortBounds(tile, &b);
  int width = b.right - b.left, height = b.bottom - b.top;
  if (width <= 0 || height <= 0) return {};
  std::vector<uint32_t> icon;
  icon.reserve(2 + size_t(width) * size_t(height));
  icon.push_back(uint32_t(width));
  icon.push_back(uint32_t(height));
  const auto *base = reinterpret_cast<const uint8_t *>(GetPixBaseAddr(pm));
  size_t rowBytes = size_t(GetPixRowBytes(pm));
  for (int y = 0; y < height; ++y) {
    const uint8_t *p = base + size_t(y) * rowBytes;
    for (int x = 0; x < width; ++x, p += 4) {
      uint32_t a = p[0];
      auto straight = [a](uint32_t c) { return a ? std::min(255u, (c * 255 + a / 2) / a) : 0u; };
      icon.push_back(a << 24 | straight(p[1]) << 16 | straight(p[2]) << 8 | straight(p[3]));
    }
  }
  return icon;
}

// A collapsed window shows its own tile; the others the application's.
void setIcon(Desktop *d, const Window *w, Mirror &m, const std::vector<uint32_t> &application) {
  std::vector<uint32_t> own;
  if (w->collapsed && w->tile) own = iconOfTile(w->tile.get());
  const std::vector<uint32_t> &icon = own.empty() ? application : own;
  if (icon.empty() || icon == m.icon) return;
  setProperty(d, w->desktopWindow, d->atoms.netWmIcon, XCB_ATOM_CARDINAL, 32,
              uint32_t(icon.size()), icon.data());
  m.icon = icon;
}

std::vector<uint32_t> applicationIcon() { return iconOfTile(QorDockTileImage(0)); }

void releaseSharedImage(Desktop *d, SharedImage &s) {
  if (s.uploadPending) xcb_discard_reply(d->connection, s.upload.sequence);
  if (s.segment) xcb_shm_detach(d->connection, s.segment);
  // The server keeps its own attachment until it reads the detach; the segment was marked for
  // removal when it was attached, so it goes with the last of them.
  if (s.data) shmdt(s.data);
  s = SharedImage{};
}

// A segment of size bytes for the window, attached by the server; false when the system or the
// server will not have one (SHM is then given up for the connection).
bool attachSharedImage(Desktop *d, SharedImage &s, size_t size) {
  if (s.data && s.size == size) return true;
  releaseSharedImage(d, s);
  int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return false;
  void *data = shmat(id, nullptr, 0);
  if (data == reinterpret_cast<void *>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  xcb_shm_seg_t segment = xcb_generate_id(d->connection);
  xcb_generic_error_t *error = xcb_request_check(
      d->connection, xcb_shm_attach_checked(d->connection, segment, uint32_t(id), 1));
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    std::free(error);
    shmdt(data);
    return false;
  }
  s.segment = segment;
  s.data = static_cast<uint8_t *>(data);
  s.size = size;
  return true;
}

bool uploadShared(Desktop *d, Window *w, Mirror &m, const xcb_rectangle_t &r) {
  cairo_surface_t *surface = w->shown.get();
  int width = cairo_image_surface_get_width(surface),
      height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  SharedImage &s = m.shared;
  if (!attachSharedImage(d, s, size_t(stride) * size_t(height))) return false;
  if (s.uploadPending) {
    s.uploadPending = false;
    if (xcb_generic_error_t *error = xcb_request_check(d->connection, s.upload)) {
      std::free(error);
      releaseSharedImage(d, s);
      return false;
    }
  }
  const uint8_t *pixels = cairo_image_surface_get_data(surface);
  size_t rowStart = size_t(r.x) * 4, rowBytes = size_t(r.width) * 4;
  for (int y = r.y; y < r.y + r.height; ++y) {
    size_t at = size_t(y) * size_t(stride) + rowStart;
    std::memcpy(s.data + at, pixels + at, rowBytes);
  }
  s.upload = xcb_shm_put_image_checked(
      d->connection, w->desktopWindow, m.gc, uint16_t(width), uint16_t(height), uint16_t(r.x),
      uint16_t(r.y), r.width, r.height, r.x, r.y, m.depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
      s.segment, 0);
  s.uploadPending = true;
  return true;
}

void uploadByRequests(Desktop *d, Window *w, Mirror &m, const xcb_rectangle_t &r) {
  cairo_surface_t *surface = w->shown.get();
  int stride = cairo_image_surface_get_stride(surface);
  const uint8_t *pixels = cairo_image_surface_get_data(surface);
  size_t rowBytes = size_t(r.width) * 4;
  // One request carries as many whole rows as the server takes.
  size_t maxBytes = size_t(xcb_get_maximum_request_length(d->connection)) * 4 - 64;
  int rowsPerRequest = int(std::clamp<size_t>(maxBytes / rowBytes, 1, r.height));
  std::vector<uint8_t> packed;
  for (int top = r.y; top < r.y + r.height; top += rowsPerRequest) {
    int rows = std::min(rowsPerRequest, r.y + r.height - top);
    const uint8_t *from = pixels + size_t(top) * size_t(stride) + size_t(r.x) * 4;
    if (rowBytes != size_t(stride)) {
      // A part of the width: its rows packed one after another, as the request carries them.
      packed.resize(rowBytes * size_t(rows));
      for (int y = 0; y < rows; ++y)
        std::memcpy(packed.data() + size_t(y) * rowBytes, from + size_t(y) * size_t(stride),
                    rowBytes);
      from = packed.data();
    }
    xcb_put_image(d->connection, XCB_IMAGE_FORMAT_Z_PIXMAP, w->desktopWindow, m.gc, r.width,
                  uint16_t(rows), r.x, int16_t(top), 0, m.depth, uint32_t(rowBytes * size_t(rows)),
                  from);
  }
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
  xcb_create_window(c, depth, id, d->root, int16_t(r.left + d->originX),
                    int16_t(r.top + d->originY), uint16_t(r.right - r.left),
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
  setAbove(d, w, m);
  setIcon(d, w, m, applicationIcon());
}

void destroyWindow(Desktop *d, Window *w) {
  auto it = mirrors().find(w->desktopWindow);
  if (it != mirrors().end()) {
    releaseSharedImage(d, it->second.shared);
    xcb_free_gc(d->connection, it->second.gc);
    mirrors().erase(it);
  }
  xcb_destroy_window(d->connection, w->desktopWindow);
  w->desktopWindow = 0;
}

void showOrHide(Desktop *d, Window *w) {
  Mirror &m = mirrors()[w->desktopWindow];
  Mapping wanted = wantedMapping(d, w);
  if (wanted == m.mapping) return;
  Mapping was = m.mapping;
  m.mapping = wanted;
  switch (wanted) {
    case Mapping::Normal:
      // Mapping an iconic window is how ICCCM has it opened again.
      readCompositing(d);
      setPositionHints(d, w);
      setInitialState(d, w, Mapping::Normal);
      xcb_map_window(d->connection, w->desktopWindow);
      UploadDesktopWindow(w);
      break;
    case Mapping::Iconic:
      if (was == Mapping::Withdrawn) {
        setInitialState(d, w, Mapping::Iconic);
        xcb_map_window(d->connection, w->desktopWindow);
      } else {
        enum { kIconicState = 3 };
        xcb_client_message_event_t message =
            clientMessage(w->desktopWindow, d->atoms.wmChangeState);
        message.data.data32[0] = kIconicState;
        sendToRoot(d, message);
      }
      break;
    case Mapping::Withdrawn:
      xcb_unmap_window(d->connection, w->desktopWindow);
      if (was == Mapping::Iconic) {
        // An iconic window is not viewable, so its unmap tells the window manager nothing: the
        // synthetic one ICCCM asks for does.
        xcb_unmap_notify_event_t unmap{};
        unmap.response_type = XCB_UNMAP_NOTIFY;
        unmap.event = d->root;
        unmap.window = w->desktopWindow;
        xcb_send_event(d->connection, 0, d->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&unmap));
      }
      break;
  }
}

void moveAndResize(Desktop *d, Window *w) {
  const Rect &r = w->content;
  uint32_t values[] = {uint32_t(int32_t(r.left) + d->originX),
                       uint32_t(int32_t(r.top) + d->originY), uint32_t(r.right - r.left),
                       uint32_t(r.bottom - r.top)};
  xcb_void_cookie_t sent = xcb_configure_window(
      d->connection, w->desktopWindow,
      XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
      values);
  NoteDesktopConfigure(w, sent.sequence);
  setPositionHints(d, w);
  // Parts that were off the screen or under other windows come up blank: fill them in the same
  // request stream rather than when the exposure comes back.
  UploadDesktopWindow(w);
}

// The shown X windows back to front, as last stacked.
std::vector<xcb_window_t> &lastStacking() {
  static auto &order = *new std::vector<xcb_window_t>;  // never destroyed, as mirrors()
  return order;
}

// Window managers' frames we hear stacking changes of: a frame raised over its window's
// overlay (a click on the title) has the overlay put back over it.
std::unordered_set<xcb_window_t> &watchedFrames() {
  static auto &frames = *new std::unordered_set<xcb_window_t>;  // never destroyed, as mirrors()
  return frames;
}

// The child of the root that holds the window: its frame when a window manager reparented it,
// else itself.
xcb_window_t topLevelOf(Desktop *d, xcb_window_t id) {
  xcb_window_t client = id;
  for (int depth = 0; depth < 32; ++depth) {
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(d->connection, xcb_query_tree(d->connection, id), nullptr);
    if (!tree) return id;
    xcb_window_t parent = tree->parent;
    std::free(tree);
    if (parent == d->root || parent == XCB_NONE) break;
    id = parent;
  }
  if (id != client && watchedFrames().insert(id).second) {
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(d->connection, id, XCB_CW_EVENT_MASK, &mask);
  }
  return id;
}

void raise(Desktop *d, xcb_window_t id) {
  uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(d->connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

// An overlay goes right above the window below it in the model when both share a level (an
// overlay attached to its target): above the target's frame, the root's child that holds it.
// The window manager may reparent that window between our look and our request; the request
// then fails and the overlay is raised instead, until the next restack.
void stackAbove(Desktop *d, xcb_window_t id, xcb_window_t below) {
  uint32_t values[] = {topLevelOf(d, below), XCB_STACK_MODE_ABOVE};
  xcb_generic_error_t *error = xcb_request_check(
      d->connection,
      xcb_configure_window_checked(d->connection, id,
                                   XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                   values));
  if (!error) return;
  std::free(error);
  raise(d, id);
}

// Windows are restacked in the model's order, back to front. A window a level above the one
// below it is raised over everything, so the levels show above other programs' windows as
// they do above ours. Only the windows from the first change on are restacked: a raise exposes
// what it covers, and an exposure costs a repaint.
void restack(Desktop *d, bool everything) {
  std::vector<Window *> shown;
  for (Window *w : WindowsBackToFront())
    if (w->desktopWindow) shown.push_back(w);
  std::vector<xcb_window_t> order;
  for (Window *w : shown) order.push_back(w->desktopWindow);
  std::vector<xcb_window_t> &last = lastStacking();
  size_t same = 0;
  if (!everything)
    while (same < order.size() && same < last.size() && order[same] == last[same]) ++same;
  for (size_t i = same; i < order.size(); ++i) {
    Window *w = shown[i];
    if (!managedByWindowManager(w) && i > 0 && shown[i - 1]->level() == w->level())
      stackAbove(d, order[i], order[i - 1]);
    else
      raise(d, order[i]);
    // What the raise uncovered is blank until repainted: paint it right behind the raise, so the
    // screen never shows the gap however late the exposure is read.
    UploadDesktopWindow(w);
  }
  last = std::move(order);
}

// Overlays that follow the window below them stacked again over its top-level, leaving the rest.
void restackFollowers(Desktop *d) {
  Window *below = nullptr;
  for (Window *w : WindowsBackToFront()) {
    if (!w->desktopWindow) continue;
    if (below && !managedByWindowManager(w) && below->level() == w->level()) {
      stackAbove(d, w->desktopWindow, below->desktopWindow);
      UploadDesktopWindow(w);
    }
    below = w;
  }
}

// Levels change through groups, so every window is looked at.
void levelsChanged(Desktop *d) {
  for (Window *w : AllWindows())
    if (w->desktopWindow) setAbove(d, w, mirrors()[w->desktopWindow]);
  restack(d, false);
}

}  // namespace

void UploadDesktopWindowArea(Window *w, int x, int y, int width, int height) {
  Desktop *d = ActiveDesktop();
  if (!d || !w->desktopWindow || !w->shown) return;
  auto it = mirrors().find(w->desktopWindow);
  if (it == mirrors().end() || it->second.mapping != Mapping::Normal) return;
  cairo_surface_t *s = w->shown.get();
  cairo_surface_flush(s);
  int surfaceWidth = cairo_image_surface_get_width(s),
      surfaceHeight = cairo_image_surface_get_height(s);
  if (!cairo_image_surface_get_data(s) || surfaceWidth <= 0 || surfaceHeight <= 0) return;
  int left = std::max(0, x), top = std::max(0, y);
  int right = std::min(surfaceWidth, x + width), bottom = std::min(surfaceHeight, y + height);
  if (right <= left || bottom <= top) return;
  // cairo's ARGB32 and RGB24 are the X server's 32-bit Z pixmaps on a little-endian server; other
  // servers are not served.
  if (xcb_get_setup(d->connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return Refuse(kLayer, "server byte order");
  xcb_rectangle_t area{int16_t(left), int16_t(top), uint16_t(right - left),
                       uint16_t(bottom - top)};
  Mirror &m = it->second;
  setBoundingShape(d, w, m);
  if (sharedMemoryUsable()) {
    if (uploadShared(d, w, m, area)) return;
    sharedMemoryUsable() = false;
    Refuse(kLayer, "shared memory", "uploads go by requests");
  }
  uploadByRequests(d, w, m, area);
}

void UploadDesktopWindow(Window *w) { UploadDesktopWindowArea(w, 0, 0, INT16_MAX, INT16_MAX); }

void DesktopStackingEvent(const xcb_generic_event_t *event) {
  Desktop *d = ActiveDesktop();
  if (!d) return;
  xcb_window_t window = 0;
  switch (event->response_type & 0x7f) {
    case XCB_REPARENT_NOTIFY:
      window = reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window;
      break;
    case XCB_MAP_NOTIFY:
      window = reinterpret_cast<const xcb_map_notify_event_t *>(event)->window;
      break;
    case XCB_CONFIGURE_NOTIFY: {
      auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
      if (e->event == e->window && watchedFrames().count(e->window)) restackFollowers(d);
      return;
    }
    case XCB_DESTROY_NOTIFY:
      watchedFrames().erase(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
      return;
    default:
      return;
  }
  // A window manager puts a frame it maps on top: what follows the window goes over it again.
  if (Window *w = WindowOfDesktopWindow(window); w && managedByWindowManager(w))
    restackFollowers(d);
}

void RestackDesktopWindows() {
  if (Desktop *d = ActiveDesktop()) restack(d, true);
}

void DesktopWindowChanged(Window *w, WindowChange change) {
  Desktop *d = ActiveDesktop();
  if (!d) return;
  if (change == WindowChange::Stacking) return levelsChanged(d);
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
    case WindowChange::Collapsed:
    case WindowChange::Expanded:
      // The window manager shows the icon of an iconic window: its own tile while collapsed.
      setIcon(d, w, mirrors()[w->desktopWindow], applicationIcon());
      [[fallthrough]];
    case WindowChange::Shown:
      // Hide-on-collapse groups hide and show their other members with the window.
      for (Window *other : AllWindows())
        if (other->desktopWindow) showOrHide(d, other);
      restack(d, false);
      break;
    case WindowChange::Bounds:
      // The shared segment follows the size at the next upload.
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

void DesktopDockTileChanged() {
  Desktop *d = ActiveDesktop();
  if (!d) return;
  std::vector<uint32_t> application = applicationIcon();
  for (Window *w : AllWindows())
    if (w->desktopWindow) setIcon(d, w, mirrors()[w->desktopWindow], application);
}

void DesktopWindowsConnected(Desktop *d) {
  sharedMemoryUsable() = d->hasShm && isLocal(d) && !std::getenv("QOR_DESKTOP_NO_SHM");
  std::string selection = "_NET_WM_CM_S" + std::to_string(d->screenNumber);
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
      d->connection,
      xcb_intern_atom(d->connection, 0, uint16_t(selection.size()), selection.c_str()), nullptr);
  compositing().selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(atom);
  readCompositing(d);
  // Windows made before the connection get their X windows now.
  for (Window *w : AllWindows()) {
    if (w->desktopWindow) continue;
    createWindow(d, w);
    showOrHide(d, w);
  }
  restack(d, true);
}

void DesktopWindowsClosing(Desktop *d) {
  for (Window *w : AllWindows())
    if (w->desktopWindow) destroyWindow(d, w);
  mirrors().clear();
  lastStacking().clear();
  watchedFrames().clear();
  ForgetDesktopWindowEvents();
}

}  // namespace qor

extern "C" uint32_t QorGetDesktopWindow(uint32_t window) {
  qor::Window *w = qor::LookupWindow(window);
  return w ? w->desktopWindow : 0;
}
