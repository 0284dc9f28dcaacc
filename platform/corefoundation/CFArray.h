// Ordered collections of references. The callbacks given at creation decide what the array does
// with its values: kCFTypeArrayCallBacks retains on insert and releases on removal and compares
// by CFEqual; NULL callbacks store the references as plain values and compare them by identity.
#pragma once
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

typedef CFTypeRef (*CFArrayRetainCallBack)(CFAllocatorRef allocator, CFTypeRef value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, CFTypeRef value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(CFTypeRef value);
typedef Boolean (*CFArrayEqualCallBack)(CFTypeRef value1, CFTypeRef value2);
typedef struct CFArrayCallBacks {
  CFIndex version;  // 0
  CFArrayRetainCallBack retain;
  CFArrayReleaseCallBack release;
  CFArrayCopyDescriptionCallBack copyDescription;
  CFArrayEqualCallBack equal;
} CFArrayCallBacks;

QOR_API extern const CFArrayCallBacks kCFTypeArrayCallBacks;

typedef void (*CFArrayApplierFunction)(CFTypeRef value, void *context);

QOR_API CFTypeID CFArrayGetTypeID(void);

QOR_API CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const CFTypeRef *values, CFIndex numValues,
                                 const CFArrayCallBacks *callBacks);
QOR_API CFArrayRef CFArrayCreateCopy(CFAllocatorRef alloc, CFArrayRef array);
// capacity is a hint only (0: no limit); the array grows as needed.
QOR_API CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                               const CFArrayCallBacks *callBacks);
QOR_API CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity,
                                                   CFArrayRef array);

QOR_API CFIndex CFArrayGetCount(CFArrayRef array);
// The value, not retained; 0 for an index out of range.
QOR_API CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx);
QOR_API void CFArrayGetValues(CFArrayRef array, CFRange range, CFTypeRef *values);
QOR_API Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, CFTypeRef value);
QOR_API CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef array, CFRange range, CFTypeRef value);
// Calls applier for each value of range, in order.
QOR_API void CFArrayApplyFunction(CFArrayRef array, CFRange range, CFArrayApplierFunction applier,
                                  void *context);

// Mutation: these do nothing to immutable arrays or for indexes out of range.
QOR_API void CFArrayAppendValue(CFMutableArrayRef array, CFTypeRef value);
QOR_API void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex idx, CFTypeRef value);
// idx == count appends.
QOR_API void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex idx, CFTypeRef value);
QOR_API void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx);
QOR_API void CFArrayRemoveAllValues(CFMutableArrayRef array);

QOR_END_C
