// The host's Window and Application classes. A Window is a document window of the platform's
// window server, made hidden by its constructor and disposed by Close or its destructor; its
// Graphics draws into the window's port, which reaches the screen when App.DoEvents (or Paint's
// end) flushes it. Host functions post mouse events into the server's queue and take pictures of
// the screen and the Dock, for tests and for programs that want them.
//
// On a desktop (an X server) App.DoEvents also reads what the X server reports, and the
// application's event loop (qorhost run) goes on after the program's code ends while a window
// shows, until the last one closes or the program calls Quit.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "HostServices.h"
#include "carbon/CarbonEvents.h"
#include "carbon/Dock.h"
#include "carbon/MacWindows.h"
#include "corefoundation/CFString.h"
#include "x11/QorDesktop.h"

namespace qorrt {

namespace {

struct WindowData {
  WindowRef window;
  EventHandlerRef handler;
  uint8_t opened;
  void *title;  // a String, held
};

const Class *windowClass() { return hostClasses().window; }
WindowData *windowOf(void *o) { return hostData<WindowData>(o, windowClass()); }

// Live host windows, so that DoEvents can flush their ports.
std::vector<void *> &hostWindows() {
  static std::vector<void *> all;
  return all;
}

abi::EventRecord kWindowEvents[] = {
    {"Open", 0},
    {"Close", 0},
    {"Paint(g as Graphics)", 0},
    {"MouseDown(x as Integer, y as Integer) as Boolean", 0},
};
enum { kOpenEvent, kCloseEvent, kPaintEvent, kMouseDownEvent };

template <class Fn>
Fn handlerOf(void *self, int index) {
  return reinterpret_cast<Fn>(eventFunction(self, &kWindowEvents[index]));
}

void fireSimple(void *self, int index) {
  if (auto fn = handlerOf<void (*)(void *)>(self, index)) fn(self);
}

void *windowGraphics(void *self, intptr_t);
void disposeOf(WindowData *d);

void firePaint(void *self) {
  auto fn = handlerOf<void (*)(void *, void *)>(self, kPaintEvent);
  WindowData *d = windowOf(self);
  if (!fn || !d || !d->window) return;
  void *g = windowGraphics(self, 0);
  if (!g) return;
  fn(self, g);
  unlockObject(g);
  if ((d = windowOf(self)) && d->window) QDFlushPortBuffer(GetWindowPort(d->window), 0);
}

// Carbon's calls into the host window: clicks become MouseDown, in content coordinates.
OSStatus windowEventHandler(EventHandlerCallRef call, EventRef event, void *self) {
  WindowData *d = windowOf(self);
  if (d && d->window && GetEventClass(event) == kEventClassMouse &&
      GetEventKind(event) == kEventMouseDown) {
    HIPoint where{0, 0};
    GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr,
                      &where);
    Rect content{};
    GetWindowBounds(d->window, kWindowContentRgn, &content);
    if (auto fn = handlerOf<uint8_t (*)(void *, int32_t, int32_t)>(self, kMouseDownEvent))
      if (fn(self, int32_t(where.x) - content.left, int32_t(where.y) - content.top)) return noErr;
  }
  // A new size starts the port's pixels over: the window paints itself again.
  // The window manager's close box closes the window as Close does.
  if (d && d->window && GetEventClass(event) == kEventClassWindow &&
      GetEventKind(event) == kEventWindowClose) {
    fireSimple(self, kCloseEvent);
    if ((d = windowOf(self))) disposeOf(d);
    return noErr;
  }
  if (d && d->window && d->opened && GetEventClass(event) == kEventClassWindow &&
      GetEventKind(event) == kEventWindowBoundsChanged) {
    Rect now{}, before{};
    GetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof now,
                      nullptr, &now);
    GetEventParameter(event, kEventParamPreviousBounds, typeQDRectangle, nullptr, sizeof before,
                      nullptr, &before);
    if (now.right - now.left != before.right - before.left ||
        now.bottom - now.top != before.bottom - before.top)
      firePaint(self);
  }
  return CallNextEventHandler(call, event);
}

