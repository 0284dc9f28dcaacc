// Shadings: axial and radial colour gradients whose colours a function computes from the
// position t along the gradient (0 at the start, 1 at the end). A shading is a 32-bit
// reference; a null or stale one draws nothing.
#pragma once
#include "quartz/CGColorSpace.h"
#include "quartz/CGContext.h"
#include "quartz/CGFunction.h"

QOR_BEGIN_C

typedef uint32_t CGShadingRef;

// The most samples one drawing of a shading takes of its function.
enum { kQorMaxShadingSamples = 2048 };

QOR_API CFTypeID CGShadingGetTypeID(void);

// The function takes one input (t) and gives the space's components, then optionally alpha
// (1 when it gives no more outputs than the space has components). Each extend paints the
// colour of that end beyond it. none for a missing space or function, a pattern space, a
// function with other than one input or with fewer outputs than the space has components,
// or a point or radius that is not finite (or a negative radius).
QOR_API CGShadingRef CGShadingCreateAxial(CGColorSpaceRef space, CGPoint start, CGPoint end,
                                          CGFunctionRef function, bool extendStart, bool extendEnd);
// The circles follow the rules of PDF radial shadings: the circle of t has its centre and
// radius interpolated between the two; a point takes the colour of the largest t whose circle
// passes through it, among the ts of [0, 1] and of each extended side, with radius 0 or more.
QOR_API CGShadingRef CGShadingCreateRadial(CGColorSpaceRef space, CGPoint start,
                                           CGFloat startRadius, CGPoint end, CGFloat endRadius,
                                           CGFunctionRef function, bool extendStart,
                                           bool extendEnd);
QOR_API CGShadingRef CGShadingRetain(CGShadingRef shading);
QOR_API void CGShadingRelease(CGShadingRef shading);

// Paints the shading over the context's current clip, with the state's alpha and blend mode;
// a gradient that goes nowhere (its two points, or circles, the same) paints nothing.
QOR_API void CGContextDrawShading(CGContextRef c, CGShadingRef shading);

// The colour stops the last shading drawn on this thread was given to cairo with: up to
// capacity of them, five values each (offset along the drawn gradient, red, green, blue, alpha
// in the render space), into stops; the number there were. For measuring a drawing against
// cairo drawing the same gradient.
QOR_API size_t QorShadingStopsOfLastDrawing(double *stops, size_t capacity);

QOR_END_C
