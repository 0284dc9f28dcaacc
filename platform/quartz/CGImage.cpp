// Images made of raw pixels, the getters, copies under another space and masks. JPEG and PNG
// decoding are in CGImageJPEG.cpp and CGImagePNG.cpp, drawing in CGContextImage.cpp.
#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "quartz/CGImageInternal.h"

namespace qor {
namespace {

constexpr const char *kLayer = "quartz image";

CGImageRef ImageFailure(const char *why, const char *detail = nullptr) {
  return RefuseWith<CGImageRef>(0, kLayer, why, detail);
}

void FreeDecoded(void *info, const void *, size_t) { std::free(info); }

// The checks and construction every image goes through. space is none for an image mask.
CGImageRef MakeImage(size_t width, size_t height, size_t bpc, size_t bpp, size_t bytesPerRow,
                     CGColorSpaceRef space, CGBitmapInfo info, CGDataProviderRef provider,
                     const CGFloat *decode, bool interpolate, CGColorRenderingIntent intent,
                     bool isMask) {
  auto image = std::make_unique<Image>();
  int colorChannels = 1;
  // Alpha alone (an alpha-only bitmap's pixels): one sample a pixel, in any space or none.
  const bool alphaOnly = !isMask && (info & kCGBitmapAlphaInfoMask) == kCGImageAlphaOnly;
  if (alphaOnly) {
    info = (info & ~kCGBitmapAlphaInfoMask) | kCGImageAlphaNone;
    if (bpc < 8 || bpp != bpc) return ImageFailure("alpha of fewer than 8 bits, or padded");
    if (space) {
      if (!LookupColorSpace(space)) return ImageFailure("no colour space");
      image->space = HeldRef::Of(space);
    }
  } else if (!isMask) {
    image->spaceObject = LookupColorSpace(space);
    if (!image->spaceObject) return ImageFailure("no colour space");
    if (image->spaceObject->model == kCGColorSpaceModelPattern)
      return ImageFailure("a pattern space has no pixels");
    colorChannels = int(image->spaceObject->componentCount());
    if (image->spaceObject->model == kCGColorSpaceModelIndexed) {
      colorChannels = 1;
      if (bpc > 8) return ImageFailure("indexed samples wider than 8 bits");
    }
    image->space = HeldRef::Of(space);
  }
  if (!DescribeSampleLayout(bpc, bpp, colorChannels, info, &image->layout))
    return ImageFailure("layout outside the table");
  if (alphaOnly) info |= kCGImageAlphaOnly;
  if (isMask && image->layout.channels != 1) return ImageFailure("a mask has one channel");
  if (width == 0 || height == 0) return ImageFailure("empty");
  if (!ImageSizeAllowed(width, height, bytesPerRow, kLayer)) return 0;
  size_t rowBytes = (width * bpp + 7) / 8;  // no overflow: width and bpp are capped
  if (bytesPerRow < rowBytes) return ImageFailure("rows shorter than their pixels");
  size_t length = 0;
  const UInt8 *bytes = QorDataProviderGetBytePtr(provider, &length);
  if (!bytes || length < (height - 1) * bytesPerRow + rowBytes)
    return ImageFailure("provider has too few bytes");
  image->width = width, image->height = height, image->bitsPerComponent = bpc;
  image->bitsPerPixel = bpp, image->bytesPerRow = bytesPerRow, image->info = info;
  image->provider = HeldRef::Of(provider);
  image->pixels = bytes;
  image->pixelsFixed = QorDataProviderBytesAreFixed(provider);
  if (decode) image->decode.assign(decode, decode + 2 * colorChannels);
  image->interpolate = interpolate;
  image->isMask = isMask;
  image->alphaOnly = alphaOnly;
  image->intent = intent;
  CFTypeRef ref = Issue(std::move(image));
  return ref ? ref : ImageFailure("reference table full");
}

}  // namespace

std::string Image::describe() const {
  return std::to_string(width) + " x " + std::to_string(height) + ", " +
         std::to_string(bitsPerComponent) + " bits per component" + (isMask ? ", mask" : "");
}

Image *LookupImage(CGImageRef ref) {
  Image *image = LookupAs<Image>(ref);
  if (!image && ref) Refuse(kLayer, "not an image");
  return image;
}

uint8_t *AllocateDecodedPixels(size_t size) {
  constexpr size_t kHugePage = size_t(2) << 20;
  if (size < 2 * kHugePage) return static_cast<uint8_t *>(std::malloc(size));
  size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void *bytes = std::aligned_alloc(kHugePage, rounded);
  // Only advice: where the kernel gives no huge pages, the buffer works as it is.
  if (bytes) madvise(bytes, rounded, MADV_HUGEPAGE);
  return static_cast<uint8_t *>(bytes);
}

bool ImageSizeAllowed(size_t width, size_t height, size_t bytesPerRow, const char *layer) {
  if (width == 0 || height == 0) return RefuseWith(false, layer, "empty image");
  if (width > kQorMaxImagePixels || height > kQorMaxImagePixels ||
      width * height > size_t(kQorMaxImagePixels))
    return RefuseWith(false, layer, "more pixels than the limit");
  if (bytesPerRow > kQorMaxImageBytes || bytesPerRow * height > kQorMaxImageBytes)
    return RefuseWith(false, layer, "more bytes than the limit");
  return true;
}

CGImageRef ImageOfDecodedPixels(DecodedPixels decoded, const CGFloat *decode,
                                bool shouldInterpolate, CGColorRenderingIntent intent) {
  size_t size = decoded.bytesPerRow * decoded.height;
  uint8_t *bytes = decoded.bytes.get();
  CFHolder provider(CGDataProviderCreateWithData(bytes, bytes, size, FreeDecoded));
  if (!provider) return 0;  // the buffer is still the holder's
  decoded.bytes.release();
  CGImageRef image = CGImageCreate(decoded.width, decoded.height, decoded.bitsPerComponent,
                                   decoded.bitsPerPixel, decoded.bytesPerRow, decoded.space.get(),
                                   decoded.info, provider.get(), decode, shouldInterpolate, intent);
  // The decoded buffer is the provider's alone: nothing writes it again.
  if (Image *made = LookupAs<Image>(image)) made->pixelsFixed = true;
  return image;
}

// A plain field of an image, or 0 for none.
template <auto Field>
auto FieldOf(CGImageRef image) {
  const Image *i = LookupImage(image);
  return i ? i->*Field : std::remove_cvref_t<decltype(i->*Field)>{};
}

}  // namespace qor

