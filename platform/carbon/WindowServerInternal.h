// Internal to platform/: the window server's objects, shared by the window manager, the ports,
// the event dispatch and the Dock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "carbon/CarbonEvents.h"
#include "corefoundation/Holders.h"
#include "corefoundation/RefTable.h"
#include "quartz/LibraryHolders.h"

namespace qor {

class EventTarget;

class WindowGroup : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeWindowGroup;
  WindowGroup() : RefObject(kType) {}
  const char *typeName() const override { return "WindowGroup"; }
  WindowGroupAttributes attributes = 0;
  bool hasLevel = false;
  CGWindowLevel level = 0;
  HeldRef parent;
  // The level the group's windows take: its own, else its nearest ancestor's, else normal.
  CGWindowLevel effectiveLevel() const;
  // Whether this group is other or lies under it.
  bool isWithin(const WindowGroup *other) const;
};

class Window : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeWindow;
  Window() : RefObject(kType) {}
  ~Window() override;
  const char *typeName() const override { return "Window"; }

  bool disposed = false;
  WindowClass windowClass = 0;
  WindowAttributes attributes = 0;
  Rect content{};
  bool visible = false;
  bool collapsed = false;
  // Hidden because a window of its hide-on-collapse group went into the Dock.
  bool hiddenByCollapse = false;
  CGFloat alpha = 1;
  std::string title;
  // Stacking within a level: larger is further front.
  uint64_t order = 0;
  uint64_t collapseOrder = 0;
  HeldRef port;    // the GWorld the window draws into
  HeldRef group;   // its window group
  HeldRef target;  // its event target
  HeldRef tile;    // the Dock tile's GWorld while collapsed
  // What the screen shows of the port: its pixels as of the last flush, in cairo's format.
  SurfaceHolder shown;
  // The title bar as drawn last, until the title or the size changes.
  SurfaceHolder frame;
  // The X window that shows it on a desktop (x11/), 0 when headless.
  uint32_t desktopWindow = 0;

  bool isDocument() const { return windowClass != kOverlayWindowClass; }
  bool hasFrame() const { return windowClass == kDocumentWindowClass; }
  Rect structure() const;
  CGWindowLevel level() const;
  WindowGroup *windowGroup() const { return LookupAs<WindowGroup>(group.get()); }
};

// A live (not disposed) window, or nullptr.
Window *LookupWindow(WindowRef ref);
// The window whose port this is, or nullptr.
Window *WindowOfPort(CGrafPtr port);
// Every live window, in creation order.
const std::vector<Window *> &AllWindows();
// Visible windows back to front.
std::vector<Window *> WindowsBackToFront();
// The port's pixels, converted into the window's shown surface.
void FlushWindow(Window *window);
// A cairo surface of a 32-bit offscreen's pixels, converted (overWhite: composited over white,
// opaque); null for none.
SurfaceHolder SurfaceOfGWorld(GWorldPtr world, bool overWhite = false);
// Writes a cairo ARGB32 surface into a new 32-bit offscreen of its size.
GWorldPtr GWorldOfSurface(cairo_surface_t *surface);

// Sends a window event of the window's own (shown, hidden, bounds) to its target.
OSStatus SendWindowEvent(Window *window, EventKind kind, const Rect *current = nullptr,
                         const Rect *previous = nullptr);
// Posts a mouse event as QorPostMouseEvent does, naming the window it goes to (0: the one the
// dispatch finds under the location).
OSStatus PostMouseEventTo(WindowRef window, EventKind kind, CGFloat x, CGFloat y,
                          UInt32 modifiers, UInt16 button, SInt32 clickCount);
// Moves and resizes a window as SetWindowBounds does (its group follows, the bounds events go
// out), for bounds the desktop reports (the window manager moved it): its X window is there
// already, so they are not sent back to the X server.
OSStatus SetWindowBoundsFromDesktop(Window *window, const Rect &content);
// Makes a window's event target (held by the window) and drops its handlers when it goes.
EventTargetRef NewWindowTarget(WindowRef window);
void DetachTarget(EventTargetRef target);

// The Dock: draws the strip into cr at the bottom of the screen.
void DrawDock(cairo_t *cr);
void DockWindowCollapsed(Window *window);
void DockWindowExpanded(Window *window);
// The Dock shows its tiles as of their last change through the Dock calls (or a flush of a tile's
// port): each of those draws the strip again.
void InvalidateDock();

}  // namespace qor
