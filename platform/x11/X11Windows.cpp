// The window server's windows on the X server.
#include "x11/Desktop.h"

namespace qor {

void DesktopWindowsConnected(Desktop *) {}
void DesktopWindowsClosing(Desktop *) {}
bool HandleDesktopWindowEvent(const xcb_generic_event_t *) { return false; }

}  // namespace qor
