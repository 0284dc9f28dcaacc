// Internal to platform/x11: what the window mirror (X11Windows.cpp: the model shown on the X
// server) and the event side (X11Events.cpp: what the X server reports, turned into model changes
// and Carbon events) share.
#pragma once
#include "carbon/WindowServerInternal.h"
#include "x11/Desktop.h"

namespace qor {

// The window an X window of ours shows, or nullptr (another client's window, or one gone).
inline Window *WindowOfDesktopWindow(xcb_window_t xWindow) {
  if (!xWindow) return nullptr;
  for (Window *w : AllWindows())
    if (w->desktopWindow == xWindow) return w;
  return nullptr;
}

// Sends the window's shown surface (its pixels as of the last flush) to its X window, when mapped:
// all of it, or the area given in the window's own pixels (an exposure's), clipped to the window.
void UploadDesktopWindow(Window *window);
void UploadDesktopWindowArea(Window *window, int x, int y, int width, int height);

// Stacks every shown window again in the model's order, for when the X stacking changed under
// us (a window manager reparenting or raising a frame), as no model change says.
void RestackDesktopWindows();

// What the event side needs to tell the X server's reports of our own requests from the window
// manager's changes: each configure sent for a window (its sequence number, the model's bounds).
void NoteDesktopConfigure(Window *window, uint32_t sequence);
// The connection closes: what the event side kept per X window goes.
void ForgetDesktopWindowEvents();

}  // namespace qor
