// What the fuzz targets share: a small bitmap context to draw into and a provider over the
// input's bytes. Every object made here is released before the input is done, so a leak that
// LeakSanitizer reports is the code under test's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "corefoundation/CoreFoundation.h"
#include "quartz/CoreGraphics.h"

namespace qorfuzz {

// An RGBA context of side x side pixels over its own memory.
inline CGContextRef SmallContext(size_t side = 32) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c = CGBitmapContextCreate(nullptr, side, side, 8, side * 4, rgb,
                                         kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  return c;
}

// A provider over the input, read in place (libFuzzer keeps it alive for the whole run).
inline CGDataProviderRef ProviderOver(const uint8_t *data, size_t size) {
  static const uint8_t kEmpty = 0;
  return CGDataProviderCreateWithData(nullptr, size ? data : &kEmpty, size, nullptr);
}

}  // namespace qorfuzz
