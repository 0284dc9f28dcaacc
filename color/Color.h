// Colour spaces and colours as host objects.
#pragma once
#include <cstdint>

#include "core/Wrapper.h"
#include "host/HostTypes.h"
#include "quartz/CGColor.h"
#include "quartz/CGColorSpace.h"

extern ClassRecord CGColorSpaceQorClass;
extern ClassRecord CGColorQorClass;

using ColorSpaceWrapper =
    WrapperClass<CGColorSpaceQorClass, CGColorSpaceRetain, CGColorSpaceRelease>;
using ColorWrapper = WrapperClass<CGColorQorClass, CGColorRetain, CGColorRelease>;

REALobject Global_CGColorSpaceCreateDeviceGrayQor();
REALobject Global_CGColorSpaceCreateDeviceRGBQor();
REALobject Global_CGColorSpaceCreateDeviceCMYKQor();
REALobject Global_NewCGColorQor(REALobject colorspace, REALmemoryBlock components);
