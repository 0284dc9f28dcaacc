// The Window Manager on one process-wide window server: windows of the document and overlay
// classes, window groups and levels, and the QuickDraw ports they draw through.
//
// Windows, groups and regions are 32-bit references of the process-wide table; a bogus or stale
// one is none (functions answer paramErr, 0 or false). Rectangles are global screen coordinates,
// origin at the top left of the main screen (kQorMainScreenWidth x kQorMainScreenHeight), y down.
//
// A window's port (GetWindowPort) is a 32-bit offscreen of the content size, bytes A, R, G, B
// premultiplied, origin (0, 0) at the content's top left. A change of the content size gives the
// window a new port holding the old pixels at its top left; the old port lives on while anything
// holds it. What is drawn into a port reaches the screen when the port is flushed
// (QDFlushPortBuffer, and QDEndCGContext for a window port).
#pragma once
#include "carbon/MacErrors.h"
#include "carbon/QuickDraw.h"
#include "corefoundation/CFBase.h"
#include "quartz/CGGeometry.h"

QOR_BEGIN_C

typedef uint32_t WindowRef;
typedef uint32_t WindowGroupRef;
typedef uint32_t RgnHandle;
typedef uint32_t WindowClass;
typedef UInt32 WindowAttributes;
typedef UInt32 WindowGroupAttributes;
typedef UInt16 WindowRegionCode;
typedef int32_t CGWindowLevel;
typedef int32_t CGWindowLevelKey;
typedef uint32_t CGContextRef;

enum {
  kQorMainScreenWidth = 1920,
  kQorMainScreenHeight = 1080,
  // The Dock: a strip along the bottom of the main screen showing 64-pixel tiles, each drawn
  // from a store of kQorDockTileSize pixels square.
  kQorDockHeight = 80,
  kQorDockTileSize = 128,
  kQorDockTileShown = 64,
  kQorDockTileGap = 8,
  // A document window's frame: a title bar above the content and a one-pixel border.
  kQorTitleBarHeight = 22,
  kQorFrameBorder = 1
};

enum {
  kAlertWindowClass = 1,
  kMovableAlertWindowClass = 2,
  kModalWindowClass = 3,
  kMovableModalWindowClass = 4,
  kFloatingWindowClass = 5,
  kDocumentWindowClass = 6,
  kUtilityWindowClass = 8,
  kHelpWindowClass = 10,
  kSheetWindowClass = 11,
  kToolbarWindowClass = 12,
  kPlainWindowClass = 13,
  kOverlayWindowClass = 14,
  kSheetAlertWindowClass = 15,
  kAltPlainWindowClass = 16,
  kDrawerWindowClass = 20
};

enum {
  kWindowNoAttributes = 0,
  kWindowCloseBoxAttribute = 1u << 0,
  kWindowHorizontalZoomAttribute = 1u << 1,
  kWindowVerticalZoomAttribute = 1u << 2,
  kWindowCollapseBoxAttribute = 1u << 3,
  kWindowResizableAttribute = 1u << 4,
  kWindowNoShadowAttribute = 1u << 21,
  kWindowHideOnSuspendAttribute = 1u << 24,
  kWindowStandardHandlerAttribute = 1u << 25,
  kWindowHideOnFullScreenAttribute = 1u << 26,
  kWindowIgnoreClicksAttribute = 1u << 29
};

enum {
  kWindowTitleBarRgn = 0,
  kWindowStructureRgn = 32,
  kWindowContentRgn = 33,
  kWindowUpdateRgn = 34,
  kWindowOpaqueRgn = 35,
  kWindowGlobalPortRgn = 40
};

enum {
  kWindowGroupAttrSelectAsLayer = 1,
  kWindowGroupAttrMoveTogether = 2,
  kWindowGroupAttrLayerTogether = 4,
  kWindowGroupAttrSharedActivation = 8,
  kWindowGroupAttrHideOnCollapse = 16
};

