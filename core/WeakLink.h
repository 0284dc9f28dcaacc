// Functions that older systems lack are linked weakly: a call is made only when the linker found
// the function and the running platform offers it (tests can hide one with
// QorPlatformHideFunction, as an older system would lack it).
#pragma once

#include "quartz/QorPlatform.h"

inline bool PlatformHasFunction(const void *address, const char *name) {
  return address != nullptr && QorPlatformHasFunction(name);
}

#define QOR_PLATFORM_HAS(function) \
  PlatformHasFunction(reinterpret_cast<const void *>(&function), #function)
