// The order of registration, fixed by what host projects expect to find:
//   CGPDFDocumentQor, CGPDFPageQor, CGPDFDictionaryQor, CGPDFStringQor, CGPDFObjectQor,
//   CGPDFDictionaryListQor, CGPDFArrayQor, CGPDFStreamQor, CGPointQor, CGSizeQor,
//   CGAffineTransformQor, CGDataProviderQor, CGColorSpaceQor, CGRectQor, CGImageQor, CGColorQor,
//   CGContextQor, OverlayWindowQor, CGBitmapContextQor, CGPictureContextQor, CGDataConsumerQor,
//   CGPSConverterQor, CGShadingQor, CGFunctionQor, CGPathQor, CGMutablePathQor;
//   the extensions of "window", "application", "graphics", "folderitem";
//   CGDisplayTransferFormulaQor, CGDisplayQor, CGDisplayListQor.
// A class that exists takes its place in that order here.
#include <iterator>

#include "geometry/Geometry.h"
#include "plugin/Registration.h"

namespace {

ClassRow kRegisteredClasses[] = {
    {&CGPointQorClass, RegisterAs::Class},
    {&CGSizeQorClass, RegisterAs::Class},
    {&CGAffineTransformQorClass, RegisterAs::Class},
    {&CGRectQorClass, RegisterAs::Class},
};

}  // namespace

std::span<ClassRow> RegisteredClasses() { return kRegisteredClasses; }
