// The language's own functions (Print, Str, Mid, Sqrt...), one row each.
#pragma once

#include <span>
#include <string_view>

#include "Ast.h"

namespace qorbasic {

struct Builtin {
  const char *name;
  int minArgs, maxArgs;
  VarType result;  // kind Nil: no result, or one that depends on the arguments
  Value (*fn)(Interp &, std::span<Value> args);
};

const Builtin *FindBuiltin(std::string_view lowercaseName);

// Argument conversions shared with the interpreter; each throws HostError on a wrong type.
int32_t ArgInteger(const Value &v, const char *what);
double ArgDouble(const Value &v, const char *what);
const std::string &ArgString(const Value &v, const char *what);

}  // namespace qorbasic
