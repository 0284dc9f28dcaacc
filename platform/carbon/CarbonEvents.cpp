// Carbon events: parameters, targets, handler chains and the main queue.
#include "carbon/CarbonEvents.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "carbon/WindowServerInternal.h"
#include "corefoundation/Refuse.h"
#include "quartz/CGDisplayInternal.h"

namespace qor {

// Delivers Carbon events to handlers installed on windows or on the application. Sending an event
// copies the target's matching handlers, newest first, into a call record on a stack; the first
// one runs and passes the event on with CallNextEventHandler, until a window's built-in behaviour
// ends the chain. Mouse events are built with their parameters, wait in the main queue and are
// dispatched later, to the window concerned and then, if not handled, to the application. The call
// stack, the queue and the last mouse position are plain statics without a lock, so the code
// counts on running on one thread. References are held during a send, since a handler may remove
// handlers, dispose the window or release the event.
class EventTarget : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeEventTarget;
  explicit EventTarget(WindowRef window) : RefObject(kType), window(window) {}
  ~EventTarget() override;
  const char *typeName() const override { return "EventTarget"; }
  WindowRef window;  // 0 for the application
  // Installations, oldest first; each held by the target while installed.
  std::vector<EventHandlerRef> handlers;
};

namespace {

constexpr const char *kLayer = "carbon events";
constexpr UInt32 kMaxParameterBytes = 1024;

// A parameter's bytes: in place up to the size of the largest fixed-size parameter (a
// rectangle, a point of doubles), on the heap beyond.
struct Parameter {
  static constexpr size_t kInline = 16;
  EventParamName name;
  EventParamType type;
  UInt32 size = 0;
  uint8_t inlineBytes[kInline];
  std::vector<uint8_t> heapBytes;
  // Size alone decides where the bytes are, so assign has to keep size and storage in step. A
  // 16-byte point is read in place, 17 bytes come from the heap.
  const uint8_t *bytes() const { return size <= kInline ? inlineBytes : heapBytes.data(); }
  void assign(const void *data, UInt32 count) {
    size = count;
    if (count <= kInline) {
      // Data may be null when count is 0, so memcpy is not called then.
      if (count) std::memcpy(inlineBytes, data, count);
      heapBytes.clear();
    } else {
      const auto *from = static_cast<const uint8_t *>(data);
      heapBytes.assign(from, from + count);
    }
  }
};

class Event : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeEvent;
  Event(EventClass c, EventKind k, EventTime t)
      : RefObject(kType), eventClass(c), kind(k), when(t) {}
  const char *typeName() const override { return "Event"; }
  EventClass eventClass;
  EventKind kind;
  EventTime when;
  // Few per event: a list searched in order beats a tree.
  std::vector<Parameter> parameters;
  // The pointer is into the vector and holds only until a parameter is added, which may move them
  // all.
  Parameter *find(EventParamName name) {
    for (Parameter &p : parameters)
      if (p.name == name) return &p;
    return nullptr;
  }
};

// One installed handler. The target holds the installation while the installation only names its
// target, so there is no cycle of references; a target of 0 is the mark by which a chain in
// progress skips it.
class HandlerInstall : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeEventHandler;
  HandlerInstall() : RefObject(kType) {}
  const char *typeName() const override { return "EventHandler"; }
  EventTargetRef target = 0;  // 0 once removed or its target is gone
  EventHandlerUPP procedure = nullptr;
  std::vector<EventTypeSpec> types;
  // Passed back to the procedure as it is, and never freed here.
  void *userData = nullptr;
  // An installation without types matches no event.
  bool handles(EventClass c, EventKind k) const {
    return std::any_of(types.begin(), types.end(), [&](const EventTypeSpec &t) {
      return t.eventClass == c && t.eventKind == k;
    });
  }
};

