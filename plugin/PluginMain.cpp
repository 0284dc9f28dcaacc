// The module's entry point and the registration of everything host code can name.
#include <cstdlib>

#include "corefoundation/CFBase.h"
#include "host/HostServices.h"
#include "image/DataConsumer.h"
#include "image/DataProvider.h"
#include "plugin/Registration.h"
#include "postscript/PSConverter.h"
#include "shading/Shading.h"
#include "window/Window.h"

namespace {

constexpr int32_t kPluginVersion = 9;
// Hosts before this version read a class's method list as three-word records.
constexpr double kFirstHostWithMethodFlags = 5.9;

LegacyMethodRecord *ThreeWordCopy(const MethodRecord *methods, intptr_t count) {
  auto *copy = static_cast<LegacyMethodRecord *>(
      std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(LegacyMethodRecord)));
  if (!copy) return nullptr;
  for (intptr_t i = 0; i < count; ++i)
    copy[i] = {methods[i].function, methods[i].setter, methods[i].declaration};
  return copy;
}

// The record hands the host the method list in the form it reads. The four-word list is kept
// in the row, so that a later host (the module may be loaded again) gets the form it reads.
void PrepareMethodList(ClassRow &row, bool legacyHost) {
  if (!row.fourWordMethods) row.fourWordMethods = row.record->methods;
  row.record->methods = row.fourWordMethods;
  if (!legacyHost || !row.fourWordMethods) return;
  if (!row.threeWordMethods)
    row.threeWordMethods = ThreeWordCopy(static_cast<const MethodRecord *>(row.fourWordMethods),
                                         row.record->methodCount);
  if (row.threeWordMethods) row.record->methods = row.threeWordMethods;
}

bool HostReadsLegacyMethodRecords() {
  // A host without the service is older than the service.
  return REALGetRBVersion() < kFirstHostWithMethodFlags;
}

void RegisterPlugin() {
  // Callback tables that Quartz and Carbon call are filled here, before any class exists, since
  // host code can make objects (and so callbacks) as soon as a class is registered.
  SetStringProviderReleaseCallback();
  SetDataConsumerCallbacks();
  SetFunctionCallbacks();
  SetPSConverterCallbacks();
  MakeOverlayHandlerEntryPoints();

  bool legacyHost = HostReadsLegacyMethodRecords();
  for (ClassRow &row : RegisteredClasses()) {
    PrepareMethodList(row, legacyHost);
    if (row.as == RegisterAs::Class)
      PluginRegisterClass(row.record);
    else
      PluginRegisterClassExtension(row.record);
  }
  for (MethodRecord &method : RegisteredGlobalMethods()) PluginRegisterMethod(&method);
}

}  // namespace

// Static initialisation has run by the time the loader calls this: dlopen runs it.
extern "C" QOR_API void REALPluginMain(HostResolver resolver) {
  ConnectToHost(resolver);
  RegisterPluginVersion(kPluginVersion);
  RegisterPlugin();
}