void windowConstructor(void *self) {
  WindowData *d = windowOf(self);
  Rect bounds{100, 100, 300, 400};
  if (CreateNewWindow(kDocumentWindowClass,
                      kWindowCloseBoxAttribute | kWindowCollapseBoxAttribute |
                          kWindowResizableAttribute | kWindowStandardHandlerAttribute,
                      &bounds, &d->window) != noErr)
    return;
  static const EventTypeSpec kTypes[] = {{kEventClassMouse, kEventMouseDown},
                                         {kEventClassWindow, kEventWindowBoundsChanged},
                                         {kEventClassWindow, kEventWindowClose}};
  InstallEventHandler(GetWindowEventTarget(d->window), NewEventHandlerUPP(windowEventHandler), 3,
                      kTypes, self, &d->handler);
  hostWindows().push_back(self);
}

void disposeOf(WindowData *d) {
  if (d->handler) RemoveEventHandler(d->handler);
  d->handler = 0;
  if (d->window) DisposeWindow(d->window);
  d->window = 0;
}

void windowDestructor(void *self) {
  auto &all = hostWindows();
  all.erase(std::remove(all.begin(), all.end(), self), all.end());
  if (WindowData *d = windowOf(self)) {
    disposeOf(d);
    if (d->title) unlockString(d->title);
    d->title = nullptr;
  }
}

void windowClose(void *self) {
  WindowData *d = windowOf(self);
  if (!d || !d->window) return;
  fireSimple(self, kCloseEvent);
  if ((d = windowOf(self))) disposeOf(d);
}

void windowShow(void *self) {
  WindowData *d = windowOf(self);
  if (!d || !d->window) return;
  bool first = !d->opened;
  d->opened = 1;
  if (first) fireSimple(self, kOpenEvent);
  if (!(d = windowOf(self)) || !d->window) return;
  ShowWindow(d->window);
  SelectWindow(d->window);
  firePaint(self);
}

void windowHide(void *self) {
  if (WindowData *d = windowOf(self)) HideWindow(d->window);
}
void windowRefresh(void *self) { firePaint(self); }
void windowMinimize(void *self) {
  if (WindowData *d = windowOf(self)) CollapseWindow(d->window, true);
}
void windowRestore(void *self) {
  if (WindowData *d = windowOf(self)) CollapseWindow(d->window, false);
}

int32_t windowHandle(void *self, intptr_t) {
  WindowData *d = windowOf(self);
  return d ? int32_t(d->window) : 0;
}

Rect contentOf(void *self) {
  Rect r{};
  if (WindowData *d = windowOf(self)) GetWindowBounds(d->window, kWindowContentRgn, &r);
  return r;
}

void setContent(void *self, const Rect &r) {
  if (WindowData *d = windowOf(self)) SetWindowBounds(d->window, kWindowContentRgn, &r);
}

SInt16 clamp16(int64_t v) { return SInt16(std::clamp<int64_t>(v, -32768, 32767)); }

int32_t windowLeft(void *self, intptr_t) { return contentOf(self).left; }
int32_t windowTop(void *self, intptr_t) { return contentOf(self).top; }
int32_t windowWidth(void *self, intptr_t) {
  Rect r = contentOf(self);
  return r.right - r.left;
}
int32_t windowHeight(void *self, intptr_t) {
  Rect r = contentOf(self);
  return r.bottom - r.top;
}
void windowSetLeft(void *self, intptr_t, int32_t v) {
  Rect r = contentOf(self);
  setContent(self, Rect{r.top, clamp16(v), r.bottom, clamp16(int64_t(v) + (r.right - r.left))});
}
void windowSetTop(void *self, intptr_t, int32_t v) {
  Rect r = contentOf(self);
  setContent(self, Rect{clamp16(v), r.left, clamp16(int64_t(v) + (r.bottom - r.top)), r.right});
}
void windowSetWidth(void *self, intptr_t, int32_t v) {
  Rect r = contentOf(self);
  setContent(self, Rect{r.top, r.left, r.bottom, clamp16(int64_t(r.left) + v)});
}
void windowSetHeight(void *self, intptr_t, int32_t v) {
  Rect r = contentOf(self);
  setContent(self, Rect{r.top, r.left, clamp16(int64_t(r.top) + v), r.right});
}

