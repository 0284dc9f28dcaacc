// The window server: windows, groups, levels, regions, and the composition of the main screen.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "carbon/MacWindows.h"
#include "carbon/WindowServerInternal.h"
#include "corefoundation/CFString.h"
#include "corefoundation/Refuse.h"
#include "quartz/CGDisplayInternal.h"
#include "x11/DesktopWindows.h"

namespace qor {
namespace {

// Keeps the list of live windows and paints them onto the display canvases. A window draws into
// its own 32-bit port, FlushWindow copies that port to the window's shown surface, and compose
// paints those copies back to front, so drawing that was not flushed stays off the screen.
// Stacking is worked out at each composition from the level of a window's group and then from the
// window's order number. Changes to windows are passed on through DesktopWindowChanged, and
// several also send window events. Handlers of these may dispose of the window, so SetWindowBounds
// looks its window up again after sending them.
constexpr const char *kLayer = "window manager";

struct Server {
  std::vector<Window *> windows;  // live windows, in creation order
  // Grows with each use, so within one level a larger order means nearer the front.
  uint64_t nextOrder = 1;
};
// Built on the first call, so it does not depend on the order in which static objects of different
// files are set up.
Server &server() {
  static Server s;
  return s;
}

// A region is kept as a single rectangle; all zero stands for an empty one.
class Region : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeRegion;
  Region() : RefObject(kType) {}
  const char *typeName() const override { return "Region"; }
  Rect bounds{};
};

// The classes a window can be made of, with the level of their default group.
struct ClassLevel {
  WindowClass windowClass;
  CGWindowLevelKey levelKey;
};
// GetWindowGroupOfClass keeps its groups in an array that runs parallel to this table. A class
// that is not listed has no group, and CreateNewWindow refuses it. Document and plain windows
// share a level but get separate groups.
constexpr ClassLevel kClassLevels[] = {
    {kDocumentWindowClass, kCGNormalWindowLevelKey},
    {kPlainWindowClass, kCGNormalWindowLevelKey},
    {kFloatingWindowClass, kCGFloatingWindowLevelKey},
    {kUtilityWindowClass, kCGUtilityWindowLevelKey},
    {kOverlayWindowClass, kCGOverlayWindowLevelKey},
};

bool validRect(const Rect &r) { return r.right > r.left && r.bottom > r.top; }

// Rect edges are SInt16, so callers add in long and test the sum here before narrowing it. For
// example 32760 + 20 = 32780 is turned down, where a plain cast would wrap to -32756.
bool fitsIn16Bits(long v) { return v >= -32768 && v <= 32767; }

// The new port for a content size, holding the old port's pixels at its top left.
CFTypeRef makePort(int width, int height, GWorldPtr old) {
  Rect bounds{0, 0, SInt16(height), SInt16(width)};
  GWorldPtr world = 0;
  if (NewGWorld(&world, 32, &bounds, 0, 0, 0) != noErr) return 0;
  // Copies just the part both sizes have in common, at 4 bytes a pixel: going from 100 x 50 to 120
  // x 40 copies 40 rows of 400 bytes, and the 20 new columns stay zero. Each map is stepped by its
  // own row bytes, because the two widths may differ.
  if (old) {
    PixMapHandle from = GetGWorldPixMap(old), to = GetGWorldPixMap(world);
    Rect ob;
    GetPortBounds(old, &ob);
    int rows = std::min(height, ob.bottom - ob.top);
    size_t bytes = size_t(std::min(width, ob.right - ob.left)) * 4;
    for (int y = 0; y < rows; ++y)
      std::memcpy(GetPixBaseAddr(to) + size_t(y) * size_t(GetPixRowBytes(to)),
                  GetPixBaseAddr(from) + size_t(y) * size_t(GetPixRowBytes(from)), bytes);
  }
  return HoldInPlaceOf(world);
}

// Bounds the desktop reported for a window (the window manager moved it there): its X window
// shows them already, and sending them back would fight the window manager over them.
struct DesktopPlacement {
  Window *window = nullptr;
  Rect content{};
};
DesktopPlacement &desktopPlacement() {
  static DesktopPlacement placement;
  return placement;
}

void mirrorBounds(Window *w) {
  DesktopPlacement &placed = desktopPlacement();
  // The window and its bounds must both match, and a match uses the placement up. Other bounds,
  // such as those a handler sets in the meantime, still go to the desktop, and so does the next
  // change of the same window.
  if (placed.window == w && std::memcmp(&placed.content, &w->content, sizeof w->content) == 0) {
    placed.window = nullptr;
    return;
  }
  DesktopWindowChanged(w, WindowChange::Bounds);
}

// Moves the window's content to bounds, giving it a new port when the size changes.
bool applyBounds(Window *w, const Rect &bounds) {
  // Both failures return before the window is touched, so it keeps its old port, bounds and
  // picture.
  int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  if (width != w->content.right - w->content.left || height != w->content.bottom - w->content.top) {
    if (long(width) * height > long(kQorMaxGWorldPixels)) return false;
    // The new port is made while the old one is still held, because its pixels are copied from
    // there.
    CFTypeRef port = makePort(width, height, w->port.get());
    if (!port) return false;
    w->port.reset(port);
    // The title bar was drawn for the old width; drawFrame makes a new one when it finds none.
    w->frame.reset();
    w->content = bounds;
    mirrorBounds(w);
    FlushWindow(w);
    return true;
  }
  // A plain move keeps the port, the frame and the shown surface, since none of them depends on
  // the position.
  w->content = bounds;
  mirrorBounds(w);
  return true;
}

// The windows of group and of the groups under it.
std::vector<Window *> membersWithin(const WindowGroup *group) {
  // The group itself counts as within itself, so its direct windows are included. The result is in
  // creation order, not in stacking order.
  std::vector<Window *> members;
  for (Window *w : server().windows)
    if (WindowGroup *g = w->windowGroup(); g && g->isWithin(group)) members.push_back(w);
  return members;
}

WindowGroup *groupFor(WindowGroupRef ref) { return ObjectFor<WindowGroup>(ref, kLayer, "group"); }

}  // namespace

