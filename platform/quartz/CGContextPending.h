// Context operations whose drawing is not written yet: the QuickDraw bracket. Each is callable
// now and does nothing; the drawing engine fills them in.
#pragma once
#include "carbon/QuickDraw.h"
#include "quartz/CGContext.h"
#include "quartz/CGImage.h"
#include "quartz/CGPDFDocument.h"
#include "quartz/CGShading.h"

QOR_BEGIN_C

// Ends the context QDBeginCGContext gave for port and clears *context.
QOR_API OSStatus QDEndCGContext(CGrafPtr port, CGContextRef *context);

QOR_END_C
