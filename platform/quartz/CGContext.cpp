// The context object: its cairo target, device size, clip tracking and device boxes, and the C
// functions of the object itself (retain, release, flush, pages, the graphics state stack).
// Where the rest lives: CGContextState.cpp (the graphics state and its setters),
// CGContextPath.cpp (the current path, painting it and clipping to it), CGContextFill.cpp
// (rectangles and other shapes painted without the current path, with the whole-pixel fast
// path), CGContextComposite.cpp (unbounded blend modes), CGContextStroke.cpp (stroke setup, the
// dasher and stroked outlines), CGContextText.cpp (text). A new drawing call (images, PDF pages,
// shadings) goes in a file of its own that paints through Context::draw.
#include "quartz/CGContext.h"

#include <algorithm>
#include <cmath>

#include "corefoundation/Refuse.h"
#include "quartz/CGContextInternal.h"

namespace qor {

Context::Context() : RefObject(kType) { resetGraphicsState(); }

void Context::resetGraphicsState() {
  if (cr_) {
    // cairo keeps a save for each saved state but the first (refused saves made none).
    for (size_t i = 1; i < stack_.size(); ++i) cairo_restore(cr_.get());
    cairo_reset_clip(cr_.get());
    cairo_new_path(cr_.get());
  }
  stack_.clear();
  refusedSaves_ = 0;
  path_.clear();
  stack_.emplace_back();
  cairo_matrix_init_identity(&stack_.back().ctm);
  stack_.back().fill.edit().space = HeldSpace(deviceSpace(kCGColorSpaceModelMonochrome));
  stack_.back().stroke.edit().space = stack_.back().fill->space;
}

Context::~Context() {
  stack_.clear();
  detach();
  source_.reset();
  for (CGColorSpaceRef space : deviceSpaces_) Unhold(space);
}

bool Context::attach(cairo_surface_t *target, int width, int height) {
  if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
    return RefuseWith(false, "quartz context", "target surface refused");
  CairoHolder cr(cairo_create(target));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    return RefuseWith(false, "quartz context", "cairo context refused");
  cr_ = std::move(cr);
  target_.reset(cairo_surface_reference(target));
  width_ = width;
  height_ = height;
  flipHeight_ = height;
  originX_ = originY_ = 0;
  resetClips();
  return true;
}

void Context::detach() {
  cr_.reset();
  target_.reset();
}

CGColorSpaceRef Context::deviceSpace(CGColorSpaceModel model) {
  int index = model == kCGColorSpaceModelMonochrome ? 0 : model == kCGColorSpaceModelRGB ? 1 : 2;
  if (!LookupColorSpace(deviceSpaces_[index])) {
    deviceSpaces_[index] = HoldInPlaceOf(index == 0   ? CGColorSpaceCreateDeviceGray()
                                         : index == 1 ? CGColorSpaceCreateDeviceRGB()
                                                      : CGColorSpaceCreateDeviceCMYK());
  }
  return deviceSpaces_[index];
}

cairo_matrix_t Context::deviceMatrix() {
  cairo_matrix_t flip, result;
  cairo_matrix_init(&flip, 1, 0, 0, -1, -originX_, flipHeight_ + originY_);
  cairo_matrix_multiply(&result, &state().ctm, &flip);
  return result;
}

void Context::saveState() {
  if (stack_.size() > kQorMaxSavedGStates) {
    ++refusedSaves_;
    return Refuse("quartz context", "too many saved graphics states");
  }
  stack_.push_back(stack_.back());
  if (cr_) cairo_save(cr_.get());
}

void Context::restoreState() {
  if (refusedSaves_ > 0) {
    --refusedSaves_;
    return;
  }
  if (stack_.size() < 2) return;
  stack_.pop_back();
  if (cr_) cairo_restore(cr_.get());
}

void Context::checkCairo() {
  if (!cr_ || cairo_status(cr_.get()) == CAIRO_STATUS_SUCCESS) return;
  // A cairo_t in error draws nothing ever again: start a fresh one (the clip is lost).
  Refuse("quartz context", cairo_status_to_string(cairo_status(cr_.get())));
  cr_.reset(cairo_create(target_.get()));
  for (size_t i = 1; i < stack_.size(); ++i) cairo_save(cr_.get());
  resetClips();
}

void Context::resetClips() {
  for (GState &gs : stack_) gs.clip = ClipState{};
}

void Context::forgetClipBounds() {
  for (GState &gs : stack_)
    if (gs.clip.shape == ClipState::kOther) gs.clip.boundsKnown = false;
}

DeviceBox Context::clipBox() {
  if (!cr_) return DeviceBox{};
  const DeviceBox device{0, 0, width_, height_};
  ClipState &clip = stack_.back().clip;
  if (clip.shape == ClipState::kNone) return device;
  if (clip.shape == ClipState::kPixelRect || clip.boundsKnown) {
    DeviceBox box = clip.box.intersected(device);
    return box.empty() ? DeviceBox{} : box;
  }
  // cairo_clip_extents answers in user space: ask under the identity, without a save and
  // restore (which would cost an allocation), and put the matrix back.
  cairo_matrix_t matrix;
  cairo_get_matrix(cr_.get(), &matrix);
  cairo_identity_matrix(cr_.get());
  double x0, y0, x1, y1;
  cairo_clip_extents(cr_.get(), &x0, &y0, &x1, &y1);
  cairo_set_matrix(cr_.get(), &matrix);
  auto clampInt = [](double v, int hi) { return int(std::clamp(v, 0.0, double(hi))); };
  DeviceBox box{clampInt(std::floor(x0), width_), clampInt(std::floor(y0), height_),
                clampInt(std::ceil(x1), width_), clampInt(std::ceil(y1), height_)};
  clip.box = box;
  clip.boundsKnown = true;
  return box;
}

void Context::clipToCairoPath(const DeviceBox *pixelRect) {
  if (!cr_) return;
  cairo_clip(cr_.get());
  ClipState &clip = stack_.back().clip;
  if (pixelRect && clip.shape != ClipState::kOther) {
    DeviceBox box =
        clip.shape == ClipState::kPixelRect ? pixelRect->intersected(clip.box) : *pixelRect;
    if (box.empty()) box = DeviceBox{};
    clip.shape = ClipState::kPixelRect;
    clip.box = box;
  } else {
    clip.shape = ClipState::kOther;
    clip.boundsKnown = false;
  }
}

DeviceBox Context::boxOfExtents(double x0, double y0, double x1, double y1) {
  double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr_.get(), &xs[i], &ys[i]);
    minX = std::min(minX, xs[i]), maxX = std::max(maxX, xs[i]);
    minY = std::min(minY, ys[i]), maxY = std::max(maxY, ys[i]);
  }
  return boxOfDeviceBounds(minX, minY, maxX, maxY);
}

