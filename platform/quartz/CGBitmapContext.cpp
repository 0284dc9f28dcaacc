#include "quartz/CGBitmapContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "carbon/QuickDraw.h"
#include "corefoundation/BufferRegistry.h"
#include "corefoundation/Refuse.h"
#include "quartz/CGContextInternal.h"
#include "quartz/LibraryHolders.h"
#include "quartz/PixelLayoutInternal.h"

namespace qor {
namespace {

class BitmapContext : public Context {
 public:
  ~BitmapContext() override { detach(); }

  bool create(void *data, size_t width, size_t height, size_t bytesPerRow, CGColorSpaceRef space,
              CGBitmapInfo info, const PixelLayout &layout) {
    if (!data) {
      ownedData_.reset(static_cast<uint8_t *>(std::calloc(height, bytesPerRow)));
      if (!ownedData_) return false;
      data = ownedData_.get();
    }
    data_ = static_cast<uint8_t *>(data);
    width_ = width, height_ = height, bytesPerRow_ = bytesPerRow;
    space_ = HeldRef::Of(space, kTypeColorSpace);
    spaceObject_ = LookupColorSpace(space_.get());
    info_ = info;
    layout_ = layout;
    cairo_format_t format = NativeCairoFormat(layout, data, width, bytesPerRow);
    SurfaceHolder target;
    if (format != CAIRO_FORMAT_INVALID) {
      target.reset(cairo_image_surface_create_for_data(data_, format, int(width), int(height),
                                                       int(bytesPerRow)));
    } else {
      scratch_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)));
      target.reset(cairo_surface_reference(scratch_.get()));
    }
    bool ok = attach(target.get(), int(width), int(height));
    if (ok && layout.model == PixelLayout::kCMYK) {
      const ColorSpace *rgb = Context::renderSpace(), *cmyk = spaceObject_;
      if (rgb && cmyk) {
        cmykToRGB_ = PixelTransform::Shared(*cmyk, kPixelCMYK8, *rgb, kPixelRGB8,
                                            kCGRenderingIntentRelativeColorimetric);
        rgbToCMYK_ = PixelTransform::Shared(*rgb, kPixelRGB8, *cmyk, kPixelCMYK8,
                                            kCGRenderingIntentRelativeColorimetric);
      }
    }
    return ok;
  }

  void holdOffscreen(uint32_t offscreen) { heldOffscreen_ = HeldRef::Of(offscreen); }

  // Once the context has its reference: memory it allocated is handed out (a view of it holds
  // the context), memory it was given is drawn into (its owner must not move it meanwhile).
  void registerMemory(CGContextRef self) {
    size_t size = height_ * bytesPerRow_;
    if (ownedData_)
      memoryEntry_.handOut(data_, size, self);
    else
      memoryEntry_.drawInto(data_, size, self);
  }

  // Gray and RGB memory holds values of the bitmap's own space, which cairo then holds too;
  // CMYK memory is seen by cairo as its device RGB rendering (a print preview of the press).
  const ColorSpace *renderSpace() override {
    if (spaceObject_ && (layout_.model == PixelLayout::kGray || layout_.model == PixelLayout::kRGB))
      return spaceObject_;
    return Context::renderSpace();
  }

  // Into CMYK memory a colour goes as the CMYK its space gives in the bitmap's space; cairo
  // paints that CMYK's preview, and painted pixels showing exactly that preview are written
  // back as the CMYK itself. So a solid CMYK colour lands in CMYK memory unchanged.
  bool paintColor(const Paint &paint, double rgb[3]) override {
    if (layout_.model != PixelLayout::kCMYK) return Context::paintColor(paint, rgb);
    ColorSpace *cmyk = spaceObject_, *source = paint.space.space();
    if (!cmykToRGB_ || !cmyk || !source) return Context::paintColor(paint, rgb);
    double values[ColorSpace::kMaxComponents];
    if (!source->convert(paint.components, state().intent, *cmyk, values)) return false;
    PaintedCMYK painted;
    for (int i = 0; i < 4; ++i)
      painted.cmyk[i] = uint8_t(std::lround(std::clamp(values[i], 0.0, 1.0) * 255));
    cmykToRGB_->run(painted.cmyk, painted.rgb, 1);
    for (int i = 0; i < 3; ++i) rgb[i] = painted.rgb[i] / 255.0;
    auto same = [&](const PaintedCMYK &p) { return std::memcmp(p.rgb, painted.rgb, 3) == 0; };
    auto found = std::find_if(painted_.begin(), painted_.end(), same);
    if (found != painted_.end()) painted_.erase(found);
    if (painted_.size() == kPaintedRemembered) painted_.erase(painted_.begin());
    painted_.push_back(painted);
    return true;
  }

  // Opaque fills of whole pixels, in every layout but CMYK (whose write back goes through the
  // colour profile): the pixel cairo would paint, in the caller's layout, written over the box.
  // The scratch surface is left as it is: each operation imports its box afresh.
  bool fillSolid(const DeviceBox &box, const SolidFill &fill) override {
    if (layout_.model == PixelLayout::kCMYK) return false;
    uint32_t pixel = solidPixel(fill);
    size_t boxWidth = size_t(box.x1 - box.x0);
    if (!scratch_) {
      cairo_surface_t *target = cairo_get_target(cairo());
      cairo_surface_flush(target);
      bool bytes = cairo_image_surface_get_format(target) == CAIRO_FORMAT_A8;
      for (int y = box.y0; y < box.y1; ++y) {
        if (bytes)
          std::memset(pixelAt(box.x0, y), int(pixel), boxWidth);
        else
          FillWords(pixelAt(box.x0, y), pixel, boxWidth);
      }
      cairo_surface_mark_dirty_rectangle(target, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
      return true;
    }
    FillPixels(layout_, pixelAt(box.x0, box.y0), bytesPerRow_, size_t(box.y1 - box.y0), pixel,
               boxWidth);
    return true;
  }

  bool convertsAroundDrawing() const override { return scratch_ != nullptr; }

  uint8_t *data() const { return data_; }
  size_t width() const { return width_; }
  size_t height() const { return height_; }
  size_t bitsPerComponent() const { return size_t(layout_.bitsPerComponent); }
  size_t bitsPerPixel() const { return size_t(layout_.bytesPerPixel) * 8; }
  size_t bytesPerRow() const { return bytesPerRow_; }
  CGColorSpaceRef space() const { return space_.get(); }
  CGBitmapInfo info() const { return info_; }

 protected:
  // Imports the box into the scratch surface. Pixels of layouts other than 8-bit RGB (whose
  // import is a shuffle that the export undoes exactly) are also kept as imported, so that only
  // pixels the operation changed are written back: untouched ones keep every bit of precision the
  // caller's layout has beyond the scratch surface's 8 bits.
  void willDraw(const DeviceBox &box) override {
    if (!scratch_) {
      cairo_surface_mark_dirty_rectangle(cairo_get_target(cairo()), box.x0, box.y0, box.x1 - box.x0,
                                         box.y1 - box.y0);
      return;
    }
    cairo_surface_flush(scratch_.get());
    size_t boxWidth = size_t(box.x1 - box.x0);
    bool keep = !IsByteRGB(layout_);
    if (keep) before_.resize(boxWidth * size_t(box.y1 - box.y0));
    uint32_t *saved = before_.data();
    for (int y = box.y0; y < box.y1; ++y, saved += keep ? boxWidth : 0) {
      const uint8_t *src = pixelAt(box.x0, y);
      uint32_t *dst = scratchAt(box.x0, y);
      if (layout_.model == PixelLayout::kCMYK && cmykToRGB_)
        importCMYK(src, dst, boxWidth);
      else
        ImportPixels(layout_, src, dst, boxWidth);
      if (keep) std::memcpy(saved, dst, boxWidth * sizeof *dst);
    }
    cairo_surface_mark_dirty_rectangle(scratch_.get(), box.x0, box.y0, box.x1 - box.x0,
                                       box.y1 - box.y0);
  }

  void didDraw(const DeviceBox &box) override {
    if (!scratch_) {
      cairo_surface_flush(cairo_get_target(cairo()));
      return;
    }
    cairo_surface_flush(scratch_.get());
    size_t boxWidth = size_t(box.x1 - box.x0);
    if (IsByteRGB(layout_)) {
      for (int y = box.y0; y < box.y1; ++y)
        ExportPixels(layout_, scratchAt(box.x0, y), pixelAt(box.x0, y), boxWidth);
      return;
    }
    const uint32_t *saved = before_.data();
    for (int y = box.y0; y < box.y1; ++y, saved += boxWidth) {
      uint8_t *dst = pixelAt(box.x0, y);
      const uint32_t *src = scratchAt(box.x0, y);
      if (layout_.model == PixelLayout::kCMYK && rgbToCMYK_) {
        exportCMYK(src, saved, dst, boxWidth);
        continue;
      }
      for (size_t x = 0; x < boxWidth; ++x, dst += layout_.bytesPerPixel)
        if (src[x] != saved[x]) ExportPixel(layout_, src[x], dst);
    }
  }

 private:
  uint8_t *pixelAt(int x, int y) const {
    return data_ + size_t(y) * bytesPerRow_ + size_t(x) * size_t(layout_.bytesPerPixel);
  }
  uint32_t *scratchAt(int x, int y) const {
    uint8_t *rows = cairo_image_surface_get_data(scratch_.get());
    return reinterpret_cast<uint32_t *>(rows + size_t(y) *
                                                   cairo_image_surface_get_stride(scratch_.get())) +
           x;
  }

  // CMYK memory to and from cairo's RGB through the bitmap space's profile. A changed pixel that
  // shows exactly the preview of a colour painted lately is written back as that colour's CMYK.
  void importCMYK(const uint8_t *src, uint32_t *dst, size_t count) {
    rowCMYK_.resize(count * 4);
    rowRGB_.resize(count * 3);
    for (size_t x = 0; x < count; ++x, src += layout_.bytesPerPixel)
      for (int i = 0; i < 4; ++i) rowCMYK_[4 * x + i] = uint8_t(ReadChannel(layout_, src, i));
    cmykToRGB_->run(rowCMYK_.data(), rowRGB_.data(), count);
    for (size_t x = 0; x < count; ++x)
      dst[x] = 0xFF000000u | uint32_t(rowRGB_[3 * x]) << 16 | uint32_t(rowRGB_[3 * x + 1]) << 8 |
               rowRGB_[3 * x + 2];
  }
  void exportCMYK(const uint32_t *src, const uint32_t *saved, uint8_t *dst, size_t count) {
    rowCMYK_.resize(count * 4);
    rowRGB_.resize(count * 3);
    for (size_t x = 0; x < count; ++x) {
      rowRGB_[3 * x] = uint8_t(src[x] >> 16);
      rowRGB_[3 * x + 1] = uint8_t(src[x] >> 8);
      rowRGB_[3 * x + 2] = uint8_t(src[x]);
    }
    rgbToCMYK_->run(rowRGB_.data(), rowCMYK_.data(), count);
    for (size_t x = 0; x < count; ++x, dst += layout_.bytesPerPixel) {
      if (src[x] == saved[x]) continue;
      const uint8_t *cmyk = &rowCMYK_[4 * x];
      for (const PaintedCMYK &p : painted_)
        if (src[x] >> 24 == 255 && std::memcmp(p.rgb, &rowRGB_[3 * x], 3) == 0) cmyk = p.cmyk;
      for (int i = 0; i < 4; ++i) WriteChannel(layout_, dst, i, cmyk[i]);
    }
  }

  // The pixel cairo paints for fill on a surface of the target's format (ARGB32 for the scratch
  // surface), worked out as cairo does: each channel becomes 16 bits (v * 65535 + 0.5) and
  // pixman keeps the high byte; an opaque fill of an alpha-only surface is 0xff, a clear is 0.
  uint32_t solidPixel(const SolidFill &fill) const {
    if (fill.op == CAIRO_OPERATOR_CLEAR) return 0;
    if (!scratch_ && cairo_image_surface_get_format(cairo_get_target(cairo())) == CAIRO_FORMAT_A8)
      return 0xff;
    auto channel = [](double v) {
      return uint32_t(uint16_t(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5) >> 8);
    };
    return 0xff000000u | channel(fill.rgb[0]) << 16 | channel(fill.rgb[1]) << 8 |
           channel(fill.rgb[2]);
  }

  // Declared first, so that it goes last: every surface over it is gone by then.
  Holder<uint8_t, FreeMemory> ownedData_;
  uint8_t *data_ = nullptr;  // the caller's memory or ownedData_
  size_t width_ = 0, height_ = 0, bytesPerRow_ = 0;
  HeldRef space_;
  ColorSpace *spaceObject_ = nullptr;  // kept alive by space_
  CGBitmapInfo info_ = 0;
  PixelLayout layout_{};
  SurfaceHolder scratch_;
  std::vector<uint32_t> before_;
  std::shared_ptr<const PixelTransform> cmykToRGB_, rgbToCMYK_;
  std::vector<uint8_t> rowCMYK_, rowRGB_;
  struct PaintedCMYK {
    uint8_t cmyk[4], rgb[3];
  };
  static constexpr size_t kPaintedRemembered = 8;
  std::vector<PaintedCMYK> painted_;  // the latest paint colours, oldest first
  HeldRef heldOffscreen_;
  BufferRegistration memoryEntry_;  // last: it leaves the registry before anything is freed
};

