// Image decoding and drawing against the libraries called directly, side by side in one run: a
// 4000 x 3000 RGB PNG through libpng (and libspng, the other candidate, where it is installed),
// then through CGImageCreateWithPNGDataProvider and through the plug-in's
// CGCreateImageFromPNGDataProviderQor called from the host; the same picture as a JPEG through
// libjpeg-turbo, the platform and the plug-in; an RGBA image drawn 1:1 into a native bitmap (a
// new image each time, and one image again and again) against cairo painting the same pixels
// from a new surface; and a 1000 x 1000 image drawn scaled by 0.5 with cairo directly, into a
// native bitmap (platform and plug-in) and into a big-endian ARGB one. Compare the rows of one
// run: decoding through the plug-in against the library, the native scaled draw against cairo,
// the big-endian one against the native one.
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

#include "LoadedModule.h"
#include "corefoundation/CFData.h"
#include "quartz/CoreGraphics.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// A picture with smooth and noisy parts, so that the filters and the entropy coder both work.
std::vector<uint8_t> SourcePixels() {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245 + 12345;
      uint8_t *p = &rgb[(size_t(y) * kWidth + x) * 3];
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
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) png_write_row(png, &rgb[size_t(y) * kWidth * 3]);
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
    cinfo.image_width = kWidth, cinfo.image_height = kHeight;
    cinfo.input_components = 3, cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < kHeight; ++y) {
      JSAMPROW row = &rgb[size_t(y) * kWidth * 3];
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
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
  std::vector<png_bytep> rows(kHeight);
  for (int y = 0; y < kHeight; ++y) rows[size_t(y)] = &pixels[size_t(y) * kWidth * 3];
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
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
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
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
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
      JSAMPROW row = &pixels[size_t(cinfo.output_scanline) * kWidth * 3];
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

// The plug-in called from host code: a provider over the file's bytes, made once, and each
// iteration a new CGImageQor (its destructor releases the image when the object goes).
struct PluginFixture : LoadedModule {
  qorrt::Object png, jpeg;
  PluginFixture() : LoadedModule("libqorcg.so") {
    if (!loaded) return;
    auto provider = [&](const std::vector<uint8_t> &file) {
      std::string bytes(file.begin(), file.end());
      return rt.callGlobal("CGCreateDataProviderWithStringQor",
                           {qorrt::String::fromBytes(bytes, qorrt::kEncodingNone)})
          .asObject();
    };
    png = provider(PNGFile()), jpeg = provider(JPEGFile());
    ready = !png.isNil() && !jpeg.isNil();
  }
};

PluginFixture &plugin() {
  static PluginFixture f;
  return f;
}

void DecodeThroughPlugin(benchmark::State &state, const char *creator,
                         qorrt::Object PluginFixture::*provider) {
  PluginFixture &f = plugin();
  if (f.skip(state)) return;
  for (auto _ : state) {
    qorrt::Object image =
        f.rt.callGlobal(creator, {f.*provider, qorrt::Value::nil(), true, int32_t(0)}).asObject();
    if (image.isNil()) state.SkipWithError("no image");
    benchmark::DoNotOptimize(image);
  }
}
void PNGThroughPlugin(benchmark::State &state) {
  DecodeThroughPlugin(state, "CGCreateImageFromPNGDataProviderQor", &PluginFixture::png);
}
void JPEGThroughPlugin(benchmark::State &state) {
  DecodeThroughPlugin(state, "CGCreateImageFromJPEGDataProviderQor", &PluginFixture::jpeg);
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

// A 1000 x 1000 image drawn scaled by 0.5 into a 1000 x 1000 bitmap, filtered smoothly. The
// image's pixels are premultiplied B, G, R, A bytes, cairo's own layout, so cairo directly
// paints a surface over them; the context makes what it samples of the image from them.
constexpr int kScaledSide = 1000;
constexpr CGBitmapInfo kNativeInfo = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;

std::vector<uint8_t> ScaledSourcePixels() {
  std::vector<uint8_t> bgra(size_t(kScaledSide) * kScaledSide * 4);
  for (int y = 0; y < kScaledSide; ++y)
    for (int x = 0; x < kScaledSide; ++x) {
      uint8_t *p = &bgra[(size_t(y) * kScaledSide + x) * 4];
      uint8_t a = uint8_t(160 + (x ^ y) % 96);
      p[0] = uint8_t((x * 3 % 256) * a / 255), p[1] = uint8_t((y % 256) * a / 255);
      p[2] = uint8_t(((x + y) % 256) * a / 255), p[3] = a;
    }
  return bgra;
}

void ScaledThroughCairo(benchmark::State &state) {
  std::vector<uint8_t> bgra = ScaledSourcePixels(), memory(bgra.size());
  cairo_surface_t *source = cairo_image_surface_create_for_data(
      bgra.data(), CAIRO_FORMAT_ARGB32, kScaledSide, kScaledSide, kScaledSide * 4);
  cairo_surface_t *target = cairo_image_surface_create_for_data(
      memory.data(), CAIRO_FORMAT_ARGB32, kScaledSide, kScaledSide, kScaledSide * 4);
  cairo_t *cr = cairo_create(target);
  for (auto _ : state) {
    cairo_save(cr);
    cairo_scale(cr, 0.5, 0.5);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(memory.data());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  cairo_surface_destroy(source);
}

void ScaledThroughCGImage(benchmark::State &state, CGBitmapInfo targetInfo) {
  std::vector<uint8_t> bgra = ScaledSourcePixels(), memory(bgra.size());
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGDataProviderRef provider = ProviderOf(bgra);
  CGImageRef image = CGImageCreate(kScaledSide, kScaledSide, 8, 32, kScaledSide * 4, rgb,
                                   kNativeInfo, provider, nullptr, true, 0);
  CGContextRef ctx = CGBitmapContextCreate(memory.data(), kScaledSide, kScaledSide, 8,
                                           kScaledSide * 4, rgb, targetInfo);
  const CGRect half = CGRectMake(0, kScaledSide / 2, kScaledSide / 2, kScaledSide / 2);
  for (auto _ : state) {
    CGContextDrawImage(ctx, half, image);
    benchmark::DoNotOptimize(memory.data());
  }
  CGContextRelease(ctx);
  CGImageRelease(image);
  CGDataProviderRelease(provider);
  CGColorSpaceRelease(rgb);
}
void ScaledIntoNativeBitmap(benchmark::State &state) { ScaledThroughCGImage(state, kNativeInfo); }
// Bytes A, R, G, B: converted around the draw, over the box the image covers.
void ScaledIntoBigEndianARGB(benchmark::State &state) {
  ScaledThroughCGImage(state, kCGImageAlphaPremultipliedFirst);
}

// The same through host code: a bitmap context over a memory block, the image the bitmap
// context of the source block makes (sharing its memory), DrawPicture.
void ScaledThroughPlugin(benchmark::State &state, int32_t targetInfo) {
  PluginFixture &f = plugin();
  if (f.skip(state)) return;
  qorrt::Runtime &rt = f.rt;
  std::vector<uint8_t> bgra = ScaledSourcePixels();
  qorrt::Object rgb = rt.callGlobal("CGColorSpaceCreateDeviceRGBQor").asObject();
  qorrt::Object sourceBlock = rt.newInstance("MemoryBlock", {int32_t(bgra.size())});
  qorrt::Object targetBlock = rt.newInstance("MemoryBlock", {int32_t(bgra.size())});
  qorrt::Object source = rt.callGlobal("CGBitmapContextCreateQor",
                                       {sourceBlock, kScaledSide, kScaledSide, 8,
                                        kScaledSide * 4, rgb, int32_t(kNativeInfo)})
                             .asObject();
  qorrt::Object target = rt.callGlobal("CGBitmapContextCreateQor",
                                       {targetBlock, kScaledSide, kScaledSide, 8,
                                        kScaledSide * 4, rgb, targetInfo})
                             .asObject();
  if (source.isNil() || target.isNil()) return state.SkipWithError("no bitmap context");
  std::memcpy(CGBitmapContextGetData(CGContextRef(rt.getProperty(source, "Handle").asInteger())),
              bgra.data(), bgra.size());
  qorrt::Object image = rt.call(source, "CGImage", {true, int32_t(0)}).asObject();
  qorrt::Object half =
      rt.callGlobal("CGMakeRectQor", {0.0f, float(kScaledSide / 2), float(kScaledSide / 2),
                                      float(kScaledSide / 2)})
          .asObject();
  std::vector<qorrt::Value> args = {image, half};
  for (auto _ : state) rt.call(target, "DrawPicture", args);
}
void ScaledThroughPluginNative(benchmark::State &state) {
  ScaledThroughPlugin(state, int32_t(kNativeInfo));
}
void ScaledThroughPluginBigEndian(benchmark::State &state) {
  ScaledThroughPlugin(state, int32_t(kCGImageAlphaPremultipliedFirst));
}

BENCHMARK(PNGThroughLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(PNGThroughCGImage)->Unit(benchmark::kMillisecond);
BENCHMARK(PNGThroughPlugin)->Unit(benchmark::kMillisecond);
BENCHMARK(JPEGThroughLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(JPEGThroughCGImage)->Unit(benchmark::kMillisecond);
BENCHMARK(JPEGThroughPlugin)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawThroughCairo)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawNewCGImage)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawThroughCGImage)->Unit(benchmark::kMillisecond);
BENCHMARK(ScaledThroughCairo)->Unit(benchmark::kMillisecond);
BENCHMARK(ScaledIntoNativeBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(ScaledThroughPluginNative)->Unit(benchmark::kMillisecond);
BENCHMARK(ScaledIntoBigEndianARGB)->Unit(benchmark::kMillisecond);
BENCHMARK(ScaledThroughPluginBigEndian)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