DeviceBox Context::boxOfDeviceBounds(double minX, double minY, double maxX, double maxY) {
  if (!(minX <= maxX && minY <= maxY)) return DeviceBox{};  // NaN extents
  DeviceBox clip = clipBox();
  auto cut = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); };
  return DeviceBox{
      cut(std::floor(minX) - 1, clip.x0, clip.x1), cut(std::floor(minY) - 1, clip.y0, clip.y1),
      cut(std::ceil(maxX) + 1, clip.x0, clip.x1), cut(std::ceil(maxY) + 1, clip.y0, clip.y1)};
}

void Context::flush() {
  if (target_) cairo_surface_flush(target_.get());
}

Context *LookupContext(CGContextRef c) { return LookupAs<Context>(c); }

}  // namespace qor

extern "C" {

CFTypeID CGContextGetTypeID(void) { return qor::kTypeContext; }

CGContextRef CGContextRetain(CGContextRef c) { return qor::LookupContext(c) ? CFRetain(c) : 0; }

void CGContextRelease(CGContextRef c) {
  if (qor::LookupContext(c)) CFRelease(c);
}

void CGContextFlush(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->flush();
}

void CGContextSynchronize(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->flush();
}

void CGContextBeginPage(CGContextRef c, const CGRect *mediaBox) {
  CONTEXT_OR_RETURN(c);
  ctx->beginPage(mediaBox);
}

void CGContextEndPage(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->endPage();
}

void CGContextSaveGState(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->saveState();
}

void CGContextRestoreGState(CGContextRef c) {
  CONTEXT_OR_RETURN(c);
  ctx->restoreState();
}

}  // extern "C"
