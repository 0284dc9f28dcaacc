// Reads tokens into the program tree (unresolved names; the binder resolves them).
#pragma once

#include <string>

#include "Ast.h"

namespace qorbasic {

// Parses one source file into prog (classes, functions and top-level statements are appended).
// Errors go to prog.diags; the parser recovers at the next line and goes on.
void ParseSource(Program &prog, const std::string &source, int fileId);

}  // namespace qorbasic
