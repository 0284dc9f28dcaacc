// Placeholders: every function here does nothing until the drawing engine fills it in.
#include "quartz/CGContextPending.h"

extern "C" {


OSStatus QDEndCGContext(CGrafPtr, CGContextRef *context) {
  if (context) *context = 0;
  return noErr;
}

}  // extern "C"
