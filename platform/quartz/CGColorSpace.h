// Colour spaces: the device spaces, named by 32-bit references. Enumerations are plain 32-bit
// integers, so that any value a caller passes is representable (and refused when unknown).
#pragma once
#include "corefoundation/CFBase.h"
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

QOR_API CGColorSpaceRef CGColorSpaceCreateDeviceGray(void);
QOR_API CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
QOR_API CGColorSpaceRef CGColorSpaceCreateDeviceCMYK(void);
// 0 for none.
QOR_API size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);
QOR_API CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space);
QOR_API CFTypeID CGColorSpaceGetTypeID(void);
QOR_API CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
QOR_API void CGColorSpaceRelease(CGColorSpaceRef space);

QOR_END_C
