// JPEG images through libjpeg-turbo. libjpeg reports errors by calling error_exit, whose default
// ends the process: ours jumps back to the decoder, which gives none. Warnings (corrupt or
// truncated data, which libjpeg would paper over with grey) are errors here too.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "quartz/CGImageInternal.h"

namespace qor {
namespace {

constexpr const char *kLayer = "quartz jpeg";
// More scans than any encoder writes: a progressive file of thousands of tiny scans costs a pass
// over the whole image each.
constexpr long kMaxScans = 1000;

struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  auto *error = reinterpret_cast<ErrorJump *>(cinfo->err);
  error->manager.format_message(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

void WarningsAreErrors(j_common_ptr cinfo, int level) {
  if (level < 0) JumpBack(cinfo);
}

void LimitScans(j_common_ptr cinfo) {
  auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->is_decompressor && d->input_scan_number > kMaxScans) {
    auto *error = reinterpret_cast<ErrorJump *>(cinfo->err);
    std::snprintf(error->message, sizeof error->message, "more than %ld scans", kMaxScans);
    std::longjmp(error->jump, 1);
  }
}

// Everything the decoder owns, declared before setjmp so that a jump back finds it intact and
// frees it once.
struct JPEGDecoding {
  jpeg_decompress_struct cinfo;
  ErrorJump error;
  jpeg_progress_mgr progress;
  bool created = false;
  JOCTET *icc = nullptr;
  unsigned int iccLength = 0;
  DecodedPixels out;
  ~JPEGDecoding() {
    if (created) jpeg_destroy_decompress(&cinfo);
    std::free(icc);
  }
};

// Decodes into d.out; false (with d's resources still its own) on any error.
bool Decode(JPEGDecoding &d, const UInt8 *bytes, size_t length) {
  jpeg_decompress_struct &cinfo = d.cinfo;
  cinfo.err = jpeg_std_error(&d.error.manager);
  d.error.manager.error_exit = JumpBack;
  d.error.manager.emit_message = WarningsAreErrors;
  if (setjmp(d.error.jump)) return RefuseWith(false, kLayer, "bad data", d.error.message);
  jpeg_create_decompress(&cinfo);
  d.created = true;
  cinfo.mem->max_memory_to_use = long(kQorMaxImageBytes);
  d.progress.progress_monitor = LimitScans;
  cinfo.progress = &d.progress;
  jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(length));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
    return RefuseWith(false, kLayer, "no image in the data");

  size_t components;
  CGColorSpaceModel model;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo.out_color_space = JCS_GRAYSCALE, components = 1, model = kCGColorSpaceModelMonochrome;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo.out_color_space = JCS_RGB, components = 3, model = kCGColorSpaceModelRGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK, components = 4, model = kCGColorSpaceModelCMYK;
      break;
    default:
      return RefuseWith(false, kLayer, "unknown colour space");
  }
  size_t width = cinfo.image_width, height = cinfo.image_height;
  size_t bytesPerRow = width * components;
  if (!ImageSizeAllowed(width, height, bytesPerRow, kLayer)) return false;

  if (jpeg_read_icc_profile(&cinfo, &d.icc, &d.iccLength) && d.iccLength > 0)
    d.out.space.reset(QorColorSpaceCreateICCBasedWithData(components, nullptr, d.icc,
                                                          d.iccLength, 0));
  if (!d.out.space)
    d.out.space.reset(model == kCGColorSpaceModelMonochrome ? CGColorSpaceCreateDeviceGray()
                      : model == kCGColorSpaceModelRGB      ? CGColorSpaceCreateDeviceRGB()
                                                            : CGColorSpaceCreateDeviceCMYK());
  d.out.bytes.reset(AllocateDecodedPixels(bytesPerRow * height));
  if (!d.out.bytes) return RefuseWith(false, kLayer, "no memory for the pixels");

  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != width || cinfo.output_height != height ||
      size_t(cinfo.output_components) != components)
    return RefuseWith(false, kLayer, "output differs from the header");
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = d.out.bytes.get() + size_t(cinfo.output_scanline) * bytesPerRow;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
      return RefuseWith(false, kLayer, "data ends early");
  }
  jpeg_finish_decompress(&cinfo);

  // Adobe's CMYK files store ink inverted (0 is full ink).
  if (components == 4 && cinfo.saw_Adobe_marker) {
    uint8_t *p = d.out.bytes.get();
    for (size_t i = 0, n = bytesPerRow * height; i < n; ++i) p[i] = uint8_t(255 - p[i]);
  }
  d.out.width = width, d.out.height = height;
  d.out.bitsPerComponent = 8, d.out.bitsPerPixel = 8 * components;
  d.out.bytesPerRow = bytesPerRow;
  d.out.info = kCGImageAlphaNone;
  return true;
}

}  // namespace
}  // namespace qor

extern "C" {

CGImageRef CGImageCreateWithJPEGDataProvider(CGDataProviderRef source, const CGFloat *decode,
                                             bool shouldInterpolate,
                                             CGColorRenderingIntent intent) {
  size_t length = 0;
  const UInt8 *bytes = QorDataProviderGetBytePtr(source, &length);
  if (!bytes) return qor::RefuseWith<CGImageRef>(0, qor::kLayer, "no data");
  auto decoding = std::make_unique<qor::JPEGDecoding>();
  if (!qor::Decode(*decoding, bytes, length)) return 0;
  CGImageRef image =
      qor::ImageOfDecodedPixels(std::move(decoding->out), decode, shouldInterpolate, intent);
  if (qor::Image *made = qor::LookupImage(image))
    made->jpegFile = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + length);
  return image;
}

}  // extern "C"
