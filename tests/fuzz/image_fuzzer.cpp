// JPEG and PNG images from outside bytes: decoded (the first input byte picks the reader, so one
// corpus of both formats reaches both), queried, and drawn into a small bitmap context.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  bool png = size >= 8 && data[0] == 0x89 && data[1] == 'P';
  bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  CGDataProviderRef provider = qorfuzz::ProviderOver(data, size);
  for (int reader = 0; reader < 2; ++reader) {
    // Data of neither signature goes to both readers; a signed file only to its own.
    if ((png && reader == 1) || (jpeg && reader == 0)) continue;
    CGImageRef image = reader == 0
                           ? CGImageCreateWithPNGDataProvider(provider, nullptr, true,
                                                              kCGRenderingIntentDefault)
                           : CGImageCreateWithJPEGDataProvider(provider, nullptr, true,
                                                               kCGRenderingIntentDefault);
    if (!image) continue;
    (void)CGImageGetBitsPerPixel(image);
    (void)CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image));
    if (CGContextRef c = qorfuzz::SmallContext(16)) {
      CGContextDrawImage(c, CGRectMake(0, 0, 16, 16), image);
      CGContextRelease(c);
    }
    CGImageRelease(image);
  }
  CGDataProviderRelease(provider);
  return 0;
}
