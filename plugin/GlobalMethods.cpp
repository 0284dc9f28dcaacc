// The global methods, in the order they are registered.
#include "color/Color.h"
#include "color/ColorSpaceCreators.h"
#include "context/Context.h"
#include "core/TypedRecords.h"
#include "display/Display.h"
#include "geometry/Geometry.h"
#include "image/DataConsumer.h"
#include "image/DataProvider.h"
#include "image/Image.h"
#include "pdf/PDF.h"
#include "pdfoutput/PDFOutput.h"
#include "plugin/Registration.h"
#include "shading/Shading.h"

namespace {

// Host projects call it so that building an application keeps the plug-in in it.
void Global_UseQorCGPlugin() {}

// Binds host-callable global functions to the declarations host code sees; RegisterPlugin hands
// them over one by one, after the classes these signatures name. Parameters in the text must agree
// in order and type with the bound function. CGNewPDFDocumentQor and CGOpenPDFDocumentQor each
// appear twice, told apart by their first parameter: a folderitem or a consumer, a folderitem or a
// provider. The folderitem forms share their functions with the folderitem extension methods, so
// the file must stay first. Adjacent literals join without a separator, so "title as " needs its
// trailing space before "string", or the text would read "asstring".
MethodRecord kGlobalMethods[] = {
    Global<Global_CGShadingCreateAxialQor>(
        "CGShadingCreateAxialQor(colorspace as CGColorSpaceQor, startPoint as CGPointQor, "
        "endPoint as CGPointQor, func as CGFunctionQor, extendStart as boolean, extendEnd as "
        "boolean) as CGShadingQor"),
    Global<Global_CGShadingCreateRadialQor>(
        "CGShadingCreateRadialQor(colorspace as CGColorSpaceQor, startPoint as CGPointQor, "
        "startRadius as single, endPoint as CGPointQor, endRadius as single, func as "
        "CGFunctionQor, extendStart as boolean, extendEnd as boolean) as CGShadingQor"),
    Global<Global_CGNewPDFDocumentWithConsumerQor>(
        "CGNewPDFDocumentQor(consumer as CGDataConsumerQor, MediaBox as CGRectQor, title as "
        "string, author as string, creator as string) as CGContextQor"),
    Global<Global_UseQorCGPlugin>("UseQorCGPlugin"),
    Global<Global_CGCreateImageQor>(
        "CGCreateImageQor(pic as picture, mask as picture) as CGImageQor"),
    Global<Global_CGOpenPDFDocumentQor>(
        "CGOpenPDFDocumentQor(file as folderitem) as CGPDFDocumentQor"),
    Global<Global_CGNewPDFDocumentWithFileQor>(
        "CGNewPDFDocumentQor(file as folderitem, MediaBox as CGRectQor, title as string, author "
        "as string, creator as string) as CGContextQor"),
    Global<Global_CGMakePointQor>("CGMakePointQor(x as single, y as single) as CGPointQor"),
    Global<Global_CGMakeSizeQor>("CGMakeSizeQor(width as single, height as single) as CGSizeQor"),
    Global<Global_CGMakeRectQor>(
        "CGMakeRectQor(left as single, top as single, width as single, height as single) as "
        "CGRectQor"),
    Global<Global_CGPointZeroQor>("CGPointZeroQor as CGPointQor"),
    Global<Global_CGSizeZeroQor>("CGSizeZeroQor as CGSizeQor"),
    Global<Global_CGRectZeroQor>("CGRectZeroQor as CGRectQor"),
    Global<Global_CGRectNullQor>("CGRectNullQor as CGRectQor"),
    Global<Global_CGCreateDataProviderWithStringQor>(
        "CGCreateDataProviderWithStringQor(data as string) as CGDataProviderQor"),
    Global<Global_CGCreateDataProviderWithCFURLQor>(
        "CGCreateDataProviderWithCFURLQor(url as object) as CGDataProviderQor"),
    Global<Global_CGCreateDataConsumerWithCFURLQor>(
        "CGCreateDataConsumerWithCFURLQor(url as object) as CGDataConsumerQor"),
    Global<Global_NewCGColorQor>(
        "NewCGColorQor(colorspace as CGColorSpaceQor, components as memoryblock) as CGColorQor"),
    Global<Global_CGColorSpaceCreateDeviceGrayQor>(
        "CGColorSpaceCreateDeviceGrayQor as CGColorSpaceQor"),
    Global<Global_CGColorSpaceCreateDeviceRGBQor>(
        "CGColorSpaceCreateDeviceRGBQor as CGColorSpaceQor"),
    Global<Global_CGColorSpaceCreateDeviceCMYKQor>(
        "CGColorSpaceCreateDeviceCMYKQor as CGColorSpaceQor"),
    Global<Global_CGColorSpaceCreateCalibratedGrayQor>(
        "CGColorSpaceCreateCalibratedGrayQor(whitePoints as memoryblock, blackPoints as "
        "memoryblock, "
        "gamma as single) as CGColorSpaceQor"),
    Global<Global_CGColorSpaceCreateCalibratedRGBQor>(
        "CGColorSpaceCreateCalibratedRGBQor(whitePoints as memoryblock, blackPoints as "
        "memoryblock, "
        "gamma as memoryblock, matrix as memoryblock) as CGColorSpaceQor"),
    Global<Global_CGColorSpaceCreateLabQor>(
        "CGColorSpaceCreateLabQor(whitePoints as memoryblock, blackPoints as memoryblock, range as "
        "memoryblock) as CGColorSpaceQor"),
    Global<Global_CGColorSpaceCreateICCBasedQor>(
        "CGColorSpaceCreateICCBasedQor(nComponents as integer, range as memoryblock, profile as "
        "CGDataProviderQor, alternateSpace as CGColorSpaceQor) as CGColorSpaceQor"),
    Global<Global_CGColorSpaceCreateIndexedQor>("CGColorSpaceCreateIndexedQor(basespace as "
                                                "CGColorSpaceQor, lastindex as integer, ColorTable "
                                                "as memoryblock) as CGColorSpaceQor"),
    Global<Global_CGColorSpaceCreatePatternQor>(
        "CGColorSpaceCreatePatternQor(basespace as CGColorSpaceQor) as CGColorSpaceQor"),
    Global<Global_CGColorSpaceCreateWithPlatformColorSpaceQor>(
        "CGColorSpaceCreateWithPlatformColorSpaceQor(ColorsyncProfileHandle as integer) as "
        "CGColorSpaceQor"),
    Global<Global_CGCreateImageFromJPEGDataProviderQor>(
        "CGCreateImageFromJPEGDataProviderQor(dataprovider as CGDataProviderQor, decode as "
        "memoryblock, shouldInterpolate as boolean, intent as integer) as CGImageQor"),
    Global<Global_CGCreateImageFromPNGDataProviderQor>(
        "CGCreateImageFromPNGDataProviderQor(dataprovider as CGDataProviderQor, decode as "
        "memoryblock, shouldInterpolate as boolean, intent as integer) as CGImageQor"),
    Global<Global_CGAffineTransformIdentity>("CGAffineTransformIdentity as CGAffineTransformQor"),
    Global<Global_CGAffineTransformMake>("CGAffineTransformMake(a as single, b as single, c as "
                                         "single, d as single, tx as single, ty "
                                         "as single) as CGAffineTransformQor"),
    Global<Global_CGAffineTransformMakeTranslation>(
        "CGAffineTransformMakeTranslation(tx as single, ty as single) as CGAffineTransformQor"),
    Global<Global_CGAffineTransformMakeScale>(
        "CGAffineTransformMakeScale(sx as single, sy as single) as CGAffineTransformQor"),
    Global<Global_CGAffineTransformMakeRotation>(
        "CGAffineTransformMakeRotation(angle as single) as CGAffineTransformQor"),
    Global<Global_CGBitmapContextCreateQor>(
        "CGBitmapContextCreateQor(data as memoryblock, width as integer, height as integer, "
        "bitsPerComponent as integer, bytesPerRow as integer, colorspace as CGColorSpaceQor, "
        "alphaInfo as integer) as CGBitmapContextQor"),
    Global<Global_CGGetDisplaysWithPointQor>(
        "CGGetDisplaysWithPointQor(cgpoint as CGPointQor) as CGDisplayListQor"),
    Global<Global_CGGetDisplaysWithRectQor>(
        "CGGetDisplaysWithRectQor(cgrect as CGRectQor) as CGDisplayListQor"),
    Global<Global_CGGetActiveDisplayList>("CGGetActiveDisplayList as CGDisplayListQor"),
    Global<Global_CGOpenPDFDocumentWithProviderQor>(
        "CGOpenPDFDocumentQor(dataprovider as CGDataProviderQor) as CGPDFDocumentQor"),
};

}  // namespace

// The span takes its length from the array, so a new entry above is registered with no count to
// update. RegisterPlugin loops over it by reference and passes the address of each element, so the
// host gets pointers into static storage that stay valid after the loop ends; iterating over
// copies would hand it the address of a loop local instead. Records go over singly, whatever the
// host version: the three-word form that PrepareMethodList picks for hosts below 5.9 applies to
// the method lists of classes, not to this table.
std::span<MethodRecord> RegisteredGlobalMethods() { return kGlobalMethods; }
