// CGBitmapContextQor: a bitmap context drawing straight into a host memory block, which it
// keeps alive (locked) until the context is gone.
#include <iterator>

#include "color/Color.h"
#include "context/Context.h"
#include "host/HostServices.h"

namespace {

CGContextRef HandleOf(REALobject self) { return ContextDataOf(self)->handle; }

int32_t CGBitmapContextQor_Width(REALobject self, intptr_t) {
  return int32_t(CGBitmapContextGetWidth(HandleOf(self)));
}
int32_t CGBitmapContextQor_Height(REALobject self, intptr_t) {
  return int32_t(CGBitmapContextGetHeight(HandleOf(self)));
}
int32_t CGBitmapContextQor_BitsPerComponent(REALobject self, intptr_t) {
  return int32_t(CGBitmapContextGetBitsPerComponent(HandleOf(self)));
}
int32_t CGBitmapContextQor_BitsPerPixel(REALobject self, intptr_t) {
  return int32_t(CGBitmapContextGetBitsPerPixel(HandleOf(self)));
}
int32_t CGBitmapContextQor_BytesPerRow(REALobject self, intptr_t) {
  return int32_t(CGBitmapContextGetBytesPerRow(HandleOf(self)));
}
int32_t CGBitmapContextQor_AlphaInfo(REALobject self, intptr_t) {
  return int32_t(CGBitmapContextGetAlphaInfo(HandleOf(self)));
}
// A view of the pixels, not a copy.
REALmemoryBlock CGBitmapContextQor_Data(REALobject self, intptr_t) {
  void *data = CGBitmapContextGetData(HandleOf(self));
  return data ? PtrToMemoryBlock(data) : nullptr;
}
REALobject CGBitmapContextQor_ColorSpace(REALobject self, intptr_t) {
  CGColorSpaceRef space = CGBitmapContextGetColorSpace(HandleOf(self));
  if (!space) return nullptr;
  CGColorSpaceRetain(space);
  REALobject object = NewColorSpaceObject(space, true);
  if (!object) CGColorSpaceRelease(space);
  return object;
}

#define QOR_BITMAP_PROPERTY(name, type, getter) \
  { nullptr, name, type, 0, RecordFunction(CGBitmapContextQor_##getter), nullptr, 0 }

PropertyRecord kBitmapContextProperties[] = {
    QOR_BITMAP_PROPERTY("BitmapWidth", "Integer", Width),
    QOR_BITMAP_PROPERTY("BitmapHeight", "Integer", Height),
    QOR_BITMAP_PROPERTY("BitmapBitsPerComponent", "Integer", BitsPerComponent),
    QOR_BITMAP_PROPERTY("BitmapBitsPerPixel", "Integer", BitsPerPixel),
    QOR_BITMAP_PROPERTY("BitmapBytesPerRow", "Integer", BytesPerRow),
    QOR_BITMAP_PROPERTY("BitmapAlphaInfo", "Integer", AlphaInfo),
    QOR_BITMAP_PROPERTY("BitmapData", "MemoryBlock", Data),
    QOR_BITMAP_PROPERTY("BitmapColorSpace", "CGColorSpaceQor", ColorSpace),
};

#undef QOR_BITMAP_PROPERTY

}  // namespace

// The data is the CGContextQor record, and so is the destructor.
ClassRecord CGBitmapContextQorClass = {
    .name = "CGBitmapContextQor",
    .superName = "CGContextQor",
    .properties = kBitmapContextProperties,
    .propertyCount = std::size(kBitmapContextProperties),
};

REALobject Global_CGBitmapContextCreateQor(REALmemoryBlock data, int32_t width, int32_t height,
                                           int32_t bitsPerComponent, int32_t bytesPerRow,
                                           REALobject colorspace, int32_t alphaInfo) {
  if (!data || !colorspace || width <= 0 || height <= 0) return nullptr;
  CGContextRef context = CGBitmapContextCreate(
      memoryBlockGetPtr(data), size_t(width), size_t(height), size_t(bitsPerComponent),
      size_t(bytesPerRow), WrapperHandleOf(colorspace, &CGColorSpaceQorClass), alphaInfo);
  if (!context) return nullptr;
  // The context would draw past the end of a block too small for its rows. A view of foreign
  // memory has no known size and is taken at the caller's word.
  int32_t size = MemoryBlockSize(data);
  if (size >= 0 && uint64_t(height) * CGBitmapContextGetBytesPerRow(context) > uint64_t(size)) {
    CGContextRelease(context);
    return nullptr;
  }
  REALobject object =
      NewWrapperObject(CGBitmapContextQorClass.name, CGContextQorClass, context, true);
  if (!object) {
    CGContextRelease(context);
    return nullptr;
  }
  REALLockObject(data);
  ContextDataOf(object)->drawnBlock = data;
  return object;
}
