// Ports of windows and offscreens, and the Quartz contexts that draw into them.
#include <map>

#include "carbon/MacWindows.h"
#include "carbon/WindowServerInternal.h"
#include "corefoundation/Refuse.h"
#include "quartz/CGBitmapContext.h"
#include "quartz/CGContext.h"

namespace qor {
namespace {

// Connects QuickDraw ports with the Quartz contexts that draw into them. QDBeginCGContext records
// the context it makes under its port, and QDEndCGContext looks that record up, finishes the
// context and flushes the port. A context from CreateCGContextForPort is not recorded, so it
// neither opens nor blocks a bracket.
constexpr const char *kLayer = "quickdraw ports";

// Open brackets: the context QDBeginCGContext gave for each port.
std::map<CGrafPtr, CGContextRef> &brackets() {
  static std::map<CGrafPtr, CGContextRef> open;
  return open;
}

}  // namespace
}  // namespace qor

extern "C" {

CGrafPtr GetWindowPort(WindowRef window) {
  qor::Window *w = qor::LookupWindow(window);
  return w ? w->port.get() : 0;
}

void GetPort(GrafPtr *port) { GetGWorld(port, nullptr); }

void SetPort(GrafPtr port) { SetGWorld(port, 0); }

OSStatus QDBeginCGContext(CGrafPtr port, CGContextRef *context) {
  if (!context) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "context");
  *context = 0;
  auto &open = qor::brackets();
  auto it = open.find(port);
  if (it != open.end()) {
    if (qor::Lookup(it->second))
      return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "bracket already open");
    open.erase(it);  // its context is gone: the bracket closed with it
  }
  CGContextRef c = QorCreateContextForGWorld(port);
  if (!c) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "not a 32-bit port");
  open[port] = c;
  *context = c;
  return noErr;
}

OSStatus QDEndCGContext(CGrafPtr port, CGContextRef *context) {
  if (!context) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "context");
  auto &open = qor::brackets();
  auto it = open.find(port);
  // The caller has to give back the very context that begin returned for this port. On a mismatch
  // the bracket stays open and *context is left alone.
  if (it == open.end() || it->second != *context)
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "not the port's bracket");
  open.erase(it);
  // The context is flushed while it is still held, then released. The port is flushed last, so
  // that the copy taken for the screen includes the finished drawing.
  CGContextFlush(*context);
  CGContextRelease(*context);
  *context = 0;
  QDFlushPortBuffer(port, 0);
  return noErr;
}

OSStatus CreateCGContextForPort(CGrafPtr port, CGContextRef *context) {
  if (!context) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "context");
  *context = QorCreateContextForGWorld(port);
  return *context ? noErr : qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "not a 32-bit port");
}

void QDFlushPortBuffer(CGrafPtr port, RgnHandle) {
  // The region is ignored: a window's whole port is copied again, however little was drawn.
  if (qor::Window *w = qor::WindowOfPort(port))
    qor::FlushWindow(w);
  else
    qor::InvalidateDock();  // it may be a tile's
}

}  // extern "C"
