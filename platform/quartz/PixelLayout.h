// Conversion of pixels between the layouts of Quartz's table of bitmap formats, for code outside
// the platform (the host's pictures). The layouts are those CGBitmapContextCreate accepts, and RGB
// with alpha that is not premultiplied (kCGImageAlphaFirst with 8 bits per component,
// kCGImageAlphaLast with 8, 16 or 32), as images and PNG files have it.
#pragma once
#include "quartz/CGBitmapContext.h"

QOR_BEGIN_C

typedef struct QorPixelFormat {
  uint32_t bitsPerComponent;
  uint32_t bitsPerPixel;  // 0: the layout's own
  CGColorSpaceModel model;
  CGBitmapInfo bitmapInfo;
} QorPixelFormat;

// Converts count pixels of src in one layout to dst in another, through premultiplied ARGB32;
// src and dst may be the same memory when both layouts have the same pixel size. Skipped channels
// and the spare bit of x1r5g5b5 keep what dst holds. False, with dst untouched, when either format
// is outside the table.
QOR_API Boolean QorConvertPixels(const QorPixelFormat *from, const void *src,
                                 const QorPixelFormat *to, void *dst, size_t count);

QOR_END_C
