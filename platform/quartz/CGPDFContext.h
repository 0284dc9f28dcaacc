// PDF contexts: a document written page by page into a data consumer (or a file, through a URL
// consumer), drawn as vectors by cairo's PDF surface. Pages are bracketed by CGContextBeginPage
// and CGContextEndPage; drawing outside a page is ignored, each page starts with the default
// graphics state, and the document is finished when the context is freed (its last release).
//
// The bytes of each page reach the consumer when the page ends. A document that is encrypted or
// carries page boxes other than the media box is kept whole until the end instead, when qpdf
// writes it again with those (and only then does the consumer receive it).
#pragma once
#include "corefoundation/CFDictionary.h"
#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "quartz/CGContext.h"
#include "quartz/CGDataConsumer.h"

QOR_BEGIN_C

// Keys of the auxiliary-information dictionary. Text values are CFStrings; boxes are CFData
// holding one CGRect; the permissions are CFBooleans; the key length is a CFNumber.
#define kCGPDFContextTitle CFSTR("Title")
#define kCGPDFContextAuthor CFSTR("Author")
#define kCGPDFContextSubject CFSTR("Subject")
#define kCGPDFContextKeywords CFSTR("Keywords")
#define kCGPDFContextCreator CFSTR("Creator")
#define kCGPDFContextOwnerPassword CFSTR("OwnerPassword")
#define kCGPDFContextUserPassword CFSTR("UserPassword")
#define kCGPDFContextEncryptionKeyLength CFSTR("EncryptionKeyLength")
#define kCGPDFContextAllowsPrinting CFSTR("AllowsPrinting")
#define kCGPDFContextAllowsCopying CFSTR("AllowsCopying")
#define kCGPDFContextMediaBox CFSTR("MediaBox")
#define kCGPDFContextCropBox CFSTR("CropBox")
#define kCGPDFContextBleedBox CFSTR("BleedBox")
#define kCGPDFContextTrimBox CFSTR("TrimBox")
#define kCGPDFContextArtBox CFSTR("ArtBox")

// The largest page side, in points (the PDF's own limit at one unit per point).
#define kQorMaxPDFPageSide 14400.0

// A PDF context writing into consumer, which it keeps until it is freed. mediaBox (else the
// dictionary's "MediaBox", else 612 x 792 points) is the size of pages begun without one. none
// for a consumer that is none, or a media box that is empty, not finite or larger than
// kQorMaxPDFPageSide a side.
QOR_API CGContextRef CGPDFContextCreate(CGDataConsumerRef consumer, const CGRect *mediaBox,
                                        CFDictionaryRef auxiliaryInfo);
// The same into the file url names (CGDataConsumerCreateWithURL): the file appears, complete,
// when the context is freed. none as above, or when no file can be made there.
QOR_API CGContextRef CGPDFContextCreateWithURL(CFURLRef url, const CGRect *mediaBox,
                                               CFDictionaryRef auxiliaryInfo);

QOR_END_C
