// PostScript conversion of outside programs: each input is converted to PDF by the Ghostscript
// child under short limits (two seconds of wall clock and of CPU, 256 MB of address space, 4 MB
// of PDF), so a looping or hungry program ends as a failed conversion; the PDF that comes back
// is opened again. Slow by nature: a child process per input.
#include <string>

#include "FuzzSupport.h"

namespace {

size_t Collect(void *info, const void *buffer, size_t count) {
  static_cast<std::string *>(info)->append(static_cast<const char *>(buffer), count);
  return count;
}

CFDictionaryRef ShortLimits() {
  const char *names[] = {kQorPSConverterMaxWallClockSecondsKey, kQorPSConverterMaxCPUSecondsKey,
                         kQorPSConverterMaxAddressSpaceKey, kQorPSConverterMaxPDFBytesKey};
  double values[] = {2.0, 2.0, double(256u << 20), double(4u << 20)};
  CFTypeRef keys[4], numbers[4];
  for (int i = 0; i < 4; ++i) {
    keys[i] = CFStringCreateWithCString(0, names[i], kCFStringEncodingUTF8);
    numbers[i] = CFNumberCreate(0, kCFNumberDoubleType, &values[i]);
  }
  CFDictionaryRef options = CFDictionaryCreate(0, keys, numbers, 4,
                                               &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
  for (int i = 0; i < 4; ++i) {
    CFRelease(keys[i]);
    CFRelease(numbers[i]);
  }
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static CFDictionaryRef options = ShortLimits();
  CGPSConverterCallbacks callbacks = {};
  CGPSConverterRef converter = CGPSConverterCreate(0, &callbacks, options);
  if (!converter) return 0;
  std::string pdf;
  CGDataConsumerCallbacks sink = {Collect, nullptr};
  CGDataConsumerRef consumer = CGDataConsumerCreate(&pdf, &sink);
  CGDataProviderRef provider = qorfuzz::ProviderOver(data, size);
  bool converted = CGPSConverterConvert(converter, provider, consumer, 0);
  CGDataProviderRelease(provider);
  CGDataConsumerRelease(consumer);
  CFRelease(converter);
  if (converted && !pdf.empty()) {
    CGDataProviderRef back =
        qorfuzz::ProviderOver(reinterpret_cast<const uint8_t *>(pdf.data()), pdf.size());
    if (CGPDFDocumentRef document = CGPDFDocumentCreateWithProvider(back))
      CGPDFDocumentRelease(document);
    CGDataProviderRelease(back);
  }
  return 0;
}
