// The registry behind QorBuffers.h, internal to platform/: an object that hands out memory, or
// draws into memory it was given, keeps one BufferRegistration per range, declared after what
// holds the memory, so that the range leaves the registry before the memory is freed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "corefoundation/CFBase.h"

namespace qor {

class BufferRegistration {
 public:
  BufferRegistration() = default;
  ~BufferRegistration() { reset(); }
  BufferRegistration(const BufferRegistration &) = delete;
  BufferRegistration &operator=(const BufferRegistration &) = delete;

  // [start, start + size) is memory `owner` allocated and hands out: a lookup of an address in it
  // finds it. Ranges handed out never overlap (they are distinct allocations).
  void handOut(const void *start, size_t size, CFTypeRef owner);
  // [start, start + size) is memory someone else allocated that `owner` draws into.
  void drawInto(const void *start, size_t size, CFTypeRef owner);
  // Leaves the registry (also done by the destructor).
  void reset();
  bool registered() const { return start_ != 0; }

 private:
  enum class Kind : uint8_t { kHandedOut, kDrawnInto };
  void add(Kind kind, const void *start, size_t size, CFTypeRef owner);
  Kind kind_ = Kind::kHandedOut;
  uintptr_t start_ = 0;
  CFTypeRef owner_ = 0;
};

}  // namespace qor
