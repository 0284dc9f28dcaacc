// CGColorSpaceQor: one Quartz colour space, and the creators of the device spaces.
#include "color/Color.h"
#include "core/TypedRecords.h"

namespace {

int32_t CGColorSpaceQor_NumberOfComponents(REALobject self) {
  return int32_t(CGColorSpaceGetNumberOfComponents(ColorSpaceWrapper::Handle(self)));
}

MethodRecord kColorSpaceMethods[] = {
    Method<CGColorSpaceQor_NumberOfComponents>("NumberOfComponents as integer"),
};

}  // namespace

ClassRecord CGColorSpaceQorClass = ColorSpaceWrapper::MakeRecord({
    .name = "CGColorSpaceQor",
    .methods = kColorSpaceMethods,
});

REALobject Global_CGColorSpaceCreateDeviceGrayQor() {
  return ColorSpaceWrapper::WrapOwned(CGColorSpaceCreateDeviceGray());
}
REALobject Global_CGColorSpaceCreateDeviceRGBQor() {
  return ColorSpaceWrapper::WrapOwned(CGColorSpaceCreateDeviceRGB());
}
REALobject Global_CGColorSpaceCreateDeviceCMYKQor() {
  return ColorSpaceWrapper::WrapOwned(CGColorSpaceCreateDeviceCMYK());
}
