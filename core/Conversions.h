// Conversions between host values and platform values that every class uses. Each result is
// new and owned by the caller (a host reference, or a CF reference to release); nil or none
// means the conversion failed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "corefoundation/CFBase.h"
#include "host/HostTypes.h"

// A new memory block holding a copy of length bytes; nil for no bytes or length < 1.
REALmemoryBlock MemoryBlockFromBytes(const void *bytes, int32_t length);
// The size of an owned memory block; -1 for a view of foreign memory, for nil, or when the
// host cannot tell.
int32_t MemoryBlockSize(REALmemoryBlock block);

// The block's bytes when it can hold `bytes` bytes: nullptr for nil, for a block without an
// address, or for an owned block shorter than that. A view of foreign memory (size unknown) is
// read as it is.
const void *BlockBytes(REALmemoryBlock block, size_t bytes);

// A new host string of length bytes in the given host encoding; nil for no bytes or length < 1.
REALstring HostStringFromBytes(const void *bytes, int32_t length, uint32_t encoding);

// The string's text as a CFString, read in the string's own encoding (Mac Roman when it has
// none); none for nil or for bytes the encoding cannot read.
CFStringRef CFStringFromHostString(REALstring string);

// A file URL for a host folder item, also for an item that does not exist yet (the parent's URL
// with the item's name appended, in decomposed form). Traces each step with DebugMessage.
CFURLRef MakeCFURLfromFolderItem(REALfolderItem item);
