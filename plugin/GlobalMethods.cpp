// The global methods, in the order they are registered:
//    1 CGShadingCreateAxialQor            21 CGColorSpaceCreateDeviceCMYKQor
//    2 CGShadingCreateRadialQor           22 CGColorSpaceCreateCalibratedGrayQor
//    3 CGNewPDFDocumentQor (consumer)     23 CGColorSpaceCreateCalibratedRGBQor
//    4 UseQorCGPlugin                     24 CGColorSpaceCreateLabQor
//    5 CGCreateImageQor                   25 CGColorSpaceCreateICCBasedQor
//    6 CGOpenPDFDocumentQor (file)        26 CGColorSpaceCreateIndexedQor
//    7 CGNewPDFDocumentQor (file)         27 CGColorSpaceCreatePatternQor
//    8 CGMakePointQor                     28 CGColorSpaceCreateWithPlatformColorSpaceQor
//    9 CGMakeSizeQor                      29 CGCreateImageFromJPEGDataProviderQor
//   10 CGMakeRectQor                      30 CGCreateImageFromPNGDataProviderQor
//   11 CGPointZeroQor                     31 CGAffineTransformIdentity
//   12 CGSizeZeroQor                      32 CGAffineTransformMake
//   13 CGRectZeroQor                      33 CGAffineTransformMakeTranslation
//   14 CGRectNullQor                      34 CGAffineTransformMakeScale
//   15 CGCreateDataProviderWithStringQor  35 CGAffineTransformMakeRotation
//   16 CGCreateDataProviderWithCFURLQor   36 CGBitmapContextCreateQor
//   17 CGCreateDataConsumerWithCFURLQor   37 CGGetDisplaysWithPointQor
//   18 NewCGColorQor                      38 CGGetDisplaysWithRectQor
//   19 CGColorSpaceCreateDeviceGrayQor    39 CGGetActiveDisplayList
//   20 CGColorSpaceCreateDeviceRGBQor     40 CGOpenPDFDocumentQor (data provider)
// A method that exists takes its place in that order here.
#include "color/CGColorQor.h"
#include "color/Color.h"
#include "color/ColorSpaceCreators.h"
#include "context/Context.h"
#include "geometry/Geometry.h"
#include "image/DataProvider.h"
#include "plugin/Registration.h"

