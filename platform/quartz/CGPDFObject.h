// The object tree of a PDF document: objects, arrays, dictionaries, streams and strings are views
// that the document lends (32-bit references; the same object gives the same reference each
// time). They are not counted: they live as long as their document, and once it is gone their
// references name nothing. Indirect references are resolved as they are read.
//
// Numbers follow Quartz: integers are 32 bits, reals 32-bit floats, and an integer answers the
// number getters too. Names are given without their slash, #xx escapes decoded, as text that
// lives as long as the document. Keys are looked up by their bytes up to a zero byte.
#pragma once
#include "corefoundation/CFBase.h"
#include "quartz/CGPDFDocument.h"

QOR_BEGIN_C

typedef uint32_t CGPDFObjectRef;
typedef uint32_t CGPDFArrayRef;
typedef uint32_t CGPDFStreamRef;
typedef uint32_t CGPDFStringRef;

typedef uint8_t CGPDFBoolean;
typedef int32_t CGPDFInteger;
typedef float CGPDFReal;

typedef int32_t CGPDFObjectType;
enum {
  kCGPDFObjectTypeNull = 1,
  kCGPDFObjectTypeBoolean,
  kCGPDFObjectTypeInteger,
  kCGPDFObjectTypeReal,
  kCGPDFObjectTypeName,
  kCGPDFObjectTypeString,
  kCGPDFObjectTypeArray,
  kCGPDFObjectTypeDictionary,
  kCGPDFObjectTypeStream,
};

typedef int32_t CGPDFDataFormat;
enum {
  CGPDFDataFormatRaw = 0,
  CGPDFDataFormatJPEGEncoded = 1,
  CGPDFDataFormatJPEG2000 = 2,
};

// The object's type; 0 for none.
QOR_API CGPDFObjectType CGPDFObjectGetType(CGPDFObjectRef object);
// Stores the object's value as type (CGPDFBoolean, CGPDFInteger, CGPDFReal, const char * for a
// name, or the reference of a string, array, dictionary or stream) into *value when value is
// not NULL; false when the object is none or not of that type (an integer is a real too).
QOR_API bool CGPDFObjectGetValue(CGPDFObjectRef object, CGPDFObjectType type, void *value);

QOR_API size_t CGPDFArrayGetCount(CGPDFArrayRef array);
QOR_API bool CGPDFArrayGetObject(CGPDFArrayRef array, size_t index, CGPDFObjectRef *value);
QOR_API bool CGPDFArrayGetNull(CGPDFArrayRef array, size_t index);
QOR_API bool CGPDFArrayGetBoolean(CGPDFArrayRef array, size_t index, CGPDFBoolean *value);
QOR_API bool CGPDFArrayGetInteger(CGPDFArrayRef array, size_t index, CGPDFInteger *value);
QOR_API bool CGPDFArrayGetNumber(CGPDFArrayRef array, size_t index, CGPDFReal *value);
QOR_API bool CGPDFArrayGetName(CGPDFArrayRef array, size_t index, const char **value);
QOR_API bool CGPDFArrayGetString(CGPDFArrayRef array, size_t index, CGPDFStringRef *value);
QOR_API bool CGPDFArrayGetArray(CGPDFArrayRef array, size_t index, CGPDFArrayRef *value);
QOR_API bool CGPDFArrayGetDictionary(CGPDFArrayRef array, size_t index, CGPDFDictionaryRef *value);
QOR_API bool CGPDFArrayGetStream(CGPDFArrayRef array, size_t index, CGPDFStreamRef *value);

// Entries whose value is null count as absent, as the PDF rules say.
QOR_API size_t CGPDFDictionaryGetCount(CGPDFDictionaryRef dictionary);
QOR_API bool CGPDFDictionaryGetObject(CGPDFDictionaryRef dictionary, const char *key,
                                      CGPDFObjectRef *value);
QOR_API bool CGPDFDictionaryGetBoolean(CGPDFDictionaryRef dictionary, const char *key,
                                       CGPDFBoolean *value);
QOR_API bool CGPDFDictionaryGetInteger(CGPDFDictionaryRef dictionary, const char *key,
                                       CGPDFInteger *value);
QOR_API bool CGPDFDictionaryGetNumber(CGPDFDictionaryRef dictionary, const char *key,
                                      CGPDFReal *value);
QOR_API bool CGPDFDictionaryGetName(CGPDFDictionaryRef dictionary, const char *key,
                                    const char **value);
QOR_API bool CGPDFDictionaryGetString(CGPDFDictionaryRef dictionary, const char *key,
                                      CGPDFStringRef *value);
QOR_API bool CGPDFDictionaryGetArray(CGPDFDictionaryRef dictionary, const char *key,
                                     CGPDFArrayRef *value);
QOR_API bool CGPDFDictionaryGetDictionary(CGPDFDictionaryRef dictionary, const char *key,
                                          CGPDFDictionaryRef *value);
QOR_API bool CGPDFDictionaryGetStream(CGPDFDictionaryRef dictionary, const char *key,
                                      CGPDFStreamRef *value);
// Calls function once for each entry, in the order of the keys' bytes, with the key (without
// its slash, escapes decoded) and the value. The entries are taken before the first call.
typedef void (*CGPDFDictionaryApplierFunction)(const char *key, CGPDFObjectRef value, void *info);
QOR_API void CGPDFDictionaryApplyFunction(CGPDFDictionaryRef dictionary,
                                          CGPDFDictionaryApplierFunction function, void *info);

QOR_API CGPDFDictionaryRef CGPDFStreamGetDictionary(CGPDFStreamRef stream);
// The stream's data with every general filter decoded (Flate and LZW with their predictors,
// ASCII85, ASCIIHex, RunLength): raw; or, when the last filter is DCTDecode or JPXDecode, the
// JPEG or JPEG 2000 data, the filters before it decoded. A new CFData the caller owns; none for
// a stream whose filters cannot be decoded, data over kQorPDFMaxStreamBytes, or once the
// document has decoded kQorPDFMaxDocumentDecodedBytes. *format is set only with data.
QOR_API CFDataRef CGPDFStreamCopyData(CGPDFStreamRef stream, CGPDFDataFormat *format);

// A string's bytes as the file holds them, decrypted; valid while the document lives.
QOR_API size_t CGPDFStringGetLength(CGPDFStringRef string);
QOR_API const unsigned char *CGPDFStringGetBytePtr(CGPDFStringRef string);
// The string as text: UTF-16BE after its byte-order mark, UTF-8 after its mark, else
// PDFDocEncoding. A new CFString the caller owns; none for none.
QOR_API CFStringRef CGPDFStringCopyTextString(CGPDFStringRef string);

QOR_END_C
