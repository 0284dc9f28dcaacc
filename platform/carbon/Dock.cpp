// The Dock: the application's tile, collapsed windows' tiles, and the strip that shows them.
#include "carbon/Dock.h"

#include <algorithm>

#include "carbon/WindowServerInternal.h"
#include "corefoundation/Refuse.h"
#include "quartz/CGBitmapContext.h"
#include "quartz/CGContext.h"
#include "quartz/CGImage.h"
#include "x11/DesktopWindows.h"

namespace qor {
namespace {

constexpr const char *kLayer = "dock";

struct DockState {
  HeldRef applicationTile;
  uint64_t nextCollapse = 1;
  SurfaceHolder strip;  // the strip as last drawn; null when it is to be drawn again
};
DockState &dock() {
  static DockState d;
  return d;
}

GWorldPtr newTile() {
  Rect bounds{0, 0, kQorDockTileSize, kQorDockTileSize};
  GWorldPtr world = 0;
  return NewGWorld(&world, 32, &bounds, 0, 0, 0) == noErr ? world : 0;
}

// The standard application tile: a rounded grey square with a lighter inner square.
void drawStandardTile(GWorldPtr tile) {
  CGContextRef c = QorCreateContextForGWorld(tile);
  if (!c) return;
  CGContextClearRect(c, CGRectMake(0, 0, kQorDockTileSize, kQorDockTileSize));
  CGContextSetRGBFillColor(c, 0.45, 0.47, 0.52, 1);
  CGContextFillRect(c, CGRectMake(8, 8, kQorDockTileSize - 16, kQorDockTileSize - 16));
  CGContextSetRGBFillColor(c, 0.85, 0.87, 0.9, 1);
  CGContextFillRect(c, CGRectMake(32, 32, kQorDockTileSize - 64, kQorDockTileSize - 64));
  CGContextRelease(c);
}

// The application's tile, made (standard) on first use; it lives for the process.
GWorldPtr applicationTile() {
  DockState &d = dock();
  if (!d.applicationTile) {
    GWorldPtr tile = newTile();
    if (!tile) return 0;
    drawStandardTile(tile);
    // It lives as long as the process, outside the count of live objects.
    if (RefObject *o = Lookup(tile)) MakeImmortal(o);
    if (RefObject *o = Lookup(GetGWorldPixMap(tile))) MakeImmortal(o);
    d.applicationTile = HeldRef::Of(tile);
  }
  return d.applicationTile.get();
}

OSStatus drawImageIntoTile(GWorldPtr tile, CGImageRef image) {
  CGContextRef c = QorCreateContextForGWorld(tile);
  if (!c) return RefuseWith<OSStatus>(memFullErr, kLayer, "tile context");
  CGContextDrawImage(c, CGRectMake(0, 0, kQorDockTileSize, kQorDockTileSize), image);
  CGContextRelease(c);
  InvalidateDock();
  DesktopDockTileChanged();
  return noErr;
}

std::vector<Window *> collapsedWindows() {
  std::vector<Window *> collapsed;
  for (Window *w : AllWindows())
    if (w->collapsed && w->tile) collapsed.push_back(w);
  std::sort(collapsed.begin(), collapsed.end(),
            [](const Window *a, const Window *b) { return a->collapseOrder < b->collapseOrder; });
  return collapsed;
}

Rect tileBounds(CFIndex index, CFIndex count) {
  int width = int(count) * kQorDockTileShown + int(count + 1) * kQorDockTileGap;
  int left = (kQorMainScreenWidth - width) / 2 + kQorDockTileGap +
             int(index) * (kQorDockTileShown + kQorDockTileGap);
  int top = kQorMainScreenHeight - kQorDockHeight + (kQorDockHeight - kQorDockTileShown) / 2;
  return Rect{SInt16(top), SInt16(left), SInt16(top + kQorDockTileShown),
              SInt16(left + kQorDockTileShown)};
}

GWorldPtr tileAt(CFIndex index) {
  if (index == 0) return applicationTile();
  std::vector<Window *> collapsed = collapsedWindows();
  return index > 0 && size_t(index) <= collapsed.size() ? collapsed[size_t(index - 1)]->tile.get()
                                                        : 0;
}

}  // namespace

namespace {

SurfaceHolder drawStrip() {
  SurfaceHolder strip(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kQorMainScreenWidth, kQorDockHeight));
  if (cairo_surface_status(strip.get()) != CAIRO_STATUS_SUCCESS) return {};
  CairoHolder cr(cairo_create(strip.get()));
  cairo_set_source_rgba(cr.get(), 0.9, 0.9, 0.92, 0.6);
  cairo_paint(cr.get());
  CFIndex count = QorDockTileCount();
  for (CFIndex i = 0; i < count; ++i) {
    SurfaceHolder tile = SurfaceOfGWorld(tileAt(i));
    if (!tile) continue;
    Rect b = tileBounds(i, count);
    cairo_save(cr.get());
    cairo_translate(cr.get(), b.left, b.top - (kQorMainScreenHeight - kQorDockHeight));
    constexpr double kScale = double(kQorDockTileShown) / double(kQorDockTileSize);
    cairo_scale(cr.get(), kScale, kScale);
    cairo_set_source_surface(cr.get(), tile.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    cairo_paint(cr.get());
    cairo_restore(cr.get());
  }
  return strip;
}

}  // namespace

void InvalidateDock() { dock().strip.reset(); }

void DrawDock(cairo_t *cr) {
  DockState &d = dock();
  if (!d.strip) d.strip = drawStrip();
  if (!d.strip) return;
  cairo_set_source_surface(cr, d.strip.get(), 0, kQorMainScreenHeight - kQorDockHeight);
  cairo_paint(cr);
}

void DockWindowCollapsed(Window *w) {
  GWorldPtr tile = newTile();
  if (!tile) return;
  // The tile shows the window's content, scaled to fit.
  if (w->shown) {
    SurfaceHolder picture(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kQorDockTileSize, kQorDockTileSize));
    CairoHolder cr(cairo_create(picture.get()));
    double width = cairo_image_surface_get_width(w->shown.get()),
           height = cairo_image_surface_get_height(w->shown.get());
    double scale = double(kQorDockTileSize) / std::max(width, height);
    cairo_translate(cr.get(), (double(kQorDockTileSize) - width * scale) / 2,
                    (double(kQorDockTileSize) - height * scale) / 2);
    cairo_scale(cr.get(), scale, scale);
    cairo_set_source_surface(cr.get(), w->shown.get(), 0, 0);
    cairo_paint(cr.get());
    cr.reset();
    GWorldPtr drawn = GWorldOfSurface(picture.get());
    if (drawn) {
      DisposeGWorld(tile);
      tile = drawn;
    }
  }
  w->tile = HeldRef::InPlaceOf(tile);
  w->collapseOrder = dock().nextCollapse++;
  InvalidateDock();
}

