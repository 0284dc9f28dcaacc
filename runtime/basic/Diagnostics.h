// Places in program text, and the list of errors found before a program runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorbasic {

struct SourceLoc {
  int32_t file = 0;
  int32_t line = 0;
  int32_t column = 0;
};

struct Diagnostic {
  SourceLoc loc;
  std::string message;
  bool syntax = false;  // a malformed program, as opposed to a name or type that does not resolve
};

class Diagnostics {
 public:
  std::vector<std::string> files;  // by SourceLoc::file
  std::vector<Diagnostic> list;

  void error(SourceLoc loc, std::string message, bool syntax = false) {
    list.push_back({loc, std::move(message), syntax});
  }
  bool empty() const { return list.empty(); }
  bool anySyntax() const {
    for (auto &d : list)
      if (d.syntax) return true;
    return false;
  }
  std::string where(SourceLoc loc) const {
    std::string file = loc.file >= 0 && size_t(loc.file) < files.size() ? files[loc.file] : "?";
    return file + ":" + std::to_string(loc.line) + ":" + std::to_string(loc.column);
  }
  std::string format(const Diagnostic &d) const { return where(d.loc) + ": " + d.message; }
};

}  // namespace qorbasic
