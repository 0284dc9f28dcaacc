// Display services over the window server's screens: a process-wide set of headless displays,
// each with an ID, bounds in global coordinates (the main display's top left at the origin, y
// down), a frame buffer in memory that the compositor draws into, a list of modes, a gamma
// transfer applied to what screen snapshots show, and capture with a shield above every level.
//
// The set comes from QorConfigureDisplays, else from the environment variable QOR_DISPLAYS, else
// one 1920 x 1080 display at 60 Hz. Its text reads
//   layout  := display { ',' display }
//   display := width 'x' height [ '@' refresh ] [ '+' left '+' top ]
// (decimal numbers; the first display is the main one, at +0+0; the others must not overlap).
//
// While a desktop is connected (x11/QorDesktop.h) the set is the X server's monitors instead:
// no frame buffers (the base-address calls answer null), modes through RandR, gamma through the
// CRTCs' ramps, the cursor and capture on the X server, snapshots read from the screen
// (docs/platform.md, "Displays on X11").
//
// Frame buffers: 32 bits per pixel are native-endian words xRGB (cairo's layout); 16 bits per
// pixel are native-endian words x1R5G5B5. Rows are width * bytes per pixel long.
//
// Status codes are CGError values; an unknown display ID (0 among them) is kCGErrorIllegalArgument
// for the calls answering a status, 0, false or none for the others.
#pragma once
#include "corefoundation/CFArray.h"
#include "corefoundation/CFBase.h"
#include "corefoundation/CFDictionary.h"
#include "quartz/CGGeometry.h"

QOR_BEGIN_C

typedef uint32_t CGDirectDisplayID;
typedef int32_t CGError;
typedef uint32_t CGDisplayCount;
typedef int32_t CGDisplayErr;
typedef float CGGammaValue;
typedef uint8_t CGByteValue;
typedef uint32_t CGTableCount;
typedef double CGRefreshRate;
typedef int32_t CGMouseDelta;
typedef uint32_t boolean_t;

enum {
  kCGErrorSuccess = 0,
  kCGErrorFailure = 1000,
  kCGErrorIllegalArgument = 1001,
  kCGErrorInvalidConnection = 1002,
  kCGErrorInvalidContext = 1003,
  kCGErrorCannotComplete = 1004,
  kCGErrorNotImplemented = 1006,
  kCGErrorRangeCheck = 1007,
  kCGErrorTypeCheck = 1008,
  kCGErrorInvalidOperation = 1010,
  kCGErrorNoneAvailable = 1011,
};
enum { kCGNullDirectDisplay = 0 };

// The mode dictionary's I/O flags.
enum {
  kDisplayModeValidFlag = 0x00000001,
  kDisplayModeSafeFlag = 0x00000002,
  kDisplayModeDefaultFlag = 0x00000004,
};

// Limits on a configured layout.
enum {
  kQorMaxDisplays = 8,
  kQorMaxDisplaySide = 8192,
  // All frame buffers together: a gigabyte at 32 bits per pixel would be a layout's typo.
  kQorMaxDisplayPixels = 64 << 20,
  kQorMaxGammaTableCount = 1024,
};

// The keys of a mode dictionary: "Width", "Height", "Mode" (the mode's number on its display),
// "BitsPerPixel", "BitsPerSample", "SamplesPerPixel", "RefreshRate" (a double),
// "UsableForDesktopGUI" (a boolean), "IOFlags".
QOR_API CFStringRef QorDisplayModeKey(const char *name);
#define kCGDisplayWidth QorDisplayModeKey("Width")
#define kCGDisplayHeight QorDisplayModeKey("Height")
#define kCGDisplayMode QorDisplayModeKey("Mode")
#define kCGDisplayBitsPerPixel QorDisplayModeKey("BitsPerPixel")
#define kCGDisplayBitsPerSample QorDisplayModeKey("BitsPerSample")
#define kCGDisplaySamplesPerPixel QorDisplayModeKey("SamplesPerPixel")
#define kCGDisplayRefreshRate QorDisplayModeKey("RefreshRate")
#define kCGDisplayModeUsableForDesktopGUI QorDisplayModeKey("UsableForDesktopGUI")
#define kCGDisplayIOFlags QorDisplayModeKey("IOFlags")

