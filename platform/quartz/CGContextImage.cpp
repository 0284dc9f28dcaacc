// CGContextDrawImage: the image's samples, decoded and converted into the context's render space
// (through lcms2, with the image's rendering intent), become a premultiplied ARGB32 surface that
// cairo maps onto the rectangle through the CTM; an image mask becomes an alpha surface through
// which the fill colour is painted. The state's clip, alpha and blend mode apply as to any
// painting, and the box goes through Context::draw, so converted layouts stay the truth.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "quartz/CGContextInternal.h"
#include "quartz/CGImageInternal.h"

namespace qor {
namespace {

// The most bytes of converted pixels an image keeps between draws.
constexpr size_t kKeptSurfaceBytes = 16 << 20;

uint8_t ToByte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// Sample values of one row, decoded: colour components in their space's units (an index for an
// indexed space) and alpha 0..1.
class RowReader {
 public:
  explicit RowReader(const Image &image)
      : image_(image), samples_(image.width * size_t(image.layout.channels)) {
    const SampleLayout &l = image.layout;
    const ColorSpace *space = image.spaceObject;
    bool indexed = space && space->model == kCGColorSpaceModelIndexed;
    double maxIndex = double((1u << std::min(l.bitsPerComponent, 8)) - 1);
    for (int c = 0; c < l.colorChannels; ++c) {
      double low = 0, high = 1;
      if (indexed) high = maxIndex;
      else if (space) space->componentRange(size_t(c), &low, &high);
      if (!image.decode.empty()) low = image.decode[2 * c], high = image.decode[2 * c + 1];
      low_[c] = low, span_[c] = high - low;
    }
  }
  // colour: colorChannels values per pixel; alpha: one per pixel.
  void read(size_t y, double *colour, double *alpha) {
    const SampleLayout &l = image_.layout;
    ReadSamples(l, image_.row(y), image_.width, samples_.data());
    const float *s = samples_.data();
    for (size_t x = 0; x < image_.width; ++x, s += l.channels) {
      double a = l.alphaIndex >= 0 && !l.alphaSkipped ? std::clamp(double(s[l.alphaIndex]), 0.0, 1.0)
                                                      : 1.0;
      int first = l.alphaIndex == 0 ? 1 : 0;
      for (int c = 0; c < l.colorChannels; ++c) {
        double v = s[first + c];
        if (l.premultiplied) v = a > 0 ? std::min(v / a, 1.0) : 0.0;
        *colour++ = low_[c] + v * span_[c];
      }
      *alpha++ = a;
    }
  }

