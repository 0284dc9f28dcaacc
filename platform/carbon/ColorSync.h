// ColorSync profiles: an ICC profile read from a file (or from bytes) and named by a 32-bit
// reference, which CGColorSpaceCreateWithPlatformColorSpace turns into a colour space.
#pragma once
#include "carbon/MacErrors.h"
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

typedef uint32_t CMProfileRef;
typedef OSStatus CMError;

enum {
  cmProfileError = -170,    // the bytes are not an ICC profile lcms2 can read
  cmProfileTooLarge = -171  // longer than kQorMaxICCProfileBytes (quartz/CGColorSpace.h)
};

// Reads the profile in the file at posixPath (UTF-8, absolute or relative to the working
// directory). Only a regular file is read (corefoundation/LocalFiles.h: a FIFO is refused without
// waiting for a writer). paramErr for a null argument, fnfErr for a file that cannot be opened
// or is no regular file, cmProfileTooLarge for one over kQorMaxICCProfileBytes; *profile is 0 on
// failure.
QOR_API CMError CMOpenProfileFile(const char *posixPath, CMProfileRef *profile);
// The same from length bytes, which are copied.
QOR_API CMError CMOpenProfileFromData(const void *bytes, size_t length, CMProfileRef *profile);
// Gives back the reference; paramErr for one that is not a profile.
QOR_API CMError CMCloseProfile(CMProfileRef profile);

QOR_END_C
