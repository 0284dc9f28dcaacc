// Unbounded compositing: the blend modes that cairo would apply outside the painted shape too.
#include "quartz/CGContextInternal.h"

namespace qor {

bool Context::blendModeIsUnbounded() const {
  switch (stack_.back().blendMode) {
    case kCGBlendModeSourceIn:
    case kCGBlendModeSourceOut:
    case kCGBlendModeDestinationIn:
    case kCGBlendModeDestinationAtop:
      return true;
    default:
      return false;
  }
}

// Quartz composites under the shape only, weighted by its coverage. cairo's unbounded
// operators (IN, OUT, DEST_IN, DEST_ATOP) would also clear everything outside the shape, so for
// them the shape's coverage becomes a mask, the operator is applied everywhere in a group that
// starts as a copy of the destination, and that result is laid over the destination through the
// mask. cr holds the path to fill or stroke, and keeps it.
void PaintUnderShape(Context *ctx, const Paint &paint, bool stroke, cairo_pattern_t *given) {
  cairo_t *cr = ctx->cairo();
  cairo_surface_t *target = cairo_get_target(cr);
  PatternHolder coverage;
  if (given) {
    coverage.reset(cairo_pattern_reference(given));
  } else {
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    stroke ? cairo_stroke_preserve(cr) : cairo_fill_preserve(cr);
    coverage.reset(cairo_pop_group(cr));
  }

  cairo_push_group(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, target, 0, 0);
  cairo_paint(cr);
  ctx->applyPaint(paint);
  cairo_paint(cr);
  PatternHolder composited(cairo_pop_group(cr));

  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr, composited.get());
  cairo_mask(cr, coverage.get());
  cairo_restore(cr);
}

}  // namespace qor
