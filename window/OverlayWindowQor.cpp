// OverlayWindowQor: a Carbon overlay window that host code draws into with Quartz, places at a
// level, makes translucent and attaches to one of its own windows; the mouse and window events
// Carbon delivers to it become host events.
#include "carbon/CarbonEvents.h"
#include "carbon/MacWindows.h"
#include "context/Context.h"
#include "context/PictureBridge.h"
#include "core/TypedRecords.h"
#include "core/Wrapper.h"
#include "host/HostServices.h"
#include "window/Window.h"

namespace {

// The event types the three handlers are installed for.
constexpr EventTypeSpec kEventTypes[] = {
    {kEventClassMouse, kEventMouseDown},
    {kEventClassMouse, kEventMouseUp},
    {kEventClassMouse, kEventMouseMoved},
    {kEventClassMouse, kEventMouseDragged},
    {kEventClassMouse, kEventMouseWheelMoved},
    {kEventClassWindow, kEventWindowClose},
    {kEventClassWindow, kEventWindowBoundsChanged},
    {kEventClassWindow, kEventWindowShown},
    {kEventClassWindow, kEventWindowHidden},
    {kEventClassWindow, kEventWindowBoundsChanged},
    {kEventClassWindow, kEventWindowBoundsChanging},
    {kEventClassWindow, kEventWindowGetRegion},
};
// Entries 0 to 8 go to OverlayEventHandler. The ranges are positions in kEventTypes, so adding or
// moving an entry there means adjusting these constants too.
constexpr size_t kOverlayEventsFirst = 0, kOverlayEventsCount = 9;
// From here one entry gives kEventWindowBoundsChanged alone and two add
// kEventWindowBoundsChanging. AttachToWindow picks the count, so the two entries must stay
// adjacent and in this order.
constexpr size_t kFollowerFirst = 9;
constexpr size_t kOpaqueRegionEntry = 11;

constexpr WindowAttributes kHasNoShadowBit = kWindowNoShadowAttribute;
constexpr WindowAttributes kIgnoreClicksBit = kWindowIgnoreClicksAttribute;
constexpr WindowAttributes kHideOnSuspendBit = kWindowHideOnSuspendAttribute;
constexpr WindowAttributes kHideOnFullScreenBit = kWindowHideOnFullScreenAttribute;
// Windows in a group with these attributes move as one and keep together in the front-to-back
// order.
constexpr WindowGroupAttributes kLevelGroupAttributes =
    kWindowGroupAttrMoveTogether | kWindowGroupAttrLayerTogether;
// On top of that, collapsing one window of an attach group hides the others, so an overlay does
// not stay behind when its target goes to the Dock.
constexpr WindowGroupAttributes kAttachGroupAttributes =
    kLevelGroupAttributes | kWindowGroupAttrHideOnCollapse;

// The order must match the enum below, whose values index this array. Each parameter list must
// also agree with the function pointer type used to call that event, since the cast in HandlerOf
// checks nothing.
EventRecord kOverlayEvents[] = {
    {"MouseDown(x as single, y as single, ModifierKeys as integer, MouseButton as integer, "
     "ClickCount as integer) as boolean"},
    {"MouseUp(x as single, y as single, ModifierKeys as integer, MouseButton as integer, "
     "ClickCount as integer) as boolean"},
    {"MouseMoved(x as single, y as single, ModifierKeys as integer, MouseDeltaX as single, "
     "MouseDeltaY as single) as boolean"},
    {"MouseDragged(x as single, y as single, ModifierKeys as integer, MouseDeltaX as single, "
     "MouseDeltaY as single, MouseButton as integer) as boolean"},
    {"MouseWheelMoved(x as single, y as single, ModifierKeys as integer, axis as integer, delta as "
     "integer) as boolean"},
    {"WindowClosed"},
    {"WindowBoundsChanged"},
    {"WindowShown"},
    {"WindowHidden"},
};
enum {
  kMouseDownEvent,
  kMouseUpEvent,
  kMouseMovedEvent,
  kMouseDraggedEvent,
  kMouseWheelMovedEvent,
  kWindowClosedEvent,
  kWindowBoundsChangedEvent,
  kWindowShownEvent,
  kWindowHiddenEvent
};

using ButtonHandler = uint8_t (*)(REALobject, float, float, int32_t, int32_t, int32_t);
using MovedHandler = uint8_t (*)(REALobject, float, float, int32_t, float, float);
using DraggedHandler = uint8_t (*)(REALobject, float, float, int32_t, float, float, int32_t);
using WheelHandler = uint8_t (*)(REALobject, float, float, int32_t, int32_t, int32_t);
using WindowEventHandler = void (*)(REALobject);

// Looks up the host's implementation of one event on this object. The result can be null when the
// host has none, so callers test it before calling.
template <class Handler>
Handler HandlerOf(REALobject object, int index) {
  return reinterpret_cast<Handler>(GetEventInstancePPC(object, &kOverlayEvents[index]));
}

OverlayWindowRecord *RecordOf(REALobject self) {
  return InstanceData<OverlayWindowRecord>(self, OverlayWindowQorClass);
}

// The entry points, made once at load.
EventHandlerUPP gOpaqueRegionUPP = nullptr;
// Null until MakeOverlayHandlerEntryPoints has run; the code that installs a handler tests its
// pointer first.
EventHandlerUPP gOverlayEventUPP = nullptr;
EventHandlerUPP gTargetBoundsUPP = nullptr;

// The status is dropped on purpose of the callers' defaults: they preset each value to zero, and
// that zero is what the host receives if the event lacks the parameter.
template <class T>
void Request(EventRef event, EventParamName name, EventParamType type, T *value) {
  GetEventParameter(event, name, type, nullptr, sizeof(T), nullptr, value);
}

// Requests modifiers, button, click count and location, in that order, and fires the event.
bool FireMouseButtonEvent(REALobject object, EventRef event, int index) {
  UInt32 modifiers = 0, clicks = 0;
  EventMouseButton button = 0;
  // kEventParamMouseLocation is in screen coordinates, so the x and y the host gets are not
  // relative to the overlay.
  HIPoint where{0, 0};
  Request(event, kEventParamKeyModifiers, typeUInt32, &modifiers);
  Request(event, kEventParamMouseButton, typeMouseButton, &button);
  Request(event, kEventParamClickCount, typeUInt32, &clicks);
  Request(event, kEventParamMouseLocation, typeHIPoint, &where);
  auto handler = HandlerOf<ButtonHandler>(object, index);
  // True only if the host implements the event and returned true; OverlayEventHandler then
  // consumes the Carbon event.
  return handler && handler(object, float(where.x), float(where.y), int32_t(modifiers),
                            int32_t(button), int32_t(clicks));
}

// Only kinds accepted by IsOverlayMouseKind may come in: whatever is not down, up, moved or
// dragged is read as a wheel event at the end, without a further test.
bool FireMouseEvent(REALobject object, EventRef event, EventKind kind) {
  if (kind == kEventMouseDown) return FireMouseButtonEvent(object, event, kMouseDownEvent);
  if (kind == kEventMouseUp) return FireMouseButtonEvent(object, event, kMouseUpEvent);
  HIPoint where{0, 0}, delta{0, 0};
  UInt32 modifiers = 0;
  Request(event, kEventParamMouseLocation, typeHIPoint, &where);
  Request(event, kEventParamKeyModifiers, typeUInt32, &modifiers);
  float x = float(where.x), y = float(where.y);
  if (kind == kEventMouseMoved) {
    Request(event, kEventParamMouseDelta, typeHIPoint, &delta);
    auto handler = HandlerOf<MovedHandler>(object, kMouseMovedEvent);
    return handler && handler(object, x, y, int32_t(modifiers), float(delta.x), float(delta.y));
  }
  if (kind == kEventMouseDragged) {
    EventMouseButton button = 0;
    Request(event, kEventParamMouseDelta, typeHIPoint, &delta);
    Request(event, kEventParamMouseButton, typeMouseButton, &button);
    auto handler = HandlerOf<DraggedHandler>(object, kMouseDraggedEvent);
    return handler && handler(object, x, y, int32_t(modifiers), float(delta.x), float(delta.y),
                              int32_t(button));
  }
  // The wheel reports whole steps along one axis per event, so the host gets an axis and a signed
  // count instead of a delta point.
  EventMouseWheelAxis axis = 0;
  SInt32 steps = 0;
  Request(event, kEventParamMouseWheelAxis, typeMouseWheelAxis, &axis);
  Request(event, kEventParamMouseWheelDelta, typeSInt32, &steps);
  auto handler = HandlerOf<WheelHandler>(object, kMouseWheelMovedEvent);
  return handler && handler(object, x, y, int32_t(modifiers), int32_t(axis), int32_t(steps));
}

bool IsOverlayMouseKind(EventKind kind) {
  return kind == kEventMouseDown || kind == kEventMouseUp || kind == kEventMouseMoved ||
         kind == kEventMouseDragged || kind == kEventMouseWheelMoved;
}

// Mouse events stop here with noErr when the host returns true and otherwise travel on. Window
// events are reported to the host and then passed on in every case, so the host cannot block a
// close or a move. userData is the host object given by OverlayWindowQor_InstallEventHandler.
OSStatus OverlayEventHandler(EventHandlerCallRef call, EventRef event, void *userData) {
  // Outside the host's runtime no host code may be called, so the event goes on before the object
  // is used.
  if (!REALinRuntime()) return CallNextEventHandler(call, event);
  auto object = static_cast<REALobject>(userData);
  EventClass eventClass = GetEventClass(event);
  EventKind kind = GetEventKind(event);
  if (eventClass == kEventClassMouse) {
    if (IsOverlayMouseKind(kind) && FireMouseEvent(object, event, kind)) return noErr;
    return CallNextEventHandler(call, event);
  }
  if (eventClass == kEventClassWindow) {
    // A kind without a host event maps to -1 and is just passed on.
    int index = kind == kEventWindowClose           ? kWindowClosedEvent
                : kind == kEventWindowBoundsChanged ? kWindowBoundsChangedEvent
                : kind == kEventWindowShown         ? kWindowShownEvent
                : kind == kEventWindowHidden        ? kWindowHiddenEvent
                                                    : -1;
    // The host runs before the next handler, so WindowClosed arrives before the rest of the chain
    // has dealt with the close.
    if (index >= 0)
      if (auto handler = HandlerOf<WindowEventHandler>(object, index)) handler(object);
  }
  return CallNextEventHandler(call, event);
}

// The opaque region is left as Carbon passed it: the overlay has no opaque part of its own.
OSStatus OpaqueRegionHandler(EventHandlerCallRef call, EventRef event, void *) {
  if (GetEventClass(event) == kEventClassWindow && GetEventKind(event) == kEventWindowGetRegion) {
    WindowRegionCode code = 0;
    if (GetEventParameter(event, kEventParamWindowRegionCode, typeWindowRegionCode, nullptr,
                          sizeof code, nullptr, &code) == noErr &&
        code == kWindowOpaqueRgn) {
      // The handle is fetched only to confirm that the event carries a region; it is not changed.
      // Returning noErr ends the handling, so no later handler fills the region in.
      RgnHandle region = 0;
      if (GetEventParameter(event, kEventParamRgnHandle, typeQDRgnHandle, nullptr, sizeof region,
                            nullptr, &region) == noErr)
        return noErr;
    }
  }
  return CallNextEventHandler(call, event);
}

// The overlay takes the target's size; its position follows through the shared group.
OSStatus TargetBoundsHandler(EventHandlerCallRef call, EventRef event, void *userData) {
  // Runs for events of the target window, not the overlay. userData is the overlay's WindowRef
  // itself, so no host object is touched and no runtime check is needed.
  EventKind kind = GetEventKind(event);
  if (GetEventClass(event) == kEventClassWindow &&
      (kind == kEventWindowBoundsChanging || kind == kEventWindowBoundsChanged)) {
    Rect bounds{};
    GetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof bounds,
                      nullptr, &bounds);
    auto overlay = WindowRef(reinterpret_cast<uintptr_t>(userData));
    // Only the size is used: target bounds with left 100, right 500, top 50 and bottom 350 make
    // the overlay 400 by 300.
    SizeWindow(overlay, SInt16(bounds.right - bounds.left), SInt16(bounds.bottom - bounds.top),
               false);
  }
  return CallNextEventHandler(call, event);
}

