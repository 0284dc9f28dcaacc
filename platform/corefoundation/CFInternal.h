// The CoreFoundation object types of this platform and the helpers their files share. Internal
// to platform/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "corefoundation/CoreFoundation.h"
#include "corefoundation/RefTable.h"

namespace qor {

// The layer CoreFoundation's refusals name (a bad reference, an immutable object asked to change,
// text that does not convert...).
constexpr char kCFLayer[] = "corefoundation";

// A range of a sequence of count elements is usable only if it lies wholly inside it.
inline bool RangeInside(CFRange range, CFIndex count) {
  return range.location >= 0 && range.length >= 0 && range.location <= count &&
         range.length <= count - range.location;
}

struct StringObject : RefObject {
  static constexpr CFTypeID kType = kTypeString;
  StringObject(std::u16string units, bool isMutable)
      : RefObject(kType), units(std::move(units)), isMutable(isMutable) {}
  bool equals(const RefObject &other) const override;
  CFHashCode hash() const override;
  std::string describe() const override;
  const char *typeName() const override { return "CFString"; }
  bool mutableObject() const override { return isMutable; }

  std::u16string units;
  bool isMutable;
};

struct DataObject : RefObject {
  static constexpr CFTypeID kType = kTypeData;
  DataObject(std::vector<UInt8> bytes, bool isMutable)
      : RefObject(kType), bytes(std::move(bytes)), isMutable(isMutable) {}
  bool equals(const RefObject &other) const override;
  CFHashCode hash() const override;
  std::string describe() const override;
  const char *typeName() const override { return "CFData"; }
  bool mutableObject() const override { return isMutable; }

  std::vector<UInt8> bytes;
  bool isMutable;
};

// UTF-16 <-> encodings (CFStringEncoding.cpp).
namespace text {
// Decodes bytes; false if they are not valid in the encoding or it is unknown.
bool Decode(const UInt8 *bytes, size_t length, CFStringEncoding encoding, bool external,
            std::u16string &out);
// Encodes units as CFStringGetBytes does (see CFString.h).
CFIndex Encode(const char16_t *units, CFIndex count, CFStringEncoding encoding, UInt8 lossByte,
               bool external, UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen);
bool Known(CFStringEncoding encoding);
// Bytes of one code unit of the encoding (1 for byte encodings and UTF-8).
int UnitSize(CFStringEncoding encoding);
CFIndex MaximumSize(CFIndex length, CFStringEncoding encoding);
// UTF-8 for display: unpaired surrogates become U+FFFD.
std::string ToUTF8Lossy(const std::u16string &units);
// Strict UTF-8 <-> UTF-16.
bool FromUTF8(const char *bytes, size_t length, std::u16string &out);
bool ToUTF8(const std::u16string &units, std::string &out);
}  // namespace text

// A new CFString of units (the caller owns it).
CFStringRef NewString(std::u16string units, bool isMutable = false);
// The string's text as strict UTF-8; false for none or unpaired surrogates.
bool StringToUTF8(CFStringRef str, std::string &out);

}  // namespace qor
