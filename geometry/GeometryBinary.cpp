#include <bit>
#include <cstring>

#include "core/Conversions.h"
#include "geometry/Geometry.h"

REALmemoryBlock BigEndianFloatBlock(const CGFloat *values, size_t count) {
  constexpr size_t kMaxFloats = 6;
  if (count > kMaxFloats) count = kMaxFloats;
  uint8_t bytes[kMaxFloats * 4];
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits = std::bit_cast<uint32_t>(values[i]);
    bytes[4 * i + 0] = static_cast<uint8_t>(bits >> 24);
    bytes[4 * i + 1] = static_cast<uint8_t>(bits >> 16);
    bytes[4 * i + 2] = static_cast<uint8_t>(bits >> 8);
    bytes[4 * i + 3] = static_cast<uint8_t>(bits);
  }
  return MemoryBlockFromBytes(bytes, static_cast<int32_t>(count * 4));
}