OSStatus SetWindowBoundsFromDesktop(Window *w, const Rect &content) {
  // Set before the call so that mirrorBounds can recognise these bounds and keep them from being
  // sent back.
  desktopPlacement() = DesktopPlacement{w, content};
  OSStatus status = SetWindowBounds(w->ref(), kWindowContentRgn, &content);
  // SetWindowBounds may return without reaching mirrorBounds, for instance when the bounds are
  // unchanged. A placement left behind would then swallow a later change to the same bounds.
  desktopPlacement().window = nullptr;
  return status;
}

CGWindowLevel WindowGroup::effectiveLevel() const {
  // The nearest group with a level of its own decides. A group without one under a parent at level
  // 3 is at 3; if nobody up the chain has a level, the normal one applies. The walk ends because
  // SetWindowGroupParent refuses cycles.
  for (const WindowGroup *g = this; g; g = LookupAs<WindowGroup>(g->parent.get()))
    if (g->hasLevel) return g->level;
  return CGWindowLevelForKey(kCGNormalWindowLevelKey);
}

bool WindowGroup::isWithin(const WindowGroup *other) const {
  // Starts at the group itself, so a group is within itself. SetWindowGroupParent relies on this
  // to refuse a group as its own parent.
  for (const WindowGroup *g = this; g; g = LookupAs<WindowGroup>(g->parent.get()))
    if (g == other) return true;
  return false;
}