// Cuts all handlers off from a target that is going away. The list is moved out first, so that
// releasing an installation cannot meet a half-emptied list. References still held by callers stay
// valid for RemoveEventHandler.
void detachAll(EventTarget *t) {
  std::vector<EventHandlerRef> handlers = std::move(t->handlers);
  t->handlers.clear();
  for (EventHandlerRef h : handlers) {
    // Cleared before Unhold, which may destroy the installation.
    if (auto *install = LookupAs<HandlerInstall>(h)) install->target = 0;
    Unhold(h);
  }
}

// One event on its way through a target's handlers.
struct Call {
  EventHandlerCallRef id;
  EventRef event;
  EventTargetRef target;
  std::vector<EventHandlerRef> handlers;  // newest first, as they stood when the event came
  // Index of the handler to run next. It equals the list's size when only the standard behaviour
  // is left, and exceeds it by one once that has run.
  size_t next = 0;
};
// The sends in progress, innermost last; there are several when a handler itself sends an event.
// The pointers are to locals of SendEventToEventTarget.
std::vector<Call *> &calls() {
  static std::vector<Call *> stack;
  return stack;
}

// Each waiting event carries one reference of the queue's. The last position starts at 0, 0, so
// the first movement is measured from there.
struct Queue {
  std::deque<EventRef> waiting;
  CGFloat lastX = 0, lastY = 0;
};
Queue &queue() {
  static Queue q;
  return q;
}
constexpr EventQueueRef kMainQueue = 1;

// True only when the parameter is present with exactly this type and fits in T. On false the value
// is untouched, so callers initialise it first.
template <class T>
bool parameter(EventRef event, EventParamName name, EventParamType type, T *value) {
  return GetEventParameter(event, name, type, nullptr, sizeof(T), nullptr, value) == noErr;
}

// What a window does with an event its handlers pass on.
OSStatus standardWindowHandler(Window *w, EventRef event) {
  EventClass c = GetEventClass(event);
  EventKind k = GetEventKind(event);
  if (c == kEventClassWindow && k == kEventWindowGetRegion) {
    WindowRegionCode code = 0;
    RgnHandle region = 0;
    if (!parameter(event, kEventParamWindowRegionCode, typeWindowRegionCode, &code) ||
        !parameter(event, kEventParamRgnHandle, typeQDRgnHandle, &region))
      return eventNotHandledErr;
    // Stays empty for the opaque region of a window that is not a document; the caller then gets
    // an empty region and noErr.
    Rect r{};
    if (code == kWindowContentRgn || (code == kWindowOpaqueRgn && w->isDocument()))
      r = w->content;
    else if (code == kWindowStructureRgn)
      r = w->structure();
    else if (code != kWindowOpaqueRgn)
      return eventNotHandledErr;
    SetRectRgn(region, r.left, r.top, r.right, r.bottom);
    return noErr;
  }
  if (c == kEventClassWindow && k == kEventWindowClose) {
    // Nothing may use w after this, since the window may be gone.
    DisposeWindow(w->ref());
    return noErr;
  }
  // Selecting the window does not count as handling: the status stays eventNotHandledErr, so
  // dispatch still offers the click to the application.
  if (c == kEventClassMouse && k == kEventMouseDown && w->isDocument()) SelectWindow(w->ref());
  return eventNotHandledErr;
}

// The application's target has window 0 and therefore no standard behaviour.
OSStatus standardHandler(EventTargetRef targetRef, EventRef event) {
  auto *t = LookupAs<EventTarget>(targetRef);
  if (t && t->window)
    if (Window *w = LookupWindow(t->window)) return standardWindowHandler(w, event);
  return eventNotHandledErr;
}

// Runs one handler and returns its status; older ones run only if it calls CallNextEventHandler.
// With A installed before B, the list is B, A: B runs with next at 1, passing on runs A with next
// at 2, passing on again reaches the standard behaviour.
OSStatus callNext(Call &call) {
  while (call.next < call.handlers.size()) {
    // Next is advanced before the procedure runs, so a nested call goes on with the older handler
    // instead of repeating this one.
    auto *h = LookupAs<HandlerInstall>(call.handlers[call.next++]);
    if (!h || h->target != call.target || !h->procedure) continue;  // removed on the way
    return h->procedure(call.id, call.event, h->userData);
  }
  if (call.next == call.handlers.size()) {
    // Stepping past the size makes the standard behaviour run at most once per send.
    ++call.next;
    return standardHandler(call.target, call.event);
  }
  return eventNotHandledErr;
}

