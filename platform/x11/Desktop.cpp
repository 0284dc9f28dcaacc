// The connection to the X server: made once, shared by the windows and the displays, closed at
// exit after each side has put back what it changed.
#include "x11/Desktop.h"

#include <poll.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "corefoundation/Refuse.h"
#include "x11/QorDesktop.h"

namespace qor {
namespace {

constexpr const char *kLayer = "desktop";

std::unique_ptr<Desktop> &active() {
  static std::unique_ptr<Desktop> desktop;
  return desktop;
}

xcb_atom_t intern(xcb_connection_t *c, xcb_intern_atom_cookie_t cookie) {
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
  xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

void internAtoms(Desktop *d) {
  struct Name {
    xcb_atom_t DesktopAtoms::*field;
    const char *name;
  };
  static const Name kNames[] = {
      {&DesktopAtoms::wmProtocols, "WM_PROTOCOLS"},
      {&DesktopAtoms::wmDeleteWindow, "WM_DELETE_WINDOW"},
      {&DesktopAtoms::wmChangeState, "WM_CHANGE_STATE"},
      {&DesktopAtoms::wmState, "WM_STATE"},
      {&DesktopAtoms::netWmName, "_NET_WM_NAME"},
      {&DesktopAtoms::utf8String, "UTF8_STRING"},
      {&DesktopAtoms::netWmWindowOpacity, "_NET_WM_WINDOW_OPACITY"},
      {&DesktopAtoms::netWmIcon, "_NET_WM_ICON"},
      {&DesktopAtoms::netWmState, "_NET_WM_STATE"},
      {&DesktopAtoms::netWmStateAbove, "_NET_WM_STATE_ABOVE"},
      {&DesktopAtoms::netWmStateHidden, "_NET_WM_STATE_HIDDEN"},
      {&DesktopAtoms::netWmPid, "_NET_WM_PID"},
      {&DesktopAtoms::netWmWindowType, "_NET_WM_WINDOW_TYPE"},
      {&DesktopAtoms::netWmWindowTypeNormal, "_NET_WM_WINDOW_TYPE_NORMAL"},
      {&DesktopAtoms::netWmWindowTypeUtility, "_NET_WM_WINDOW_TYPE_UTILITY"},
      {&DesktopAtoms::netActiveWindow, "_NET_ACTIVE_WINDOW"},
  };
  // All requests first, then all replies: one round trip.
  xcb_intern_atom_cookie_t cookies[std::size(kNames)];
  for (size_t i = 0; i < std::size(kNames); ++i)
    cookies[i] = xcb_intern_atom(d->connection, 0, uint16_t(std::strlen(kNames[i].name)),
                                 kNames[i].name);
  for (size_t i = 0; i < std::size(kNames); ++i)
    d->atoms.*kNames[i].field = intern(d->connection, cookies[i]);
}

bool hasExtension(xcb_connection_t *c, xcb_extension_t *extension) {
  const xcb_query_extension_reply_t *reply = xcb_get_extension_data(c, extension);
  return reply && reply->present;
}

void findVisuals(Desktop *d) {
  d->rootVisual = d->screen->root_visual;
  d->rootDepth = d->screen->root_depth;
  for (auto depths = xcb_screen_allowed_depths_iterator(d->screen); depths.rem;
       xcb_depth_next(&depths)) {
    if (depths.data->depth != 32) continue;
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
         xcb_visualtype_next(&visuals)) {
      const xcb_visualtype_t *v = visuals.data;
      if (v->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v->red_mask == 0xff0000 &&
          v->green_mask == 0x00ff00 && v->blue_mask == 0x0000ff) {
        d->argbVisual = v->visual_id;
        break;
      }
    }
  }
  if (!d->argbVisual) return;
  d->argbColormap = xcb_generate_id(d->connection);
  xcb_create_colormap(d->connection, XCB_COLORMAP_ALLOC_NONE, d->argbColormap, d->root,
                      d->argbVisual);
}

void closeDesktop() {
  std::unique_ptr<Desktop> d = std::move(active());
  if (!d) return;
  DesktopWindowsClosing(d.get());
  DesktopDisplaysClosing(d.get());
  if (d->argbColormap) xcb_free_colormap(d->connection, d->argbColormap);
  xcb_flush(d->connection);
  xcb_disconnect(d->connection);
}

const char *nameOrDefault(const char *name) { return name && *name ? name : nullptr; }

// X errors are sent for requests that asked no reply; each is a request of ours the server
// refused, which the code that sent it did not expect.
UInt32 &errorsRead() {
  static UInt32 count = 0;
  return count;
}

}  // namespace

Desktop *ActiveDesktop() { return active().get(); }

void FlushDesktop() {
  if (Desktop *d = ActiveDesktop()) xcb_flush(d->connection);
}

}  // namespace qor