 private:
  const Image &image_;
  std::vector<float> samples_;
  double low_[4] = {0, 0, 0, 0}, span_[4] = {1, 1, 1, 1};
};

}  // namespace

// How colours of the image's space reach the render space: unchanged, through an lcms2 transform
// of 8-bit pixels, a table (indexed spaces), or one colour at a time.
struct ImageConversion {
  enum Route { kSame, kTransform, kTable, kEach } route = kEach;
  std::shared_ptr<const PixelTransform> transform;
  PixelFormat from = kPixelRGB8;
  bool renderGray = false;
  std::vector<uint8_t> table;  // indexed: red, green, blue of each entry
};

namespace {

bool EightBitFormat(const ColorSpace &s, PixelFormat *format) {
  if (s.kind() == ColorSpace::kLab || s.kind() == ColorSpace::kIndexed) return false;
  switch (s.componentCount()) {
    case 1: *format = kPixelGray8; return true;
    case 3: *format = kPixelRGB8; return true;
    case 4: *format = kPixelCMYK8; return true;
    default: return false;
  }
}

// One colour into the render space's red, green, blue bytes.
void ConvertOne(const ColorSpace &from, const double *components, CGColorRenderingIntent intent,
                const ColorSpace &render, uint8_t rgb[3]) {
  CGFloat in[ColorSpace::kMaxComponents] = {0, 0, 0, 0};
  size_t n = std::min(from.componentCount(), ColorSpace::kMaxComponents);
  if (from.kind() == ColorSpace::kIndexed) n = 1;
  for (size_t i = 0; i < n; ++i) in[i] = CGFloat(components[i]);
  double out[ColorSpace::kMaxComponents] = {0, 0, 0, 0};
  if (!from.convert(in, intent, render, out)) out[0] = out[1] = out[2] = 0;
  if (render.componentCount() == 1) out[1] = out[2] = out[0];
  for (int i = 0; i < 3; ++i) rgb[i] = ToByte(out[i]);
}

std::shared_ptr<const ImageConversion> ConversionFor(const ColorSpace &from,
                                                     const ColorSpace &render,
                                                     CGColorRenderingIntent intent) {
  auto c = std::make_shared<ImageConversion>();
  c->renderGray = render.componentCount() == 1;
  if (from.kind() == ColorSpace::kIndexed) {
    size_t entries = from.base() ? from.table().size() / from.base()->componentCount() : 0;
    c->table.assign(3 * 256, 0);
    for (size_t e = 0; e < entries && e < 256; ++e) {
      double index = double(e);
      ConvertOne(from, &index, intent, render, &c->table[3 * e]);
    }
    c->route = ImageConversion::kTable;
    return c;
  }
  bool device = from.kind() <= ColorSpace::kDeviceCMYK;
  if (&from == &render || (device && from.kind() == render.kind()) ||
      (from.kind() == ColorSpace::kDeviceGray && render.kind() == ColorSpace::kDeviceRGB)) {
    c->route = ImageConversion::kSame;
    return c;
  }
  if (EightBitFormat(from, &c->from))
    c->transform = PixelTransform::Shared(from, c->from, render,
                                          c->renderGray ? kPixelGray8 : kPixelRGB8, intent);
  c->route = c->transform ? ImageConversion::kTransform : ImageConversion::kEach;
  return c;
}

const ImageConversion &ConversionOf(const Image &image, const ColorSpace &render,
                                    CGColorRenderingIntent intent) {
  if (!image.conversion || image.convertedInto != render.ref() ||
      image.convertedIntent != intent) {
    image.conversion = ConversionFor(*image.spaceObject, render, intent);
    image.convertedInto = render.ref();
    image.convertedIntent = intent;
  }
  return *image.conversion;
}

// The samples a draw converts: the part of the image that can reach the device box (with a
// margin for the filter), every step-th sample of it. Cairo surfaces take at most 32,767 pixels
// a side, and converting samples that land nowhere, or many to one device pixel, is waste.
struct Region {
  size_t x0 = 0, y0 = 0, width = 0, height = 0, step = 1;
  // Image coordinate of the centre of surface sample i, along one axis from start.
  static size_t sample(size_t start, size_t i, size_t step, size_t limit) {
    return std::min(limit - 1, start + i * step + step / 2);
  }
  size_t column(size_t i, const Image &image) const { return sample(x0, i, step, image.width); }
  size_t row(size_t j, const Image &image) const { return sample(y0, j, step, image.height); }
};

// The alpha the image's mask gives each sample of the region (nearest mask sample), 0..255;
// empty without a mask.
std::vector<uint8_t> MaskAlpha(const Image &image, const Region &region) {
  std::vector<uint8_t> alpha;
  const Image *mask = image.maskObject;
  if (!mask) return alpha;
  alpha.resize(region.width * region.height);
  RowReader reader(*mask);
  std::vector<double> values(mask->width), ignored(mask->width);
  std::vector<size_t> column(region.width);
  for (size_t i = 0; i < region.width; ++i) {
    size_t x = region.column(i, image);
    column[i] = std::min(mask->width - 1, (2 * x + 1) * mask->width / (2 * image.width));
  }
  size_t lastRow = SIZE_MAX;
  for (size_t j = 0; j < region.height; ++j) {
    size_t y = region.row(j, image);
    size_t my = std::min(mask->height - 1, (2 * y + 1) * mask->height / (2 * image.height));
    if (my != lastRow) reader.read(my, values.data(), ignored.data()), lastRow = my;
    uint8_t *out = &alpha[j * region.width];
    for (size_t i = 0; i < region.width; ++i) {
      double v = values[column[i]];
      out[i] = ToByte(mask->isMask ? 1 - v : v);  // an image mask hides where it is 1
    }
  }
  return alpha;
}

SurfaceHolder NewSurface(cairo_format_t format, const Region &region) {
  SurfaceHolder surface(cairo_image_surface_create(format, int(region.width), int(region.height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

// An image mask as cairo alpha: painted where the samples are 0; alpha-only samples as they are.
SurfaceHolder AlphaSurfaceOf(const Image &image, const Region &region) {
  SurfaceHolder surface = NewSurface(CAIRO_FORMAT_A8, region);
  if (!surface) return nullptr;
  uint8_t *data = cairo_image_surface_get_data(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  RowReader reader(image);
  std::vector<double> values(image.width), ignored(image.width);
  for (size_t j = 0; j < region.height; ++j) {
    reader.read(region.row(j, image), values.data(), ignored.data());
    uint8_t *out = data + size_t(stride) * j;
    for (size_t i = 0; i < region.width; ++i) {
      double v = values[region.column(i, image)];
      out[i] = ToByte(image.isMask ? 1 - v : v);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// 8-bit samples that need no conversion, decode or mask go straight into ARGB32: RGB layouts
// through the pixel-layout table's import, 24-bit RGB and 8-bit gray by copying bytes. False
// for anything else.
bool CopyWithoutConversion(const Image &image, const Region &region,
                           const ImageConversion &conversion, const std::vector<uint8_t> &mask,
                           uint8_t *data, int stride) {
  if (conversion.route != ImageConversion::kSame || !image.decode.empty() || !mask.empty() ||
      region.step != 1 || image.bitsPerComponent != 8)
    return false;
  const size_t n = size_t(image.layout.colorChannels), w = region.width;
  PixelLayout layout;
  const bool table = n == 3 && DescribePixelLayout(8, image.bitsPerPixel, kCGColorSpaceModelRGB,
                                                   image.info, &layout);
  const bool rgb24 = n == 3 && image.layout.alphaIndex < 0 && image.bitsPerPixel == 24;
  const bool gray8 = n == 1 && image.layout.alphaIndex < 0 && image.bitsPerPixel == 8;
  if (!table && !rgb24 && !gray8) return false;
  const size_t bytesPerPixel = image.bitsPerPixel / 8;
  for (size_t j = 0; j < region.height; ++j) {
    const uint8_t *src = image.row(region.y0 + j) + region.x0 * bytesPerPixel;
    auto *out = reinterpret_cast<uint32_t *>(data + size_t(stride) * j);
    if (table) {
      ImportPixels(layout, src, out, w);
    } else if (rgb24) {
      for (size_t x = 0; x < w; ++x, src += 3)
        out[x] = 0xFF000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    } else {
      for (size_t x = 0; x < w; ++x) out[x] = 0xFF000000u | uint32_t(src[x]) * 0x010101u;
    }
  }
  return true;
}

// Whether two byte ranges share a byte.
bool Overlap(const uint8_t *a, size_t aLength, const uint8_t *b, size_t bLength) {
  return a < b + bLength && b < a + aLength;
}

// The region itself, when the image's bytes already are cairo's own pixels (8-bit RGB,
// premultiplied or skipped alpha first in words of the machine's order) and need no conversion,
// decode or mask: a surface over them, copied from nothing. Null otherwise, and when the bytes are
// (or share memory with) the surface being drawn into, which cairo must not read as it writes.
SurfaceHolder ViewOfPixels(const Image &image, const Region &region, const ColorSpace &render,
                           CGColorRenderingIntent intent, cairo_surface_t *target) {
  PixelLayout layout;
  if (image.bitsPerComponent != 8 || image.layout.colorChannels != 3 || region.step != 1 ||
      !image.decode.empty() || image.maskObject ||
      !DescribePixelLayout(8, image.bitsPerPixel, kCGColorSpaceModelRGB, image.info, &layout))
    return nullptr;
  const uint8_t *first = image.row(region.y0) + region.x0 * 4;
  cairo_format_t format = NativeCairoFormat(layout, first, region.width, image.bytesPerRow);
  if (format == CAIRO_FORMAT_INVALID ||
      ConversionOf(image, render, intent).route != ImageConversion::kSame)
    return nullptr;
  if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
    const uint8_t *drawn = cairo_image_surface_get_data(target);
    size_t drawnLength = size_t(cairo_image_surface_get_stride(target)) *
                         size_t(cairo_image_surface_get_height(target));
    size_t length = (image.height - 1) * image.bytesPerRow + image.width * 4;
    if (drawn && Overlap(image.pixels, length, drawn, drawnLength)) return nullptr;
  }
  // Cairo only reads a source surface; the cast does not let anything write the image.
  SurfaceHolder surface(cairo_image_surface_create_for_data(
      const_cast<uint8_t *>(first), format, int(region.width), int(region.height),
      int(image.bytesPerRow)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

// The region of the image in render's values as premultiplied ARGB32.
SurfaceHolder ColourSurfaceOf(const Image &image, const Region &region, const ColorSpace &render,
                              CGColorRenderingIntent intent) {
  SurfaceHolder surface = NewSurface(CAIRO_FORMAT_ARGB32, region);
  if (!surface) return nullptr;
  uint8_t *data = cairo_image_surface_get_data(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  const ImageConversion &conversion = ConversionOf(image, render, intent);
  const ColorSpace &space = *image.spaceObject;
  const size_t n = size_t(image.layout.colorChannels), w = region.width;
  std::vector<uint8_t> maskAlpha = MaskAlpha(image, region);
  if (CopyWithoutConversion(image, region, conversion, maskAlpha, data, stride)) {
    cairo_surface_mark_dirty(surface.get());
    return surface;
  }
  RowReader reader(image);
  std::vector<double> rowColour(image.width * n), rowAlpha(image.width), colour(w * n), alpha(w);
  std::vector<uint8_t> in(w * 4), out(w * 3);
  for (size_t j = 0; j < region.height; ++j) {
    reader.read(region.row(j, image), rowColour.data(), rowAlpha.data());
    for (size_t i = 0; i < w; ++i) {
      size_t x = region.column(i, image);
      std::copy_n(&rowColour[x * n], n, &colour[i * n]);
      alpha[i] = rowAlpha[x];
    }
    switch (conversion.route) {
      case ImageConversion::kSame:
      case ImageConversion::kTransform: {
        for (size_t i = 0; i < w * n; ++i) in[i] = ToByte(colour[i]);
        if (conversion.route == ImageConversion::kTransform) {
          conversion.transform->run(in.data(), out.data(), w);
          if (conversion.renderGray)
            for (size_t x = w; x-- > 0;) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = out[x];
        } else if (n == 1) {
          for (size_t x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
        } else {
          std::memcpy(out.data(), in.data(), w * 3);
        }
        break;
      }
      case ImageConversion::kTable:
        for (size_t x = 0; x < w; ++x) {
          long index = std::lround(std::clamp(colour[x], 0.0, 255.0));
          std::memcpy(&out[3 * x], &conversion.table[3 * size_t(index)], 3);
        }
        break;
      case ImageConversion::kEach:
        for (size_t x = 0; x < w; ++x) ConvertOne(space, &colour[x * n], intent, render, &out[3 * x]);
        break;
    }
    auto *row = reinterpret_cast<uint32_t *>(data + size_t(stride) * j);
    const uint8_t *m = maskAlpha.empty() ? nullptr : &maskAlpha[j * w];
    for (size_t x = 0; x < w; ++x) {
      uint32_t a = ToByte(alpha[x]);
      if (m) a = (a * m[x] + 127) / 255;
      auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      row[x] = a << 24 | pre(out[3 * x]) << 16 | pre(out[3 * x + 1]) << 8 | pre(out[3 * x + 2]);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// The region of image that toDevice (image space to device) can bring into box.
// Nearest sampling skips no samples unless cairo's side forces it: it stays exact.
Region RegionFor(const Image &image, const cairo_matrix_t &toDevice, const DeviceBox &box,
                 bool nearest) {
  cairo_matrix_t toImage = toDevice;
  cairo_matrix_invert(&toImage);  // the caller checked it is invertible
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  const double corners[4][2] = {{double(box.x0), double(box.y0)}, {double(box.x1), double(box.y0)},
                                {double(box.x1), double(box.y1)}, {double(box.x0), double(box.y1)}};
  for (const auto &corner : corners) {
    double x = corner[0], y = corner[1];
    cairo_matrix_transform_point(&toImage, &x, &y);
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  // Image samples per device pixel along each axis, which is also how far the filter reaches.
  double perPixelX = std::hypot(toImage.xx, toImage.yx), perPixelY = std::hypot(toImage.xy, toImage.yy);
  double reach = std::ceil(std::max(perPixelX, perPixelY)) + 2;
  auto cut = [](double v, size_t limit) {
    return size_t(std::clamp(v, 0.0, double(limit)));
  };
  Region r;
  r.x0 = cut(std::floor(minX - reach), image.width);
  r.y0 = cut(std::floor(minY - reach), image.height);
  size_t x1 = cut(std::ceil(maxX + reach), image.width), y1 = cut(std::ceil(maxY + reach), image.height);
  size_t spanX = std::max<size_t>(x1 - r.x0, 1), spanY = std::max<size_t>(y1 - r.y0, 1);
  // Keep at least two samples per device pixel; never more than cairo's side.
  double keep = nearest ? 1.0 : std::floor(std::min(perPixelX, perPixelY) / 2);
  r.step = size_t(std::clamp(keep, 1.0, double(kQorMaxImagePixels)));
  constexpr size_t kSide = 32767;
  while ((spanX + r.step - 1) / r.step > kSide || (spanY + r.step - 1) / r.step > kSide) ++r.step;
  r.width = (spanX + r.step - 1) / r.step;
  r.height = (spanY + r.step - 1) / r.step;
  if (r.x0 + 1 > image.width) r.x0 = image.width - 1;
  if (r.y0 + 1 > image.height) r.y0 = image.height - 1;
  return r;
}

// The whole image, every sample where cairo's side allows: a vector target keeps images as image
// objects at their own resolution.
Region WholeImageRegion(const Image &image) {
  constexpr size_t kSide = 32767;
  Region r;
  while ((image.width + r.step - 1) / r.step > kSide || (image.height + r.step - 1) / r.step > kSide)
    ++r.step;
  r.width = (image.width + r.step - 1) / r.step;
  r.height = (image.height + r.step - 1) / r.step;
  return r;
}

void ReleaseJPEGFile(void *file) {
  delete static_cast<std::shared_ptr<const std::vector<uint8_t>> *>(file);
}

// Gives a vector target the JPEG file itself for surface, where the surface shows the file's
// pixels unchanged: the whole image, device gray or RGB into the render space as they are, no
// decode array and no mask.
void AttachJPEGFile(const Image &image, const Region &region, const ColorSpace &render,
                    CGColorRenderingIntent intent, cairo_surface_t *surface) {
  if (!image.jpegFile || image.isMask || image.maskObject || !image.decode.empty() ||
      region.step != 1 || region.width != image.width || region.height != image.height)
    return;
  if (ConversionOf(image, render, intent).route != ImageConversion::kSame) return;
  const unsigned char *attached = nullptr;
  unsigned long length = 0;
  cairo_surface_get_mime_data(surface, CAIRO_MIME_TYPE_JPEG, &attached, &length);
  if (attached) return;
  auto *file = new std::shared_ptr<const std::vector<uint8_t>>(image.jpegFile);
  if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, (*file)->data(), (*file)->size(),
                                  ReleaseJPEGFile, file) != CAIRO_STATUS_SUCCESS)
    delete file;
}

cairo_filter_t FilterFor(const Image &image, CGInterpolationQuality quality) {
  switch (quality) {
    case kCGInterpolationNone: return CAIRO_FILTER_NEAREST;
    case kCGInterpolationLow: return CAIRO_FILTER_BILINEAR;
    case kCGInterpolationMedium: return CAIRO_FILTER_GOOD;
    case kCGInterpolationHigh: return CAIRO_FILTER_BEST;
    default: return image.interpolate ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST;
  }
}

void DrawImage(Context *ctx, const CGRect &rect, const Image &image) {
  cairo_t *cr = ctx->cairo();
  if (!cr) return;
  double rw = rect.size.width, rh = rect.size.height;
  if (!(std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rw) &&
        std::isfinite(rh)) || rw == 0 || rh == 0)
    return;
  const double W = double(image.width), H = double(image.height);
  // Image space (pixels, row 0 at the top) onto the rectangle, then into cairo device space.
  cairo_matrix_t toUser, toDevice, device = ctx->deviceMatrix();
  cairo_matrix_init(&toUser, rw / W, 0, 0, -rh / H, rect.origin.x, rect.origin.y + rh);
  cairo_matrix_multiply(&toDevice, &toUser, &device);
  cairo_matrix_t inverse = toDevice;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  const double corners[4][2] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
  for (const auto &corner : corners) {
    double x = corner[0], y = corner[1];
    cairo_matrix_transform_point(&toDevice, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  DeviceBox box = ctx->boxOfDeviceBounds(minX, minY, maxX, maxY);
  if (box.empty()) return;

  const GState &gs = ctx->state();
  const cairo_filter_t filter = FilterFor(image, gs.interpolation);
  const Region region = ctx->drawsVectors()
                            ? WholeImageRegion(image)
                            : RegionFor(image, toDevice, box, filter == CAIRO_FILTER_NEAREST);
  const bool asAlpha = image.isMask || image.alphaOnly;
  const ColorSpace *render = asAlpha ? nullptr : ctx->renderSpace();
  if (!asAlpha && !render) return;
  CGColorRenderingIntent intent =
      image.intent != kCGRenderingIntentDefault ? image.intent : gs.intent;
  // A small image whose pixels nobody writes, drawn whole, is converted once and kept, for as
  // long as it goes into the same render space with the same intent (a mask: always).
  const bool whole = image.pixelsFixed && region.x0 == 0 && region.y0 == 0 && region.step == 1 &&
                     region.width == image.width && region.height == image.height &&
                     image.width * image.height * 4 <= kKeptSurfaceBytes;
  CGColorSpaceRef renderRef = render ? render->ref() : 0;
  SurfaceHolder surface;
  if (!asAlpha) surface = ViewOfPixels(image, region, *render, intent, cairo_get_target(cr));
  if (surface) {
    // Drawn from the image's own bytes: nothing to convert, nothing to keep.
  } else if (whole && image.keptSurface && image.keptFor == renderRef && image.keptIntent == intent) {
    surface.reset(cairo_surface_reference(image.keptSurface.get()));
  } else {
    surface = asAlpha ? AlphaSurfaceOf(image, region)
                           : ColourSurfaceOf(image, region, *render, intent);
    if (surface && whole) {
      image.keptSurface.reset(cairo_surface_reference(surface.get()));
      image.keptFor = renderRef, image.keptIntent = intent;
    }
  }
  if (!surface) return;
  if (ctx->drawsVectors() && render) AttachJPEGFile(image, region, *render, intent, surface.get());
  if (ctx->drawsVectors()) ctx->keepUntilPageEnds(surface.get());
  PatternHolder pattern(cairo_pattern_create_for_surface(surface.get()));
  cairo_pattern_set_filter(pattern.get(), filter);
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  // Image space to the surface's samples.
  cairo_matrix_t toSamples;
  cairo_matrix_init_scale(&toSamples, 1.0 / double(region.step), 1.0 / double(region.step));
  cairo_matrix_translate(&toSamples, -double(region.x0), -double(region.y0));
  cairo_pattern_set_matrix(pattern.get(), &toSamples);

  ctx->draw(box, [&] {
    cairo_save(cr);
    if (image.isMask)
      ctx->applyPaint(gs.fill);
    else
      ctx->applyCompositing();
    cairo_set_matrix(cr, &toDevice);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, W, H);
    // Inside cairo_save: this cut lasts for this image only and leaves the tracked clip as it is.
    cairo_clip(cr);
    if (image.isMask) {
      cairo_mask(cr, pattern.get());
    } else if (image.alphaOnly) {
      cairo_set_source_rgba(cr, 0, 0, 0, std::isnan(gs.alpha) ? 0.0 : std::clamp(gs.alpha, 0.0, 1.0));
      cairo_mask(cr, pattern.get());
    } else {
      cairo_set_source(cr, pattern.get());
      cairo_paint_with_alpha(cr, std::isnan(gs.alpha) ? 0.0 : std::clamp(gs.alpha, 0.0, 1.0));
    }
    cairo_restore(cr);
    cairo_new_path(cr);
  });
}

}  // namespace
}  // namespace qor

extern "C" {

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
  CONTEXT_OR_RETURN(c);
  qor::Image *i = qor::LookupImage(image);
  if (!i) return;
  qor::DrawImage(ctx, rect, *i);
}

}  // extern "C"
