// Picture.Save writes through a temporary file renamed into place: a save that fails leaves the
// target as it was and no stray files beside it.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "Fixture.h"

namespace qortest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path &dir) {
  std::vector<std::string> names;
  for (auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RuntimeTest, SavingReplacesTheTargetWholeOrNotAtAll) {
  fs::path dir = fs::temp_directory_path() / ("qor-save-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "taken");
  { std::ofstream(dir / "old.png") << "previous contents"; }
  Object pic = rt.newInstance("Picture", {3, 2, 32});

  Object over = rt.callGlobal("GetFolderItem", {(dir / "old.png").string()}).asObject();
  EXPECT_TRUE(rt.call(pic, "Save", {over}).asBoolean());
  std::ifstream in(dir / "old.png", std::ios::binary);
  std::string head(8, '\0');
  in.read(head.data(), 8);
  EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");

  // A folder cannot be replaced by a file; a missing parent folder cannot hold the temporary.
  Object folder = rt.callGlobal("GetFolderItem", {(dir / "taken").string()}).asObject();
  Object nowhere =
      rt.callGlobal("GetFolderItem", {(dir / "missing" / "x.png").string()}).asObject();
  EXPECT_FALSE(rt.call(pic, "Save", {folder}).asBoolean());
  EXPECT_FALSE(rt.call(pic, "Save", {nowhere}).asBoolean());
  EXPECT_TRUE(fs::is_directory(dir / "taken"));
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"old.png", "taken"}));

  // Writing stops part way (a file size limit makes every write past 300 bytes fail): the file
  // that was there stays whole.
  { std::ofstream(dir / "old.png", std::ios::trunc) << "previous contents"; }
  Object big = rt.newInstance("Picture", {64, 64, 32});
  Object g = rt.getProperty(big, "Graphics").asObject();
  uint32_t noise = 12345;  // pixels that do not compress, so the PNG is far longer than the limit
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      noise = noise * 1103515245u + 12345u;
      rt.assign(g, "Pixel", {x, y}, Value::color(noise >> 8));
    }
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 300;
  setrlimit(RLIMIT_FSIZE, &small);
  bool saved = rt.call(big, "Save", {over}).asBoolean();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  std::ifstream again(dir / "old.png");
  std::string contents((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "previous contents");
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"old.png", "taken"}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qortest
