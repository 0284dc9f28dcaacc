// Internal to platform/: what the compositor and the event dispatch tell the displays, and what
// they ask of them.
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
// The displays to compose into, the main one first; none when a frame buffer cannot be had.
std::vector<DisplayCanvas> DisplayCanvases();
// After drawing into a display's canvas: a 16-bit frame buffer receives the canvas's pixels.
void FinishDisplayCanvas(CGDirectDisplayID id);
// Applies the display's gamma transfer to the pixels of an ARGB32 surface of its size.
void ApplyDisplayGamma(CGDirectDisplayID id, cairo_surface_t *surface);
// The delta of a mouse-moved or mouse-dragged event being dispatched.
void NoteMouseDelta(double deltaX, double deltaY);

}  // namespace qor
