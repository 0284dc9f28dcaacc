#include <utf8proc.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "corefoundation/CFInternal.h"

namespace qor {
namespace {

StringObject *StringFor(CFStringRef str) {
  return ObjectFor<StringObject>(str, kCFLayer, "not a CFString");
}

StringObject *MutableStringFor(CFMutableStringRef str) {
  return MutableObjectFor<StringObject>(str, kCFLayer, "not a CFString", "CFString is immutable");
}

bool IsSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Runs utf8proc over text. Unpaired surrogates cannot pass through UTF-8, so the text is mapped
// in the runs between them, and they stay where they are.
bool MapText(const std::u16string &in, utf8proc_option_t options, std::u16string &out) {
  out.clear();
  size_t i = 0, n = in.size();
  while (i < n) {
    size_t start = i;
    while (i < n) {
      char16_t u = in[i];
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF)
        i += 2;
      else if (IsSurrogate(u))
        break;
      else
        ++i;
    }
    if (i > start) {
      std::string utf8;
      text::ToUTF8(in.substr(start, i - start), utf8);
      utf8proc_uint8_t *mapped = nullptr;
      utf8proc_ssize_t length =
          utf8proc_map(reinterpret_cast<const utf8proc_uint8_t *>(utf8.data()),
                       static_cast<utf8proc_ssize_t>(utf8.size()), &mapped, options);
      if (length < 0) {
        Refuse(kCFLayer, "utf8proc refused the text");
        return false;
      }
      std::u16string part;
      bool ok = text::FromUTF8(reinterpret_cast<char *>(mapped), length, part);
      std::free(mapped);
      if (!ok) return false;
      out += part;
    }
    if (i < n) out += in[i++];  // an unpaired surrogate
  }
  return true;
}

bool IsDigit(char16_t u) { return u >= '0' && u <= '9'; }

// Literal order of UTF-16 units; with numeric on, runs of ASCII digits compare by their value.
int CompareUnits(const std::u16string &a, const std::u16string &b, bool numeric) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (numeric && IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      for (; si < ei; ++si, ++sj)
        if (a[si] != b[sj]) return a[si] < b[sj] ? -1 : 1;
      i = ei, j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i, ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

bool StringObject::equals(const RefObject &other) const {
  return units == static_cast<const StringObject &>(other).units;
}

CFHashCode StringObject::hash() const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the code units
  for (char16_t u : units) h = (h ^ u) * 1099511628211ull;
  return static_cast<CFHashCode>(h);
}

std::string StringObject::describe() const { return text::ToUTF8Lossy(units); }

CFStringRef NewString(std::u16string units, bool isMutable) {
  return Make<StringObject>(std::move(units), isMutable);
}

bool StringToUTF8(CFStringRef str, std::string &out) {
  StringObject *s = StringFor(str);
  return s && text::ToUTF8(s->units, out);
}

}  // namespace qor

using namespace qor;

