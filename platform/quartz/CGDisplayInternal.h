// Internal to platform/: what the compositor and the event dispatch tell the displays, and what
// they ask of them; and the interface between the display model and the desktop's displays
// (x11/X11Displays.cpp), which mirror the model on a real X server.
#pragma once
#include <vector>

#include "quartz/CGDisplay.h"
#include "quartz/LibraryHolders.h"

namespace qor {

// One display as the compositor draws it: canvas is an ARGB32 surface of the display's size
// (the frame buffer itself at 32 bits per pixel), left and top its place in global coordinates.
struct DisplayCanvas {
  CGDirectDisplayID id;
  cairo_surface_t *canvas;
  int left, top;
  bool captured;
};
// The displays to compose into, the main one first; none when a frame buffer cannot be had (and
// none for the displays of a desktop, which the X server composes).
std::vector<DisplayCanvas> DisplayCanvases();
// After drawing into a display's canvas: a 16-bit frame buffer receives the canvas's pixels.
void FinishDisplayCanvas(CGDirectDisplayID id);
// Applies the display's gamma transfer to the pixels of an ARGB32 surface of its size.
void ApplyDisplayGamma(CGDirectDisplayID id, cairo_surface_t *surface);
// The delta of a mouse-moved or mouse-dragged event being dispatched.
void NoteMouseDelta(double deltaX, double deltaY);

// ---- the displays of a desktop

// A mode as the desktop lists it; number is unique on its display ("Mode").
struct DesktopMode {
  int width, height;
  double refresh;  // 0 when the desktop gives no rate
  int number;
  bool preferred;
};
// A display as the desktop reports it: its place in global coordinates, its modes, and the
// transfer it shows (tables of samples over the inputs 0 to 1, empty for the identity).
struct DesktopDisplay {
  CGDirectDisplayID id;
  int left, top;
  int bitsPerPixel, bitsPerSample;
  std::vector<DesktopMode> modes;
  size_t current;
  std::vector<float> transfer[3];
};
// Whether QorConfigureDisplays gave the displays a layout, which a desktop does not replace.
bool DisplaysHaveGivenLayout();
// Makes the desktop's displays the set, the main one first. A display whose ID was in the set
// keeps its capture, its transfer and the transfer it had when it came; new displays take the
// transfer given as both. The cursor's hides stay. False (the set unchanged) when the modes'
// objects cannot be made.
bool UseDesktopDisplays(const std::vector<DesktopDisplay> &displays, CGPoint cursor);
// Back to the headless displays: the environment's layout (QOR_DISPLAYS), else the default.
void UseHeadlessDisplays();

// What the model asks of the desktop for its displays (x11/X11Displays.cpp). Each answers
// kCGErrorSuccess or the failure the call returns; the model changes only after a success.
CGError DesktopSwitchMode(CGDirectDisplayID id, int modeNumber);
// tables: the transfer to show, sampled into the display's gamma ramps (empty: the identity).
CGError DesktopSetTransfer(CGDirectDisplayID id, const std::vector<float> tables[3]);
// The transfer the display's ramps hold, as tables of the ramps' size; false when unreadable.
bool DesktopReadTransfer(CGDirectDisplayID id, std::vector<float> tables[3]);
// Every display's ramps back to what they held when the desktop was connected.
void DesktopRestoreTransfers();
CGError DesktopSetCaptured(CGDirectDisplayID id, bool captured);
void DesktopSetCursorVisible(bool visible);
CGError DesktopWarpPointer(CGPoint global);
// The screen's pixels over a rectangle of global coordinates, as a new ARGB32 surface of its
// size; null when they cannot be read.
cairo_surface_t *DesktopSnapshot(int left, int top, int width, int height);

}  // namespace qor
