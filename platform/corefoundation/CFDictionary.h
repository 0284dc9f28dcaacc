// Key-value collections of references. The key callbacks decide how keys are held, compared and
// hashed (kCFTypeDictionaryKeyCallBacks: retained, CFEqual, CFHash), the value callbacks how
// values are held (kCFTypeDictionaryValueCallBacks: retained); NULL callbacks store plain values
// and compare keys by identity.
#pragma once
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

typedef CFTypeRef (*CFDictionaryRetainCallBack)(CFAllocatorRef allocator, CFTypeRef value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator, CFTypeRef value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(CFTypeRef value);
typedef Boolean (*CFDictionaryEqualCallBack)(CFTypeRef value1, CFTypeRef value2);
typedef CFHashCode (*CFDictionaryHashCallBack)(CFTypeRef value);

typedef struct CFDictionaryKeyCallBacks {
  CFIndex version;  // 0
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
  CFDictionaryHashCallBack hash;
} CFDictionaryKeyCallBacks;

typedef struct CFDictionaryValueCallBacks {
  CFIndex version;  // 0
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
} CFDictionaryValueCallBacks;

QOR_API extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
QOR_API extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

typedef void (*CFDictionaryApplierFunction)(CFTypeRef key, CFTypeRef value, void *context);

QOR_API CFTypeID CFDictionaryGetTypeID(void);

// Later duplicates of a key replace earlier ones.
QOR_API CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const CFTypeRef *keys,
                                           const CFTypeRef *values, CFIndex numValues,
                                           const CFDictionaryKeyCallBacks *keyCallBacks,
                                           const CFDictionaryValueCallBacks *valueCallBacks);
QOR_API CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef alloc, CFDictionaryRef dict);
// capacity is a hint only (0: no limit); the dictionary grows as needed.
QOR_API CFMutableDictionaryRef CFDictionaryCreateMutable(
    CFAllocatorRef alloc, CFIndex capacity, const CFDictionaryKeyCallBacks *keyCallBacks,
    const CFDictionaryValueCallBacks *valueCallBacks);
QOR_API CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity,
                                                             CFDictionaryRef dict);

QOR_API CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
// The value, not retained; 0 when the key is absent.
QOR_API CFTypeRef CFDictionaryGetValue(CFDictionaryRef dict, CFTypeRef key);
QOR_API Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, CFTypeRef key,
                                              CFTypeRef *value);
QOR_API Boolean CFDictionaryContainsKey(CFDictionaryRef dict, CFTypeRef key);
QOR_API Boolean CFDictionaryContainsValue(CFDictionaryRef dict, CFTypeRef value);
// Fills keys and values (either may be NULL) with count entries each, in the same order.
QOR_API void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, CFTypeRef *keys, CFTypeRef *values);
// Calls applier for each entry, in insertion order; the dictionary must not change meanwhile.
QOR_API void CFDictionaryApplyFunction(CFDictionaryRef dict, CFDictionaryApplierFunction applier,
                                       void *context);

// Mutation: these do nothing to immutable dictionaries.
QOR_API void CFDictionarySetValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value);
// Only if the key is absent.
QOR_API void CFDictionaryAddValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value);
// Only if the key is present.
QOR_API void CFDictionaryReplaceValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value);
QOR_API void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, CFTypeRef key);
QOR_API void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict);

QOR_END_C
