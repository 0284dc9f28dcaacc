// Internal to platform/: what the window server tells the desktop when its model changes. Each
// call does nothing when headless, so the window server calls them unconditionally.
#pragma once

namespace qor {

class Window;

enum class WindowChange {
  Created,    // the X window is made (unmapped)
  Disposed,   // the X window goes, before the model forgets the window
  Shown,      // visibility, collapse or hide-on-collapse changed: map or unmap
  Bounds,     // content bounds
  Title,
  Alpha,
  Attributes, // click-through and the rest of the attributes
  Stacking,   // order or level of any window changed: the X stacking follows the model
  Collapsed,  // went into the Dock: iconified
  Expanded,
  Flushed,    // the port's pixels reached the window's shown surface: upload them
};

void DesktopWindowChanged(Window *window, WindowChange change);
// The application's Dock tile changed: the windows' icons follow it.
void DesktopDockTileChanged();

}  // namespace qor
