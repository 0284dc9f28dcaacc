// Host globals that open and close ColorSync profiles, so host code can hand a profile reference
// to the plug-in's CGColorSpaceCreateWithPlatformColorSpaceQor, as a Mac host program obtains one
// from the system. A profile is a platform reference: one left open shows up in the leak report.
#include "carbon/ColorSync.h"

#include "HostServices.h"

namespace qorrt {

namespace {

// The profile in the file, as the Integer the plug-in takes; 0 for nil, a missing file or bytes
// that are no ICC profile.
int32_t openColorSyncProfile(void *file) {
  const std::string *path = folderItemPath(file);
  if (!path) return 0;
  CMProfileRef profile = 0;
  if (CMOpenProfileFile(path->c_str(), &profile) != noErr) return 0;
  return int32_t(profile);
}

// Unknown or already closed references are ignored, as the platform does.
void closeColorSyncProfile(int32_t profile) {
  if (profile != 0) (void)CMCloseProfile(CMProfileRef(uint32_t(profile)));
}

abi::MethodRecord kOpenColorSyncProfile = {QOR_FN(openColorSyncProfile), nullptr,
                                           "OpenColorSyncProfile(f as FolderItem) as Integer", 0};
abi::MethodRecord kCloseColorSyncProfile = {QOR_FN(closeColorSyncProfile), nullptr,
                                            "CloseColorSyncProfile(profile as Integer)", 0};

}  // namespace

void registerColorSyncGlobals() {
  registerGlobalMethod(&kOpenColorSyncProfile);
  registerGlobalMethod(&kCloseColorSyncProfile);
}

}  // namespace qorrt
