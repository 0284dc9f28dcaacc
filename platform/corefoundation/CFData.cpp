#include <cstring>

#include "corefoundation/CFInternal.h"

namespace qor {
namespace {

DataObject *DataFor(CFDataRef data) {
  return ObjectFor<DataObject>(data, kCFLayer, "not a CFData");
}

DataObject *MutableDataFor(CFMutableDataRef data) {
  return MutableObjectFor<DataObject>(data, kCFLayer, "not a CFData", "CFData is immutable");
}

// Lengths beyond this are refused rather than attempted.
constexpr CFIndex kMaxDataLength = static_cast<CFIndex>(1) << 40;

}  // namespace

bool DataObject::equals(const RefObject &other) const {
  return bytes == static_cast<const DataObject &>(other).bytes;
}

CFHashCode DataObject::hash() const {
  uint64_t h = 1469598103934665603ull;
  size_t n = std::min<size_t>(bytes.size(), 80);  // a prefix is enough to spread buckets
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return static_cast<CFHashCode>(h ^ bytes.size());
}

std::string DataObject::describe() const { return "length = " + std::to_string(bytes.size()); }

}  // namespace qor

using namespace qor;

extern "C" {

CFTypeID CFDataGetTypeID(void) { return kTypeData; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8 *bytes, CFIndex length) {
  if (length < 0 || (length > 0 && !bytes) || length > kMaxDataLength) {
    Refuse(kCFLayer, "bad bytes for CFData");
    return 0;
  }
  return Make<DataObject>(std::vector<UInt8>(bytes, bytes + length), false);
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef data) {
  DataObject *d = DataFor(data);
  if (!d) return 0;
  if (!d->isMutable) return CFRetain(data);
  return Make<DataObject>(d->bytes, false);
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex) {
  return Make<DataObject>(std::vector<UInt8>(), true);
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef data) {
  DataObject *d = DataFor(data);
  return d ? Make<DataObject>(d->bytes, true) : 0;
}

CFIndex CFDataGetLength(CFDataRef data) {
  DataObject *d = DataFor(data);
  return d ? static_cast<CFIndex>(d->bytes.size()) : 0;
}

const UInt8 *CFDataGetBytePtr(CFDataRef data) {
  DataObject *d = DataFor(data);
  return d && !d->bytes.empty() ? d->bytes.data() : nullptr;
}

UInt8 *CFDataGetMutableBytePtr(CFMutableDataRef data) {
  DataObject *d = MutableDataFor(data);
  return d && !d->bytes.empty() ? d->bytes.data() : nullptr;
}

void CFDataGetBytes(CFDataRef data, CFRange range, UInt8 *buffer) {
  DataObject *d = DataFor(data);
  if (!d || !buffer || range.location < 0 || range.length <= 0) return;
  CFIndex length = static_cast<CFIndex>(d->bytes.size());
  if (range.location >= length) return;
  CFIndex count = std::min(range.length, length - range.location);
  std::memcpy(buffer, d->bytes.data() + range.location, static_cast<size_t>(count));
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length) {
  DataObject *d = MutableDataFor(data);
  if (!d) return;
  if (length < 0 || length > kMaxDataLength) {
    Refuse(kCFLayer, "bad CFData length");
    return;
  }
  d->bytes.resize(static_cast<size_t>(length));
}

void CFDataIncreaseLength(CFMutableDataRef data, CFIndex extraLength) {
  DataObject *d = MutableDataFor(data);
  if (!d) return;
  if (extraLength < 0 || extraLength > kMaxDataLength) {
    Refuse(kCFLayer, "bad CFData length");
    return;
  }
  CFDataSetLength(data, static_cast<CFIndex>(d->bytes.size()) + extraLength);
}

void CFDataAppendBytes(CFMutableDataRef data, const UInt8 *bytes, CFIndex length) {
  DataObject *d = MutableDataFor(data);
  if (!d || length <= 0 || !bytes) return;
  if (length > kMaxDataLength) {
    Refuse(kCFLayer, "bad CFData length");
    return;
  }
  // bytes may point into the buffer itself, which the insert may move.
  std::vector<UInt8> copy(bytes, bytes + length);
  d->bytes.insert(d->bytes.end(), copy.begin(), copy.end());
}

void CFDataReplaceBytes(CFMutableDataRef data, CFRange range, const UInt8 *newBytes,
                        CFIndex newLength) {
  DataObject *d = MutableDataFor(data);
  if (!d) return;
  if (!RangeInside(range, static_cast<CFIndex>(d->bytes.size())) || newLength < 0 ||
      (newLength > 0 && !newBytes) || newLength > kMaxDataLength) {
    Refuse(kCFLayer, "bad CFData replacement");
    return;
  }
  std::vector<UInt8> copy(newBytes, newBytes + newLength);
  auto at = d->bytes.begin() + range.location;
  at = d->bytes.erase(at, at + range.length);
  d->bytes.insert(at, copy.begin(), copy.end());
}

void CFDataDeleteBytes(CFMutableDataRef data, CFRange range) {
  CFDataReplaceBytes(data, range, nullptr, 0);
}

}  // extern "C"
