// CGPathQor and its subclass CGMutablePathQor: reusable Quartz paths for host code. Both keep
// the wrapper record in the data of CGPathQor, so either is accepted where a CGPathQor is.
#pragma once
#include "core/Wrapper.h"
#include "host/HostTypes.h"
#include "quartz/CGPath.h"

extern ClassRecord CGPathQorClass;
extern ClassRecord CGMutablePathQorClass;

// The path an object of either class holds: PathWrapper::Handle(object).
using PathWrapper = WrapperClass<CGPathQorClass, CGPathRetain, CGPathRelease>;
