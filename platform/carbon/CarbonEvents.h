// Carbon events: events with typed parameters, targets (one per window and one for the
// application), handlers, and the main queue with its dispatch.
//
// Events, targets and handler installations are 32-bit references of the process-wide table.
// Handlers of a target run newest first, each passing the event on with CallNextEventHandler;
// after the last one the target's standard handler runs (for a window: its regions, a click
// selecting a document window, a close request disposing it). A handler removed while an event
// is on its way is skipped, so it never runs again.
//
// The queue's dispatch sends a mouse event to the frontmost visible window under its location
// that takes clicks (or to the window the event names in kEventParamWindowRef, when it still
// shows and takes clicks: input from a desktop names the window the X server gave it to), and on
// to the application target when the window's handlers leave it unhandled; every other event goes
// to the application target.
#pragma once
#include "carbon/MacWindows.h"

QOR_BEGIN_C

typedef uint32_t EventRef;
typedef uint32_t EventTargetRef;
typedef uint32_t EventHandlerRef;
typedef uint32_t EventHandlerCallRef;
typedef uint32_t EventQueueRef;
typedef UInt32 EventParamName;
typedef UInt32 EventParamType;
typedef UInt32 EventKind;
typedef UInt32 EventClass;
typedef UInt32 EventAttributes;
typedef UInt16 EventMouseButton;
typedef UInt16 EventMouseWheelAxis;
typedef double EventTime;
typedef SInt16 EventPriority;

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent,
                                        void *inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;

typedef struct EventTypeSpec {
  EventClass eventClass;
  EventKind eventKind;
} EventTypeSpec;

typedef struct HIPoint {
  CGFloat x, y;
} HIPoint;

#define QOR_FOUR_CHARS(a, b, c, d) \
  ((UInt32(a) << 24) | (UInt32(b) << 16) | (UInt32(c) << 8) | UInt32(d))

enum : UInt32 {
  kEventClassMouse = QOR_FOUR_CHARS('m', 'o', 'u', 's'),
  kEventClassWindow = QOR_FOUR_CHARS('w', 'i', 'n', 'd'),
  kEventClassApplication = QOR_FOUR_CHARS('a', 'p', 'p', 'l'),
};

enum : UInt32 {
  kEventMouseDown = 1,
  kEventMouseUp = 2,
  kEventMouseMoved = 5,
  kEventMouseDragged = 6,
  kEventMouseWheelMoved = 10,
  kEventWindowCollapsed = 67,
  kEventWindowExpanded = 70,
  kEventWindowBoundsChanging = 26,
  kEventWindowBoundsChanged = 27,
  kEventWindowShown = 24,
  kEventWindowHidden = 25,
  kEventWindowClose = 72,
  kEventWindowClosed = 73,
  kEventWindowGetRegion = 1002,
};

enum : UInt32 {
  kEventParamDirectObject = QOR_FOUR_CHARS('-', '-', '-', '-'),
  kEventParamWindowRef = QOR_FOUR_CHARS('w', 'i', 'n', 'd'),
  kEventParamMouseLocation = QOR_FOUR_CHARS('m', 'l', 'o', 'c'),
  kEventParamMouseDelta = QOR_FOUR_CHARS('m', 'd', 't', 'a'),
  kEventParamKeyModifiers = QOR_FOUR_CHARS('k', 'm', 'o', 'd'),
  kEventParamMouseButton = QOR_FOUR_CHARS('m', 'b', 't', 'n'),
  kEventParamClickCount = QOR_FOUR_CHARS('c', 'c', 'n', 't'),
  kEventParamMouseWheelAxis = QOR_FOUR_CHARS('m', 'w', 'a', 'x'),
  kEventParamMouseWheelDelta = QOR_FOUR_CHARS('m', 'w', 'd', 'l'),
  kEventParamCurrentBounds = QOR_FOUR_CHARS('c', 'r', 'c', 't'),
  kEventParamOriginalBounds = QOR_FOUR_CHARS('o', 'r', 'c', 't'),
  kEventParamPreviousBounds = QOR_FOUR_CHARS('p', 'r', 'c', 't'),
  kEventParamWindowRegionCode = QOR_FOUR_CHARS('w', 's', 'h', 'p'),
  kEventParamRgnHandle = QOR_FOUR_CHARS('r', 'g', 'n', 'h'),
};