BitmapContext *lookupBitmap(CGContextRef c) {
  return dynamic_cast<BitmapContext *>(LookupContext(c));
}

// What an accessor of the bitmap context c answers, or 0 when c is none.
template <auto accessor>
auto ReadBitmap(CGContextRef c) {
  BitmapContext *b = lookupBitmap(c);
  return b ? (b->*accessor)() : decltype((b->*accessor)()){};
}

}  // namespace
}  // namespace qor

using qor::BitmapContext;
using qor::ReadBitmap;

extern "C" {

CGContextRef CGBitmapContextCreate(void *data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space,
                                   CGBitmapInfo bitmapInfo) {
  qor::PixelLayout layout;
  // Contexts draw in premultiplied layouts only.
  if (!qor::DescribePixelLayout(bitsPerComponent, 0, CGColorSpaceGetModel(space), bitmapInfo,
                                &layout) ||
      layout.straightAlpha)
    return qor::RefuseWith<CGContextRef>(0, "quartz bitmap", "layout outside the table");
  if (width == 0 || height == 0 || width > 32767 || height > 32767 ||
      width * height > size_t(kQorMaxBitmapPixels))
    return qor::RefuseWith<CGContextRef>(0, "quartz bitmap", "size");
  size_t minimumRow = width * size_t(layout.bytesPerPixel);
  if (bytesPerRow == 0) bytesPerRow = (minimumRow + 3) / 4 * 4;
  if (bytesPerRow < minimumRow || bytesPerRow > size_t(INT32_MAX) / height)
    return qor::RefuseWith<CGContextRef>(0, "quartz bitmap", "bytes per row");
  auto context = std::make_unique<BitmapContext>();
  if (!context->create(data, width, height, bytesPerRow, qor::LookupColorSpace(space) ? space : 0,
                       bitmapInfo, layout))
    return qor::RefuseWith<CGContextRef>(0, "quartz bitmap", "no memory");
  BitmapContext *bitmap = context.get();
  CGContextRef ref = qor::Issue(std::move(context));
  if (ref) bitmap->registerMemory(ref);
  return ref;
}

void *CGBitmapContextGetData(CGContextRef c) { return ReadBitmap<&BitmapContext::data>(c); }
size_t CGBitmapContextGetWidth(CGContextRef c) { return ReadBitmap<&BitmapContext::width>(c); }
size_t CGBitmapContextGetHeight(CGContextRef c) { return ReadBitmap<&BitmapContext::height>(c); }
size_t CGBitmapContextGetBitsPerComponent(CGContextRef c) {
  return ReadBitmap<&BitmapContext::bitsPerComponent>(c);
}
size_t CGBitmapContextGetBitsPerPixel(CGContextRef c) {
  return ReadBitmap<&BitmapContext::bitsPerPixel>(c);
}
size_t CGBitmapContextGetBytesPerRow(CGContextRef c) {
  return ReadBitmap<&BitmapContext::bytesPerRow>(c);
}
CGColorSpaceRef CGBitmapContextGetColorSpace(CGContextRef c) {
  return ReadBitmap<&BitmapContext::space>(c);
}
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(CGContextRef c) {
  return ReadBitmap<&BitmapContext::info>(c) & kCGBitmapAlphaInfoMask;
}
CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef c) {
  return ReadBitmap<&BitmapContext::info>(c);
}

CGContextRef QorCreateContextForGWorld(uint32_t offscreen) {
  PixMapHandle pixMap = GetGWorldPixMap(offscreen);
  if (GetPixDepth(pixMap) != 32 || !GetPixBaseAddr(pixMap))
    return qor::RefuseWith<CGContextRef>(0, "quartz bitmap", "not a 32-bit offscreen");
  Rect bounds;
  GetPortBounds(offscreen, &bounds);
  qor::CFHolder rgb(CGColorSpaceCreateDeviceRGB());
  CGContextRef context =
      CGBitmapContextCreate(GetPixBaseAddr(pixMap), size_t(bounds.right - bounds.left),
                            size_t(bounds.bottom - bounds.top), 8, size_t(GetPixRowBytes(pixMap)),
                            rgb.get(), kCGImageAlphaPremultipliedFirst);
  if (BitmapContext *b = qor::lookupBitmap(context)) b->holdOffscreen(offscreen);
  return context;
}

}  // extern "C"
