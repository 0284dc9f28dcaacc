// The README's gallery is what the examples draw now: scripts/gallery remakes every picture into
// a scratch folder, and each one matches its committed copy in docs/images/ within a tolerance
// (a mismatch leaves <name>-out.png and <name>-diff.png in the build tree) and is shown by the
// README.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "ReferenceImage.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QOR_SOURCE_DIR;

// Runs a program with its arguments, its output going to the test's; gives its exit status, or
// -1 when it could not start or did not exit.
int RunProgram(std::vector<std::string> argv) {
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string Slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The picture's premultiplied pixels as bytes A, R, G, B, the layout the comparison reads.
std::vector<uint8_t> ArgbBytes(const std::vector<uint32_t> &argb) {
  std::vector<uint8_t> bytes;
  bytes.reserve(argb.size() * 4);
  for (uint32_t p : argb)
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(p >> shift));
  return bytes;
}

class GalleryImages : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qorgallery-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
  }

  fs::path scratch_;
};

TEST_F(GalleryImages, MatchWhatTheExamplesDraw) {
  ASSERT_EQ(RunProgram({(kSource / "scripts/gallery").string(), "--qorhost", QOR_QORHOST,
                        "--into", scratch_.string()}),
            0)
      << "scripts/gallery failed";

  std::vector<fs::path> made;
  for (auto &entry : fs::directory_iterator(scratch_))
    if (entry.path().extension() == ".png") made.push_back(entry.path());
  std::sort(made.begin(), made.end());
  ASSERT_FALSE(made.empty()) << "scripts/gallery made no pictures";

  const std::string readme = Slurp(kSource / "README.md");
  const qortest::ReferenceFolders folders{(kSource / "docs/images").string(),
                                          QOR_GALLERY_OUTPUT_DIR};
  // Pictures of the same drawing on another machine differ in a few anti-aliased edge pixels
  // at most; a changed example moves whole shapes or lines of text.
  const qortest::Tolerance tolerance{8, 0.005};
  for (const fs::path &picture : made) {
    const std::string name = picture.stem().string();
    SCOPED_TRACE(name);
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    ASSERT_TRUE(qortest::ReadPng(picture.string(), &width, &height, &argb));
    const std::vector<uint8_t> bytes = ArgbBytes(argb);
    const qortest::PixelView view{bytes.data(), width, height, size_t(width) * 4,
                                  qortest::Layout::ARGB};
    EXPECT_TRUE(qortest::MatchesReference(view, name, folders, tolerance)
                << "; scripts/gallery remakes docs/images/ from the examples");
    EXPECT_NE(readme.find("(docs/images/" + name + ".png)"), std::string::npos)
        << "README.md does not show docs/images/" << name << ".png";
  }
}

// Every picture the README shows is there, so none is left pointing at a file the gallery
// no longer makes.
TEST(GalleryReadme, ShowsOnlyCommittedPictures) {
  const std::string readme = Slurp(kSource / "README.md");
  const std::string prefix = "(docs/images/";
  int shown = 0;
  for (size_t at = readme.find(prefix); at != std::string::npos;
       at = readme.find(prefix, at + 1)) {
    const size_t end = readme.find(')', at);
    ASSERT_NE(end, std::string::npos);
    const std::string path = readme.substr(at + 1, end - at - 1);
    EXPECT_TRUE(fs::exists(kSource / path)) << "README.md shows " << path << ", which is missing";
    ++shown;
  }
  EXPECT_GT(shown, 0) << "README.md shows no picture of the gallery";
}

}  // namespace
