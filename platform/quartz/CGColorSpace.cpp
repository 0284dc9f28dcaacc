#include "quartz/CGColorSpace.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "corefoundation/Refuse.h"
#include "quartz/CGColorSpaceInternal.h"
#include "quartz/CGDataProvider.h"
#include "quartz/LibraryHolders.h"

namespace qor {

namespace {

// lcms2 allocates what a profile's tables declare; a hostile profile may declare gigabytes.
constexpr cmsUInt32Number kMaxColorAllocation = 64u << 20;

void *limitedMalloc(cmsContext, cmsUInt32Number size) {
  return size > kMaxColorAllocation ? nullptr : std::malloc(size ? size : 1);
}
void limitedFree(cmsContext, void *pointer) { std::free(pointer); }
void *limitedRealloc(cmsContext, void *pointer, cmsUInt32Number size) {
  return size > kMaxColorAllocation ? nullptr : std::realloc(pointer, size ? size : 1);
}

void logError(cmsContext, cmsUInt32Number, const char *text) { Refuse("quartz color", text); }

const char *kDeviceCMYKProfilePath = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The one lcms2 context every profile and transform of the platform lives in, and the shared
// profiles of the device spaces. Made on first use and kept for the life of the process.
struct Engine {
  cmsContext context = nullptr;
  cmsHPROFILE sRGB = nullptr, gray = nullptr, cmyk = nullptr;
};

cmsHPROFILE builtInCMYKProfile(cmsContext context, cmsHPROFILE sRGB);

Engine &engine() {
  static Engine e = [] {
    static cmsPluginMemHandler memory = {
        {cmsPluginMagicNumber, 2000, cmsPluginMemHandlerSig, nullptr},
        limitedMalloc,
        limitedFree,
        limitedRealloc,
        nullptr,
        nullptr,
        nullptr};
    Engine made;
    made.context = cmsCreateContext(&memory, nullptr);
    cmsSetLogErrorHandlerTHR(made.context, logError);
    made.sRGB = cmsCreate_sRGBProfileTHR(made.context);
    const cmsFloat64Number sRGBCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(made.context, 4, sRGBCurve);
    made.gray = cmsCreateGrayProfileTHR(made.context, cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    ProfileHolder installed(cmsOpenProfileFromFileTHR(made.context, kDeviceCMYKProfilePath, "r"));
    if (installed && cmsGetColorSpace(installed.get()) == cmsSigCmykData)
      made.cmyk = installed.release();
    else
      made.cmyk = builtInCMYKProfile(made.context, made.sRGB);
    return made;
  }();
  return e;
}

// ---- the built-in CMYK profile: the naive device formulas, as lcms2 tables ----

struct BuiltInSamplers {
  cmsHTRANSFORM rgbToLab, labToRGB;
};

cmsInt32Number sampleCMYKToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) {
  auto *s = static_cast<BuiltInSamplers *>(cargo);
  double rgb[3];
  CMYKToRGB(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0, rgb);
  cmsCIELab lab;
  cmsDoTransform(s->rgbToLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}

cmsInt32Number sampleLabToCMYK(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) {
  auto *s = static_cast<BuiltInSamplers *>(cargo);
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  double rgb[3], cmyk[4];
  cmsDoTransform(s->labToRGB, &lab, rgb, 1);
  for (double &v : rgb) v = std::clamp(v, 0.0, 1.0);
  RGBToCMYK(rgb[0], rgb[1], rgb[2], cmyk);
  // Separation is ill-conditioned near black, where the least noise becomes full ink: the
  // coloured inks fade out below 5% lightness.
  double fade = std::min(1.0, (1 - cmyk[3]) / 0.05);
  for (int i = 0; i < 3; ++i) cmyk[i] *= fade;
  for (int i = 0; i < 4; ++i)
    out[i] = cmsUInt16Number(std::lround(std::clamp(cmyk[i], 0.0, 1.0) * 65535));
  return TRUE;
}

cmsHPROFILE builtInCMYKProfile(cmsContext context, cmsHPROFILE sRGB) {
  using PipelineHolder = Holder<cmsPipeline, cmsPipelineFree>;
  using StageHolder = Holder<cmsStage, cmsStageFree>;
  ProfileHolder lab(cmsCreateLab4ProfileTHR(context, nullptr));
  TransformHolder rgbToLab(cmsCreateTransformTHR(context, sRGB, TYPE_RGB_DBL, lab.get(),
                                                 TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
  TransformHolder labToRGB(cmsCreateTransformTHR(context, lab.get(), TYPE_Lab_DBL, sRGB,
                                                 TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
  if (!rgbToLab || !labToRGB) return nullptr;
  BuiltInSamplers s{rgbToLab.get(), labToRGB.get()};
  ProfileHolder profile(cmsCreateProfilePlaceholder(context));
  if (!profile) return nullptr;
  cmsSetProfileVersion(profile.get(), 4.3);
  cmsSetDeviceClass(profile.get(), cmsSigOutputClass);
  cmsSetColorSpace(profile.get(), cmsSigCmykData);
  cmsSetPCS(profile.get(), cmsSigLabData);
  cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
  PipelineHolder toLab(cmsPipelineAlloc(context, 4, 3)), fromLab(cmsPipelineAlloc(context, 3, 4));
  StageHolder toLabTable(cmsStageAllocCLut16bit(context, 9, 4, 3, nullptr));
  StageHolder fromLabTable(cmsStageAllocCLut16bit(context, 17, 3, 4, nullptr));
  bool ok = toLab && fromLab && toLabTable && fromLabTable &&
            cmsStageSampleCLut16bit(toLabTable.get(), sampleCMYKToLab, &s, 0) &&
            cmsStageSampleCLut16bit(fromLabTable.get(), sampleLabToCMYK, &s, 0);
  // A pipeline owns a stage once it holds it.
  ok = ok && cmsPipelineInsertStage(toLab.get(), cmsAT_END, toLabTable.get());
  if (ok) toLabTable.release();
  ok = ok && cmsPipelineInsertStage(fromLab.get(), cmsAT_END, fromLabTable.get());
  if (ok) fromLabTable.release();
  ok = ok && cmsWriteTag(profile.get(), cmsSigAToB0Tag, toLab.get()) &&
       cmsWriteTag(profile.get(), cmsSigBToA0Tag, fromLab.get());
  if (!ok) return RefuseWith<cmsHPROFILE>(nullptr, "quartz color", "built-in CMYK profile");
  return profile.release();
}

// ---- helpers ----

bool finite(const CGFloat *values, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

cmsCIEXYZ xyzOf(const CGFloat v[3]) { return cmsCIEXYZ{v[0], v[1], v[2]}; }

cmsCIExyY xyYOf(const CGFloat v[3]) {
  cmsCIEXYZ xyz = xyzOf(v);
  cmsCIExyY xyY;
  cmsXYZ2xyY(&xyY, &xyz);
  return xyY;
}

cmsUInt32Number doubleFormatOf(cmsHPROFILE profile) {
  switch (cmsGetColorSpace(profile)) {
    case cmsSigGrayData:
      return TYPE_GRAY_DBL;
    case cmsSigRgbData:
      return TYPE_RGB_DBL;
    case cmsSigCmykData:
      return TYPE_CMYK_DBL;
    case cmsSigLabData:
      return TYPE_Lab_DBL;
    default:
      return 0;
  }
}

cmsUInt32Number intentOf(CGColorRenderingIntent intent) {
  switch (intent) {
    case kCGRenderingIntentAbsoluteColorimetric:
      return INTENT_ABSOLUTE_COLORIMETRIC;
    case kCGRenderingIntentPerceptual:
      return INTENT_PERCEPTUAL;
    case kCGRenderingIntentSaturation:
      return INTENT_SATURATION;
    default:
      return INTENT_RELATIVE_COLORIMETRIC;
  }
}

// lcms2 takes CMYK in floating point as ink percentages.
double formatScale(cmsHPROFILE profile) {
  return cmsGetColorSpace(profile) == cmsSigCmykData ? 100 : 1;
}

std::atomic<uint64_t> nextSerial{1};

using ToneCurveHolder = Holder<cmsToneCurve, cmsFreeToneCurve>;

}  // namespace

// ---- transform cache ----

struct TransformCache {
  struct Entry {
    uint64_t dest;
    CGColorRenderingIntent intent;
    TransformHolder transform;  // null: lcms2 refused, and will again
  };
  static constexpr size_t kMaxEntries = 16;
  std::vector<Entry> entries;

  const Entry *find(uint64_t dest, CGColorRenderingIntent intent) const {
    for (const Entry &e : entries)
      if (e.dest == dest && e.intent == intent) return &e;
    return nullptr;
  }
  cmsHTRANSFORM add(uint64_t dest, CGColorRenderingIntent intent, cmsHTRANSFORM transform) {
    if (entries.size() == kMaxEntries) entries.erase(entries.begin());
    entries.push_back({dest, intent, TransformHolder(transform)});
    return transform;
  }
};

// ---- ColorSpace ----

ColorSpace::ColorSpace(Kind kind)
    : RefObject(kType),
      kind_(kind),
      serial_(nextSerial++),
      transforms_(std::make_unique<TransformCache>()) {
  switch (kind) {
    case kDeviceGray:
    case kCalibratedGray:
      model = kCGColorSpaceModelMonochrome;
      break;
    case kDeviceRGB:
    case kCalibratedRGB:
      model = kCGColorSpaceModelRGB;
      break;
    case kDeviceCMYK:
      model = kCGColorSpaceModelCMYK;
      break;
    case kLab:
      model = kCGColorSpaceModelLab;
      break;
    case kICCBased:
      model = kCGColorSpaceModelUnknown;
      break;
    case kIndexed:
      model = kCGColorSpaceModelIndexed;
      break;
    case kPattern:
      model = kCGColorSpaceModelPattern;
      break;
  }
  if (kind == kLab) {
    const CGFloat labRange[] = {0, 100, -100, 100, -100, 100};
    std::copy(std::begin(labRange), std::end(labRange), range);
  }
  Engine &e = engine();
  if (kind == kDeviceGray) profile_ = e.gray;
  if (kind == kDeviceRGB) profile_ = e.sRGB;
  if (kind == kDeviceCMYK) profile_ = e.cmyk;
}

// Members go in reverse order: the transforms first, then the profile they were made from.
ColorSpace::~ColorSpace() = default;

void CloseProfile(void *profile) { cmsCloseProfile(profile); }

std::string ColorSpace::describe() const {
  static const char *const kNames[] = {"DeviceGray",     "DeviceRGB",     "DeviceCMYK",
                                       "CalibratedGray", "CalibratedRGB", "Lab",
                                       "ICCBased",       "Indexed",       "Pattern"};
  return kNames[kind_];
}

bool ColorSpace::equals(const RefObject &other) const {
  if (this == &other) return true;
  if (other.type() != kType) return false;
  const auto &o = static_cast<const ColorSpace &>(other);
  if (kind_ != o.kind_) return false;
  auto same = [](const CGFloat *a, const CGFloat *b, size_t n) { return std::equal(a, a + n, b); };
  switch (kind_) {
    case kDeviceGray:
    case kDeviceRGB:
    case kDeviceCMYK:
      return true;
    case kCalibratedGray:
      return same(whitePoint, o.whitePoint, 3) && same(blackPoint, o.blackPoint, 3) &&
             gamma[0] == o.gamma[0];
    case kCalibratedRGB:
      return same(whitePoint, o.whitePoint, 3) && same(blackPoint, o.blackPoint, 3) &&
             same(gamma, o.gamma, 3) && same(matrix, o.matrix, 9);
    case kLab:
      return same(whitePoint, o.whitePoint, 3) && same(blackPoint, o.blackPoint, 3) &&
             same(range, o.range, 6);
    case kICCBased:
      return profileBytes == o.profileBytes && same(range, o.range, 2 * componentCount());
    case kIndexed:
    case kPattern: {
      ColorSpace *a = base(), *b = o.base();
      if (!a || !b) return !a && !b && base_.get() == o.base_.get();
      return a->equals(*b) && table_ == o.table_;
    }
  }
  return false;
}

size_t ColorSpace::componentCount() const {
  switch (kind_) {
    case kIndexed:
      return 1;
    case kPattern: {
      ColorSpace *b = base();
      return b ? b->componentCount() : 0;
    }
    default:
      break;
  }
  switch (model) {
    case kCGColorSpaceModelMonochrome:
      return 1;
    case kCGColorSpaceModelRGB:
    case kCGColorSpaceModelLab:
      return 3;
    case kCGColorSpaceModelCMYK:
      return 4;
    default:
      return 0;
  }
}

void ColorSpace::componentRange(size_t i, double *low, double *high) const {
  if (kind_ == kIndexed) {
    *low = 0,
    *high = double(table_.size() / std::max<size_t>(1, base() ? base()->componentCount() : 1)) - 1;
    return;
  }
  if (kind_ == kLab || kind_ == kICCBased) {
    *low = range[2 * i], *high = range[2 * i + 1];
    return;
  }
  *low = 0, *high = 1;
}

void ColorSpace::initialComponents(CGFloat *components) const {
  for (size_t i = 0; i < kMaxComponents; ++i) components[i] = 0;
  if (model == kCGColorSpaceModelCMYK && kind_ != kPattern) components[3] = 1;
  // Zero where the range allows it, else the nearest end (Lab and ICC-based ranges).
  if (kind_ == kLab || kind_ == kICCBased) {
    for (size_t i = 0; i < componentCount(); ++i) {
      double low, high;
      componentRange(i, &low, &high);
      components[i] = CGFloat(std::clamp(double(components[i]), low, std::max(low, high)));
    }
  }
}

ColorSpace *ColorSpace::base() const { return LookupColorSpace(base_.get()); }

void ColorSpace::setBase(CGColorSpaceRef base) { base_ = HeldRef::Of(base, kTypeColorSpace); }

void ColorSpace::setTable(const uint8_t *table, size_t entries) {
  table_.assign(table, table + entries);
}

bool ColorSpace::prepare() {
  cmsContext context = engine().context;
  switch (kind_) {
    case kCalibratedGray: {
      cmsCIExyY white = xyYOf(whitePoint);
      ToneCurveHolder curve(cmsBuildGamma(context, gamma[0]));
      if (curve) ownedProfile_.reset(cmsCreateGrayProfileTHR(context, &white, curve.get()));
      break;
    }
    case kCalibratedRGB: {
      // A matrix-shaper profile: the columns are XYZ under the space's white, which the
      // colorant tags hold adapted to the D50 of the connection space.
      ProfileHolder held(cmsCreateProfilePlaceholder(context));
      cmsHPROFILE p = held.get();
      if (!p) break;
      cmsSetProfileVersion(p, 4.3);
      cmsSetDeviceClass(p, cmsSigDisplayClass);
      cmsSetColorSpace(p, cmsSigRgbData);
      cmsSetPCS(p, cmsSigXYZData);
      cmsCIEXYZ white = xyzOf(whitePoint);
      bool ok = cmsWriteTag(p, cmsSigMediaWhitePointTag, &white);
      const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                           cmsSigBlueColorantTag};
      const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
      for (int i = 0; i < 3 && ok; ++i) {
        cmsCIEXYZ column = xyzOf(&matrix[3 * i]), adapted;
        ok = cmsAdaptToIlluminant(&adapted, &white, cmsD50_XYZ(), &column) &&
             cmsWriteTag(p, colorants[i], &adapted);
        ToneCurveHolder curve(cmsBuildGamma(context, gamma[i]));
        ok = ok && curve && cmsWriteTag(p, curves[i], curve.get());
      }
      if (ok) ownedProfile_.reset(held.release());
      break;
    }
    case kLab: {
      cmsCIExyY white = xyYOf(whitePoint);
      ownedProfile_.reset(cmsCreateLab4ProfileTHR(context, &white));
      break;
    }
    case kICCBased: {
      if (profileBytes.empty() || profileBytes.size() > size_t(kQorMaxICCProfileBytes))
        return false;
      ProfileHolder held(cmsOpenProfileFromMemTHR(context, profileBytes.data(),
                                                  cmsUInt32Number(profileBytes.size())));
      cmsHPROFILE p = held.get();
      if (!p) return false;
      cmsProfileClassSignature cls = cmsGetDeviceClass(p);
      CGColorSpaceModel m = kCGColorSpaceModelUnknown;
      switch (cmsGetColorSpace(p)) {
        case cmsSigGrayData:
          m = kCGColorSpaceModelMonochrome;
          break;
        case cmsSigRgbData:
          m = kCGColorSpaceModelRGB;
          break;
        case cmsSigCmykData:
          m = kCGColorSpaceModelCMYK;
          break;
        case cmsSigLabData:
          m = kCGColorSpaceModelLab;
          break;
        default:
          break;
      }
      // It must read as an input: a probe transform to sRGB proves it.
      TransformHolder probe;
      if (m != kCGColorSpaceModelUnknown && cls != cmsSigLinkClass && cls != cmsSigAbstractClass &&
          cls != cmsSigNamedColorClass)
        probe.reset(cmsCreateTransformTHR(context, p, doubleFormatOf(p), engine().sRGB,
                                          TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
      if (!probe) return RefuseWith(false, "quartz color", "ICC profile not usable");
      model = m;
      ownedProfile_.reset(held.release());
      break;
    }
    default:
      return true;
  }
  profile_ = ownedProfile_.get();
  return profile_ != nullptr;
}

bool ColorSpace::convert(const CGFloat *components, CGColorRenderingIntent intent,
                         const ColorSpace &dest, double *out) const {
  if (!dest.profile_ || !components) return false;
  if (kind_ == kPattern) return false;
  if (kind_ == kIndexed) {
    ColorSpace *b = base();
    if (!b) return false;
    size_t n = b->componentCount(), entries = table_.size() / n;
    double v = std::isnan(components[0])
                   ? 0.0
                   : std::clamp(double(components[0]), 0.0, double(entries - 1));
    size_t index = size_t(std::lround(v));
    CGFloat looked[kMaxComponents];
    for (size_t i = 0; i < n; ++i) {
      double low, high;
      b->componentRange(i, &low, &high);
      looked[i] = CGFloat(low + table_[index * n + i] / 255.0 * (high - low));
    }
    return b->convert(looked, intent, dest, out);
  }
  if (!profile_) return false;
  size_t n = componentCount();
  bool device = kind_ <= kDeviceCMYK;
  if (device && kind_ == dest.kind_) {  // the colour of every fill: no table to read
    for (size_t i = 0; i < n; ++i)
      out[i] = std::isnan(components[i]) ? 0.0 : std::clamp(double(components[i]), 0.0, 1.0);
    return true;
  }
  double in[kMaxComponents];
  for (size_t i = 0; i < n; ++i) {
    double low, high;
    componentRange(i, &low, &high);
    in[i] = std::isnan(components[i]) ? low
                                      : std::clamp(double(components[i]), low, std::max(low, high));
  }
  size_t outCount = dest.componentCount();
  if (this == &dest || (device && kind_ == dest.kind_)) {
    std::copy(in, in + n, out);
    return true;
  }
  if (kind_ == kDeviceGray && dest.kind_ == kDeviceRGB) {
    out[0] = out[1] = out[2] = in[0];
    return true;
  }
  // Device spaces share their profiles, so the transforms between them serve every such space
  // of the process; the others are kept by the source space, named by the destination's serial.
  static TransformCache betweenDeviceSpaces;
  bool bothDevice = device && dest.kind_ <= kDeviceCMYK;
  TransformCache &cache = bothDevice ? betweenDeviceSpaces : *transforms_;
  uint64_t key = bothDevice ? uint64_t(kind_) << 8 | uint64_t(dest.kind_) : dest.serial_;
  cmsHTRANSFORM transform;
  if (const TransformCache::Entry *e = cache.find(key, intent)) {
    transform = e->transform.get();
  } else {
    transform = cache.add(
        key, intent,
        cmsCreateTransformTHR(engine().context, profile_, doubleFormatOf(profile_), dest.profile_,
                              doubleFormatOf(dest.profile_), intentOf(intent), cmsFLAGS_NOCACHE));
    if (!transform) Refuse("quartz color", "no transform between the spaces");
  }
  if (!transform) return false;
  double scaleIn = formatScale(profile_), scaleOut = formatScale(dest.profile_);
  for (size_t i = 0; i < n; ++i) in[i] *= scaleIn;
  double result[cmsMAXCHANNELS] = {};
  cmsDoTransform(transform, in, result, 1);
  for (size_t i = 0; i < outCount; ++i) {
    double low, high;
    dest.componentRange(i, &low, &high);
    double v = result[i] / scaleOut;
    out[i] = std::isnan(v) ? low : std::clamp(v, low, high);
  }
  return true;
}

void ColorSpace::toRGB(const CGFloat *components, double rgb[3]) const {
  // Outside the reference table: nobody can release it, and it is not counted as live.
  static const ColorSpace *deviceRGB = new ColorSpace(kDeviceRGB);
  if (!convert(components, kCGRenderingIntentDefault, *deviceRGB, rgb))
    rgb[0] = rgb[1] = rgb[2] = 0;
}

ColorSpace *LookupColorSpace(CGColorSpaceRef space) { return LookupAs<ColorSpace>(space); }

bool ICCProfileReadable(const uint8_t *bytes, size_t length) {
  if (!bytes || length == 0 || length > size_t(kQorMaxICCProfileBytes)) return false;
  return ProfileHolder(
             cmsOpenProfileFromMemTHR(engine().context, bytes, cmsUInt32Number(length))) != nullptr;
}

// ---- row transforms ----

std::unique_ptr<PixelTransform> PixelTransform::Create(const ColorSpace &from,
                                                       PixelFormat fromFormat, const ColorSpace &to,
                                                       PixelFormat toFormat,
                                                       CGColorRenderingIntent intent) {
  if (!from.profile() || !to.profile()) return nullptr;
  auto format = [](PixelFormat f) {
    return f == kPixelGray8 ? TYPE_GRAY_8 : f == kPixelRGB8 ? TYPE_RGB_8 : TYPE_CMYK_8;
  };
  cmsHTRANSFORM t = cmsCreateTransformTHR(engine().context, from.profile(), format(fromFormat),
                                          to.profile(), format(toFormat), intentOf(intent), 0);
  if (!t) {
    Refuse("quartz color", "no pixel transform between the spaces");
    return nullptr;
  }
  return std::unique_ptr<PixelTransform>(new PixelTransform(t));
}

std::shared_ptr<const PixelTransform> PixelTransform::Shared(const ColorSpace &from,
                                                             PixelFormat fromFormat,
                                                             const ColorSpace &to,
                                                             PixelFormat toFormat,
                                                             CGColorRenderingIntent intent) {
  auto device = [](const ColorSpace &s) { return s.kind() <= ColorSpace::kDeviceCMYK; };
  if (!device(from) || !device(to)) return Create(from, fromFormat, to, toFormat, intent);
  struct Entry {
    ColorSpace::Kind from, to;
    PixelFormat fromFormat, toFormat;
    CGColorRenderingIntent intent;
    std::shared_ptr<const PixelTransform> transform;
  };
  static std::vector<Entry> made;
  for (const Entry &e : made)
    if (e.from == from.kind() && e.to == to.kind() && e.fromFormat == fromFormat &&
        e.toFormat == toFormat && e.intent == intent)
      return e.transform;
  std::shared_ptr<const PixelTransform> transform = Create(from, fromFormat, to, toFormat, intent);
  if (transform) made.push_back({from.kind(), to.kind(), fromFormat, toFormat, intent, transform});
  return transform;
}

PixelTransform::~PixelTransform() { cmsDeleteTransform(transform_); }

void PixelTransform::run(const void *in, void *out, size_t pixels) const {
  cmsDoTransform(transform_, in, out, cmsUInt32Number(pixels));
}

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

namespace {

// Issues a prepared space, or frees it and gives 0.
CGColorSpaceRef issuePrepared(std::unique_ptr<ColorSpace> space) {
  return space->prepare() ? Issue(std::move(space)) : 0;
}

// An ICC-based space of the profile, prepared, with the ranges of a Lab profile; null when lcms2
// cannot use the profile.
std::unique_ptr<ColorSpace> preparedICCSpace(std::vector<uint8_t> profile) {
  auto space = std::make_unique<ColorSpace>(ColorSpace::kICCBased);
  space->profileBytes = std::move(profile);
  if (!space->prepare()) return nullptr;
  if (space->model == kCGColorSpaceModelLab) {
    const CGFloat labRange[] = {0, 100, -128, 127, -128, 127};
    std::copy(std::begin(labRange), std::end(labRange), space->range);
  }
  return space;
}

bool validWhiteAndBlack(const CGFloat *white, const CGFloat *black) {
  if (!white || !black || !finite(white, 3) || !finite(black, 3)) return false;
  if (white[0] <= 0 || white[2] <= 0 || white[1] != 1) return false;
  return black[0] >= 0 && black[1] >= 0 && black[2] >= 0;
}

CGColorSpaceRef deviceSpaceOf(size_t components) {
  switch (components) {
    case 1:
      return CGColorSpaceCreateDeviceGray();
    case 3:
      return CGColorSpaceCreateDeviceRGB();
    case 4:
      return CGColorSpaceCreateDeviceCMYK();
    default:
      return 0;
  }
}

}  // namespace
}  // namespace qor

using qor::ColorSpace;

extern "C" {

CGColorSpaceRef CGColorSpaceCreateDeviceGray(void) {
  return qor::Make<ColorSpace>(ColorSpace::kDeviceGray);
}
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) {
  return qor::Make<ColorSpace>(ColorSpace::kDeviceRGB);
}
CGColorSpaceRef CGColorSpaceCreateDeviceCMYK(void) {
  return qor::Make<ColorSpace>(ColorSpace::kDeviceCMYK);
}

CGColorSpaceRef CGColorSpaceCreateCalibratedGray(const CGFloat whitePoint[3],
                                                 const CGFloat blackPoint[3], CGFloat gamma) {
  if (!qor::validWhiteAndBlack(whitePoint, blackPoint) || !std::isfinite(gamma) || gamma <= 0)
    return 0;
  auto space = std::make_unique<ColorSpace>(ColorSpace::kCalibratedGray);
  std::copy(whitePoint, whitePoint + 3, space->whitePoint);
  std::copy(blackPoint, blackPoint + 3, space->blackPoint);
  space->gamma[0] = gamma;
  return qor::issuePrepared(std::move(space));
}

CGColorSpaceRef CGColorSpaceCreateCalibratedRGB(const CGFloat whitePoint[3],
                                                const CGFloat blackPoint[3], const CGFloat gamma[3],
                                                const CGFloat matrix[9]) {
  if (!qor::validWhiteAndBlack(whitePoint, blackPoint)) return 0;
  if (gamma && (!qor::finite(gamma, 3) || gamma[0] <= 0 || gamma[1] <= 0 || gamma[2] <= 0))
    return 0;
  if (matrix && !qor::finite(matrix, 9)) return 0;
  auto space = std::make_unique<ColorSpace>(ColorSpace::kCalibratedRGB);
  std::copy(whitePoint, whitePoint + 3, space->whitePoint);
  std::copy(blackPoint, blackPoint + 3, space->blackPoint);
  if (gamma) std::copy(gamma, gamma + 3, space->gamma);
  if (matrix) std::copy(matrix, matrix + 9, space->matrix);
  return qor::issuePrepared(std::move(space));
}

CGColorSpaceRef CGColorSpaceCreateLab(const CGFloat whitePoint[3], const CGFloat blackPoint[3],
                                      const CGFloat range[4]) {
  if (!qor::validWhiteAndBlack(whitePoint, blackPoint)) return 0;
  if (range && (!qor::finite(range, 4) || range[0] > range[1] || range[2] > range[3])) return 0;
  auto space = std::make_unique<ColorSpace>(ColorSpace::kLab);
  std::copy(whitePoint, whitePoint + 3, space->whitePoint);
  std::copy(blackPoint, blackPoint + 3, space->blackPoint);
  if (range) std::copy(range, range + 4, space->range + 2);
  return qor::issuePrepared(std::move(space));
}

CGColorSpaceRef QorColorSpaceCreateICCBasedWithData(size_t nComponents, const CGFloat *range,
                                                    const void *profile, size_t length,
                                                    CGColorSpaceRef alternate) {
  if (nComponents != 1 && nComponents != 3 && nComponents != 4) return 0;
  if (range && !qor::finite(range, 2 * nComponents)) return 0;
  ColorSpace *alternateSpace = qor::LookupColorSpace(alternate);
  if (alternate && (!alternateSpace || alternateSpace->componentCount() != nComponents)) return 0;
  if (profile && length > 0 && length <= size_t(kQorMaxICCProfileBytes)) {
    auto *bytes = static_cast<const uint8_t *>(profile);
    auto space = qor::preparedICCSpace(std::vector<uint8_t>(bytes, bytes + length));
    if (space && space->componentCount() == nComponents) {
      if (range) std::copy(range, range + 2 * nComponents, space->range);
      return qor::Issue(std::move(space));
    }
  }
  qor::Refuse("quartz color", "ICC-based space falls back to its alternate");
  return alternateSpace ? CGColorSpaceRetain(alternate) : qor::deviceSpaceOf(nComponents);
}

CGColorSpaceRef CGColorSpaceCreateICCBased(size_t nComponents, const CGFloat *range,
                                           CGDataProviderRef profile, CGColorSpaceRef alternate) {
  size_t length = 0;
  const UInt8 *bytes = QorDataProviderGetBytePtr(profile, &length);
  return QorColorSpaceCreateICCBasedWithData(nComponents, range, bytes, length, alternate);
}

CGColorSpaceRef CGColorSpaceCreateIndexed(CGColorSpaceRef baseSpace, size_t lastIndex,
                                          const unsigned char *colorTable) {
  ColorSpace *base = qor::LookupColorSpace(baseSpace);
  if (!base || !colorTable || lastIndex > 255) return 0;
  if (base->kind() == ColorSpace::kIndexed || base->kind() == ColorSpace::kPattern) return 0;
  auto space = std::make_unique<ColorSpace>(ColorSpace::kIndexed);
  space->setBase(baseSpace);
  space->setTable(colorTable, (lastIndex + 1) * base->componentCount());
  return qor::Issue(std::move(space));
}

CGColorSpaceRef CGColorSpaceCreatePattern(CGColorSpaceRef baseSpace) {
  ColorSpace *base = qor::LookupColorSpace(baseSpace);
  if (baseSpace && (!base || base->kind() == ColorSpace::kPattern)) return 0;
  auto space = std::make_unique<ColorSpace>(ColorSpace::kPattern);
  space->setBase(baseSpace);
  return qor::Issue(std::move(space));
}

CGColorSpaceRef CGColorSpaceCreateWithPlatformColorSpace(uint32_t platformColorSpaceReference) {
  const std::vector<uint8_t> *bytes = qor::ColorSyncProfileBytes(platformColorSpaceReference);
  if (!bytes) return 0;
  auto space = qor::preparedICCSpace(*bytes);
  return space ? qor::Issue(std::move(space)) : 0;
}

size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) {
  ColorSpace *s = qor::LookupColorSpace(space);
  return s ? s->componentCount() : 0;
}

CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space) {
  ColorSpace *s = qor::LookupColorSpace(space);
  return s ? s->model : kCGColorSpaceModelUnknown;
}

CGColorSpaceRef CGColorSpaceGetBaseColorSpace(CGColorSpaceRef space) {
  ColorSpace *s = qor::LookupColorSpace(space);
  return s && qor::LookupColorSpace(s->baseRef()) ? s->baseRef() : 0;
}

size_t CGColorSpaceGetColorTableCount(CGColorSpaceRef space) {
  ColorSpace *s = qor::LookupColorSpace(space);
  if (!s || s->kind() != ColorSpace::kIndexed || !s->base()) return 0;
  return s->table().size() / s->base()->componentCount();
}

void CGColorSpaceGetColorTable(CGColorSpaceRef space, uint8_t *table) {
  ColorSpace *s = qor::LookupColorSpace(space);
  if (!s || !table || s->kind() != ColorSpace::kIndexed) return;
  std::copy(s->table().begin(), s->table().end(), table);
}

CFTypeID CGColorSpaceGetTypeID(void) { return qor::kTypeColorSpace; }

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  return qor::LookupColorSpace(space) ? CFRetain(space) : 0;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (qor::LookupColorSpace(space)) CFRelease(space);
}

}  // extern "C"
