// PDF reading for host code: documents and pages (CGPDFDocumentQor, CGPDFPageQor) and the views
// of their object tree (CGPDFObjectQor, CGPDFArrayQor, CGPDFDictionaryQor, CGPDFStreamQor,
// CGPDFStringQor, and the snapshot CGPDFDictionaryListQor). Contexts draw a document through
// its Handle.
#pragma once
#include "core/Wrapper.h"
#include "host/HostTypes.h"
#include "quartz/CGPDFDocument.h"
#include "quartz/CGPDFObject.h"

extern ClassRecord CGPDFDocumentQorClass;
extern ClassRecord CGPDFPageQorClass;
extern ClassRecord CGPDFDictionaryQorClass;
extern ClassRecord CGPDFStringQorClass;
extern ClassRecord CGPDFObjectQorClass;
extern ClassRecord CGPDFDictionaryListQorClass;
extern ClassRecord CGPDFArrayQorClass;
extern ClassRecord CGPDFStreamQorClass;

using PDFDocumentWrapper =
    WrapperClass<CGPDFDocumentQorClass, CGPDFDocumentRetain, CGPDFDocumentRelease>;
using PDFPageWrapper = WrapperClass<CGPDFPageQorClass, CGPDFPageRetain, CGPDFPageRelease>;

// New wrappers (the pattern of core/Wrapper.h): nil for none or when the host makes no instance.
REALobject NewPDFDocumentObject(CGPDFDocumentRef document, bool release);
REALobject NewPDFPageObject(CGPDFPageRef page, bool release);
// Views of the object tree never own what they show (release is stored, nothing consults it):
// they answer as objects without a handle once their document is gone.
REALobject NewPDFObjectObject(CGPDFObjectRef object, bool release);
REALobject NewPDFArrayObject(CGPDFArrayRef array, bool release);
REALobject NewPDFDictionaryObject(CGPDFDictionaryRef dictionary, bool release);
REALobject NewPDFStreamObject(CGPDFStreamRef stream, bool release);
REALobject NewPDFStringObject(CGPDFStringRef string, bool release);

// Global methods.
REALobject Global_CGOpenPDFDocumentQor(REALfolderItem file);
REALobject Global_CGOpenPDFDocumentWithProviderQor(REALobject dataprovider);
