#include "context/PictureBridge.h"

#include <algorithm>

#include "host/HostServices.h"

namespace {

// Exactly as the host registers it (REALLoadObjectMethod compares the text byte for byte).
constexpr const char *kDrawPictureDeclaration =
    "DrawPicture( p as Picture, x as Integer, y as Integer, dw as Integer, dh as Integer, sx as "
    "Integer, sy as Integer, sw as Integer, sh as Integer )";

using DrawPictureMethod = void (*)(REALgraphics, REALpicture, int32_t, int32_t, int32_t, int32_t,
                                   int32_t, int32_t, int32_t, int32_t);

// The pixels of a 32-bit offscreen. Anything else (another depth, a stale reference, no
// pixels) has none: the loops below write four bytes a pixel and would run past its rows.
struct OffscreenPixels {
  uint8_t *base;
  int32_t rowBytes, width, height;
};

bool PixelsOf32BitOffscreen(GWorldPtr gWorld, PixMapHandle pixMap, OffscreenPixels *pixels) {
  if (!pixMap || GetPixDepth(pixMap) != 32) return false;
  Rect bounds;
  GetPortBounds(gWorld, &bounds);
  pixels->base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixMap));
  pixels->rowBytes = GetPixRowBytes(pixMap);
  pixels->width = bounds.right - bounds.left;
  pixels->height = bounds.bottom - bounds.top;
  return pixels->base != nullptr;
}

// A new 32-bit picture of the given size with picture drawn into it at the top left.
REALpicture CopyAs32Bit(REALpicture picture, int32_t width, int32_t height) {
  REALpicture copy = newPicture(width, height, 32);
  if (!copy) return nullptr;
  if (REALgraphics graphics = pluginPictureGraphicsGetter(copy)) {
    CallGraphicsDrawPicture(graphics, picture, 0, 0, width, height, 0, 0, width, height);
    REALUnlockObject(graphics);
  }
  return copy;
}

}  // namespace

int32_t IntegerPropertyOf(REALobject object, const char *name) {
  int32_t value = 0;
  return REALGetPropValueInt(object, name, &value) ? value : 0;
}

void CallGraphicsDrawPicture(REALgraphics graphics, REALpicture picture, int32_t x, int32_t y,
                             int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw,
                             int32_t sh) {
  if (!graphics || !picture) return;
  auto draw =
      reinterpret_cast<DrawPictureMethod>(REALLoadObjectMethod(graphics, kDrawPictureDeclaration));
  if (draw) draw(graphics, picture, x, y, dw, dh, sx, sy, sw, sh);
}

REALpicture RedrawPictureAs32Bit(REALpicture picture) {
  if (!picture) return nullptr;
  int32_t width = IntegerPropertyOf(picture, "Width");
  int32_t height = IntegerPropertyOf(picture, "Height");
  if (width <= 0 || height <= 0) return nullptr;
  return CopyAs32Bit(picture, width, height);
}

bool LockPicturePixels(PicturePixels *record, REALpicture picture, bool convert) {
  *record = PicturePixels{};
  int32_t width = 0, height = 0;
  if (picture) {
    lockPictureDescription(picture, &record->description);
    record->descriptionPicture = picture;
    width = record->description.width;
    height = record->description.height;
    GWorldPtr gWorld = record->description.pictureData;
    PixMapHandle pixMap =
        record->description.type == kPictureTypeOffscreen ? GetGWorldPixMap(gWorld) : 0;
    if (pixMap && GetPixDepth(pixMap) == 32 && LockPixels(pixMap)) {
      record->pixMap = pixMap;
      record->rowBytes = GetPixRowBytes(pixMap);
      record->baseAddress = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixMap));
      if (record->baseAddress) {
        // The description is the host's word for the size; the store is what may be read.
        Rect bounds;
        GetPortBounds(gWorld, &bounds);
        record->width = std::clamp(width, 0, bounds.right - bounds.left);
        record->height = std::clamp(height, 0, bounds.bottom - bounds.top);
        record->keptPicture = picture;
        REALLockObject(picture);
        return true;
      }
      UnlockPixels(pixMap);
      record->pixMap = 0;
    }
    unlockPictureDescription(picture);
    record->descriptionPicture = nullptr;
  }
  if (!convert) return false;

  REALpicture copy = picture && width > 0 && height > 0 ? CopyAs32Bit(picture, width, height)
                                                        : RedrawPictureAs32Bit(picture);
  if (!copy) return false;
  bool locked = LockPicturePixels(record, copy, false);
  REALUnlockObject(copy);
  return locked;
}

