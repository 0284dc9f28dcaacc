// Small helpers shared by the CoreFoundation tests.
#pragma once
#include <string>

#include "corefoundation/CoreFoundation.h"
#include "corefoundation/RefTable.h"

namespace cftest {

// An object that counts its destructions, to see exactly when containers let go.
struct Probe : qor::RefObject {
  static constexpr CFTypeID kType = qor::kTypeFirstNonCF + 2000;
  explicit Probe(int *destroyed) : RefObject(kType), destroyed(destroyed) {}
  ~Probe() override { ++*destroyed; }
  const char *typeName() const override { return "Probe"; }
  int *destroyed;
};

inline CFTypeRef NewProbe(int *destroyed) { return qor::Make<Probe>(destroyed); }

inline CFStringRef Str(const char *utf8) {
  return CFStringCreateWithCString(0, utf8, kCFStringEncodingUTF8);
}

// The string's text in UTF-8; "<none>" when it cannot be had.
inline std::string Text(CFStringRef s) {
  char buffer[1024];
  return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<none>";
}

inline std::u16string Units(CFStringRef s) {
  std::u16string units(static_cast<size_t>(CFStringGetLength(s)), u'\0');
  CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)),
                        reinterpret_cast<UniChar *>(units.data()));
  return units;
}

}  // namespace cftest
