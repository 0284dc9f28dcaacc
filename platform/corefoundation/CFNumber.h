// Numbers and the two booleans.
#pragma once
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

typedef CFIndex CFNumberType;
enum {
  kCFNumberSInt8Type = 1,
  kCFNumberSInt16Type = 2,
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
  kCFNumberCharType = 7,
  kCFNumberShortType = 8,
  kCFNumberIntType = 9,
  kCFNumberLongType = 10,
  kCFNumberLongLongType = 11,
  kCFNumberFloatType = 12,
  kCFNumberDoubleType = 13,
  kCFNumberCFIndexType = 14,
  kCFNumberNSIntegerType = 15,
  kCFNumberCGFloatType = 16,  // a 32-bit float on this platform
  kCFNumberMaxType = 16,
};

QOR_API CFTypeID CFNumberGetTypeID(void);
// none for an unknown type or a NULL value pointer.
QOR_API CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void *valuePtr);
// The number's storage type: kCFNumberSInt8/16/32/64Type or kCFNumberFloat32/64Type (a number
// made with kCFNumberIntType answers kCFNumberSInt32Type); 0 for none.
QOR_API CFNumberType CFNumberGetType(CFNumberRef number);
QOR_API CFIndex CFNumberGetByteSize(CFNumberRef number);
QOR_API Boolean CFNumberIsFloatType(CFNumberRef number);
// Stores the value converted to type; false if the conversion lost anything (the stored value
// is then the nearest one) or there is no number.
QOR_API Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void *valuePtr);
QOR_API CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void *context);

QOR_API CFTypeID CFBooleanGetTypeID(void);
// The two immortal booleans.
QOR_API CFBooleanRef QorCFBooleanTrue(void);
QOR_API CFBooleanRef QorCFBooleanFalse(void);
#define kCFBooleanTrue (QorCFBooleanTrue())
#define kCFBooleanFalse (QorCFBooleanFalse())
QOR_API Boolean CFBooleanGetValue(CFBooleanRef boolean);

QOR_END_C