// Clearing the reference makes a second call do nothing, which lets Close, Create and the
// destructor all use this freely.
void RemoveHandler(EventHandlerRef *handler) {
  if (*handler) RemoveEventHandler(*handler);
  *handler = 0;
}

// Gives up the one reference the record holds and forgets the group, so it cannot be released
// twice.
void ReleaseGroup(WindowGroupRef *group) {
  if (*group) ReleaseWindowGroup(*group);
  *group = 0;
}

// Also serves as Close, so it must leave a record that can be used again: the window, group and
// handler fields end up zero, and a later run finds nothing left to do.
void OverlayWindowQor_Destructor(REALobject self) {
  OverlayWindowRecord *r = RecordOf(self);
  // Must come before DisposeWindow, because handlers installed on a window go away with it and the
  // reference would then be stale.
  RemoveHandler(&r->installed);
  if (r->handle) {
    // With Release off the window itself stays alive and the record merely forgets it.
    if (r->release) DisposeWindow(r->handle);
    r->handle = 0;
  }
  ReleaseGroup(&r->levelGroup);
  RemoveHandler(&r->follower);
  ReleaseGroup(&r->attachGroup);
}

// Returns 0 or the Carbon status. An existing window is given up first, together with both
// handlers: one is installed on that window, and the follower carries its WindowRef as user data.
// The old window is already gone if creating the new one fails, and handle is then 0.
int32_t OverlayWindowQor_Create(REALobject self, int32_t left, int32_t top, int32_t width,
                                int32_t height) {
  OverlayWindowRecord *r = RecordOf(self);
  if (r->handle) {
    RemoveHandler(&r->installed);
    RemoveHandler(&r->follower);
    if (r->release) DisposeWindow(r->handle);
    r->handle = 0;
  }
  Rect bounds;
  // A right edge past 32767 wraps: left 32000 with width 1000 sums to 33000 and is stored as
  // -32536.
  bounds.top = SInt16(top);
  bounds.left = SInt16(left);
  // Host integers may be anything: the sum is taken wide, then cut to QuickDraw's 16 bits.
  bounds.bottom = SInt16(int64_t(top) + height);
  bounds.right = SInt16(int64_t(left) + width);
  WindowRef window = 0;
  // The overlay starts out letting clicks through to what lies beneath; the host turns
  // IgnoreClicks off to receive them.
  if (OSStatus status =
          CreateNewWindow(kOverlayWindowClass, kWindowIgnoreClicksAttribute, &bounds, &window))
    return status;
  // Set only once a window exists: a window made here belongs to the record and is disposed with
  // it, unless the host later clears Release.
  r->release = 1;
  r->handle = window;
  if (!gOpaqueRegionUPP) return noErr;
  // No reference is kept, since this handler lives as long as the window. A failure is returned to
  // the host, but the window exists and stays in the record.
  return InstallEventHandler(GetWindowEventTarget(window), gOpaqueRegionUPP, 1,
                             &kEventTypes[kOpaqueRegionEntry], nullptr, nullptr);
}

