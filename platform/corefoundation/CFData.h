// Byte buffers, immutable or mutable.
#pragma once
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

QOR_API CFTypeID CFDataGetTypeID(void);

QOR_API CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex length);
QOR_API CFDataRef CFDataCreateCopy(CFAllocatorRef alloc, CFDataRef data);
// capacity is a hint only (0: no limit); the buffer grows as needed.
QOR_API CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
QOR_API CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity,
                                                 CFDataRef data);

QOR_API CFIndex CFDataGetLength(CFDataRef data);
// Valid until the buffer changes or goes; NULL for none (or an empty buffer).
QOR_API const UInt8 *CFDataGetBytePtr(CFDataRef data);
// NULL for immutable buffers.
QOR_API UInt8 *CFDataGetMutableBytePtr(CFMutableDataRef data);
// Copies the part of range that lies within the buffer.
QOR_API void CFDataGetBytes(CFDataRef data, CFRange range, UInt8 *buffer);

// Mutation: these do nothing to immutable buffers.
QOR_API void CFDataSetLength(CFMutableDataRef data, CFIndex length);  // new bytes are zero
QOR_API void CFDataIncreaseLength(CFMutableDataRef data, CFIndex extraLength);
QOR_API void CFDataAppendBytes(CFMutableDataRef data, const UInt8 *bytes, CFIndex length);
QOR_API void CFDataReplaceBytes(CFMutableDataRef data, CFRange range, const UInt8 *newBytes,
                                CFIndex newLength);
QOR_API void CFDataDeleteBytes(CFMutableDataRef data, CFRange range);

QOR_END_C
