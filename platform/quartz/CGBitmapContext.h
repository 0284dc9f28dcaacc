// Bitmap contexts over memory, in every layout of Quartz's table of bitmap context formats:
//
//   colour space  bits/pixel  bits/component  alpha info
//   none or any        8           8          Only
//   gray               8           8          None
//   gray              16          16          None
//   gray              32          32 float    None
//   RGB               16           5          NoneSkipFirst
//   RGB               32           8          NoneSkipFirst, NoneSkipLast, PremultipliedFirst,
//                                             PremultipliedLast
//   RGB               64          16          PremultipliedLast, NoneSkipLast
//   RGB              128          32 float    PremultipliedLast, NoneSkipLast
//   CMYK              32           8          None
//   CMYK              64          16          None
//   CMYK             128          32 float    None
//
// Components wider than a byte, and the 32-bit pixels of 8-bit RGB and CMYK, are stored in the
// byte order the info names; the default order is big-endian (so PremultipliedFirst stores bytes
// A, R, G, B, as a 32-bit QuickDraw offscreen does). Row 0 of the memory is the top row. Between
// any two calls the memory is exactly what the context has drawn: callers may read and write it.
#pragma once
#include "quartz/CGColorSpace.h"
#include "quartz/CGContext.h"

QOR_BEGIN_C

// Alpha info and bitmap info share one set of constants, so they combine with | freely.
typedef uint32_t CGImageAlphaInfo;
typedef uint32_t CGBitmapInfo;
enum {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
  kCGImageAlphaFirst = 4,
  kCGImageAlphaNoneSkipLast = 5,
  kCGImageAlphaNoneSkipFirst = 6,
  kCGImageAlphaOnly = 7,

  kCGBitmapAlphaInfoMask = 0x1F,
  kCGBitmapFloatComponents = 1 << 8,
  kCGBitmapByteOrderMask = 0x7000,
  kCGBitmapByteOrderDefault = 0 << 12,
  kCGBitmapByteOrder16Little = 1 << 12,
  kCGBitmapByteOrder32Little = 2 << 12,
  kCGBitmapByteOrder16Big = 3 << 12,
  kCGBitmapByteOrder32Big = 4 << 12,
  kCGBitmapByteOrder16Host = kCGBitmapByteOrder16Little,
  kCGBitmapByteOrder32Host = kCGBitmapByteOrder32Little
};

// Bitmaps with more pixels than this are refused.
enum { kQorMaxBitmapPixels = 1 << 28 };

// 0 for any layout outside the table, a size of 0 or over the pixel limit or over 32767 on a side,
// or bytesPerRow smaller than a row. data null: the context allocates zeroed memory of its own;
// bytesPerRow 0: the smallest row, rounded up to 4 bytes. The colour space is retained.
QOR_API CGContextRef CGBitmapContextCreate(void *data, size_t width, size_t height,
                                           size_t bitsPerComponent, size_t bytesPerRow,
                                           CGColorSpaceRef space, CGBitmapInfo bitmapInfo);
QOR_API void *CGBitmapContextGetData(CGContextRef c);
QOR_API size_t CGBitmapContextGetWidth(CGContextRef c);
QOR_API size_t CGBitmapContextGetHeight(CGContextRef c);
QOR_API size_t CGBitmapContextGetBitsPerComponent(CGContextRef c);
QOR_API size_t CGBitmapContextGetBitsPerPixel(CGContextRef c);
QOR_API size_t CGBitmapContextGetBytesPerRow(CGContextRef c);
// Borrowed, not retained.
QOR_API CGColorSpaceRef CGBitmapContextGetColorSpace(CGContextRef c);
QOR_API CGImageAlphaInfo CGBitmapContextGetAlphaInfo(CGContextRef c);
QOR_API CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef c);

// A bitmap context over the pixels of a 32-bit offscreen (PremultipliedFirst, big-endian, device
// RGB); 0 for other depths or a bad offscreen. The context holds a reference to the offscreen, so
// its pixels stay valid for as long as the context lives.
QOR_API CGContextRef QorCreateContextForGWorld(uint32_t offscreen);

QOR_END_C
