#include "core/Conversions.h"

#include <cstring>
#include <vector>

#include "corefoundation/CFString.h"
#include "host/HostServices.h"

REALmemoryBlock MemoryBlockFromBytes(const void *bytes, int32_t length) {
  if (!bytes || length < 1) return nullptr;
  REALmemoryBlock block = newMemoryBlock(length);
  if (!block) return nullptr;
  void *data = memoryBlockGetPtr(block);
  if (!data) {
    REALUnlockObject(block);
    return nullptr;
  }
  std::memcpy(data, bytes, static_cast<size_t>(length));
  return block;
}

REALstring HostStringFromBytes(const void *bytes, int32_t length, uint32_t encoding) {
  if (!bytes || length < 1) return nullptr;
  REALstring string = REALBuildString(static_cast<const char *>(bytes), length);
  if (string) REALSetStringEncoding(string, encoding);
  return string;
}

CFStringRef CFStringFromHostString(REALstring string) {
  if (!string) return 0;
  const char *text = HostStringText(string);
  if (!text) return 0;
  uint32_t encoding = REALGetStringEncoding(string);
  if (encoding == kHostEncodingNone) encoding = kCFStringEncodingMacRoman;
  if (encoding != kHostEncodingUTF16)
    return CFStringCreateWithCString(kCFAllocatorDefault, text, encoding);

  // The text follows a one-byte offset in the host's record, so it need not be aligned for
  // UTF-16 units.
  CFIndex count = static_cast<CFIndex>(HostStringLength(string) / sizeof(UniChar));
  if (reinterpret_cast<uintptr_t>(text) % alignof(UniChar) == 0)
    return CFStringCreateWithCharacters(kCFAllocatorDefault,
                                        reinterpret_cast<const UniChar *>(text), count);
  std::vector<UniChar> units(static_cast<size_t>(count));
  if (count > 0) std::memcpy(units.data(), text, units.size() * sizeof(UniChar));
  return CFStringCreateWithCharacters(kCFAllocatorDefault, units.data(), count);
}

// Resolved on each call: it is used when blocks are handed over, never per pixel, and a module
// kept loaded across hosts must not hold on to an earlier host's function.
int32_t MemoryBlockSize(REALmemoryBlock block) {
  if (!block) return -1;
  using SizeService = int32_t (*)(REALmemoryBlock);
  auto size = reinterpret_cast<SizeService>(ResolveHostService("REALMemoryBlockGetSize"));
  return size ? size(block) : -1;
}

const void *BlockBytes(REALmemoryBlock block, size_t bytes) {
  if (!block) return nullptr;
  void *address = memoryBlockGetPtr(block);
  if (!address) return nullptr;
  int32_t size = MemoryBlockSize(block);
  if (size >= 0 && size_t(size) < bytes) return nullptr;
  return address;
}