// Replaces the set of displays by the layout given (null or empty: the default display). A layout
// that does not read, or that breaks a limit, is refused with kCGErrorIllegalArgument and changes
// nothing; while a desktop is connected every call is refused with kCGErrorInvalidOperation.
// Captures, the cursor and gamma start afresh. A layout given here (not the default) keeps a
// desktop from being connected.
QOR_API CGError QorConfigureDisplays(const char *layout);

QOR_API CGDirectDisplayID CGMainDisplayID(void);
// The lists: ids null asks for the count alone; otherwise up to maxDisplays IDs, main first.
QOR_API CGError CGGetActiveDisplayList(CGDisplayCount maxDisplays, CGDirectDisplayID *ids,
                                       CGDisplayCount *count);
QOR_API CGError CGGetOnlineDisplayList(CGDisplayCount maxDisplays, CGDirectDisplayID *ids,
                                       CGDisplayCount *count);
// The displays whose bounds hold the point (left and top edges in, right and bottom out).
QOR_API CGError CGGetDisplaysWithPoint(CGPoint point, CGDisplayCount maxDisplays,
                                       CGDirectDisplayID *ids, CGDisplayCount *count);
// The displays whose bounds share an area with the rectangle.
QOR_API CGError CGGetDisplaysWithRect(CGRect rect, CGDisplayCount maxDisplays,
                                      CGDirectDisplayID *ids, CGDisplayCount *count);

QOR_API CGRect CGDisplayBounds(CGDirectDisplayID display);
QOR_API size_t CGDisplayPixelsWide(CGDirectDisplayID display);
QOR_API size_t CGDisplayPixelsHigh(CGDirectDisplayID display);
QOR_API size_t CGDisplayBitsPerPixel(CGDirectDisplayID display);
QOR_API size_t CGDisplayBitsPerSample(CGDirectDisplayID display);
QOR_API size_t CGDisplaySamplesPerPixel(CGDirectDisplayID display);
QOR_API size_t CGDisplayBytesPerRow(CGDirectDisplayID display);

// Modes: the array and its dictionaries belong to the display (Get rule) and stay valid until the
// set of displays is configured again.
QOR_API CFArrayRef CGDisplayAvailableModes(CGDirectDisplayID display);
QOR_API CFDictionaryRef CGDisplayCurrentMode(CGDirectDisplayID display);
// The mode nearest the parameters: the smallest at least as large, at the depth asked for if one
// has it, else the deepest; the current mode when none is as large. exactMatch (may be null):
// whether it has exactly the width, height and depth (and refresh rate) asked for.
QOR_API CFDictionaryRef CGDisplayBestModeForParameters(CGDirectDisplayID display, size_t bitsPerPixel,
                                                       size_t width, size_t height,
                                                       boolean_t *exactMatch);
QOR_API CFDictionaryRef CGDisplayBestModeForParametersAndRefreshRate(
    CGDirectDisplayID display, size_t bitsPerPixel, size_t width, size_t height,
    CGRefreshRate refreshRate, boolean_t *exactMatch);
// Switches to one of the display's own modes (matched by its "Mode" number and size): the display
// gets a new frame buffer of that size and depth and its bounds change size; windows stay where
// they are. A dictionary that is none of its modes is kCGErrorIllegalArgument.
QOR_API CGError CGDisplaySwitchToMode(CGDirectDisplayID display, CFDictionaryRef mode);

// Capture: a captured display shows a black shield at CGShieldingWindowLevel, above every window.
QOR_API CGError CGDisplayCapture(CGDirectDisplayID display);
QOR_API CGError CGDisplayRelease(CGDirectDisplayID display);
QOR_API CGError CGCaptureAllDisplays(void);
QOR_API CGError CGReleaseAllDisplays(void);
QOR_API boolean_t CGDisplayIsCaptured(CGDirectDisplayID display);
QOR_API int32_t CGShieldingWindowLevel(void);