// Needs no window. The result is on the same scale as the Level property, so it can be assigned
// there directly.
int32_t OverlayWindowQor_WindowLevelForKey(REALobject, int32_t key) {
  return CGWindowLevelForKey(key);
}

// The host object survives this, and Create can give it a new window.
void OverlayWindowQor_Close(REALobject self) { OverlayWindowQor_Destructor(self); }

void OverlayWindowQor_Show(REALobject self) {
  if (WindowRef w = RecordOf(self)->handle) ShowWindow(w);
}

void OverlayWindowQor_Hide(REALobject self) {
  if (WindowRef w = RecordOf(self)->handle) HideWindow(w);
}

void OverlayWindowQor_Flush(REALobject self) {
  // A null region adds nothing to the port's own dirty area, so just what is already marked there
  // is flushed.
  if (WindowRef w = RecordOf(self)->handle) QDFlushPortBuffer(GetWindowPort(w), 0);
}

// Each call makes a new context for the window's port. The reference from CreateCGContextForPort
// goes to the wrapper, so it is not released here. Returns null without a window or if no context
// can be made.
REALobject OverlayWindowQor_Context(REALobject self) {
  WindowRef w = RecordOf(self)->handle;
  if (!w) return nullptr;
  CGContextRef context = 0;
  if (CreateCGContextForPort(GetWindowPort(w), &context) != noErr || !context) return nullptr;
  return ContextWrapper::WrapOwned(context);
}

