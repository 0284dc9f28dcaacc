// What the X server reports about our windows, turned into changes of the window model and
// Carbon events.
#include "x11/X11WindowsInternal.h"

namespace qor {

bool HandleDesktopWindowEvent(const xcb_generic_event_t *event) {
  switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: {
      auto *e = reinterpret_cast<const xcb_expose_event_t *>(event);
      if (e->count != 0) return true;  // the last of a series repaints once
      if (Window *w = WindowOfDesktopWindow(e->window)) UploadDesktopWindow(w);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace qor