extern "C" {

Boolean QorDesktopReachable(const char *displayName) {
  const char *name = qor::nameOrDefault(displayName);
  if (!name && !std::getenv("DISPLAY")) return false;
  xcb_connection_t *c = xcb_connect(name, nullptr);
  bool ok = c && !xcb_connection_has_error(c);
  if (c) xcb_disconnect(c);
  return ok;
}

OSStatus QorConnectDesktop(const char *displayName) {
  if (qor::active()) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "connected already");
  const char *name = qor::nameOrDefault(displayName);
  if (!name && !std::getenv("DISPLAY"))
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "no $DISPLAY");
  int screenNumber = 0;
  xcb_connection_t *c = xcb_connect(name, &screenNumber);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "unreachable");
  }
  auto d = std::make_unique<qor::Desktop>();
  d->connection = c;
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(c);
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "screen");
  }
  d->screen = screens.data;
  d->screenNumber = screenNumber;
  d->root = d->screen->root;
  xcb_prefetch_extension_data(c, &xcb_shm_id);
  xcb_prefetch_extension_data(c, &xcb_shape_id);
  xcb_prefetch_extension_data(c, &xcb_xfixes_id);
  xcb_prefetch_extension_data(c, &xcb_randr_id);
  d->hasShm = qor::hasExtension(c, &xcb_shm_id);
  d->hasShape = qor::hasExtension(c, &xcb_shape_id);
  d->hasXFixes = qor::hasExtension(c, &xcb_xfixes_id);
  d->hasRandR = qor::hasExtension(c, &xcb_randr_id);
  if (d->hasRandR) d->randrEventBase = xcb_get_extension_data(c, &xcb_randr_id)->first_event;
  if (d->hasXFixes) {
    // XFixes answers nothing until the client says which version it speaks.
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
  }
  qor::internAtoms(d.get());
  qor::findVisuals(d.get());
  qor::Desktop *desktop = d.get();
  qor::active() = std::move(d);
  if (!qor::DesktopDisplaysConnected(desktop)) {
    qor::active().reset();
    xcb_disconnect(c);
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "displays have a layout");
  }
  qor::DesktopWindowsConnected(desktop);
  xcb_flush(c);
  static bool registered = false;
  if (!registered) registered = std::atexit(qor::closeDesktop) == 0;
  return noErr;
}

Boolean QorDesktopConnected(void) { return qor::ActiveDesktop() != nullptr; }

UInt32 QorPumpDesktopEvents(SInt32 timeoutMs) {
  qor::Desktop *d = qor::ActiveDesktop();
  if (!d) return 0;
  xcb_flush(d->connection);
  UInt32 read = 0;
  xcb_generic_event_t *event = xcb_poll_for_event(d->connection);
  if (!event && timeoutMs != 0) {
    pollfd fd{xcb_get_file_descriptor(d->connection), POLLIN, 0};
    if (poll(&fd, 1, timeoutMs < 0 ? -1 : timeoutMs) > 0) event = xcb_poll_for_event(d->connection);
  }
  while (event) {
    ++read;
    if (event->response_type == 0) ++qor::errorsRead();
    qor::DesktopStackingEvent(event);
    if (!qor::HandleDesktopWindowEvent(event)) qor::HandleDesktopDisplayEvent(event);
    std::free(event);
    // A handler may have closed the connection (a Carbon handler quitting the desktop).
    if (qor::ActiveDesktop() != d) return read;
    event = xcb_poll_for_event(d->connection);
  }
  if (xcb_connection_has_error(d->connection)) {
    // The X server went away: the model carries on headless.
    qor::Refuse(qor::kLayer, "connection lost");
    qor::closeDesktop();
    return read;
  }
  xcb_flush(d->connection);
  return read;
}

void QorDisconnectDesktop(void) { qor::closeDesktop(); }

UInt32 QorDesktopErrorCount(void) { return qor::errorsRead(); }

}  // extern "C"
