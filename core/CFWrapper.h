// Objects of the companion CoreFoundation classes (CFStringQor, CFDictionaryQor, CFArrayQor,
// CFBinaryDataQor), registered by another module. This module knows them only by a contract on
// fixed offsets from the object's start: a release flag, the CF reference, and a tag that marks
// the object as one of them.
#pragma once
#include <cstdint>

#include "corefoundation/CFBase.h"
#include "host/HostTypes.h"

inline constexpr size_t kCFWrapperReleaseOffset = 24;  // 8-bit flag
inline constexpr size_t kCFWrapperRefOffset = 28;      // 32-bit CF reference
inline constexpr size_t kCFWrapperTagOffset = 36;      // the bytes 'R', 'B', 'C', 'F'
inline constexpr uint32_t kCFWrapperTag = 0x52424346;  // as a big-endian number

// A new companion object of className holding ref. owned: the caller's reference passes to the
// object (and is released if no object can be made); otherwise the object takes a reference of
// its own. nil for ref none, or when className makes no companion object.
REALobject NewCFWrapper(CFTypeRef ref, const char *className, bool owned);
REALobject NewCFWrapperRetaining(CFTypeRef ref, const char *className);

// The CF reference a companion object holds, unretained; none for nil or any other object.
CFTypeRef CFWrapperRef(REALobject object);
