// Holders (corefoundation/Holders.h) for the libraries Quartz draws and converts colour with.
// Internal to platform/.
#pragma once
#include <cairo.h>
#include <lcms2.h>

#include "corefoundation/Holders.h"

namespace qor {

using SurfaceHolder = Holder<cairo_surface_t, cairo_surface_destroy>;
using PatternHolder = Holder<cairo_pattern_t, cairo_pattern_destroy>;
using CairoHolder = Holder<cairo_t, cairo_destroy>;
using CairoPathHolder = Holder<cairo_path_t, cairo_path_destroy>;
// cmsHPROFILE and cmsHTRANSFORM are void pointers.
using ProfileHolder = Holder<void, cmsCloseProfile>;
using TransformHolder = Holder<void, cmsDeleteTransform>;

}  // namespace qor
