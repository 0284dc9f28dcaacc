// Shared by the image tests: fixture files as providers, bitmaps to draw into, and the output
// of outside decoders (djpeg, pngtopam) as premultiplied RGBA.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corefoundation/CFData.h"
#include "quartz/CoreGraphics.h"

namespace imagetest {

inline std::string FixturePath(const std::string &name) {
  return std::string(QOR_IMAGE_FIXTURE_DIR) + "/" + name;
}

inline std::string FileBytes(const std::string &path) {
  std::string bytes;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// A provider over a copy of bytes.
inline CGDataProviderRef ProviderOf(const std::string &bytes) {
  CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.data()),
                                CFIndex(bytes.size()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CFRelease(data);
  return provider;
}

inline bool IsPNG(const std::string &name) { return name.size() > 4 && name.substr(name.size() - 4) == ".png"; }

// The fixture decoded by our decoders; none when they refuse.
inline CGImageRef DecodeFixture(const std::string &name, const CGFloat *decode = nullptr,
                                bool interpolate = true) {
  CGDataProviderRef provider = ProviderOf(FileBytes(FixturePath(name)));
  CGImageRef image = IsPNG(name)
                         ? CGImageCreateWithPNGDataProvider(provider, decode, interpolate,
                                                            kCGRenderingIntentDefault)
                         : CGImageCreateWithJPEGDataProvider(provider, decode, interpolate,
                                                             kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);
  return image;
}

// Pixels of RGBA, premultiplied, 8 bits, row 0 at the top.
struct RGBA {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
  const uint8_t *at(int x, int y) const { return &bytes[(size_t(y) * width + x) * 4]; }
};

// What an outside decoder makes of a fixture (pngtopam -alphapam, or djpeg -pnm), as
// premultiplied RGBA; samples wider than 8 bits are rounded to 8. Empty when the tool fails.
inline RGBA OutsideDecoding(const std::string &name) {
  std::string command = (IsPNG(name) ? "pngtopam -alphapam '" : "djpeg -pnm '") +
                        FixturePath(name) + "' 2>/dev/null";
  RGBA out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  if (pclose(pipe) != 0) return out;
  // P5/P6: "Pn w h max\n"; P7: "KEY value" lines up to ENDHDR.
  int width = 0, height = 0, depth = 0, maxval = 0;
  size_t pos = 0;
  if (text.compare(0, 2, "P7") == 0) {
    size_t end = text.find("ENDHDR\n");
    if (end == std::string::npos) return out;
    std::string header = text.substr(0, end);
    std::sscanf(header.c_str() + header.find("WIDTH"), "WIDTH %d", &width);
    std::sscanf(header.c_str() + header.find("HEIGHT"), "HEIGHT %d", &height);
    std::sscanf(header.c_str() + header.find("DEPTH"), "DEPTH %d", &depth);
    std::sscanf(header.c_str() + header.find("MAXVAL"), "MAXVAL %d", &maxval);
    pos = end + 7;
  } else {
    int consumed = 0;
    char kind = text.size() > 1 ? text[1] : 0;
    if (std::sscanf(text.c_str(), "P%*c %d %d %d%n", &width, &height, &maxval, &consumed) != 3)
      return out;
    depth = kind == '5' ? 1 : 3;
    pos = size_t(consumed) + 1;
  }
  int bytesPerSample = maxval > 255 ? 2 : 1;
  if (text.size() < pos + size_t(width) * height * depth * bytesPerSample) return out;
  out.width = width, out.height = height;
  out.bytes.resize(size_t(width) * height * 4);
  const auto *p = reinterpret_cast<const uint8_t *>(text.data() + pos);
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    int s[4] = {0, 0, 0, 0};
    for (int c = 0; c < depth; ++c, p += bytesPerSample) {
      int v = bytesPerSample == 2 ? p[0] << 8 | p[1] : p[0];
      s[c] = (v * 255 + maxval / 2) / maxval;
    }
    bool gray = depth <= 2, alpha = depth == 2 || depth == 4;
    int a = alpha ? s[depth - 1] : 255;
    int rgb[3] = {s[0], gray ? s[0] : s[1], gray ? s[0] : s[2]};
    for (int c = 0; c < 3; ++c) out.bytes[4 * i + c] = uint8_t((rgb[c] * a + 127) / 255);
    out.bytes[4 * i + 3] = uint8_t(a);
  }
  return out;
}

// An RGBA bitmap (premultiplied last, 8 bits) of space, cleared.
struct Bitmap {
  Bitmap(int w, int h, CGColorSpaceRef space = 0) : width(w), height(h), bytes(size_t(w) * h * 4) {
    CGColorSpaceRef own = space ? CGColorSpaceRetain(space) : CGColorSpaceCreateDeviceRGB();
    context = CGBitmapContextCreate(bytes.data(), size_t(w), size_t(h), 8, size_t(w) * 4, own,
                                    kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(own);
  }
  ~Bitmap() { CGContextRelease(context); }
  Bitmap(const Bitmap &) = delete;
  Bitmap &operator=(const Bitmap &) = delete;
  RGBA pixels() const { return RGBA{width, height, bytes}; }
  const uint8_t *at(int x, int y) const { return &bytes[(size_t(y) * width + x) * 4]; }
  int width, height;
  std::vector<uint8_t> bytes;
  CGContextRef context = 0;
};

// The largest difference of one channel between two pictures of one size; -1 for other sizes.
inline int LargestDifference(const RGBA &a, const RGBA &b) {
  if (a.width != b.width || a.height != b.height || a.bytes.size() != b.bytes.size()) return -1;
  int largest = 0;
  for (size_t i = 0; i < a.bytes.size(); ++i)
    largest = std::max(largest, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
  return largest;
}

}  // namespace imagetest
