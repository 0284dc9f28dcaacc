// Strings: immutable and mutable sequences of UTF-16 code units. Text in other encodings is
// converted on the way in and out; a conversion that cannot represent the text fails instead of
// producing different bytes.
#pragma once
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

enum {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingWindowsLatin1 = 0x0500,
  kCFStringEncodingISOLatin1 = 0x0201,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUnicode = 0x0100,
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingUTF16BE = 0x10000100,
  kCFStringEncodingUTF16LE = 0x14000100,
  kCFStringEncodingUTF32 = 0x0c000100,
  kCFStringEncodingUTF32BE = 0x18000100,
  kCFStringEncodingUTF32LE = 0x1c000100,
};
#define kCFStringEncodingInvalidId ((CFStringEncoding)0xFFFFFFFFu)

typedef CFOptionFlags CFStringCompareFlags;
enum {
  kCFCompareCaseInsensitive = 1,
  kCFCompareBackwards = 4,
  kCFCompareAnchored = 8,
  kCFCompareNonliteral = 16,
  kCFCompareLocalized = 32,
  kCFCompareNumerically = 64,
  kCFCompareDiacriticInsensitive = 128,
  kCFCompareWidthInsensitive = 256,
  kCFCompareForcedOrdering = 512,
};

typedef CFIndex CFStringNormalizationForm;
enum {
  kCFStringNormalizationFormD = 0,
  kCFStringNormalizationFormKD = 1,
  kCFStringNormalizationFormC = 2,
  kCFStringNormalizationFormKC = 3,
};

QOR_API CFTypeID CFStringGetTypeID(void);

// A constant string for a literal: interned by its bytes, read as UTF-8, never freed; the same
// text always gives the same reference. none for bytes that are not UTF-8.
QOR_API CFStringRef QorCFStringMakeConstant(const char *literal);
#define CFSTR(literal) QorCFStringMakeConstant("" literal "")

// Creation. Bytes that are not valid in the given encoding give none: malformed or overlong UTF-8,
// UTF-8 or UTF-32 of a surrogate or of a value past U+10FFFF, UTF-16 with an unpaired surrogate.
// (CFStringCreateWithCharacters takes any UTF-16 units, as a string may hold them.)
QOR_API CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr,
                                              CFStringEncoding encoding);
// isExternalRepresentation: a leading byte-order mark is read (and dropped) for UTF-16/32.
QOR_API CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8 *bytes,
                                            CFIndex numBytes, CFStringEncoding encoding,
                                            Boolean isExternalRepresentation);
QOR_API CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar *chars,
                                                 CFIndex numChars);
QOR_API CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef str);
QOR_API CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str,
                                                CFRange range);
// maxLength is a hint only (0: no limit); the string grows as needed.
QOR_API CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
QOR_API CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength,
                                                     CFStringRef str);
// The string's bytes in the encoding (with a byte-order mark for UTF-16/32), lossByte as in
// CFStringGetBytes; none if a character cannot be represented and lossByte is 0.
QOR_API CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef str,
                                                       CFStringEncoding encoding, UInt8 lossByte);
QOR_API CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data,
                                                             CFStringEncoding encoding);

// Access.
QOR_API CFIndex CFStringGetLength(CFStringRef str);
QOR_API UniChar CFStringGetCharacterAtIndex(CFStringRef str, CFIndex idx);
// Out-of-range parts of the range are not copied.
QOR_API void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar *buffer);
// The string's UTF-16 storage, valid until the string changes or goes.
QOR_API const UniChar *CFStringGetCharactersPtr(CFStringRef str);
// Always NULL here: use CFStringGetCString.
QOR_API const char *CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding);
// The whole string and a terminating zero; false (and an empty buffer) if it does not fit the
// buffer or a character cannot be represented in the encoding.
QOR_API Boolean CFStringGetCString(CFStringRef str, char *buffer, CFIndex bufferSize,
                                   CFStringEncoding encoding);
// Converts characters of range in order until one cannot be represented (lossByte 0; otherwise
// it is written as lossByte) or the buffer is full; returns the number of characters converted
// and sets *usedBufLen to the bytes written. buffer NULL: only counts.
QOR_API CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding encoding,
                                 UInt8 lossByte, Boolean isExternalRepresentation, UInt8 *buffer,
                                 CFIndex maxBufLen, CFIndex *usedBufLen);
// Bytes needed at most for length UTF-16 units; kCFNotFound for an unknown encoding.
QOR_API CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
QOR_API Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding);

// Comparison.
QOR_API CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b,
                                           CFStringCompareFlags options);
QOR_API Boolean CFStringHasPrefix(CFStringRef str, CFStringRef prefix);
QOR_API Boolean CFStringHasSuffix(CFStringRef str, CFStringRef suffix);

// Mutation: these do nothing to immutable strings.
QOR_API void CFStringAppend(CFMutableStringRef str, CFStringRef appended);
QOR_API void CFStringAppendCharacters(CFMutableStringRef str, const UniChar *chars,
                                      CFIndex numChars);
QOR_API void CFStringAppendCString(CFMutableStringRef str, const char *cStr,
                                   CFStringEncoding encoding);
QOR_API void CFStringNormalize(CFMutableStringRef str, CFStringNormalizationForm form);

QOR_END_C