extern "C" {

CFTypeID CFStringGetTypeID(void) { return kTypeString; }

CFStringRef QorCFStringMakeConstant(const char *literal) {
  if (!literal) return 0;
  // Never destroyed: constant strings outlive every static destructor that might use them.
  static auto *constants = new std::unordered_map<std::string, CFStringRef>;
  std::string key(literal);
  auto found = constants->find(key);
  if (found != constants->end()) return found->second;
  std::u16string units;
  // A constant is UTF-8 text, or none: bytes that are not are never read as another encoding.
  if (!text::FromUTF8(key.data(), key.size(), units)) {
    Refuse(kCFLayer, "constant string is not UTF-8");
    return 0;
  }
  CFStringRef ref = NewString(std::move(units));
  if (!ref) return 0;
  MakeImmortal(Lookup(ref));
  (*constants)[key] = ref;
  return ref;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8 *bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation) {
  std::u16string units;
  if (numBytes < 0 || !text::Decode(bytes, static_cast<size_t>(numBytes), encoding,
                                    isExternalRepresentation, units)) {
    Refuse(kCFLayer, "bytes are not text in the encoding");
    return 0;
  }
  return NewString(std::move(units));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr,
                                      CFStringEncoding encoding) {
  if (!cStr) {
    Refuse(kCFLayer, "no C string");
    return 0;
  }
  return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8 *>(cStr),
                                 static_cast<CFIndex>(std::strlen(cStr)), encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *chars, CFIndex numChars) {
  if (numChars < 0 || (numChars > 0 && !chars)) {
    Refuse(kCFLayer, "bad characters");
    return 0;
  }
  return NewString(
      std::u16string(reinterpret_cast<const char16_t *>(chars), static_cast<size_t>(numChars)));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) {
  StringObject *s = StringFor(str);
  if (!s) return 0;
  // An immutable string is its own copy.
  if (!s->isMutable) return CFRetain(str);
  return NewString(s->units);
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
  StringObject *s = StringFor(str);
  if (!s) return 0;
  if (!RangeInside(range, static_cast<CFIndex>(s->units.size()))) {
    Refuse(kCFLayer, "range outside the string");
    return 0;
  }
  return NewString(s->units.substr(range.location, range.length));
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
  return NewString(std::u16string(), true);
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef str) {
  StringObject *s = StringFor(str);
  return s ? NewString(s->units, true) : 0;
}

CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef, CFStringRef str,
                                               CFStringEncoding encoding, UInt8 lossByte) {
  StringObject *s = StringFor(str);
  if (!s) return 0;
  CFIndex length = static_cast<CFIndex>(s->units.size());
  CFIndex size = text::MaximumSize(length, encoding);
  if (size < 0) {
    Refuse(kCFLayer, "unknown encoding");
    return 0;
  }
  std::vector<UInt8> bytes(static_cast<size_t>(size) + 4);
  CFIndex used = 0;
  CFIndex converted = text::Encode(s->units.data(), length, encoding, lossByte, true, bytes.data(),
                                   static_cast<CFIndex>(bytes.size()), &used);
  if (converted != length) {
    Refuse(kCFLayer, "text does not fit the encoding");
    return 0;
  }
  bytes.resize(used);
  return Make<DataObject>(std::move(bytes), false);
}

CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data,
                                                     CFStringEncoding encoding) {
  DataObject *d = LookupAs<DataObject>(data);
  if (!d) {
    Refuse(kCFLayer, "not a CFData");
    return 0;
  }
  return CFStringCreateWithBytes(alloc, d->bytes.data(), static_cast<CFIndex>(d->bytes.size()),
                                 encoding, true);
}

CFIndex CFStringGetLength(CFStringRef str) {
  StringObject *s = StringFor(str);
  return s ? static_cast<CFIndex>(s->units.size()) : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef str, CFIndex idx) {
  StringObject *s = StringFor(str);
  if (!s || idx < 0 || idx >= static_cast<CFIndex>(s->units.size())) {
    Refuse(kCFLayer, "character index outside the string");
    return 0;
  }
  return s->units[idx];
}

void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar *buffer) {
  StringObject *s = StringFor(str);
  if (!s || !buffer || range.location < 0 || range.length <= 0) return;
  CFIndex length = static_cast<CFIndex>(s->units.size());
  if (range.location >= length) return;
  CFIndex count = std::min(range.length, length - range.location);
  std::memcpy(buffer, s->units.data() + range.location, static_cast<size_t>(count) * 2);
}

const UniChar *CFStringGetCharactersPtr(CFStringRef str) {
  StringObject *s = StringFor(str);
  return s ? reinterpret_cast<const UniChar *>(s->units.c_str()) : nullptr;
}

const char *CFStringGetCStringPtr(CFStringRef, CFStringEncoding) { return nullptr; }

Boolean CFStringGetCString(CFStringRef str, char *buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
  if (!buffer || bufferSize <= 0) return false;
  buffer[0] = 0;
  StringObject *s = StringFor(str);
  if (!s) return false;
  CFIndex terminator = text::UnitSize(encoding);
  if (bufferSize < terminator) return false;
  CFIndex length = static_cast<CFIndex>(s->units.size()), used = 0;
  CFIndex converted =
      text::Encode(s->units.data(), length, encoding, 0, false, reinterpret_cast<UInt8 *>(buffer),
                   bufferSize - terminator, &used);
  if (converted != length) {
    Refuse(kCFLayer, "text does not fit the buffer or the encoding");
    std::memset(buffer, 0, static_cast<size_t>(terminator));
    return false;
  }
  std::memset(buffer + used, 0, static_cast<size_t>(terminator));
  return true;
}

CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8 *buffer, CFIndex maxBufLen,
                         CFIndex *usedBufLen) {
  if (usedBufLen) *usedBufLen = 0;
  StringObject *s = StringFor(str);
  if (!s) return 0;
  if (!RangeInside(range, static_cast<CFIndex>(s->units.size()))) {
    Refuse(kCFLayer, "range outside the string");
    return 0;
  }
  CFIndex converted =
      text::Encode(s->units.data() + range.location, range.length, encoding, lossByte,
                   isExternalRepresentation, buffer, maxBufLen, usedBufLen);
  if (converted < range.length) Refuse(kCFLayer, "text does not fit the buffer or the encoding");
  return converted;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  return text::MaximumSize(length, encoding);
}

Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding) { return text::Known(encoding); }

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options) {
  StringObject *x = StringFor(a), *y = StringFor(b);
  // none sorts before any string, so that sorting with a bad reference stays a total order.
  if (!x || !y)
    return !x && !y ? kCFCompareEqualTo : !x ? kCFCompareLessThan : kCFCompareGreaterThan;
  int mapping = 0;
  if (options & kCFCompareNonliteral) mapping |= UTF8PROC_DECOMPOSE | UTF8PROC_STABLE;
  if (options & kCFCompareCaseInsensitive) mapping |= UTF8PROC_CASEFOLD;
  if (options & kCFCompareDiacriticInsensitive)
    mapping |= UTF8PROC_DECOMPOSE | UTF8PROC_STABLE | UTF8PROC_STRIPMARK;
  if (options & kCFCompareWidthInsensitive)
    mapping |= UTF8PROC_DECOMPOSE | UTF8PROC_STABLE | UTF8PROC_COMPAT;
  bool numeric = options & kCFCompareNumerically;
  std::u16string mx, my;
  bool mapped = mapping && MapText(x->units, static_cast<utf8proc_option_t>(mapping), mx) &&
                MapText(y->units, static_cast<utf8proc_option_t>(mapping), my);
  int order = mapped ? CompareUnits(mx, my, numeric) : CompareUnits(x->units, y->units, numeric);
  // Strings that differ only in what the options ignore still order, when forced to.
  if (order == 0 && mapped && (options & kCFCompareForcedOrdering))
    order = CompareUnits(x->units, y->units, numeric);
  return order < 0 ? kCFCompareLessThan : order > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

Boolean CFStringHasPrefix(CFStringRef str, CFStringRef prefix) {
  StringObject *s = StringFor(str), *p = StringFor(prefix);
  return s && p && s->units.starts_with(p->units);
}

Boolean CFStringHasSuffix(CFStringRef str, CFStringRef suffix) {
  StringObject *s = StringFor(str), *p = StringFor(suffix);
  return s && p && s->units.ends_with(p->units);
}

void CFStringAppend(CFMutableStringRef str, CFStringRef appended) {
  StringObject *s = MutableStringFor(str), *a = StringFor(appended);
  if (!s || !a) return;
  if (s == a) {
    std::u16string copy = a->units;
    s->units += copy;
  } else {
    s->units += a->units;
  }
}

void CFStringAppendCharacters(CFMutableStringRef str, const UniChar *chars, CFIndex numChars) {
  StringObject *s = MutableStringFor(str);
  if (!s || numChars <= 0 || !chars) return;
  s->units.append(reinterpret_cast<const char16_t *>(chars), static_cast<size_t>(numChars));
}

void CFStringAppendCString(CFMutableStringRef str, const char *cStr, CFStringEncoding encoding) {
  StringObject *s = MutableStringFor(str);
  if (!s || !cStr) return;
  std::u16string units;
  if (!text::Decode(reinterpret_cast<const UInt8 *>(cStr), std::strlen(cStr), encoding, false,
                    units)) {
    Refuse(kCFLayer, "bytes are not text in the encoding");
    return;
  }
  s->units += units;
}

void CFStringNormalize(CFMutableStringRef str, CFStringNormalizationForm form) {
  StringObject *s = MutableStringFor(str);
  if (!s) return;
  int options = UTF8PROC_STABLE;
  switch (form) {
    case kCFStringNormalizationFormD:
      options |= UTF8PROC_DECOMPOSE;
      break;
    case kCFStringNormalizationFormKD:
      options |= UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT;
      break;
    case kCFStringNormalizationFormC:
      options |= UTF8PROC_COMPOSE;
      break;
    case kCFStringNormalizationFormKC:
      options |= UTF8PROC_COMPOSE | UTF8PROC_COMPAT;
      break;
    default:
      Refuse(kCFLayer, "unknown normalization form");
      return;
  }
  std::u16string normalized;
  if (MapText(s->units, static_cast<utf8proc_option_t>(options), normalized))
    s->units = std::move(normalized);
}

}  // extern "C"
