// Drawing contexts: the graphics state, path construction in user space, painting and clipping.
//
// A context is a 32-bit reference; a null or stale one makes every call do nothing and every
// getter answer zero values. User space starts as device space: origin at the bottom left, y up,
// one unit per pixel. The path is kept in device space as it is built, so later changes of the
// CTM do not move points already added.
#pragma once
#include "corefoundation/CFBase.h"
#include "quartz/CGColorSpace.h"
#include "quartz/CGGeometry.h"

QOR_BEGIN_C

typedef uint32_t CGContextRef;

typedef int32_t CGLineJoin;
enum { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 };
typedef int32_t CGLineCap;
enum { kCGLineCapButt = 0, kCGLineCapRound = 1, kCGLineCapSquare = 2 };

typedef int32_t CGPathDrawingMode;
enum {
  kCGPathFill = 0,
  kCGPathEOFill = 1,
  kCGPathStroke = 2,
  kCGPathFillStroke = 3,
  kCGPathEOFillStroke = 4
};

typedef int32_t CGInterpolationQuality;
enum {
  kCGInterpolationDefault = 0,
  kCGInterpolationNone = 1,
  kCGInterpolationLow = 2,
  kCGInterpolationHigh = 3,
  kCGInterpolationMedium = 4
};

typedef int32_t CGBlendMode;
enum {
  kCGBlendModeNormal = 0,
  kCGBlendModeMultiply,
  kCGBlendModeScreen,
  kCGBlendModeOverlay,
  kCGBlendModeDarken,
  kCGBlendModeLighten,
  kCGBlendModeColorDodge,
  kCGBlendModeColorBurn,
  kCGBlendModeSoftLight,
  kCGBlendModeHardLight,
  kCGBlendModeDifference,
  kCGBlendModeExclusion,
  kCGBlendModeHue,
  kCGBlendModeSaturation,
  kCGBlendModeColor,
  kCGBlendModeLuminosity,
  kCGBlendModeClear,
  kCGBlendModeCopy,
  kCGBlendModeSourceIn,
  kCGBlendModeSourceOut,
  kCGBlendModeSourceAtop,
  kCGBlendModeDestinationOver,
  kCGBlendModeDestinationIn,
  kCGBlendModeDestinationOut,
  kCGBlendModeDestinationAtop,
  kCGBlendModeXOR,
  kCGBlendModePlusDarker,
  kCGBlendModePlusLighter
};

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

QOR_API CFTypeID CGContextGetTypeID(void);
QOR_API CGContextRef CGContextRetain(CGContextRef c);
QOR_API void CGContextRelease(CGContextRef c);
QOR_API void CGContextFlush(CGContextRef c);
QOR_API void CGContextSynchronize(CGContextRef c);

// Page brackets: a bitmap context has one endless page; PDF contexts start and end pages.
QOR_API void CGContextBeginPage(CGContextRef c, const CGRect *mediaBox);
QOR_API void CGContextEndPage(CGContextRef c);

// Graphics state. RestoreGState without a matching SaveGState does nothing. A context keeps at
// most kQorMaxSavedGStates saved states: a SaveGState beyond them is refused and saves nothing,
// and the RestoreGState that matches it restores nothing, so the brackets around it stay paired.
enum { kQorMaxSavedGStates = 4096 };
QOR_API void CGContextSaveGState(CGContextRef c);
QOR_API void CGContextRestoreGState(CGContextRef c);

QOR_API void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
QOR_API void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
QOR_API void CGContextRotateCTM(CGContextRef c, CGFloat angle);
QOR_API void CGContextConcatCTM(CGContextRef c, CGAffineTransform transform);
QOR_API CGAffineTransform CGContextGetCTM(CGContextRef c);

