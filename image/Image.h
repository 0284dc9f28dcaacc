// CGImageQor: a Quartz image for host code, decoded from JPEG or PNG data. Other classes read
// its Handle (contexts draw it); the bitmap context makes images with NewImageObject.
#pragma once
#include "core/Wrapper.h"
#include "host/HostTypes.h"
#include "quartz/CGImage.h"

extern ClassRecord CGImageQorClass;

using ImageWrapper = WrapperClass<CGImageQorClass, CGImageRetain, CGImageRelease>;

// A new CGImageQor whose Release flag is release and whose Handle is image; nil for none or
// when the host makes no instance (an image given with release true is then released).
REALobject NewImageObject(CGImageRef image, bool release);

// Global methods.
REALobject Global_CGCreateImageQor(REALpicture pic, REALpicture mask);
REALobject Global_CGCreateImageFromJPEGDataProviderQor(REALobject dataprovider,
                                                       REALmemoryBlock decode,
                                                       uint8_t shouldInterpolate, int32_t intent);
REALobject Global_CGCreateImageFromPNGDataProviderQor(REALobject dataprovider,
                                                      REALmemoryBlock decode,
                                                      uint8_t shouldInterpolate, int32_t intent);
