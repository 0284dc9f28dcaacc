// The displays of the X server (RandR).
#include "x11/Desktop.h"

namespace qor {

bool DesktopDisplaysConnected(Desktop *) { return true; }
void DesktopDisplaysClosing(Desktop *) {}
bool HandleDesktopDisplayEvent(const xcb_generic_event_t *) { return false; }

}  // namespace qor
