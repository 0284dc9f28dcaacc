#include "quartz/QorPlatform.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> &hiddenFunctions() {
  static std::vector<std::string> hidden;
  return hidden;
}

}  // namespace

extern "C" {

void QorPlatformHideFunction(const char *name) {
  std::vector<std::string> &hidden = hiddenFunctions();
  if (!name) {
    hidden.clear();
    return;
  }
  for (const std::string &h : hidden)
    if (h == name) return;
  hidden.emplace_back(name);
}

bool QorPlatformHasFunction(const char *name) {
  if (!name) return false;
  for (const std::string &h : hiddenFunctions())
    if (h == name) return false;
  return true;
}

}  // extern "C"
