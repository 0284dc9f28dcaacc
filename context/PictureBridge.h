// Between host pictures and 32-bit QuickDraw offscreens (bytes A, R, G, B per pixel, rows at
// the pixel map's row bytes), and the two dynamic reaches into host objects: a named integer
// property, and a graphics object's DrawPicture. Host mask pictures are grey: black opaque,
// white transparent.
#pragma once
#include <cstdint>

#include "carbon/QuickDraw.h"
#include "host/HostTypes.h"

// A host picture whose 32-bit pixels are locked for reading, from a successful
// LockPicturePixels to its UnlockPicturePixels.
struct PicturePixels {
  int32_t rowBytes;
  uint8_t *baseAddress;  // the top row
  int32_t width, height;
  REALpicture descriptionPicture;  // whose description is locked
  REALpicture keptPicture;         // held while the pixels are read: the picture or its copy
  PictureDescription description;
  PixMapHandle pixMap;
};

// A new 32-bit offscreen being filled, from NewPixelBuffer to PictureFromPixelBuffer.
struct PixelBuffer {
  int32_t rowBytes;
  uint8_t *baseAddress;
  int32_t width, height;
  GWorldPtr gWorld;  // passes to the host picture made from it
  PixMapHandle pixMap;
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

// Locks picture's pixels when it is a 32-bit offscreen picture; otherwise, with convert, those
// of a 32-bit copy (made once, released by UnlockPicturePixels).
bool LockPicturePixels(PicturePixels *record, REALpicture picture, bool convert);
void UnlockPicturePixels(PicturePixels *record);

bool NewPixelBuffer(PixelBuffer *buffer, int32_t width, int32_t height);
// A host picture owning the buffer's offscreen, or nil; the buffer is empty afterwards.
REALpicture PictureFromPixelBuffer(PixelBuffer *buffer);

// A new mask picture of the offscreen's alpha; nil for anything but a 32-bit offscreen with
// pixels.
REALpicture MaskPictureFromGWorld(GWorldPtr gWorld);
// Writes the mask's inverted red bytes into the offscreen's alpha, over the area both cover;
// the colour bytes stay as they are.
bool ApplyMaskToGWorld(GWorldPtr gWorld, REALpicture mask);
