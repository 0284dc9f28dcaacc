// Images: immutable rasters, named by 32-bit references. An image owns its pixels: those of a
// raw image stay in the data provider it was made over (which it keeps), those of a JPEG or PNG
// image are decoded when the image is made into a provider of the image's own (which
// CGImageGetDataProvider gives), so width, bits and bytes per row describe them.
//
// Samples are 1, 2, 4, 8 or 16 bits per component, or 32-bit floats (kCGBitmapFloatComponents),
// or RGB of 5 bits in 16-bit words (x1r5g5b5, kCGImageAlphaNoneSkipFirst, either 16-bit order);
// alpha, where there is one, sits first or last as the bitmap info says, with 8 bits or more;
// or alpha alone (kCGImageAlphaOnly, 8, 16 or 32-bit float samples, in any space or none), which
// draws as black through that alpha and may serve as another image's mask.
// Images of more than kQorMaxImagePixels pixels, or whose pixels would take more than
// kQorMaxImageBytes, are refused before anything is allocated.
#pragma once
#include "quartz/CGBitmapContext.h"
#include "quartz/CGColorSpace.h"
#include "quartz/CGDataProvider.h"

QOR_BEGIN_C

typedef uint32_t CGImageRef;

enum { kQorMaxImagePixels = 1 << 28 };
// 2^28 pixels of 8-bit RGBA.
#define kQorMaxImageBytes ((size_t)1 << 30)

QOR_API CFTypeID CGImageGetTypeID(void);

// An image over height rows of bytesPerRow bytes of the provider (the last row may stop at its
// last pixel). decode, when not null, holds a lower and upper bound for each colour component
// (and the index range of an indexed space); none for a layout outside the list above, a space
// that is none or a pattern, a provider with too few bytes, or a size of 0 or over the limits.
// The space and provider are retained.
QOR_API CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent,
                                 size_t bitsPerPixel, size_t bytesPerRow, CGColorSpaceRef space,
                                 CGBitmapInfo bitmapInfo, CGDataProviderRef provider,
                                 const CGFloat *decode, bool shouldInterpolate,
                                 CGColorRenderingIntent intent);
// An image mask: one component of 1, 2, 4 or 8 bits per pixel; where a sample is 1 (decode
// [0 1]) nothing is painted, where it is 0 the fill colour is, in between partly.
QOR_API CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent,
                                     size_t bitsPerPixel, size_t bytesPerRow,
                                     CGDataProviderRef provider, const CGFloat *decode,
                                     bool shouldInterpolate);
// image masked by mask, scaled to image's size: an image mask hides where its samples are 1, an
// image of device gray without alpha is the alpha itself. none for a mask image itself, or a mask
// of another kind.
QOR_API CGImageRef CGImageCreateWithMask(CGImageRef image, CGImageRef mask);
// A JPEG file: gray, YCbCr (as RGB), CMYK and YCCK (as CMYK; Adobe's inverted CMYK turned the
// right way), baseline or progressive; an embedded ICC profile gives an ICC-based space. none for
// any error in the data.
QOR_API CGImageRef CGImageCreateWithJPEGDataProvider(CGDataProviderRef source,
                                                     const CGFloat *decode,
                                                     bool shouldInterpolate,
                                                     CGColorRenderingIntent intent);
// A PNG file of any colour type and bit depth (16-bit samples stay 16 bits, palettes become
// indexed spaces, or RGBA where they have transparency); an iCCP, sRGB or cHRM and gAMA chunk
// gives the matching space; of an animated PNG, the default image. none for any error in the
// data (a bad CRC or a truncated file included).
QOR_API CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source,
                                                    const CGFloat *decode, bool shouldInterpolate,
                                                    CGColorRenderingIntent intent);
// The same pixels in space, which must have as many components as the image's; none for an
// image mask, an indexed image or space, or another number of components.
QOR_API CGImageRef CGImageCreateCopyWithColorSpace(CGImageRef image, CGColorSpaceRef space);

QOR_API CGImageRef CGImageRetain(CGImageRef image);
QOR_API void CGImageRelease(CGImageRef image);

// 0, false or none for none.
QOR_API size_t CGImageGetWidth(CGImageRef image);
QOR_API size_t CGImageGetHeight(CGImageRef image);
QOR_API size_t CGImageGetBitsPerComponent(CGImageRef image);
QOR_API size_t CGImageGetBitsPerPixel(CGImageRef image);
QOR_API size_t CGImageGetBytesPerRow(CGImageRef image);
// Borrowed; none for an image mask.
QOR_API CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);
QOR_API CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image);
QOR_API CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image);
// Borrowed.
QOR_API CGDataProviderRef CGImageGetDataProvider(CGImageRef image);
// The image's own copy (two values per component), valid while the image lives; null when it
// was made without one.
QOR_API const CGFloat *CGImageGetDecode(CGImageRef image);
QOR_API bool CGImageGetShouldInterpolate(CGImageRef image);
QOR_API CGColorRenderingIntent CGImageGetRenderingIntent(CGImageRef image);
QOR_API bool CGImageIsMask(CGImageRef image);
// Borrowed: the mask CGImageCreateWithMask gave the image, or none.
QOR_API CGImageRef QorImageGetMask(CGImageRef image);

// Draws image onto rect in user space (its row 0 along the rectangle's top, so a rectangle of
// negative height or a flipping CTM turns it over), in the context's colour space through the
// image's rendering intent (the state's when the image has the default), filtered as the state's
// interpolation quality says, or when that is the default, smoothly for an image that should
// interpolate and by nearest samples otherwise. An image mask paints the fill colour. The clip,
// alpha and blend mode of the state apply.
QOR_API void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image);

QOR_END_C
