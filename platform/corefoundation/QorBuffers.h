// The buffers the platform hands out (bitmap memory it allocated, offscreen pixels, a colour's
// components; image data and frame buffers as they come), for hosts that wrap an address the
// platform gave them: a host can ask which buffer holds it, how far it reaches and which object
// owns it, and hold that owner for as long as its wrapper lives.
//
// Also known: the memory platform objects draw into that they did not allocate (a bitmap
// context over caller memory). Such memory must not move or be freed while they exist; a host
// asks before it resizes memory of its own.
//
// Registering and looking up take O(log n) in the ranges registered; the registry is guarded by
// one mutex, so any thread may use it (the hold on an owner is a retain, as safe across threads
// as the reference counts are).
#pragma once
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

typedef struct QorBuffer {
  void *start;
  size_t size;
  CFTypeRef owner;  // the object whose memory it is; it frees the buffer when it goes
} QorBuffer;

// The handed-out buffer that holds address (its end counts, as an empty rest), with a hold on its
// owner that the caller gives back with QorBufferRelease. False, *buffer untouched, for an
// address the platform never handed out or whose owner is already going.
QOR_API Boolean QorBufferRetainContaining(const void *address, QorBuffer *buffer);
// Gives back the hold QorBufferRetainContaining took; 0 is ignored.
QOR_API void QorBufferRelease(CFTypeRef owner);
// Whether a platform object draws into memory that begins within [start, start + size).
QOR_API Boolean QorMemoryIsDrawnInto(const void *start, size_t size);

QOR_END_C
