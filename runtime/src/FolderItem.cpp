// The host's FolderItem and BinaryStream classes over the POSIX file system, the GetFolderItem
// global, and the file-reference services.
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "HostServices.h"

namespace qorrt {

namespace fs = std::filesystem;

namespace {

// Keeps a file path or an open stdio stream inside host objects and offers both to host code as
// properties and methods. A path is made absolute when newFolderItem creates the object; later
// calls read it through pathOf and ask the file system afresh, so no file status is cached.
// Opening or creating a file hands a FILE to a BinaryStream, which owns it until Close or
// destruction. The record tables bind declaration texts to these functions, and
// registerFolderItemClasses must run before items or streams can be made.
struct ItemData {
  std::string *path;  // absolute, lexically normal
};
struct StreamData {
  FILE *file;
  uint8_t writable;
};

const Class *itemClass() { return hostClasses().folderItem; }
const Class *streamClass() { return hostClasses().binaryStream; }
ItemData *itemOf(void *o) { return hostData<ItemData>(o, itemClass()); }
StreamData *streamOf(void *o) { return hostData<StreamData>(o, streamClass()); }
// Gives an empty string for null, for an object of another class and for an item without a path,
// so callers test empty(). The reference points into the item and lasts only as long as its path.
const std::string &pathOf(void *o) {
  static const std::string none;
  ItemData *d = itemOf(o);
  return d && d->path ? *d->path : none;
}

void itemDestroy(void *o) {
  delete itemOf(o)->path;
  itemOf(o)->path = nullptr;
}

std::string normalPath(std::string_view path) {
  fs::path p(path);
  if (p.is_relative()) p = fs::current_path() / p;
  // The work is purely textual: symbolic links are not resolved and the file need not exist.
  // "/a/b/../c/" becomes "/a/c/" and then "/a/c", because filename() would be empty with the slash
  // left on; "/" alone is kept.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void *folderGetFolderItem(void *path) {
  std::string_view text = stringBytes(path);
  if (text.empty()) return nullptr;
  return newFolderItem(std::string(text));
}

void *folderChild(void *o, void *name) {
  std::string_view n = stringBytes(name);
  // A child is a single path component: a slash or a dot name could lead out of this folder or
  // back to it.
  if (n.empty() || n.find('/') != std::string_view::npos || n == "." || n == "..") return nullptr;
  return newFolderItem(pathOf(o) + (pathOf(o) == "/" ? "" : "/") + std::string(n));
}

void *folderParent(void *o) {
  const std::string &p = pathOf(o);
  if (p.empty() || p == "/") return nullptr;
  return newFolderItem(fs::path(p).parent_path().string());
}

uint8_t folderExists(void *o, intptr_t) {
  struct stat st;
  return !pathOf(o).empty() && ::stat(pathOf(o).c_str(), &st) == 0;
}
uint8_t folderDirectory(void *o, intptr_t) {
  struct stat st;
  return !pathOf(o).empty() && ::stat(pathOf(o).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
void *folderName(void *o, intptr_t) {
  std::string n = pathOf(o) == "/" ? "/" : fs::path(pathOf(o)).filename().string();
  return buildString(n.data(), n.size(), kEncodingUTF8);
}
void *folderAbsolutePath(void *o, intptr_t) {
  const std::string &p = pathOf(o);
  return buildString(p.data(), p.size(), kEncodingUTF8);
}
uint8_t folderDelete(void *o) {
  std::error_code ec;
  // The error_code form reports a file system failure as false and not by an exception, which must
  // not cross the plug-in's C frames. A folder that still has contents is not removed.
  return !pathOf(o).empty() && fs::remove(pathOf(o), ec);
}
uint8_t folderCreateAsFolder(void *o) {
  std::error_code ec;
  return !pathOf(o).empty() && fs::create_directory(pathOf(o), ec);
}

void *newStream(FILE *f, bool writable) {
  if (!f) return nullptr;
  void *s = newObject(streamClass());
  streamOf(s)->file = f;
  streamOf(s)->writable = writable;
  return s;
}
void *folderCreateBinaryFile(void *o, void *) {
  if (pathOf(o).empty()) return nullptr;
  // Mode w+b empties a file that already exists; the declared type argument is not used.
  return newStream(std::fopen(pathOf(o).c_str(), "w+b"), true);
}
void *folderOpenAsBinaryFile(void *o, uint8_t writable) {
  if (pathOf(o).empty()) return nullptr;
  return newStream(std::fopen(pathOf(o).c_str(), writable ? "r+b" : "rb"), writable);
}

void streamDestroy(void *o) {
  StreamData *s = streamOf(o);
  if (s->file) std::fclose(s->file);
  // Close shares this code, so the destructor can run after it: the cleared pointer keeps the FILE
  // from being closed twice and makes later calls report a closed stream.
  s->file = nullptr;
}
void streamClose(void *o) { streamDestroy(o); }
FILE *fileOf(void *o) {
  FILE *f = streamOf(o)->file;
  // nativeError records the failure and returns, so callers must still test for null and leave
  // with a default result.
  if (!f) nativeError("BinaryStream is closed");
  return f;
}
void *streamRead(void *o, int32_t count) {
  FILE *f = fileOf(o);
  if (!f || count < 0) return nullptr;
  // In chunks: a count past the end of the file costs what the file holds, not the count.
  std::string buf;
  char chunk[65536];
  while (buf.size() < size_t(count)) {
    size_t want = std::min(sizeof chunk, size_t(count) - buf.size());
    size_t got = std::fread(chunk, 1, want, f);
    buf.append(chunk, got);
    // A short read means the end of the file or an error; what was read so far is still returned.
    // A count of 100000 on a large file takes 65536 bytes, then 34464.
    if (got < want) break;
  }
  return buildString(buf.data(), buf.size(), kEncodingNone);
}
void streamWrite(void *o, void *data) {
  FILE *f = fileOf(o);
  if (!f) return;
  if (!streamOf(o)->writable) return nativeError("BinaryStream was opened read-only");
  std::string_view bytes = stringBytes(data);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
}
int32_t streamLength(void *o, intptr_t) {
  FILE *f = fileOf(o);
  if (!f) return 0;
  // fstat sees only what has reached the file, so bytes still in the stdio buffer would be missing
  // from the length.
  std::fflush(f);
  struct stat st;
  return ::fstat(fileno(f), &st) == 0 ? int32_t(st.st_size) : 0;
}
int32_t streamPosition(void *o, intptr_t) {
  FILE *f = fileOf(o);
  return f ? int32_t(std::ftell(f)) : 0;
}
void streamSetPosition(void *o, intptr_t, int32_t pos) {
  if (FILE *f = fileOf(o)) std::fseek(f, pos < 0 ? 0 : pos, SEEK_SET);
}
uint8_t streamEOF(void *o, intptr_t) {
  FILE *f = fileOf(o);
  if (!f) return 1;
  // Compares positions because feof turns true only after a read has tried to pass the end: once
  // 10 bytes of a 10-byte file are read, this already answers true.
  return std::ftell(f) >= streamLength(o, 0);
}

abi::PropertyRecord kItemProperties[] = {
    {nullptr, "Exists", "Boolean", 0, QOR_FN(folderExists), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Directory", "Boolean", 0, QOR_FN(folderDirectory), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Name", "String", 0, QOR_FN(folderName), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "AbsolutePath", "String", 0, QOR_FN(folderAbsolutePath), nullptr, 0, nullptr, 0,
     nullptr},
};
// Text and C function must agree: self comes first, then the declared parameters, with String and
// object types as void * and Boolean as uint8_t.
abi::MethodRecord kItemMethods[] = {
    {QOR_FN(folderChild), nullptr, "Child(name as String) as FolderItem", 0},
    {QOR_FN(folderParent), nullptr, "Parent as FolderItem", 0},
    {QOR_FN(folderDelete), nullptr, "Delete as Boolean", 0},
    {QOR_FN(folderCreateAsFolder), nullptr, "CreateAsFolder as Boolean", 0},
    {QOR_FN(folderCreateBinaryFile), nullptr, "CreateBinaryFile(type as String) as BinaryStream",
     0},
    {QOR_FN(folderOpenAsBinaryFile), nullptr, "OpenAsBinaryFile(write as Boolean) as BinaryStream",
     0},
};
abi::PropertyRecord kStreamProperties[] = {
    {nullptr, "Length", "Integer", 0, QOR_FN(streamLength), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Position", "Integer", 0, QOR_FN(streamPosition), QOR_FN(streamSetPosition), 0,
     nullptr, 0, nullptr},
    {nullptr, "EOF", "Boolean", 0, QOR_FN(streamEOF), nullptr, 0, nullptr, 0, nullptr},
};
abi::MethodRecord kStreamMethods[] = {
    {QOR_FN(streamRead), nullptr, "Read(count as Integer) as String", 0},
    {QOR_FN(streamWrite), nullptr, "Write(data as String)", 0},
    {QOR_FN(streamClose), nullptr, "Close", 0},
};
abi::MethodRecord kGetFolderItem = {QOR_FN(folderGetFolderItem), nullptr,
                                    "GetFolderItem(path as String) as FolderItem", 0};

abi::ClassRecord kItemClass = hostClassRecord(
    "FolderItem", nullptr, sizeof(ItemData), nullptr, QOR_FN(itemDestroy), kItemProperties,
    QOR_COUNT(kItemProperties), kItemMethods, QOR_COUNT(kItemMethods));
abi::ClassRecord kStreamClass = hostClassRecord(
    "BinaryStream", nullptr, sizeof(StreamData), nullptr, QOR_FN(streamDestroy), kStreamProperties,
    QOR_COUNT(kStreamProperties), kStreamMethods, QOR_COUNT(kStreamMethods));

// UTF-8 to UTF-16 for file names; malformed bytes become U+FFFD.
size_t toUTF16(std::string_view s, UniChar *out, size_t capacity) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    uint32_t c = uint8_t(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A byte that cannot start a sequence, or a lead byte whose sequence runs past the end,
    // becomes U+FFFD and only that byte is skipped.
    if (extra < 0 || i + size_t(extra) >= s.size() + (extra == 0)) {
      c = 0xFFFD;
      extra = 0;
    } else if (extra > 0) {
      c &= 0x3F >> extra;
      for (int k = 1; k <= extra; ++k) {
        uint8_t b = uint8_t(s[i + size_t(k)]);
        if ((b & 0xC0) != 0x80) {
          c = 0xFFFD;
          // Skips only the bytes that did fit, so the offending byte is read again as a start: E2
          // 82 41 gives U+FFFD and then "A".
          extra = k - 1;
          break;
        }
        c = (c << 6) | (b & 0x3F);
      }
    }
    i += size_t(extra) + 1;
    if (c >= 0x10000) {
      // A surrogate pair is written whole or not at all. U+1F600 leaves 0xF600 after the
      // subtraction, giving D83D and DE00.
      if (n + 2 > capacity) break;
      c -= 0x10000;
      out[n++] = UniChar(0xD800 + (c >> 10));
      out[n++] = UniChar(0xDC00 + (c & 0x3FF));
    } else {
      if (n + 1 > capacity) break;
      out[n++] = UniChar(c);
    }
  }
  return n;
}

}  // namespace

void *newFolderItem(const std::string &path) {
  const Class *cls = itemClass();
  if (!cls || path.empty()) return nullptr;
  void *o = newObject(cls);
  itemOf(o)->path = new std::string(normalPath(path));
  return o;
}

const std::string *folderItemPath(void *item) {
  ItemData *d = itemOf(item);
  return d ? d->path : nullptr;
}

uint8_t REALFSRefFromFolderItem(void *item, FSRef *ref, HFSUniStr255 *name) {
  const std::string *path = folderItemPath(item);
  if (!path || !ref) return 0;
  if (!name)
    return FSPathMakeRef(reinterpret_cast<const UInt8 *>(path->c_str()), ref, nullptr) == noErr;
  // With a name wanted, ref means the parent folder and the item itself need not exist:
  // "/tmp/new.txt" gives /tmp and "new.txt" with length 7. The root has no parent, so it is
  // refused.
  if (*path == "/") return 0;
  std::string parent = fs::path(*path).parent_path().string();
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(parent.c_str()), ref, nullptr) != noErr)
    return 0;
  std::string leaf = fs::path(*path).filename().string();
  name->length = UInt16(toUTF16(leaf, name->unicode, 255));
  return 1;
}

uint8_t REALFSSpecFromFolderItem(FSSpec *spec, void *item) {
  const std::string *path = folderItemPath(item);
  if (!path || !spec) return 0;
  OSErr err = FSMakeFSSpecFromPath(path->c_str(), spec);
  // fnfErr counts as success, so an item whose file does not exist yet can still be described by a
  // spec.
  return err == noErr || err == fnfErr;
}

void registerFolderItemClasses() {
  Runtime::State &s = *currentState();
  s.host.folderItem = registerHostClass(&kItemClass);
  s.host.binaryStream = registerHostClass(&kStreamClass);
  registerGlobalMethod(&kGetFolderItem);
}

}  // namespace qorrt
