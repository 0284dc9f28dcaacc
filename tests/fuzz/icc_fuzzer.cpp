// ICC-based colour spaces from profile bytes: the first byte picks the number of components,
// the rest is the profile; the space then colours a fill, so the transform is built and used.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const size_t kComponents[] = {1, 3, 4, 2};
  size_t n = kComponents[data[0] & 3];
  CGColorSpaceRef space =
      QorColorSpaceCreateICCBasedWithData(n, nullptr, data + 1, size - 1, 0);
  if (!space) return 0;
  (void)CGColorSpaceGetModel(space);
  if (CGContextRef c = qorfuzz::SmallContext(4)) {
    CGFloat components[5] = {0.25, 0.5, 0.75, 1.0, 1.0};
    components[CGColorSpaceGetNumberOfComponents(space)] = 1.0;  // alpha
    CGContextSetFillColorSpace(c, space);
    CGContextSetFillColor(c, components);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
    CGContextRelease(c);
  }
  CGColorSpaceRelease(space);
  return 0;
}
