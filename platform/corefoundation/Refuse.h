// The one place where the platform refuses something: a bad argument, input it will not read, a
// library that said no. Every layer (the reference table, CoreFoundation, Carbon, Quartz) calls
// Refuse before it returns its failure result, so one breakpoint on qor::Refuse catches them all.
// It is silent unless QOR_LOG_REFUSALS is set in the environment (to anything but "0"): then
// each refusal writes one line to standard error, "qor: <layer> refused: <why>[ <detail>]".
#pragma once

namespace qor {

[[gnu::noinline]] void Refuse(const char *layer, const char *why, const char *detail = nullptr);

// Refuses, then gives back the caller's failure result: `return RefuseWith(0, "bitmap", "size");`
template <class Result>
Result RefuseWith(Result result, const char *layer, const char *why, const char *detail = nullptr) {
  Refuse(layer, why, detail);
  return result;
}

}  // namespace qor
