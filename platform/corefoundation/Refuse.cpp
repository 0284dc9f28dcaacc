#include "corefoundation/Refuse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qor {

namespace {

bool LogRequested() {
  static const bool requested = [] {
    const char *value = std::getenv("QOR_LOG_REFUSALS");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return requested;
}

}  // namespace

void Refuse(const char *layer, const char *why, const char *detail) {
  // The asm keeps the call (and so the breakpoint) even where the optimiser sees no effect.
  asm volatile("" ::: "memory");
  if (!LogRequested()) return;
  std::fprintf(stderr, "qor: %s refused: %s%s%s\n", layer ? layer : "platform", why ? why : "",
               detail ? " " : "", detail ? detail : "");
}

}  // namespace qor
