#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "corefoundation/CFInternal.h"

namespace qor {
namespace {

// A number keeps its value either as a 64-bit integer or as a double, whichever its type holds,
// and the storage type it was made with.
struct NumberObject : RefObject {
  static constexpr CFTypeID kType = kTypeNumber;
  NumberObject(CFNumberType type, int64_t i) : RefObject(kType), type(type), integer(i) {}
  NumberObject(CFNumberType type, double d)
      : RefObject(kType), type(type), isFloat(true), real(d) {}

  bool equals(const RefObject &other) const override {
    return CompareTo(static_cast<const NumberObject &>(other)) == 0;
  }
  CFHashCode hash() const override {
    if (!isFloat) return static_cast<CFHashCode>(integer);
    double whole;
    if (std::modf(real, &whole) == 0 && std::fabs(real) < 9.2e18)
      return static_cast<CFHashCode>(static_cast<int64_t>(real));
    uint64_t bits;
    std::memcpy(&bits, &real, sizeof bits);
    return static_cast<CFHashCode>(bits);
  }
  std::string describe() const override {
    if (!isFloat) return std::to_string(integer);
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", real);
    return text;
  }
  const char *typeName() const override { return "CFNumber"; }

  int CompareTo(const NumberObject &o) const {
    if (!isFloat && !o.isFloat) return integer < o.integer ? -1 : integer > o.integer;
    long double a = isFloat ? real : integer, b = o.isFloat ? o.real : o.integer;
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) - std::isnan(b);
    return a < b ? -1 : a > b;
  }

  CFNumberType type;
  bool isFloat = false;
  int64_t integer = 0;
  double real = 0;
};

struct BooleanObject : RefObject {
  static constexpr CFTypeID kType = kTypeBoolean;
  explicit BooleanObject(bool value) : RefObject(kType), value(value) {}
  std::string describe() const override { return value ? "true" : "false"; }
  const char *typeName() const override { return "CFBoolean"; }
  bool value;
};

// The storage type a requested type stands for, and its width in bytes.
CFNumberType StorageType(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
      return kCFNumberSInt64Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
    case kCFNumberCGFloatType:
      return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
      return kCFNumberFloat64Type;
    default:
      return 0;
  }
}

NumberObject *NumberFor(CFNumberRef number) {
  return ObjectFor<NumberObject>(number, kCFLayer, "not a CFNumber");
}

template <class T>
bool StoreInteger(const NumberObject &n, void *out) {
  using Limits = std::numeric_limits<T>;
  T value;
  bool exact;
  if (n.isFloat) {
    double d = n.real;
    if (std::isnan(d)) {
      value = 0, exact = false;
    } else if (d <= static_cast<double>(Limits::min())) {
      value = Limits::min(), exact = d == static_cast<double>(Limits::min());
    } else if (d >= static_cast<double>(Limits::max())) {
      // max() of 64 bits is not a double: as one it reads 2^63, already out of range.
      value = Limits::max(), exact = sizeof(T) < 8 && d == static_cast<double>(Limits::max());
    } else {
      value = static_cast<T>(d), exact = static_cast<double>(value) == d;
    }
  } else {
    int64_t i = n.integer;
    if (i < Limits::min())
      value = Limits::min(), exact = false;
    else if (i > Limits::max())
      value = Limits::max(), exact = false;
    else
      value = static_cast<T>(i), exact = true;
  }
  std::memcpy(out, &value, sizeof value);
  return exact;
}

// A number of the C type T read from value, kept as a 64-bit integer or a double.
template <class T>
CFNumberRef NewNumber(CFNumberType storage, const void *value) {
  T v;
  std::memcpy(&v, value, sizeof v);
  if constexpr (std::is_floating_point_v<T>)
    return Make<NumberObject>(storage, static_cast<double>(v));
  else
    return Make<NumberObject>(storage, static_cast<int64_t>(v));
}

