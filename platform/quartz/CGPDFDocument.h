// PDF documents and pages, read with qpdf. A document is a 32-bit reference; its pages and every
// object of its tree (CGPDFObject.h) are parts of it: they are valid while the document lives
// and go with it, after which their references name nothing and every function answers them as
// it answers none (0, false, none). A page's retain and release count on its document, so a
// page kept by a caller keeps its document alive.
//
// Outside input is bounded: files of at most kQorPDFMaxFileBytes, decoded stream data of at most
// kQorPDFMaxStreamBytes a stream and kQorPDFMaxDocumentDecodedBytes a document, page trees of at
// most kQorPDFMaxTreeDepth levels and kQorPDFMaxPages pages, and at most kQorPDFMaxViews objects
// handed out per document. qpdf's warnings (a damaged file it repairs) are kept from every
// output stream.
#pragma once
#include "corefoundation/CFBase.h"
#include "quartz/CGContext.h"
#include "quartz/CGDataProvider.h"
#include "quartz/CGGeometry.h"

QOR_BEGIN_C

typedef uint32_t CGPDFDocumentRef;
typedef uint32_t CGPDFPageRef;
typedef uint32_t CGPDFDictionaryRef;

typedef int32_t CGPDFBox;
enum {
  kCGPDFMediaBox = 0,
  kCGPDFCropBox = 1,
  kCGPDFBleedBox = 2,
  kCGPDFTrimBox = 3,
  kCGPDFArtBox = 4,
};

#define kQorPDFMaxFileBytes ((size_t)1 << 30)
#define kQorPDFMaxStreamBytes ((size_t)1 << 28)
#define kQorPDFMaxDocumentDecodedBytes ((size_t)1 << 32)
enum {
  kQorPDFMaxTreeDepth = 256,
  kQorPDFMaxPages = 1 << 20,
  kQorPDFMaxViews = 1 << 21,
};

QOR_API CFTypeID CGPDFDocumentGetTypeID(void);
QOR_API CFTypeID CGPDFPageGetTypeID(void);

// A document over the file a local file URL names, or over a copy of the provider's bytes.
// none for a URL that is not a local file, a file that cannot be read or is over the limit, and
// bytes that are no PDF or that qpdf cannot repair. A document encrypted with an empty user
// password is unlocked at once; one with another password is locked until unlocked.
QOR_API CGPDFDocumentRef CGPDFDocumentCreateWithURL(CFURLRef url);
QOR_API CGPDFDocumentRef CGPDFDocumentCreateWithProvider(CGDataProviderRef provider);
QOR_API CGPDFDocumentRef CGPDFDocumentRetain(CGPDFDocumentRef document);
QOR_API void CGPDFDocumentRelease(CGPDFDocumentRef document);

// The version of the file's header (a locked document's too); 0.0 for none.
QOR_API void CGPDFDocumentGetVersion(CGPDFDocumentRef document, int *majorVersion,
                                     int *minorVersion);
QOR_API bool CGPDFDocumentIsEncrypted(CGPDFDocumentRef document);
QOR_API bool CGPDFDocumentIsUnlocked(CGPDFDocumentRef document);
// Tries password as the user and as the owner password; true once the document is unlocked
// (also for a document that is not encrypted or was unlocked already).
QOR_API bool CGPDFDocumentUnlockWithPassword(CGPDFDocumentRef document, const char *password);
// From the permissions of an unlocked document; the owner password allows everything. A
// document that is not encrypted allows both, a locked one neither.
QOR_API bool CGPDFDocumentAllowsPrinting(CGPDFDocumentRef document);
QOR_API bool CGPDFDocumentAllowsCopying(CGPDFDocumentRef document);

// Pages and the catalog of an unlocked document; a locked one has no pages and no catalog.
QOR_API size_t CGPDFDocumentGetNumberOfPages(CGPDFDocumentRef document);
// Page pageNumber (from 1), which the document lends; none for a number out of range.
QOR_API CGPDFPageRef CGPDFDocumentGetPage(CGPDFDocumentRef document, size_t pageNumber);
QOR_API CGPDFDictionaryRef CGPDFDocumentGetCatalog(CGPDFDocumentRef document);
// The boxes and rotation of page pageNumber, as CGPDFPageGetBoxRect and
// CGPDFPageGetRotationAngle give them; CGRectZero and 0 for a page the document does not have.
QOR_API CGRect CGPDFDocumentGetMediaBox(CGPDFDocumentRef document, int page);
QOR_API CGRect CGPDFDocumentGetCropBox(CGPDFDocumentRef document, int page);
QOR_API CGRect CGPDFDocumentGetBleedBox(CGPDFDocumentRef document, int page);
QOR_API CGRect CGPDFDocumentGetTrimBox(CGPDFDocumentRef document, int page);
QOR_API CGRect CGPDFDocumentGetArtBox(CGPDFDocumentRef document, int page);
QOR_API int CGPDFDocumentGetRotationAngle(CGPDFDocumentRef document, int page);

// Retaining or releasing a page retains or releases its document.
QOR_API CGPDFPageRef CGPDFPageRetain(CGPDFPageRef page);
QOR_API void CGPDFPageRelease(CGPDFPageRef page);
QOR_API CGPDFDocumentRef CGPDFPageGetDocument(CGPDFPageRef page);
QOR_API size_t CGPDFPageGetPageNumber(CGPDFPageRef page);
// A box by the PDF rules: the media box and crop box inherited from the page tree, the media
// box Letter (612 x 792) when there is none; the crop box defaults to the media box, bleed, trim
// and art boxes to the crop box; every box is cut to the media box and standardised. CGRectZero
// for none or an unknown box number.
QOR_API CGRect CGPDFPageGetBoxRect(CGPDFPageRef page, CGPDFBox box);
// The inherited /Rotate as 0, 90, 180 or 270 (a value that is no multiple of 90 counts as 0).
QOR_API int CGPDFPageGetRotationAngle(CGPDFPageRef page);
QOR_API CGPDFDictionaryRef CGPDFPageGetDictionary(CGPDFPageRef page);

// Draws page pageNumber (from 1) of document with its media box, turned by the page's rotation,
// mapped onto rect (each axis scaled on its own), clipped to the crop box, through the
// context's transform and clip with its alpha and blend mode.
QOR_API void CGContextDrawPDFDocument(CGContextRef c, CGRect rect, CGPDFDocumentRef document,
                                      int pageNumber);
// Draws page in its own space: page space is the context's user space (its rotation is not
// applied), clipped to the crop box.
QOR_API void CGContextDrawPDFPage(CGContextRef c, CGPDFPageRef page);

QOR_END_C
