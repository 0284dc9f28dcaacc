// Internal to platform/: the image object, shared by its creators (raw pixels, JPEG, PNG) and by
// drawing.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "corefoundation/Holders.h"
#include "quartz/LibraryHolders.h"
#include "quartz/CGColorSpaceInternal.h"
#include "quartz/CGImage.h"
#include "quartz/PixelLayoutInternal.h"

namespace qor {

struct ImageConversion;  // how drawing converts the image's colours (CGContextImage.cpp)

class Image : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeImage;
  Image() : RefObject(kType) {}
  const char *typeName() const override { return "CGImage"; }
  std::string describe() const override;

  size_t width = 0, height = 0, bitsPerComponent = 0, bitsPerPixel = 0, bytesPerRow = 0;
  HeldRef space;                        // none for an image mask
  ColorSpace *spaceObject = nullptr;    // kept alive by space
  CGBitmapInfo info = 0;
  SampleLayout layout{};
  HeldRef provider;                     // holds the pixels
  const uint8_t *pixels = nullptr;      // row 0 (the top row), in provider's bytes
  // Nobody writes the pixels after the image is made (decoded, or a provider's own copy), so
  // drawing may keep what it converted them to. Caller memory may change between draws.
  bool pixelsFixed = false;
  std::vector<CGFloat> decode;          // empty: none (two values per colour channel)
  bool interpolate = false, isMask = false;
  // Samples of alpha alone (kCGImageAlphaOnly), drawn as black through that alpha; the space,
  // when there is one, is kept but not used.
  bool alphaOnly = false;
  CGColorRenderingIntent intent = kCGRenderingIntentDefault;
  HeldRef mask;                         // an image mask or a gray image, scaled over this one
  const Image *maskObject = nullptr;    // kept alive by mask
  // A JPEG image's file as it was read: a vector target (PDF) embeds it unchanged where the image
  // is drawn as the file shows it. Null for every other image.
  std::shared_ptr<const std::vector<uint8_t>> jpegFile;

  const uint8_t *row(size_t y) const { return pixels + y * bytesPerRow; }

  // The conversion drawing last used, for the render space it names (a reference, never
  // reused) and intent: building an lcms2 transform costs more than converting a small image.
  mutable CGColorSpaceRef convertedInto = 0;
  mutable CGColorRenderingIntent convertedIntent = kCGRenderingIntentDefault;
  mutable std::shared_ptr<const ImageConversion> conversion;
  // The whole image as drawing last converted it (small images only), for keptFor and
  // keptIntent.
  mutable SurfaceHolder keptSurface;
  mutable CGColorSpaceRef keptFor = 0;
  mutable CGColorRenderingIntent keptIntent = kCGRenderingIntentDefault;
};

Image *LookupImage(CGImageRef image);

// Pixels a decoder made, on their way to becoming an image. The buffer is malloc'd.
struct DecodedPixels {
  size_t width = 0, height = 0, bitsPerComponent = 8, bitsPerPixel = 0, bytesPerRow = 0;
  CFHolder space;
  CGBitmapInfo info = kCGImageAlphaNone;
  Holder<uint8_t, FreeMemory> bytes;
};

// A buffer for size bytes of decoded pixels, to be freed with free(); null without memory. Large
// buffers are asked for in huge pages: a decoder writes every byte of them once, and a fault per
// 4 KiB page would cost a fifth of the decoding.
uint8_t *AllocateDecodedPixels(size_t size);

// Whether an image of this size may be made (the limits of CGImage.h); refuses in `layer` if not.
bool ImageSizeAllowed(size_t width, size_t height, size_t bytesPerRow, const char *layer);
// The image of decoded pixels, which its new provider takes over; none if the image is refused.
CGImageRef ImageOfDecodedPixels(DecodedPixels pixels, const CGFloat *decode,
                                bool shouldInterpolate, CGColorRenderingIntent intent);

}  // namespace qor
