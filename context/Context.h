// Drawing contexts as host objects: CGContextQor and its subclasses CGBitmapContextQor and
// CGPictureContextQor, which share the CGContextQor record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "carbon/QuickDraw.h"
#include "core/Conversions.h"
#include "core/Wrapper.h"
#include "host/HostTypes.h"
#include "quartz/CoreGraphics.h"

extern ClassRecord CGContextQorClass;
extern ClassRecord CGBitmapContextQorClass;
extern ClassRecord CGPictureContextQorClass;

// The instance data of every context object. Each creator fills what the destructor needs to
// end its kind of context.
struct ContextData {
  uint8_t release;  // true: the destructor ends or releases handle
  uint8_t reserved[3];
  CGContextRef handle;
  GWorldPtr gWorld;  // the offscreen a picture context draws into; always owned
  CGrafPtr port;     // set when handle came from QDBeginCGContext for this port
  // The memory block a bitmap context draws into, locked so that it outlives the context.
  REALmemoryBlock drawnBlock;
};
static_assert(offsetof(ContextData, release) == kReleaseOffset &&
              offsetof(ContextData, handle) == kHandleOffset);
static_assert(offsetof(ContextData, gWorld) == 8 && offsetof(ContextData, port) == 12 &&
              sizeof(ContextData) == 24);

using ContextWrapper =
    WrapperClass<CGContextQorClass, CGContextRetain, CGContextRelease, ContextData>;

// The destructor's work, also run by a picture context before it makes a new offscreen: ends
// or releases the context as its origin asks (only when it owns it), disposes the offscreen,
// and leaves the record empty. The drawn block is given back only with a context released
// here: one that lives on elsewhere keeps its memory.
void EndContext(ContextData *context);

REALobject Global_CGBitmapContextCreateQor(REALmemoryBlock data, int32_t width, int32_t height,
                                           int32_t bitsPerComponent, int32_t bytesPerRow,
                                           REALobject colorspace, int32_t alphaInfo);
