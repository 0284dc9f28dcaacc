// CGBitmapContextQor: a bitmap context drawing straight into a host memory block, which it
// keeps alive (locked) until the context is gone; its images share that memory.
#include <climits>

#include "color/Color.h"
#include "context/Context.h"
#include "core/TypedRecords.h"
#include "corefoundation/CFData.h"
#include "host/HostServices.h"
#include "image/Image.h"

namespace {

// The bitmap's properties are read-only: each getter reads the context's own value.
template <auto F>
int32_t IntegerOf(REALobject self, intptr_t) {
  return int32_t(F(ContextWrapper::Handle(self)));
}

// A view of the pixels, not a copy. The platform registers the memory it hands out, so the
// host sizes the view to the pixels and keeps their owner alive while the view lives.
REALmemoryBlock CGBitmapContextQor_Data(REALobject self, intptr_t) {
  void *data = CGBitmapContextGetData(ContextWrapper::Handle(self));
  return data ? PtrToMemoryBlock(data) : nullptr;
}
REALobject CGBitmapContextQor_ColorSpace(REALobject self, intptr_t) {
  return ColorSpaceWrapper::WrapRetained(
      CGBitmapContextGetColorSpace(ContextWrapper::Handle(self)));
}

PropertyRecord kBitmapContextProperties[] = {
    Property<IntegerOf<CGBitmapContextGetWidth>>("BitmapWidth", "Integer"),
    Property<IntegerOf<CGBitmapContextGetHeight>>("BitmapHeight", "Integer"),
    Property<IntegerOf<CGBitmapContextGetBitsPerComponent>>("BitmapBitsPerComponent", "Integer"),
    Property<IntegerOf<CGBitmapContextGetBitsPerPixel>>("BitmapBitsPerPixel", "Integer"),
    Property<IntegerOf<CGBitmapContextGetBytesPerRow>>("BitmapBytesPerRow", "Integer"),
    Property<IntegerOf<CGBitmapContextGetAlphaInfo>>("BitmapAlphaInfo", "Integer"),
    Property<CGBitmapContextQor_Data>("BitmapData", "MemoryBlock"),
    Property<CGBitmapContextQor_ColorSpace>("BitmapColorSpace", "CGColorSpaceQor"),
};

// The provider's info is a host view of the bitmap's memory: the view keeps that memory's owner
// (the host block, or the platform's own pixels) alive and unmoved until the image is gone.
void ReleasePixelView(void *view, const void *, size_t) {
  REALUnlockObject(static_cast<REALobject>(view));
}

// An image that shares the bitmap's memory: what is drawn into the context later shows in it.
REALobject CGBitmapContextQor_CGImage(REALobject self, uint8_t shouldInterpolate, int32_t intent) {
  CGContextRef c = ContextWrapper::Handle(self);
  void *data = CGBitmapContextGetData(c);
  size_t height = CGBitmapContextGetHeight(c), bytesPerRow = CGBitmapContextGetBytesPerRow(c);
  if (!data || height == 0 || height * bytesPerRow > size_t(INT32_MAX)) return nullptr;
  REALmemoryBlock view = PtrToMemoryBlock(data);
  if (!view) return nullptr;
  CGDataProviderRef provider =
      CGDataProviderCreateWithData(view, data, height * bytesPerRow, ReleasePixelView);
  if (!provider) {
    REALUnlockObject(view);
    return nullptr;
  }
  CGImageRef image = CGImageCreate(
      CGBitmapContextGetWidth(c), height, CGBitmapContextGetBitsPerComponent(c),
      CGBitmapContextGetBitsPerPixel(c), bytesPerRow, CGBitmapContextGetColorSpace(c),
      CGBitmapContextGetBitmapInfo(c), provider, nullptr, shouldInterpolate != 0, intent);
  CGDataProviderRelease(provider);
  return NewImageObject(image, true);
}

MethodRecord kBitmapContextMethods[] = {
    Method<CGBitmapContextQor_CGImage>(
        "CGImage(shouldInterpolate as boolean, intent as integer) as CGImageQor"),
};

}  // namespace

// The data is the CGContextQor record, and so is the destructor.
ClassRecord CGBitmapContextQorClass = ClassRecordOf({
    .name = "CGBitmapContextQor",
    .superName = "CGContextQor",
    .properties = kBitmapContextProperties,
    .methods = kBitmapContextMethods,
});

REALobject Global_CGBitmapContextCreateQor(REALmemoryBlock data, int32_t width, int32_t height,
                                           int32_t bitsPerComponent, int32_t bytesPerRow,
                                           REALobject colorspace, int32_t alphaInfo) {
  if (!data || !colorspace || width <= 0 || height <= 0) return nullptr;
  CGContextRef context = CGBitmapContextCreate(
      memoryBlockGetPtr(data), size_t(width), size_t(height), size_t(bitsPerComponent),
      size_t(bytesPerRow), ColorSpaceWrapper::Handle(colorspace), alphaInfo);
  if (!context) return nullptr;
  // The context would draw past the end of a block too small for its rows. A view has the size
  // of the memory it looks into; only one of an address the host does not know has none, and is
  // taken at the caller's word.
  int32_t size = MemoryBlockSize(data);
  if (size >= 0 && uint64_t(height) * CGBitmapContextGetBytesPerRow(context) > uint64_t(size)) {
    CGContextRelease(context);
    return nullptr;
  }
  REALobject object = ContextWrapper::WrapOwned(context, CGBitmapContextQorClass.name);
  if (!object) return nullptr;
  REALLockObject(data);
  ContextWrapper::DataOf(object)->drawnBlock = data;
  return object;
}