// Where segments of a path cross, the cost of stroking them at once grows faster than their
// number: a stroke of more than kQorStrokePieceSegments segments is made in pieces of that many
// (with margins of the segments either side), painted once where they overlap, through two
// 8-bit masks over the stroke's reach of at most kQorStrokeMaskBytes between them (a larger
// reach is painted in bands of rows, one after another).
enum { kQorStrokePieceSegments = 256, kQorStrokeMaskBytes = 32 << 20 };
// The most segments one stroke (or piece of one) has been given to cairo at once in this process.
QOR_API size_t QorContextMostSegmentsStrokedAtOnce(void);
// The stroke of c's current path counted two ways: the bound from its control points that
// decides whether it is stroked in pieces (SIZE_MAX when out of reach), and the segments cairo
// flattens it into at the state's tolerance. Either pointer may be null; both are 0 for a
// reference that names no context.
QOR_API void QorContextStrokeSegmentCounts(CGContextRef c, size_t *bound, size_t *flattened);

// Negative widths and miter limits, and non-finite values, are ignored.
QOR_API void CGContextSetLineWidth(CGContextRef c, CGFloat width);
QOR_API void CGContextSetLineCap(CGContextRef c, CGLineCap cap);
QOR_API void CGContextSetLineJoin(CGContextRef c, CGLineJoin join);
QOR_API void CGContextSetMiterLimit(CGContextRef c, CGFloat limit);
// count 0 or a null array turns dashing off; so does a pattern with a negative length or no
// positive one. A pattern of more than kQorMaxLineDashCount lengths is refused and changes
// nothing.
enum { kQorMaxLineDashCount = 1024 };
QOR_API void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat *lengths,
                                  size_t count);
QOR_API void CGContextSetFlatness(CGContextRef c, CGFloat flatness);
// Clamped to 0..1.
QOR_API void CGContextSetAlpha(CGContextRef c, CGFloat alpha);
QOR_API void CGContextSetBlendMode(CGContextRef c, CGBlendMode mode);
QOR_API void CGContextSetShouldAntialias(CGContextRef c, bool shouldAntialias);
// Not part of the graphics state: antialiasing happens only when both are on.
QOR_API void CGContextSetAllowsAntialiasing(CGContextRef c, bool allowsAntialiasing);
QOR_API void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality quality);
QOR_API CGInterpolationQuality CGContextGetInterpolationQuality(CGContextRef c);
QOR_API void CGContextSetRenderingIntent(CGContextRef c, CGColorRenderingIntent intent);

// Colours. A colour space set this way starts at its black, opaque. SetFillColor takes the
// space's components followed by alpha.
QOR_API void CGContextSetFillColorSpace(CGContextRef c, CGColorSpaceRef space);
QOR_API void CGContextSetStrokeColorSpace(CGContextRef c, CGColorSpaceRef space);
QOR_API void CGContextSetFillColor(CGContextRef c, const CGFloat *components);
QOR_API void CGContextSetStrokeColor(CGContextRef c, const CGFloat *components);
QOR_API void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat alpha);
QOR_API void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat alpha);
QOR_API void CGContextSetRGBFillColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue,
                                      CGFloat alpha);
QOR_API void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue,
                                        CGFloat alpha);
QOR_API void CGContextSetCMYKFillColor(CGContextRef c, CGFloat cyan, CGFloat magenta,
                                       CGFloat yellow, CGFloat black, CGFloat alpha);
QOR_API void CGContextSetCMYKStrokeColor(CGContextRef c, CGFloat cyan, CGFloat magenta,
                                         CGFloat yellow, CGFloat black, CGFloat alpha);

// Path construction, in user space. Segments that need a current point are ignored without one.
QOR_API void CGContextBeginPath(CGContextRef c);
QOR_API void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y);
QOR_API void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y);
QOR_API void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x,
                                      CGFloat cp2y, CGFloat x, CGFloat y);
QOR_API void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cpx, CGFloat cpy, CGFloat x,
                                          CGFloat y);
// clockwise is as seen in user space with y up; angles in radians from the x axis.
QOR_API void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius,
                             CGFloat startAngle, CGFloat endAngle, int clockwise);
QOR_API void CGContextAddArcToPoint(CGContextRef c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2,
                                    CGFloat radius);
QOR_API void CGContextAddRect(CGContextRef c, CGRect rect);
QOR_API void CGContextAddRects(CGContextRef c, const CGRect *rects, size_t count);
QOR_API void CGContextAddLines(CGContextRef c, const CGPoint *points, size_t count);
QOR_API void CGContextAddEllipseInRect(CGContextRef c, CGRect rect);
QOR_API void CGContextClosePath(CGContextRef c);
QOR_API void CGContextReplacePathWithStrokedPath(CGContextRef c);

