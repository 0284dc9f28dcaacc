// Quartz images of QuickDraw offscreens.
#pragma once
#include "carbon/QuickDraw.h"
#include "quartz/CGImage.h"

QOR_BEGIN_C

// A new image (the caller owns it) with its own copy of image's pixels, opaque: a 32-bit
// offscreen's alpha byte is skipped, other depths give their colours. mask, when not 0, is a
// grey offscreen of any depth that becomes the image's soft mask, scaled over the image: black
// shows the image, white hides it, grey lets part through (alpha = 255 - red), as host mask
// pictures have it. *outImage is 0 on every error: paramErr for a pixel map that names no
// offscreen (or a mask that does not), memFullErr when the copy or the image cannot be made.
QOR_API OSStatus CreateCGImageFromPixMaps(PixMapHandle image, PixMapHandle mask,
                                          CGImageRef *outImage);

QOR_END_C
