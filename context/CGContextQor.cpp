// CGContextQor: one Quartz context. Nearly every method is a row forwarding to the Quartz call
// of its name (core/Forward.h); the functions here convert what a row cannot. None tests the
// Handle, so a context object without one passes a null context on, which Quartz ignores.
#include <cstdlib>

#include "carbon/MacWindows.h"
#include "color/Color.h"
#include "context/Context.h"
#include "core/TypedRecords.h"
#include "core/WeakLink.h"
#include "geometry/Geometry.h"
#include "host/HostServices.h"
#include "path/CGPathQor.h"
#include "quartz/CGPDFDocument.h"
#include "quartz/CGShading.h"

// Older systems lack these: they are linked weakly and asked for before every call.
#pragma weak CGContextSetBlendMode
#pragma weak CGContextSetAllowsAntialiasing
#pragma weak CGContextReplacePathWithStrokedPath
#pragma weak CGContextFillEllipseInRect
#pragma weak CGContextStrokeEllipseInRect
#pragma weak CGContextAddEllipseInRect
#pragma weak CGContextPathContainsPoint

// The records of classes whose Handle some methods read, linked in with their own code once they
// exist; until then their objects' data is read where a class without a superclass keeps it.
extern ClassRecord CGImageQorClass __attribute__((weak));
// Only the addresses of these weak records are used here, passed on to WrapperHandleOf. The
// address of a weak record that is not linked in is null, so nothing in this file may read a field
// through it.
extern ClassRecord CGPDFDocumentQorClass __attribute__((weak));
extern ClassRecord CGShadingQorClass __attribute__((weak));

