// Context operations whose drawing is not written yet: drawing PDF pages, shadings and the
// QuickDraw bracket. Each is callable now and does nothing; the drawing engine fills them in.
#pragma once
#include "carbon/QuickDraw.h"
#include "quartz/CGContext.h"
#include "quartz/CGImage.h"

QOR_BEGIN_C

typedef uint32_t CGPDFDocumentRef;
typedef uint32_t CGShadingRef;

// pageNumber counts from 1.
QOR_API void CGContextDrawPDFDocument(CGContextRef c, CGRect rect, CGPDFDocumentRef document,
                                      int pageNumber);
QOR_API void CGContextDrawShading(CGContextRef c, CGShadingRef shading);

// Ends the context QDBeginCGContext gave for port and clears *context.
QOR_API OSStatus QDEndCGContext(CGrafPtr port, CGContextRef *context);

QOR_END_C