void UnlockPicturePixels(PicturePixels *record) {
  if (record->descriptionPicture) {
    if (record->pixMap) UnlockPixels(record->pixMap);
    unlockPictureDescription(record->descriptionPicture);
    record->descriptionPicture = nullptr;
    record->pixMap = 0;
  }
  if (record->keptPicture) {
    REALpicture kept = record->keptPicture;
    record->keptPicture = nullptr;
    REALUnlockObject(kept);
  }
  record->baseAddress = nullptr;
}

bool NewPixelBuffer(PixelBuffer *buffer, int32_t width, int32_t height) {
  *buffer = PixelBuffer{};
  // QuickDraw bounds are 16-bit: a larger size would make a smaller store than asked for.
  if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX) return false;
  Rect bounds{0, 0, int16_t(height), int16_t(width)};
  GWorldPtr gWorld = 0;
  if (NewGWorld(&gWorld, 32, &bounds, 0, 0, 0) != noErr) return false;
  PixMapHandle pixMap = GetGWorldPixMap(gWorld);
  if (!pixMap || !LockPixels(pixMap)) {
    DisposeGWorld(gWorld);
    return false;
  }
  buffer->rowBytes = GetPixRowBytes(pixMap);
  buffer->baseAddress = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixMap));
  if (!buffer->baseAddress) {
    UnlockPixels(pixMap);
    DisposeGWorld(gWorld);
    *buffer = PixelBuffer{};
    return false;
  }
  buffer->width = width;
  buffer->height = height;
  buffer->gWorld = gWorld;
  buffer->pixMap = pixMap;
  return true;
}

REALpicture PictureFromPixelBuffer(PixelBuffer *buffer) {
  if (buffer->pixMap) UnlockPixels(buffer->pixMap);
  REALpicture picture = buffer->gWorld ? REALBuildPictureFromGWorld(buffer->gWorld, true) : nullptr;
  buffer->baseAddress = nullptr;
  buffer->gWorld = 0;
  buffer->pixMap = 0;
  return picture;
}

REALpicture MaskPictureFromGWorld(GWorldPtr gWorld) {
  OffscreenPixels source;
  if (!PixelsOf32BitOffscreen(gWorld, GetGWorldPixMap(gWorld), &source)) return nullptr;
  PixelBuffer mask;
  if (!NewPixelBuffer(&mask, source.width, source.height)) return nullptr;
  const uint8_t *sourceRow = source.base;
  uint8_t *maskRow = mask.baseAddress;
  for (int32_t y = 0; y < source.height; ++y) {
    const uint8_t *s = sourceRow;
    uint8_t *m = maskRow;
    for (int32_t x = 0; x < source.width; ++x, s += 4, m += 4) {
      uint8_t grey = uint8_t(255 - s[0]);
      m[0] = 0;
      m[1] = grey;
      m[2] = grey;
      m[3] = grey;
    }
    sourceRow += source.rowBytes;
    maskRow += mask.rowBytes;
  }
  return PictureFromPixelBuffer(&mask);
}

bool ApplyMaskToGWorld(GWorldPtr gWorld, REALpicture mask) {
  OffscreenPixels target;
  if (!PixelsOf32BitOffscreen(gWorld, GetGWorldPixMap(gWorld), &target)) return false;
  if (!mask) return false;
  PicturePixels maskPixels;
  if (!LockPicturePixels(&maskPixels, mask, true)) return false;
  int32_t width = std::min(target.width, maskPixels.width);
  int32_t height = std::min(target.height, maskPixels.height);
  uint8_t *targetRow = target.base;
  const uint8_t *maskRow = maskPixels.baseAddress;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t *t = targetRow;
    const uint8_t *m = maskRow;
    for (int32_t x = 0; x < width; ++x, t += 4, m += 4) t[0] = uint8_t(255 - m[1]);
    targetRow += target.rowBytes;
    maskRow += maskPixels.rowBytes;
  }
  UnlockPicturePixels(&maskPixels);
  return true;
}
