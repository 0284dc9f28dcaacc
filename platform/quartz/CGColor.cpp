#include "quartz/CGColor.h"

#include <algorithm>
#include <cstdio>

#include "quartz/CGColorSpaceInternal.h"
#include "quartz/CGContextInternal.h"

namespace qor {

Color::Color(CGColorSpaceRef space, const CGFloat *components, size_t count)
    : RefObject(kType),
      space_(Hold(space, kTypeColorSpace)),
      components_(components, components + count) {}

Color::~Color() { Unhold(space_); }

std::string Color::describe() const {
  ColorSpace *s = LookupColorSpace(space_);
  std::string text = s ? s->describe() : "none";
  for (CGFloat v : components_) {
    char number[32];
    std::snprintf(number, sizeof number, " %g", double(v));
    text += number;
  }
  return text;
}

bool Color::equals(const RefObject &other) const {
  if (this == &other) return true;
  if (other.type() != kType) return false;
  const auto &o = static_cast<const Color &>(other);
  ColorSpace *a = LookupColorSpace(space_), *b = LookupColorSpace(o.space_);
  return a && b && a->equals(*b) && components_ == o.components_;
}

const CGFloat *Color::handOutComponents() {
  if (!componentsEntry_.registered())
    componentsEntry_.handOut(components_.data(), components_.size() * sizeof(CGFloat), ref());
  return components_.data();
}

Color *LookupColor(uint32_t color) { return LookupAs<Color>(color); }

namespace {

void setPaintFromColor(Context *ctx, Paint &paint, CGColorRef color) {
  Color *c = LookupColor(color);
  if (!ctx || !c || !LookupColorSpace(c->space())) return;
  const std::vector<CGFloat> &values = c->components();
  size_t n = values.size() - 1;
  paint.space = HeldSpace(c->space());
  std::fill(std::begin(paint.components), std::end(paint.components), CGFloat(0));
  std::copy(values.begin(), values.begin() + std::min(n, ColorSpace::kMaxComponents),
            paint.components);
  paint.alpha = values.back();
}

}  // namespace
}  // namespace qor

using qor::Color;

extern "C" {

CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat *components) {
  qor::ColorSpace *s = qor::LookupColorSpace(space);
  if (!s || !components || s->kind() == qor::ColorSpace::kPattern) return 0;
  return qor::Make<Color>(space, components, s->componentCount() + 1);
}

CGColorRef CGColorCreateCopy(CGColorRef color) {
  Color *c = qor::LookupColor(color);
  return c ? qor::Make<Color>(c->space(), c->components().data(), c->components().size()) : 0;
}

CGColorRef CGColorCreateCopyWithAlpha(CGColorRef color, CGFloat alpha) {
  Color *c = qor::LookupColor(color);
  if (!c) return 0;
  std::vector<CGFloat> values = c->components();
  values.back() = alpha;
  return qor::Make<Color>(c->space(), values.data(), values.size());
}

CGColorRef CGColorRetain(CGColorRef color) { return qor::LookupColor(color) ? CFRetain(color) : 0; }

void CGColorRelease(CGColorRef color) {
  if (qor::LookupColor(color)) CFRelease(color);
}

CFTypeID CGColorGetTypeID(void) { return qor::kTypeColor; }

bool CGColorEqualToColor(CGColorRef color1, CGColorRef color2) {
  Color *a = qor::LookupColor(color1), *b = qor::LookupColor(color2);
  return a && b && a->equals(*b);
}

size_t CGColorGetNumberOfComponents(CGColorRef color) {
  Color *c = qor::LookupColor(color);
  return c ? c->components().size() : 0;
}

const CGFloat *CGColorGetComponents(CGColorRef color) {
  Color *c = qor::LookupColor(color);
  return c ? c->handOutComponents() : nullptr;
}

CGFloat CGColorGetAlpha(CGColorRef color) {
  Color *c = qor::LookupColor(color);
  return c ? c->components().back() : 0;
}

CGColorSpaceRef CGColorGetColorSpace(CGColorRef color) {
  Color *c = qor::LookupColor(color);
  return c ? c->space() : 0;
}

void CGContextSetFillColorWithColor(CGContextRef c, CGColorRef color) {
  qor::Context *ctx = qor::LookupContext(c);
  if (ctx) qor::setPaintFromColor(ctx, ctx->state().fill.edit(), color);
}

void CGContextSetStrokeColorWithColor(CGContextRef c, CGColorRef color) {
  qor::Context *ctx = qor::LookupContext(c);
  if (ctx) qor::setPaintFromColor(ctx, ctx->state().stroke.edit(), color);
}

}  // extern "C"
