// The module's entry: resolve the host's services, announce the version, register the classes.
#include "CompanionObject.h"

namespace qorcf {
void RegisterStringClass();
void RegisterDictionaryClass();
void RegisterArrayClass();
void RegisterDataClass();
void RegisterURLClass();

namespace {

using Resolver = void *(*)(const char *name);

template <class F>
void Resolve(Resolver resolve, F &slot, const char *name) {
  slot = reinterpret_cast<F>(resolve(name));
}

}  // namespace
}  // namespace qorcf

extern "C" __attribute__((visibility("default"))) void REALPluginMain(
    void *(*entry)(const char *)) {
  using namespace qorcf;
  if (!entry) return;
  auto resolve = reinterpret_cast<Resolver>(entry("ResolverPPC"));
  if (!resolve) return;
  Resolve(resolve, host.RegisterPluginVersion, "RegisterPluginVersion");
  Resolve(resolve, host.PluginRegisterClass, "PluginRegisterClass");
  Resolve(resolve, host.PluginRegisterMethod, "PluginRegisterMethod");
  Resolve(resolve, host.PluginNewInstance, "PluginNewInstance");
  Resolve(resolve, host.REALUnlockObject, "REALUnlockObject");
  Resolve(resolve, host.REALBuildString, "REALBuildString");
  Resolve(resolve, host.REALUnlockString, "REALUnlockString");
  Resolve(resolve, host.REALGetStringEncoding, "REALGetStringEncoding");
  Resolve(resolve, host.REALSetStringEncoding, "REALSetStringEncoding");
  Resolve(resolve, host.newMemoryBlock, "newMemoryBlock");
  Resolve(resolve, host.memoryBlockGetPtr, "memoryBlockGetPtr");
  Resolve(resolve, host.REALFSRefFromFolderItem, "REALFSRefFromFolderItem");
  // Without these nothing can be registered or made.
  if (!host.PluginRegisterClass || !host.PluginRegisterMethod || !host.PluginNewInstance) return;
  if (host.RegisterPluginVersion) host.RegisterPluginVersion(kModuleVersion);
  RegisterStringClass();
  RegisterDictionaryClass();
  RegisterArrayClass();
  RegisterDataClass();
  RegisterURLClass();
}
