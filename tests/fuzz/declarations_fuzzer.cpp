// The runtime's reader of registered declarations: method and event declarations, property
// type names and constants, as a module's registration records give them.
#include <string_view>

#include "Internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  qorrt::ParseResult parsed = qorrt::parseDeclaration(text);
  if (parsed.decl) (void)parsed.decl->signature();
  (void)qorrt::parseTypeName(text);
  (void)qorrt::parseConstant(text);
  return 0;
}