using qor::Image;
using qor::LookupImage;

extern "C" {

CFTypeID CGImageGetTypeID(void) { return qor::kTypeImage; }

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat *decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent) {
  return qor::MakeImage(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, space,
                        bitmapInfo, provider, decode, shouldInterpolate, intent, false);
}

CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent,
                             size_t bitsPerPixel, size_t bytesPerRow, CGDataProviderRef provider,
                             const CGFloat *decode, bool shouldInterpolate) {
  if (bitsPerComponent > 8) return qor::ImageFailure("mask samples wider than 8 bits");
  return qor::MakeImage(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, 0,
                        kCGImageAlphaNone, provider, decode, shouldInterpolate,
                        kCGRenderingIntentDefault, true);
}

CGImageRef CGImageCreateWithMask(CGImageRef image, CGImageRef mask) {
  Image *source = LookupImage(image), *m = LookupImage(mask);
  if (!source || !m) return 0;
  if (source->isMask || source->alphaOnly)
    return qor::ImageFailure("an image mask or alpha takes no mask");
  bool grayImage = !m->isMask && m->spaceObject &&
                   m->spaceObject->model == kCGColorSpaceModelMonochrome &&
                   m->layout.alphaIndex < 0;
  if (!m->isMask && !grayImage && !m->alphaOnly)
    return qor::ImageFailure("a mask is an image mask, gray or alpha");
  CGImageRef copy =
      CGImageCreate(source->width, source->height, source->bitsPerComponent, source->bitsPerPixel,
                    source->bytesPerRow, source->space.get(), source->info, source->provider.get(),
                    source->decode.empty() ? nullptr : source->decode.data(), source->interpolate,
                    source->intent);
  if (Image *made = qor::LookupAs<Image>(copy)) {
    made->mask = qor::HeldRef::Of(mask);
    made->maskObject = m;
    made->pixelsFixed = source->pixelsFixed;
  }
  return copy;
}

