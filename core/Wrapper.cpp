/*
 * Makes host objects that own one platform reference, reads the reference back and gives it up,
 * and lays out class records for the host. A reference enters through WrapOwnedReference, which
 * uses CloseWrapper to empty the new object first, and leaves through CloseWrapper. Finding the
 * data relies on the offset the host keeps in the class record.
 */
#include "core/Wrapper.h"

#include "host/HostServices.h"

PropertyRecord kWrapperProperties[kWrapperPropertyCount] = {QOR_WRAPPER_PROPERTIES};

uint32_t WrapperHandleOf(REALobject object, const ClassRecord *dataClass) {
  if (!object) return 0;
  constexpr intptr_t kHostHeaderSize = 24;
  // A systemUse of 0 counts as no offset, so handle is then read at byte 24 + 4 = 28 of the
  // object.
  intptr_t offset = dataClass && dataClass->systemUse ? dataClass->systemUse : kHostHeaderSize;
  return reinterpret_cast<const WrapperData *>(reinterpret_cast<const uint8_t *>(object) + offset)
      ->handle;
}

REALobject WrapOwnedReference(uint32_t ref, const char *className, const ClassRecord &dataClass,
                              void (*release)(uint32_t)) {
  if (ref == 0) return nullptr;
  REALobject object = PluginNewInstance(className);
  if (!object) {
    release(ref);
    return nullptr;
  }
  WrapperData *wrapper = InstanceData<WrapperData>(object, dataClass);
  CloseWrapper(wrapper, release);  // a constructor may have given the object a reference already
  wrapper->release = 1;
  wrapper->handle = ref;
  return object;
}

void CloseWrapper(WrapperData *wrapper, void (*release)(uint32_t)) {
  if (!wrapper) return;
  // A handle held without release set is only lent, so it is cleared but not given back.
  if (wrapper->release && wrapper->handle != 0) release(wrapper->handle);
  wrapper->handle = 0;
}

// The record points into the caller's arrays without copying them, so they must outlive it. An
// empty part becomes a null table with count 0.
ClassRecord ClassRecordOf(const ClassParts &parts) {
  return {
      .name = parts.name,
      .superName = parts.superName,
      .dataSize = parts.dataSize,
      .constructor = reinterpret_cast<void *>(parts.constructor),
      .destructor = reinterpret_cast<void *>(parts.destructor),
      .properties = parts.properties.empty() ? nullptr : parts.properties.data(),
      .propertyCount = intptr_t(parts.properties.size()),
      .methods = parts.methods.empty() ? nullptr : parts.methods.data(),
      .methodCount = intptr_t(parts.methods.size()),
      .events = parts.events.empty() ? nullptr : parts.events.data(),
      .eventCount = intptr_t(parts.events.size()),
      .constants = parts.constants.empty() ? nullptr : parts.constants.data(),
      .constantCount = intptr_t(parts.constants.size()),
      .flags = parts.flags,
  };
}