// Path queries, in user space.
QOR_API bool CGContextIsPathEmpty(CGContextRef c);
QOR_API CGPoint CGContextGetPathCurrentPoint(CGContextRef c);
// Includes the control points of curves; CGRectNull for an empty path.
QOR_API CGRect CGContextGetPathBoundingBox(CGContextRef c);
QOR_API bool CGContextPathContainsPoint(CGContextRef c, CGPoint point, CGPathDrawingMode mode);

// Painting. Each clears the current path, except ClearRect.
QOR_API void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode);
QOR_API void CGContextFillPath(CGContextRef c);
QOR_API void CGContextEOFillPath(CGContextRef c);
QOR_API void CGContextStrokePath(CGContextRef c);
QOR_API void CGContextFillRect(CGContextRef c, CGRect rect);
QOR_API void CGContextFillRects(CGContextRef c, const CGRect *rects, size_t count);
QOR_API void CGContextStrokeRect(CGContextRef c, CGRect rect);
QOR_API void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, CGFloat width);
// Makes the rectangle transparent (black where the bitmap has no alpha).
QOR_API void CGContextClearRect(CGContextRef c, CGRect rect);
QOR_API void CGContextFillEllipseInRect(CGContextRef c, CGRect rect);
QOR_API void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect);
// points holds count / 2 segments, each a pair of points.
QOR_API void CGContextStrokeLineSegments(CGContextRef c, const CGPoint *points, size_t count);

// Clipping: intersects the clip with the current path (and clears it) or with rectangles (the
// path is kept).
QOR_API void CGContextClip(CGContextRef c);
QOR_API void CGContextEOClip(CGContextRef c);
QOR_API void CGContextClipToRect(CGContextRef c, CGRect rect);
QOR_API void CGContextClipToRects(CGContextRef c, const CGRect *rects, size_t count);
QOR_API CGRect CGContextGetClipBoundingBox(CGContextRef c);

// Text. Font, font size, character spacing, drawing mode and font smoothing belong to the
// graphics state; the text matrix does not (SaveGState and RestoreGState leave it alone). The
// text position is the translation of the text matrix, in user space: drawing moves it on by
// each glyph's advance plus the character spacing. Glyphs are drawn in text space, mapped to
// user space by the text matrix scaled by the font size, y up. A fresh context has no font, size
// 12, spacing 0, fill mode, smoothing on and the identity text matrix.
//
// SelectFont takes a PostScript name ("Helvetica-Bold") or a family name ("DejaVu Sans"); a
// name no installed font answers to, or an encoding other than the two below, changes nothing.
// In kCGEncodingMacRoman each byte is a Mac Roman character; in kCGEncodingFontSpecific it is a
// code of the font's own encoding (the built-in encoding of a PostScript font). Out-of-range
// modes and non-finite values are ignored.
QOR_API void CGContextSelectFont(CGContextRef c, const char *name, CGFloat size,
                                 CGTextEncoding textEncoding);
QOR_API void CGContextSetFontSize(CGContextRef c, CGFloat size);
QOR_API void CGContextSetCharacterSpacing(CGContextRef c, CGFloat spacing);
QOR_API void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode);
QOR_API void CGContextSetShouldSmoothFonts(CGContextRef c, bool shouldSmoothFonts);
QOR_API void CGContextSetTextMatrix(CGContextRef c, CGAffineTransform transform);
QOR_API CGAffineTransform CGContextGetTextMatrix(CGContextRef c);
QOR_API void CGContextSetTextPosition(CGContextRef c, CGFloat x, CGFloat y);
QOR_API CGPoint CGContextGetTextPosition(CGContextRef c);
// Draws length bytes at the text position in the state's drawing mode; the clip modes then
// intersect the clip with the outlines of the glyphs drawn. Without a font nothing is drawn and
// the position stays.
QOR_API void CGContextShowText(CGContextRef c, const char *bytes, size_t length);
QOR_API void CGContextShowTextAtPoint(CGContextRef c, CGFloat x, CGFloat y, const char *bytes,
                                      size_t length);

QOR_END_C
