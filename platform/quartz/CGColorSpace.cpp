#include "quartz/CGColorSpace.h"

#include <algorithm>
#include <cmath>

#include "quartz/CGColorSpaceInternal.h"

namespace qor {

std::string ColorSpace::describe() const {
  switch (model) {
    case kCGColorSpaceModelMonochrome: return "DeviceGray";
    case kCGColorSpaceModelRGB: return "DeviceRGB";
    case kCGColorSpaceModelCMYK: return "DeviceCMYK";
    default: return "unknown";
  }
}

size_t ColorSpace::componentCount() const {
  switch (model) {
    case kCGColorSpaceModelMonochrome: return 1;
    case kCGColorSpaceModelRGB: return 3;
    case kCGColorSpaceModelCMYK: return 4;
    default: return 0;
  }
}

void ColorSpace::toRGB(const CGFloat *components, double rgb[3]) const {
  auto clamp = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  switch (model) {
    case kCGColorSpaceModelMonochrome: rgb[0] = rgb[1] = rgb[2] = clamp(components[0]); break;
    case kCGColorSpaceModelRGB:
      for (int i = 0; i < 3; ++i) rgb[i] = clamp(components[i]);
      break;
    case kCGColorSpaceModelCMYK:
      CMYKToRGB(clamp(components[0]), clamp(components[1]), clamp(components[2]), clamp(components[3]), rgb);
      break;
    default: rgb[0] = rgb[1] = rgb[2] = 0; break;
  }
}

ColorSpace *LookupColorSpace(CGColorSpaceRef space) { return LookupAs<ColorSpace>(space); }

void CMYKToRGB(double c, double m, double y, double k, double rgb[3]) {
  rgb[0] = (1 - c) * (1 - k);
  rgb[1] = (1 - m) * (1 - k);
  rgb[2] = (1 - y) * (1 - k);
}

void RGBToCMYK(double r, double g, double b, double cmyk[4]) {
  double k = 1 - std::max({r, g, b});
  cmyk[3] = k;
  if (k >= 1) {
    cmyk[0] = cmyk[1] = cmyk[2] = 0;
    return;
  }
  cmyk[0] = (1 - r - k) / (1 - k);
  cmyk[1] = (1 - g - k) / (1 - k);
  cmyk[2] = (1 - b - k) / (1 - k);
}

}  // namespace qor

extern "C" {

CGColorSpaceRef CGColorSpaceCreateDeviceGray(void) {
  return qor::Make<qor::ColorSpace>(kCGColorSpaceModelMonochrome);
}
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { return qor::Make<qor::ColorSpace>(kCGColorSpaceModelRGB); }
CGColorSpaceRef CGColorSpaceCreateDeviceCMYK(void) { return qor::Make<qor::ColorSpace>(kCGColorSpaceModelCMYK); }

size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) {
  qor::ColorSpace *s = qor::LookupColorSpace(space);
  return s ? s->componentCount() : 0;
}

CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space) {
  qor::ColorSpace *s = qor::LookupColorSpace(space);
  return s ? s->model : kCGColorSpaceModelUnknown;
}

CFTypeID CGColorSpaceGetTypeID(void) { return qor::kTypeColorSpace; }

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  return qor::LookupColorSpace(space) ? CFRetain(space) : 0;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (qor::LookupColorSpace(space)) CFRelease(space);
}

}  // extern "C"
