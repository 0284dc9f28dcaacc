// The classes, in the order they are registered.
#include "color/Color.h"
#include "context/Context.h"
#include "geometry/Geometry.h"
#include "image/DataConsumer.h"
#include "image/DataProvider.h"
#include "image/Image.h"
#include "path/CGPathQor.h"
#include "plugin/Registration.h"
#include "window/Window.h"

namespace {

ClassRow kRegisteredClasses[] = {
    {&CGPointQorClass},          {&CGSizeQorClass},       {&CGAffineTransformQorClass},
    {&CGDataProviderQorClass},   {&CGColorSpaceQorClass}, {&CGRectQorClass},
    {&CGImageQorClass},          {&CGColorQorClass},      {&CGContextQorClass},
    {&OverlayWindowQorClass},
    {&CGBitmapContextQorClass},  {&CGPictureContextQorClass}, {&CGDataConsumerQorClass},
    {&CGPathQorClass},           {&CGMutablePathQorClass},
    {&WindowExtensionClass, RegisterAs::Extension},
    {&ApplicationExtensionClass, RegisterAs::Extension},
    {&GraphicsExtensionClass, RegisterAs::Extension},
};

}  // namespace

std::span<ClassRow> RegisteredClasses() { return kRegisteredClasses; }
