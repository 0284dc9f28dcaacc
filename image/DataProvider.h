// CGDataProviderQor: a Quartz data provider for host code, made from a host string or a URL.
// Other classes pass its Handle to Quartz (images, PDF documents, colour profiles, PostScript).
#pragma once
#include "host/HostTypes.h"
#include "quartz/CGDataProvider.h"

extern ClassRecord CGDataProviderQorClass;

// A new CGDataProviderQor holding provider, owning it when release is true; nil for provider 0
// or when the host makes no object (the caller then still owns provider).
REALobject NewDataProviderObject(CGDataProviderRef provider, bool release);
// The provider an object holds, unretained; 0 for nil.
CGDataProviderRef DataProviderFromObject(REALobject object);

// Sets the callback through which Quartz frees the bytes of string-backed providers. Runs once
// while the plug-in loads, before any class is registered.
void SetStringProviderReleaseCallback();

// Global methods.
REALobject Global_CGCreateDataProviderWithStringQor(REALstring data);
REALobject Global_CGCreateDataProviderWithCFURLQor(REALobject url);
