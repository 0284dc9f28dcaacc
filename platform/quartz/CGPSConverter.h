// PostScript to PDF. The conversion runs Ghostscript (pdfwrite, -dSAFER) in a child process of
// its own, never in this one, under limits that stop a hostile or looping program; the
// converter streams the provider's bytes in and the PDF out to the consumer while it reports
// the document, its pages, progress and messages through the callbacks.
#pragma once
#include "corefoundation/CFBase.h"
#include "quartz/CGDataConsumer.h"
#include "quartz/CGDataProvider.h"

QOR_BEGIN_C

typedef uint32_t CGPSConverterRef;

typedef void (*CGPSConverterBeginDocumentCallback)(void *info);
typedef void (*CGPSConverterEndDocumentCallback)(void *info, bool success);
typedef void (*CGPSConverterBeginPageCallback)(void *info, size_t pageNumber,
                                               CFDictionaryRef pageInfo);
typedef void (*CGPSConverterEndPageCallback)(void *info, size_t pageNumber,
                                             CFDictionaryRef pageInfo);
typedef void (*CGPSConverterProgressCallback)(void *info);
typedef void (*CGPSConverterMessageCallback)(void *info, CFStringRef message);
typedef void (*CGPSConverterReleaseInfoCallback)(void *info);

// version 0; any callback may be null.
typedef struct CGPSConverterCallbacks {
  unsigned int version;
  CGPSConverterBeginDocumentCallback beginDocument;
  CGPSConverterEndDocumentCallback endDocument;
  CGPSConverterBeginPageCallback beginPage;
  CGPSConverterEndPageCallback endPage;
  CGPSConverterProgressCallback noteProgress;
  CGPSConverterMessageCallback noteMessage;
  CGPSConverterReleaseInfoCallback releaseInfo;
} CGPSConverterCallbacks;

// Limits of one conversion. Each may be lowered, never raised, by a CFNumber under its key in
// the options of Create or of Convert (the lower of the two counts). Hitting one kills the
// child: the conversion fails and the process goes on.
#define kQorPSConverterMaxAddressSpaceBytes ((double)(1ull << 31))  // RLIMIT_AS of the child
#define kQorPSConverterMaxCPUSeconds 120.0                          // RLIMIT_CPU of the child
#define kQorPSConverterMaxWallClockSeconds 300.0
#define kQorPSConverterMaxPDFBytes ((double)(1ull << 30))
#define kQorPSConverterMaxMessageBytes ((double)(16ull << 20))  // all messages together
#define kQorPSConverterMaxAddressSpaceKey "QorMaxAddressSpaceBytes"
#define kQorPSConverterMaxCPUSecondsKey "QorMaxCPUSeconds"
#define kQorPSConverterMaxWallClockSecondsKey "QorMaxWallClockSeconds"
#define kQorPSConverterMaxPDFBytesKey "QorMaxPDFBytes"
#define kQorPSConverterMaxMessageBytesKey "QorMaxMessageBytes"

// The keys of a page's information dictionary: CFNumbers, in points.
#define kQorPSConverterPageWidthKey "Width"
#define kQorPSConverterPageHeightKey "Height"

QOR_API CFTypeID CGPSConverterGetTypeID(void);

// A converter whose events go to callbacks with info (the record is copied). none for a
// callbacks record of another version. releaseInfo is called once, when the converter is freed
// (CFRelease), never by a converter that could not be made.
QOR_API CGPSConverterRef CGPSConverterCreate(void *info, const CGPSConverterCallbacks *callbacks,
                                             CFDictionaryRef options);

// Converts the provider's PostScript (or EPS, whose bounding box becomes the page) into PDF
// bytes written to the consumer, returning when the conversion has ended: true when Ghostscript
// finished without error, every PDF byte was accepted and no limit was hit and no Abort came.
// false at once, with no events, for none or a converter already converting.
QOR_API bool CGPSConverterConvert(CGPSConverterRef converter, CGDataProviderRef provider,
                                  CGDataConsumerRef consumer, CFDictionaryRef options);

// Stops the running conversion at once (its Convert then returns false); false when none runs.
QOR_API bool CGPSConverterAbort(CGPSConverterRef converter);
// True exactly while Convert runs.
QOR_API bool CGPSConverterIsConverting(CGPSConverterRef converter);

QOR_END_C