// Quartz window level keys, in Quartz's order.
enum {
  kCGBaseWindowLevelKey = 0,
  kCGMinimumWindowLevelKey,
  kCGDesktopWindowLevelKey,
  kCGBackstopMenuLevelKey,
  kCGNormalWindowLevelKey,
  kCGFloatingWindowLevelKey,
  kCGTornOffMenuWindowLevelKey,
  kCGDockWindowLevelKey,
  kCGMainMenuWindowLevelKey,
  kCGStatusWindowLevelKey,
  kCGModalPanelWindowLevelKey,
  kCGPopUpMenuWindowLevelKey,
  kCGDraggingWindowLevelKey,
  kCGScreenSaverWindowLevelKey,
  kCGMaximumWindowLevelKey,
  kCGOverlayWindowLevelKey,
  kCGHelpWindowLevelKey,
  kCGUtilityWindowLevelKey,
  kCGDesktopIconWindowLevelKey,
  kCGCursorWindowLevelKey,
  kCGAssistiveTechHighWindowLevelKey,
  kCGNumberOfWindowLevelKeys
};

// Window Manager results.
enum {
  errInvalidWindowPtr = -5600,
  errUnrecognizedWindowClass = -5605,
  errWindowNotFound = -5610,
  windowWrongStateErr = -5615,
  errInvalidWindowGroup = -5616
};

// The level a key stands for; kCGNormalWindowLevel (0) for a key outside the table.
QOR_API CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key);

// Windows. A new window is hidden, frontmost in its level, in its class's default group.
// errUnrecognizedWindowClass for a class other than document, plain, floating, utility and
// overlay; paramErr for an empty or missing rectangle or one over kQorMaxGWorldPixels.
QOR_API OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes,
                                 const Rect *contentBounds, WindowRef *outWindow);
// Takes the window off the screen and out of its group, removes its event handlers and gives
// back the creator's reference. A reference host code still holds then names none.
QOR_API void DisposeWindow(WindowRef window);
QOR_API Boolean IsValidWindowPtr(WindowRef window);
QOR_API WindowClass QorGetWindowClass(WindowRef window);
// Sends kEventWindowShown / kEventWindowHidden to the window when its visibility changes.
QOR_API void ShowWindow(WindowRef window);
QOR_API void HideWindow(WindowRef window);
QOR_API Boolean IsWindowVisible(WindowRef window);
// Brings the window and the members of a layer-together group it is in to the front of their
// level.
QOR_API void SelectWindow(WindowRef window);
QOR_API OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title);
// Regions kWindowContentRgn and kWindowStructureRgn (a document window's structure adds its
// title bar and border); paramErr for other codes.
QOR_API OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect *globalBounds);
// Content bounds: sends kEventWindowBoundsChanging, applies the bounds, moves the other members
// of a move-together group by the same offset, then sends kEventWindowBoundsChanged. Sides over
// the 16-bit range or an empty rectangle give paramErr.
QOR_API OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode,
                                 const Rect *globalBounds);
QOR_API void SizeWindow(WindowRef window, SInt16 width, SInt16 height, Boolean fUpdate);
QOR_API void MoveWindow(WindowRef window, SInt16 hGlobal, SInt16 vGlobal, Boolean front);
QOR_API OSStatus GetWindowAttributes(WindowRef window, WindowAttributes *attributes);
QOR_API OSStatus ChangeWindowAttributes(WindowRef window, WindowAttributes setTheseAttributes,
                                        WindowAttributes clearTheseAttributes);
// Alpha is clamped to 0..1.
QOR_API OSStatus SetWindowAlpha(WindowRef window, CGFloat alpha);
QOR_API OSStatus GetWindowAlpha(WindowRef window, CGFloat *alpha);
// Collapsing puts the window into the Dock (its tile a picture of its content) and hides the
// other members of a hide-on-collapse group; expanding brings them back.
QOR_API OSStatus CollapseWindow(WindowRef window, Boolean collapse);
QOR_API Boolean IsWindowCollapsed(WindowRef window);
// Asks the window for a region through kEventWindowGetRegion (so its handlers may answer it);
// the standard answer is the content, the structure, or for kWindowOpaqueRgn the content of a
// document window and nothing of an overlay.
QOR_API OSStatus GetWindowRegion(WindowRef window, WindowRegionCode regionCode, RgnHandle region);

