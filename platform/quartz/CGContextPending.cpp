// Placeholders: every function here does nothing until the drawing engine fills it in.
#include "quartz/CGContextPending.h"

extern "C" {

void CGContextSetCharacterSpacing(CGContextRef, CGFloat) {}
void CGContextSetTextDrawingMode(CGContextRef, CGTextDrawingMode) {}
void CGContextSetFontSize(CGContextRef, CGFloat) {}
void CGContextSetShouldSmoothFonts(CGContextRef, bool) {}
void CGContextSelectFont(CGContextRef, const char *, CGFloat, CGTextEncoding) {}
void CGContextShowText(CGContextRef, const char *, size_t) {}
void CGContextShowTextAtPoint(CGContextRef, CGFloat, CGFloat, const char *, size_t) {}
CGAffineTransform CGContextGetTextMatrix(CGContextRef) { return CGAffineTransformIdentity; }
void CGContextSetTextMatrix(CGContextRef, CGAffineTransform) {}
CGPoint CGContextGetTextPosition(CGContextRef) { return CGPointZero; }
void CGContextSetTextPosition(CGContextRef, CGFloat, CGFloat) {}

void CGContextDrawImage(CGContextRef, CGRect, CGImageRef) {}
void CGContextDrawPDFDocument(CGContextRef, CGRect, CGPDFDocumentRef, int) {}
void CGContextDrawShading(CGContextRef, CGShadingRef) {}
void CGContextAddPath(CGContextRef, CGPathRef) {}

OSStatus QDEndCGContext(CGrafPtr, CGContextRef *context) {
  if (context) *context = 0;
  return noErr;
}

}  // extern "C"