enum : UInt32 {
  typeWindowRef = QOR_FOUR_CHARS('w', 'i', 'n', 'd'),
  typeHIPoint = QOR_FOUR_CHARS('h', 'i', 'p', 't'),
  typeUInt32 = QOR_FOUR_CHARS('m', 'a', 'g', 'n'),
  typeSInt32 = QOR_FOUR_CHARS('l', 'o', 'n', 'g'),
  typeMouseButton = QOR_FOUR_CHARS('m', 'b', 't', 'n'),
  typeMouseWheelAxis = QOR_FOUR_CHARS('m', 'w', 'a', 'x'),
  typeQDRectangle = QOR_FOUR_CHARS('q', 'd', 'r', 't'),
  typeWindowRegionCode = QOR_FOUR_CHARS('w', 's', 'h', 'p'),
  typeQDRgnHandle = QOR_FOUR_CHARS('r', 'g', 'n', 'h'),
};

enum {
  kEventPriorityLow = 0,
  kEventPriorityStandard = 1,
  kEventPriorityHigh = 2,
};

enum {
  kEventMouseButtonPrimary = 1,
  kEventMouseButtonSecondary = 2,
  kEventMouseButtonTertiary = 3,
};

// The modifier keys' bits of kEventParamKeyModifiers.
enum : UInt32 {
  cmdKey = 0x0100,
  shiftKey = 0x0200,
  alphaLock = 0x0400,
  optionKey = 0x0800,
  controlKey = 0x1000,
};

enum {
  eventInternalErr = -9868,
  eventKindIncorrectErr = -9869,
  eventParameterNotFoundErr = -9870,
  eventNotHandledErr = -9874,
};

// Events. A new event has retain count 1 and no parameters.
QOR_API OSStatus CreateEvent(CFAllocatorRef allocator, EventClass eventClass, EventKind kind,
                             EventTime when, EventAttributes flags, EventRef *outEvent);
QOR_API EventRef RetainEvent(EventRef event);
QOR_API void ReleaseEvent(EventRef event);
QOR_API EventClass GetEventClass(EventRef event);
QOR_API EventKind GetEventKind(EventRef event);
// Replaces a parameter of that name; at most 1,024 bytes (paramErr beyond).
QOR_API OSStatus SetEventParameter(EventRef event, EventParamName name, EventParamType type,
                                   UInt32 size, const void *data);
// eventParameterNotFoundErr when the event has no parameter of that name or of that type;
// paramErr when the buffer is smaller than the parameter. outActualType and outActualSize may be
// null.
QOR_API OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                                   EventParamType *outActualType, UInt32 bufferSize,
                                   UInt32 *outActualSize, void *outData);

// Targets.
QOR_API EventTargetRef GetWindowEventTarget(WindowRef window);
QOR_API EventTargetRef GetApplicationEventTarget(void);

// Handlers. A universal procedure pointer is the function itself here.
QOR_API EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr procedure);
QOR_API void DisposeEventHandlerUPP(EventHandlerUPP upp);
// outRef may be null: the installation then lasts as long as its target.
QOR_API OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler,
                                     UInt32 numTypes, const EventTypeSpec *list, void *userData,
                                     EventHandlerRef *outRef);
QOR_API OSStatus RemoveEventHandler(EventHandlerRef handlerRef);
// Passes the event on to the next handler of the call, or the target's standard handler.
QOR_API OSStatus CallNextEventHandler(EventHandlerCallRef callRef, EventRef event);
// Runs the target's handlers for the event now; eventNotHandledErr when nothing handled it.
QOR_API OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target);

// The queue. Posting retains the event; priority high puts it in front of what is waiting.
QOR_API EventQueueRef GetMainEventQueue(void);
QOR_API OSStatus PostEventToQueue(EventQueueRef queue, EventRef event, EventPriority priority);
QOR_API UInt32 GetNumEventsInQueue(EventQueueRef queue);
// Drops every event waiting in the queue, undispatched.
QOR_API OSStatus FlushEventQueue(EventQueueRef queue);
// Dispatches what is waiting, the events that dispatch posts waiting for the next call; the
// number dispatched.
QOR_API UInt32 QorDispatchQueuedEvents(void);
// Posts a mouse event of the given kind at a global point: the location, the delta from the
// last posted location, the modifiers, and for the kinds that carry them the button and click
// count (kEventMouseDown, Up, Dragged) or the wheel axis and delta (kEventMouseWheelMoved: button
// is the axis, clickCount the delta).
QOR_API OSStatus QorPostMouseEvent(EventKind kind, CGFloat x, CGFloat y, UInt32 modifiers,
                                   UInt16 button, SInt32 clickCount);

QOR_END_C
