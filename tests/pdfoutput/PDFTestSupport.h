// What the PDF output tests share: outside tools run on what we write (qpdf, pdfinfo, pdftoppm,
// pdftotext, pdfimages), a consumer gathering what a PDF context puts, and scratch files.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pdftest {

struct Output {
  int status = -1;
  std::string text;
};

// The command's standard output and exit status (its standard error is dropped).
inline Output Shell(const std::string &command) {
  Output out;
  FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
  int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

inline std::string Quoted(const std::string &path) { return "'" + path + "'"; }

// A folder of its own for each test (the suite runs tests side by side), emptied first.
inline std::string ScratchFolder() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("qor_pdf_" + std::to_string(getpid())) /
                                 (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

// Removes a scratch folder (and its process's folder once empty); a failed test keeps its files
// to be looked at.
inline void RemoveScratchFolder(const std::string &folder) {
  if (::testing::Test::HasFailure()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::remove(std::filesystem::path(folder).parent_path(), ignored);
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// "No syntax or stream encoding errors" from qpdf --check, with the password if there is one.
inline ::testing::AssertionResult PassesQpdfCheck(const std::string &path,
                                                  const std::string &password = "") {
  std::string command = "qpdf --check ";
  if (!password.empty()) command += "--password=" + Quoted(password) + " ";
  Output out = Shell(command + Quoted(path));
  if (out.status == 0 && out.text.find("No syntax or stream encoding errors") != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "qpdf --check " << path << " (status " << out.status << "):\n"
         << out.text;
}

// The value pdfinfo prints for a field ("Title", "Pages", "Page    1 size"...), trimmed; empty
// when it prints none.
inline std::string PdfInfoField(const std::string &pdfinfo, const std::string &field) {
  std::istringstream lines(pdfinfo);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
    size_t start = line.find_first_not_of(' ', field.size() + 1);
    return start == std::string::npos ? "" : line.substr(start);
  }
  return "";
}

}  // namespace pdftest
