// QuickDraw offscreens (GWorlds), their pixel maps and the current port.
//
// Every handle is a 32-bit reference of the process-wide table: a bogus or stale one is treated
// as none (functions do nothing and answer 0/false). A GWorldPtr is also a CGrafPtr.
//
// Pixel layouts, row 0 = top row, rows padded to a multiple of 4 bytes, new pixels all zero:
//   32 bits: bytes A, R, G, B, colour premultiplied by alpha
//   16 bits: big-endian x1r5g5b5
//    8 bits: an index into the standard 256-colour system palette (0 white, 255 black)
//    1 bit:  most significant bit first, 1 = black, 0 = white
#pragma once
#include "carbon/MacErrors.h"
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

typedef struct Rect {
  SInt16 top, left, bottom, right;
} Rect;
typedef struct Point {
  SInt16 v, h;
} Point;

typedef uint32_t GWorldPtr;
typedef uint32_t CGrafPtr;
typedef uint32_t PixMapHandle;
typedef uint32_t GDHandle;
typedef uint32_t CTabHandle;
typedef int16_t QDErr;
typedef UInt32 GWorldFlags;
typedef char *Ptr;

// Offscreens with more pixels than this are refused.
enum { kQorMaxGWorldPixels = 1 << 28 };

// pixelDepth 1, 8, 16 or 32 (cDepthErr otherwise); empty bounds give paramErr, too many pixels
// or no memory memFullErr; *offscreen is 0 on every error. The colour table, device and flags
// are ignored.
QOR_API QDErr NewGWorld(GWorldPtr *offscreen, SInt16 pixelDepth, const Rect *bounds,
                        CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags);
QOR_API void DisposeGWorld(GWorldPtr offscreen);
QOR_API PixMapHandle GetGWorldPixMap(GWorldPtr offscreen);
QOR_API Boolean LockPixels(PixMapHandle pm);
QOR_API void UnlockPixels(PixMapHandle pm);
QOR_API Ptr GetPixBaseAddr(PixMapHandle pm);
// Plain bytes per row, no flag bits.
QOR_API SInt32 GetPixRowBytes(PixMapHandle pm);
QOR_API SInt16 GetPixDepth(PixMapHandle pm);
// Fills and returns bounds with the bounds of the pixel map's offscreen; all zero for none.
QOR_API Rect *GetPixBounds(PixMapHandle pm, Rect *bounds);
// Fills and returns bounds; an all-zero rectangle for an unknown port.
QOR_API Rect *GetPortBounds(CGrafPtr port, Rect *bounds);
QOR_API void GetGWorld(CGrafPtr *port, GDHandle *gdh);
QOR_API void SetGWorld(CGrafPtr port, GDHandle gdh);

// Pixel access for every depth. x and y count pixels from the top-left pixel of the store
// (whatever the port bounds' origin). argb is 0xAARRGGBB; at 32 bits it is the stored,
// premultiplied value; other depths read back alpha 255 and ignore the alpha written. Writing
// to 8 or 1 bit picks the nearest colour the depth has. False outside the store or for a bad
// offscreen.
QOR_API Boolean QorGetPixelARGB(GWorldPtr offscreen, SInt32 x, SInt32 y, UInt32 *argb);
QOR_API Boolean QorSetPixelARGB(GWorldPtr offscreen, SInt32 x, SInt32 y, UInt32 argb);
// The system palette's colour at index, as 0x00RRGGBB.
QOR_API void QorPaletteColor(UInt8 index, UInt32 *rgb);

QOR_END_C
