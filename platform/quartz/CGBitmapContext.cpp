#include "quartz/CGBitmapContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

#include "carbon/QuickDraw.h"
#include "corefoundation/Refuse.h"
#include "quartz/CGContextInternal.h"

namespace qor {
namespace {

// How one pixel of caller memory is laid out.
struct Layout {
  enum Model { kAlphaOnly, kGray, kRGB, kCMYK } model;
  enum Alpha { kNone, kFirst, kLast } alpha;  // where the alpha or skipped channel sits
  bool alphaSkipped;                          // the channel at `alpha` is unused
  bool packed555;                             // 16-bit x1r5g5b5
  int bitsPerComponent;                       // 5, 8, 16 or 32 (float)
  int channels;                               // stored channels, alpha or skip included
  int bytesPerPixel;
  bool little;    // byte order of multi-byte units
  int wordBytes;  // the unit the byte order applies to
};

// Matches the request against the table of supported layouts.
bool describeLayout(size_t bpc, ColorSpace *space, CGBitmapInfo info, Layout *out) {
  const CGBitmapInfo known =
      kCGBitmapAlphaInfoMask | kCGBitmapFloatComponents | kCGBitmapByteOrderMask;
  if (info & ~known) return false;
  CGImageAlphaInfo alpha = info & kCGBitmapAlphaInfoMask;
  bool isFloat = info & kCGBitmapFloatComponents;
  CGBitmapInfo order = info & kCGBitmapByteOrderMask;
  if (isFloat != (bpc == 32)) return false;

  Layout l{};
  l.bitsPerComponent = int(bpc);
  l.alpha = Layout::kNone;
  if (alpha == kCGImageAlphaOnly) {
    if (bpc != 8) return false;
    l.model = Layout::kAlphaOnly;
    l.channels = 1;
  } else {
    if (!space) return false;
    switch (space->model) {
      case kCGColorSpaceModelMonochrome:
        if (alpha != kCGImageAlphaNone || (bpc != 8 && bpc != 16 && bpc != 32)) return false;
        l.model = Layout::kGray;
        l.channels = 1;
        break;
      case kCGColorSpaceModelCMYK:
        if (alpha != kCGImageAlphaNone || (bpc != 8 && bpc != 16 && bpc != 32)) return false;
        l.model = Layout::kCMYK;
        l.channels = 4;
        break;
      case kCGColorSpaceModelRGB:
        l.model = Layout::kRGB;
        l.channels = 4;
        if (bpc == 5) {
          if (alpha != kCGImageAlphaNoneSkipFirst) return false;
          l.packed555 = true;
        } else if (bpc == 8) {
          if (alpha != kCGImageAlphaNoneSkipFirst && alpha != kCGImageAlphaNoneSkipLast &&
              alpha != kCGImageAlphaPremultipliedFirst && alpha != kCGImageAlphaPremultipliedLast)
            return false;
        } else if (bpc == 16 || bpc == 32) {
          if (alpha != kCGImageAlphaNoneSkipLast && alpha != kCGImageAlphaPremultipliedLast)
            return false;
        } else {
          return false;
        }
        l.alpha = alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaPremultipliedFirst
                      ? Layout::kFirst
                      : Layout::kLast;
        l.alphaSkipped = alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast;
        break;
      default:
        return false;
    }
  }
  l.bytesPerPixel = l.packed555 ? 2 : l.channels * int(bpc) / 8;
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

// Stored channel i as 0..255.
int readChannel(const Layout &l, const uint8_t *pixel, int i) {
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

void writeChannel(const Layout &l, uint8_t *pixel, int i, int value) {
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

// Channels go to the scratch surface as they are, even when a premultiplied pixel holds more
// colour than alpha: cairo sees exactly what it would see drawing in place, and a pixel an
// operation rewrites (a clear, say) always differs from what was imported, so it is written back.
uint32_t packARGB(int a, int r, int g, int b) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Where alpha (or the skipped byte), red, green and blue sit in an 8-bit RGB pixel.
struct BytePositions {
  int a, r, g, b;
};
BytePositions bytePositions(const Layout &l) {
  int first = l.alpha == Layout::kFirst ? 1 : 0, alpha = l.alpha == Layout::kFirst ? 0 : 3;
  auto at = [&](int channel) { return l.little ? 3 - channel : channel; };
  return {at(alpha), at(first), at(first + 1), at(first + 2)};
}

bool isByteRGB(const Layout &l) { return l.model == Layout::kRGB && l.bitsPerComponent == 8; }

// An 8-bit RGB pixel as one 32-bit word in the machine's order, and the shifts that bring its
// alpha (or skipped), red, green and blue bytes down. Every byte is kept as it is, so a pixel
// comes back exactly as it went into the scratch surface: the write back needs no copy of what
// was imported, and writes every pixel of the box (an unchanged one gets its own bytes again).
struct WordShuffle {
  int a, r, g, b;
  uint32_t kept;  // the skipped byte, which the write back leaves alone
  bool skipped;

  explicit WordShuffle(const Layout &l) {
    constexpr bool hostLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    BytePositions at = bytePositions(l);
    auto shift = [](int position) { return 8 * (hostLittle ? position : 3 - position); };
    a = shift(at.a), r = shift(at.r), g = shift(at.g), b = shift(at.b);
    skipped = l.alphaSkipped;
    kept = skipped ? uint32_t(0xFF) << a : 0;
  }
  uint32_t toARGB(uint32_t w) const {
    uint32_t alpha = skipped ? 0xFFu : (w >> a) & 0xFF;
    return alpha << 24 | ((w >> r) & 0xFF) << 16 | ((w >> g) & 0xFF) << 8 | ((w >> b) & 0xFF);
  }
  uint32_t fromARGB(uint32_t v, uint32_t old) const {
    uint32_t w = ((v >> 16) & 0xFF) << r | ((v >> 8) & 0xFF) << g | (v & 0xFF) << b;
    return skipped ? w | (old & kept) : w | (v >> 24) << a;
  }
};

uint32_t loadWord(const uint8_t *p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
void storeWord(uint8_t *p, uint32_t w) { std::memcpy(p, &w, 4); }

// One row of 8-bit RGB pixels into the scratch surface and back; built for AVX2 as well, which
// shuffles twice the pixels per instruction where the machine has it.
__attribute__((target_clones("avx2", "default"))) void importRow(const WordShuffle &shuffle,
                                                                 const uint8_t *src, uint32_t *dst,
                                                                 size_t count) {
  const WordShuffle s = shuffle;
  for (size_t x = 0; x < count; ++x) dst[x] = s.toARGB(loadWord(src + 4 * x));
}

__attribute__((target_clones("avx2", "default"))) void exportRow(const WordShuffle &shuffle,
                                                                 const uint32_t *src, uint8_t *dst,
                                                                 size_t count) {
  const WordShuffle s = shuffle;
  if (s.skipped) {
    for (size_t x = 0; x < count; ++x)
      storeWord(dst + 4 * x, s.fromARGB(src[x], loadWord(dst + 4 * x)));
    return;
  }
  for (size_t x = 0; x < count; ++x) storeWord(dst + 4 * x, s.fromARGB(src[x], 0));
}

// count copies of the 32-bit word w from p on: the C library's wide memset is as fast as memset.
void fillWords(uint8_t *p, uint32_t w, size_t count) {
  static_assert(sizeof(wchar_t) == 4);
  if (reinterpret_cast<uintptr_t>(p) % alignof(wchar_t) == 0) {
    std::wmemset(reinterpret_cast<wchar_t *>(p), wchar_t(w), count);
    return;
  }
  for (size_t x = 0; x < count; ++x) storeWord(p + 4 * x, w);
}

// One pixel of caller memory as cairo's premultiplied 0xAARRGGBB.
uint32_t importPixel(const Layout &l, const uint8_t *pixel) {
  if (l.packed555) {
    uint32_t v = load16(pixel, l.little);
    auto expand = [](uint32_t c) { return int((c << 3) | (c >> 2)); };
    return packARGB(255, expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31));
  }
  if (l.model == Layout::kAlphaOnly) return uint32_t(readChannel(l, pixel, 0)) << 24;
  int first = l.alpha == Layout::kFirst ? 1 : 0;
  int a = 255;
  if (l.alpha != Layout::kNone && !l.alphaSkipped)
    a = readChannel(l, pixel, l.alpha == Layout::kFirst ? 0 : l.channels - 1);
  switch (l.model) {
    case Layout::kGray: {
      int v = readChannel(l, pixel, 0);
      return packARGB(255, v, v, v);
    }
    case Layout::kCMYK: {
      int c = readChannel(l, pixel, 0), m = readChannel(l, pixel, 1), y = readChannel(l, pixel, 2),
          k = readChannel(l, pixel, 3);
      return packARGB(255, (255 - c) * (255 - k) / 255, (255 - m) * (255 - k) / 255,
                      (255 - y) * (255 - k) / 255);
    }
    default:
      return packARGB(a, readChannel(l, pixel, first), readChannel(l, pixel, first + 1),
                      readChannel(l, pixel, first + 2));
  }
}

void exportPixel(const Layout &l, uint32_t argb, uint8_t *pixel) {
  int a = int(argb >> 24), r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF),
      b = int(argb & 0xFF);
  if (l.packed555) {
    auto reduce = [](int c) { return uint32_t((c * 31 + 127) / 255); };
    uint32_t old = load16(pixel, l.little) & 0x8000;
    store16(pixel, old | reduce(r) << 10 | reduce(g) << 5 | reduce(b), l.little);
    return;
  }
  switch (l.model) {
    case Layout::kAlphaOnly:
      writeChannel(l, pixel, 0, a);
      return;
    case Layout::kGray:
      writeChannel(l, pixel, 0, (77 * r + 150 * g + 29 * b + 128) >> 8);
      return;
    case Layout::kCMYK: {
      int k = 255 - std::max({r, g, b});
      int c = 0, m = 0, y = 0;
      if (k < 255) {
        c = (255 - r - k) * 255 / (255 - k);
        m = (255 - g - k) * 255 / (255 - k);
        y = (255 - b - k) * 255 / (255 - k);
      }
      writeChannel(l, pixel, 0, c);
      writeChannel(l, pixel, 1, m);
      writeChannel(l, pixel, 2, y);
      writeChannel(l, pixel, 3, k);
      return;
    }
    default: {
      int first = l.alpha == Layout::kFirst ? 1 : 0;
      if (!l.alphaSkipped)
        writeChannel(l, pixel, l.alpha == Layout::kFirst ? 0 : l.channels - 1, a);
      writeChannel(l, pixel, first, r);
      writeChannel(l, pixel, first + 1, g);
      writeChannel(l, pixel, first + 2, b);
    }
  }
}

// The cairo format that can draw straight into memory of this layout, or CAIRO_FORMAT_INVALID.
cairo_format_t nativeFormat(const Layout &l, const void *data, size_t width, size_t bytesPerRow) {
  constexpr bool hostLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  cairo_format_t format = CAIRO_FORMAT_INVALID;
  if (l.model == Layout::kAlphaOnly) {
    format = CAIRO_FORMAT_A8;
  } else if (l.model == Layout::kRGB && l.bitsPerComponent == 8 && l.alpha == Layout::kFirst &&
             l.little == hostLittle) {
    format = l.alphaSkipped ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  }
  if (format == CAIRO_FORMAT_INVALID || bytesPerRow % 4 != 0 ||
      reinterpret_cast<uintptr_t>(data) % 4 != 0 ||
      bytesPerRow < size_t(cairo_format_stride_for_width(format, int(width))))
    return CAIRO_FORMAT_INVALID;
  return format;
}

class BitmapContext : public Context {
 public:
  ~BitmapContext() override {
    detach();
    if (scratch_) cairo_surface_destroy(scratch_);
    if (probe_) cairo_surface_destroy(probe_);
    if (ownsData_) std::free(data_);
    CGColorSpaceRelease(space_);
    if (heldOffscreen_) CFRelease(heldOffscreen_);
  }

  bool create(void *data, size_t width, size_t height, size_t bytesPerRow, CGColorSpaceRef space,
              CGBitmapInfo info, const Layout &layout) {
    if (!data) {
      data = std::calloc(height, bytesPerRow);
      if (!data) return false;
      ownsData_ = true;
    }
    data_ = static_cast<uint8_t *>(data);
    width_ = width, height_ = height, bytesPerRow_ = bytesPerRow;
    space_ = CGColorSpaceRetain(space);
    spaceObject_ = LookupColorSpace(space_);
    info_ = info;
    layout_ = layout;
    cairo_format_t format = nativeFormat(layout, data, width, bytesPerRow);
    cairo_surface_t *target;
    if (format != CAIRO_FORMAT_INVALID) {
      target = cairo_image_surface_create_for_data(data_, format, int(width), int(height),
                                                   int(bytesPerRow));
    } else {
      scratch_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
      target = cairo_surface_reference(scratch_);
    }
    bool ok = attach(target, int(width), int(height));
    cairo_surface_destroy(target);
    if (ok && layout.model == Layout::kCMYK) {
      const ColorSpace *rgb = Context::renderSpace(), *cmyk = LookupColorSpace(space_);
      if (rgb && cmyk) {
        cmykToRGB_ = PixelTransform::Shared(*cmyk, kPixelCMYK8, *rgb, kPixelRGB8,
                                            kCGRenderingIntentRelativeColorimetric);
        rgbToCMYK_ = PixelTransform::Shared(*rgb, kPixelRGB8, *cmyk, kPixelCMYK8,
                                            kCGRenderingIntentRelativeColorimetric);
      }
    }
    return ok;
  }

  void holdOffscreen(uint32_t offscreen) { heldOffscreen_ = CFRetain(offscreen); }

  // Gray and RGB memory holds values of the bitmap's own space, which cairo then holds too;
  // CMYK memory is seen by cairo as its device RGB rendering (a print preview of the press).
  const ColorSpace *renderSpace() override {
    if (spaceObject_ && (layout_.model == Layout::kGray || layout_.model == Layout::kRGB))
      return spaceObject_;
    return Context::renderSpace();
  }

  // Into CMYK memory a colour goes as the CMYK its space gives in the bitmap's space; cairo
  // paints that CMYK's preview, and painted pixels showing exactly that preview are written
  // back as the CMYK itself. So a solid CMYK colour lands in CMYK memory unchanged.
  bool paintColor(const Paint &paint, double rgb[3]) override {
    if (layout_.model != Layout::kCMYK) return Context::paintColor(paint, rgb);
    ColorSpace *cmyk = spaceObject_, *source = paint.space.space();
    if (!cmykToRGB_ || !cmyk || !source) return Context::paintColor(paint, rgb);
    double values[ColorSpace::kMaxComponents];
    if (!source->convert(paint.components, state().intent, *cmyk, values)) return false;
    PaintedCMYK painted;
    for (int i = 0; i < 4; ++i)
      painted.cmyk[i] = uint8_t(std::lround(std::clamp(values[i], 0.0, 1.0) * 255));
    cmykToRGB_->run(painted.cmyk, painted.rgb, 1);
    for (int i = 0; i < 3; ++i) rgb[i] = painted.rgb[i] / 255.0;
    auto same = [&](const PaintedCMYK &p) { return std::memcmp(p.rgb, painted.rgb, 3) == 0; };
    auto found = std::find_if(painted_.begin(), painted_.end(), same);
    if (found != painted_.end()) painted_.erase(found);
    if (painted_.size() == kPaintedRemembered) painted_.erase(painted_.begin());
    painted_.push_back(painted);
    return true;
  }

  // Opaque fills of whole pixels, in every layout but CMYK (whose write back goes through the
  // colour profile): the pixel cairo would paint, in the caller's layout, written over the box.
  // The scratch surface is left as it is: each operation imports its box afresh.
  bool fillSolid(const DeviceBox &box, const SolidFill &fill) override {
    if (layout_.model == Layout::kCMYK) return false;
    uint32_t pixel = solidPixel(fill);
    size_t boxWidth = size_t(box.x1 - box.x0);
    if (!scratch_) {
      cairo_surface_t *target = cairo_get_target(cairo());
      cairo_surface_flush(target);
      bool bytes = cairo_image_surface_get_format(target) == CAIRO_FORMAT_A8;
      for (int y = box.y0; y < box.y1; ++y) {
        uint8_t *row = data_ + size_t(y) * bytesPerRow_;
        if (bytes)
          std::memset(row + box.x0, int(pixel), boxWidth);
        else
          fillWords(row + size_t(box.x0) * 4, pixel, boxWidth);
      }
      cairo_surface_mark_dirty_rectangle(target, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
      return true;
    }
    if (isByteRGB(layout_)) {
      const WordShuffle shuffle(layout_);
      uint32_t word = shuffle.fromARGB(pixel, 0);
      for (int y = box.y0; y < box.y1; ++y) {
        uint8_t *row = data_ + size_t(y) * bytesPerRow_ + size_t(box.x0) * 4;
        if (shuffle.skipped) {
          for (size_t x = 0; x < boxWidth; ++x)
            storeWord(row + 4 * x, word | (loadWord(row + 4 * x) & shuffle.kept));
        } else {
          fillWords(row, word, boxWidth);
        }
      }
      return true;
    }
    // Wider or packed layouts: as the write back does, only pixels whose import differs change.
    for (int y = box.y0; y < box.y1; ++y) {
      uint8_t *p = data_ + size_t(y) * bytesPerRow_ + size_t(box.x0) * layout_.bytesPerPixel;
      for (size_t x = 0; x < boxWidth; ++x, p += layout_.bytesPerPixel)
        if (importPixel(layout_, p) != pixel) exportPixel(layout_, pixel, p);
    }
    return true;
  }

  uint8_t *data() const { return data_; }
  size_t width() const { return width_; }
  size_t height() const { return height_; }
  size_t bitsPerComponent() const { return size_t(layout_.bitsPerComponent); }
  size_t bitsPerPixel() const { return size_t(layout_.bytesPerPixel) * 8; }
  size_t bytesPerRow() const { return bytesPerRow_; }
  CGColorSpaceRef space() const { return space_; }
  CGBitmapInfo info() const { return info_; }

 protected:
  void willDraw(const DeviceBox &box) override {
    if (!scratch_) {
      cairo_surface_mark_dirty_rectangle(cairo_get_target(cairo()), box.x0, box.y0, box.x1 - box.x0,
                                         box.y1 - box.y0);
      return;
    }
    cairo_surface_flush(scratch_);
    uint8_t *scratch = cairo_image_surface_get_data(scratch_);
    int stride = cairo_image_surface_get_stride(scratch_);
    size_t boxWidth = size_t(box.x1 - box.x0);
    if (isByteRGB(
            layout_)) {  // the common layouts, QuickDraw's among them, without the general path
      const WordShuffle shuffle(layout_);
      for (int y = box.y0; y < box.y1; ++y) {
        const uint8_t *src = data_ + size_t(y) * bytesPerRow_ + size_t(box.x0) * 4;
        uint32_t *dst = reinterpret_cast<uint32_t *>(scratch + size_t(y) * stride) + box.x0;
        importRow(shuffle, src, dst, boxWidth);
      }
      cairo_surface_mark_dirty_rectangle(scratch_, box.x0, box.y0, box.x1 - box.x0,
                                         box.y1 - box.y0);
      return;
    }
    before_.resize(boxWidth * size_t(box.y1 - box.y0));
    uint32_t *saved = before_.data();
    for (int y = box.y0; y < box.y1; ++y) {
      const uint8_t *src =
          data_ + size_t(y) * bytesPerRow_ + size_t(box.x0) * layout_.bytesPerPixel;
      uint32_t *dst = reinterpret_cast<uint32_t *>(scratch + size_t(y) * stride) + box.x0;
      if (layout_.model == Layout::kCMYK && cmykToRGB_) {
        rowCMYK_.resize(boxWidth * 4);
        rowRGB_.resize(boxWidth * 3);
        for (size_t x = 0; x < boxWidth; ++x, src += layout_.bytesPerPixel)
          for (int i = 0; i < 4; ++i) rowCMYK_[4 * x + i] = uint8_t(readChannel(layout_, src, i));
        cmykToRGB_->run(rowCMYK_.data(), rowRGB_.data(), boxWidth);
        for (size_t x = 0; x < boxWidth; ++x)
          *saved++ = dst[x] = packARGB(255, rowRGB_[3 * x], rowRGB_[3 * x + 1], rowRGB_[3 * x + 2]);
        continue;
      }
      for (size_t x = 0; x < boxWidth; ++x, src += layout_.bytesPerPixel)
        *saved++ = dst[x] = importPixel(layout_, src);
    }
    cairo_surface_mark_dirty_rectangle(scratch_, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
  }

  void didDraw(const DeviceBox &box) override {
    if (!scratch_) {
      cairo_surface_flush(cairo_get_target(cairo()));
      return;
    }
    cairo_surface_flush(scratch_);
    const uint8_t *scratch = cairo_image_surface_get_data(scratch_);
    int stride = cairo_image_surface_get_stride(scratch_);
    size_t boxWidth = size_t(box.x1 - box.x0);
    if (isByteRGB(layout_)) {
      const WordShuffle shuffle(layout_);
      for (int y = box.y0; y < box.y1; ++y) {
        uint8_t *dst = data_ + size_t(y) * bytesPerRow_ + size_t(box.x0) * 4;
        const uint32_t *src =
            reinterpret_cast<const uint32_t *>(scratch + size_t(y) * stride) + box.x0;
        exportRow(shuffle, src, dst, boxWidth);
      }
      return;
    }
    const uint32_t *saved = before_.data();
    // Only pixels the operation changed are written back, so untouched ones keep every bit of
    // precision the caller's layout has beyond the scratch surface's 8 bits.
    for (int y = box.y0; y < box.y1; ++y) {
      uint8_t *dst = data_ + size_t(y) * bytesPerRow_ + size_t(box.x0) * layout_.bytesPerPixel;
      const uint32_t *src =
          reinterpret_cast<const uint32_t *>(scratch + size_t(y) * stride) + box.x0;
      if (layout_.model == Layout::kCMYK && rgbToCMYK_) {
        rowCMYK_.resize(boxWidth * 4);
        rowRGB_.resize(boxWidth * 3);
        for (size_t x = 0; x < boxWidth; ++x) {
          rowRGB_[3 * x] = uint8_t(src[x] >> 16);
          rowRGB_[3 * x + 1] = uint8_t(src[x] >> 8);
          rowRGB_[3 * x + 2] = uint8_t(src[x]);
        }
        rgbToCMYK_->run(rowRGB_.data(), rowCMYK_.data(), boxWidth);
        for (size_t x = 0; x < boxWidth; ++x, dst += layout_.bytesPerPixel, ++saved) {
          if (src[x] == *saved) continue;
          const uint8_t *cmyk = &rowCMYK_[4 * x];
          for (const PaintedCMYK &p : painted_)
            if (src[x] >> 24 == 255 && std::memcmp(p.rgb, &rowRGB_[3 * x], 3) == 0) cmyk = p.cmyk;
          for (int i = 0; i < 4; ++i) writeChannel(layout_, dst, i, cmyk[i]);
        }
        continue;
      }
      for (size_t x = 0; x < boxWidth; ++x, dst += layout_.bytesPerPixel, ++saved)
        if (src[x] != *saved) exportPixel(layout_, src[x], dst);
    }
  }

 private:
  // The pixel cairo paints for fill on a surface of the target's format (ARGB32 for the scratch
  // surface), found by letting cairo paint one pixel; remembered for the latest fill.
  uint32_t solidPixel(const SolidFill &fill) {
    if (solidKnown_ && fill.op == solidFill_.op &&
        std::equal(fill.rgb, fill.rgb + 3, solidFill_.rgb))
      return solidPixel_;
    if (!probe_) {
      cairo_format_t format = scratch_ ? CAIRO_FORMAT_ARGB32
                                       : cairo_image_surface_get_format(cairo_get_target(cairo()));
      probe_ = cairo_image_surface_create(format, 1, 1);
    }
    cairo_t *cr = cairo_create(probe_);
    cairo_set_source_rgba(cr, fill.rgb[0], fill.rgb[1], fill.rgb[2], 1);
    cairo_set_operator(cr, fill.op);
    cairo_rectangle(cr, 0, 0, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(probe_);
    const uint8_t *data = cairo_image_surface_get_data(probe_);
    if (cairo_image_surface_get_format(probe_) == CAIRO_FORMAT_A8)
      solidPixel_ = data ? data[0] : 0;
    else
      solidPixel_ = data ? *reinterpret_cast<const uint32_t *>(data) : 0;
    solidFill_ = fill;
    solidKnown_ = true;
    return solidPixel_;
  }

  uint8_t *data_ = nullptr;
  bool ownsData_ = false;
  size_t width_ = 0, height_ = 0, bytesPerRow_ = 0;
  CGColorSpaceRef space_ = 0;
  ColorSpace *spaceObject_ = nullptr;  // kept alive by the retain on space_
  CGBitmapInfo info_ = 0;
  Layout layout_{};
  cairo_surface_t *scratch_ = nullptr;
  std::vector<uint32_t> before_;
  // CMYK memory to and from cairo's RGB, through the bitmap space's profile.
  std::shared_ptr<const PixelTransform> cmykToRGB_, rgbToCMYK_;
  std::vector<uint8_t> rowCMYK_, rowRGB_;
  struct PaintedCMYK {
    uint8_t cmyk[4], rgb[3];
  };
  static constexpr size_t kPaintedRemembered = 8;
  std::vector<PaintedCMYK> painted_;  // the latest paint colours, oldest first
  uint32_t heldOffscreen_ = 0;
  cairo_surface_t *probe_ = nullptr;
  SolidFill solidFill_{};
  uint32_t solidPixel_ = 0;
  bool solidKnown_ = false;
};

BitmapContext *lookupBitmap(CGContextRef c) {
  return dynamic_cast<BitmapContext *>(LookupContext(c));
}

}  // namespace
}  // namespace qor

using qor::lookupBitmap;

extern "C" {

CGContextRef CGBitmapContextCreate(void *data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space,
                                   CGBitmapInfo bitmapInfo) {
  qor::Layout layout;
  qor::ColorSpace *colorSpace = qor::LookupColorSpace(space);
  if (!qor::describeLayout(bitsPerComponent, colorSpace, bitmapInfo, &layout))
    return qor::RefuseWith<CGContextRef>(0, "quartz bitmap", "layout outside the table");
  if (width == 0 || height == 0 || width > 32767 || height > 32767 ||
      width * height > size_t(kQorMaxBitmapPixels))
    return qor::RefuseWith<CGContextRef>(0, "quartz bitmap", "size");
  size_t minimumRow = width * size_t(layout.bytesPerPixel);
  if (bytesPerRow == 0) bytesPerRow = (minimumRow + 3) / 4 * 4;
  if (bytesPerRow < minimumRow || bytesPerRow > size_t(INT32_MAX) / height)
    return qor::RefuseWith<CGContextRef>(0, "quartz bitmap", "bytes per row");
  auto *context = new qor::BitmapContext;
  if (!context->create(data, width, height, bytesPerRow, colorSpace ? space : 0, bitmapInfo,
                       layout)) {
    delete context;
    return qor::RefuseWith<CGContextRef>(0, "quartz bitmap", "no memory");
  }
  return qor::Issue(context);
}

void *CGBitmapContextGetData(CGContextRef c) {
  qor::BitmapContext *b = lookupBitmap(c);
  return b ? b->data() : nullptr;
}

size_t CGBitmapContextGetWidth(CGContextRef c) {
  qor::BitmapContext *b = lookupBitmap(c);
  return b ? b->width() : 0;
}

size_t CGBitmapContextGetHeight(CGContextRef c) {
  qor::BitmapContext *b = lookupBitmap(c);
  return b ? b->height() : 0;
}

size_t CGBitmapContextGetBitsPerComponent(CGContextRef c) {
  qor::BitmapContext *b = lookupBitmap(c);
  return b ? b->bitsPerComponent() : 0;
}

size_t CGBitmapContextGetBitsPerPixel(CGContextRef c) {
  qor::BitmapContext *b = lookupBitmap(c);
  return b ? b->bitsPerPixel() : 0;
}

size_t CGBitmapContextGetBytesPerRow(CGContextRef c) {
  qor::BitmapContext *b = lookupBitmap(c);
  return b ? b->bytesPerRow() : 0;
}

CGColorSpaceRef CGBitmapContextGetColorSpace(CGContextRef c) {
  qor::BitmapContext *b = lookupBitmap(c);
  return b ? b->space() : 0;
}

CGImageAlphaInfo CGBitmapContextGetAlphaInfo(CGContextRef c) {
  qor::BitmapContext *b = lookupBitmap(c);
  return b ? b->info() & kCGBitmapAlphaInfoMask : 0;
}

CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef c) {
  qor::BitmapContext *b = lookupBitmap(c);
  return b ? b->info() : 0;
}

CGContextRef QorCreateContextForGWorld(uint32_t offscreen) {
  PixMapHandle pixMap = GetGWorldPixMap(offscreen);
  if (GetPixDepth(pixMap) != 32 || !GetPixBaseAddr(pixMap))
    return qor::RefuseWith<CGContextRef>(0, "quartz bitmap", "not a 32-bit offscreen");
  Rect bounds;
  GetPortBounds(offscreen, &bounds);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef context =
      CGBitmapContextCreate(GetPixBaseAddr(pixMap), size_t(bounds.right - bounds.left),
                            size_t(bounds.bottom - bounds.top), 8, size_t(GetPixRowBytes(pixMap)),
                            rgb, kCGImageAlphaPremultipliedFirst);
  CGColorSpaceRelease(rgb);
  if (qor::BitmapContext *b = lookupBitmap(context)) b->holdOffscreen(offscreen);
  return context;
}

}  // extern "C"
