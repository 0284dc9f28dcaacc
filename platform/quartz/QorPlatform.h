// Presence of platform functions that older systems lack. Callers link such functions weakly and
// ask before each call; tests hide a function to run against a platform without it.
#pragma once
#include <stdbool.h>

#include "corefoundation/CFBase.h"

QOR_BEGIN_C

// Makes QorPlatformHasFunction(name) answer false from now on; a null name shows every hidden
// function again.
QOR_API void QorPlatformHideFunction(const char *name);
// False for a null name or a function hidden with QorPlatformHideFunction.
QOR_API bool QorPlatformHasFunction(const char *name);

QOR_END_C
