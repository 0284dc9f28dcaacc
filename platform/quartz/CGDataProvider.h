// Data providers: read-only sources of bytes for images, PDF documents, colour profiles and
// PostScript. A provider is a 32-bit reference; a null or stale one gives no data.
#pragma once
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

typedef uint32_t CGDataProviderRef;

// Called once when a provider made over caller memory goes, with what it was made with.
typedef void (*CGDataProviderReleaseDataCallback)(void *info, const void *data, size_t size);

// The most bytes a provider reads from a URL; a larger file gives no provider.
#define kQorDataProviderMaxURLBytes ((size_t)1 << 28)

QOR_API CFTypeID CGDataProviderGetTypeID(void);

// A provider over size bytes at data, read in place (they must stay valid until releaseData is
// called). none for null data with a non-zero size; releaseData is then not called.
QOR_API CGDataProviderRef CGDataProviderCreateWithData(
    void *info, const void *data, size_t size, CGDataProviderReleaseDataCallback releaseData);
// A provider over the bytes of a CFData, which it keeps (a mutable one is copied first, so later
// changes do not reach the provider). none for none.
QOR_API CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);
// A provider over a file's bytes, read when the provider is made. none for a URL that is not a
// file URL, a file that cannot be read, or one larger than kQorDataProviderMaxURLBytes.
QOR_API CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url);

QOR_API CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
QOR_API void CGDataProviderRelease(CGDataProviderRef provider);

// A new CFData holding a copy of all the provider's bytes; none for none. The caller owns it.
QOR_API CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);

// The provider's bytes in place, valid while the provider lives; NULL (and *length 0) for none
// or an empty provider. length may be NULL.
QOR_API const UInt8 *QorDataProviderGetBytePtr(CGDataProviderRef provider, size_t *length);
// Whether the provider's bytes are its own copy (a CFData's, a file's), which nobody writes
// after it is made; false for caller memory (CGDataProviderCreateWithData) and for none.
QOR_API Boolean QorDataProviderBytesAreFixed(CGDataProviderRef provider);

QOR_END_C