// Must be called after Create, and again after each further Create, which removes the
// installation. Without a window it does nothing.
void OverlayWindowQor_InstallEventHandler(REALobject self) {
  OverlayWindowRecord *r = RecordOf(self);
  if (!r->handle || !gOverlayEventUPP) return;
  // Drops an earlier installation first; otherwise a second call would lose its reference and the
  // host would get each event twice.
  RemoveHandler(&r->installed);
  // The object is not locked: its destructor removes the installation before it goes.
  InstallEventHandler(GetWindowEventTarget(r->handle), gOverlayEventUPP, kOverlayEventsCount,
                      &kEventTypes[kOverlayEventsFirst], self, &r->installed);
}

void OverlayWindowQor_RemoveEventHandler(REALobject self) {
  RemoveHandler(&RecordOf(self)->installed);
}

// Gives up the level group as well as the attachment, so Level reads 0 until it is set again. The
// window stays open and its own event handler stays installed.
void OverlayWindowQor_UnAttachToWindow(REALobject self) {
  OverlayWindowRecord *r = RecordOf(self);
  ReleaseGroup(&r->levelGroup);
  RemoveHandler(&r->follower);
  ReleaseGroup(&r->attachGroup);
}

// Ties the overlay to a host window in up to three ways: matching its bounds once, following its
// later size changes, and sharing a window group with it. If otherWindow already has an attach
// group, both windows join that one; otherwise a new group is made. Nothing changes when the
// target or the overlay has no window.
void AttachToWindow(REALobject self, REALobject targetWindow, bool liveResize, bool keepEqualSize,
                    REALobject otherWindow) {
  if (!targetWindow) return;
  OverlayWindowRecord *r = RecordOf(self);
  WindowRef target = WindowRef(IntegerPropertyOf(targetWindow, "Handle"));
  if (!target || !r->handle) return;
  WindowGroupRef shared = 0;
  if (otherWindow) {
    shared = RecordOf(otherWindow)->attachGroup;
    // Retained before this record's own group is released below. If otherWindow is this same
    // overlay, or shares its group, that release could otherwise drop the last reference to the
    // group about to be used.
    if (shared) RetainWindowGroup(shared);
  }
  // The follower reacts only to later changes, so the overlay is first put exactly over the
  // target's content here.
  if (keepEqualSize) {
    Rect bounds;
    if (GetWindowBounds(target, kWindowContentRgn, &bounds) == noErr)
      SetWindowBounds(r->handle, kWindowContentRgn, &bounds);
  }
  // Removed even if sizes are not to be kept equal, or the former target would go on resizing the
  // overlay.
  RemoveHandler(&r->follower);
  // With liveResize the overlay is sized during the drag as well as after it; without it, only
  // once the target's bounds have changed.
  if (keepEqualSize && gTargetBoundsUPP)
    InstallEventHandler(GetWindowEventTarget(target), gTargetBoundsUPP, liveResize ? 2 : 1,
                        &kEventTypes[kFollowerFirst],
                        reinterpret_cast<void *>(uintptr_t(r->handle)), &r->follower);
  ReleaseGroup(&r->attachGroup);
  if (shared) {
    SetWindowGroup(r->handle, shared);
    SetWindowGroup(target, shared);
    // The reference retained above now belongs to the record and is released with it.
    r->attachGroup = shared;
    return;
  }
  WindowGroupRef group = 0;
  if (CreateWindowGroup(kAttachGroupAttributes, &group) != noErr || !group) return;
  // Stored before the steps that can fail, so that an early return leaves the group where the
  // destructor or UnAttachToWindow will release it.
  r->attachGroup = group;
  // The target's present group becomes the parent, which keeps the new group at the target's place
  // in the ordering. This has to precede moving the target: afterwards GetWindowGroup would return
  // the new group itself.
  if (SetWindowGroupParent(group, GetWindowGroup(target)) != noErr) return;
  // The overlay joins only if the target did. A window is in one group at a time, so joining takes
  // the overlay out of its level group.
  if (SetWindowGroup(target, group) != noErr) return;
  SetWindowGroup(r->handle, group);
}

