// CGDataProviderQor: a Quartz data provider for host code, made from a host string or a URL.
// Other classes pass its Handle to Quartz (images, PDF documents, colour profiles, PostScript).
#pragma once
#include "core/Wrapper.h"
#include "host/HostTypes.h"
#include "quartz/CGDataProvider.h"

extern ClassRecord CGDataProviderQorClass;

using DataProviderWrapper =
    WrapperClass<CGDataProviderQorClass, CGDataProviderRetain, CGDataProviderRelease>;

// Sets the callback through which Quartz frees the bytes of string-backed providers. Runs once
// while the plug-in loads, before any class is registered.
void SetStringProviderReleaseCallback();

// Global methods.
REALobject Global_CGCreateDataProviderWithStringQor(REALstring data);
REALobject Global_CGCreateDataProviderWithCFURLQor(REALobject url);
