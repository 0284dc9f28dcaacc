// CGImageQor: the wrapper record over a Quartz image, its getters, and the JPEG and PNG creators.
#include <algorithm>
#include <vector>

#include "carbon/QuickDraw.h"
#include "color/Color.h"
#include "corefoundation/CFData.h"
#include "core/Conversions.h"
#include "core/TypedRecords.h"
#include "host/HostServices.h"
#include "image/DataProvider.h"
#include "image/Image.h"

namespace {

CGImageRef HandleOf(REALobject self) { return ImageWrapper::Handle(self); }

template <auto F>
int32_t IntegerOf(REALobject self, intptr_t) {
  return int32_t(F(HandleOf(self)));
}
template <auto F>
int32_t IntegerResult(REALobject self) {
  return int32_t(F(HandleOf(self)));
}
template <auto F>
uint8_t BooleanResult(REALobject self) {
  return F(HandleOf(self)) ? 1 : 0;
}

REALobject CGImageQor_ColorSpace(REALobject self) {
  return ColorSpaceWrapper::WrapRetained(CGImageGetColorSpace(HandleOf(self)));
}

REALobject CGImageQor_DataProvider(REALobject self) {
  return DataProviderWrapper::WrapRetained(CGImageGetDataProvider(HandleOf(self)));
}

// A view of the image's own decode array, valid while the image lives.
REALmemoryBlock CGImageQor_DecodeArray(REALobject self) {
  const CGFloat *decode = CGImageGetDecode(HandleOf(self));
  return decode ? PtrToMemoryBlock(const_cast<CGFloat *>(decode)) : nullptr;
}

REALobject CGImageQor_CopyWithColorSpace(REALobject self, REALobject profile) {
  if (!profile || !HandleOf(self)) return nullptr;
  return ImageWrapper::WrapOwned(
      CGImageCreateCopyWithColorSpace(HandleOf(self), ColorSpaceWrapper::Handle(profile)));
}

PropertyRecord kImageProperties[] = {
    QOR_WRAPPER_PROPERTIES,
    Property<IntegerOf<CGImageGetWidth>>("Width", "Integer"),
    Property<IntegerOf<CGImageGetHeight>>("Height", "Integer"),
};

MethodRecord kImageMethods[] = {
    Method<IntegerResult<CGImageGetRenderingIntent>>("RenderingIntent as integer"),
    Method<BooleanResult<CGImageGetShouldInterpolate>>("ShouldInterpolate as boolean"),
    Method<IntegerResult<CGImageGetBitsPerComponent>>("BitsPerComponent as integer"),
    Method<IntegerResult<CGImageGetBitsPerPixel>>("BitsPerPixel as integer"),
    Method<BooleanResult<CGImageIsMask>>("ImageIsMask as boolean"),
    Method<CGImageQor_ColorSpace>("ColorSpace as CGColorSpaceQor"),
    Method<CGImageQor_DataProvider>("DataProvider as CGDataProviderQor"),
    Method<CGImageQor_DecodeArray>("DecodeArray as memoryblock"),
    Method<CGImageQor_CopyWithColorSpace>(
        "CopyWithColorSpace(profile as CGColorSpaceQor) as CGImageQor"),
};

using Decoder = CGImageRef (*)(CGDataProviderRef, const CGFloat *, bool, CGColorRenderingIntent);

// The decode memory block's data is read as the image's decode array; its size is not checked
// against the image's components.
REALobject ImageFromProvider(Decoder decoder, REALobject dataprovider, REALmemoryBlock decode,
                             uint8_t shouldInterpolate, int32_t intent) {
  const auto *decodeArray =
      decode ? static_cast<const CGFloat *>(memoryBlockGetPtr(decode)) : nullptr;
  if (!dataprovider) return nullptr;
  return ImageWrapper::WrapOwned(decoder(DataProviderWrapper::Handle(dataprovider), decodeArray,
                                         shouldInterpolate != 0, intent));
}

// A provider over a copy of bytes.
CGDataProviderRef ProviderOfCopy(const std::vector<uint8_t> &bytes) {
  CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  if (data) CFRelease(data);
  return provider;
}

// The offscreen's pixels (any depth) as rows of x, R, G, B bytes, and its size; empty for an
// offscreen without pixels or of more pixels than an image may have.
std::vector<uint8_t> OffscreenPixels(GWorldPtr offscreen, size_t *width, size_t *height) {
  Rect bounds;
  GetPortBounds(offscreen, &bounds);
  *width = size_t(std::max(0, bounds.right - bounds.left));
  *height = size_t(std::max(0, bounds.bottom - bounds.top));
  std::vector<uint8_t> pixels;
  if (*width == 0 || *height == 0 || *width * *height > size_t(kQorMaxImagePixels)) return pixels;
  pixels.resize(*width * *height * 4);
  uint8_t *p = pixels.data();
  for (size_t y = 0; y < *height; ++y)
    for (size_t x = 0; x < *width; ++x, p += 4) {
      UInt32 argb = 0;
      if (!QorGetPixelARGB(offscreen, SInt32(x), SInt32(y), &argb)) return {};
      p[0] = uint8_t(argb >> 24), p[1] = uint8_t(argb >> 16), p[2] = uint8_t(argb >> 8),
      p[3] = uint8_t(argb);
    }
  return pixels;
}

// An image of the picture's offscreen, with its own copy of the pixels: QuickDraw colour is
// opaque, so the image is x, R, G, B. A mask offscreen (grey: black shows, white hides) becomes
// an image mask of its red bytes, scaled over the image.
CGImageRef ImageFromOffscreens(GWorldPtr picture, GWorldPtr mask) {
  size_t width = 0, height = 0;
  std::vector<uint8_t> pixels = OffscreenPixels(picture, &width, &height);
  if (pixels.empty()) return 0;
  CGDataProviderRef provider = ProviderOfCopy(pixels);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(width, height, 8, 32, width * 4, rgb,
                                   kCGImageAlphaNoneSkipFirst, provider, nullptr, true,
                                   kCGRenderingIntentDefault);
  CGColorSpaceRelease(rgb);
  CGDataProviderRelease(provider);
  size_t maskWidth = 0, maskHeight = 0;
  std::vector<uint8_t> maskPixels = mask ? OffscreenPixels(mask, &maskWidth, &maskHeight)
                                         : std::vector<uint8_t>();
  if (!image || maskPixels.empty()) return image;
  std::vector<uint8_t> samples(maskWidth * maskHeight);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = maskPixels[4 * i + 1];
  CGDataProviderRef maskProvider = ProviderOfCopy(samples);
  CGImageRef stencil =
      CGImageMaskCreate(maskWidth, maskHeight, 8, 8, maskWidth, maskProvider, nullptr, true);
  CGDataProviderRelease(maskProvider);
  CGImageRef masked = stencil ? CGImageCreateWithMask(image, stencil) : 0;
  CGImageRelease(stencil);
  if (!masked) return image;
  CGImageRelease(image);
  return masked;
}

}  // namespace

