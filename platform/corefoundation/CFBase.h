// CoreFoundation base types, as this platform has them: every object is named by a 32-bit
// reference issued by one process-wide table (RefTable.h), never by an address. A reference that
// was never issued, whose object is gone, or that names an object of another type behaves as
// NULL does on the real platform.
#pragma once
#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define QOR_EXTERN_C extern "C"
#define QOR_BEGIN_C extern "C" {
#define QOR_END_C }
#else
#define QOR_EXTERN_C
#define QOR_BEGIN_C
#define QOR_END_C
#endif
#define QOR_API __attribute__((visibility("default")))

QOR_BEGIN_C

typedef uint8_t Boolean;
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint16_t UniChar;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef uint32_t CFStringEncoding;
typedef unsigned long CFOptionFlags;

typedef struct CFRange {
  CFIndex location;
  CFIndex length;
} CFRange;
static inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
  CFRange r = {location, length};
  return r;
}

// A reference of the process-wide table; 0 is none.
typedef uint32_t CFTypeRef;
typedef uint32_t CFStringRef;
typedef uint32_t CFMutableStringRef;
typedef uint32_t CFURLRef;
typedef uint32_t CFDataRef;
typedef uint32_t CFMutableDataRef;
typedef uint32_t CFNumberRef;
typedef uint32_t CFBooleanRef;
typedef uint32_t CFArrayRef;
typedef uint32_t CFMutableArrayRef;
typedef uint32_t CFDictionaryRef;
typedef uint32_t CFMutableDictionaryRef;
typedef uint32_t CFAllocatorRef;  // always 0: the default allocator

#define kCFAllocatorDefault ((CFAllocatorRef)0)
#define kCFNotFound ((CFIndex)-1)

typedef enum {
  kCFCompareLessThan = -1,
  kCFCompareEqualTo = 0,
  kCFCompareGreaterThan = 1
} CFComparisonResult;

QOR_API CFTypeRef CFRetain(CFTypeRef cf);
// Gives back one reference given out; an object with none out (only other platform objects
// keep it) refuses the release and stays.
QOR_API void CFRelease(CFTypeRef cf);
// Everything that keeps the object alive: the references given out (created, copied, retained)
// plus the holds of the platform objects that use it (a context on its colour spaces, an array
// on its values...); 0 for none, the largest CFIndex for an immortal object.
QOR_API CFIndex CFGetRetainCount(CFTypeRef cf);
QOR_API CFTypeID CFGetTypeID(CFTypeRef cf);
QOR_API Boolean CFEqual(CFTypeRef a, CFTypeRef b);
QOR_API CFHashCode CFHash(CFTypeRef cf);
// One line describing the object, on standard error.
QOR_API void CFShow(CFTypeRef cf);
// Whether the object is one of the mutable kind (CFStringCreateMutable, CFDataCreateMutable,
// CFArrayCreateMutable, CFDictionaryCreateMutable and their copies); false for none.
QOR_API Boolean QorCFIsMutable(CFTypeRef cf);
// Number of live objects in the reference table (for leak accounting); immortal objects
// (constant strings, the booleans) are not counted.
QOR_API CFIndex QorCFLiveObjectCount(void);

QOR_END_C
