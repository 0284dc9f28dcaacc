// Internal to platform/: colour space objects and their conversion to the RGB that cairo draws.
// Reference-table type ids of Quartz objects written here (others number from +20):
//   kTypeFirstNonCF + 16 context, + 17 colour space.
#pragma once
#include "corefoundation/RefTable.h"
#include "quartz/CGColorSpace.h"

namespace qor {

enum QuartzContextTypeID : CFTypeID {
  kTypeContext = kTypeFirstNonCF + 16,
  kTypeColorSpace = kTypeFirstNonCF + 17,
};

class ColorSpace : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeColorSpace;
  explicit ColorSpace(CGColorSpaceModel model) : RefObject(kType), model(model) {}
  const char *typeName() const override { return "CGColorSpace"; }
  std::string describe() const override;
  size_t componentCount() const;
  // components has componentCount() values; rgb receives 0..1 values.
  virtual void toRGB(const CGFloat *components, double rgb[3]) const;

  CGColorSpaceModel model;
};

ColorSpace *LookupColorSpace(CGColorSpaceRef space);

// Naive device conversions, without profiles.
void CMYKToRGB(double c, double m, double y, double k, double rgb[3]);
void RGBToCMYK(double r, double g, double b, double cmyk[4]);

}  // namespace qor
