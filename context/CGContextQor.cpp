// CGContextQor: one Quartz context. Nearly every method finds the record, converts its host
// arguments and makes the Quartz call of its name; none tests the Handle, so a context object
// without one passes a null context on, which Quartz ignores.
#include <cstdlib>
#include <iterator>

#include "color/Color.h"
#include "context/Context.h"
#include "geometry/Geometry.h"
#include "host/HostServices.h"
#include "quartz/CGContextPending.h"
#include "quartz/QorPlatform.h"

// Older systems lack these: they are linked weakly and asked for before every call.
#pragma weak CGContextSetBlendMode
#pragma weak CGContextSetAllowsAntialiasing
#pragma weak CGContextReplacePathWithStrokedPath
#pragma weak CGContextFillEllipseInRect
#pragma weak CGContextStrokeEllipseInRect
#pragma weak CGContextAddEllipseInRect
#pragma weak CGContextPathContainsPoint

#define QOR_PLATFORM_HAS(function) \
  (reinterpret_cast<void *>(&function) != nullptr && QorPlatformHasFunction(#function))

// The records of classes whose Handle some methods read; each is linked in with its own code.
extern ClassRecord CGImageQorClass __attribute__((weak));
extern ClassRecord CGPDFDocumentQorClass __attribute__((weak));
extern ClassRecord CGShadingQorClass __attribute__((weak));
extern ClassRecord CGPathQorClass __attribute__((weak));

namespace {

CGContextRef HandleOf(REALobject self) { return ContextDataOf(self)->handle; }

// ---- properties

int32_t CGContextQor_InterpolationQuality(REALobject self, intptr_t) {
  return CGContextGetInterpolationQuality(HandleOf(self));
}
void CGContextQor_SetInterpolationQuality(REALobject self, intptr_t, int32_t quality) {
  CGContextSetInterpolationQuality(HandleOf(self), quality);
}

// ---- plain forwarders

void CGContextQor_SaveGState(REALobject self) { CGContextSaveGState(HandleOf(self)); }
void CGContextQor_RestoreGState(REALobject self) { CGContextRestoreGState(HandleOf(self)); }
void CGContextQor_ScaleCTM(REALobject self, float sx, float sy) {
  CGContextScaleCTM(HandleOf(self), sx, sy);
}
void CGContextQor_TranslateCTM(REALobject self, float tx, float ty) {
  CGContextTranslateCTM(HandleOf(self), tx, ty);
}
void CGContextQor_RotateCTM(REALobject self, float angle) {
  CGContextRotateCTM(HandleOf(self), angle);
}
void CGContextQor_SetLineWidth(REALobject self, float width) {
  CGContextSetLineWidth(HandleOf(self), width);
}
void CGContextQor_SetLineCap(REALobject self, int32_t cap) {
  CGContextSetLineCap(HandleOf(self), cap);
}
void CGContextQor_SetLineJoin(REALobject self, int32_t join) {
  CGContextSetLineJoin(HandleOf(self), join);
}
void CGContextQor_SetMiterLimit(REALobject self, float limit) {
  CGContextSetMiterLimit(HandleOf(self), limit);
}
void CGContextQor_SetFlatness(REALobject self, float flatness) {
  CGContextSetFlatness(HandleOf(self), flatness);
}
void CGContextQor_SetAlpha(REALobject self, float alpha) {
  CGContextSetAlpha(HandleOf(self), alpha);
}
void CGContextQor_BeginPath(REALobject self) { CGContextBeginPath(HandleOf(self)); }
void CGContextQor_MoveToPoint(REALobject self, float x, float y) {
  CGContextMoveToPoint(HandleOf(self), x, y);
}
void CGContextQor_AddLineToPoint(REALobject self, float x, float y) {
  CGContextAddLineToPoint(HandleOf(self), x, y);
}
void CGContextQor_AddCurveToPoint(REALobject self, float cp1x, float cp1y, float cp2x, float cp2y,
                                  float x, float y) {
  CGContextAddCurveToPoint(HandleOf(self), cp1x, cp1y, cp2x, cp2y, x, y);
}
void CGContextQor_AddQuadCurveToPoint(REALobject self, float cpx, float cpy, float x, float y) {
  CGContextAddQuadCurveToPoint(HandleOf(self), cpx, cpy, x, y);
}
void CGContextQor_AddArcToPoint(REALobject self, float x1, float y1, float x2, float y2,
                                float radius) {
  CGContextAddArcToPoint(HandleOf(self), x1, y1, x2, y2, radius);
}
void CGContextQor_AddArc(REALobject self, float x, float y, float radius, float startAngle,
                         float endAngle, uint8_t clockwise) {
  CGContextAddArc(HandleOf(self), x, y, radius, startAngle, endAngle, clockwise ? 1 : 0);
}
void CGContextQor_ClosePath(REALobject self) { CGContextClosePath(HandleOf(self)); }
uint8_t CGContextQor_IsPathEmpty(REALobject self) { return CGContextIsPathEmpty(HandleOf(self)); }
void CGContextQor_FillPath(REALobject self) { CGContextFillPath(HandleOf(self)); }
void CGContextQor_EOFillPath(REALobject self) { CGContextEOFillPath(HandleOf(self)); }
void CGContextQor_StrokePath(REALobject self) { CGContextStrokePath(HandleOf(self)); }
void CGContextQor_DrawPath(REALobject self, int32_t mode) {
  CGContextDrawPath(HandleOf(self), mode);
}
void CGContextQor_Clip(REALobject self) { CGContextClip(HandleOf(self)); }
void CGContextQor_EOClip(REALobject self) { CGContextEOClip(HandleOf(self)); }
void CGContextQor_SetGrayFillColor(REALobject self, float gray, float alpha) {
  CGContextSetGrayFillColor(HandleOf(self), gray, alpha);
}
void CGContextQor_SetRGBFillColor(REALobject self, float red, float green, float blue,
                                  float alpha) {
  CGContextSetRGBFillColor(HandleOf(self), red, green, blue, alpha);
}
void CGContextQor_SetCMYKFillColor(REALobject self, float cyan, float magenta, float yellow,
                                   float black, float alpha) {
  CGContextSetCMYKFillColor(HandleOf(self), cyan, magenta, yellow, black, alpha);
}
void CGContextQor_SetGrayStrokeColor(REALobject self, float gray, float alpha) {
  CGContextSetGrayStrokeColor(HandleOf(self), gray, alpha);
}
void CGContextQor_SetRGBStrokeColor(REALobject self, float red, float green, float blue,
                                    float alpha) {
  CGContextSetRGBStrokeColor(HandleOf(self), red, green, blue, alpha);
}
void CGContextQor_SetCMYKStrokeColor(REALobject self, float cyan, float magenta, float yellow,
                                     float black, float alpha) {
  CGContextSetCMYKStrokeColor(HandleOf(self), cyan, magenta, yellow, black, alpha);
}
void CGContextQor_SetRenderingIntent(REALobject self, int32_t intent) {
  CGContextSetRenderingIntent(HandleOf(self), intent);
}
void CGContextQor_SetCharacterSpacing(REALobject self, float spacing) {
  CGContextSetCharacterSpacing(HandleOf(self), spacing);
}
void CGContextQor_SetTextDrawingMode(REALobject self, int32_t mode) {
  CGContextSetTextDrawingMode(HandleOf(self), mode);
}
void CGContextQor_SetFontSize(REALobject self, float size) {
  CGContextSetFontSize(HandleOf(self), size);
}
void CGContextQor_SetShouldAntialias(REALobject self, uint8_t shouldAntialias) {
  CGContextSetShouldAntialias(HandleOf(self), shouldAntialias != 0);
}
void CGContextQor_SetShouldSmoothFonts(REALobject self, uint8_t shouldSmoothFonts) {
  CGContextSetShouldSmoothFonts(HandleOf(self), shouldSmoothFonts != 0);
}
void CGContextQor_EndPage(REALobject self) { CGContextEndPage(HandleOf(self)); }
void CGContextQor_Flush(REALobject self) { CGContextFlush(HandleOf(self)); }
void CGContextQor_Synchronize(REALobject self) { CGContextSynchronize(HandleOf(self)); }

// ---- forwarders to weakly linked functions

void CGContextQor_SetBlendMode(REALobject self, int32_t mode) {
  if (QOR_PLATFORM_HAS(CGContextSetBlendMode)) CGContextSetBlendMode(HandleOf(self), mode);
}
void CGContextQor_SetAllowsAntialiasing(REALobject self, uint8_t allowsAntialiasing) {
  if (QOR_PLATFORM_HAS(CGContextSetAllowsAntialiasing))
    CGContextSetAllowsAntialiasing(HandleOf(self), allowsAntialiasing != 0);
}
void CGContextQor_ReplacePathWithStrokedPath(REALobject self) {
  if (QOR_PLATFORM_HAS(CGContextReplacePathWithStrokedPath))
    CGContextReplacePathWithStrokedPath(HandleOf(self));
}

// ---- geometry arguments: nothing happens for an object that does not convert

void CGContextQor_FillRect(REALobject self, REALobject rect) {
  CGRect r;
  if (RectFromObject(rect, &r)) CGContextFillRect(HandleOf(self), r);
}
void CGContextQor_StrokeRect(REALobject self, REALobject rect) {
  CGRect r;
  if (RectFromObject(rect, &r)) CGContextStrokeRect(HandleOf(self), r);
}
void CGContextQor_StrokeRectWithWidth(REALobject self, REALobject rect, float width) {
  CGRect r;
  if (RectFromObject(rect, &r)) CGContextStrokeRectWithWidth(HandleOf(self), r, width);
}
void CGContextQor_ClearRect(REALobject self, REALobject rect) {
  CGRect r;
  if (RectFromObject(rect, &r)) CGContextClearRect(HandleOf(self), r);
}
void CGContextQor_ClipToRect(REALobject self, REALobject rect) {
  CGRect r;
  if (RectFromObject(rect, &r)) CGContextClipToRect(HandleOf(self), r);
}
void CGContextQor_AddRect(REALobject self, REALobject rect) {
  CGRect r;
  if (RectFromObject(rect, &r)) CGContextAddRect(HandleOf(self), r);
}
void CGContextQor_FillEllipseInRect(REALobject self, REALobject rect) {
  CGRect r;
  if (RectFromObject(rect, &r) && QOR_PLATFORM_HAS(CGContextFillEllipseInRect))
    CGContextFillEllipseInRect(HandleOf(self), r);
}
void CGContextQor_StrokeEllipseInRect(REALobject self, REALobject rect) {
  CGRect r;
  if (RectFromObject(rect, &r) && QOR_PLATFORM_HAS(CGContextStrokeEllipseInRect))
    CGContextStrokeEllipseInRect(HandleOf(self), r);
}
void CGContextQor_AddEllipseInRect(REALobject self, REALobject rect) {
  CGRect r;
  if (RectFromObject(rect, &r) && QOR_PLATFORM_HAS(CGContextAddEllipseInRect))
    CGContextAddEllipseInRect(HandleOf(self), r);
}
void CGContextQor_ConcatCTM(REALobject self, REALobject transform) {
  CGAffineTransform t;
  if (TransformFromObject(transform, &t)) CGContextConcatCTM(HandleOf(self), t);
}
// A page is begun even without a media box: the context then picks its own.
void CGContextQor_BeginPage(REALobject self, REALobject mediaBox) {
  CGRect r;
  CGContextBeginPage(HandleOf(self), RectFromObject(mediaBox, &r) ? &r : nullptr);
}
uint8_t CGContextQor_PathContainsPoint(REALobject self, REALobject point, int32_t mode) {
  CGPoint p;
  if (!PointFromObject(point, &p) || !QOR_PLATFORM_HAS(CGContextPathContainsPoint)) return false;
  return CGContextPathContainsPoint(HandleOf(self), p, mode);
}

// ---- geometry results

REALobject CGContextQor_GetCTM(REALobject self) {
  return NewTransformObject(CGContextGetCTM(HandleOf(self)));
}
REALobject CGContextQor_TextMatrix(REALobject self) {
  return NewTransformObject(CGContextGetTextMatrix(HandleOf(self)));
}
void CGContextQor_SetTextMatrix(REALobject self, REALobject transform) {
  CGAffineTransform t;
  if (TransformFromObject(transform, &t)) CGContextSetTextMatrix(HandleOf(self), t);
}
REALobject CGContextQor_TextPosition(REALobject self) {
  return NewPointObject(CGContextGetTextPosition(HandleOf(self)));
}
void CGContextQor_SetTextPosition(REALobject self, REALobject point) {
  CGPoint p;
  if (PointFromObject(point, &p)) CGContextSetTextPosition(HandleOf(self), p.x, p.y);
}
REALobject CGContextQor_GetPathCurrentPoint(REALobject self) {
  return NewPointObject(CGContextGetPathCurrentPoint(HandleOf(self)));
}
REALobject CGContextQor_GetPathBoundingBox(REALobject self) {
  return NewRectObject(CGContextGetPathBoundingBox(HandleOf(self)));
}

// ---- other wrapper objects, read for their Handle

void CGContextQor_DrawShading(REALobject self, REALobject shading) {
  CGShadingRef ref = WrapperHandleOf(shading, &CGShadingQorClass);
  if (ref) CGContextDrawShading(HandleOf(self), ref);
}
void CGContextQor_SetFillColorSpace(REALobject self, REALobject colorspace) {
  CGContextSetFillColorSpace(HandleOf(self), WrapperHandleOf(colorspace, &CGColorSpaceQorClass));
}
void CGContextQor_SetStrokeColorSpace(REALobject self, REALobject colorspace) {
  CGContextSetStrokeColorSpace(HandleOf(self), WrapperHandleOf(colorspace, &CGColorSpaceQorClass));
}
void CGContextQor_AddPath(REALobject self, REALobject path) {
  CGContextAddPath(HandleOf(self), WrapperHandleOf(path, &CGPathQorClass));
}
void CGContextQor_DrawPicture(REALobject self, REALobject image, REALobject rect) {
  CGRect r;
  if (!RectFromObject(rect, &r) || !image) return;
  CGContextDrawImage(HandleOf(self), r, WrapperHandleOf(image, &CGImageQorClass));
}
void CGContextQor_DrawCGPDFDocument(REALobject self, REALobject pdf, REALobject rect,
                                    int32_t page) {
  CGRect r;
  if (!RectFromObject(rect, &r) || !pdf) return;
  CGContextDrawPDFDocument(HandleOf(self), r, WrapperHandleOf(pdf, &CGPDFDocumentQorClass), page);
}

// ---- text: the string's stored bytes, interpreted in the encoding SelectFont chose

void CGContextQor_SelectFont(REALobject self, REALstring name, double size, int32_t encoding) {
  const char *text = HostStringText(name);
  CGContextSelectFont(HandleOf(self), text ? text : "", static_cast<CGFloat>(size), encoding);
}
void CGContextQor_ShowText(REALobject self, REALstring text) {
  const char *bytes = HostStringText(text);
  CGContextShowText(HandleOf(self), bytes ? bytes : "", HostStringLength(text));
}
void CGContextQor_ShowTextAtPoint(REALobject self, REALstring text, float x, float y) {
  const char *bytes = HostStringText(text);
  if (bytes) CGContextShowTextAtPoint(HandleOf(self), x, y, bytes, HostStringLength(text));
}

// Quartz reads count floats from the block: never more than an owned block holds. A view of
// foreign memory has no known size and is read as the caller says.
void CGContextQor_SetLineDash(REALobject self, double phase, REALmemoryBlock lengths,
                              int32_t count) {
  const CGFloat *array =
      lengths ? static_cast<const CGFloat *>(memoryBlockGetPtr(lengths)) : nullptr;
  if (count < 0) count = 0;
  int32_t size = lengths ? MemoryBlockSize(lengths) : -1;
  if (size >= 0 && count > size / int32_t(sizeof(CGFloat))) count = size / int32_t(sizeof(CGFloat));
  CGContextSetLineDash(HandleOf(self), static_cast<CGFloat>(phase), array, size_t(count));
}

// ---- object arrays: one buffer for the whole array, one Quartz call

// Copies the elements that convert, in order, skipping nil ones and those that are no object,
// and hands them to add. Every element fetched is given back to the host.
template <class Value>
void AddConvertedElements(REALobject self, REALarray array, bool (*convert)(REALobject, Value *),
                          void (*add)(CGContextRef, const Value *, size_t)) {
  if (!array) return;
  int32_t upperBound = RuntimeUBound(array);
  if (upperBound < 0) return;
  auto *values = static_cast<Value *>(std::calloc(size_t(upperBound) + 1, sizeof(Value)));
  if (!values) return;
  size_t count = 0;
  for (int32_t index = 0; index <= upperBound; ++index) {
    REALobject element = RuntimeDirectReadObjectArray(array, index);
    if (!element) continue;
    if (convert(element, &values[count])) ++count;
    REALUnlockObject(element);
  }
  if (count > 0) add(HandleOf(self), values, count);
  std::free(values);
}

void CGContextQor_AddLines(REALobject self, REALarray points) {
  AddConvertedElements<CGPoint>(self, points, PointFromObject, CGContextAddLines);
}
void CGContextQor_AddRects(REALobject self, REALarray rects) {
  AddConvertedElements<CGRect>(self, rects, RectFromObject, CGContextAddRects);
}

void CGContextQor_Destructor(REALobject self) { EndContext(ContextDataOf(self)); }

PropertyRecord kContextProperties[] = {
    QOR_WRAPPER_PROPERTIES,
    {nullptr, "InterpolationQuality", "Integer", 0,
     RecordFunction(CGContextQor_InterpolationQuality),
     RecordFunction(CGContextQor_SetInterpolationQuality), 0},
};

#define QOR_METHOD(function, declaration) \
  { RecordFunction(CGContextQor_##function), nullptr, declaration, 0 }

MethodRecord kContextMethods[] = {
    QOR_METHOD(SaveGState, "SaveGState"),
    QOR_METHOD(RestoreGState, "RestoreGState"),
    QOR_METHOD(ScaleCTM, "ScaleCTM(sx as single, sy as single)"),
    QOR_METHOD(TranslateCTM, "TranslateCTM(tx as single, ty as single)"),
    QOR_METHOD(RotateCTM, "RotateCTM(angle as single)"),
    QOR_METHOD(SetLineWidth, "SetLineWidth(width as single)"),
    QOR_METHOD(SetLineCap, "SetLineCap(cap as integer)"),
    QOR_METHOD(SetLineJoin, "SetLineJoin(join as integer)"),
    QOR_METHOD(SetMiterLimit, "SetMiterLimit(limit as single)"),
    QOR_METHOD(SetFlatness, "SetFlatness(flatness as single)"),
    QOR_METHOD(SetAlpha, "SetAlpha(alpha as single)"),
    QOR_METHOD(BeginPath, "BeginPath"),
    QOR_METHOD(MoveToPoint, "MoveToPoint(x as single, y as single)"),
    QOR_METHOD(AddLineToPoint, "AddLineToPoint(x as single, y as single)"),
    QOR_METHOD(AddCurveToPoint,
               "AddCurveToPoint(cp1x as single, cp1y as single, cp2x as single, cp2y as single, "
               "x as single, y as single)"),
    QOR_METHOD(AddQuadCurveToPoint,
               "AddQuadCurveToPoint(cpx as single, cpy as single, x as single, y as single)"),
    QOR_METHOD(AddArcToPoint,
               "AddArcToPoint(x1 as single, y1 as single, x2 as single, y2 as single, radius as "
               "single)"),
    QOR_METHOD(AddArc,
               "AddArc(x as single, y as single, radius as single, startangle as single, "
               "endangle as single, clockwise as boolean)"),
    QOR_METHOD(ClosePath, "ClosePath"),
    QOR_METHOD(IsPathEmpty, "IsPathEmpty as boolean"),
    QOR_METHOD(FillPath, "FillPath"),
    QOR_METHOD(EOFillPath, "EOFillPath"),
    QOR_METHOD(StrokePath, "StrokePath"),
    QOR_METHOD(DrawPath, "DrawPath(mode as integer)"),
    QOR_METHOD(Clip, "Clip"),
    QOR_METHOD(EOClip, "EOClip"),
    QOR_METHOD(SetGrayFillColor, "SetGrayFillColor(gray as single, alpha as single)"),
    QOR_METHOD(SetRGBFillColor,
               "SetRGBFillColor(red as single, green as single, blue as single, alpha as single)"),
    QOR_METHOD(SetCMYKFillColor,
               "SetCMYKFillColor(cyan as single, magenta as single, yellow as single, black as "
               "single, alpha as single)"),
    QOR_METHOD(SetGrayStrokeColor, "SetGrayStrokeColor(gray as single, alpha as single)"),
    QOR_METHOD(SetRGBStrokeColor,
               "SetRGBStrokeColor(red as single, green as single, blue as single, alpha as "
               "single)"),
    QOR_METHOD(SetCMYKStrokeColor,
               "SetCMYKStrokeColor(cyan as single, magenta as single, yellow as single, black as "
               "single, alpha as single)"),
    QOR_METHOD(SetRenderingIntent, "SetRenderingIntent(intent as integer)"),
    QOR_METHOD(SetCharacterSpacing, "SetCharacterSpacing(spacing as single)"),
    QOR_METHOD(SetTextDrawingMode, "SetTextDrawingMode(mode as integer)"),
    QOR_METHOD(SetFontSize, "SetFontSize(size as single)"),
    QOR_METHOD(SetShouldAntialias, "SetShouldAntialias(shouldAntialias as boolean)"),
    QOR_METHOD(SetShouldSmoothFonts, "SetShouldSmoothFonts(shouldSmoothFonts as boolean)"),
    QOR_METHOD(EndPage, "EndPage"),
    QOR_METHOD(Flush, "Flush"),
    QOR_METHOD(Synchronize, "Synchronize"),
    QOR_METHOD(SetBlendMode, "SetBlendMode(BlendMode as integer)"),
    QOR_METHOD(SetAllowsAntialiasing, "SetAllowsAntialiasing(allowsAntialiasing as boolean)"),
    QOR_METHOD(ReplacePathWithStrokedPath, "ReplacePathWithStrokedPath"),
    QOR_METHOD(FillRect, "FillRect(rect as CGRectQor)"),
    QOR_METHOD(StrokeRect, "StrokeRect(rect as CGRectQor)"),
    QOR_METHOD(StrokeRectWithWidth, "StrokeRectWithWidth(rect as CGRectQor, width as single)"),
    QOR_METHOD(ClearRect, "ClearRect(rect as CGRectQor)"),
    QOR_METHOD(ClipToRect, "ClipToRect(rect as CGRectQor)"),
    QOR_METHOD(AddRect, "AddRect(r as CGRectQor)"),
    QOR_METHOD(FillEllipseInRect, "FillEllipseInRect(rect as CGRectQor)"),
    QOR_METHOD(StrokeEllipseInRect, "StrokeEllipseInRect(rect as CGRectQor)"),
    QOR_METHOD(AddEllipseInRect, "AddEllipseInRect(r as CGRectQor)"),
    QOR_METHOD(ConcatCTM, "ConcatCTM(transform as CGAffineTransformQor)"),
    QOR_METHOD(BeginPage, "BeginPage(mediabox as CGRectQor)"),
    QOR_METHOD(PathContainsPoint,
               "PathContainsPoint(point as CGPointQor, mode as integer) as boolean"),
    QOR_METHOD(GetCTM, "GetCTM as CGAffineTransformQor"),
    {RecordFunction(CGContextQor_TextMatrix), RecordFunction(CGContextQor_SetTextMatrix),
     "TextMatrix as CGAffineTransformQor", 0},
    {RecordFunction(CGContextQor_TextPosition), RecordFunction(CGContextQor_SetTextPosition),
     "TextPosition as CGPointQor", 0},
    QOR_METHOD(TextPosition, "GetTextPosition as CGPointQor"),
    QOR_METHOD(GetPathCurrentPoint, "GetPathCurrentPoint as CGPointQor"),
    QOR_METHOD(GetPathBoundingBox, "GetPathBoundingBox as CGRectQor"),
    QOR_METHOD(DrawShading, "DrawShading(shading as CGShadingQor)"),
    QOR_METHOD(SetFillColorSpace, "SetFillColorSpace(colorspace as CGColorSpaceQor)"),
    QOR_METHOD(SetStrokeColorSpace, "SetStrokeColorSpace(colorspace as CGColorSpaceQor)"),
    QOR_METHOD(AddPath, "AddPath(path as CGPathQor)"),
    QOR_METHOD(DrawPicture, "DrawPicture(pic as CGImageQor, rect as CGRectQor)"),
    QOR_METHOD(DrawCGPDFDocument,
               "DrawCGPDFDocument(pdf as CGPDFDocumentQor, rect as CGRectQor, page as integer)"),
    QOR_METHOD(SelectFont, "SelectFont(name as string, size as double, fontencoding as integer)"),
    QOR_METHOD(ShowText, "ShowText(text as string)"),
    QOR_METHOD(ShowTextAtPoint, "ShowTextAtPoint(text as string, x as single, y as single)"),
    QOR_METHOD(SetLineDash,
               "SetLineDash(phase as double, lengths as memoryblock, count as integer)"),
    QOR_METHOD(AddLines, "AddLines(p() as CGPointQor)"),
    QOR_METHOD(AddRects, "AddRects(r() as CGRectQor)"),
};

#undef QOR_METHOD

ConstantRecord kContextConstants[] = {
    {"kCGLineJoinMiter=0"},
    {"kCGLineJoinRound=1"},
    {"kCGLineJoinBevel=2"},
    {"kCGLineCapButt=0"},
    {"kCGLineCapRound=1"},
    {"kCGLineCapSquare=2"},
    {"kCGPathFill=0"},
    {"kCGPathEOFill=1"},
    {"kCGPathStroke=2"},
    {"kCGPathFillStroke=3"},
    {"kCGPathEOFillStroke=4"},
    {"kCGTextFill=0"},
    {"kCGTextStroke=1"},
    {"kCGTextFillStroke=2"},
    {"kCGTextInvisible=3"},
    {"kCGTextFillClip=4"},
    {"kCGTextStrokeClip=5"},
    {"kCGTextFillStrokeClip=6"},
    {"kCGTextClip=7"},
    {"kCGEncodingFontSpecific=0"},
    {"kCGEncodingMacRoman=1"},
    {"kCGInterpolationDefault=0"},
    {"kCGInterpolationNone=1"},
    {"kCGInterpolationLow=2"},
    {"kCGInterpolationHigh=3"},
    {"kCGBlendModeNormal=0"},
    {"kCGBlendModeMultiply=1"},
    {"kCGBlendModeScreen=2"},
    {"kCGBlendModeOverlay=3"},
    {"kCGBlendModeDarken=4"},
    {"kCGBlendModeLighten=5"},
    {"kCGBlendModeColorDodge=6"},
    {"kCGBlendModeColorBurn=7"},
    {"kCGBlendModeSoftLight=8"},
    {"kCGBlendModeHardLight=9"},
    {"kCGBlendModeDifference=10"},
    {"kCGBlendModeExclusion=11"},
    {"kCGBlendModeHue=12"},
    {"kCGBlendModeSaturation=13"},
    {"kCGBlendModeColor=14"},
    {"kCGBlendModeLuminosity=15"},
};
static_assert(std::size(kContextConstants) == 41);

}  // namespace

ClassRecord CGContextQorClass = {
    .name = "CGContextQor",
    .dataSize = sizeof(ContextData),
    .destructor = RecordFunction(CGContextQor_Destructor),
    .properties = kContextProperties,
    .propertyCount = std::size(kContextProperties),
    .methods = kContextMethods,
    .methodCount = std::size(kContextMethods),
    .constants = kContextConstants,
    .constantCount = std::size(kContextConstants),
};
static_assert(std::size(kContextMethods) == 74);

void EndContext(ContextData *context) {
  bool contextReleased = false;
  if (context->release && context->handle != 0) {
    if (context->port != 0) {
      QDEndCGContext(context->port, &context->handle);
      context->port = 0;
    } else {
      CGContextRelease(context->handle);
      contextReleased = true;
    }
  }
  if (context->gWorld != 0) DisposeGWorld(context->gWorld);
  context->gWorld = 0;
  context->handle = 0;
  // A context this object did not release may still draw: its memory stays with it.
  if (context->drawnBlock && contextReleased) {
    REALobject block = context->drawnBlock;
    context->drawnBlock = nullptr;
    REALUnlockObject(block);
  }
}

REALobject NewContextObject(CGContextRef ref, bool release) {
  return NewWrapperObject(CGContextQorClass.name, CGContextQorClass, ref, release);
}

uint32_t WrapperHandleOf(REALobject object, const ClassRecord *dataClass) {
  if (!object) return 0;
  constexpr intptr_t kHostHeaderSize = 24;
  intptr_t offset = dataClass && dataClass->systemUse ? dataClass->systemUse : kHostHeaderSize;
  return reinterpret_cast<const WrapperData *>(reinterpret_cast<const uint8_t *>(object) + offset)
      ->handle;
}
