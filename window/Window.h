// Windows and the Dock as host objects: OverlayWindowQor, and the methods the plug-in adds to the
// host's Graphics, Window and Application classes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "carbon/CarbonEvents.h"
#include "host/HostTypes.h"

extern ClassRecord OverlayWindowQorClass;
extern ClassRecord WindowExtensionClass;
extern ClassRecord ApplicationExtensionClass;
extern ClassRecord GraphicsExtensionClass;

// The instance data of OverlayWindowQor. Unlike the common wrapper record, the window comes
// first and Release second.
struct OverlayWindowRecord {
  WindowRef handle;
  uint8_t release;
  uint8_t reserved[3];
  WindowGroupRef levelGroup;   // the group carrying the window's level; one reference
  WindowGroupRef attachGroup;  // the group shared with the target window; one reference
  EventHandlerRef installed;   // OverlayEventHandler on the overlay window
  EventHandlerRef follower;    // TargetBoundsHandler on the target window
  uint32_t unused;
};
static_assert(offsetof(OverlayWindowRecord, release) == 4 && sizeof(OverlayWindowRecord) == 28);

// Makes the Carbon entry points of the overlay's three handlers; run once by the entry point
// before any class is registered.
void MakeOverlayHandlerEntryPoints();
