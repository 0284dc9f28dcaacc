// Placeholders: every function here does nothing until the drawing engine fills it in.
#include "quartz/CGContextPending.h"

extern "C" {

void CGContextDrawPDFDocument(CGContextRef, CGRect, CGPDFDocumentRef, int) {}
void CGContextDrawShading(CGContextRef, CGShadingRef) {}

}  // extern "C"