void DockWindowExpanded(Window *w) {
  w->tile.reset();
  InvalidateDock();
}

}  // namespace qor

extern "C" {

OSStatus SetApplicationDockTileImage(CGImageRef image) {
  if (!CGImageGetWidth(image)) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "image");
  GWorldPtr tile = qor::applicationTile();
  if (!tile) return memFullErr;
  CGContextRef c = QorCreateContextForGWorld(tile);
  if (!c) return memFullErr;
  CGContextClearRect(c, CGRectMake(0, 0, kQorDockTileSize, kQorDockTileSize));
  CGContextRelease(c);
  return qor::drawImageIntoTile(tile, image);
}

OSStatus OverlayApplicationDockTileImage(CGImageRef image) {
  if (!CGImageGetWidth(image)) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "image");
  GWorldPtr tile = qor::applicationTile();
  if (!tile) return memFullErr;
  qor::drawStandardTile(tile);
  return qor::drawImageIntoTile(tile, image);
}

OSStatus RestoreApplicationDockTileImage(void) {
  GWorldPtr tile = qor::applicationTile();
  if (!tile) return memFullErr;
  qor::drawStandardTile(tile);
  qor::InvalidateDock();
  qor::DesktopDockTileChanged();
  return noErr;
}

OSStatus CreateQDContextForCollapsedWindowDockTile(WindowRef window, CGrafPtr *outContext) {
  if (outContext) *outContext = 0;
  qor::Window *w = qor::LookupWindow(window);
  if (!w || !outContext)
    return qor::RefuseWith<OSStatus>(errInvalidWindowPtr, qor::kLayer, "window");
  if (!w->collapsed || !w->tile)
    return qor::RefuseWith<OSStatus>(windowWrongStateErr, qor::kLayer, "window not collapsed");
  *outContext = w->tile.get();
  return noErr;
}

OSStatus ReleaseQDContextForCollapsedWindowDockTile(WindowRef window, CGrafPtr context) {
  qor::Window *w = qor::LookupWindow(window);
  if (!w) return qor::RefuseWith<OSStatus>(errInvalidWindowPtr, qor::kLayer, "window");
  if (!w->tile || w->tile.get() != context)
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "not the window's tile port");
  CGrafPtr current;
  GetPort(&current);
  if (current == context) SetPort(0);
  qor::InvalidateDock();
  qor::DesktopDockTileChanged();
  return noErr;
}

CFIndex QorDockTileCount(void) { return 1 + CFIndex(qor::collapsedWindows().size()); }

Boolean QorDockTileBounds(CFIndex index, Rect *bounds) {
  CFIndex count = QorDockTileCount();
  if (!bounds || index < 0 || index >= count) return false;
  *bounds = qor::tileBounds(index, count);
  return true;
}

GWorldPtr QorDockTileImage(CFIndex index) { return qor::tileAt(index); }

}  // extern "C"
