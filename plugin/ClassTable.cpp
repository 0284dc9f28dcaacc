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

#include "color/CGColorQor.h"
#include "color/Color.h"
#include "context/Context.h"
#include "geometry/Geometry.h"
#include "image/DataProvider.h"
#include "plugin/Registration.h"
#include "shading/CGPathQor.h"

namespace {

ClassRow kRegisteredClasses[] = {
    {&CGPointQorClass, RegisterAs::Class},
    {&CGSizeQorClass, RegisterAs::Class},
    {&CGAffineTransformQorClass, RegisterAs::Class},
    {&CGDataProviderQorClass, RegisterAs::Class},
    {&CGColorSpaceQorClass, RegisterAs::Class},
    {&CGRectQorClass, RegisterAs::Class},
    {&CGColorQorClass, RegisterAs::Class},
    {&CGContextQorClass, RegisterAs::Class},
    {&CGBitmapContextQorClass, RegisterAs::Class},
    {&CGPictureContextQorClass, RegisterAs::Class},
    {&CGPathQorClass, RegisterAs::Class},
    {&CGMutablePathQorClass, RegisterAs::Class},
};

}  // namespace

std::span<ClassRow> RegisteredClasses() { return kRegisteredClasses; }