// The handler installations a held list names, while the call uses them.
struct HoldAll {
  // Keeps a reference to the caller's vector, not a copy, so the vector must outlive this object
  // and stay unchanged, or the releases would not match the holds.
  explicit HoldAll(const std::vector<EventHandlerRef> &refs) : refs(refs) {
    for (EventHandlerRef r : refs) Hold(r);
  }
  ~HoldAll() {
    for (EventHandlerRef r : refs) Unhold(r);
  }
  const std::vector<EventHandlerRef> &refs;
};

bool takesClicks(WindowRef ref) {
  Window *w = LookupWindow(ref);
  return w && w->visible && !w->collapsed && !w->hiddenByCollapse &&
         !(w->attributes & kWindowIgnoreClicksAttribute);
}

// Sends a queued event to its target. Events other than mouse events go straight to the
// application; a mouse event goes to a window first and on to the application only if the window
// answers eventNotHandledErr.
OSStatus dispatch(EventRef event) {
  EventClass c = GetEventClass(event);
  if (c == kEventClassMouse) {
    HIPoint where{0, 0};
    parameter(event, kEventParamMouseLocation, typeHIPoint, &where);
    EventKind kind = GetEventKind(event);
    if (kind == kEventMouseMoved || kind == kEventMouseDragged) {
      HIPoint delta{0, 0};
      parameter(event, kEventParamMouseDelta, typeHIPoint, &delta);
      NoteMouseDelta(delta.x, delta.y);
    }
    WindowRef w = 0;
    // A window named in the event is used while it can take clicks; otherwise the window under the
    // location is looked up now, at dispatch, not when the event was posted.
    if (!parameter(event, kEventParamWindowRef, typeWindowRef, &w) || !takesClicks(w))
      w = QorFindWindowAt(where.x, where.y);
    if (w) {
      // Stored back so that handlers see the window actually chosen.
      SetEventParameter(event, kEventParamWindowRef, typeWindowRef, sizeof w, &w);
      OSStatus status = SendEventToEventTarget(event, GetWindowEventTarget(w));
      if (status != eventNotHandledErr) return status;
    }
  }
  return SendEventToEventTarget(event, GetApplicationEventTarget());
}

}  // namespace

// Defined here because detachAll needs HandlerInstall, which is declared after the class.
EventTarget::~EventTarget() { detachAll(this); }

EventTargetRef NewWindowTarget(WindowRef window) {
  return HoldInPlaceOf(Make<EventTarget>(window));
}

// Drops the handlers at once, even if others still hold the target and keep it alive.
void DetachTarget(EventTargetRef target) {
  if (auto *t = LookupAs<EventTarget>(target)) detachAll(t);
}

// Builds a window event and sends it immediately, without the queue. Either rectangle may be null
// and is then left out; previous serves as both previous and original bounds.
OSStatus SendWindowEvent(Window *w, EventKind kind, const Rect *current, const Rect *previous) {
  EventRef event = 0;
  if (CreateEvent(0, kEventClassWindow, kind, 0, 0, &event) != noErr) return memFullErr;
  WindowRef ref = w->ref();
  SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof ref, &ref);
  // A QuickDraw Rect is four 16-bit coordinates, 8 bytes.
  if (current) SetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, 8, current);
  if (previous) {
    SetEventParameter(event, kEventParamPreviousBounds, typeQDRectangle, 8, previous);
    SetEventParameter(event, kEventParamOriginalBounds, typeQDRectangle, 8, previous);
  }
  // The target is held and w is not used again, because a handler may dispose the window during
  // the send.
  HeldRef target = HeldRef::Of(w->target.get());
  OSStatus status = SendEventToEventTarget(event, target.get());
  ReleaseEvent(event);
  return status;
}

}  // namespace qor

using qor::Event;
using qor::EventTarget;
using qor::HandlerInstall;

