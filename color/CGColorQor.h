// Colours as host objects.
#pragma once
#include "host/HostTypes.h"
#include "quartz/CGColor.h"

extern ClassRecord CGColorQorClass;

// A new CGColorQor holding color; nil for 0 or no instance (color then stays the caller's).
REALobject NewColorObject(CGColorRef color, bool release);

REALobject Global_NewCGColorQor(REALobject colorspace, REALmemoryBlock components);