// The frontmost visible window under a global point that takes clicks (a window with
// kWindowIgnoreClicksAttribute is passed over), or 0.
QOR_API WindowRef QorFindWindowAt(CGFloat x, CGFloat y);
// Visible windows, back to front: the order in which the screen is composited.
QOR_API CFIndex QorCopyWindowsBackToFront(WindowRef *windows, CFIndex capacity);

// Window groups. A group holds itself while a window or a child group is in it; a new group has
// no level of its own (it takes its parent's, or kCGNormalWindowLevel).
QOR_API OSStatus CreateWindowGroup(WindowGroupAttributes attributes, WindowGroupRef *outGroup);
QOR_API OSStatus RetainWindowGroup(WindowGroupRef group);
QOR_API OSStatus ReleaseWindowGroup(WindowGroupRef group);
QOR_API OSStatus ChangeWindowGroupAttributes(WindowGroupRef group, WindowGroupAttributes set,
                                             WindowGroupAttributes clear);
QOR_API OSStatus GetWindowGroupAttributes(WindowGroupRef group, WindowGroupAttributes *attributes);
QOR_API OSStatus SetWindowGroupLevel(WindowGroupRef group, CGWindowLevel level);
QOR_API OSStatus GetWindowGroupLevel(WindowGroupRef group, CGWindowLevel *level);
// errInvalidWindowGroup when the parent is the group itself or one of its descendants.
QOR_API OSStatus SetWindowGroupParent(WindowGroupRef group, WindowGroupRef parent);
QOR_API WindowGroupRef GetWindowGroupParent(WindowGroupRef group);
QOR_API OSStatus SetWindowGroup(WindowRef window, WindowGroupRef group);
QOR_API WindowGroupRef GetWindowGroup(WindowRef window);
// The default group of a window class (immortal), 0 for a class without one.
QOR_API WindowGroupRef GetWindowGroupOfClass(WindowClass windowClass);

// Regions (rectangular here).
QOR_API RgnHandle NewRgn(void);
QOR_API void DisposeRgn(RgnHandle region);
QOR_API void SetRectRgn(RgnHandle region, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom);
QOR_API Rect *GetRegionBounds(RgnHandle region, Rect *bounds);
QOR_API Boolean EmptyRgn(RgnHandle region);

// Ports. A GrafPtr is a CGrafPtr.
typedef CGrafPtr GrafPtr;
QOR_API CGrafPtr GetWindowPort(WindowRef window);
QOR_API void GetPort(GrafPtr *port);
QOR_API void SetPort(GrafPtr port);
// Opens the port's Quartz bracket: a context drawing into the port's 32-bit pixels, Quartz's
// origin at the bottom left. One bracket per port at a time: paramErr while one is open, for a
// port that is not 32-bit, or for none; *context is 0 on every error.
QOR_API OSStatus QDBeginCGContext(CGrafPtr port, CGContextRef *context);
// Ends the bracket that QDBeginCGContext opened with this context, flushes a window's port and
// clears *context; paramErr for a context that is not the port's open bracket.
QOR_API OSStatus QDEndCGContext(CGrafPtr port, CGContextRef *context);
// A context of the caller's own (released with CGContextRelease) drawing into a 32-bit port:
// a window's or an offscreen's.
QOR_API OSStatus CreateCGContextForPort(CGrafPtr port, CGContextRef *context);
// Shows what is drawn into a window's port on the screen; nothing for other ports. The region
// is ignored: the whole port is flushed.
QOR_API void QDFlushPortBuffer(CGrafPtr port, RgnHandle region);

// The screen: composites the visible windows back to front over the desktop, then the Dock,
// into a new 32-bit offscreen of the main screen's size (the caller disposes it); 0 when memory
// runs out.
QOR_API GWorldPtr QorCopyScreenImage(void);
// The Dock strip alone, as composited at the bottom of the screen.
QOR_API GWorldPtr QorCopyDockImage(void);
// Composites the screen into the server's own buffer and gives its pixels (cairo's native
// ARGB32, stride the main display's width * 4: kQorMainScreenWidth * 4 unless it switched mode),
// valid until the next composition. Every other display (quartz/CGDisplay.h) is composed too.
QOR_API const uint32_t *QorCompositeScreen(void);

QOR_END_C