// Takes out a window that did not go through DisposeWindow, such as one whose Issue failed in
// CreateNewWindow after it was listed. For a disposed window there is nothing left to remove.
Window::~Window() {
  auto &all = server().windows;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

Rect Window::structure() const {
  if (!hasFrame()) return content;
  // The title bar and one border lie above the content, one border on each of the other sides.
  // SetWindowBounds undoes this by the distances between the edges, so both follow a change made
  // here.
  return Rect{SInt16(content.top - kQorTitleBarHeight - kQorFrameBorder),
              SInt16(content.left - kQorFrameBorder), SInt16(content.bottom + kQorFrameBorder),
              SInt16(content.right + kQorFrameBorder)};
}

CGWindowLevel Window::level() const {
  WindowGroup *g = windowGroup();
  return g ? g->effectiveLevel() : 0;
}

// A disposed window can outlive DisposeWindow while someone still holds a reference. It counts as
// no window from the moment it is marked.
Window *LookupWindow(WindowRef ref) {
  Window *w = LookupAs<Window>(ref);
  return w && !w->disposed ? w : nullptr;
}

// Null also for an offscreen that is no window's port, which is how QDFlushPortBuffer tells the
// two apart.
Window *WindowOfPort(CGrafPtr port) {
  if (!port) return nullptr;
  for (Window *w : server().windows)
    if (w->port.get() == port) return w;
  return nullptr;
}

const std::vector<Window *> &AllWindows() { return server().windows; }

std::vector<Window *> WindowsBackToFront() {
  std::vector<Window *> shown;
  for (Window *w : server().windows)
    if (w->visible && !w->collapsed && !w->hiddenByCollapse) shown.push_back(w);
  // Level comes before order: a window at level 3 with order 1 ends up in front of one at level 0
  // with order 9. The pointers in the result are not held, so they are good only while the windows
  // live.
  std::stable_sort(shown.begin(), shown.end(), [](const Window *a, const Window *b) {
    CGWindowLevel la = a->level(), lb = b->level();
    return la != lb ? la < lb : a->order < b->order;
  });
  return shown;
}

void FlushWindow(Window *w) {
  // This is a snapshot, so later drawing in the port waits for the next flush. If no surface can
  // be made, shown becomes empty and drawWindow paints at most the frame.
  w->shown = SurfaceOfGWorld(w->port.get(), w->isDocument());
  DesktopWindowChanged(w, WindowChange::Flushed);
}

SurfaceHolder SurfaceOfGWorld(GWorldPtr world, bool overWhite) {
  PixMapHandle pm = GetGWorldPixMap(world);
  // An unknown offscreen has depth 0, so this turns away stale references as well as other depths.
  if (GetPixDepth(pm) != 32) return {};
  Rect b;
  GetPortBounds(world, &b);
  int width = b.right - b.left, height = b.bottom - b.top;
  SurfaceHolder s(cairo_image_surface_create(overWhite ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                             width, height));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return {};
  // Cairo wants a flush before its pixels are accessed directly and a mark_dirty after they were
  // written; the loops below stand between the two.
  cairo_surface_flush(s.get());
  auto *to = cairo_image_surface_get_data(s.get());
  int stride = cairo_image_surface_get_stride(s.get());
  const auto *from = reinterpret_cast<const uint8_t *>(GetPixBaseAddr(pm));
  size_t rowBytes = size_t(GetPixRowBytes(pm));
  for (int y = 0; y < height; ++y) {
    const uint8_t *p = from + size_t(y) * rowBytes;
    auto *q = reinterpret_cast<uint32_t *>(to + size_t(y) * size_t(stride));
    if (overWhite) {
      // Premultiplied colour over white: each channel gains what the alpha leaves uncovered.
      for (int x = 0; x < width; ++x, p += 4) {
        // Half-covered red, stored as A 128, R 128, G 0, B 0, leaves 127 uncovered and becomes
        // 255, 127, 127. An untouched pixel, all zero, becomes white. The sums fit in 8 bits
        // because a premultiplied colour is at most its alpha; a larger one would carry into the
        // channel above.
        uint32_t uncovered = 255u - p[0];
        q[x] = 0xFF000000u | uint32_t(p[1] + uncovered) << 16 | uint32_t(p[2] + uncovered) << 8 |
               uint32_t(p[3] + uncovered);
      }
    } else {
      // Cairo keeps a pixel as a 32-bit number in the machine's own byte order, while the port
      // stores the bytes A, R, G, B. Building the number with shifts gives the right result on
      // either byte order, which a memcpy would not.
      for (int x = 0; x < width; ++x, p += 4)
        q[x] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

// The reverse of SurfaceOfGWorld without the white: the surface must be an ARGB32 image, as its
// pixels are read as 32-bit numbers with alpha on top. The caller owns the new offscreen; 0 means
// it could not be made.
GWorldPtr GWorldOfSurface(cairo_surface_t *surface) {
  cairo_surface_flush(surface);
  int width = cairo_image_surface_get_width(surface),
      height = cairo_image_surface_get_height(surface);
  Rect bounds{0, 0, SInt16(height), SInt16(width)};
  GWorldPtr world = 0;
  if (NewGWorld(&world, 32, &bounds, 0, 0, 0) != noErr) return 0;
  PixMapHandle pm = GetGWorldPixMap(world);
  auto *to = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm));
  size_t rowBytes = size_t(GetPixRowBytes(pm));
  const auto *from = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    const auto *p = reinterpret_cast<const uint32_t *>(from + size_t(y) * size_t(stride));
    uint8_t *q = to + size_t(y) * rowBytes;
    for (int x = 0; x < width; ++x, q += 4) {
      uint32_t v = p[x];
      q[0] = uint8_t(v >> 24), q[1] = uint8_t(v >> 16), q[2] = uint8_t(v >> 8), q[3] = uint8_t(v);
    }
  }
  return world;
}

namespace {

// The title bar with the frame's top edge and its sides beside it, in its own coordinates.
SurfaceHolder drawTitleBar(const Window *w) {
  Rect s = w->structure();
  // Border plus title bar is exactly the distance from the structure's top to the content's top,
  // so the bar ends where the content begins.
  int width = s.right - s.left, height = kQorFrameBorder + kQorTitleBarHeight;
  SurfaceHolder bar(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(bar.get()) != CAIRO_STATUS_SUCCESS) return {};
  CairoHolder holder(cairo_create(bar.get()));
  cairo_t *cr = holder.get();
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.38);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.86, 0.86, 0.88);
  // Inset by the border at the left, top and right, which leaves the dark paint visible there as
  // the frame's edge.
  cairo_rectangle(cr, kQorFrameBorder, kQorFrameBorder, width - 2 * kQorFrameBorder,
                  kQorTitleBarHeight);
  cairo_fill(cr);
  if (!w->title.empty()) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 13);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, w->title.c_str(), &ext);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    // Centres the visible ink, not the pen position. With a width of 200, ink 60 wide and a
    // bearing of 2, the pen starts at 68 and the ink runs from 70 to 130.
    cairo_move_to(cr, width / 2.0 - ext.width / 2 - ext.x_bearing, kQorFrameBorder + 16);
    cairo_show_text(cr, w->title.c_str());
  }
  return bar;
}

void drawFrame(cairo_t *cr, Window *w) {
  // The bar is kept between compositions and dropped when the title or the size changes. If it
  // could not be drawn, the next composition tries again.
  if (!w->frame) w->frame = drawTitleBar(w);
  Rect s = w->structure();
  const Rect &c = w->content;
  if (w->frame) {
    cairo_set_source_surface(cr, w->frame.get(), s.left, s.top);
    cairo_paint(cr);
  }
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.38);
  // The sides run from the content's top to the structure's bottom and so cover the lower corners;
  // the bottom strip needs just the content's width.
  cairo_rectangle(cr, s.left, c.top, kQorFrameBorder, s.bottom - c.top);
  cairo_rectangle(cr, c.right, c.top, kQorFrameBorder, s.bottom - c.top);
  cairo_rectangle(cr, c.left, c.bottom, c.right - c.left, kQorFrameBorder);
  cairo_fill(cr);
}

