// The creators of calibrated, Lab, ICC-based, indexed, pattern and ColorSync colour spaces.
// Each gives a new CGColorSpaceQor owning its space, or nil.
#include "color/ColorSpaceCreators.h"

#include "color/Color.h"
#include "core/Conversions.h"
#include "image/DataProvider.h"

namespace {

const CGFloat *Floats(REALmemoryBlock block, size_t count) {
  return static_cast<const CGFloat *>(BlockBytes(block, count * sizeof(CGFloat)));
}

REALobject Owned(CGColorSpaceRef space) { return ColorSpaceWrapper::WrapOwned(space); }

}  // namespace

REALobject Global_CGColorSpaceCreateCalibratedGrayQor(REALmemoryBlock whitePoints,
                                                      REALmemoryBlock blackPoints, float gamma) {
  const CGFloat *white = Floats(whitePoints, 3), *black = Floats(blackPoints, 3);
  if (!white || !black) return nullptr;
  return Owned(CGColorSpaceCreateCalibratedGray(white, black, gamma));
}

// A nil gamma or matrix block stands for gamma 1 and the identity matrix.
REALobject Global_CGColorSpaceCreateCalibratedRGBQor(REALmemoryBlock whitePoints,
                                                     REALmemoryBlock blackPoints,
                                                     REALmemoryBlock gamma,
                                                     REALmemoryBlock matrix) {
  const CGFloat *white = Floats(whitePoints, 3), *black = Floats(blackPoints, 3);
  const CGFloat *gammas = Floats(gamma, 3), *values = Floats(matrix, 9);
  if (!white || !black || (gamma && !gammas) || (matrix && !values)) return nullptr;
  return Owned(CGColorSpaceCreateCalibratedRGB(white, black, gammas, values));
}

// A nil range stands for -100 to 100 for both a* and b*.
REALobject Global_CGColorSpaceCreateLabQor(REALmemoryBlock whitePoints, REALmemoryBlock blackPoints,
                                           REALmemoryBlock range) {
  const CGFloat *white = Floats(whitePoints, 3), *black = Floats(blackPoints, 3),
                *ranges = Floats(range, 4);
  if (!white || !black || (range && !ranges)) return nullptr;
  return Owned(CGColorSpaceCreateLab(white, black, ranges));
}

REALobject Global_CGColorSpaceCreateICCBasedQor(int32_t nComponents, REALmemoryBlock range,
                                                REALobject profile, REALobject alternateSpace) {
  if (!range || !profile || nComponents < 0) return nullptr;
  const CGFloat *ranges = Floats(range, 2 * size_t(nComponents));
  if (!ranges) return nullptr;
  return Owned(CGColorSpaceCreateICCBased(size_t(nComponents), ranges,
                                          DataProviderWrapper::Handle(profile),
                                          ColorSpaceWrapper::Handle(alternateSpace)));
}

REALobject Global_CGColorSpaceCreateIndexedQor(REALobject basespace, int32_t lastindex,
                                               REALmemoryBlock colorTable) {
  if (!colorTable || !basespace || lastindex < 0) return nullptr;
  CGColorSpaceRef base = ColorSpaceWrapper::Handle(basespace);
  size_t entries = (size_t(lastindex) + 1) * CGColorSpaceGetNumberOfComponents(base);
  const void *table = BlockBytes(colorTable, entries);
  if (!table) return nullptr;
  return Owned(CGColorSpaceCreateIndexed(base, size_t(lastindex),
                                         static_cast<const unsigned char *>(table)));
}

REALobject Global_CGColorSpaceCreatePatternQor(REALobject basespace) {
  if (!basespace) return nullptr;
  return Owned(CGColorSpaceCreatePattern(ColorSpaceWrapper::Handle(basespace)));
}

REALobject Global_CGColorSpaceCreateWithPlatformColorSpaceQor(int32_t colorsyncProfileHandle) {
  if (colorsyncProfileHandle == 0) return nullptr;
  return Owned(CGColorSpaceCreateWithPlatformColorSpace(uint32_t(colorsyncProfileHandle)));
}
