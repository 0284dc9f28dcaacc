// The comparison every picture test rests on: where its tolerance ends, what it writes beside
// a failure, and pixels surviving the trip through a PNG file.
#include <cstdlib>
#include <filesystem>

#include "ReferenceImage.h"

namespace {

namespace fs = std::filesystem;

class ReferenceCompare : public ::testing::Test {
 protected:
  void SetUp() override {
    // These cases are about comparing: a run that regenerates references must not turn them
    // into writes.
    if (const char *flag = std::getenv("QOR_UPDATE_REFERENCES")) savedFlag_ = flag;
    unsetenv("QOR_UPDATE_REFERENCES");
    // A folder per case: the suite runs the cases as separate processes side by side.
    root_ = fs::path(QOR_SCENE_OUTPUT_DIR) / "compare" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    folders_ = {(root_ / "ref").string(), (root_ / "out").string()};
    fs::create_directories(folders_.references);
    // 20 x 10 RGBA: a half-transparent red left half, opaque gray right half.
    for (int i = 0; i < 200; ++i) {
      const bool left = i % 20 < 10;
      const uint8_t px[4] = {uint8_t(left ? 128 : 90), uint8_t(left ? 0 : 90),
                             uint8_t(left ? 0 : 90), uint8_t(left ? 128 : 255)};
      pixels_.insert(pixels_.end(), px, px + 4);
    }
    ASSERT_TRUE(
        qortest::WritePng(folders_.references + "/pic.png", 20, 10, qortest::ToArgb(View())));
  }
  void TearDown() override {
    if (!savedFlag_.empty()) setenv("QOR_UPDATE_REFERENCES", savedFlag_.c_str(), 1);
  }
  qortest::PixelView View() const { return {pixels_.data(), 20, 10, 80, qortest::Layout::RGBA}; }
  ::testing::AssertionResult Compare() const {
    return qortest::MatchesReference(View(), "pic", folders_, {16, 0.05});  // up to 10 pixels
  }

  std::string savedFlag_;
  fs::path root_;
  qortest::ReferenceFolders folders_;
  std::vector<uint8_t> pixels_;
};

TEST_F(ReferenceCompare, PremultipliedPixelsSurviveThePngFile) {
  EXPECT_TRUE(Compare());
  int width = 0, height = 0;
  std::vector<uint32_t> read;
  ASSERT_TRUE(qortest::ReadPng(folders_.references + "/pic.png", &width, &height, &read));
  EXPECT_EQ(read, qortest::ToArgb(View()));
}

TEST_F(ReferenceCompare, ToleranceBoundsChannelsAndShareOfPixels) {
  for (int i = 0; i < 200; ++i) pixels_[i * 4 + 1] += 16;  // every pixel, within the channel delta
  EXPECT_TRUE(Compare());
  EXPECT_FALSE(fs::exists(root_ / "out"));
  for (int i = 0; i < 10; ++i) pixels_[i * 4 + 1] += 1;  // ten pixels beyond it: still allowed
  EXPECT_TRUE(Compare());
  pixels_[10 * 4 + 3] -= 17;  // an eleventh, in alpha
  EXPECT_FALSE(Compare());
  EXPECT_TRUE(fs::exists(root_ / "out" / "pic-out.png"));
  EXPECT_TRUE(fs::exists(root_ / "out" / "pic-diff.png"));
}

TEST_F(ReferenceCompare, MissingOrOtherSizedReferenceFails) {
  EXPECT_FALSE(qortest::MatchesReference(View(), "absent", folders_, {255, 1}));
  EXPECT_TRUE(fs::exists(root_ / "out" / "absent-out.png"));
  const qortest::PixelView narrower{pixels_.data(), 19, 10, 80, qortest::Layout::RGBA};
  EXPECT_FALSE(qortest::MatchesReference(narrower, "pic", folders_, {255, 1}));
}

}  // namespace
