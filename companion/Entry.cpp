// The module's entry: resolve the host's services, announce the version, register the classes.
#include "CompanionObject.h"

extern "C" __attribute__((visibility("default"))) void REALPluginMain(
    void *(*entry)(const char *)) {
  using namespace qorcf;
  using Resolver = void *(*)(const char *name);
  if (!entry) return;
  auto resolve = reinterpret_cast<Resolver>(entry("ResolverPPC"));
  if (!resolve) return;
#define QORCF_RESOLVE_SERVICE(name, ...) host.name = reinterpret_cast<__VA_ARGS__>(resolve(#name));
  QORCF_HOST_SERVICES(QORCF_RESOLVE_SERVICE)
#undef QORCF_RESOLVE_SERVICE
  // Without these nothing can be registered or made.
  if (!host.PluginRegisterClass || !host.PluginRegisterMethod || !host.PluginNewInstance) return;
  if (host.RegisterPluginVersion) host.RegisterPluginVersion(kModuleVersion);
  RegisterCompanionClasses();
}