namespace {

// Host projects call it so that building an application keeps the plug-in in it.
void Global_UseQorCGPlugin() {}

MethodRecord kGlobalMethods[] = {
    {RecordFunction(Global_UseQorCGPlugin), nullptr, "UseQorCGPlugin"},
    {RecordFunction(Global_CGMakePointQor), nullptr,
     "CGMakePointQor(x as single, y as single) as CGPointQor"},
    {RecordFunction(Global_CGMakeSizeQor), nullptr,
     "CGMakeSizeQor(width as single, height as single) as CGSizeQor"},
    {RecordFunction(Global_CGMakeRectQor), nullptr,
     "CGMakeRectQor(left as single, top as single, width as single, height as single) as "
     "CGRectQor"},
    {RecordFunction(Global_CGPointZeroQor), nullptr, "CGPointZeroQor as CGPointQor"},
    {RecordFunction(Global_CGSizeZeroQor), nullptr, "CGSizeZeroQor as CGSizeQor"},
    {RecordFunction(Global_CGRectZeroQor), nullptr, "CGRectZeroQor as CGRectQor"},
    {RecordFunction(Global_CGRectNullQor), nullptr, "CGRectNullQor as CGRectQor"},
    {RecordFunction(Global_CGCreateDataProviderWithStringQor), nullptr,
     "CGCreateDataProviderWithStringQor(data as string) as CGDataProviderQor"},
    {RecordFunction(Global_CGCreateDataProviderWithCFURLQor), nullptr,
     "CGCreateDataProviderWithCFURLQor(url as object) as CGDataProviderQor"},
    {RecordFunction(Global_NewCGColorQor), nullptr,
     "NewCGColorQor(colorspace as CGColorSpaceQor, components as memoryblock) as CGColorQor"},
    {RecordFunction(Global_CGColorSpaceCreateDeviceGrayQor), nullptr,
     "CGColorSpaceCreateDeviceGrayQor as CGColorSpaceQor"},
    {RecordFunction(Global_CGColorSpaceCreateDeviceRGBQor), nullptr,
     "CGColorSpaceCreateDeviceRGBQor as CGColorSpaceQor"},
    {RecordFunction(Global_CGColorSpaceCreateDeviceCMYKQor), nullptr,
     "CGColorSpaceCreateDeviceCMYKQor as CGColorSpaceQor"},
    {RecordFunction(Global_CGColorSpaceCreateCalibratedGrayQor), nullptr,
     "CGColorSpaceCreateCalibratedGrayQor(whitePoints as memoryblock, blackPoints as memoryblock, "
     "gamma as single) as CGColorSpaceQor"},
    {RecordFunction(Global_CGColorSpaceCreateCalibratedRGBQor), nullptr,
     "CGColorSpaceCreateCalibratedRGBQor(whitePoints as memoryblock, blackPoints as memoryblock, "
     "gamma as memoryblock, matrix as memoryblock) as CGColorSpaceQor"},
    {RecordFunction(Global_CGColorSpaceCreateLabQor), nullptr,
     "CGColorSpaceCreateLabQor(whitePoints as memoryblock, blackPoints as memoryblock, range as "
     "memoryblock) as CGColorSpaceQor"},
    {RecordFunction(Global_CGColorSpaceCreateICCBasedQor), nullptr,
     "CGColorSpaceCreateICCBasedQor(nComponents as integer, range as memoryblock, profile as "
     "CGDataProviderQor, alternateSpace as CGColorSpaceQor) as CGColorSpaceQor"},
    {RecordFunction(Global_CGColorSpaceCreateIndexedQor), nullptr,
     "CGColorSpaceCreateIndexedQor(basespace as CGColorSpaceQor, lastindex as integer, ColorTable "
     "as memoryblock) as CGColorSpaceQor"},
    {RecordFunction(Global_CGColorSpaceCreatePatternQor), nullptr,
     "CGColorSpaceCreatePatternQor(basespace as CGColorSpaceQor) as CGColorSpaceQor"},
    {RecordFunction(Global_CGColorSpaceCreateWithPlatformColorSpaceQor), nullptr,
     "CGColorSpaceCreateWithPlatformColorSpaceQor(ColorsyncProfileHandle as integer) as "
     "CGColorSpaceQor"},
    {RecordFunction(Global_CGAffineTransformIdentity), nullptr,
     "CGAffineTransformIdentity as CGAffineTransformQor"},
    {RecordFunction(Global_CGAffineTransformMake), nullptr,
     "CGAffineTransformMake(a as single, b as single, c as single, d as single, tx as single, ty "
     "as single) as CGAffineTransformQor"},
    {RecordFunction(Global_CGAffineTransformMakeTranslation), nullptr,
     "CGAffineTransformMakeTranslation(tx as single, ty as single) as CGAffineTransformQor"},
    {RecordFunction(Global_CGAffineTransformMakeScale), nullptr,
     "CGAffineTransformMakeScale(sx as single, sy as single) as CGAffineTransformQor"},
    {RecordFunction(Global_CGAffineTransformMakeRotation), nullptr,
     "CGAffineTransformMakeRotation(angle as single) as CGAffineTransformQor"},
    {RecordFunction(Global_CGBitmapContextCreateQor), nullptr,
     "CGBitmapContextCreateQor(data as memoryblock, width as integer, height as integer, "
     "bitsPerComponent as integer, bytesPerRow as integer, colorspace as CGColorSpaceQor, "
     "alphaInfo as integer) as CGBitmapContextQor"},
};

}  // namespace

std::span<MethodRecord> RegisteredGlobalMethods() { return kGlobalMethods; }
