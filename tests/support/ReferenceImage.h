// Pixels compared with a reference PNG under a tolerance.
//
//   qortest::ReferenceFolders folders{SOURCE_REFERENCE_DIR, BUILD_OUTPUT_DIR};
//   qortest::PixelView view{bytes, width, height, width * 4, qortest::Layout::RGBA};
//   EXPECT_TRUE(qortest::MatchesReference(view, "line_caps", folders, {8, 0.01}));
//
// A mismatch or a missing reference writes <name>-out.png (what was drawn) and <name>-diff.png
// (differing pixels in red, pixels that differ within the tolerance in yellow, over a faded copy
// of the output) into the output folder. With QOR_UPDATE_REFERENCES=1 in the environment a
// picture that does not match (or has no reference yet) is written as the new reference and
// the comparison passes; pictures that still match are left untouched. A caller whose own
// checks of the picture already failed passes mayUpdate false: such a picture is never made a
// reference, and fails as usual.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qortest {

// Byte order of one pixel in memory: four bytes with colour premultiplied by alpha, or one
// byte of gray (opaque).
enum class Layout { RGBA, ARGB, Gray };

struct PixelView {
  const uint8_t *pixels;
  int width, height;
  size_t bytesPerRow;
  Layout layout;
};

// A pixel differs when one of its four channels (premultiplied) is off by more than
// channelDelta; a picture matches when at most differingFraction of its pixels differ.
struct Tolerance {
  int channelDelta;
  double differingFraction;
};

struct ReferenceFolders {
  std::string references;  // <name>.png, in the source tree
  std::string output;      // <name>-out.png and <name>-diff.png, in the build tree
};

::testing::AssertionResult MatchesReference(const PixelView &view, const std::string &name,
                                            const ReferenceFolders &folders, Tolerance tolerance,
                                            bool mayUpdate = true);

// Premultiplied 0xAARRGGBB pixels, row after row, and PNG files of them (stored with straight
// alpha, as PNG wants). ReadPng gives false when the file is missing or unreadable.
std::vector<uint32_t> ToArgb(const PixelView &view);
bool WritePng(const std::string &path, int width, int height, const std::vector<uint32_t> &argb);
bool ReadPng(const std::string &path, int *width, int *height, std::vector<uint32_t> *argb);

}  // namespace qortest