extern "C" {

// The caller owns the new event and releases it with ReleaseEvent. The time is stored as given,
// and on memFullErr outEvent is 0.
OSStatus CreateEvent(CFAllocatorRef, EventClass eventClass, EventKind kind, EventTime when,
                     EventAttributes, EventRef *outEvent) {
  if (!outEvent) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "event");
  *outEvent = qor::Make<Event>(eventClass, kind, when);
  return *outEvent ? noErr : qor::RefuseWith<OSStatus>(memFullErr, qor::kLayer, "table");
}

EventRef RetainEvent(EventRef event) {
  if (!qor::LookupAs<Event>(event)) return 0;
  return CFRetain(event);
}

void ReleaseEvent(EventRef event) {
  if (qor::LookupAs<Event>(event)) CFRelease(event);
}

EventClass GetEventClass(EventRef event) {
  Event *e = qor::LookupAs<Event>(event);
  return e ? e->eventClass : 0;
}

EventKind GetEventKind(EventRef event) {
  Event *e = qor::LookupAs<Event>(event);
  return e ? e->kind : 0;
}

// Copies the data, so the caller's buffer can go afterwards. Setting a name again replaces its
// type and bytes, so a name occurs once per event. Null data is accepted only with size 0.
OSStatus SetEventParameter(EventRef event, EventParamName name, EventParamType type, UInt32 size,
                           const void *data) {
  Event *e = qor::ObjectFor<Event>(event, qor::kLayer, "event");
  if (!e || (size && !data) || size > qor::kMaxParameterBytes)
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "parameter");
  qor::Parameter *p = e->find(name);
  if (!p) {
    // Room for six avoids regrowth for posted mouse events, which carry five at most: a drag has
    // location, modifiers, delta, button and window.
    if (e->parameters.empty()) e->parameters.reserve(6);
    p = &e->parameters.emplace_back();
    p->name = name;
  }
  p->type = type;
  p->assign(data, size);
  return noErr;
}

OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType *outActualType, UInt32 bufferSize, UInt32 *outActualSize,
                           void *outData) {
  Event *e = qor::ObjectFor<Event>(event, qor::kLayer, "event");
  if (!e) return paramErr;
  const qor::Parameter *found = e->find(name);
  // The type must match exactly; values are not converted.
  if (!found || found->type != desiredType) return eventParameterNotFoundErr;
  const qor::Parameter &p = *found;
  if (outActualType) *outActualType = p.type;
  if (outActualSize) *outActualSize = UInt32(p.size);
  // Without a buffer the call is a query for type and size. Both are also filled in before a small
  // buffer is refused, so the caller can retry with enough room.
  if (!outData) return noErr;
  if (bufferSize < p.size)
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "buffer smaller than the parameter");
  std::memcpy(outData, p.bytes(), p.size);
  return noErr;
}

// The window keeps the reference; the caller gets no hold of its own.
EventTargetRef GetWindowEventTarget(WindowRef window) {
  qor::Window *w = qor::LookupWindow(window);
  return w ? w->target.get() : 0;
}

EventTargetRef GetApplicationEventTarget(void) {
  // Made on first use and kept for good. The raw pointer is taken before the move leaves t empty.
  static EventTargetRef target = [] {
    auto t = std::make_unique<EventTarget>(0);
    EventTarget *raw = t.get();
    EventTargetRef ref = qor::Issue(std::move(t));
    if (ref) qor::MakeImmortal(raw);
    return ref;
  }();
  return target;
}

// A UPP here is the procedure pointer itself, so disposing one has no effect on handlers installed
// with it.
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr procedure) { return procedure; }
void DisposeEventHandlerUPP(EventHandlerUPP) {}