void drawWindow(cairo_t *cr, Window *w) {
  const Rect &c = w->content;
  if (w->hasFrame()) drawFrame(cr, w);
  if (!w->shown) return;
  // A document window's content is opaque (its undrawn pixels white, as flushed).
  cairo_set_source_surface(cr, w->shown.get(), c.left, c.top);
  // Alpha fades the content alone; the frame has already been painted at full strength.
  if (w->alpha >= 1)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, w->alpha);
}

// Composes every display: each frame buffer shows its part of the global desktop, a captured
// display its shield above everything. The main display's canvas is the answer.
cairo_surface_t *compose() {
  std::vector<DisplayCanvas> canvases = DisplayCanvases();
  if (canvases.empty()) return nullptr;
  std::vector<Window *> windows = WindowsBackToFront();
  CGWindowLevel dockLevel = CGWindowLevelForKey(kCGDockWindowLevelKey);
  for (const DisplayCanvas &d : canvases) {
    CairoHolder cr(cairo_create(d.canvas));
    // Windows are placed in global coordinates. On a display whose left edge is at 1440, a window
    // at 1500 is drawn at 60.
    cairo_translate(cr.get(), -d.left, -d.top);
    cairo_set_source_rgb(cr.get(), 0.23, 0.43, 0.65);  // the desktop
    cairo_paint(cr.get());
    bool dockDrawn = false;
    for (Window *w : windows) {
      // The Dock goes in just before the first window above its level of 20. Utility windows at
      // 19, and a window at exactly 20, are therefore under it, and overlay windows at 102 are
      // over it.
      if (!dockDrawn && w->level() > dockLevel) {
        DrawDock(cr.get());
        dockDrawn = true;
      }
      drawWindow(cr.get(), w);
    }
    // No window was above the Dock, or there are no windows, so it comes last.
    if (!dockDrawn) DrawDock(cr.get());
    if (d.captured) {
      cairo_set_source_rgb(cr.get(), 0, 0, 0);  // the shield
      cairo_paint(cr.get());
    }
    // The drawing context is ended before the canvas is flushed and handed on as finished.
    cr.reset();
    cairo_surface_flush(d.canvas);
    FinishDisplayCanvas(d.id);
  }
  return canvases.front().canvas;
}

}  // namespace
}  // namespace qor

using qor::LookupWindow;
using qor::Window;
using qor::WindowGroup;

extern "C" {

CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key) {
  constexpr CGWindowLevel kBase = INT32_MIN, kMinimum = kBase + 1, kMaximum = INT32_MAX - 16,
                          kDesktop = kMinimum + 20;
  // The key is the index, so the entries must stay in the order of the key numbers.
  static const CGWindowLevel kLevels[kCGNumberOfWindowLevelKeys] = {
      kBase,          // base
      kMinimum,       // minimum
      kDesktop,       // desktop
      -20,            // backstop menu
      0,              // normal
      3,              // floating
      3,              // torn-off menu
      20,             // Dock
      24,             // main menu
      25,             // status
      8,              // modal panel
      101,            // pop-up menu
      500,            // dragging
      1000,           // screen saver
      kMaximum,       // maximum
      102,            // overlay
      200,            // help
      19,             // utility
      kDesktop + 20,  // desktop icon
      kMaximum - 1,   // cursor
      1500,           // assistive technology, high
  };
  // A key out of range answers 0, which is also the normal level, so the result alone does not
  // show the refusal.
  if (key < 0 || key >= kCGNumberOfWindowLevelKeys)
    return qor::RefuseWith<CGWindowLevel>(0, qor::kLayer, "level key");
  return kLevels[key];
}

WindowGroupRef GetWindowGroupOfClass(WindowClass windowClass) {
  static WindowGroupRef groups[std::size(qor::kClassLevels)] = {};
  for (size_t i = 0; i < std::size(qor::kClassLevels); ++i) {
    if (qor::kClassLevels[i].windowClass != windowClass) continue;
    // The group is made at the first request and then shared by the windows of its class, so
    // changing its level moves them together. If Issue fails, the slot stays 0 and the next call
    // tries again.
    if (!groups[i]) {
      auto g = std::make_unique<WindowGroup>();
      g->hasLevel = true;
      g->level = CGWindowLevelForKey(qor::kClassLevels[i].levelKey);
      // Taken before the move, which leaves g empty.
      WindowGroup *group = g.get();
      groups[i] = qor::Issue(std::move(g));
      if (groups[i]) qor::MakeImmortal(group);
    }
    return groups[i];
  }
  return 0;
}

OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes,
                         const Rect *contentBounds, WindowRef *outWindow) {
  // Cleared before the checks, so the caller finds 0 after any error.
  if (outWindow) *outWindow = 0;
  if (!outWindow || !contentBounds || !qor::validRect(*contentBounds))
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "bounds");
  WindowGroupRef group = GetWindowGroupOfClass(windowClass);
  if (!group) return qor::RefuseWith<OSStatus>(errUnrecognizedWindowClass, qor::kLayer, "class");
  long width = long(contentBounds->right) - contentBounds->left,
       height = long(contentBounds->bottom) - contentBounds->top;
  if (width * height > long(kQorMaxGWorldPixels))
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "size");
  auto w = std::make_unique<Window>();
  w->windowClass = windowClass;
  w->attributes = attributes;
  w->content = *contentBounds;
  w->port.reset(qor::makePort(int(width), int(height), 0));
  if (!w->port) return qor::RefuseWith<OSStatus>(memFullErr, qor::kLayer, "port");
  w->group = qor::HeldRef::Of(group);
  w->order = qor::server().nextOrder++;
  // Gives the window a shown surface from its still blank port before it can be composed.
  qor::FlushWindow(w.get());
  Window *window = w.get();
  qor::server().windows.push_back(window);
  WindowRef ref = qor::Issue(std::move(w));
  // The window is already in the list at this point; its destructor takes it out again.
  if (!ref) return qor::RefuseWith<OSStatus>(memFullErr, qor::kLayer, "table");
  // The event target is made from the reference, so it has to wait until Issue has given one.
  window->target.reset(qor::NewWindowTarget(ref));
  qor::DesktopWindowChanged(window, qor::WindowChange::Created);
  *outWindow = ref;
  return noErr;
}

void DisposeWindow(WindowRef ref) {
  Window *w = LookupWindow(ref);
  if (!w) return;
  // The Dock and the desktop are told while the window still has its port, group and tile.
  if (w->collapsed) qor::DockWindowExpanded(w);
  qor::DesktopWindowChanged(w, qor::WindowChange::Disposed);
  // From here on LookupWindow no longer finds the window, so a second DisposeWindow from code
  // called below returns at once.
  w->disposed = true;
  w->visible = false;
  qor::DetachTarget(w->target.get());
  w->target.reset();
  CGrafPtr current;
  GetPort(&current);
  // The current port is reset before the window gives its port up, so that it does not go on
  // naming this one.
  if (current == w->port.get()) SetPort(0);
  w->port.reset();
  w->group.reset();
  w->tile.reset();
  w->shown.reset();
  w->frame.reset();
  if (w->collapsed) qor::InvalidateDock();
  auto &all = qor::server().windows;
  all.erase(std::remove(all.begin(), all.end(), w), all.end());
  // Comes last, since it may destroy the window that w points to.
  CFRelease(ref);
}

Boolean IsValidWindowPtr(WindowRef window) { return LookupWindow(window) != nullptr; }

WindowClass QorGetWindowClass(WindowRef window) {
  Window *w = LookupWindow(window);
  return w ? w->windowClass : 0;
}

void ShowWindow(WindowRef window) {
  Window *w = LookupWindow(window);
  if (!w || w->visible) return;
  // Showing and hiding report the same kind of change, so the flag must be set before the desktop
  // is told.
  w->visible = true;
  qor::DesktopWindowChanged(w, qor::WindowChange::Shown);
  qor::SendWindowEvent(w, kEventWindowShown);
}

void HideWindow(WindowRef window) {
  Window *w = LookupWindow(window);
  if (!w || !w->visible) return;
  w->visible = false;
  qor::DesktopWindowChanged(w, qor::WindowChange::Shown);
  qor::SendWindowEvent(w, kEventWindowHidden);
}

Boolean IsWindowVisible(WindowRef window) {
  Window *w = LookupWindow(window);
  return w && w->visible;
}

void SelectWindow(WindowRef window) {
  Window *w = LookupWindow(window);
  if (!w) return;
  std::vector<Window *> moving{w};
  WindowGroup *g = w->windowGroup();
  // In a group that layers together all members are raised, keeping their order among themselves:
  // orders 2, 5 and 7 with a next number of 9 become 9, 10 and 11. The selected window does not
  // pass its companions, and none of them leaves its level.
  if (g && (g->attributes & kWindowGroupAttrLayerTogether)) moving = qor::membersWithin(g);
  std::sort(moving.begin(), moving.end(),
            [](const Window *a, const Window *b) { return a->order < b->order; });
  for (Window *m : moving) m->order = qor::server().nextOrder++;
  qor::DesktopWindowChanged(w, qor::WindowChange::Stacking);
}

OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title) {
  Window *w = LookupWindow(window);
  if (!w) return qor::RefuseWith<OSStatus>(errInvalidWindowPtr, qor::kLayer, "window");
  char buffer[1024] = "";
  // A title that does not fit in 1023 bytes of UTF-8 becomes empty rather than cut short, and a
  // null title does too.
  if (title && !CFStringGetCString(title, buffer, sizeof buffer, kCFStringEncodingUTF8))
    buffer[0] = 0;
  w->title = buffer;
  // The title is painted into the kept title bar, so that has to be drawn anew.
  w->frame.reset();
  qor::DesktopWindowChanged(w, qor::WindowChange::Title);
  return noErr;
}

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect *globalBounds) {
  Window *w = LookupWindow(window);
  if (!w || !globalBounds) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "window");
  if (regionCode == kWindowContentRgn)
    *globalBounds = w->content;
  else if (regionCode == kWindowStructureRgn)
    *globalBounds = w->structure();
  else
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "region code");
  return noErr;
}

OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect *globalBounds) {
  Window *w = LookupWindow(window);
  if (!w || !globalBounds || !qor::validRect(*globalBounds))
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "bounds");
  Rect content = *globalBounds;
  if (regionCode == kWindowStructureRgn) {
    // The frame's thickness on each side is taken off the requested edges. If the structure begins
    // 24 above the content, a requested top of 100 puts the content at 124. A rectangle too small
    // to hold the frame leaves no valid content and is refused.
    Rect s = w->structure();
    content.top = SInt16(content.top + (w->content.top - s.top));
    content.left = SInt16(content.left + (w->content.left - s.left));
    content.bottom = SInt16(content.bottom - (s.bottom - w->content.bottom));
    content.right = SInt16(content.right - (s.right - w->content.right));
    if (!qor::validRect(content)) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "bounds");
  } else if (regionCode != kWindowContentRgn) {
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "region code");
  }
  Rect previous = w->content;
  // Comparing bytes works because Rect is four SInt16 values with no padding between them.
  if (std::memcmp(&previous, &content, sizeof content) == 0) return noErr;  // nothing changes
  qor::SendWindowEvent(w, kEventWindowBoundsChanging, &content, &previous);
  if (!(w = LookupWindow(window))) return noErr;  // a handler disposed it
  if (!qor::applyBounds(w, content))
    return qor::RefuseWith<OSStatus>(memFullErr, qor::kLayer, "port");
  // Measured at the top left corner, so dragging the right or bottom edge gives 0 and leaves the
  // rest of the group where it is.
  int dx = content.left - previous.left, dy = content.top - previous.top;
  WindowGroup *g = w->windowGroup();
  if ((dx || dy) && g && (g->attributes & kWindowGroupAttrMoveTogether)) {
    for (Window *m : qor::membersWithin(g)) {
      if (m == w) continue;
      Rect r = m->content;
      long left = r.left + dx, top = r.top + dy, right = r.right + dx, bottom = r.bottom + dy;
      // A member that would leave the 16-bit range stays put while the others still move.
      if (!qor::fitsIn16Bits(left) || !qor::fitsIn16Bits(top) || !qor::fitsIn16Bits(right) ||
          !qor::fitsIn16Bits(bottom))
        continue;
      Rect before = m->content;
      // Set directly instead of through SetWindowBounds, so a member does not move the group again
      // and gets just the event for the finished change. The size is the same, so its port can
      // stay.
      m->content = Rect{SInt16(top), SInt16(left), SInt16(bottom), SInt16(right)};
      qor::DesktopWindowChanged(m, qor::WindowChange::Bounds);
      Rect after = m->content;
      qor::SendWindowEvent(m, kEventWindowBoundsChanged, &after, &before);
    }
  }
  if (!(w = LookupWindow(window))) return noErr;
  // Read again, because a handler may have changed the bounds since they were applied.
  Rect current = w->content;
  qor::SendWindowEvent(w, kEventWindowBoundsChanged, &current, &previous);
  return noErr;
}

void SizeWindow(WindowRef window, SInt16 width, SInt16 height, Boolean) {
  Window *w = LookupWindow(window);
  if (!w || width <= 0 || height <= 0) return;
  // The top left corner stays in place. A size that is not positive or would pass the 16-bit range
  // is ignored without an error.
  long right = long(w->content.left) + width, bottom = long(w->content.top) + height;
  if (!qor::fitsIn16Bits(right) || !qor::fitsIn16Bits(bottom)) return;
  Rect r{w->content.top, w->content.left, SInt16(bottom), SInt16(right)};
  SetWindowBounds(window, kWindowContentRgn, &r);
}

void MoveWindow(WindowRef window, SInt16 hGlobal, SInt16 vGlobal, Boolean front) {
  Window *w = LookupWindow(window);
  if (!w) return;
  long right = long(hGlobal) + (w->content.right - w->content.left),
       bottom = long(vGlobal) + (w->content.bottom - w->content.top);
  if (!qor::fitsIn16Bits(right) || !qor::fitsIn16Bits(bottom)) return;
  Rect r{vGlobal, hGlobal, SInt16(bottom), SInt16(right)};
  SetWindowBounds(window, kWindowContentRgn, &r);
  // The window is raised even if it was already at this position.
  if (front) SelectWindow(window);
}

OSStatus GetWindowAttributes(WindowRef window, WindowAttributes *attributes) {
  Window *w = LookupWindow(window);
  if (!w || !attributes)
    return qor::RefuseWith<OSStatus>(errInvalidWindowPtr, qor::kLayer, "window");
  *attributes = w->attributes;
  return noErr;
}

OSStatus ChangeWindowAttributes(WindowRef window, WindowAttributes set, WindowAttributes clear) {
  Window *w = LookupWindow(window);
  if (!w) return qor::RefuseWith<OSStatus>(errInvalidWindowPtr, qor::kLayer, "window");
  // Clearing comes last, so an attribute named in both set and clear ends up off.
  w->attributes = (w->attributes | set) & ~clear;
  qor::DesktopWindowChanged(w, qor::WindowChange::Attributes);
  return noErr;
}

