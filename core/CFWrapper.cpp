#include "core/CFWrapper.h"

#include <cstring>

#include "host/HostServices.h"

namespace {

uint8_t *ObjectBytes(REALobject object) { return reinterpret_cast<uint8_t *>(object); }

bool HasCFWrapperTag(REALobject object) {
  static constexpr uint8_t kTagBytes[4] = {'R', 'B', 'C', 'F'};
  return std::memcmp(ObjectBytes(object) + kCFWrapperTagOffset, kTagBytes, sizeof kTagBytes) == 0;
}

}  // namespace

REALobject NewCFWrapper(CFTypeRef ref, const char *className, bool owned) {
  if (ref == 0) return nullptr;
  REALobject object = PluginNewInstance(className);
  if (!object || !HasCFWrapperTag(object)) {
    // Not a companion object after all: give both back rather than leak them.
    if (object) REALUnlockObject(object);
    if (owned) CFRelease(ref);
    return nullptr;
  }
  if (!owned) CFRetain(ref);
  std::memcpy(ObjectBytes(object) + kCFWrapperRefOffset, &ref, sizeof ref);
  ObjectBytes(object)[kCFWrapperReleaseOffset] = 1;
  return object;
}

REALobject NewCFWrapperRetaining(CFTypeRef ref, const char *className) {
  return NewCFWrapper(ref, className, false);
}

CFTypeRef CFWrapperRef(REALobject object) {
  if (!object || !HasCFWrapperTag(object)) return 0;
  CFTypeRef ref;
  std::memcpy(&ref, ObjectBytes(object) + kCFWrapperRefOffset, sizeof ref);
  return ref;
}
