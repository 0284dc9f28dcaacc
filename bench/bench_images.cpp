// Image decoding and drawing against the libraries called directly, side by side in one run: a
// 2048 x 2048 RGB PNG through libpng (and libspng, the other candidate, where it is installed),
// then through CGImageCreateWithPNGDataProvider; the same picture as a JPEG through libjpeg-turbo
// and through CGImageCreateWithJPEGDataProvider; and an RGBA image drawn 1:1 into a native bitmap
// (a new image each time, and one image again and again) against cairo painting the same pixels
// from a new surface. Compare the rows of one run.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <jpeglib.h>
#include <png.h>
#ifdef QOR_BENCH_SPNG
#include <spng.h>
#endif

#include <cstdio>
#include <cstring>
#include <vector>

#include "corefoundation/CFData.h"
#include "quartz/CoreGraphics.h"

namespace {

constexpr int kSide = 2048;

// A picture with smooth and noisy parts, so that the filters and the entropy coder both work.
std::vector<uint8_t> SourcePixels() {
  std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      noise = noise * 1103515245 + 12345;
      uint8_t *p = &rgb[(size_t(y) * kSide + x) * 3];
      p[0] = uint8_t(x + y), p[1] = uint8_t((x * y) >> 8), p[2] = uint8_t(noise >> 24);
    }
  return rgb;
}

void AppendPNG(png_structp png, png_bytep data, size_t length) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

const std::vector<uint8_t> &PNGFile() {
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> out, rgb = SourcePixels();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPNG, nullptr);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kSide; ++y) png_write_row(png, &rgb[size_t(y) * kSide * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
  }();
  return file;
}

const std::vector<uint8_t> &JPEGFile() {
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> rgb = SourcePixels();
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = kSide, cinfo.image_height = kSide;
    cinfo.input_components = 3, cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < kSide; ++y) {
      JSAMPROW row = &rgb[size_t(y) * kSide * 3];
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + length);
    std::free(buffer);
    return out;
  }();
  return file;
}

struct Reading {
  const std::vector<uint8_t> *file;
  size_t position;
};
void ReadPNG(png_structp png, png_bytep out, size_t length) {
  auto *r = static_cast<Reading *>(png_get_io_ptr(png));
  std::memcpy(out, r->file->data() + r->position, length);
  r->position += length;
}

void PNGThroughLibpng(benchmark::State &state) {
  const std::vector<uint8_t> &file = PNGFile();
  std::vector<uint8_t> pixels(size_t(kSide) * kSide * 3);
  std::vector<png_bytep> rows(kSide);
  for (int y = 0; y < kSide; ++y) rows[size_t(y)] = &pixels[size_t(y) * kSide * 3];
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reading reading{&file, 0};
    png_set_read_fn(png, &reading, ReadPNG);
    png_read_info(png, info);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}

#ifdef QOR_BENCH_SPNG
void PNGThroughLibspng(benchmark::State &state) {
  const std::vector<uint8_t> &file = PNGFile();
  std::vector<uint8_t> pixels(size_t(kSide) * kSide * 3);
  for (auto _ : state) {
    spng_ctx *ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    spng_decode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, 0);
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(PNGThroughLibspng)->Unit(benchmark::kMillisecond);
#endif

CGDataProviderRef ProviderOf(const std::vector<uint8_t> &file) {
  return CGDataProviderCreateWithData(nullptr, file.data(), file.size(), nullptr);
}

void PNGThroughCGImage(benchmark::State &state) {
  CGDataProviderRef provider = ProviderOf(PNGFile());
  for (auto _ : state) {
    CGImageRef image = CGImageCreateWithPNGDataProvider(provider, nullptr, true, 0);
    benchmark::DoNotOptimize(image);
    CGImageRelease(image);
  }
  CGDataProviderRelease(provider);
}

void JPEGThroughLibjpeg(benchmark::State &state) {
  const std::vector<uint8_t> &file = JPEGFile();
  std::vector<uint8_t> pixels(size_t(kSide) * kSide * 3);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = &pixels[size_t(cinfo.output_scanline) * kSide * 3];
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
  }
}

