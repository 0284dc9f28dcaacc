// Host-language programs for a program that embeds the runtime (libqorprogram):
//
//   qorrt::Runtime rt;
//   rt.load(qorrt::Runtime::installedModulesDir() + "/libqorcg.so");
//   int status = qorrt::RunProgram(rt, "hello.rbs", "Print \"hello\"");
//
// Programs recurse on the caller's stack: run them on a thread with room (qorhost gives 512 MB).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "qorruntime/Runtime.h"

namespace qorrt {

// Compiles source (named fileName in diagnostics) against the classes rt knows, so load the
// modules first, and runs it. args are what the program sees after its own name. Returns 0 when
// the program ran to its end (or its own exit status), 1 for an uncaught exception (reported on
// err), 2 when it does not compile (its diagnostics written to err).
int RunProgram(Runtime &rt, const std::string &fileName, const std::string &source,
               const std::vector<std::string> &args = {}, std::FILE *out = stdout,
               std::FILE *err = stderr);

}  // namespace qorrt