OSStatus SetWindowAlpha(WindowRef window, CGFloat alpha) {
  Window *w = LookupWindow(window);
  if (!w) return qor::RefuseWith<OSStatus>(errInvalidWindowPtr, qor::kLayer, "window");
  // NaN gets a case of its own because std::clamp would let it through: its comparisons with NaN
  // are false. Otherwise 1.5 becomes 1 and -0.2 becomes 0.
  w->alpha = std::isnan(alpha) ? 1 : std::clamp<CGFloat>(alpha, 0, 1);
  qor::DesktopWindowChanged(w, qor::WindowChange::Alpha);
  return noErr;
}

OSStatus GetWindowAlpha(WindowRef window, CGFloat *alpha) {
  Window *w = LookupWindow(window);
  if (!w || !alpha) return qor::RefuseWith<OSStatus>(errInvalidWindowPtr, qor::kLayer, "window");
  *alpha = w->alpha;
  return noErr;
}

OSStatus CollapseWindow(WindowRef window, Boolean collapse) {
  Window *w = LookupWindow(window);
  if (!w) return qor::RefuseWith<OSStatus>(errInvalidWindowPtr, qor::kLayer, "window");
  // The comparison as bool makes any nonzero value mean collapse. Repeating the current state
  // sends no event.
  if (bool(collapse) == w->collapsed) return noErr;
  w->collapsed = collapse;
  WindowGroup *g = w->windowGroup();
  // The companions are hidden by a flag of their own, not through visible, so on expanding each
  // one returns to the state it had.
  if (g && (g->attributes & kWindowGroupAttrHideOnCollapse))
    for (Window *m : qor::membersWithin(g))
      if (m != w) m->hiddenByCollapse = collapse;
  if (collapse)
    qor::DockWindowCollapsed(w);
  else
    qor::DockWindowExpanded(w);
  qor::DesktopWindowChanged(w, collapse ? qor::WindowChange::Collapsed : qor::WindowChange::Expanded);
  qor::SendWindowEvent(w, collapse ? kEventWindowCollapsed : kEventWindowExpanded);
  return noErr;
}

Boolean IsWindowCollapsed(WindowRef window) {
  Window *w = LookupWindow(window);
  return w && w->collapsed;
}

OSStatus GetWindowRegion(WindowRef window, WindowRegionCode regionCode, RgnHandle region) {
  Window *w = LookupWindow(window);
  if (!w || !qor::LookupAs<qor::Region>(region))
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "region");
  EventRef event = 0;
  if (CreateEvent(0, kEventClassWindow, kEventWindowGetRegion, 0, 0, &event) != noErr)
    return memFullErr;
  // The window's handlers supply the region. The event carries the handle, not a copy of the
  // contents, so a handler fills in the caller's own region, which must therefore exist
  // beforehand.
  SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
  SetEventParameter(event, kEventParamWindowRegionCode, typeWindowRegionCode, sizeof regionCode,
                    &regionCode);
  SetEventParameter(event, kEventParamRgnHandle, typeQDRgnHandle, sizeof region, &region);
  OSStatus status = SendEventToEventTarget(event, GetWindowEventTarget(window));
  ReleaseEvent(event);
  return status;
}

WindowRef QorFindWindowAt(CGFloat x, CGFloat y) {
  std::vector<Window *> shown = qor::WindowsBackToFront();
  // Goes from the front backwards, and a window that ignores clicks lets the point through to
  // those behind it.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    Window *w = *it;
    if (w->attributes & kWindowIgnoreClicksAttribute) continue;
    Rect s = w->structure();
    // Right and bottom edges are outside: with left 100 and right 200, 199.5 hits and 200 does
    // not. Windows that touch thus never both claim the shared edge.
    if (x >= s.left && x < s.right && y >= s.top && y < s.bottom) return w->ref();
  }
  return 0;
}

CFIndex QorCopyWindowsBackToFront(WindowRef *windows, CFIndex capacity) {
  std::vector<Window *> shown = qor::WindowsBackToFront();
  for (CFIndex i = 0; windows && i < capacity && size_t(i) < shown.size(); ++i)
    windows[i] = shown[size_t(i)]->ref();
  // The full count, even if capacity was smaller or windows is null, so a first call can find out
  // the size needed.
  return CFIndex(shown.size());
}

OSStatus CreateWindowGroup(WindowGroupAttributes attributes, WindowGroupRef *outGroup) {
  if (!outGroup) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "group");
  auto g = std::make_unique<WindowGroup>();
  g->attributes = attributes;
  *outGroup = qor::Issue(std::move(g));
  return *outGroup ? noErr : qor::RefuseWith<OSStatus>(memFullErr, qor::kLayer, "table");
}

OSStatus RetainWindowGroup(WindowGroupRef group) {
  if (!qor::groupFor(group)) return errInvalidWindowGroup;
  CFRetain(group);
  return noErr;
}

OSStatus ReleaseWindowGroup(WindowGroupRef group) {
  if (!qor::groupFor(group)) return errInvalidWindowGroup;
  CFRelease(group);
  return noErr;
}

