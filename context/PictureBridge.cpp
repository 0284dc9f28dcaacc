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

PicturePixels::PicturePixels(REALpicture picture, bool convert) {
  if (!picture || Lock(picture) || !convert) return;
  int32_t width = description_.width, height = description_.height;
  REALpicture copy =
      width > 0 && height > 0 ? CopyAs32Bit(picture, width, height) : RedrawPictureAs32Bit(picture);
  if (!copy) return;
  Lock(copy);  // the lock holds the copy alive, when it locks
  REALUnlockObject(copy);
}

PicturePixels::~PicturePixels() { Unlock(); }

bool PicturePixels::Lock(REALpicture picture) {
  lockPictureDescription(picture, &description_);
  descriptionPicture_ = picture;
  GWorldPtr gWorld = description_.pictureData;
  PixMapHandle pixMap = description_.type == kPictureTypeOffscreen ? GetGWorldPixMap(gWorld) : 0;
  if (pixMap && GetPixDepth(pixMap) == 32 && LockPixels(pixMap)) {
    pixMap_ = pixMap;
    baseAddress = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixMap));
    if (baseAddress) {
      rowBytes = GetPixRowBytes(pixMap);
      // The description is the host's word for the size; the store is what may be read.
      Rect bounds;
      GetPortBounds(gWorld, &bounds);
      width = std::clamp(description_.width, 0, bounds.right - bounds.left);
      height = std::clamp(description_.height, 0, bounds.bottom - bounds.top);
      keptPicture_ = picture;
      REALLockObject(picture);
      return true;
    }
  }
  PictureDescription size = description_;
  Unlock();
  description_ = size;  // what the host said the picture measures, for a copy
  return false;
}

void PicturePixels::Unlock() {
  if (descriptionPicture_) {
    if (pixMap_) UnlockPixels(pixMap_);
    unlockPictureDescription(descriptionPicture_);
  }
  if (keptPicture_) REALUnlockObject(keptPicture_);
  descriptionPicture_ = keptPicture_ = nullptr;
  pixMap_ = 0;
  baseAddress = nullptr;
}

PixelBuffer::PixelBuffer(int32_t width, int32_t height) {
  // QuickDraw bounds are 16-bit: a larger size would make a smaller store than asked for.
  if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX) return;
  Rect bounds{0, 0, int16_t(height), int16_t(width)};
  if (NewGWorld(&gWorld_, 32, &bounds, 0, 0, 0) != noErr) return;
  PixMapHandle pixMap = GetGWorldPixMap(gWorld_);
  if (!pixMap || !LockPixels(pixMap)) return;
  pixMap_ = pixMap;
  rowBytes = GetPixRowBytes(pixMap);
  baseAddress = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixMap));
  this->width = width;
  this->height = height;
}

PixelBuffer::~PixelBuffer() {
  Release();
  if (gWorld_) DisposeGWorld(gWorld_);
}

void PixelBuffer::Release() {
  if (pixMap_) UnlockPixels(pixMap_);
  pixMap_ = 0;
  baseAddress = nullptr;
}

REALpicture PixelBuffer::TakePicture() {
  Release();
  REALpicture picture = gWorld_ ? REALBuildPictureFromGWorld(gWorld_, true) : nullptr;
  gWorld_ = 0;
  return picture;
}

REALpicture MaskPictureFromGWorld(GWorldPtr gWorld) {
  OffscreenPixels source;
  if (!PixelsOf32BitOffscreen(gWorld, GetGWorldPixMap(gWorld), &source)) return nullptr;
  PixelBuffer mask(source.width, source.height);
  if (!mask) return nullptr;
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
  return mask.TakePicture();
}

bool ApplyMaskToGWorld(GWorldPtr gWorld, REALpicture mask) {
  OffscreenPixels target;
  if (!PixelsOf32BitOffscreen(gWorld, GetGWorldPixMap(gWorld), &target)) return false;
  if (!mask) return false;
  PicturePixels maskPixels(mask, true);
  if (!maskPixels) return false;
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
  return true;
}