uint8_t windowVisible(void *self, intptr_t) {
  WindowData *d = windowOf(self);
  return d && IsWindowVisible(d->window);
}
void windowSetVisible(void *self, intptr_t, uint8_t v) {
  if (v)
    windowShow(self);
  else
    windowHide(self);
}

// Host code reads the title back as it wrote it; the window shows it in its title bar.
void *windowTitle(void *self, intptr_t) {
  WindowData *d = windowOf(self);
  if (d && d->title) {
    lockString(d->title);
    return d->title;
  }
  return buildString("", 0, kEncodingUTF8);
}
void windowSetTitle(void *self, intptr_t, void *s) {
  WindowData *d = windowOf(self);
  if (!d) return;
  if (s) lockString(s);
  if (d->title) unlockString(d->title);
  d->title = s;
  auto *record = static_cast<abi::StringRecord *>(s);
  std::string text = record ? std::string(record->textMinusOne + 1, record->length) : "";
  CFStringRef title = CFStringCreateWithBytes(0, reinterpret_cast<const UInt8 *>(text.data()),
                                              CFIndex(text.size()), kCFStringEncodingUTF8, false);
  SetWindowTitleWithCFString(d->window, title);
  if (title) CFRelease(title);
}

// A Graphics over the window's current port: a picture viewing the port's pixels, not owning
// them. A port the window later replaces (on a change of size) is none to it.
void *windowGraphics(void *self, intptr_t) {
  WindowData *d = windowOf(self);
  CGrafPtr port = d ? GetWindowPort(d->window) : 0;
  if (!port) return nullptr;
  void *picture = REALBuildPictureFromGWorld(port, false);
  if (!picture) return nullptr;
  void *g = pluginPictureGraphicsGetter(picture);
  unlockObject(picture);
  return g;
}

abi::PropertyRecord kWindowProperties[] = {
    {nullptr, "Handle", "Integer", 0, QOR_FN(windowHandle), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Left", "Integer", 0, QOR_FN(windowLeft), QOR_FN(windowSetLeft), 0, nullptr, 0,
     nullptr},
    {nullptr, "Top", "Integer", 0, QOR_FN(windowTop), QOR_FN(windowSetTop), 0, nullptr, 0, nullptr},
    {nullptr, "Width", "Integer", 0, QOR_FN(windowWidth), QOR_FN(windowSetWidth), 0, nullptr, 0,
     nullptr},
    {nullptr, "Height", "Integer", 0, QOR_FN(windowHeight), QOR_FN(windowSetHeight), 0, nullptr, 0,
     nullptr},
    {nullptr, "Title", "String", 0, QOR_FN(windowTitle), QOR_FN(windowSetTitle), 0, nullptr, 0,
     nullptr},
    {nullptr, "Visible", "Boolean", 0, QOR_FN(windowVisible), QOR_FN(windowSetVisible), 0, nullptr,
     0, nullptr},
    {nullptr, "Graphics", "Graphics", 0, QOR_FN(windowGraphics), nullptr, 0, nullptr, 0, nullptr},
};
abi::MethodRecord kWindowMethods[] = {
    {QOR_FN(windowShow), nullptr, "Show", 0},
    {QOR_FN(windowHide), nullptr, "Hide", 0},
    {QOR_FN(windowClose), nullptr, "Close", 0},
    {QOR_FN(windowMinimize), nullptr, "Minimize", 0},
    {QOR_FN(windowRestore), nullptr, "Restore", 0},
    {QOR_FN(windowRefresh), nullptr, "Refresh", 0},
};

// The one Application object, made on first use and dropped at shutdown.
void *app() {
  Runtime::State *s = currentState();
  if (!s || !s->host.application) return nullptr;
  if (!s->app) s->app = newObject(s->host.application);
  lockObject(s->app);
  return s->app;
}

