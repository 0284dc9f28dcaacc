// RunProgram: the interpreter (runtime/basic) behind one call, for embedders who see only the
// runtime's public headers.
#include "qorruntime/Program.h"

#include <algorithm>
#include <memory>

#include "basic/Interp.h"
#include "basic/RuntimeHost.h"

namespace qorrt {

namespace {

// Sorts a copy of the diagnostics by line, then column, leaving the program's own list as it was.
// The file is not compared because RunProgram compiles a single source. The sort is stable, so two
// messages at the same position keep the order in which they were reported.
void WriteDiagnostics(const qorbasic::Program &prog, std::FILE *err) {
  auto list = prog.diags.list;
  std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
    if (a.loc.line != b.loc.line) return a.loc.line < b.loc.line;
    return a.loc.column < b.loc.column;
  });
  for (const auto &d : list) std::fprintf(err, "%s\n", prog.diags.format(d).c_str());
}

}  // namespace

__attribute__((visibility("default"))) int RunProgram(Runtime &rt, const std::string &fileName,
                                                      const std::string &source,
                                                      const std::vector<std::string> &args,
                                                      std::FILE *out, std::FILE *err) {
  qorbasic::RuntimeHost host(rt);
  auto prog = std::make_unique<qorbasic::Program>();
  if (!qorbasic::Compile(*prog, host, {{fileName, source}})) {
    WriteDiagnostics(*prog, err);
    return 2;
  }
  // The interpreter refers to both the program and the host, so it is declared last and destroyed
  // first.
  qorbasic::Interp interp(*prog, host, out);
  interp.args = args;
  // The file name goes in front: with args {"a", "b"} the program sees the file name at index 0
  // and "a" at 1.
  interp.args.insert(interp.args.begin(), fileName);
  return interp.run(err);
}

}  // namespace qorrt
