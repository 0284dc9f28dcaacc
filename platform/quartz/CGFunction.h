// Functions: a caller's callback mapping m input values to n output values, which shadings
// sample along their axis. A function is a 32-bit reference; a null or stale one evaluates
// nothing.
#pragma once
#include "corefoundation/CFBase.h"
#include "quartz/CGGeometry.h"

QOR_BEGIN_C

typedef uint32_t CGFunctionRef;

// Reads domainDimension values at in and writes rangeDimension values at out.
typedef void (*CGFunctionEvaluateCallback)(void *info, const CGFloat *in, CGFloat *out);
// Called exactly once, when the function is freed.
typedef void (*CGFunctionReleaseInfoCallback)(void *info);

typedef struct CGFunctionCallbacks {
  unsigned int version;  // 0
  CGFunctionEvaluateCallback evaluate;
  CGFunctionReleaseInfoCallback releaseInfo;
} CGFunctionCallbacks;

// The most inputs and outputs a function takes.
enum { kQorMaxFunctionDimension = 32 };

QOR_API CFTypeID CGFunctionGetTypeID(void);

// A function calling callbacks->evaluate with info. domain holds a minimum and a maximum for
// each input, range for each output (2 * dimension values); inputs and outputs are clipped to
// them, and a null domain or range clips nothing. The record and both arrays are copied. none
// for a null record, a version other than 0, a dimension of 0 or over kQorMaxFunctionDimension,
// or an interval whose minimum is above its maximum (or not a number). A null evaluate callback
// leaves the outputs 0. The release callback is called only for a function that was made.
QOR_API CGFunctionRef CGFunctionCreate(void *info, size_t domainDimension, const CGFloat *domain,
                                       size_t rangeDimension, const CGFloat *range,
                                       const CGFunctionCallbacks *callbacks);
QOR_API CGFunctionRef CGFunctionRetain(CGFunctionRef function);
QOR_API void CGFunctionRelease(CGFunctionRef function);

// Evaluates the function as a shading does: in clipped to the domain, the outputs set to 0
// before the callback runs, then clipped to the range (a value that is not a number becomes
// the range's minimum, or 0). The callback sees arrays of the function's own, which it may hand
// out as views: memory of domainDimension and rangeDimension floats that lives as long as the
// function. False, writing nothing, for a reference that names no function.
QOR_API bool QorFunctionEvaluate(CGFunctionRef function, const CGFloat *in, CGFloat *out);

// Called from inside an evaluate callback: the drawing that asked for this evaluation stops
// after it (the shading being drawn is not drawn); its caller has its own failure to report.
QOR_API void QorFunctionStopEvaluating(void);

// Told when the function gains its first user other than its references (a shading made from
// it) and when its last such user goes: used is true, then false, once each per stretch of use.
// A caller whose info must stay valid while shadings can call back keeps it alive meanwhile.
typedef void (*QorFunctionUsersCallback)(void *info, bool used);
QOR_API void QorFunctionSetUsersCallback(CGFunctionRef function, QorFunctionUsersCallback callback);

QOR_END_C
