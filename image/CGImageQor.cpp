// CGImageQor: the wrapper record over a Quartz image, its getters, and the JPEG and PNG creators.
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
