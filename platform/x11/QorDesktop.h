// The desktop: the process's window server and displays shown on a real X server.
//
// Until QorConnectDesktop succeeds the window server composites in memory only (headless). Once
// connected, every window is also an X window, the displays are the X server's monitors (RandR),
// and QorPumpDesktopEvents turns X input and the window manager's changes into Carbon events and
// changes of the window model. The connection stays until QorDisconnectDesktop or exit, which put
// back what the process changed on the X server (gamma ramps, the cursor, grabs).
#pragma once
#include "carbon/MacErrors.h"
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

// displayName as $DISPLAY reads (":1", "host:0.0"); null or "" for $DISPLAY itself. Answers noErr,
// or paramErr when there is no X server to reach, or when the displays were already given a
// layout of their own (QorConfigureDisplays with a layout; the default and QOR_DISPLAYS give
// way) or the desktop is connected already. A runtime counting live objects should be made
// after connecting: the displays' objects change with the connection.
QOR_API OSStatus QorConnectDesktop(const char *displayName);
QOR_API Boolean QorDesktopConnected(void);
// Whether an X server answers at displayName (as for QorConnectDesktop), without connecting.
QOR_API Boolean QorDesktopReachable(const char *displayName);
// Reads the X events that came, waiting up to timeoutMs for the first (0: no wait, -1: until one
// comes), and turns them into model changes and Carbon events in the main queue. Answers the
// number of X events read; 0 when not connected.
QOR_API UInt32 QorPumpDesktopEvents(SInt32 timeoutMs);
QOR_API void QorDisconnectDesktop(void);
// The X errors QorPumpDesktopEvents has read since the process started: requests of ours the
// server refused.
QOR_API UInt32 QorDesktopErrorCount(void);
// Whether the desktop shows a window of the window server: connected, and some window visible
// (one collapsed into the Dock counts, as the user can bring it back). An application's event
// loop runs while it does.
QOR_API Boolean QorDesktopShowsWindows(void);
// The X window that shows a window of the window server (an XID), 0 when headless or for none.
QOR_API uint32_t QorGetDesktopWindow(uint32_t window);

QOR_END_C
