// Context operations whose drawing is not written yet: text, images, PDF pages, shadings, paths
// and the QuickDraw bracket. Each is callable now and does nothing (getters answer the values
// of a fresh graphics state); the drawing engine fills them in.
#pragma once
#include "carbon/QuickDraw.h"
#include "quartz/CGContext.h"

QOR_BEGIN_C

typedef uint32_t CGImageRef;
typedef uint32_t CGPDFDocumentRef;
typedef uint32_t CGShadingRef;
typedef uint32_t CGPathRef;

typedef int32_t CGTextDrawingMode;
enum {
  kCGTextFill = 0,
  kCGTextStroke = 1,
  kCGTextFillStroke = 2,
  kCGTextInvisible = 3,
  kCGTextFillClip = 4,
  kCGTextStrokeClip = 5,
  kCGTextFillStrokeClip = 6,
  kCGTextClip = 7
};
typedef int32_t CGTextEncoding;
enum { kCGEncodingFontSpecific = 0, kCGEncodingMacRoman = 1 };

// Text: bytes are drawn in the encoding chosen with SelectFont.
QOR_API void CGContextSetCharacterSpacing(CGContextRef c, CGFloat spacing);
QOR_API void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode);
QOR_API void CGContextSetFontSize(CGContextRef c, CGFloat size);
QOR_API void CGContextSetShouldSmoothFonts(CGContextRef c, bool shouldSmoothFonts);
QOR_API void CGContextSelectFont(CGContextRef c, const char *name, CGFloat size, CGTextEncoding textEncoding);
QOR_API void CGContextShowText(CGContextRef c, const char *bytes, size_t length);
QOR_API void CGContextShowTextAtPoint(CGContextRef c, CGFloat x, CGFloat y, const char *bytes, size_t length);
QOR_API CGAffineTransform CGContextGetTextMatrix(CGContextRef c);
QOR_API void CGContextSetTextMatrix(CGContextRef c, CGAffineTransform transform);
QOR_API CGPoint CGContextGetTextPosition(CGContextRef c);
QOR_API void CGContextSetTextPosition(CGContextRef c, CGFloat x, CGFloat y);

QOR_API void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image);
// pageNumber counts from 1.
QOR_API void CGContextDrawPDFDocument(CGContextRef c, CGRect rect, CGPDFDocumentRef document, int pageNumber);
QOR_API void CGContextDrawShading(CGContextRef c, CGShadingRef shading);
QOR_API void CGContextAddPath(CGContextRef c, CGPathRef path);

// Ends the context QDBeginCGContext gave for port and clears *context.
QOR_API OSStatus QDEndCGContext(CGrafPtr port, CGContextRef *context);

QOR_END_C
