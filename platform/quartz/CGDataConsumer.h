// Data consumers: write-only sinks of bytes for PDF output and PostScript conversion. A consumer
// is a 32-bit reference; a null or stale one accepts nothing.
#pragma once
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

typedef uint32_t CGDataConsumerRef;

// Takes count bytes at buffer; returns how many it accepted (fewer tells the producer to stop).
typedef size_t (*CGDataConsumerPutBytesCallback)(void *info, const void *buffer, size_t count);
// Called once, when the consumer is freed.
typedef void (*CGDataConsumerReleaseInfoCallback)(void *info);

typedef struct CGDataConsumerCallbacks {
  CGDataConsumerPutBytesCallback putBytes;
  CGDataConsumerReleaseInfoCallback releaseConsumer;
} CGDataConsumerCallbacks;

QOR_API CFTypeID CGDataConsumerGetTypeID(void);

// A consumer handing every chunk to callbacks->putBytes with info. The record is copied, so it
// need not outlive the call. none for a null record; a null putBytes accepts nothing.
QOR_API CGDataConsumerRef CGDataConsumerCreate(void *info,
                                               const CGDataConsumerCallbacks *callbacks);
// A consumer writing a file. The bytes go to a new file beside the target, which replaces the
// target only when the consumer is freed after every write succeeded: until then, and for ever
// after a failed write, the old file (or its absence) stays as it was. A write that fails is
// reported by accepting fewer bytes; the new file is then removed and nothing more is accepted.
// none for a URL that is not a file URL or whose folder cannot take a new file.
QOR_API CGDataConsumerRef CGDataConsumerCreateWithURL(CFURLRef url);

QOR_API CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer);
QOR_API void CGDataConsumerRelease(CGDataConsumerRef consumer);

// What a producer calls for each chunk it writes: the number of bytes the consumer accepted; 0
// for none, a null buffer or a consumer that has failed.
QOR_API size_t QorDataConsumerPutBytes(CGDataConsumerRef consumer, const void *buffer,
                                       size_t count);

QOR_END_C
