// Opaque full-size fills of a 1000 x 1000 bitmap: the layout cairo draws in place against a memset
// of the same buffer, and the big-endian ARGB layout of picture contexts (converted around each
// operation) against the native one. Compare the rows of one run. The translucent rows blend,
// so cairo must draw: for the converted layout they measure bringing the pixels in and out.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "quartz/CoreGraphics.h"

namespace {

constexpr size_t kSide = 1000;
constexpr size_t kRowBytes = kSide * 4;

void FillWith(benchmark::State &state, CGBitmapInfo info, float alpha = 1.0f) {
  std::vector<uint8_t> pixels(kRowBytes * kSide);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef ctx = CGBitmapContextCreate(pixels.data(), kSide, kSide, 8, kRowBytes, rgb, info);
  CGContextSetRGBFillColor(ctx, 0.2f, 0.4f, 0.6f, alpha);
  for (auto _ : state) {
    CGContextFillRect(ctx, CGRectMake(0, 0, kSide, kSide));
    benchmark::DoNotOptimize(pixels.data());
  }
  CGContextRelease(ctx);
  CGColorSpaceRelease(rgb);
  state.SetBytesProcessed(int64_t(state.iterations()) * kRowBytes * kSide);
}

void Memset(benchmark::State &state) {
  std::vector<uint8_t> pixels(kRowBytes * kSide);
  for (auto _ : state) {
    std::memset(pixels.data(), 0x66, pixels.size());
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRowBytes * kSide);
}

void NativeFill(benchmark::State &state) {
  FillWith(state, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
}

void BigEndianARGBFill(benchmark::State &state) {
  FillWith(state, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrderDefault);
}

void NativeTranslucentFill(benchmark::State &state) {
  FillWith(state, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, 0.5f);
}

void BigEndianARGBTranslucentFill(benchmark::State &state) {
  FillWith(state, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrderDefault, 0.5f);
}

BENCHMARK(Memset);
BENCHMARK(NativeFill);
BENCHMARK(BigEndianARGBFill);
BENCHMARK(NativeTranslucentFill);
BENCHMARK(BigEndianARGBTranslucentFill);

}  // namespace

BENCHMARK_MAIN();
