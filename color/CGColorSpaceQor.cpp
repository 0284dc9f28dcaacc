// CGColorSpaceQor: one Quartz colour space, and the creators of the device spaces.
#include <iterator>

#include "color/Color.h"
#include "core/Wrapper.h"

namespace {

WrapperData *WrapperOf(REALobject self) {
  return InstanceData<WrapperData>(self, CGColorSpaceQorClass);
}

int32_t CGColorSpaceQor_NumberOfComponents(REALobject self) {
  CGColorSpaceRef space = WrapperOf(self)->handle;
  return space ? int32_t(CGColorSpaceGetNumberOfComponents(space)) : 0;
}

void CGColorSpaceQor_Destructor(REALobject self) {
  CloseWrapper(WrapperOf(self), CGColorSpaceRelease);
}

// Wraps a space the caller made; if no object can hold it, it is given back.
REALobject NewOwnedColorSpaceObject(CGColorSpaceRef space) {
  REALobject object = NewColorSpaceObject(space, true);
  if (!object && space) CGColorSpaceRelease(space);
  return object;
}

PropertyRecord kColorSpaceProperties[] = {QOR_WRAPPER_PROPERTIES};

MethodRecord kColorSpaceMethods[] = {
    {RecordFunction(CGColorSpaceQor_NumberOfComponents), nullptr, "NumberOfComponents as integer",
     0},
};

}  // namespace

ClassRecord CGColorSpaceQorClass = {
    .name = "CGColorSpaceQor",
    .dataSize = 16,
    .destructor = RecordFunction(CGColorSpaceQor_Destructor),
    .properties = kColorSpaceProperties,
    .propertyCount = std::size(kColorSpaceProperties),
    .methods = kColorSpaceMethods,
    .methodCount = std::size(kColorSpaceMethods),
};

REALobject NewColorSpaceObject(CGColorSpaceRef ref, bool release) {
  return NewWrapperObject(CGColorSpaceQorClass.name, CGColorSpaceQorClass, ref, release);
}

REALobject Global_CGColorSpaceCreateDeviceGrayQor() {
  return NewOwnedColorSpaceObject(CGColorSpaceCreateDeviceGray());
}
REALobject Global_CGColorSpaceCreateDeviceRGBQor() {
  return NewOwnedColorSpaceObject(CGColorSpaceCreateDeviceRGB());
}
REALobject Global_CGColorSpaceCreateDeviceCMYKQor() {
  return NewOwnedColorSpaceObject(CGColorSpaceCreateDeviceCMYK());
}
