// The classes, in the order they are registered.
#include "color/Color.h"
#include "context/Context.h"
#include "geometry/Geometry.h"
#include "image/DataProvider.h"
#include "path/CGPathQor.h"
#include "plugin/Registration.h"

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
