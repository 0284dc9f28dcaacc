// CGPictureContextQor: a bitmap context over a 32-bit QuickDraw offscreen that the object owns
// (bytes A, R, G, B, colour premultiplied), and the host pictures made from and written into it.
#include "context/Context.h"
#include "context/PictureBridge.h"
#include "core/TypedRecords.h"
#include "host/HostServices.h"

namespace {

ContextData *DataOf(REALobject self) { return ContextWrapper::DataOf(self); }

// Takes a new offscreen of width x height, dropping whatever context and offscreen the object
// held. A size that QuickDraw's 16-bit bounds cannot hold leaves the object empty, as does any
// failure before the context exists.
void CGPictureContextQor_ConstructorWithSize(REALobject self, int32_t width, int32_t height) {
  ContextData *context = DataOf(self);
  EndContext(context);
  if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX) return;
  Rect bounds{0, 0, int16_t(height), int16_t(width)};
  GWorldPtr gWorld = 0;
  if (NewGWorld(&gWorld, 32, &bounds, 0, 0, 0) != noErr) return;
  context->gWorld = gWorld;
  if (!LockPixels(GetGWorldPixMap(gWorld))) return;
  // The context holds the offscreen's pixels itself, so they outlive a GWorldHandle swap.
  CGContextRef drawing = QorCreateContextForGWorld(gWorld);
  if (drawing) {
    context->handle = drawing;
    context->release = true;
  }
}

void CGPictureContextQor_Constructor(REALobject) {}

int32_t CGPictureContextQor_GWorldHandle(REALobject self, intptr_t) {
  return int32_t(DataOf(self)->gWorld);
}
// Swaps or detaches (0) the offscreen; the one held before is not disposed. Without an
// offscreen there is nothing to swap.
void CGPictureContextQor_SetGWorldHandle(REALobject self, intptr_t, int32_t value) {
  ContextData *context = DataOf(self);
  if (context->gWorld != 0) context->gWorld = GWorldPtr(value);
}

uint8_t CGPictureContextQor_SetMask(REALobject self, REALpicture mask) {
  GWorldPtr gWorld = DataOf(self)->gWorld;
  return gWorld != 0 && ApplyMaskToGWorld(gWorld, mask);
}

REALpicture CGPictureContextQor_CopyPictureMask(REALobject self) {
  GWorldPtr gWorld = DataOf(self)->gWorld;
  return gWorld ? MaskPictureFromGWorld(gWorld) : nullptr;
}

// The host's picture shares the offscreen, which stays this object's.
REALpicture CGPictureContextQor_CopyPicture(REALobject self) {
  GWorldPtr gWorld = DataOf(self)->gWorld;
  return gWorld ? REALBuildPictureFromGWorld(gWorld, false) : nullptr;
}

PropertyRecord kPictureContextProperties[] = {
    Property<CGPictureContextQor_GWorldHandle, CGPictureContextQor_SetGWorldHandle>("GWorldHandle",
                                                                                    "Integer"),
};

MethodRecord kPictureContextMethods[] = {
    Method<CGPictureContextQor_ConstructorWithSize>(
        "CGPictureContextQor(width as integer, height as integer)"),
    Method<CGPictureContextQor_Constructor>("CGPictureContextQor"),
    Method<CGPictureContextQor_SetMask>("SetMask(mask as picture) as boolean"),
    Method<CGPictureContextQor_CopyPictureMask>("CopyPictureMask as picture"),
    Method<CGPictureContextQor_CopyPicture>("CopyPicture as picture"),
};

}  // namespace

ClassRecord CGPictureContextQorClass = ClassRecordOf({
    .name = "CGPictureContextQor",
    .superName = "CGBitmapContextQor",
    .properties = kPictureContextProperties,
    .methods = kPictureContextMethods,
});
