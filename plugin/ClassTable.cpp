// The classes, in the order they are registered.
#include "color/Color.h"
#include "context/Context.h"
#include "display/Display.h"
#include "geometry/Geometry.h"
#include "image/DataConsumer.h"
#include "image/DataProvider.h"
#include "image/Image.h"
#include "path/CGPathQor.h"
#include "pdf/PDF.h"
#include "plugin/Registration.h"
#include "postscript/PSConverter.h"
#include "shading/Shading.h"
#include "window/Window.h"

namespace {

// Drives class registration: RegisterPlugin walks these rows from top to bottom, settles each
// record's method list, then registers it as a class, or as an extension of a host class where the
// row says RegisterAs::Extension. The array isn't const because PrepareMethodList keeps the
// four-word list, and for older hosts a three-word copy, in the row itself.
ClassRow kRegisteredClasses[] = {
    {&CGPDFDocumentQorClass},
    {&CGPDFPageQorClass},
    {&CGPDFDictionaryQorClass},
    {&CGPDFStringQorClass},
    {&CGPDFObjectQorClass},
    {&CGPDFDictionaryListQorClass},
    {&CGPDFArrayQorClass},
    {&CGPDFStreamQorClass},
    {&CGPointQorClass},
    {&CGSizeQorClass},
    {&CGAffineTransformQorClass},
    {&CGDataProviderQorClass},
    {&CGColorSpaceQorClass},
    {&CGRectQorClass},
    {&CGImageQorClass},
    {&CGColorQorClass},
    {&CGContextQorClass},
    {&OverlayWindowQorClass},
    {&CGBitmapContextQorClass},
    {&CGPictureContextQorClass},
    {&CGDataConsumerQorClass},
    {&CGPSConverterQorClass},
    {&CGShadingQorClass},
    {&CGFunctionQorClass},
    {&CGPathQorClass},
    {&CGMutablePathQorClass},
    {&WindowExtensionClass, RegisterAs::Extension},
    {&ApplicationExtensionClass, RegisterAs::Extension},
    {&GraphicsExtensionClass, RegisterAs::Extension},
    {&FolderItemExtensionClass, RegisterAs::Extension},
    {&CGDisplayTransferFormulaQorClass},
    {&CGDisplayQorClass},
    {&CGDisplayListQorClass},
};

}  // namespace

// The span views the static array, not a copy, so lists kept in a row are found again if
// REALPluginMain runs a second time.
std::span<ClassRow> RegisteredClasses() { return kRegisteredClasses; }
