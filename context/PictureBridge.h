// Between host pictures and 32-bit QuickDraw offscreens (bytes A, R, G, B per pixel, rows at
// the pixel map's row bytes), and the two dynamic reaches into host objects: a named integer
// property, and a graphics object's DrawPicture. Host mask pictures are grey: black opaque,
// white transparent.
#pragma once
#include <cstdint>

#include "carbon/QuickDraw.h"
#include "host/HostTypes.h"

// 32-bit pixels held for as long as the holder lives: rows of 4 bytes a pixel from the top row.
// Empty (false) when there are none.
struct HeldPixels {
  HeldPixels() = default;
  HeldPixels(const HeldPixels &) = delete;
  HeldPixels &operator=(const HeldPixels &) = delete;
  explicit operator bool() const { return baseAddress != nullptr; }

  int32_t rowBytes = 0;
  uint8_t *baseAddress = nullptr;
  int32_t width = 0, height = 0;
};

// A host picture's 32-bit pixels, locked for reading while this lives: the picture's own when
// it is a 32-bit offscreen picture; otherwise, with convert, those of a 32-bit copy made once.
class PicturePixels : public HeldPixels {
 public:
  PicturePixels(REALpicture picture, bool convert);
  ~PicturePixels();

 private:
  bool Lock(REALpicture picture);
  void Unlock();

  REALpicture descriptionPicture_ = nullptr;  // whose description is locked
  REALpicture keptPicture_ = nullptr;         // held while the pixels are read: it or its copy
  PictureDescription description_ = {};
  PixMapHandle pixMap_ = 0;
};

// A new 32-bit offscreen being filled, its pixels locked; disposed unless it is made into a
// host picture.
class PixelBuffer : public HeldPixels {
 public:
  PixelBuffer(int32_t width, int32_t height);
  ~PixelBuffer();
  // A host picture owning the offscreen, or nil; the buffer is empty afterwards.
  REALpicture TakePicture();

 private:
  void Release();

  GWorldPtr gWorld_ = 0;
  PixMapHandle pixMap_ = 0;
};

// The value of an Integer property of any host object; 0 when the host has none.
int32_t IntegerPropertyOf(REALobject object, const char *name);

// graphics.DrawPicture(picture, x, y, dw, dh, sx, sy, sw, sh), when the graphics object has it.
void CallGraphicsDrawPicture(REALgraphics graphics, REALpicture picture, int32_t x, int32_t y,
                             int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw,
                             int32_t sh);

// A new 32-bit picture with picture drawn into it at its own size; nil when it has no size.
// The caller owns the result.
REALpicture RedrawPictureAs32Bit(REALpicture picture);

// A new mask picture of the offscreen's alpha; nil for anything but a 32-bit offscreen with
// pixels.
REALpicture MaskPictureFromGWorld(GWorldPtr gWorld);
// Writes the mask's inverted red bytes into the offscreen's alpha, over the area both cover;
// the colour bytes stay as they are.
bool ApplyMaskToGWorld(GWorldPtr gWorld, REALpicture mask);
