#include "core/Wrapper.h"

#include "host/HostServices.h"

REALobject NewWrapperObject(const char *className, const ClassRecord &dataClass, uint32_t ref,
                            bool release) {
  if (ref == 0) return nullptr;
  REALobject object = PluginNewInstance(className);
  if (!object) return nullptr;
  WrapperData *wrapper = InstanceData<WrapperData>(object, dataClass);
  wrapper->release = release ? 1 : 0;
  wrapper->handle = ref;
  return object;
}

void CloseWrapper(WrapperData *wrapper, void (*releaseFunction)(uint32_t ref)) {
  if (!wrapper) return;
  if (wrapper->release && wrapper->handle != 0 && releaseFunction) releaseFunction(wrapper->handle);
  wrapper->handle = 0;
}
