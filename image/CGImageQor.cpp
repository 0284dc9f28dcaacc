// CGImageQor: the wrapper record over a Quartz image, its getters, and the JPEG and PNG creators.
#include <algorithm>
#include <cstring>

#include "carbon/QuickDrawImages.h"
#include "color/Color.h"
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

// The most components a decoded image's space has (an ICC profile's colour spaces included).
constexpr size_t kMaxDecodeComponents = 16;

size_t ComponentsOf(CGImageRef image) {
  CGColorSpaceRef space = CGImageGetColorSpace(image);
  return CGColorSpaceGetModel(space) == kCGColorSpaceModelIndexed
             ? 1
             : CGColorSpaceGetNumberOfComponents(space);
}

// The decode block holds two floats per component of the decoded image. A block whose size is
// known (an owned block, a sized view) is copied into a bounded buffer first, so the decoder
// never reads past it, and one shorter than the image needs gives nil; a view of memory of
// unknown size is read in place, as it is.
REALobject ImageFromProvider(Decoder decoder, REALobject dataprovider, REALmemoryBlock decode,
                             uint8_t shouldInterpolate, int32_t intent) {
  const void *address = decode ? memoryBlockGetPtr(decode) : nullptr;
  if (!dataprovider) return nullptr;
  int32_t size = address ? MemoryBlockSize(decode) : -1;
  CGFloat bounded[2 * kMaxDecodeComponents] = {};
  const CGFloat *decodeArray = static_cast<const CGFloat *>(address);
  if (address && size >= 0) {
    std::memcpy(bounded, address, std::min(sizeof bounded, size_t(size)));
    decodeArray = bounded;
  }
  CGImageRef image = decoder(DataProviderWrapper::Handle(dataprovider), decodeArray,
                             shouldInterpolate != 0, intent);
  if (image && address && size >= 0 &&
      size_t(size) < 2 * sizeof(CGFloat) * ComponentsOf(image)) {
    CGImageRelease(image);
    return nullptr;
  }
  return ImageWrapper::WrapOwned(image);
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
  PixMapHandle maskPixels = 0;
  if (maskObject) {
    lockPictureDescription(maskObject, &maskDescription);
    if (maskDescription.type == kPictureTypeOffscreen)
      maskPixels = GetGWorldPixMap(maskDescription.pictureData);
  }
  CGImageRef image = 0;
  if (picture.type == kPictureTypeOffscreen &&
      CreateCGImageFromPixMaps(GetGWorldPixMap(picture.pictureData), maskPixels, &image) != noErr)
    image = 0;
  unlockPictureDescription(pic);
  if (maskObject) unlockPictureDescription(maskObject);
  if (maskObject && !mask) REALUnlockObject(maskObject);
  return NewImageObject(image, true);
}
