// PNG images through libpng (measured faster than libspng on a large image; docs/platform.md).
// libpng reports errors through a function that must not return: ours jumps back to the decoder,
// which gives none. Every chunk's CRC is checked, ancillary ones included, and data that ends
// early is an error.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "quartz/CGImageInternal.h"

namespace qor {
namespace {

constexpr const char *kLayer = "quartz png";

// The cursor libpng reads through. position never exceeds length, which ReadFromMemory relies on.
struct Reading {
  const UInt8 *bytes;
  size_t length, position;
};

// Compares count with what remains rather than adding it to position, so a huge count cannot wrap:
// with length 100 and position 96, a request for 8 exceeds the remaining 4 and becomes an error.
// png_error does not return, so nothing is copied then.
void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto *r = static_cast<Reading *>(png_get_io_ptr(png));
  if (count > r->length - r->position) png_error(png, "data ends early");
  std::memcpy(out, r->bytes + r->position, count);
  r->position += count;
}

// Refuses here, while libpng's message is at hand; the setjmp branch in Decode then only has to
// return false.
[[noreturn]] void JumpBack(png_structp png, png_const_charp message) {
  Refuse(kLayer, "bad data", message);
  png_longjmp(png, 1);
}
// A warning alone does not fail the image; a bad CRC still does, because Decode asks for
// PNG_CRC_ERROR_QUIT.
void IgnoreWarning(png_structp, png_const_charp) {}

// Everything the decoder owns, declared before setjmp so that a jump back finds it intact.
struct PNGDecoding {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // One pointer per row into out.bytes, as png_read_image wants them.
  std::vector<png_bytep> rows;
  DecodedPixels out;
  // Runs after success and failure alike. png and info may still be null if creation stopped
  // early, and libpng accepts that.
  ~PNGDecoding() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The colour space the chunks name for colour (3 components) or gray (1): iCCP, then sRGB, then
// cHRM and gAMA, then the device space.
CGColorSpaceRef SpaceOf(png_structp png, png_infop info, size_t components) {
  png_charp name;
  int compression;
  png_bytep profile;
  png_uint_32 length;
  // The profile belongs to libpng's info struct and is only borrowed. If no space can be made from
  // it, the later chunks get their turn.
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && length > 0) {
    CGColorSpaceRef icc =
        QorColorSpaceCreateICCBasedWithData(components, nullptr, profile, length, 0);
    if (icc) return icc;
  }
  int srgbIntent;
  if (png_get_sRGB(png, info, &srgbIntent))
    return components == 1 ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
  // gAMA holds the encoding exponent and the calibrated space takes the decoding one, hence the
  // inverse below: 0.45455 gives about 2.2. A zero would divide by zero, so it counts as absent.
  double fileGamma = 0;
  bool hasGamma = png_get_gAMA(png, info, &fileGamma) && fileGamma > 0;
  double wx, wy, rx, ry, gx, gy, bx, by;
  bool hasChromaticities =
      png_get_cHRM(png, info, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by) && wy > 0;
  if (!hasGamma && !hasChromaticities)
    return components == 1 ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
  // Without cHRM the primaries and white are sRGB's (D65); without gAMA the gamma is sRGB's
  // nearest power.
  CGFloat gamma = CGFloat(hasGamma ? 1 / fileGamma : 2.2);
  CGFloat white[3] = {0.9505f, 1, 1.089f};
  // X, Y, Z of red, then green, then blue. The three X values add up to the white's: 0.4124 +
  // 0.3576 + 0.1805 = 0.9505.
  CGFloat matrix[9] = {0.4124f, 0.2126f, 0.0193f, 0.3576f, 0.7152f,
                       0.1192f, 0.1805f, 0.0722f, 0.9505f};
  if (hasChromaticities) {
    // From chromaticity to XYZ with Y = 1: x 0.3127, y 0.3290 gives X 0.9505 and Z 1.089.
    white[0] = CGFloat(wx / wy), white[2] = CGFloat((1 - wx - wy) / wy);
    double X[3], Y[3], Z[3];
    if (png_get_cHRM_XYZ(png, info, &X[0], &Y[0], &Z[0], &X[1], &Y[1], &Z[1], &X[2], &Y[2],
                         &Z[2]))
      for (int i = 0; i < 3; ++i)
        matrix[3 * i] = CGFloat(X[i]), matrix[3 * i + 1] = CGFloat(Y[i]),
                  matrix[3 * i + 2] = CGFloat(Z[i]);
  }
  const CGFloat black[3] = {0, 0, 0};
  CGColorSpaceRef space = 0;
  if (components == 1) {
    space = CGColorSpaceCreateCalibratedGray(white, black, gamma);
  } else {
    const CGFloat gammas[3] = {gamma, gamma, gamma};
    space = CGColorSpaceCreateCalibratedRGB(white, black, gammas, matrix);
  }
  if (space) return space;
  return components == 1 ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
}

bool Decode(PNGDecoding &d, const UInt8 *bytes, size_t length) {
  Reading reading{bytes, length, 0};
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpBack, IgnoreWarning);
  if (!d.png) return RefuseWith(false, kLayer, "libpng refused");
  d.info = png_create_info_struct(d.png);
  if (!d.info) return RefuseWith(false, kLayer, "libpng refused");
  // Errors in the libpng calls below land here.
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_read_fn(d.png, &reading, ReadFromMemory);
  png_set_crc_action(d.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  // These limits hold for each side alone; ImageSizeAllowed judges the two together.
  png_set_user_limits(d.png, kQorMaxImagePixels, kQorMaxImagePixels);
  // Ancillary chunks (a profile, text) are capped as profiles are; that many chunks at most.
  png_set_chunk_malloc_max(d.png, kQorMaxICCProfileBytes + 4096);
  png_set_chunk_cache_max(d.png, 1000);
  png_read_info(d.png, d.info);

  png_uint_32 width, height;
  int depth, colorType, interlace;
  png_get_IHDR(d.png, d.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  // Checked before any transformation widens the rows, and before allocating.
  if (!ImageSizeAllowed(width, height, size_t(width) * 8, kLayer)) return false;

  // A palette without transparency stays packed indices; with tRNS it becomes 8-bit RGBA. A row of
  // 10 pixels at 4 bits takes 5 bytes in the first case and 40 in the second.
  bool transparency = png_get_valid(d.png, d.info, PNG_INFO_tRNS);
  bool indexed = colorType == PNG_COLOR_TYPE_PALETTE && !transparency;
  if (colorType == PNG_COLOR_TYPE_PALETTE && transparency) {
    png_set_palette_to_rgb(d.png);
    png_set_tRNS_to_alpha(d.png);
  } else if (transparency) {
    // Alpha needs samples of at least 8 bits, so smaller grays are widened first.
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    png_set_tRNS_to_alpha(d.png);
  }
  png_set_interlace_handling(d.png);
  // Applies the transformations to info, so they must all be set before this. The getters below
  // then describe the rows as they will be written, not as the file stores them.
  png_read_update_info(d.png, d.info);

  size_t channels = png_get_channels(d.png, d.info);
  size_t bits = png_get_bit_depth(d.png, d.info);
  size_t bytesPerRow = png_get_rowbytes(d.png, d.info);
  int outType = png_get_color_type(d.png, d.info);
  if (!ImageSizeAllowed(width, height, bytesPerRow, kLayer)) return false;
  // A palette type has the colour bit set too, so an indexed image gets a three-component base
  // space.
  bool colour = (outType & PNG_COLOR_MASK_COLOR) != 0;
  bool alpha = (outType & PNG_COLOR_MASK_ALPHA) != 0;

  CFHolder base(SpaceOf(d.png, d.info, colour ? 3 : 1));
  if (indexed) {
    png_colorp palette;
    int entries = 0;
    if (!png_get_PLTE(d.png, d.info, &palette, &entries) || entries < 1)
      return RefuseWith(false, kLayer, "palette image without a palette");
    uint8_t table[3 * 256];
    for (int i = 0; i < entries; ++i)
      table[3 * i] = palette[i].red, table[3 * i + 1] = palette[i].green,
                table[3 * i + 2] = palette[i].blue;
    // The second argument is the highest index, not the count: 16 entries give 15.
    d.out.space.reset(CGColorSpaceCreateIndexed(base.get(), size_t(entries - 1), table));
  } else {
    d.out.space = std::move(base);
  }
  if (!d.out.space) return RefuseWith(false, kLayer, "no colour space");

  d.out.bytes.reset(AllocateDecodedPixels(bytesPerRow * height));
  if (!d.out.bytes) return RefuseWith(false, kLayer, "no memory for the pixels");
  d.rows.resize(height);
  // Interlaced images are filled in over several passes, so every row needs its place in the
  // buffer from the start.
  for (size_t y = 0; y < height; ++y) d.rows[y] = d.out.bytes.get() + y * bytesPerRow;
  png_read_image(d.png, d.rows.data());
  // Reads on to the end of the file, so damage after the pixels also refuses the image.
  png_read_end(d.png, nullptr);

  d.out.width = width, d.out.height = height;
  d.out.bitsPerComponent = bits;
  d.out.bitsPerPixel = bits * channels;
  d.out.bytesPerRow = bytesPerRow;
  // PNG alpha is not premultiplied and follows the colour samples.
  d.out.info = alpha ? kCGImageAlphaLast : kCGImageAlphaNone;
  return true;
}

}  // namespace
}  // namespace qor

extern "C" {

CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source, const CGFloat *decode,
                                            bool shouldInterpolate,
                                            CGColorRenderingIntent intent) {
  size_t length = 0;
  const UInt8 *bytes = QorDataProviderGetBytePtr(source, &length);
  if (!bytes) return qor::RefuseWith<CGImageRef>(0, qor::kLayer, "no data");
  auto decoding = std::make_unique<qor::PNGDecoding>();
  if (!qor::Decode(*decoding, bytes, length)) return 0;
  // The pixels leave the decoder here; its destructor then frees only libpng's structures and the
  // row pointers.
  return qor::ImageOfDecodedPixels(std::move(decoding->out), decode, shouldInterpolate, intent);
}

}  // extern "C"
