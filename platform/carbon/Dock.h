// The Dock: the application's tile and one tile per collapsed window, shown in a strip along the
// bottom of the main screen. Each tile is a 32-bit offscreen of kQorDockTileSize pixels square,
// shown scaled to kQorDockTileShown.
#pragma once
#include "carbon/MacWindows.h"

QOR_BEGIN_C

typedef uint32_t CGImageRef;

// The image, scaled to the tile, replaces the tile.
QOR_API OSStatus SetApplicationDockTileImage(CGImageRef image);
// The standard tile with the image, scaled to the tile, drawn over it.
QOR_API OSStatus OverlayApplicationDockTileImage(CGImageRef image);
// The standard tile again.
QOR_API OSStatus RestoreApplicationDockTileImage(void);
// The port of a collapsed window's tile; windowWrongStateErr for a window that is not collapsed,
// errInvalidWindowPtr for none. What is drawn shows when the port is released.
QOR_API OSStatus CreateQDContextForCollapsedWindowDockTile(WindowRef window, CGrafPtr *outContext);
QOR_API OSStatus ReleaseQDContextForCollapsedWindowDockTile(WindowRef window, CGrafPtr context);

// Tiles in the Dock, left to right: the application's, then the collapsed windows' in the order
// they were collapsed.
QOR_API CFIndex QorDockTileCount(void);
// Where tile index shows on the main screen; false past the last tile.
QOR_API Boolean QorDockTileBounds(CFIndex index, Rect *bounds);
// The tile's own offscreen (borrowed): the application's for index 0.
QOR_API GWorldPtr QorDockTileImage(CFIndex index);

QOR_END_C
