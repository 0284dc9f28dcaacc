// URLs: a URL string, optionally relative to a base URL. File URLs are made from and give back
// file-system paths (UTF-8, percent-escaped in the URL string).
#pragma once
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

typedef CFIndex CFURLPathStyle;
enum {
  kCFURLPOSIXPathStyle = 0,
  kCFURLHFSPathStyle = 1,
  kCFURLWindowsPathStyle = 2,
};

QOR_API CFTypeID CFURLGetTypeID(void);

// A file URL for a path. A relative path gives a URL relative to the current directory's URL.
// isDirectory decides whether the URL's path ends in "/". none for an empty path.
QOR_API CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath,
                                               CFURLPathStyle pathStyle, Boolean isDirectory);
// As CFURLCreateWithFileSystemPath, from the path's UTF-8 bytes.
QOR_API CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8 *buffer,
                                                         CFIndex bufLen, Boolean isDirectory);
// none if the string is not a well-formed URL (characters outside URLs must be %-escaped).
QOR_API CFURLRef CFURLCreateWithString(CFAllocatorRef alloc, CFStringRef URLString,
                                       CFURLRef baseURL);
QOR_API CFURLRef CFURLCreateWithBytes(CFAllocatorRef alloc, const UInt8 *URLBytes, CFIndex length,
                                      CFStringEncoding encoding, CFURLRef baseURL);
QOR_API CFURLRef CFURLCopyAbsoluteURL(CFURLRef url);
QOR_API CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef alloc, CFURLRef url,
                                                       CFStringRef pathComponent,
                                                       Boolean isDirectory);
QOR_API CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef alloc, CFURLRef url);

// The URL's string as given (relative part only for a relative URL); owned by the URL.
QOR_API CFStringRef CFURLGetString(CFURLRef url);
// Owned by the URL; none for an absolute URL.
QOR_API CFURLRef CFURLGetBaseURL(CFURLRef url);
QOR_API Boolean CFURLHasDirectoryPath(CFURLRef url);
QOR_API CFStringRef CFURLCopyScheme(CFURLRef url);
// The host of the (absolute) URL's authority, unescaped, without user information or port; none
// when the URL has no authority or its host is empty ("file:///tmp").
QOR_API CFStringRef CFURLCopyHostName(CFURLRef url);
// The unescaped path, without a trailing "/" (except for the root); the caller owns it.
QOR_API CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle);
QOR_API CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
// The path as zero-terminated UTF-8; false if it does not fit maxBufLen bytes.
QOR_API Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase,
                                                 UInt8 *buffer, CFIndex maxBufLen);

QOR_END_C
