// Images of offscreens: the pixels are copied, so the image owes nothing to the offscreen, which
// its picture may dispose of the moment the image is made.
#include "carbon/QuickDrawImages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "corefoundation/Holders.h"
#include "corefoundation/Refuse.h"
#include "quartz/CGImageInternal.h"

namespace qor {
namespace {

constexpr const char *kLayer = "quickdraw image";

// A locked pixel map's store, row 0 at the top.
struct PixelStore {
  const uint8_t *base = nullptr;
  size_t width = 0, height = 0, rowBytes = 0;
  int depth = 0;
};

bool ReadStore(PixMapHandle pm, PixelStore *store) {
  Rect bounds;
  GetPixBounds(pm, &bounds);
  store->base = reinterpret_cast<const uint8_t *>(GetPixBaseAddr(pm));
  store->width = size_t(std::max(0, bounds.right - bounds.left));
  store->height = size_t(std::max(0, bounds.bottom - bounds.top));
  store->rowBytes = size_t(std::max<SInt32>(0, GetPixRowBytes(pm)));
  store->depth = GetPixDepth(pm);
  return store->base && store->width && store->height;
}

// One row as x, R, G, B bytes (the colours as QuickDraw shows them; a 32-bit alpha is skipped
// by the image's layout, and at 32 bits the bytes are copied as they are).
void RowAsXRGB(const PixelStore &store, size_t y, uint8_t *out) {
  const uint8_t *row = store.base + y * store.rowBytes;
  switch (store.depth) {
    case 32:
      std::memcpy(out, row, store.width * 4);
      return;
    case 16:
      for (size_t x = 0; x < store.width; ++x, out += 4) {
        unsigned v = unsigned(row[2 * x]) << 8 | row[2 * x + 1];
        unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        out[0] = 0xFF, out[1] = uint8_t(r << 3 | r >> 2), out[2] = uint8_t(g << 3 | g >> 2),
        out[3] = uint8_t(b << 3 | b >> 2);
      }
      return;
    case 8:
      for (size_t x = 0; x < store.width; ++x, out += 4) {
        UInt32 rgb = 0;
        QorPaletteColor(row[x], &rgb);
        out[0] = 0xFF, out[1] = uint8_t(rgb >> 16), out[2] = uint8_t(rgb >> 8),
        out[3] = uint8_t(rgb);
      }
      return;
    default:  // 1 bit: set is black
      for (size_t x = 0; x < store.width; ++x, out += 4) {
        uint8_t level = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 0xFF;
        out[0] = 0xFF, out[1] = out[2] = out[3] = level;
      }
  }
}

// The mask offscreen's red samples as an image mask: a sample of 255 (white) hides, 0 shows.
CGImageRef MaskOf(const PixelStore &store) {
  size_t size = store.width * store.height;
  Holder<uint8_t, FreeMemory> samples(static_cast<uint8_t *>(std::malloc(size)));
  Holder<uint8_t, FreeMemory> row(static_cast<uint8_t *>(std::malloc(store.width * 4)));
  if (!samples || !row) return RefuseWith<CGImageRef>(0, kLayer, "no memory for the mask");
  for (size_t y = 0; y < store.height; ++y) {
    RowAsXRGB(store, y, row.get());
    uint8_t *out = samples.get() + y * store.width;
    for (size_t x = 0; x < store.width; ++x) out[x] = row.get()[4 * x + 1];
  }
  CFHolder provider(CGDataProviderCreateWithData(
      samples.get(), samples.get(), size, [](void *info, const void *, size_t) { std::free(info); }));
  if (!provider) return 0;
  samples.release();
  CGImageRef mask = CGImageMaskCreate(store.width, store.height, 8, 8, store.width,
                                      provider.get(), nullptr, true);
  if (Image *made = LookupAs<Image>(mask)) made->pixelsFixed = true;
  return mask;
}

}  // namespace
}  // namespace qor

extern "C" {

OSStatus CreateCGImageFromPixMaps(PixMapHandle image, PixMapHandle mask, CGImageRef *outImage) {
  if (!outImage) return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "no place for the image");
  *outImage = 0;
  qor::PixelStore source, maskStore;
  if (!qor::ReadStore(image, &source))
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "no offscreen pixels");
  if (mask && !qor::ReadStore(mask, &maskStore))
    return qor::RefuseWith<OSStatus>(paramErr, qor::kLayer, "no offscreen pixels in the mask");

  qor::DecodedPixels pixels;
  pixels.width = source.width, pixels.height = source.height;
  pixels.bitsPerComponent = 8, pixels.bitsPerPixel = 32, pixels.bytesPerRow = source.width * 4;
  pixels.info = kCGImageAlphaNoneSkipFirst;
  pixels.space = qor::CFHolder(CGColorSpaceCreateDeviceRGB());
  pixels.bytes.reset(static_cast<uint8_t *>(std::malloc(pixels.bytesPerRow * pixels.height)));
  if (!pixels.bytes || !pixels.space)
    return qor::RefuseWith<OSStatus>(memFullErr, qor::kLayer, "no memory for the copy");
  for (size_t y = 0; y < source.height; ++y)
    qor::RowAsXRGB(source, y, pixels.bytes.get() + y * pixels.bytesPerRow);
  qor::CFHolder opaque(
      qor::ImageOfDecodedPixels(std::move(pixels), nullptr, true, kCGRenderingIntentDefault));
  if (!opaque) return memFullErr;
  if (!mask) {
    *outImage = opaque.release();
    return noErr;
  }
  qor::CFHolder stencil(qor::MaskOf(maskStore));
  CGImageRef masked = stencil ? CGImageCreateWithMask(opaque.get(), stencil.get()) : 0;
  if (!masked) return memFullErr;
  *outImage = masked;
  return noErr;
}

}  // extern "C"