// The short form keeps the sizes equal and makes a group of its own.
void OverlayWindowQor_Attach2(REALobject self, REALobject target, bool liveResize) {
  AttachToWindow(self, target, liveResize, true, nullptr);
}
void OverlayWindowQor_Attach3(REALobject self, REALobject target, bool liveResize,
                              bool keepEqualSize) {
  AttachToWindow(self, target, liveResize, keepEqualSize, nullptr);
}

// Without a window, or if Carbon cannot report the attributes, the answer is false.
bool HasAttribute(REALobject self, WindowAttributes bit) {
  WindowAttributes attributes = 0;
  WindowRef w = RecordOf(self)->handle;
  return w && GetWindowAttributes(w, &attributes) == noErr && (attributes & bit);
}

// The bit is passed as the set or the clear argument, so the other attributes stay as they are.
// The value read is not used; a failing read just ends the call.
void SetAttribute(REALobject self, WindowAttributes bit, bool on) {
  WindowAttributes attributes = 0;
  WindowRef w = RecordOf(self)->handle;
  if (!w || GetWindowAttributes(w, &attributes) != noErr) return;
  if (on)
    ChangeWindowAttributes(w, bit, 0);
  else
    ChangeWindowAttributes(w, 0, bit);
}

// The bit is a template argument, so each attribute gets a function of its own to put in the
// method table.
template <WindowAttributes kBit>
bool AttributeGetter(REALobject self) {
  return HasAttribute(self, kBit);
}
template <WindowAttributes kBit>
void AttributeSetter(REALobject self, bool on) {
  SetAttribute(self, kBit, on);
}