namespace {

// Shorthand for the methods below; the reference stays the wrapper's, so no method here releases
// what it gets.
CGContextRef HandleOf(REALobject self) { return ContextWrapper::Handle(self); }

// Turns a Quartz function, given as a template argument, into the address of a ready-made method
// for it, so a table row needs no function written by hand. The weakly linked functions stay out
// of it, because they need a test before the call.
template <auto F>
constexpr auto Forwarded = &Forward<ContextWrapper, F>::Call;

// ---- properties

int32_t CGContextQor_InterpolationQuality(REALobject self, intptr_t) {
  // The returned number is one of the kCGInterpolation constants below, so script code can compare
  // it with them directly.
  return CGContextGetInterpolationQuality(HandleOf(self));
}
void CGContextQor_SetInterpolationQuality(REALobject self, intptr_t, int32_t quality) {
  // The number is passed on untranslated, which works because the kCGInterpolation constants carry
  // Quartz's own values: kCGInterpolationHigh arrives as 3.
  CGContextSetInterpolationQuality(HandleOf(self), quality);
}

void CGContextQor_AddArc(REALobject self, float x, float y, float radius, float startAngle,
                         float endAngle, uint8_t clockwise) {
  // The host's boolean is a byte, while Quartz takes an int flag of 0 or 1. Any nonzero byte
  // becomes 1, so a value of 255 still means clockwise. The angles are in radians, as Quartz
  // expects.
  CGContextAddArc(HandleOf(self), x, y, radius, startAngle, endAngle, clockwise ? 1 : 0);
}

// ---- forwarders to weakly linked functions

void CGContextQor_SetBlendMode(REALobject self, int32_t mode) {
  // Calling a weakly linked function the system lacks would jump to a null address. Where it is
  // missing, the method does nothing and the blend mode stays as it was.
  if (QOR_PLATFORM_HAS(CGContextSetBlendMode)) CGContextSetBlendMode(HandleOf(self), mode);
}
void CGContextQor_SetAllowsAntialiasing(REALobject self, uint8_t allowsAntialiasing) {
  // The test has to guard the call itself, not just the registration: the method is in the table
  // on older systems too, and is a silent no-op there.
  if (QOR_PLATFORM_HAS(CGContextSetAllowsAntialiasing))
    CGContextSetAllowsAntialiasing(HandleOf(self), allowsAntialiasing != 0);
}
void CGContextQor_ReplacePathWithStrokedPath(REALobject self) {
  // Without the system function the current path stays unstroked, so a later fill paints the
  // original outline's interior.
  if (QOR_PLATFORM_HAS(CGContextReplacePathWithStrokedPath))
    CGContextReplacePathWithStrokedPath(HandleOf(self));
}
void CGContextQor_FillEllipseInRect(REALobject self, REALobject rect) {
  CGRect r;
  // From fills r only when it returns true, so it is tested first and r is never read
  // uninitialised. Either failure, an unusable rect or a missing function, draws nothing.
  if (RectValue::From(rect, &r) && QOR_PLATFORM_HAS(CGContextFillEllipseInRect))
    CGContextFillEllipseInRect(HandleOf(self), r);
}
void CGContextQor_StrokeEllipseInRect(REALobject self, REALobject rect) {
  CGRect r;
  // The same two conditions as for filling; the ellipse is stroked with the line settings current
  // in the context.
  if (RectValue::From(rect, &r) && QOR_PLATFORM_HAS(CGContextStrokeEllipseInRect))
    CGContextStrokeEllipseInRect(HandleOf(self), r);
}
void CGContextQor_AddEllipseInRect(REALobject self, REALobject rect) {
  CGRect r;
  // This one only extends the current path. When the rect does not convert or the function is
  // missing, the path is left unchanged and nothing signals it to the caller.
  if (RectValue::From(rect, &r) && QOR_PLATFORM_HAS(CGContextAddEllipseInRect))
    CGContextAddEllipseInRect(HandleOf(self), r);
}
uint8_t CGContextQor_PathContainsPoint(REALobject self, REALobject point, int32_t mode) {
  CGPoint p;
  // False has three causes: the point lies outside the path, the point object did not convert, or
  // the system lacks the function. The caller cannot tell them apart.
  if (!PointValue::From(point, &p) || !QOR_PLATFORM_HAS(CGContextPathContainsPoint)) return false;
  // mode takes the kCGPath constants, and decides what counts as inside: with kCGPathFill (0) the
  // winding rule applies, with kCGPathEOFill (1) the even-odd rule.
  return CGContextPathContainsPoint(HandleOf(self), p, mode);
}

// A page is begun even without a media box: the context then picks its own.
void CGContextQor_BeginPage(REALobject self, REALobject mediaBox) {
  CGRect r;
  // r lives on this stack frame, which is enough because Quartz needs the box only during the
  // call. A null pointer, not an empty rectangle, is what tells Quartz that no box was given.
  CGContextBeginPage(HandleOf(self), RectValue::From(mediaBox, &r) ? &r : nullptr);
}

// Assigning the text position takes a point object; nil leaves the position as it is.
void CGContextQor_SetTextPosition(REALobject self, REALobject point) {
  CGPoint p;
  // Serves as the setter half of the TextPosition row; the getter half is a plain forwarder. It is
  // written by hand because Quartz takes the two coordinates separately, not as a CGPoint.
  if (PointValue::From(point, &p)) CGContextSetTextPosition(HandleOf(self), p.x, p.y);
}

// ---- other wrapper objects, read for their Handle

void CGContextQor_DrawShading(REALobject self, REALobject shading) {
  // CGShadingQor objects are read through their class record rather than a wrapper type, and an
  // object that yields no shading is skipped before Quartz is called.
  CGShadingRef ref = WrapperHandleOf(shading, &CGShadingQorClass);
  if (ref) CGContextDrawShading(HandleOf(self), ref);
}
void CGContextQor_SetFillColorSpace(REALobject self, REALobject colorspace) {
  CGContextSetFillColorSpace(HandleOf(self), ColorSpaceWrapper::Handle(colorspace));
}
void CGContextQor_SetStrokeColorSpace(REALobject self, REALobject colorspace) {
  CGContextSetStrokeColorSpace(HandleOf(self), ColorSpaceWrapper::Handle(colorspace));
}
void CGContextQor_AddPath(REALobject self, REALobject path) {
  CGContextAddPath(HandleOf(self), PathWrapper::Handle(path));
}
void CGContextQor_DrawPicture(REALobject self, REALobject image, REALobject rect) {
  CGRect r;
  // The rect is converted first, and both arguments must be present before the image's handle is
  // read, so a nil image or rect leaves the context untouched.
  if (!RectValue::From(rect, &r) || !image) return;
  CGContextDrawImage(HandleOf(self), r, WrapperHandleOf(image, &CGImageQorClass));
}
void CGContextQor_DrawCGPDFDocument(REALobject self, REALobject pdf, REALobject rect,
                                    int32_t page) {
  CGRect r;
  // As in DrawPicture, a missing rect or document ends the method before any handle is read. The
  // page number then goes to Quartz as the caller gave it.
  if (!RectValue::From(rect, &r) || !pdf) return;
  CGContextDrawPDFDocument(HandleOf(self), r, WrapperHandleOf(pdf, &CGPDFDocumentQorClass), page);
}

// ---- text: the string's stored bytes, interpreted in the encoding SelectFont chose

void CGContextQor_SelectFont(REALobject self, REALstring name, double size, int32_t encoding) {
  // Quartz reads the font name as a C string, up to its first zero byte. A name without text is
  // replaced by the empty string so that Quartz is not handed a null pointer.
  const char *text = HostStringText(name);
  CGContextSelectFont(HandleOf(self), text ? text : "", static_cast<CGFloat>(size), encoding);
}
void CGContextQor_ShowText(REALobject self, REALstring text) {
  const char *bytes = HostStringText(text);
  // The length is passed separately, so the text does not depend on a terminating zero. It must
  // count bytes, not characters, since Quartz takes a byte count.
  CGContextShowText(HandleOf(self), bytes ? bytes : "", HostStringLength(text));
}
void CGContextQor_ShowTextAtPoint(REALobject self, REALstring text, float x, float y) {
  const char *bytes = HostStringText(text);
  // Unlike ShowText, a string without text skips the call altogether, so the text position is not
  // moved to x, y in that case.
  if (bytes) CGContextShowTextAtPoint(HandleOf(self), x, y, bytes, HostStringLength(text));
}

// Quartz reads count floats from the block: never more than an owned block holds. A view of
// foreign memory has no known size and is read as the caller says.
void CGContextQor_SetLineDash(REALobject self, double phase, REALmemoryBlock lengths,
                              int32_t count) {
  // The block is read in place as an array of CGFloat, so the script must store its dash lengths
  // in that format, one after another from offset 0.
  const CGFloat *array =
      lengths ? static_cast<const CGFloat *>(memoryBlockGetPtr(lengths)) : nullptr;
  // This comes before the cast to size_t below, which would turn -1 into an enormous count. A
  // count of 0 gives a solid line.
  if (count < 0) count = 0;
  // The value -1 stands for a size that is not known, and also covers a nil block; both skip the
  // limit on the next line.
  int32_t size = lengths ? MemoryBlockSize(lengths) : -1;
  // The division rounds down, so a partial float at the end is left out. With a 4-byte CGFloat, a
  // 10-byte block holds 2 lengths, and a count of 5 becomes 2. The int32_t casts keep the
  // comparison signed.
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
  // This is the last index, not the number of elements: an array of four elements gives 3, and an
  // empty one gives a negative value and returns here without touching the path.
  int32_t upperBound = RuntimeUBound(array);
  if (upperBound < 0) return;
  // Sized for the case that each element converts. The cast comes before the addition, so the + 1
  // is done in size_t and cannot overflow int32_t.
  auto *values = static_cast<Value *>(std::calloc(size_t(upperBound) + 1, sizeof(Value)));
  if (!values) return;
  size_t count = 0;
  // index walks the array while count walks the buffer, so the results stay packed. For the
  // elements A, nil, B, with A and B convertible, A lands in slot 0 and B in slot 1, and add
  // receives a count of 2.
  for (int32_t index = 0; index <= upperBound; ++index) {
    REALobject element = RuntimeDirectReadObjectArray(array, index);
    // A nil element carries no reference, so skipping ahead of the unlock below leaks nothing.
    if (!element) continue;
    // count moves on only after a success; a slot whose conversion failed is reused by the next
    // element.
    if (convert(element, &values[count])) ++count;
    // The value has been copied into the buffer by now, so the object is no longer needed. The
    // unlock runs whether or not the conversion succeeded.
    REALUnlockObject(element);
  }
  // When nothing converted, Quartz is not called and the current path stays as it is.
  if (count > 0) add(ContextWrapper::Handle(self), values, count);
  std::free(values);
}

// Quartz starts a new subpath at the first point and joins the rest in order. A skipped element
// therefore leaves no gap: A, nil, B gives one line from A to B.
void CGContextQor_AddLines(REALobject self, REALarray points) {
  AddConvertedElements<CGPoint>(self, points, PointValue::From, CGContextAddLines);
}
// Each rectangle becomes a closed subpath of its own, so a skipped element has no effect on its
// neighbours.
void CGContextQor_AddRects(REALobject self, REALarray rects) {
  AddConvertedElements<CGRect>(self, rects, RectValue::From, CGContextAddRects);
}

// The cleanup lives in EndContext, outside this file's private namespace, because
// CGPictureContextQor also runs it when its sized constructor replaces a context.
void CGContextQor_Destructor(REALobject self) { EndContext(ContextWrapper::DataOf(self)); }

PropertyRecord kContextProperties[] = {
    QOR_WRAPPER_PROPERTIES,
    Property<CGContextQor_InterpolationQuality, CGContextQor_SetInterpolationQuality>(
        "InterpolationQuality", "Integer"),
};

// Each declaration must agree with its function's parameters after self, in order and type: single
// with float, double with double, integer with int32_t, boolean with uint8_t. Most take single,
// but SelectFont's size and SetLineDash's phase are double, so copying a row needs care. Rows made
// with MethodWithSetter can also be assigned to; TextPosition shares its getter with the plain
// GetTextPosition row.
MethodRecord kContextMethods[] = {
    Method<Forwarded<CGContextSaveGState>>("SaveGState"),
    Method<Forwarded<CGContextRestoreGState>>("RestoreGState"),
    Method<Forwarded<CGContextScaleCTM>>("ScaleCTM(sx as single, sy as single)"),
    Method<Forwarded<CGContextTranslateCTM>>("TranslateCTM(tx as single, ty as single)"),
    Method<Forwarded<CGContextRotateCTM>>("RotateCTM(angle as single)"),
    Method<Forwarded<CGContextSetLineWidth>>("SetLineWidth(width as single)"),
    Method<Forwarded<CGContextSetLineCap>>("SetLineCap(cap as integer)"),
    Method<Forwarded<CGContextSetLineJoin>>("SetLineJoin(join as integer)"),
    Method<Forwarded<CGContextSetMiterLimit>>("SetMiterLimit(limit as single)"),
    Method<Forwarded<CGContextSetFlatness>>("SetFlatness(flatness as single)"),
    Method<Forwarded<CGContextSetAlpha>>("SetAlpha(alpha as single)"),
    Method<Forwarded<CGContextBeginPath>>("BeginPath"),
    Method<Forwarded<CGContextMoveToPoint>>("MoveToPoint(x as single, y as single)"),
    Method<Forwarded<CGContextAddLineToPoint>>("AddLineToPoint(x as single, y as single)"),
    Method<Forwarded<CGContextAddCurveToPoint>>(
        "AddCurveToPoint(cp1x as single, cp1y as single, cp2x as single, cp2y as single, x as "
        "single, y as single)"),
    Method<Forwarded<CGContextAddQuadCurveToPoint>>(
        "AddQuadCurveToPoint(cpx as single, cpy as single, x as single, y as single)"),
    Method<Forwarded<CGContextAddArcToPoint>>(
        "AddArcToPoint(x1 as single, y1 as single, x2 as single, y2 as single, radius as single)"),
    Method<CGContextQor_AddArc>(
        "AddArc(x as single, y as single, radius as single, startangle as single, endangle as "
        "single, clockwise as boolean)"),
    Method<Forwarded<CGContextClosePath>>("ClosePath"),
    Method<Forwarded<CGContextIsPathEmpty>>("IsPathEmpty as boolean"),
    Method<Forwarded<CGContextFillPath>>("FillPath"),
    Method<Forwarded<CGContextEOFillPath>>("EOFillPath"),
    Method<Forwarded<CGContextStrokePath>>("StrokePath"),
    Method<Forwarded<CGContextDrawPath>>("DrawPath(mode as integer)"),
    Method<Forwarded<CGContextClip>>("Clip"),
    Method<Forwarded<CGContextEOClip>>("EOClip"),
    Method<Forwarded<CGContextSetGrayFillColor>>(
        "SetGrayFillColor(gray as single, alpha as single)"),
    Method<Forwarded<CGContextSetRGBFillColor>>(
        "SetRGBFillColor(red as single, green as single, blue as single, alpha as single)"),
    Method<Forwarded<CGContextSetCMYKFillColor>>(
        "SetCMYKFillColor(cyan as single, magenta as single, yellow as single, black as single, "
        "alpha as single)"),
    Method<Forwarded<CGContextSetGrayStrokeColor>>(
        "SetGrayStrokeColor(gray as single, alpha as single)"),
    Method<Forwarded<CGContextSetRGBStrokeColor>>(
        "SetRGBStrokeColor(red as single, green as single, blue as single, alpha as single)"),
    Method<Forwarded<CGContextSetCMYKStrokeColor>>(
        "SetCMYKStrokeColor(cyan as single, magenta as single, yellow as single, black as "
        "single, alpha as single)"),
    Method<Forwarded<CGContextSetRenderingIntent>>("SetRenderingIntent(intent as integer)"),
    Method<Forwarded<CGContextSetCharacterSpacing>>("SetCharacterSpacing(spacing as single)"),
    Method<Forwarded<CGContextSetTextDrawingMode>>("SetTextDrawingMode(mode as integer)"),
    Method<Forwarded<CGContextSetFontSize>>("SetFontSize(size as single)"),
    Method<Forwarded<CGContextSetShouldAntialias>>(
        "SetShouldAntialias(shouldAntialias as boolean)"),
    Method<Forwarded<CGContextSetShouldSmoothFonts>>(
        "SetShouldSmoothFonts(shouldSmoothFonts as boolean)"),
    Method<Forwarded<CGContextEndPage>>("EndPage"),
    Method<Forwarded<CGContextFlush>>("Flush"),
    Method<Forwarded<CGContextSynchronize>>("Synchronize"),
    Method<CGContextQor_SetBlendMode>("SetBlendMode(BlendMode as integer)"),
    Method<CGContextQor_SetAllowsAntialiasing>(
        "SetAllowsAntialiasing(allowsAntialiasing as boolean)"),
    Method<CGContextQor_ReplacePathWithStrokedPath>("ReplacePathWithStrokedPath"),
    Method<Forwarded<CGContextFillRect>>("FillRect(rect as CGRectQor)"),
    Method<Forwarded<CGContextStrokeRect>>("StrokeRect(rect as CGRectQor)"),
    Method<Forwarded<CGContextStrokeRectWithWidth>>(
        "StrokeRectWithWidth(rect as CGRectQor, width as single)"),
    Method<Forwarded<CGContextClearRect>>("ClearRect(rect as CGRectQor)"),
    Method<Forwarded<CGContextClipToRect>>("ClipToRect(rect as CGRectQor)"),
    Method<Forwarded<CGContextAddRect>>("AddRect(r as CGRectQor)"),
    Method<CGContextQor_FillEllipseInRect>("FillEllipseInRect(rect as CGRectQor)"),
    Method<CGContextQor_StrokeEllipseInRect>("StrokeEllipseInRect(rect as CGRectQor)"),
    Method<CGContextQor_AddEllipseInRect>("AddEllipseInRect(r as CGRectQor)"),
    Method<Forwarded<CGContextConcatCTM>>("ConcatCTM(transform as CGAffineTransformQor)"),
    Method<CGContextQor_BeginPage>("BeginPage(mediabox as CGRectQor)"),
    Method<CGContextQor_PathContainsPoint>(
        "PathContainsPoint(point as CGPointQor, mode as integer) as boolean"),
    Method<Forwarded<CGContextGetCTM>>("GetCTM as CGAffineTransformQor"),
    MethodWithSetter<Forwarded<CGContextGetTextMatrix>, Forwarded<CGContextSetTextMatrix>>(
        "TextMatrix as CGAffineTransformQor"),
    MethodWithSetter<Forwarded<CGContextGetTextPosition>, CGContextQor_SetTextPosition>(
        "TextPosition as CGPointQor"),
    Method<Forwarded<CGContextGetTextPosition>>("GetTextPosition as CGPointQor"),
    Method<Forwarded<CGContextGetPathCurrentPoint>>("GetPathCurrentPoint as CGPointQor"),
    Method<Forwarded<CGContextGetPathBoundingBox>>("GetPathBoundingBox as CGRectQor"),
    Method<CGContextQor_DrawShading>("DrawShading(shading as CGShadingQor)"),
    Method<CGContextQor_SetFillColorSpace>("SetFillColorSpace(colorspace as CGColorSpaceQor)"),
    Method<CGContextQor_SetStrokeColorSpace>("SetStrokeColorSpace(colorspace as CGColorSpaceQor)"),
    Method<CGContextQor_AddPath>("AddPath(path as CGPathQor)"),
    Method<CGContextQor_DrawPicture>("DrawPicture(pic as CGImageQor, rect as CGRectQor)"),
    Method<CGContextQor_DrawCGPDFDocument>(
        "DrawCGPDFDocument(pdf as CGPDFDocumentQor, rect as CGRectQor, page as integer)"),
    Method<CGContextQor_SelectFont>(
        "SelectFont(name as string, size as double, fontencoding as integer)"),
    Method<CGContextQor_ShowText>("ShowText(text as string)"),
    Method<CGContextQor_ShowTextAtPoint>(
        "ShowTextAtPoint(text as string, x as single, y as single)"),
    Method<CGContextQor_SetLineDash>(
        "SetLineDash(phase as double, lengths as memoryblock, count as integer)"),
    Method<CGContextQor_AddLines>("AddLines(p() as CGPointQor)"),
    Method<CGContextQor_AddRects>("AddRects(r() as CGRectQor)"),
};

// Each entry is one "name=value" string. The numbers must equal Quartz's enum values, since the
// methods hand them over untranslated: kCGBlendModeMultiply reaches CGContextSetBlendMode as 1.
// The groups reuse the same numbers, so a constant has meaning only with the method it belongs to.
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

}  // namespace