// The frame buffer as of the last composition (these compose first), or null; the address of a
// pixel (display coordinates), null outside. The buffer is registered as handed out
// (QorBuffers.h), its owner kept until the last holder lets go, also after a mode switch.
QOR_API void *CGDisplayBaseAddress(CGDirectDisplayID display);
QOR_API void *CGDisplayAddressForPosition(CGDirectDisplayID display, int32_t x, int32_t y);

// The cursor: hides count (a show undoes one hide, never below visible); moves put it at a point
// of the display (clamped into it).
QOR_API CGError CGDisplayHideCursor(CGDirectDisplayID display);
QOR_API CGError CGDisplayShowCursor(CGDirectDisplayID display);
QOR_API boolean_t CGCursorIsVisible(void);
QOR_API CGError CGDisplayMoveCursorToPoint(CGDirectDisplayID display, CGPoint point);
// The cursor's global location.
QOR_API CGPoint QorCursorLocation(void);
// The delta of the last mouse-moved or mouse-dragged event the window server dispatched; 0, 0
// before any.
QOR_API void CGGetLastMouseDelta(CGMouseDelta *deltaX, CGMouseDelta *deltaY);

// Direct colour only: no display has a palette.
QOR_API boolean_t CGDisplayCanSetPalette(CGDirectDisplayID display);

// The beam: a clock at the refresh rate sweeping height + vertical-blank lines per frame.
QOR_API uint32_t CGDisplayBeamPosition(CGDirectDisplayID display);
// Returns once the beam is outside [upper, lower], at most one frame later; lines covering the
// whole frame, or upper > lower, are kCGErrorIllegalArgument.
QOR_API CGError CGDisplayWaitForBeamPositionOutsideLines(CGDirectDisplayID display,
                                                          uint32_t upperScanLine,
                                                          uint32_t lowerScanLine);

// Gamma: value = min + (max - min) * input ^ gamma per channel, or tables of 2 to
// kQorMaxGammaTableCount samples spread evenly over the inputs 0 to 1 (interpolated between).
// Values outside 0 to 1, non-finite values and gammas <= 0 are kCGErrorIllegalArgument.
QOR_API CGError CGSetDisplayTransferByFormula(CGDirectDisplayID display, CGGammaValue redMin,
                                              CGGammaValue redMax, CGGammaValue redGamma,
                                              CGGammaValue greenMin, CGGammaValue greenMax,
                                              CGGammaValue greenGamma, CGGammaValue blueMin,
                                              CGGammaValue blueMax, CGGammaValue blueGamma);
// The formula last set (the identity 0, 1, 1 until one is, and after a table).
QOR_API CGError CGGetDisplayTransferByFormula(CGDirectDisplayID display, CGGammaValue *redMin,
                                              CGGammaValue *redMax, CGGammaValue *redGamma,
                                              CGGammaValue *greenMin, CGGammaValue *greenMax,
                                              CGGammaValue *greenGamma, CGGammaValue *blueMin,
                                              CGGammaValue *blueMax, CGGammaValue *blueGamma);
QOR_API CGError CGSetDisplayTransferByTable(CGDirectDisplayID display, CGTableCount count,
                                            const CGGammaValue *red, const CGGammaValue *green,
                                            const CGGammaValue *blue);
QOR_API CGError CGSetDisplayTransferByByteTable(CGDirectDisplayID display, CGTableCount count,
                                                const CGByteValue *red, const CGByteValue *green,
                                                const CGByteValue *blue);
// The current transfer as tables of up to capacity samples (its own sample count, 256 for a
// formula): *count receives the number written.
QOR_API CGError CGGetDisplayTransferByTable(CGDirectDisplayID display, CGTableCount capacity,
                                            CGGammaValue *red, CGGammaValue *green,
                                            CGGammaValue *blue, CGTableCount *count);
// Every display back to the identity transfer (a desktop's: to the ramps it had when it came).
QOR_API void CGDisplayRestoreColorSyncSettings(void);

// A snapshot of a display as shown: its frame buffer after the gamma transfer, as a new 32-bit
// offscreen (0 for an unknown display). QorCopyScreenImage is the main display's.
QOR_API uint32_t QorCopyDisplayImage(CGDirectDisplayID display);

QOR_END_C
