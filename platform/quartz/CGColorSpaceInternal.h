// Internal to platform/: colour space and colour objects, and the conversions between spaces
// that drawing uses.
//
// Conversions run on lcms2. Each space converts into another with a transform that it builds
// on first use and keeps (one per destination and intent), so painting never builds one.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corefoundation/BufferRegistry.h"
#include "corefoundation/Holders.h"
#include "quartz/CGColorSpace.h"

namespace qor {

struct TransformCache;
// cmsCloseProfile, for holders of profiles in this header (which does not include lcms2).
void CloseProfile(void *profile);

class ColorSpace : public RefObject {
 public:
  enum Kind {
    kDeviceGray,
    kDeviceRGB,
    kDeviceCMYK,
    kCalibratedGray,
    kCalibratedRGB,
    kLab,
    kICCBased,
    kIndexed,
    kPattern,
  };
  static constexpr CFTypeID kType = kTypeColorSpace;
  static constexpr size_t kMaxComponents = 4;

  explicit ColorSpace(Kind kind);
  ~ColorSpace() override;
  const char *typeName() const override { return "CGColorSpace"; }
  std::string describe() const override;
  // Same kind with the same parameters (profile bytes, table, base space).
  bool equals(const RefObject &other) const override;
  CFHashCode hash() const override { return CFHashCode(kind_); }  // equal spaces share a kind

  Kind kind() const { return kind_; }
  CGColorSpaceModel model;
  size_t componentCount() const;
  // The range component i spans (L* 0..100 and a*, b* of a Lab space; 0..1 otherwise unless
  // the space was given ranges).
  void componentRange(size_t i, double *low, double *high) const;
  // The colour a context starts with when this space becomes its fill or stroke space.
  void initialComponents(CGFloat *components) const;

  // components (componentCount() values) expressed in dest, whose values land in out (one per
  // dest component, in dest's ranges). False when there is nothing to paint (a pattern space)
  // or dest cannot receive colours (indexed, pattern). A space converts into itself, and device
  // gray into device RGB, without any change of value.
  bool convert(const CGFloat *components, CGColorRenderingIntent intent, const ColorSpace &dest,
               double *out) const;
  // Into device RGB with the default intent; rgb receives 0..1 values.
  void toRGB(const CGFloat *components, double rgb[3]) const;

  // For indexed and pattern spaces (may be null for a pattern space).
  ColorSpace *base() const;
  CGColorSpaceRef baseRef() const { return base_.get(); }
  const std::vector<uint8_t> &table() const { return table_; }

  // Construction, done by the creators before the space is issued.
  CGFloat whitePoint[3] = {0.9642f, 1, 0.8249f}, blackPoint[3] = {0, 0, 0};
  CGFloat gamma[3] = {1, 1, 1};
  CGFloat matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  CGFloat range[2 * kMaxComponents] = {0, 1, 0, 1, 0, 1, 0, 1};
  std::vector<uint8_t> profileBytes;  // ICC-based
  void setBase(CGColorSpaceRef base);
  void setTable(const uint8_t *table, size_t entries);
  // Builds the lcms2 profile; false when the parameters or profile bytes give none usable.
  bool prepare();

  // The lcms2 profile (cmsHPROFILE), or null for indexed and pattern spaces.
  void *profile() const { return profile_; }

 private:
  Kind kind_;
  uint64_t serial_;  // never reused: the transform caches of other spaces name this one by it
  void *profile_ = nullptr;  // a device profile of the engine's, or ownedProfile_
  Holder<void, CloseProfile> ownedProfile_;
  HeldRef base_;
  std::vector<uint8_t> table_;
  std::unique_ptr<TransformCache> transforms_;
};

ColorSpace *LookupColorSpace(CGColorSpaceRef space);

// A colour: a space and its components followed by alpha. Immutable.
class Color : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeColor;
  Color(CGColorSpaceRef space, const CGFloat *components, size_t count);
  ~Color() override;
  const char *typeName() const override { return "CGColor"; }
  std::string describe() const override;
  bool equals(const RefObject &other) const override;
  CFHashCode hash() const override { return CFHashCode(components_.size()); }

  CGColorSpaceRef space() const { return space_; }
  // componentCount() + 1 values, alpha last.
  const std::vector<CGFloat> &components() const { return components_; }
  // The components for a caller outside the platform, who may wrap their address: registered as
  // handed out the first time.
  const CGFloat *handOutComponents();

 private:
  CGColorSpaceRef space_;
  std::vector<CGFloat> components_;
  BufferRegistration componentsEntry_;
};

Color *LookupColor(uint32_t color);

// Pixel conversions for whole rows (bitmap memory, image samples), 8 bits per component.
enum PixelFormat { kPixelGray8, kPixelRGB8, kPixelCMYK8 };
class PixelTransform {
 public:
  // Null when the spaces have no profiles or lcms2 refuses.
  static std::unique_ptr<PixelTransform> Create(const ColorSpace &from, PixelFormat fromFormat,
                                                const ColorSpace &to, PixelFormat toFormat,
                                                CGColorRenderingIntent intent);
  // The same, made once per process between device spaces (whose profiles live as long), since
  // building a table-based transform costs tens of milliseconds.
  static std::shared_ptr<const PixelTransform> Shared(const ColorSpace &from,
                                                      PixelFormat fromFormat, const ColorSpace &to,
                                                      PixelFormat toFormat,
                                                      CGColorRenderingIntent intent);
  ~PixelTransform();
  void run(const void *in, void *out, size_t pixels) const;

 private:
  explicit PixelTransform(void *transform) : transform_(transform) {}
  void *transform_;
};

// Whether lcms2 reads the bytes as a profile at all (whether it can serve as a colour space is
// decided when a space is made of it).
bool ICCProfileReadable(const uint8_t *bytes, size_t length);

// The bytes of a ColorSync profile reference (carbon/ColorSync.h), or null.
const std::vector<uint8_t> *ColorSyncProfileBytes(uint32_t profile);

// Naive device conversions, without profiles.
void CMYKToRGB(double c, double m, double y, double k, double rgb[3]);
void RGBToCMYK(double r, double g, double b, double cmyk[4]);

}  // namespace qor
