// Internal to platform/: the table of pixel layouts of caller memory and their conversion to and
// from cairo's premultiplied ARGB32 (0xAARRGGBB in a machine word), shared by everything that reads
// or writes pixels in memory the caller owns: bitmap contexts and QuickDraw offscreens here, the
// host's pictures through the C interface of PixelLayout.h.
//
// The layouts are those of Quartz's table of bitmap context formats (see CGBitmapContext.h), and
// the same RGB layouts with alpha that is not premultiplied (kCGImageAlphaFirst, Last), which
// images and PNG files use. Components wider than a byte, and 32-bit pixels of 8-bit RGB and CMYK,
// are stored in the byte order the bitmap info names, big-endian by default.
//
// Channels of premultiplied layouts go into ARGB32 as they are, even when a pixel holds more colour
// than alpha: cairo then sees what it would see drawing in place, and a pixel comes back exactly
// as it went in. Straight (not premultiplied) alpha is multiplied in on import and divided out on
// export; a pixel of alpha 0 keeps its colour channels as they are.
#pragma once
#include <cairo.h>

#include <cstddef>
#include <cstdint>

#include "quartz/PixelLayout.h"

namespace qor {

struct PixelLayout {
  enum Model : uint8_t { kAlphaOnly, kGray, kRGB, kCMYK } model;
  enum Alpha : uint8_t { kNone, kFirst, kLast } alpha;  // where the alpha or skipped channel sits
  bool alphaSkipped;                                    // the channel at `alpha` is unused
  bool straightAlpha;                                   // colour is not premultiplied by alpha
  bool packed555;                                       // 16-bit x1r5g5b5
  int bitsPerComponent;                                 // 5, 8, 16 or 32 (float)
  int channels;                                         // stored channels, alpha or skip included
  int bytesPerPixel;
  bool little;    // byte order of multi-byte units
  int wordBytes;  // the unit the byte order applies to
};

// Matches a request against the table of layouts; false outside it. bitsPerPixel 0 stands for the
// layout's own size; any other value must equal it. model is the colour space's, ignored for
// kCGImageAlphaOnly.
bool DescribePixelLayout(size_t bitsPerComponent, size_t bitsPerPixel, CGColorSpaceModel model,
                         CGBitmapInfo info, PixelLayout *out);

// One pixel.
uint32_t ImportPixel(const PixelLayout &layout, const uint8_t *pixel);
void ExportPixel(const PixelLayout &layout, uint32_t argb, uint8_t *pixel);
// A run of count pixels; 8-bit RGB goes through the word shuffles below. Export leaves the skipped
// channel and the spare bit of x1r5g5b5 as they are in memory.
void ImportPixels(const PixelLayout &layout, const uint8_t *src, uint32_t *argb, size_t count);
void ExportPixels(const PixelLayout &layout, const uint32_t *argb, uint8_t *dst, size_t count);

// Stored channel i of a pixel as 0..255, and the reverse (CMYK memory goes through a colour
// profile a channel at a time).
int ReadChannel(const PixelLayout &layout, const uint8_t *pixel, int i);
void WriteChannel(const PixelLayout &layout, uint8_t *pixel, int i, int value);

// The samples of an image: its colour space's components, then or before them an alpha or skipped
// channel as the bitmap info places it, each of 1, 2, 4, 8 or 16 bits, or a 32-bit float. Pixels of
// fewer than 8 bits pack from the high bit of a byte; rows start on whole bytes. Wider units are
// in the byte order the bitmap info names (big-endian by default), read through ReadChannel.
struct SampleLayout {
  PixelLayout unit;      // bits per component and byte order, for the whole-byte sizes
  int colorChannels;     // the colour space's components (1 for an image mask)
  int channels;          // stored per pixel, alpha or skipped channel included
  int alphaIndex;        // the alpha or skipped channel, or -1
  bool alphaSkipped;     // that channel is unused
  bool premultiplied;    // colour is premultiplied by alpha
  int bitsPerComponent;  // 1, 2, 4, 8, 16 or 32; 5 for x1r5g5b5 words
  size_t bitsPerPixel;   // at least channels * bitsPerComponent
};

// False for a combination no image has: a bits per component outside the list, float without
// 32 bits or the reverse, alpha with components of fewer than 8 bits, bitsPerPixel too small for
// the channels, an unknown alpha or byte order.
bool DescribeSampleLayout(size_t bitsPerComponent, size_t bitsPerPixel, int colorComponents,
                          CGBitmapInfo info, SampleLayout *out);
// The samples of count pixels of a row, channels() values per pixel in storage order, each as a
// fraction of its range (raw / (2^bits - 1)); floats as stored, NaN as 0.
void ReadSamples(const SampleLayout &layout, const uint8_t *row, size_t count, float *out);

// 8-bit RGB with premultiplied, skipped or no alpha: the layouts QuickDraw's among them, whose
// pixels are a word shuffle of ARGB32.
bool IsByteRGB(const PixelLayout &layout);

// An 8-bit RGB pixel as one 32-bit word in the machine's order, and the shifts that bring its
// alpha (or skipped), red, green and blue bytes down. Every byte is kept as it is, so a pixel
// comes back exactly as it went into ARGB32.
struct WordShuffle {
  int a, r, g, b;
  uint32_t kept;  // the skipped byte, which an export leaves alone
  bool skipped;

  explicit WordShuffle(const PixelLayout &layout);
  uint32_t toARGB(uint32_t w) const {
    uint32_t alpha = skipped ? 0xFFu : (w >> a) & 0xFF;
    return alpha << 24 | ((w >> r) & 0xFF) << 16 | ((w >> g) & 0xFF) << 8 | ((w >> b) & 0xFF);
  }
  uint32_t fromARGB(uint32_t v, uint32_t old) const {
    uint32_t w = ((v >> 16) & 0xFF) << r | ((v >> 8) & 0xFF) << g | (v & 0xFF) << b;
    return skipped ? w | (old & kept) : w | (v >> 24) << a;
  }
};

// A box of rows x count pixels of ARGB32 colour argb, its first row at first, in the layout
// (skipped channels kept); each pixel whose import already gives argb is left untouched, so
// wider layouts keep their precision.
void FillPixels(const PixelLayout &layout, uint8_t *first, size_t bytesPerRow, size_t rows,
                uint32_t argb, size_t count);
// count copies of the 32-bit word w from p on, at the speed of memset.
void FillWords(uint8_t *p, uint32_t w, size_t count);

// The cairo format that can draw straight into memory of this layout at this address and row
// length, or CAIRO_FORMAT_INVALID.
cairo_format_t NativeCairoFormat(const PixelLayout &layout, const void *data, size_t width,
                                 size_t bytesPerRow);

}  // namespace qor
