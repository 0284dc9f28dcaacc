// CGPDFDocumentQor and CGPDFPageQor: documents opened from a folder item or a data provider, and
// their pages. Each object owns its reference (a page's counts on its document, so a page object
// keeps its document open even after the document object is closed).
#include <string>

#include "core/Conversions.h"
#include "core/TypedRecords.h"
#include "corefoundation/CFBase.h"
#include "geometry/Geometry.h"
#include "image/DataProvider.h"
#include "pdf/PDF.h"

namespace {

using Doc = PDFDocumentWrapper;
using Page = PDFPageWrapper;

template <auto F>
uint8_t DocumentFlag(REALobject self, intptr_t) {
  return F(Doc::Handle(self)) ? 1 : 0;
}

int32_t MajorVersion(REALobject self, intptr_t) {
  int major = 0, minor = 0;
  CGPDFDocumentGetVersion(Doc::Handle(self), &major, &minor);
  return major;
}
int32_t MinorVersion(REALobject self, intptr_t) {
  int major = 0, minor = 0;
  CGPDFDocumentGetVersion(Doc::Handle(self), &major, &minor);
  return minor;
}

// A box of a page of the document; nil without a handle.
template <CGRect (*F)(CGPDFDocumentRef, int)>
REALobject DocumentBox(REALobject self, int32_t page) {
  CGPDFDocumentRef document = Doc::Handle(self);
  return document ? RectValue::New(F(document, page)) : nullptr;
}

int32_t CGPDFDocumentQor_RotationAngle(REALobject self, int32_t page) {
  return CGPDFDocumentGetRotationAngle(Doc::Handle(self), page);
}
int32_t CGPDFDocumentQor_PageCount(REALobject self) {
  return int32_t(CGPDFDocumentGetNumberOfPages(Doc::Handle(self)));
}

bool CGPDFDocumentQor_UnlockWithPassword(REALobject self, REALstring name) {
  CGPDFDocumentRef document = Doc::Handle(self);
  if (!document) return false;
  // The host string's bytes as they are, up to its length, as a C string.
  std::string password(HostStringText(name) ? HostStringText(name) : "", HostStringLength(name));
  return CGPDFDocumentUnlockWithPassword(document, password.c_str());
}

// Page numbers pass unchanged: Quartz says which exist.
REALobject CGPDFDocumentQor_Page(REALobject self, int32_t index) {
  CGPDFDocumentRef document = Doc::Handle(self);
  if (!document || index < 1) return nullptr;
  CGPDFPageRef page = CGPDFDocumentGetPage(document, size_t(index));
  return page ? NewPDFPageObject(CGPDFPageRetain(page), true) : nullptr;
}

REALobject CGPDFDocumentQor_Catalog(REALobject self) {
  return NewPDFDictionaryObject(CGPDFDocumentGetCatalog(Doc::Handle(self)), false);
}

PropertyRecord kDocumentProperties[] = {
    QOR_WRAPPER_PROPERTIES,
    Property<DocumentFlag<CGPDFDocumentIsEncrypted>>("IsEncrypted", "Boolean"),
    Property<DocumentFlag<CGPDFDocumentIsUnlocked>>("IsUnlocked", "Boolean"),
    Property<DocumentFlag<CGPDFDocumentAllowsPrinting>>("AllowsPrinting", "Boolean"),
    Property<DocumentFlag<CGPDFDocumentAllowsCopying>>("AllowsCopying", "Boolean"),
    Property<MinorVersion>("MinorVersion", "Integer"),
    Property<MajorVersion>("MajorVersion", "Integer"),
};

MethodRecord kDocumentMethods[] = {
    Method<Doc::Close>("Close"),
    Method<CGPDFDocumentQor_RotationAngle>("RotationAngle(page as integer) as integer"),
    Method<DocumentBox<CGPDFDocumentGetArtBox>>("ArtBox(page as integer) as CGRectQor"),
    Method<DocumentBox<CGPDFDocumentGetBleedBox>>("BleedBox(page as integer) as CGRectQor"),
    Method<DocumentBox<CGPDFDocumentGetCropBox>>("CropBox(page as integer) as CGRectQor"),
    Method<DocumentBox<CGPDFDocumentGetMediaBox>>("MediaBox(page as integer) as CGRectQor"),
    Method<DocumentBox<CGPDFDocumentGetTrimBox>>("TrimBox(page as integer) as CGRectQor"),
    Method<CGPDFDocumentQor_PageCount>("PageCount as integer"),
    Method<CGPDFDocumentQor_UnlockWithPassword>("UnlockWithPassword(name as string) as boolean"),
    Method<CGPDFDocumentQor_Page>("Page(index as integer) as CGPDFPageQor"),
    Method<CGPDFDocumentQor_Catalog>("Catalog as CGPDFDictionaryQor"),
};

// The argument is ignored: a page has one rotation.
int32_t CGPDFPageQor_RotationAngle(REALobject self, int32_t) {
  return CGPDFPageGetRotationAngle(Page::Handle(self));
}

template <CGPDFBox Box>
REALobject PageBox(REALobject self) {
  CGPDFPageRef page = Page::Handle(self);
  return page ? RectValue::New(CGPDFPageGetBoxRect(page, Box)) : nullptr;
}

// A new object each time, owning a reference of its own.
REALobject CGPDFPageQor_Document(REALobject self) {
  CGPDFDocumentRef document = CGPDFPageGetDocument(Page::Handle(self));
  return document ? NewPDFDocumentObject(CGPDFDocumentRetain(document), true) : nullptr;
}

int32_t CGPDFPageQor_PageNumber(REALobject self) {
  return int32_t(CGPDFPageGetPageNumber(Page::Handle(self)));
}

REALobject CGPDFPageQor_Dictionary(REALobject self) {
  return NewPDFDictionaryObject(CGPDFPageGetDictionary(Page::Handle(self)), false);
}

MethodRecord kPageMethods[] = {
    Method<CGPDFPageQor_RotationAngle>("RotationAngle(page as integer) as integer"),
    Method<PageBox<kCGPDFArtBox>>("ArtBox as CGRectQor"),
    Method<PageBox<kCGPDFBleedBox>>("BleedBox as CGRectQor"),
    Method<PageBox<kCGPDFCropBox>>("CropBox as CGRectQor"),
    Method<PageBox<kCGPDFMediaBox>>("MediaBox as CGRectQor"),
    Method<PageBox<kCGPDFTrimBox>>("TrimBox as CGRectQor"),
    Method<Page::Close>("Close"),
    Method<CGPDFPageQor_Document>("Document as CGPDFDocumentQor"),
    Method<CGPDFPageQor_PageNumber>("PageNumber as integer"),
    Method<CGPDFPageQor_Dictionary>("Dictionary as CGPDFDictionaryQor"),
};

// A wrapper holding ref with the given Release flag; an owned ref is given back when the host
// makes no object.
template <class Wrapper>
REALobject NewWrapperObject(uint32_t ref, bool release) {
  if (!ref) return nullptr;
  REALobject object = Wrapper::WrapOwned(ref);
  if (object && !release) Wrapper::DataOf(object)->release = 0;
  return object;
}

}  // namespace