template <class T>
bool StoreReal(const NumberObject &n, void *out) {
  T value = n.isFloat ? static_cast<T>(n.real) : static_cast<T>(n.integer);
  bool exact = n.isFloat ? (std::isnan(n.real) || static_cast<double>(value) == n.real)
                         : std::fabs(static_cast<long double>(value)) < 9.2e18L &&
                               static_cast<int64_t>(value) == n.integer;
  std::memcpy(out, &value, sizeof value);
  return exact;
}

}  // namespace
}  // namespace qor

using namespace qor;

extern "C" {

CFTypeID CFNumberGetTypeID(void) { return kTypeNumber; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void *valuePtr) {
  CFNumberType storage = StorageType(type);
  if (!storage || !valuePtr) {
    Refuse(kCFLayer, "bad CFNumber type or value");
    return 0;
  }
  switch (storage) {
    case kCFNumberSInt8Type:
      return NewNumber<int8_t>(storage, valuePtr);
    case kCFNumberSInt16Type:
      return NewNumber<int16_t>(storage, valuePtr);
    case kCFNumberSInt32Type:
      return NewNumber<int32_t>(storage, valuePtr);
    case kCFNumberSInt64Type:
      return NewNumber<int64_t>(storage, valuePtr);
    case kCFNumberFloat32Type:
      return NewNumber<float>(storage, valuePtr);
    default:
      return NewNumber<double>(storage, valuePtr);
  }
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  NumberObject *n = NumberFor(number);
  return n ? n->type : 0;
}

CFIndex CFNumberGetByteSize(CFNumberRef number) {
  switch (CFNumberGetType(number)) {
    case kCFNumberSInt8Type:
      return 1;
    case kCFNumberSInt16Type:
      return 2;
    case kCFNumberSInt32Type:
    case kCFNumberFloat32Type:
      return 4;
    case kCFNumberSInt64Type:
    case kCFNumberFloat64Type:
      return 8;
    default:
      return 0;
  }
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  NumberObject *n = NumberFor(number);
  return n && n->isFloat;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void *valuePtr) {
  NumberObject *n = NumberFor(number);
  if (!n || !valuePtr) return false;
  switch (StorageType(type)) {
    case kCFNumberSInt8Type:
      return StoreInteger<int8_t>(*n, valuePtr);
    case kCFNumberSInt16Type:
      return StoreInteger<int16_t>(*n, valuePtr);
    case kCFNumberSInt32Type:
      return StoreInteger<int32_t>(*n, valuePtr);
    case kCFNumberSInt64Type:
      return StoreInteger<int64_t>(*n, valuePtr);
    case kCFNumberFloat32Type:
      return StoreReal<float>(*n, valuePtr);
    case kCFNumberFloat64Type:
      return StoreReal<double>(*n, valuePtr);
    default:
      Refuse(kCFLayer, "bad CFNumber type");
      return false;
  }
}

CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void *) {
  NumberObject *x = NumberFor(a), *y = NumberFor(b);
  if (!x || !y)
    return !x && !y ? kCFCompareEqualTo : !x ? kCFCompareLessThan : kCFCompareGreaterThan;
  return static_cast<CFComparisonResult>(x->CompareTo(*y));
}

CFTypeID CFBooleanGetTypeID(void) { return kTypeBoolean; }

static CFBooleanRef ImmortalBoolean(bool value) {
  CFBooleanRef ref = Make<BooleanObject>(value);
  MakeImmortal(Lookup(ref));
  return ref;
}

CFBooleanRef QorCFBooleanTrue(void) {
  static CFBooleanRef ref = ImmortalBoolean(true);
  return ref;
}

CFBooleanRef QorCFBooleanFalse(void) {
  static CFBooleanRef ref = ImmortalBoolean(false);
  return ref;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  BooleanObject *b = LookupAs<BooleanObject>(boolean);
  if (!b) {
    Refuse(kCFLayer, "not a CFBoolean");
    return false;
  }
  return b->value;
}

}  // extern "C"