ClassRecord CGImageQorClass = ImageWrapper::MakeRecord({
    .name = "CGImageQor",
    .properties = kImageProperties,
    .methods = kImageMethods,
});

REALobject NewImageObject(CGImageRef image, bool release) {
  if (!image) return nullptr;
  if (release) return ImageWrapper::WrapOwned(image);
  REALobject object = PluginNewInstance(CGImageQorClass.name);
  if (!object) return nullptr;
  WrapperData *data = InstanceData<WrapperData>(object, CGImageQorClass);
  data->release = 0;
  data->handle = image;
  return object;
}

REALobject Global_CGCreateImageFromJPEGDataProviderQor(REALobject dataprovider,
                                                       REALmemoryBlock decode,
                                                       uint8_t shouldInterpolate, int32_t intent) {
  return ImageFromProvider(CGImageCreateWithJPEGDataProvider, dataprovider, decode,
                           shouldInterpolate, intent);
}

REALobject Global_CGCreateImageFromPNGDataProviderQor(REALobject dataprovider,
                                                      REALmemoryBlock decode,
                                                      uint8_t shouldInterpolate, int32_t intent) {
  return ImageFromProvider(CGImageCreateWithPNGDataProvider, dataprovider, decode,
                           shouldInterpolate, intent);
}

REALobject Global_CGCreateImageQor(REALpicture pic, REALpicture mask) {
  if (!pic) return nullptr;
  PictureDescription picture = {};
  lockPictureDescription(pic, &picture);
  // The picture's own mask, when none is given; the host makes none that is not there.
  REALpicture maskObject = mask ? mask : REALGetPictureMask(pic, false);
  PictureDescription maskDescription = {};
  GWorldPtr maskOffscreen = 0;
  if (maskObject) {
    lockPictureDescription(maskObject, &maskDescription);
    if (maskDescription.type == kPictureTypeOffscreen) maskOffscreen = maskDescription.pictureData;
  }
  CGImageRef image = picture.type == kPictureTypeOffscreen
                         ? ImageFromOffscreens(picture.pictureData, maskOffscreen)
                         : 0;
  unlockPictureDescription(pic);
  if (maskObject) unlockPictureDescription(maskObject);
  if (maskObject && !mask) REALUnlockObject(maskObject);
  return NewImageObject(image, true);
}
