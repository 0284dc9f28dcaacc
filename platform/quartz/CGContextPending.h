// Context operations whose drawing is not written yet: PDF pages and shadings. Each is
// callable now and does nothing; the drawing engine fills them in.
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

QOR_END_C