void JPEGThroughCGImage(benchmark::State &state) {
  CGDataProviderRef provider = ProviderOf(JPEGFile());
  for (auto _ : state) {
    CGImageRef image = CGImageCreateWithJPEGDataProvider(provider, nullptr, true, 0);
    benchmark::DoNotOptimize(image);
    CGImageRelease(image);
  }
  CGDataProviderRelease(provider);
}

constexpr int kDrawSide = 1024;

// Premultiplied RGBA pixels of a translucent gradient.
std::vector<uint8_t> DrawPixels() {
  std::vector<uint8_t> rgba(size_t(kDrawSide) * kDrawSide * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    uint8_t a = uint8_t(128 + i % 128);
    rgba[i] = uint8_t(i / 4 % 256 * a / 255), rgba[i + 1] = uint8_t(i / 4096 % 256 * a / 255);
    rgba[i + 2] = 0, rgba[i + 3] = a;
  }
  return rgba;
}

void DrawThroughCairo(benchmark::State &state) {
  // cairo's own layout: the words 0xAARRGGBB.
  std::vector<uint8_t> rgba = DrawPixels(), argb(rgba.size());
  for (size_t i = 0; i < rgba.size(); i += 4) {
    uint32_t w = uint32_t(rgba[i + 3]) << 24 | uint32_t(rgba[i]) << 16 |
                 uint32_t(rgba[i + 1]) << 8 | rgba[i + 2];
    std::memcpy(&argb[i], &w, 4);
  }
  cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kDrawSide, kDrawSide);
  cairo_t *cr = cairo_create(target);
  for (auto _ : state) {
    // What drawing an image costs: its pixels become a surface, which is painted.
    cairo_surface_t *source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kDrawSide, kDrawSide);
    std::memcpy(cairo_image_surface_get_data(source), argb.data(), argb.size());
    cairo_surface_mark_dirty(source);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(source);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
}

// A new image each time: its pixels are converted for drawing (a repeated draw of one image
// reuses the conversion, below).
void DrawNewCGImage(benchmark::State &state) {
  std::vector<uint8_t> rgba = DrawPixels(), memory(size_t(kDrawSide) * kDrawSide * 4);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGDataProviderRef provider = ProviderOf(rgba);
  CGContextRef ctx =
      CGBitmapContextCreate(memory.data(), kDrawSide, kDrawSide, 8, kDrawSide * 4, rgb,
                            kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  for (auto _ : state) {
    CGImageRef image = CGImageCreate(kDrawSide, kDrawSide, 8, 32, kDrawSide * 4, rgb,
                                     kCGImageAlphaPremultipliedLast, provider, nullptr, true, 0);
    CGContextDrawImage(ctx, CGRectMake(0, 0, kDrawSide, kDrawSide), image);
    CGImageRelease(image);
    benchmark::DoNotOptimize(memory.data());
  }
  CGContextRelease(ctx);
  CGDataProviderRelease(provider);
  CGColorSpaceRelease(rgb);
}

void DrawThroughCGImage(benchmark::State &state) {
  std::vector<uint8_t> rgba = DrawPixels(), memory(size_t(kDrawSide) * kDrawSide * 4);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGDataProviderRef provider = ProviderOf(rgba);
  CGImageRef image = CGImageCreate(kDrawSide, kDrawSide, 8, 32, kDrawSide * 4, rgb,
                                   kCGImageAlphaPremultipliedLast, provider, nullptr, true, 0);
  CGContextRef ctx =
      CGBitmapContextCreate(memory.data(), kDrawSide, kDrawSide, 8, kDrawSide * 4, rgb,
                            kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  for (auto _ : state) {
    CGContextDrawImage(ctx, CGRectMake(0, 0, kDrawSide, kDrawSide), image);
    benchmark::DoNotOptimize(memory.data());
  }
  CGContextRelease(ctx);
  CGImageRelease(image);
  CGDataProviderRelease(provider);
  CGColorSpaceRelease(rgb);
}

BENCHMARK(PNGThroughLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(PNGThroughCGImage)->Unit(benchmark::kMillisecond);
BENCHMARK(JPEGThroughLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(JPEGThroughCGImage)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawThroughCairo)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawNewCGImage)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawThroughCGImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