// Adds a handler that will run before those already on the target. No types with a null list is
// accepted, and more than 1024 types are refused.
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, UInt32 numTypes,
                             const EventTypeSpec *list, void *userData, EventHandlerRef *outRef) {
  if (outRef) *outRef = 0;
  EventTarget *t = qor::ObjectFor<EventTarget>(target, qor::kLayer, "target");
  if (!t || !handler || (numTypes && !list) || numTypes > 1024)
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "handler");
  auto install = std::make_unique<HandlerInstall>();
  install->target = target;
  install->procedure = handler;
  install->types.assign(list, list + numTypes);
  install->userData = userData;
  EventHandlerRef ref = qor::Issue(std::move(install));
  if (!ref) return qor::RefuseWith<OSStatus>(memFullErr, qor::kLayer, "table");
  // The installation now has two references: the target's hold and the one from its creation,
  // which goes to the caller through outRef or is released at once.
  t->handlers.push_back(qor::Hold(ref));
  if (outRef)
    *outRef = ref;
  else
    CFRelease(ref);  // the target's hold keeps it
  return noErr;
}

// Undoes both references of an installation, so the caller's reference is spent afterwards. A
// chain in progress still holds the object but skips it, as its target is 0.
OSStatus RemoveEventHandler(EventHandlerRef handlerRef) {
  HandlerInstall *h = qor::ObjectFor<HandlerInstall>(handlerRef, qor::kLayer, "handler");
  if (!h) return paramErr;
  if (auto *t = qor::LookupAs<EventTarget>(h->target)) {
    auto it = std::find(t->handlers.begin(), t->handlers.end(), handlerRef);
    if (it != t->handlers.end()) {
      t->handlers.erase(it);
      h->target = 0;
      qor::Unhold(handlerRef);
    }
  }
  // Also reached when the target went first. The caller's reference, released last, keeps h valid
  // up to here.
  h->target = 0;
  CFRelease(handlerRef);
  return noErr;
}

// Finds the send a handler belongs to, innermost first. Both the call and the event must match, so
// a call reference kept after its send has ended finds nothing.
OSStatus CallNextEventHandler(EventHandlerCallRef callRef, EventRef event) {
  auto &stack = qor::calls();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if ((*it)->id == callRef && (*it)->event == event) return qor::callNext(**it);
  return qor::RefuseWith<OSStatus>(eventNotHandledErr, qor::kLayer, "call");
}

OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target) {
  EventTarget *t = qor::ObjectFor<EventTarget>(target, qor::kLayer, "target");
  Event *e = qor::ObjectFor<Event>(event, qor::kLayer, "event");
  if (!t || !e) return paramErr;
  static EventHandlerCallRef nextCall = 0;
  // Call numbers start at 1, and a counter that wraps to 0 steps on to 1, so 0 never names a call.
  qor::Call call{++nextCall ? nextCall : ++nextCall, event, target, {}, 0};
  // The list is fixed here: a handler installed during the send waits for the next event, and one
  // removed is skipped by callNext.
  for (auto it = t->handlers.rbegin(); it != t->handlers.rend(); ++it)
    if (auto *h = qor::LookupAs<HandlerInstall>(*it); h && h->handles(e->eventClass, e->kind))
      call.handlers.push_back(*it);
  qor::HeldRef keepEvent = qor::HeldRef::Of(event), keepTarget = qor::HeldRef::Of(target);
  qor::HoldAll keepHandlers(call.handlers);
  // The stack holds the address of a local, so it must be popped before returning. Nested sends
  // push and pop in strict order.
  qor::calls().push_back(&call);
  OSStatus status = qor::callNext(call);
  qor::calls().pop_back();
  return status;
}

EventQueueRef GetMainEventQueue(void) { return qor::kMainQueue; }

// The queue takes its own reference and the caller keeps its own. High priority goes ahead of
// everything waiting, earlier high-priority events included.
OSStatus PostEventToQueue(EventQueueRef queue, EventRef event, EventPriority priority) {
  if (queue != qor::kMainQueue || !qor::LookupAs<Event>(event))
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "post");
  CFRetain(event);
  if (priority == kEventPriorityHigh)
    qor::queue().waiting.push_front(event);
  else
    qor::queue().waiting.push_back(event);
  return noErr;
}

UInt32 GetNumEventsInQueue(EventQueueRef queue) {
  return queue == qor::kMainQueue ? UInt32(qor::queue().waiting.size()) : 0;
}

