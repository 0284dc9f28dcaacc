// Plug-in data inside host objects, and the wrapper record most classes keep there.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/HostTypes.h"

// The start of a class's data inside an instance: the object's address plus the offset the
// host wrote into that class's record. Subclasses that add no data use the record of the class
// that declares it.
template <class Data>
Data *InstanceData(REALobject object, const ClassRecord &dataClass) {
  return reinterpret_cast<Data *>(reinterpret_cast<uint8_t *>(object) + dataClass.systemUse);
}

// The first eight bytes of a wrapper class's data. Host code reads and assigns both fields
// through the host's own accessors ("Release" at byte 0, "Handle" at byte 4).
struct WrapperData {
  uint8_t release;  // true: the object owns one reference to handle
  uint8_t reserved[3];
  uint32_t handle;  // a platform reference; 0 is none
};
static_assert(offsetof(WrapperData, release) == 0 && offsetof(WrapperData, handle) == 4);

inline constexpr intptr_t kReleaseOffset = offsetof(WrapperData, release);
inline constexpr intptr_t kHandleOffset = offsetof(WrapperData, handle);

// The "Release" and "Handle" property rows of a wrapper class.
#define QOR_WRAPPER_PROPERTIES                                                                  \
  {nullptr,        "Release",      "Boolean", 0, kFieldAccessor,                                \
   kFieldAccessor, kReleaseOffset, nullptr,   0, nullptr},                                      \
  {                                                                                             \
    nullptr, "Handle", "Integer", 0, kFieldAccessor, kFieldAccessor, kHandleOffset, nullptr, 0, \
        nullptr                                                                                 \
  }

// Wraps ref into a new instance of className whose wrapper record lies in dataClass's data
// (the class itself, or the ancestor that declares the data). nil for ref 0 or when the host
// makes no instance; the caller then still owns ref.
REALobject NewWrapperObject(const char *className, const ClassRecord &dataClass, uint32_t ref,
                            bool release);

// Gives back the reference the wrapper owns (with releaseFunction of its type) and clears
// Handle; a second call does nothing. The destructors and "Close" methods of wrapper classes.
void CloseWrapper(WrapperData *wrapper, void (*releaseFunction)(uint32_t ref));