OSStatus ChangeWindowGroupAttributes(WindowGroupRef group, WindowGroupAttributes set,
                                     WindowGroupAttributes clear) {
  WindowGroup *g = qor::groupFor(group);
  if (!g) return errInvalidWindowGroup;
  g->attributes = (g->attributes | set) & ~clear;
  return noErr;
}

OSStatus GetWindowGroupAttributes(WindowGroupRef group, WindowGroupAttributes *attributes) {
  WindowGroup *g = qor::groupFor(group);
  if (!g || !attributes) return errInvalidWindowGroup;
  *attributes = g->attributes;
  return noErr;
}

OSStatus SetWindowGroupLevel(WindowGroupRef group, CGWindowLevel level) {
  WindowGroup *g = qor::groupFor(group);
  if (!g) return errInvalidWindowGroup;
  // From now on the group no longer takes its parent's level, and groups below it without a level
  // follow this one. No window has to be updated, since levels are looked up when windows are
  // sorted.
  g->hasLevel = true;
  g->level = level;
  qor::DesktopWindowChanged(nullptr, qor::WindowChange::Stacking);
  return noErr;
}

OSStatus GetWindowGroupLevel(WindowGroupRef group, CGWindowLevel *level) {
  WindowGroup *g = qor::groupFor(group);
  if (!g || !level) return errInvalidWindowGroup;
  *level = g->effectiveLevel();
  return noErr;
}

OSStatus SetWindowGroupParent(WindowGroupRef group, WindowGroupRef parent) {
  WindowGroup *g = qor::groupFor(group), *p = qor::groupFor(parent);
  // If A is already under B, putting B under A is refused. Such a cycle would keep effectiveLevel
  // and isWithin walking up for ever.
  if (!g || !p || p->isWithin(g))
    return qor::RefuseWith<OSStatus>(errInvalidWindowGroup, qor::kLayer, "parent");
  g->parent = qor::HeldRef::Of(parent);
  qor::DesktopWindowChanged(nullptr, qor::WindowChange::Stacking);
  return noErr;
}

WindowGroupRef GetWindowGroupParent(WindowGroupRef group) {
  WindowGroup *g = qor::groupFor(group);
  return g ? g->parent.get() : 0;
}

OSStatus SetWindowGroup(WindowRef window, WindowGroupRef group) {
  Window *w = LookupWindow(window);
  if (!w) return qor::RefuseWith<OSStatus>(errInvalidWindowPtr, qor::kLayer, "window");
  if (!qor::groupFor(group)) return errInvalidWindowGroup;
  w->group = qor::HeldRef::Of(group);
  // A window joining a group comes to the front of it, so what joins last shows on top.
  w->order = qor::server().nextOrder++;
  qor::DesktopWindowChanged(w, qor::WindowChange::Stacking);
  return noErr;
}

WindowGroupRef GetWindowGroup(WindowRef window) {
  Window *w = LookupWindow(window);
  return w ? w->group.get() : 0;
}

RgnHandle NewRgn(void) { return qor::Make<qor::Region>(); }

void DisposeRgn(RgnHandle region) {
  if (qor::LookupAs<qor::Region>(region)) CFRelease(region);
}

void SetRectRgn(RgnHandle region, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) {
  // The parameters start with left, while Rect starts with top. An empty or inverted rectangle is
  // stored as all zero.
  if (auto *r = qor::LookupAs<qor::Region>(region))
    r->bounds = right > left && bottom > top ? Rect{top, left, bottom, right} : Rect{};
}

Rect *GetRegionBounds(RgnHandle region, Rect *bounds) {
  if (!bounds) return nullptr;
  auto *r = qor::LookupAs<qor::Region>(region);
  *bounds = r ? r->bounds : Rect{};
  return bounds;
}

Boolean EmptyRgn(RgnHandle region) {
  auto *r = qor::LookupAs<qor::Region>(region);
  // A reference that names no region counts as empty too.
  return !r || !qor::validRect(r->bounds);
}

const uint32_t *QorCompositeScreen(void) {
  // Composes anew on each call. The answer points into the main canvas and is no copy, so a later
  // composition may paint over it.
  cairo_surface_t *screen = qor::compose();
  return screen ? reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(screen))
                : nullptr;
}

GWorldPtr QorCopyScreenImage(void) { return QorCopyDisplayImage(CGMainDisplayID()); }

GWorldPtr QorCopyDockImage(void) {
  cairo_surface_t *screen = qor::compose();
  if (!screen) return 0;
  // The strip is a view of the screen's bottom rows and not an image surface, so its pixels cannot
  // be read directly; it is painted into a real image first. Windows above the Dock appear in it
  // as well.
  qor::SurfaceHolder strip(cairo_surface_create_for_rectangle(
      screen, 0, kQorMainScreenHeight - kQorDockHeight, kQorMainScreenWidth, kQorDockHeight));
  qor::SurfaceHolder copy(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kQorMainScreenWidth, kQorDockHeight));
  qor::CairoHolder cr(cairo_create(copy.get()));
  cairo_set_source_surface(cr.get(), strip.get(), 0, 0);
  // Replaces the copy's pixels instead of blending with them.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  return qor::GWorldOfSurface(copy.get());
}

}  // extern "C"