// CGBitmapContextQor names this class as its superclass by string, so a change of the name here
// has to be made there too. The destructor given here ends the contexts of the derived classes as
// well.
ClassRecord CGContextQorClass = ContextWrapper::MakeRecord({
    .name = "CGContextQor",
    .destructor = CGContextQor_Destructor,
    .properties = kContextProperties,
    .methods = kContextMethods,
    .constants = kContextConstants,
});

// Gives up what the record holds, in a fixed order: the context, then the offscreen, then the
// memory block. It leaves handle and gWorld at 0, so it may run again on the same record, as
// happens when CGPictureContextQor's sized constructor calls it and the destructor follows later.
void EndContext(ContextData *context) {
  bool contextReleased = false;
  // Without the release flag the context is only forgotten, not released. The flag itself is never
  // cleared here; the test of the handle is what prevents a second release.
  if (context->release && context->handle != 0) {
    if (context->port != 0) {
      // A context begun on a QuickDraw port has to be ended with this call, which takes the port
      // as well, and not with CGContextRelease. contextReleased stays false on this path.
      QDEndCGContext(context->port, &context->handle);
      context->port = 0;
    } else {
      CGContextRelease(context->handle);
      contextReleased = true;
    }
  }
  // The offscreen goes after the context that draws into it. Whatever gWorld holds now is
  // disposed, including one swapped in through GWorldHandle; after a detach it is 0 and nothing is
  // disposed.
  if (context->gWorld != 0) DisposeGWorld(context->gWorld);
  context->gWorld = 0;
  // Cleared on each path, so that a method called later passes a null context rather than one
  // already given up.
  context->handle = 0;
  // A context this object did not release may still draw: its memory stays with it.
  if (context->drawnBlock && contextReleased) {
    REALobject block = context->drawnBlock;
    // The field is cleared before the unlock, so the record does not point at a block whose
    // reference is gone. The unlock balances the REALLockObject made when the bitmap context was
    // created.
    context->drawnBlock = nullptr;
    REALUnlockObject(block);
  }
}