OSStatus FlushEventQueue(EventQueueRef queue) {
  if (queue != qor::kMainQueue) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "queue");
  // Moved out first, so the live queue is already empty while the events are released.
  std::deque<EventRef> waiting = std::move(qor::queue().waiting);
  qor::queue().waiting.clear();
  for (EventRef event : waiting) ReleaseEvent(event);
  return noErr;
}

UInt32 QorDispatchQueuedEvents(void) {
  auto &waiting = qor::queue().waiting;
  // The count is fixed at the start, so handlers that post events cannot keep the loop going: with
  // three waiting and one posted meanwhile, three are dispatched and one remains. The test for
  // empty covers a handler that flushes the queue.
  size_t count = waiting.size();
  UInt32 dispatched = 0;
  for (; dispatched < count && !waiting.empty(); ++dispatched) {
    EventRef event = waiting.front();
    // Removed before dispatch, so a handler that dispatches queued events itself does not meet
    // this one again; the queue's reference is released after it.
    waiting.pop_front();
    qor::dispatch(event);
    ReleaseEvent(event);
  }
  return dispatched;
}

// Window 0 leaves the choice of window to dispatch.
OSStatus QorPostMouseEvent(EventKind kind, CGFloat x, CGFloat y, UInt32 modifiers, UInt16 button,
                           SInt32 clickCount) {
  return qor::PostMouseEventTo(0, kind, x, y, modifiers, button, clickCount);
}

}  // extern "C"

// Builds and queues a mouse event; handlers run only when the queue is dispatched. For the wheel,
// button carries the axis and clickCount the amount turned.
OSStatus qor::PostMouseEventTo(WindowRef window, EventKind kind, CGFloat x, CGFloat y,
                               UInt32 modifiers, UInt16 button, SInt32 clickCount) {
  if (kind != kEventMouseDown && kind != kEventMouseUp && kind != kEventMouseMoved &&
      kind != kEventMouseDragged && kind != kEventMouseWheelMoved)
    return qor::RefuseWith<OSStatus>(eventKindIncorrectErr, qor::kLayer, "mouse kind");
  // NaN would stay in the queue's last position and spoil the next delta too.
  if (std::isnan(x) || std::isnan(y))
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "location");
  EventRef event = 0;
  if (OSStatus s = CreateEvent(0, kEventClassMouse, kind, 0, 0, &event)) return s;
  qor::Queue &q = qor::queue();
  // From 10, 20 to 13, 18 the delta is 3, -2. The position is updated for every kind, so a move
  // after a click is measured from the click.
  HIPoint where{x, y}, delta{x - q.lastX, y - q.lastY};
  q.lastX = x, q.lastY = y;
  SetEventParameter(event, kEventParamMouseLocation, typeHIPoint, sizeof where, &where);
  SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  if (kind == kEventMouseMoved || kind == kEventMouseDragged)
    SetEventParameter(event, kEventParamMouseDelta, typeHIPoint, sizeof delta, &delta);
  if (kind == kEventMouseWheelMoved) {
    EventMouseWheelAxis axis = button;
    SetEventParameter(event, kEventParamMouseWheelAxis, typeMouseWheelAxis, sizeof axis, &axis);
    SetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, sizeof clickCount,
                      &clickCount);
  } else if (kind != kEventMouseMoved) {
    SetEventParameter(event, kEventParamMouseButton, typeMouseButton, sizeof button, &button);
    // Button goes with press, release and drag, the click count only with press and release.
    if (kind != kEventMouseDragged) {
      UInt32 clicks = UInt32(clickCount);
      SetEventParameter(event, kEventParamClickCount, typeUInt32, sizeof clicks, &clicks);
    }
  }
  if (window) SetEventParameter(event, kEventParamWindowRef, typeWindowRef, sizeof window, &window);
  OSStatus status = PostEventToQueue(qor::kMainQueue, event, kEventPriorityStandard);
  // The queue has retained the event, so this gives up only the reference from its creation. If
  // posting failed, it frees the event.
  ReleaseEvent(event);
  return status;
}