// The value is the window's alpha: 1 is fully opaque, 0 invisible, and 0.25 mostly see-through.
// Without a window, or on failure, it reads 1.
float OverlayWindowQor_Transparency(REALobject self) {
  WindowRef w = RecordOf(self)->handle;
  CGFloat alpha = 1;
  if (w && GetWindowAlpha(w, &alpha) != noErr) alpha = 1;
  return float(alpha);
}

void OverlayWindowQor_SetTransparency(REALobject self, float alpha) {
  if (WindowRef w = RecordOf(self)->handle) SetWindowAlpha(w, alpha);
}

// Sets the content area, not the outer frame. Left 10, top 20, width 300 and height 200 give right
// 310 and bottom 220.
void OverlayWindowQor_SetBounds(REALobject self, int32_t left, int32_t top, int32_t width,
                                int32_t height) {
  WindowRef w = RecordOf(self)->handle;
  if (!w) return;
  Rect bounds;
  bounds.top = SInt16(top);
  bounds.left = SInt16(left);
  // Host integers may be anything: the sum is taken wide, then cut to QuickDraw's 16 bits.
  bounds.bottom = SInt16(int64_t(top) + height);
  bounds.right = SInt16(int64_t(left) + width);
  SetWindowBounds(w, kWindowContentRgn, &bounds);
}

