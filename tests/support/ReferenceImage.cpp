#include "ReferenceImage.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qortest {
namespace {

uint8_t Channel(uint32_t argb, int shift) { return uint8_t(argb >> shift); }

// Straight alpha from premultiplied and back, rounding to nearest: the round trip gives back
// every premultiplied value exactly.
uint8_t Unpremultiply(uint8_t value, uint8_t alpha) {
  return alpha == 0 ? 0 : uint8_t(std::min(255, (value * 255 + alpha / 2) / alpha));
}
uint8_t Premultiply(uint8_t value, uint8_t alpha) { return uint8_t((value * alpha + 127) / 255); }

bool UpdatingReferences() {
  const char *flag = std::getenv("QOR_UPDATE_REFERENCES");
  return flag && std::strcmp(flag, "1") == 0;
}

}  // namespace

std::vector<uint32_t> ToArgb(const PixelView &view) {
  std::vector<uint32_t> argb(size_t(view.width) * size_t(view.height));
  for (int y = 0; y < view.height; ++y) {
    const uint8_t *row = view.pixels + size_t(y) * view.bytesPerRow;
    for (int x = 0; x < view.width; ++x) {
      uint32_t a, r, g, b;
      if (view.layout == Layout::Gray) {
        a = 255, r = g = b = row[x];
      } else {
        const uint8_t *p = row + size_t(x) * 4;
        if (view.layout == Layout::RGBA)
          r = p[0], g = p[1], b = p[2], a = p[3];
        else
          a = p[0], r = p[1], g = p[2], b = p[3];
      }
      argb[size_t(y) * view.width + x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  return argb;
}

bool WritePng(const std::string &path, int width, int height, const std::vector<uint32_t> &argb) {
  std::vector<uint8_t> rgba(argb.size() * 4);
  for (size_t i = 0; i < argb.size(); ++i) {
    uint8_t a = Channel(argb[i], 24);
    rgba[i * 4 + 0] = Unpremultiply(Channel(argb[i], 16), a);
    rgba[i * 4 + 1] = Unpremultiply(Channel(argb[i], 8), a);
    rgba[i * 4 + 2] = Unpremultiply(Channel(argb[i], 0), a);
    rgba[i * 4 + 3] = a;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool ReadPng(const std::string &path, int *width, int *height, std::vector<uint32_t> *argb) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  *width = int(image.width);
  *height = int(image.height);
  argb->resize(size_t(*width) * size_t(*height));
  for (size_t i = 0; i < argb->size(); ++i) {
    const uint8_t *p = &rgba[i * 4];
    uint8_t a = p[3];
    (*argb)[i] = uint32_t(a) << 24 | uint32_t(Premultiply(p[0], a)) << 16 |
                 uint32_t(Premultiply(p[1], a)) << 8 | Premultiply(p[2], a);
  }
  return true;
}

::testing::AssertionResult MatchesReference(const PixelView &view, const std::string &name,
                                            const ReferenceFolders &folders, Tolerance tolerance,
                                            bool mayUpdate) {
  const std::vector<uint32_t> out = ToArgb(view);
  const std::string referencePath = folders.references + "/" + name + ".png";
  int refWidth = 0, refHeight = 0;
  std::vector<uint32_t> ref;
  const bool haveRef = ReadPng(referencePath, &refWidth, &refHeight, &ref);
  const bool sameSize = haveRef && refWidth == view.width && refHeight == view.height;

  size_t differing = 0;
  int largestDelta = 0;
  std::vector<uint32_t> diff(out.size());
  if (sameSize) {
    for (size_t i = 0; i < out.size(); ++i) {
      int delta = 0;
      for (int shift = 0; shift < 32; shift += 8)
        delta =
            std::max(delta, std::abs(int(Channel(out[i], shift)) - int(Channel(ref[i], shift))));
      largestDelta = std::max(largestDelta, delta);
      const bool differs = delta > tolerance.channelDelta;
      differing += differs;
      uint32_t faded = 0xFF000000u | ((out[i] >> 2 & 0x3F3F3Fu) + 0x808080u);
      diff[i] = differs ? 0xFFFF0000u : delta > 0 ? 0xFFFFD000u : faded;
    }
    const double allowed = tolerance.differingFraction * double(out.size());
    if (double(differing) <= allowed) return ::testing::AssertionSuccess();
  }

  if (mayUpdate && UpdatingReferences()) {
    std::filesystem::create_directories(folders.references);
    if (WritePng(referencePath, view.width, view.height, out)) {
      std::fprintf(stderr, "reference %s written\n", referencePath.c_str());
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "could not write the reference " << referencePath;
  }

  std::filesystem::create_directories(folders.output);
  const std::string base = folders.output + "/" + name;
  WritePng(base + "-out.png", view.width, view.height, out);
  if (sameSize) WritePng(base + "-diff.png", view.width, view.height, diff);
  auto failure = ::testing::AssertionFailure();
  if (!haveRef)
    return failure << "no reference picture " << referencePath << "; output written to " << base
                   << "-out.png (QOR_UPDATE_REFERENCES=1 makes it the reference)";
  if (!sameSize)
    return failure << name << ": the reference is " << refWidth << "x" << refHeight
                   << ", the output " << view.width << "x" << view.height << "; see " << base
                   << "-out.png";
  return failure << name << ": " << differing << " of " << out.size()
                 << " pixels differ by more than " << tolerance.channelDelta
                 << " (largest difference " << largestDelta << "); see " << base << "-out.png and "
                 << base << "-diff.png";
}

}  // namespace qortest
