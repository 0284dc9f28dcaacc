#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "quartz/PixelLayoutInternal.h"

namespace qor {
namespace {

constexpr bool kHostLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// RGB alpha info -> where the channel sits, whether it is skipped, whether colour is straight.
struct RGBAlpha {
  PixelLayout::Alpha at;
  bool skipped, straight;
};
bool rgbAlphaOf(CGImageAlphaInfo alpha, size_t bpc, RGBAlpha *out) {
  switch (alpha) {
    case kCGImageAlphaNoneSkipFirst:
      if (bpc != 5 && bpc != 8) return false;
      *out = {PixelLayout::kFirst, true, false};
      return true;
    case kCGImageAlphaPremultipliedFirst:
    case kCGImageAlphaFirst:
      if (bpc != 8) return false;
      *out = {PixelLayout::kFirst, false, alpha == kCGImageAlphaFirst};
      return true;
    case kCGImageAlphaNoneSkipLast:
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaLast:
      if (bpc != 8 && bpc != 16 && bpc != 32) return false;
      *out = {PixelLayout::kLast, alpha == kCGImageAlphaNoneSkipLast, alpha == kCGImageAlphaLast};
      return true;
    default:
      return false;
  }
}

uint32_t load16(const uint8_t *p, bool little) {
  return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
}
void store16(uint8_t *p, uint32_t v, bool little) {
  p[little ? 0 : 1] = uint8_t(v);
  p[little ? 1 : 0] = uint8_t(v >> 8);
}
uint32_t load32(const uint8_t *p, bool little) {
  return little
             ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
             : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
void store32(uint8_t *p, uint32_t v, bool little) {
  for (int i = 0; i < 4; ++i) p[little ? i : 3 - i] = uint8_t(v >> (8 * i));
}

uint32_t packARGB(int a, int r, int g, int b) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

uint32_t premultiply(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  auto ch = [&](int shift) { return (((argb >> shift) & 0xFF) * a + 127) / 255 << shift; };
  return a << 24 | ch(16) | ch(8) | ch(0);
}

uint32_t unpremultiply(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 0 || a == 255) return argb;
  auto ch = [&](int shift) {
    uint32_t c = (((argb >> shift) & 0xFF) * 255 + a / 2) / a;
    return std::min(c, 255u) << shift;
  };
  return a << 24 | ch(16) | ch(8) | ch(0);
}

uint32_t loadWord(const uint8_t *p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
void storeWord(uint8_t *p, uint32_t w) { std::memcpy(p, &w, 4); }

// Built for AVX2 as well, which shuffles twice the pixels per instruction where the machine has it.
__attribute__((target_clones("avx2", "default"))) void importWords(const WordShuffle &shuffle,
                                                                   const uint8_t *src,
                                                                   uint32_t *dst, size_t count) {
  const WordShuffle s = shuffle;
  for (size_t x = 0; x < count; ++x) dst[x] = s.toARGB(loadWord(src + 4 * x));
}

__attribute__((target_clones("avx2", "default"))) void exportWords(const WordShuffle &shuffle,
                                                                   const uint32_t *src,
                                                                   uint8_t *dst, size_t count) {
  const WordShuffle s = shuffle;
  if (s.skipped) {
    for (size_t x = 0; x < count; ++x)
      storeWord(dst + 4 * x, s.fromARGB(src[x], loadWord(dst + 4 * x)));
    return;
  }
  for (size_t x = 0; x < count; ++x) storeWord(dst + 4 * x, s.fromARGB(src[x], 0));
}

}  // namespace

bool DescribePixelLayout(size_t bpc, size_t bitsPerPixel, CGColorSpaceModel model,
                         CGBitmapInfo info, PixelLayout *out) {
  const CGBitmapInfo known =
      kCGBitmapAlphaInfoMask | kCGBitmapFloatComponents | kCGBitmapByteOrderMask;
  if (info & ~known) return false;
  CGImageAlphaInfo alpha = info & kCGBitmapAlphaInfoMask;
  bool isFloat = info & kCGBitmapFloatComponents;
  CGBitmapInfo order = info & kCGBitmapByteOrderMask;
  if (isFloat != (bpc == 32)) return false;

  PixelLayout l{};
  l.bitsPerComponent = int(bpc);
  l.alpha = PixelLayout::kNone;
  bool wholeBytes = bpc == 8 || bpc == 16 || bpc == 32;
  if (alpha == kCGImageAlphaOnly) {
    if (bpc != 8) return false;
    l.model = PixelLayout::kAlphaOnly;
    l.channels = 1;
  } else if (model == kCGColorSpaceModelMonochrome || model == kCGColorSpaceModelCMYK) {
    if (alpha != kCGImageAlphaNone || !wholeBytes) return false;
    l.model = model == kCGColorSpaceModelCMYK ? PixelLayout::kCMYK : PixelLayout::kGray;
    l.channels = model == kCGColorSpaceModelCMYK ? 4 : 1;
  } else if (model == kCGColorSpaceModelRGB) {
    RGBAlpha at;
    if (!rgbAlphaOf(alpha, bpc, &at)) return false;
    l.model = PixelLayout::kRGB;
    l.channels = 4;
    l.packed555 = bpc == 5;
    l.alpha = at.at;
    l.alphaSkipped = at.skipped;
    l.straightAlpha = at.straight;
  } else {
    return false;
  }
  l.bytesPerPixel = l.packed555 ? 2 : l.channels * int(bpc) / 8;
  if (bitsPerPixel != 0 && bitsPerPixel != size_t(l.bytesPerPixel) * 8) return false;
  l.wordBytes = l.packed555 || bpc == 16 ? 2 : bpc == 32 || l.bytesPerPixel == 4 ? 4 : 1;
  switch (order) {
    case kCGBitmapByteOrderDefault:
      break;
    case kCGBitmapByteOrder16Big:
    case kCGBitmapByteOrder16Little:
      if (l.wordBytes != 2) return false;
      l.little = order == kCGBitmapByteOrder16Little;
      break;
    case kCGBitmapByteOrder32Big:
    case kCGBitmapByteOrder32Little:
      if (l.wordBytes != 4) return false;
      l.little = order == kCGBitmapByteOrder32Little;
      break;
    default:
      return false;
  }
  *out = l;
  return true;
}

bool DescribeSampleLayout(size_t bpc, size_t bitsPerPixel, int colorComponents,
                          CGBitmapInfo info, SampleLayout *out) {
  const CGBitmapInfo known =
      kCGBitmapAlphaInfoMask | kCGBitmapFloatComponents | kCGBitmapByteOrderMask;
  if (info & ~known || colorComponents < 1 || colorComponents > 4) return false;
  bool isFloat = info & kCGBitmapFloatComponents;
  if (isFloat != (bpc == 32)) return false;
  // 5 bits only as x1r5g5b5 in a 16-bit word, the layout of 16-bit QuickDraw and bitmaps.
  const bool rgb555 = bpc == 5;
  if (rgb555 && (bitsPerPixel != 16 || colorComponents != 3 ||
                 (info & kCGBitmapAlphaInfoMask) != kCGImageAlphaNoneSkipFirst ||
                 (info & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little))
    return false;
  if (bpc != 1 && bpc != 2 && bpc != 4 && !rgb555 && bpc != 8 && bpc != 16 && bpc != 32)
    return false;
  SampleLayout l{};
  l.bitsPerComponent = int(bpc);
  l.colorChannels = colorComponents;
  l.alphaIndex = -1;
  switch (info & kCGBitmapAlphaInfoMask) {
    case kCGImageAlphaNone:
      break;
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaLast:
    case kCGImageAlphaNoneSkipLast:
      l.alphaIndex = colorComponents;
      break;
    case kCGImageAlphaPremultipliedFirst:
    case kCGImageAlphaFirst:
    case kCGImageAlphaNoneSkipFirst:
      l.alphaIndex = 0;
      break;
    default:
      return false;
  }
  CGImageAlphaInfo alpha = info & kCGBitmapAlphaInfoMask;
  l.alphaSkipped = alpha == kCGImageAlphaNoneSkipLast || alpha == kCGImageAlphaNoneSkipFirst;
  l.premultiplied =
      alpha == kCGImageAlphaPremultipliedLast || alpha == kCGImageAlphaPremultipliedFirst;
  if (l.alphaIndex >= 0 && bpc < 8 && !rgb555) return false;
  l.channels = colorComponents + (l.alphaIndex >= 0 ? 1 : 0);
  l.bitsPerPixel = bitsPerPixel;
  if ((bitsPerPixel < size_t(l.channels) * bpc && !rgb555) || bitsPerPixel > 4 * 128)
    return false;
  if (bpc >= 8 && bitsPerPixel % 8 != 0) return false;
  l.unit.bitsPerComponent = int(bpc);
  l.unit.wordBytes = rgb555 ? 2 : bpc >= 8 ? int(bpc / 8) : 1;
  CGBitmapInfo order = info & kCGBitmapByteOrderMask;
  switch (order) {
    case kCGBitmapByteOrderDefault:
    case kCGBitmapByteOrder16Big:
    case kCGBitmapByteOrder32Big:
      break;
    case kCGBitmapByteOrder16Little:
    case kCGBitmapByteOrder32Little:
      l.unit.little = true;
      break;
    default:
      return false;
  }
  // 8-bit samples in 32-bit little-endian words are stored the other way round.
  if (bpc == 8 && order == kCGBitmapByteOrder32Little) {
    if (bitsPerPixel != 32) return false;
    l.unit.wordBytes = 4;
  } else if (bpc == 8) {
    l.unit.little = false;
  }
  l.unit.channels = l.channels;
  l.unit.bytesPerPixel = int(bitsPerPixel / 8);
  *out = l;
  return true;
}

void ReadSamples(const SampleLayout &l, const uint8_t *row, size_t count, float *out) {
  const int n = l.channels;
  if (l.bitsPerComponent == 5) {  // the skipped bit, then red, green and blue
    for (size_t x = 0; x < count; ++x, out += 4) {
      unsigned word = load16(row + 2 * x, l.unit.little);
      out[0] = 0;
      out[1] = float((word >> 10) & 31) * (1.0f / 31);
      out[2] = float((word >> 5) & 31) * (1.0f / 31);
      out[3] = float(word & 31) * (1.0f / 31);
    }
    return;
  }
  if (l.bitsPerComponent < 8) {
    const unsigned bits = unsigned(l.bitsPerComponent), mask = (1u << bits) - 1;
    const float scale = 1.0f / float(mask);
    for (size_t x = 0; x < count; ++x) {
      size_t bit = x * l.bitsPerPixel;
      for (int i = 0; i < n; ++i, bit += bits) {
        unsigned byte = row[bit / 8];
        *out++ = float((byte >> (8 - bits - bit % 8)) & mask) * scale;
      }
    }
    return;
  }
  const size_t step = l.bitsPerPixel / 8;
  for (size_t x = 0; x < count; ++x, row += step) {
    for (int i = 0; i < n; ++i) {
      switch (l.bitsPerComponent) {
        case 8:
          *out++ = float(row[l.unit.little ? 3 - i : i]) * (1.0f / 255);
          break;
        case 16:
          *out++ = float(load16(row + 2 * i, l.unit.little)) * (1.0f / 65535);
          break;
        default: {
          uint32_t word = load32(row + 4 * i, l.unit.little);
          float v;
          std::memcpy(&v, &word, 4);
          *out++ = std::isnan(v) ? 0.0f : v;
        }
      }
    }
  }
}

int ReadChannel(const PixelLayout &l, const uint8_t *pixel, int i) {
  switch (l.bitsPerComponent) {
    case 8:
      return pixel[l.little && l.wordBytes == 4 ? 3 - i : i];
    case 16:
      return int((load16(pixel + 2 * i, l.little) * 255 + 32767) / 65535);
    default: {
      uint32_t bits = load32(pixel + 4 * i, l.little);
      float v;
      std::memcpy(&v, &bits, 4);
      if (!(v > 0)) return 0;  // also NaN
      return v >= 1 ? 255 : int(std::lround(v * 255));
    }
  }
}

void WriteChannel(const PixelLayout &l, uint8_t *pixel, int i, int value) {
  switch (l.bitsPerComponent) {
    case 8:
      pixel[l.little && l.wordBytes == 4 ? 3 - i : i] = uint8_t(value);
      break;
    case 16:
      store16(pixel + 2 * i, uint32_t(value) * 257, l.little);
      break;
    default: {
      float v = float(value) / 255.0f;
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      store32(pixel + 4 * i, bits, l.little);
    }
  }
}

uint32_t ImportPixel(const PixelLayout &l, const uint8_t *pixel) {
  if (l.packed555) {
    uint32_t v = load16(pixel, l.little);
    auto expand = [](uint32_t c) { return int((c << 3) | (c >> 2)); };
    return packARGB(255, expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31));
  }
  switch (l.model) {
    case PixelLayout::kAlphaOnly:
      return uint32_t(ReadChannel(l, pixel, 0)) << 24;
    case PixelLayout::kGray: {
      int v = ReadChannel(l, pixel, 0);
      return packARGB(255, v, v, v);
    }
    case PixelLayout::kCMYK: {
      int c = ReadChannel(l, pixel, 0), m = ReadChannel(l, pixel, 1), y = ReadChannel(l, pixel, 2),
          k = ReadChannel(l, pixel, 3);
      return packARGB(255, (255 - c) * (255 - k) / 255, (255 - m) * (255 - k) / 255,
                      (255 - y) * (255 - k) / 255);
    }
    default: {
      int first = l.alpha == PixelLayout::kFirst ? 1 : 0;
      int a = 255;
      if (!l.alphaSkipped)
        a = ReadChannel(l, pixel, l.alpha == PixelLayout::kFirst ? 0 : l.channels - 1);
      uint32_t argb = packARGB(a, ReadChannel(l, pixel, first), ReadChannel(l, pixel, first + 1),
                               ReadChannel(l, pixel, first + 2));
      return l.straightAlpha ? premultiply(argb) : argb;
    }
  }
}

void ExportPixel(const PixelLayout &l, uint32_t argb, uint8_t *pixel) {
  if (l.straightAlpha) argb = unpremultiply(argb);
  int a = int(argb >> 24), r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF),
      b = int(argb & 0xFF);
  if (l.packed555) {
    auto reduce = [](int c) { return uint32_t((c * 31 + 127) / 255); };
    uint32_t spare = load16(pixel, l.little) & 0x8000;
    store16(pixel, spare | reduce(r) << 10 | reduce(g) << 5 | reduce(b), l.little);
    return;
  }
  switch (l.model) {
    case PixelLayout::kAlphaOnly:
      WriteChannel(l, pixel, 0, a);
      return;
    case PixelLayout::kGray:
      WriteChannel(l, pixel, 0, (77 * r + 150 * g + 29 * b + 128) >> 8);
      return;
    case PixelLayout::kCMYK: {
      int k = 255 - std::max({r, g, b});
      int c = 0, m = 0, y = 0;
      if (k < 255) {
        c = (255 - r - k) * 255 / (255 - k);
        m = (255 - g - k) * 255 / (255 - k);
        y = (255 - b - k) * 255 / (255 - k);
      }
      WriteChannel(l, pixel, 0, c);
      WriteChannel(l, pixel, 1, m);
      WriteChannel(l, pixel, 2, y);
      WriteChannel(l, pixel, 3, k);
      return;
    }
    default: {
      int first = l.alpha == PixelLayout::kFirst ? 1 : 0;
      if (!l.alphaSkipped)
        WriteChannel(l, pixel, l.alpha == PixelLayout::kFirst ? 0 : l.channels - 1, a);
      WriteChannel(l, pixel, first, r);
      WriteChannel(l, pixel, first + 1, g);
      WriteChannel(l, pixel, first + 2, b);
    }
  }
}

bool IsByteRGB(const PixelLayout &l) {
  return l.model == PixelLayout::kRGB && l.bitsPerComponent == 8 && !l.straightAlpha;
}

WordShuffle::WordShuffle(const PixelLayout &l) {
  int first = l.alpha == PixelLayout::kFirst ? 1 : 0,
      alpha = l.alpha == PixelLayout::kFirst ? 0 : 3;
  // Byte position of a channel in memory, then the shift that brings it down in a loaded word.
  auto shift = [&](int channel) {
    int position = l.little ? 3 - channel : channel;
    return 8 * (kHostLittle ? position : 3 - position);
  };
  a = shift(alpha), r = shift(first), g = shift(first + 1), b = shift(first + 2);
  skipped = l.alphaSkipped;
  kept = skipped ? uint32_t(0xFF) << a : 0;
}

void ImportPixels(const PixelLayout &l, const uint8_t *src, uint32_t *argb, size_t count) {
  if (IsByteRGB(l)) return importWords(WordShuffle(l), src, argb, count);
  for (size_t x = 0; x < count; ++x, src += l.bytesPerPixel) argb[x] = ImportPixel(l, src);
}

void ExportPixels(const PixelLayout &l, const uint32_t *argb, uint8_t *dst, size_t count) {
  if (IsByteRGB(l)) return exportWords(WordShuffle(l), argb, dst, count);
  for (size_t x = 0; x < count; ++x, dst += l.bytesPerPixel) ExportPixel(l, argb[x], dst);
}

void FillWords(uint8_t *p, uint32_t w, size_t count) {
  // The C library's wide memset is as fast as memset.
  static_assert(sizeof(wchar_t) == 4);
  if (reinterpret_cast<uintptr_t>(p) % alignof(wchar_t) == 0) {
    std::wmemset(reinterpret_cast<wchar_t *>(p), wchar_t(w), count);
    return;
  }
  for (size_t x = 0; x < count; ++x) storeWord(p + 4 * x, w);
}

void FillPixels(const PixelLayout &l, uint8_t *first, size_t bytesPerRow, size_t rows,
                uint32_t argb, size_t count) {
  if (IsByteRGB(l)) {
    // One shuffle for the whole box: it is worked out from the layout, not from the pixels.
    const WordShuffle shuffle(l);
    uint32_t word = shuffle.fromARGB(argb, 0);
    for (size_t y = 0; y < rows; ++y) {
      uint8_t *dst = first + y * bytesPerRow;
      if (!shuffle.skipped) {
        FillWords(dst, word, count);
        continue;
      }
      for (size_t x = 0; x < count; ++x)
        storeWord(dst + 4 * x, word | (loadWord(dst + 4 * x) & shuffle.kept));
    }
    return;
  }
  for (size_t y = 0; y < rows; ++y) {
    uint8_t *dst = first + y * bytesPerRow;
    for (size_t x = 0; x < count; ++x, dst += l.bytesPerPixel)
      if (ImportPixel(l, dst) != argb) ExportPixel(l, argb, dst);
  }
}

cairo_format_t NativeCairoFormat(const PixelLayout &l, const void *data, size_t width,
                                 size_t bytesPerRow) {
  cairo_format_t format = CAIRO_FORMAT_INVALID;
  if (l.model == PixelLayout::kAlphaOnly) {
    format = CAIRO_FORMAT_A8;
  } else if (IsByteRGB(l) && l.alpha == PixelLayout::kFirst && l.little == kHostLittle) {
    format = l.alphaSkipped ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  }
  if (format == CAIRO_FORMAT_INVALID || bytesPerRow % 4 != 0 ||
      reinterpret_cast<uintptr_t>(data) % 4 != 0 ||
      bytesPerRow < size_t(cairo_format_stride_for_width(format, int(width))))
    return CAIRO_FORMAT_INVALID;
  return format;
}

}  // namespace qor

extern "C" {

Boolean QorConvertPixels(const QorPixelFormat *from, const void *src, const QorPixelFormat *to,
                         void *dst, size_t count) {
  qor::PixelLayout in, out;
  if (!from || !to || (count > 0 && (!src || !dst)) ||
      !qor::DescribePixelLayout(from->bitsPerComponent, from->bitsPerPixel, from->model,
                                from->bitmapInfo, &in) ||
      !qor::DescribePixelLayout(to->bitsPerComponent, to->bitsPerPixel, to->model, to->bitmapInfo,
                                &out))
    return false;
  // In chunks through the stack, so that src and dst may be the same memory.
  constexpr size_t kChunk = 256;
  uint32_t argb[kChunk];
  auto *source = static_cast<const uint8_t *>(src);
  auto *dest = static_cast<uint8_t *>(dst);
  for (size_t done = 0; done < count; done += kChunk) {
    size_t n = std::min(kChunk, count - done);
    qor::ImportPixels(in, source + done * size_t(in.bytesPerPixel), argb, n);
    qor::ExportPixels(out, argb, dest + done * size_t(out.bytesPerPixel), n);
  }
  return true;
}

}  // extern "C"