// Carbon keeps the level on the group, not the window, so an overlay whose level was never set
// reads 0.
int32_t OverlayWindowQor_Level(REALobject self, intptr_t) {
  WindowGroupRef group = RecordOf(self)->levelGroup;
  CGWindowLevel level = 0;
  if (!group || GetWindowGroupLevel(group, &level) != noErr) return 0;
  return level;
}

// The group is made on first use and kept, so later calls only change its level. It remembers the
// level even without a window, but a window joins it only in a call made after Create.
void OverlayWindowQor_SetLevel(REALobject self, intptr_t, int32_t level) {
  OverlayWindowRecord *r = RecordOf(self);
  if (!r->levelGroup) {
    CreateWindowGroup(0, &r->levelGroup);
    if (!r->levelGroup) return;
    ChangeWindowGroupAttributes(r->levelGroup, kLevelGroupAttributes, 0);
  }
  SetWindowGroupLevel(r->levelGroup, level);
  // Moves the overlay out of an attach group if it was in one: the later of SetLevel and
  // AttachToWindow decides which group it is in.
  if (r->handle) SetWindowGroup(r->handle, r->levelGroup);
}

// The geometry of the content: which side a property reads and writes.
enum Side : intptr_t { kLeft, kTop, kWidth, kHeight };

// One reader for four properties; side comes from the property table. Reads 0 without a window.
int32_t OverlayWindowQor_Geometry(REALobject self, intptr_t side) {
  WindowRef w = RecordOf(self)->handle;
  Rect r;
  if (!w || GetWindowBounds(w, kWindowContentRgn, &r) != noErr) return 0;
  switch (side) {
    case kLeft:
      return r.left;
    case kTop:
      return r.top;
    case kWidth:
      return r.right - r.left;
    default:
      return r.bottom - r.top;
  }
}

// Reads the current bounds, changes one property and writes the whole rectangle back. Left and Top
// move the window and keep its size; Width and Height keep the top left corner.
void OverlayWindowQor_SetGeometry(REALobject self, intptr_t side, int32_t value) {
  WindowRef w = RecordOf(self)->handle;
  Rect r;
  if (!w || GetWindowBounds(w, kWindowContentRgn, &r) != noErr) return;
  // Sums are stored in 16 bits and wrap there.
  switch (side) {
    case kLeft:
      // The right edge must be worked out while r.left is still the old one. With left 100, right
      // 400 and value 250 it becomes 550, keeping the width of 300; setting left first would give
      // 400 and a width of 150.
      r.right = SInt16(value + (r.right - r.left));
      r.left = SInt16(value);
      break;
    case kTop:
      r.bottom = SInt16(value + (r.bottom - r.top));
      r.top = SInt16(value);
      break;
    case kWidth:
      r.right = SInt16(r.left + value);
      break;
    default:
      // With top 50 and value 120 the bottom becomes 170.
      r.bottom = SInt16(r.top + value);
  }
  SetWindowBounds(w, kWindowContentRgn, &r);
}

// Handle and Release are accessed straight in the record by offset, so none of the functions above
// run for them. The others go through functions, with the last argument passed on as side.
PropertyRecord kOverlayProperties[] = {
    {nullptr, "Handle", "Integer", 0, kFieldAccessor, kFieldAccessor,
     offsetof(OverlayWindowRecord, handle)},
    {nullptr, "Release", "Boolean", 0, kFieldAccessor, kFieldAccessor,
     offsetof(OverlayWindowRecord, release)},
    Property<OverlayWindowQor_Level, OverlayWindowQor_SetLevel>("Level", "Integer"),
    Property<OverlayWindowQor_Geometry, OverlayWindowQor_SetGeometry>("Left", "Integer", kLeft),
    Property<OverlayWindowQor_Geometry, OverlayWindowQor_SetGeometry>("Top", "Integer", kTop),
    Property<OverlayWindowQor_Geometry, OverlayWindowQor_SetGeometry>("Width", "Integer", kWidth),
    Property<OverlayWindowQor_Geometry, OverlayWindowQor_SetGeometry>("Height", "Integer", kHeight),
};

