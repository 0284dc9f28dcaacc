// CFStrings from outside bytes in every encoding: created (as given and as an external
// representation), then read back in every encoding, copied, cut, normalised and compared.
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"

namespace {

// Read in two places: the entry point picks the creating encoding from it, and the read-back loop
// walks all of it. The invalid id at the end sends an encoding that should be refused through
// both.
const CFStringEncoding kEncodings[] = {
    kCFStringEncodingMacRoman, kCFStringEncodingWindowsLatin1, kCFStringEncodingISOLatin1,
    kCFStringEncodingASCII,    kCFStringEncodingUTF8,          kCFStringEncodingUTF16,
    kCFStringEncodingUTF16BE,  kCFStringEncodingUTF16LE,       kCFStringEncodingUTF32,
    kCFStringEncodingUTF32BE,  kCFStringEncodingUTF32LE,       kCFStringEncodingInvalidId};

void ReadBackEverywhere(CFStringRef s) {
  CFIndex length = CFStringGetLength(s);
  for (CFStringEncoding e : kEncodings) {
    // A negative answer means there is no usable size for this length and encoding, and the cap
    // keeps one buffer to about a megabyte. Either way only the buffer reads are skipped; the
    // external representation below is still tried.
    CFIndex most = CFStringGetMaximumSizeForEncoding(length, e);
    if (most >= 0 && most < (1 << 20)) {
      std::vector<char> buffer(size_t(most) + 1);
      CFStringGetCString(s, buffer.data(), CFIndex(buffer.size()), e);
      CFIndex used = 0;
      CFStringGetBytes(s, CFRange{0, length}, e, '?', true, reinterpret_cast<UInt8 *>(buffer.data()),
                       CFIndex(buffer.size()), &used);
    }
    // With a loss byte of 0 no substitute is offered for characters the encoding lacks, so null is
    // an ordinary result here, unlike the '?' passed above.
    if (CFDataRef external = CFStringCreateExternalRepresentation(0, s, e, 0)) {
      if (CFStringRef back = CFStringCreateFromExternalRepresentation(0, external, e)) {
        (void)CFStringCompare(s, back, 0);
        CFRelease(back);
      }
      CFRelease(external);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  CFStringEncoding encoding = in.ConsumeBool() ? in.PickValueInArray(kEncodings)
                                               : in.ConsumeIntegral<CFStringEncoding>();
  bool external = in.ConsumeBool();
  CFIndex cutStart = in.ConsumeIntegralInRange<CFIndex>(-2, 64);
  CFIndex cutLength = in.ConsumeIntegralInRange<CFIndex>(-2, 64);
  // This empties the provider, so every other choice has to be drawn before it.
  std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  // Created before the zero is appended below, so the terminator is not counted among its bytes.
  CFStringRef s = CFStringCreateWithBytes(0, bytes.data(), CFIndex(bytes.size()), encoding,
                                          external);
  // The same bytes as a C string (up to the first zero) and as raw UTF-16 units.
  bytes.push_back(0);
  if (CFStringRef c = CFStringCreateWithCString(0, reinterpret_cast<const char *>(bytes.data()),
                                                encoding))
    CFRelease(c);
  // The size now includes the appended zero: 5 input bytes give 6 and so 3 units, the last one
  // holding the zero, while 4 give 5 and so 2 units without it.
  if (CFStringRef u = CFStringCreateWithCharacters(
          0, reinterpret_cast<const UniChar *>(bytes.data()), CFIndex(bytes.size() / 2))) {
    ReadBackEverywhere(u);
    CFRelease(u);
  }
  // Tested only here so that bytes refused in this encoding have still been tried in the two other
  // forms.
  if (!s) return 0;
  ReadBackEverywhere(s);
  CFIndex length = CFStringGetLength(s);
  // Both values are at most 64, so the sum cannot overflow. With a length of 10, a start of 4 and
  // a cut of 6 pass, and a start of 10 with a cut of 0 asks for an empty string at the very end.
  if (cutStart >= 0 && cutLength >= 0 && cutStart + cutLength <= length)
    if (CFStringRef part = CFStringCreateWithSubstring(0, s, CFRange{cutStart, cutLength}))
      CFRelease(part);
  for (CFStringNormalizationForm form :
       {kCFStringNormalizationFormD, kCFStringNormalizationFormKD, kCFStringNormalizationFormC,
        kCFStringNormalizationFormKC}) {
    // A fresh copy for each form, so that no form works on the result of the one before.
    CFMutableStringRef m = CFStringCreateMutableCopy(0, 0, s);
    CFStringNormalize(m, form);
    CFStringAppend(m, s);
    (void)CFStringHasPrefix(m, s);
    (void)CFStringHasSuffix(m, s);
    CFRelease(m);
  }
  CFRelease(s);
  return 0;
}
