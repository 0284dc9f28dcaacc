// Colours: a colour space with its components and an alpha, immutable, named by a 32-bit
// reference. A null or stale reference makes every call do nothing and answer 0.
#pragma once
#include "quartz/CGColorSpace.h"
#include "quartz/CGContext.h"

QOR_BEGIN_C

typedef uint32_t CGColorRef;

// components: one value per component of the space, then alpha; copied. 0 for a null array or
// space, or a pattern space.
QOR_API CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat *components);
QOR_API CGColorRef CGColorCreateCopy(CGColorRef color);
// The same colour with another alpha.
QOR_API CGColorRef CGColorCreateCopyWithAlpha(CGColorRef color, CGFloat alpha);
QOR_API CGColorRef CGColorRetain(CGColorRef color);
QOR_API void CGColorRelease(CGColorRef color);
QOR_API CFTypeID CGColorGetTypeID(void);
// Equal spaces (the same kind and parameters) and equal components, alpha included.
QOR_API bool CGColorEqualToColor(CGColorRef color1, CGColorRef color2);
// The space's components plus one for alpha.
QOR_API size_t CGColorGetNumberOfComponents(CGColorRef color);
// The colour's own values (alpha last), valid while the colour lives.
QOR_API const CGFloat *CGColorGetComponents(CGColorRef color);
QOR_API CGFloat CGColorGetAlpha(CGColorRef color);
// Borrowed, not retained.
QOR_API CGColorSpaceRef CGColorGetColorSpace(CGColorRef color);

// The fill or stroke space and colour of the context become the colour's.
QOR_API void CGContextSetFillColorWithColor(CGContextRef c, CGColorRef color);
QOR_API void CGContextSetStrokeColorWithColor(CGContextRef c, CGColorRef color);

QOR_END_C
