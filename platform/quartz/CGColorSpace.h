// Colour spaces, named by 32-bit references. Enumerations are plain 32-bit integers, so that any
// value a caller passes is representable (and refused when unknown).
//
// Device RGB is sRGB; device gray is gray with the sRGB tone curve; device CMYK is the press
// described by a CMYK profile (Ghostscript's default CMYK profile when it is installed, else one
// built in), so that CMYK colours look as a print preview shows them. Calibrated, Lab and
// ICC-based spaces convert through lcms2.
#pragma once
#include "corefoundation/CFBase.h"
#include "quartz/CGDataProvider.h"
#include "quartz/CGGeometry.h"

QOR_BEGIN_C

typedef uint32_t CGColorSpaceRef;

typedef int32_t CGColorSpaceModel;
enum {
  kCGColorSpaceModelUnknown = -1,
  kCGColorSpaceModelMonochrome = 0,
  kCGColorSpaceModelRGB = 1,
  kCGColorSpaceModelCMYK = 2,
  kCGColorSpaceModelLab = 3,
  kCGColorSpaceModelDeviceN = 4,
  kCGColorSpaceModelIndexed = 5,
  kCGColorSpaceModelPattern = 6
};

typedef int32_t CGColorRenderingIntent;
enum {
  kCGRenderingIntentDefault = 0,
  kCGRenderingIntentAbsoluteColorimetric = 1,
  kCGRenderingIntentRelativeColorimetric = 2,
  kCGRenderingIntentPerceptual = 3,
  kCGRenderingIntentSaturation = 4
};

// ICC profiles longer than this are not read (the ICC-based space falls back to its alternate).
enum { kQorMaxICCProfileBytes = 4 << 20 };

QOR_API CGColorSpaceRef CGColorSpaceCreateDeviceGray(void);
QOR_API CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
QOR_API CGColorSpaceRef CGColorSpaceCreateDeviceCMYK(void);

// whitePoint: X, Y, Z of the diffuse white (X, Z positive, Y 1); blackPoint: X, Y, Z, none
// negative (kept, not used in conversion). 0 for a null or out-of-range argument.
// Gray: the value A gives X, Y, Z = white * A^gamma; gamma positive.
QOR_API CGColorSpaceRef CGColorSpaceCreateCalibratedGray(const CGFloat whitePoint[3],
                                                         const CGFloat blackPoint[3],
                                                         CGFloat gamma);
// RGB: X, Y, Z = matrix columns (XA YA ZA, XB YB ZB, XC YC ZC) weighted by A^gR, B^gG, C^gB.
// A null gamma is 1, 1, 1; a null matrix the identity.
QOR_API CGColorSpaceRef CGColorSpaceCreateCalibratedRGB(const CGFloat whitePoint[3],
                                                        const CGFloat blackPoint[3],
                                                        const CGFloat gamma[3],
                                                        const CGFloat matrix[9]);
// range: amin, amax, bmin, bmax of the a* and b* components (null: -100 to 100); L* is 0 to 100.
QOR_API CGColorSpaceRef CGColorSpaceCreateLab(const CGFloat whitePoint[3],
                                              const CGFloat blackPoint[3], const CGFloat range[4]);
// nComponents 1, 3 or 4; range holds a minimum and maximum per component (null: 0 to 1, or the
// Lab ranges for a Lab profile). The profile's bytes come from the provider; when they are not
// a usable profile of nComponents components (or exceed kQorMaxICCProfileBytes), the space
// behaves as the alternate, or as the device space of nComponents components when the
// alternate is null. An alternate with another number of components gives 0.
QOR_API CGColorSpaceRef CGColorSpaceCreateICCBased(size_t nComponents, const CGFloat *range,
                                                   CGDataProviderRef profile,
                                                   CGColorSpaceRef alternate);
// The same with the profile's bytes given directly.
QOR_API CGColorSpaceRef QorColorSpaceCreateICCBasedWithData(size_t nComponents,
                                                            const CGFloat *range,
                                                            const void *profile, size_t length,
                                                            CGColorSpaceRef alternate);
// colorTable holds lastIndex + 1 entries of one byte per base component (0 to 255 spanning each
// component's range). 0 for lastIndex over 255, a null table, or an indexed or pattern base.
QOR_API CGColorSpaceRef CGColorSpaceCreateIndexed(CGColorSpaceRef baseSpace, size_t lastIndex,
                                                  const unsigned char *colorTable);
// baseSpace may be null (coloured patterns); a pattern base gives 0.
QOR_API CGColorSpaceRef CGColorSpaceCreatePattern(CGColorSpaceRef baseSpace);
// An ICC-based space from a ColorSync profile reference (carbon/ColorSync.h); 0 for an invalid
// reference. The space keeps a copy of the profile: closing the profile later is harmless.
QOR_API CGColorSpaceRef
CGColorSpaceCreateWithPlatformColorSpace(uint32_t platformColorSpaceReference);

// 0 for none; a pattern space counts its base space's components.
QOR_API size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);
QOR_API CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space);
// Borrowed: the base of an indexed or pattern space, else 0.
QOR_API CGColorSpaceRef CGColorSpaceGetBaseColorSpace(CGColorSpaceRef space);
// lastIndex + 1 of an indexed space, else 0.
QOR_API size_t CGColorSpaceGetColorTableCount(CGColorSpaceRef space);
QOR_API void CGColorSpaceGetColorTable(CGColorSpaceRef space, uint8_t *table);
QOR_API CFTypeID CGColorSpaceGetTypeID(void);
QOR_API CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
QOR_API void CGColorSpaceRelease(CGColorSpaceRef space);

QOR_END_C
