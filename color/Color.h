// Colour spaces as host objects.
#pragma once
#include <cstdint>

#include "host/HostTypes.h"
#include "quartz/CGColorSpace.h"

extern ClassRecord CGColorSpaceQorClass;

// A new CGColorSpaceQor holding ref; nil for ref 0 or no instance (ref then stays the
// caller's). A space a Quartz "get" function lends is retained first and passed with release
// true.
REALobject NewColorSpaceObject(CGColorSpaceRef ref, bool release);

REALobject Global_CGColorSpaceCreateDeviceGrayQor();
REALobject Global_CGColorSpaceCreateDeviceRGBQor();
REALobject Global_CGColorSpaceCreateDeviceCMYKQor();
