// Bitmap contexts from arbitrary arguments: any size, component depth, row length, colour space
// and bitmap info, over the context's own memory or the caller's; what is accepted is drawn in.
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"

namespace {

size_t SomeSize(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeIntegralInRange<size_t>(0, 64);
    case 1: return in.ConsumeIntegralInRange<size_t>(0, 40000);
    case 2: return in.PickValueInArray<size_t>({0, 1, 32767, 32768, 65535, size_t(1) << 28,
                                                 size_t(1) << 31, SIZE_MAX, SIZE_MAX / 2});
    default: return in.ConsumeIntegral<size_t>();
  }
}

CGColorSpaceRef SomeSpace(FuzzedDataProvider &in) {
  static const uint8_t kTable[] = {0, 0, 0, 255, 255, 255, 128, 64, 32};
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: return CGColorSpaceCreateDeviceGray();
    case 1: return CGColorSpaceCreateDeviceRGB();
    case 2: return CGColorSpaceCreateDeviceCMYK();
    case 3: {
      CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
      CGColorSpaceRef indexed = CGColorSpaceCreateIndexed(rgb, 2, kTable);
      CGColorSpaceRelease(rgb);
      return indexed;
    }
    case 4: return CGColorSpaceCreatePattern(0);
    case 5: {
      const CGFloat white[3] = {0.9505, 1.0, 1.089};
      return CGColorSpaceCreateLab(white, nullptr, nullptr);
    }
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  size_t width = SomeSize(in), height = SomeSize(in);
  size_t bitsPerComponent = in.ConsumeBool() ? in.PickValueInArray<size_t>({1, 2, 4, 5, 8, 16, 32})
                                             : in.ConsumeIntegral<size_t>();
  size_t bytesPerRow = in.ConsumeBool() ? 0 : SomeSize(in);
  CGBitmapInfo info = in.ConsumeBool() ? CGBitmapInfo(in.ConsumeIntegralInRange(0, 7) |
                                                      (in.ConsumeIntegralInRange(0, 4) << 12) |
                                                      (in.ConsumeBool() ? kCGBitmapFloatComponents : 0))
                                       : in.ConsumeIntegral<CGBitmapInfo>();
  bool callersMemory = in.ConsumeBool();
  CGColorSpaceRef space = SomeSpace(in);
  // A context under the pixel cap but of many megabytes is a legal request whose only effect
  // here would be slowness: those sizes are not made.
  bool small = width <= 4096 && height <= 4096 && width * height <= (1u << 20);
  std::vector<uint8_t> memory;
  void *pixels = nullptr;
  if (callersMemory && small && bytesPerRow > 0 && bytesPerRow <= (1u << 16)) {
    memory.resize(bytesPerRow * height);
    pixels = memory.data();
  }
  bool sizable = !(width > 0 && height > 0 && width <= 32767 && height <= 32767 &&
                   width * height <= (1u << 28)) || small;
  if (sizable && (!callersMemory || pixels || bytesPerRow == 0 || !small)) {
    // With the caller's memory refused above (no buffer), ask with none: the context allocates.
    CGContextRef c = CGBitmapContextCreate(pixels, width, height, bitsPerComponent, bytesPerRow,
                                           space, info);
    if (c) {
      CGContextSetRGBFillColor(c, 0.2, 0.4, 0.6, 0.8);
      CGContextFillRect(c, CGRectMake(-1, -1, CGFloat(width) / 2 + 2, CGFloat(height) / 2 + 2));
      CGContextSetRGBStrokeColor(c, 1, 0, 0, 1);
      CGContextStrokeRect(c, CGRectMake(0.5, 0.5, CGFloat(width) - 1, CGFloat(height) - 1));
      (void)CGBitmapContextGetBytesPerRow(c);
      CGContextRelease(c);
    }
  }
  if (space) CGColorSpaceRelease(space);
  return 0;
}