CGImageRef CGImageCreateCopyWithColorSpace(CGImageRef image, CGColorSpaceRef space) {
  Image *source = LookupImage(image);
  qor::ColorSpace *s = qor::LookupColorSpace(space);
  if (!source || !s) return 0;
  if (source->isMask || source->alphaOnly)
    return qor::ImageFailure("an image mask or alpha has no colour space");
  if (source->spaceObject->model == kCGColorSpaceModelIndexed ||
      s->model == kCGColorSpaceModelIndexed || s->model == kCGColorSpaceModelPattern)
    return qor::ImageFailure("indexed or pattern spaces are not swapped");
  if (s->componentCount() != source->spaceObject->componentCount())
    return qor::ImageFailure("another number of components");
  CGImageRef copy =
      CGImageCreate(source->width, source->height, source->bitsPerComponent, source->bitsPerPixel,
                    source->bytesPerRow, space, source->info, source->provider.get(),
                    source->decode.empty() ? nullptr : source->decode.data(), source->interpolate,
                    source->intent);
  Image *made = qor::LookupAs<Image>(copy);
  if (made) made->pixelsFixed = source->pixelsFixed;
  if (made && source->mask) {
    made->mask = qor::HeldRef::Of(source->mask.get());
    made->maskObject = source->maskObject;
  }
  return copy;
}

CGImageRef CGImageRetain(CGImageRef image) { return LookupImage(image) ? CFRetain(image) : 0; }

void CGImageRelease(CGImageRef image) {
  if (LookupImage(image)) CFRelease(image);
}

size_t CGImageGetWidth(CGImageRef image) { return qor::FieldOf<&Image::width>(image); }
size_t CGImageGetHeight(CGImageRef image) { return qor::FieldOf<&Image::height>(image); }
size_t CGImageGetBitsPerComponent(CGImageRef image) {
  return qor::FieldOf<&Image::bitsPerComponent>(image);
}
size_t CGImageGetBitsPerPixel(CGImageRef image) {
  return qor::FieldOf<&Image::bitsPerPixel>(image);
}
size_t CGImageGetBytesPerRow(CGImageRef image) { return qor::FieldOf<&Image::bytesPerRow>(image); }
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image) {
  Image *i = LookupImage(image);
  return i ? i->space.get() : 0;
}
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image) {
  Image *i = LookupImage(image);
  return i ? CGImageAlphaInfo(i->info & kCGBitmapAlphaInfoMask)
           : CGImageAlphaInfo(kCGImageAlphaNone);
}
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image) { return qor::FieldOf<&Image::info>(image); }
CGDataProviderRef CGImageGetDataProvider(CGImageRef image) {
  Image *i = LookupImage(image);
  return i ? i->provider.get() : 0;
}
const CGFloat *CGImageGetDecode(CGImageRef image) {
  Image *i = LookupImage(image);
  return i && !i->decode.empty() ? i->decode.data() : nullptr;
}
bool CGImageGetShouldInterpolate(CGImageRef image) {
  Image *i = LookupImage(image);
  return i && i->interpolate;
}
CGColorRenderingIntent CGImageGetRenderingIntent(CGImageRef image) {
  Image *i = LookupImage(image);
  return i ? i->intent : kCGRenderingIntentDefault;
}
bool CGImageIsMask(CGImageRef image) {
  Image *i = LookupImage(image);
  return i && i->isMask;
}
CGImageRef QorImageGetMask(CGImageRef image) {
  Image *i = LookupImage(image);
  return i ? i->mask.get() : 0;
}

}  // extern "C"
