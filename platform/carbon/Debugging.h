// The debugger trace call.
#pragma once
#include "carbon/Files.h"

QOR_BEGIN_C

// Writes the length-prefixed text and a newline to standard error; nothing for null.
QOR_API void DebugStr(ConstStr255Param message);

QOR_END_C
