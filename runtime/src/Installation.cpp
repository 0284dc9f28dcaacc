// Where an installed tree keeps its parts, and the version it was built as. Both come from the
// build (QORRT_VERSION, QORRT_MODULES_FROM_LIBDIR), so the installation rules and the code that
// looks for the files cannot drift apart.
#include <dlfcn.h>

#include <filesystem>

#include "qorruntime/Runtime.h"

namespace qorrt {

std::string Runtime::installedModulesDir() {
  // This library's own file: the address of one of its functions names it.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void *>(&Runtime::installedModulesDir), &info) == 0 ||
      !info.dli_fname || !*info.dli_fname)
    return "";
  std::error_code ec;
  std::filesystem::path library = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) library = info.dli_fname;
  return (library.parent_path() / QORRT_MODULES_FROM_LIBDIR).lexically_normal().string();
}

const char *Runtime::version() { return QORRT_VERSION; }

}  // namespace qorrt