// Each declaration must match the parameters of its function after self. The three AttachToWindow
// forms differ in their number of parameters and all end in the same function.
MethodRecord kOverlayMethods[] = {
    Method<OverlayWindowQor_WindowLevelForKey>("WindowLevelForKey(key as integer) as integer"),
    Method<OverlayWindowQor_Attach2>(
        "AttachToWindow(TargetWindow as window, LiveResize as boolean)"),
    Method<OverlayWindowQor_Attach3>(
        "AttachToWindow(TargetWindow as window, LiveResize as boolean, KeepEqualSize as boolean)"),
    Method<AttachToWindow>("AttachToWindow(TargetWindow as window, LiveResize as boolean, "
                           "KeepEqualSize as boolean, OtherWindow as OverlayWindowQor)"),
    Method<OverlayWindowQor_Close>("Close"),
    Method<OverlayWindowQor_Show>("Show"),
    Method<OverlayWindowQor_Hide>("Hide"),
    Method<OverlayWindowQor_Flush>("Flush"),
    Method<OverlayWindowQor_Context>("Context as CGContextQor"),
    Method<OverlayWindowQor_Create>(
        "Create(left as integer, top as integer, width as integer, height as integer) as integer"),
    Method<OverlayWindowQor_InstallEventHandler>("InstallEventHandler"),
    Method<OverlayWindowQor_RemoveEventHandler>("RemoveEventHandler"),
    Method<OverlayWindowQor_UnAttachToWindow>("UnAttachToWindow"),
    MethodWithSetter<AttributeGetter<kHasNoShadowBit>, AttributeSetter<kHasNoShadowBit>>(
        "HasNoShadow as Boolean"),
    MethodWithSetter<AttributeGetter<kIgnoreClicksBit>, AttributeSetter<kIgnoreClicksBit>>(
        "IgnoreClicks as Boolean"),
    MethodWithSetter<AttributeGetter<kHideOnSuspendBit>, AttributeSetter<kHideOnSuspendBit>>(
        "HideOnSuspend as Boolean"),
    MethodWithSetter<AttributeGetter<kHideOnFullScreenBit>, AttributeSetter<kHideOnFullScreenBit>>(
        "HideOnFullScreen as Boolean"),
    MethodWithSetter<OverlayWindowQor_Transparency, OverlayWindowQor_SetTransparency>(
        "Transparency as single"),
    Method<OverlayWindowQor_SetBounds>(
        "SetBounds(left as integer, top as integer, width as integer, height as integer)"),
};

}  // namespace

// Until this has run, Create makes windows without the region handler, InstallEventHandler does
// nothing, and attached overlays do not follow the target's size.
void MakeOverlayHandlerEntryPoints() {
  gOpaqueRegionUPP = NewEventHandlerUPP(OpaqueRegionHandler);
  gOverlayEventUPP = NewEventHandlerUPP(OverlayEventHandler);
  gTargetBoundsUPP = NewEventHandlerUPP(TargetBoundsHandler);
}

// No constructor is given, yet the functions test the record's fields for zero before Create has
// run, so they rely on instance data that starts zeroed. The events array must be the one
// HandlerOf points into.
ClassRecord OverlayWindowQorClass = ClassRecordOf({
    .name = "OverlayWindowQor",
    .dataSize = sizeof(OverlayWindowRecord),
    .destructor = OverlayWindowQor_Destructor,
    .properties = kOverlayProperties,
    .methods = kOverlayMethods,
    .events = kOverlayEvents,
});
