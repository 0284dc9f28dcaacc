// File references in the Carbon style over the POSIX file system.
//
// An FSRef names an existing item by a node id: every absolute path that has been made into a
// reference is interned once in a process-wide node table and keeps its id for the life of the
// process (ids are never freed; 0 is invalid). An FSSpec names an item by its parent folder's node
// id and a Mac Roman name, so it can name an item that does not exist yet.
#pragma once
#include "carbon/MacErrors.h"
#include "corefoundation/CFBase.h"

QOR_BEGIN_C

typedef struct FSRef {
  UInt32 node;       // interned node id, 0 = invalid
  UInt8 hidden[76];  // zero
} FSRef;

typedef struct HFSUniStr255 {
  UInt16 length;  // in UTF-16 units
  UniChar unicode[255];
} HFSUniStr255;

// Pascal strings: byte 0 is the length.
typedef UInt8 Str63[64];
typedef UInt8 Str255[256];
typedef const UInt8 *ConstStr255Param;

typedef struct FSSpec {
  SInt16 vRefNum;  // always kQorVolumeRefNum: the file system is one volume
  SInt32 parID;    // node id of the parent folder
  Str63 name;      // Mac Roman; '/' in a POSIX name appears here as ':'
} FSSpec;

enum { kQorVolumeRefNum = -100 };

// posixPath: UTF-8, absolute or relative to the working directory; symbolic links are followed.
// fnfErr if the item does not exist, paramErr for a null argument. isDirectory may be null.
QOR_API OSStatus FSPathMakeRef(const UInt8 *posixPath, FSRef *ref, Boolean *isDirectory);
// The absolute UTF-8 path, zero-terminated. paramErr for an invalid reference or a buffer that
// cannot hold the path and its terminator; fnfErr if the item has gone since.
QOR_API OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize);
// The parent must exist and be a folder (dirNFErr), the name must fit 63 Mac Roman bytes
// (bdNamErr). When the item itself does not exist the FSSpec is still filled and fnfErr returned.
QOR_API OSErr FSMakeFSSpecFromPath(const char *posixPath, FSSpec *spec);
// fnfErr if the named item does not exist; dirNFErr if the parent id names no folder.
QOR_API OSErr FSpMakeFSRef(const FSSpec *spec, FSRef *ref);
// A file URL of the item (a directory URL for folders); 0 for an invalid reference.
QOR_API CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef *ref);

QOR_END_C
