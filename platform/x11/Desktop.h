// Internal to platform/: the connection to a real X server that the window server and the
// displays mirror themselves onto. Without one (the default, and what the unit tests use) the
// window server composites in memory only and ActiveDesktop() is null.
//
// One model stays the truth: windows, groups, levels and displays live in carbon/ and quartz/;
// the desktop code makes the X server show that model, and turns what the X server reports
// (input, the window manager's moves, closes, screen changes) back into changes of the model and
// Carbon events.
#pragma once
#include <xcb/xcb.h>

#include <cstdint>

namespace qor {

struct DesktopAtoms {
  xcb_atom_t wmProtocols, wmDeleteWindow, wmChangeState, wmState, netWmName, utf8String,
      netWmWindowOpacity, netWmIcon, netWmState, netWmStateAbove, netWmStateHidden, netWmPid,
      netWmWindowType, netWmWindowTypeNormal, netWmWindowTypeUtility, netActiveWindow;
};

struct Desktop {
  xcb_connection_t *connection = nullptr;
  xcb_screen_t *screen = nullptr;
  int screenNumber = 0;  // of the display name, ":0.1" -> 1
  xcb_window_t root = 0;
  // A 32-bit TrueColor visual with alpha, for windows whose pixels carry alpha (overlays); none
  // (0) when the server has no such visual.
  xcb_visualid_t argbVisual = 0;
  xcb_colormap_t argbColormap = 0;
  // The root's own visual and depth, for opaque windows.
  xcb_visualid_t rootVisual = 0;
  uint8_t rootDepth = 0;
  bool hasShm = false, hasShape = false, hasXFixes = false, hasRandR = false;
  uint8_t randrEventBase = 0;
  // Root coordinates of the main display's top left: global = root - origin (kept by the
  // displays side, which moves it when the screen changes).
  int32_t originX = 0, originY = 0;
  DesktopAtoms atoms{};
};

// The desktop the process is connected to, or null (headless).
Desktop *ActiveDesktop();

// Sends what was queued to the X server.
void FlushDesktop();

// Both answer whether they took the event. Window events live in X11Windows.cpp, display events
// (RandR screen changes) in X11Displays.cpp.
bool HandleDesktopWindowEvent(const xcb_generic_event_t *event);
// Sees every event first, taking none: the window mirror keeps the X stacking it made when the
// window manager changes it (frames mapped and raised).
void DesktopStackingEvent(const xcb_generic_event_t *event);
bool HandleDesktopDisplayEvent(const xcb_generic_event_t *event);

// Called once when the connection is made (each side sets itself up: event masks, the display
// list) and once before it closes (gamma ramps restored, windows destroyed).
void DesktopWindowsConnected(Desktop *desktop);
// The displays side answers false when the displays already have a layout of their own, and
// the connection is then given up.
bool DesktopDisplaysConnected(Desktop *desktop);
void DesktopWindowsClosing(Desktop *desktop);
void DesktopDisplaysClosing(Desktop *desktop);

}  // namespace qor