// Reads what the desktop reported (waiting up to timeoutMs for it), dispatches the events
// waiting in the queue, then shows what each window drew.
void doEvents(int timeoutMs) {
  QorPumpDesktopEvents(timeoutMs);
  QorDispatchQueuedEvents();
  std::vector<void *> windows = hostWindows();
  for (void *w : windows)
    if (WindowData *d = windowOf(w); d && d->window) QDFlushPortBuffer(GetWindowPort(d->window), 0);
  QorPumpDesktopEvents(0);  // sends what the flushes drew
}

void appDoEvents(void *) { doEvents(0); }

// Ends the application's event loop once the handler that asks returns; the program's own code
// goes on to its end.
void quit() {
  if (Runtime::State *s = currentState()) s->quitRequested = true;
}

abi::MethodRecord kApplicationMethods[] = {
    {QOR_FN(appDoEvents), nullptr, "DoEvents", 0},
};

// Host functions over the window server.
int32_t postMouseEventFull(int32_t kind, float x, float y, int32_t modifiers, int32_t button,
                           int32_t clicks) {
  return QorPostMouseEvent(EventKind(kind), x, y, UInt32(modifiers), UInt16(button), clicks);
}
int32_t postMouseEvent(int32_t kind, float x, float y) {
  return postMouseEventFull(kind, x, y, 0, kEventMouseButtonPrimary, 1);
}
void *pictureOfWorld(GWorldPtr world) {
  if (!world) return nullptr;
  void *picture = REALBuildPictureFromGWorld(world, true);
  if (!picture) DisposeGWorld(world);
  return picture;
}
void *screenSnapshot() { return pictureOfWorld(QorCopyScreenImage()); }
void *dockSnapshot() { return pictureOfWorld(QorCopyDockImage()); }

abi::MethodRecord kGlobals[] = {
    {QOR_FN(app), nullptr, "App as Application", 0},
    {QOR_FN(postMouseEvent), nullptr,
     "PostMouseEvent(kind as Integer, x as Single, y as Single) as Integer", 0},
    {QOR_FN(postMouseEventFull), nullptr,
     "PostMouseEvent(kind as Integer, x as Single, y as Single, modifiers as Integer, button as "
     "Integer, clicks as Integer) as Integer",
     0},
    {QOR_FN(quit), nullptr, "Quit", 0},
    {QOR_FN(screenSnapshot), nullptr, "ScreenSnapshot as Picture", 0},
    {QOR_FN(dockSnapshot), nullptr, "DockSnapshot as Picture", 0},
};

abi::ClassRecord makeWindowClass() {
  abi::ClassRecord r = hostClassRecord(
      "Window", nullptr, sizeof(WindowData), QOR_FN(windowConstructor), QOR_FN(windowDestructor),
      kWindowProperties, QOR_COUNT(kWindowProperties), kWindowMethods, QOR_COUNT(kWindowMethods));
  r.events = kWindowEvents;
  r.eventCount = QOR_COUNT(kWindowEvents);
  return r;
}
abi::ClassRecord kWindowClass = makeWindowClass();
abi::ClassRecord kApplicationClass =
    hostClassRecord("Application", nullptr, 0, nullptr, nullptr, nullptr, 0, kApplicationMethods,
                    QOR_COUNT(kApplicationMethods));

}  // namespace

void endWindowServerUse() { FlushEventQueue(GetMainEventQueue()); }

bool applicationRunning() {
  Runtime::State *s = currentState();
  return s && !s->quitRequested && QorDesktopShowsWindows();
}

void runApplicationEvents(int timeoutMs) {
  // What the last turn printed shows before the wait; what came meanwhile is not waited behind.
  std::fflush(stdout);
  QorPumpDesktopEvents(0);
  doEvents(GetNumEventsInQueue(GetMainEventQueue()) ? 0 : timeoutMs);
}

void registerWindowClasses() {
  Runtime::State &s = *currentState();
  s.host.window = registerHostClass(&kWindowClass);
  s.host.application = registerHostClass(&kApplicationClass);
  for (abi::MethodRecord &m : kGlobals) registerGlobalMethod(&m);
}

}  // namespace qorrt