ClassRecord CGPDFDocumentQorClass = Doc::MakeRecord({
    .name = "CGPDFDocumentQor",
    .properties = kDocumentProperties,
    .methods = kDocumentMethods,
});

ClassRecord CGPDFPageQorClass = Page::MakeRecord({
    .name = "CGPDFPageQor",
    .methods = kPageMethods,
});

REALobject NewPDFDocumentObject(CGPDFDocumentRef document, bool release) {
  return NewWrapperObject<Doc>(document, release);
}

REALobject NewPDFPageObject(CGPDFPageRef page, bool release) {
  return NewWrapperObject<Page>(page, release);
}

REALobject Global_CGOpenPDFDocumentQor(REALfolderItem file) {
  if (!file) return nullptr;
  CFURLRef url = MakeCFURLfromFolderItem(file);
  if (!url) return nullptr;
  CGPDFDocumentRef document = CGPDFDocumentCreateWithURL(url);
  CFRelease(url);
  return NewPDFDocumentObject(document, true);
}

// The document reads its own copy of the provider's bytes, so the provider object may go first.
REALobject Global_CGOpenPDFDocumentWithProviderQor(REALobject dataprovider) {
  CGDataProviderRef provider = DataProviderWrapper::Handle(dataprovider);
  if (!provider) return nullptr;
  return NewPDFDocumentObject(CGPDFDocumentCreateWithProvider(provider), true);
}
