#include "carbon/Files.h"

#include <sys/stat.h>
#include <utf8proc.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "corefoundation/CoreFoundation.h"
#include "corefoundation/Holders.h"
#include "corefoundation/Refuse.h"

namespace {

// The node table: absolute paths interned once, ids never freed (id = index + 1).
struct NodeTable {
  std::unordered_map<std::string, UInt32> ids;
  std::vector<std::string> paths;
};

NodeTable &nodes() {
  static NodeTable *table = new NodeTable;
  return *table;
}

UInt32 internNode(const std::string &absolutePath) {
  NodeTable &t = nodes();
  auto [it, added] = t.ids.try_emplace(absolutePath, 0);
  if (added) {
    t.paths.push_back(absolutePath);
    it->second = static_cast<UInt32>(t.paths.size());
  }
  return it->second;
}

const std::string *nodePath(UInt32 node) {
  NodeTable &t = nodes();
  if (node == 0 || node > t.paths.size()) return nullptr;
  return &t.paths[node - 1];
}

bool canonicalPath(const char *path, std::string *out) {
  char resolved[PATH_MAX];
  if (!path || !*path || !realpath(path, resolved)) return false;
  *out = resolved;
  return true;
}

bool itemExists(const std::string &path, bool *isDirectory = nullptr) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

// Unicode of the Mac Roman bytes 0x80..0xFF.
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// A POSIX name (UTF-8) as an HFS name in Mac Roman: composed first, and ':' shown as '/'.
// False if a character has no Mac Roman byte or the name is not valid UTF-8.
bool macRomanFromPosixName(const std::string &name, std::string *out) {
  qor::Holder<utf8proc_uint8_t, qor::FreeMemory> composed(
      utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t *>(name.c_str())));
  if (!composed) return false;
  out->clear();
  bool ok = true;
  const utf8proc_uint8_t *p = composed.get();
  while (*p && ok) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, -1, &cp);
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    if (cp == ':') cp = '/';
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
      continue;
    }
    ok = false;
    for (int i = 0; i < 128; ++i)
      if (kMacRomanHigh[i] == cp) {
        out->push_back(static_cast<char>(0x80 + i));
        ok = true;
        break;
      }
  }
  return ok;
}

std::string posixNameFromMacRoman(const UInt8 *bytes, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    utf8proc_int32_t cp = bytes[i] < 0x80 ? bytes[i] : kMacRomanHigh[bytes[i] - 0x80];
    if (cp == '/') cp = ':';
    utf8proc_uint8_t encoded[4];
    utf8proc_ssize_t n = utf8proc_encode_char(cp, encoded);
    out.append(reinterpret_cast<char *>(encoded), static_cast<size_t>(n));
  }
  return out;
}

std::string joinPath(const std::string &folder, const std::string &name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

extern "C" {

OSStatus FSPathMakeRef(const UInt8 *posixPath, FSRef *ref, Boolean *isDirectory) {
  if (!posixPath || !ref) return qor::RefuseWith<OSErr>(paramErr, "carbon files", "paramErr");
  std::memset(ref, 0, sizeof *ref);
  std::string path;
  bool directory = false;
  if (!canonicalPath(reinterpret_cast<const char *>(posixPath), &path) ||
      !itemExists(path, &directory))
    return qor::RefuseWith<OSErr>(fnfErr, "carbon files", "fnfErr");
  ref->node = internNode(path);
  if (isDirectory) *isDirectory = directory;
  return noErr;
}

OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize) {
  const std::string *known = ref ? nodePath(ref->node) : nullptr;
  if (!known || !path) return qor::RefuseWith<OSErr>(paramErr, "carbon files", "paramErr");
  if (!itemExists(*known)) return qor::RefuseWith<OSErr>(fnfErr, "carbon files", "fnfErr");
  if (known->size() + 1 > maxPathSize)
    return qor::RefuseWith<OSErr>(paramErr, "carbon files", "paramErr");
  std::memcpy(path, known->c_str(), known->size() + 1);
  return noErr;
}

OSErr FSMakeFSSpecFromPath(const char *posixPath, FSSpec *spec) {
  if (!posixPath || !spec || !*posixPath)
    return qor::RefuseWith<OSErr>(paramErr, "carbon files", "paramErr");
  std::memset(spec, 0, sizeof *spec);
  std::string path = posixPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (name == "." || name == "..") {
    // Only an existing folder can be named this way; name it by its own parent and name.
    std::string resolved;
    if (!canonicalPath(path.c_str(), &resolved))
      return qor::RefuseWith<OSErr>(dirNFErr, "carbon files", "dirNFErr");
    if (resolved == "/") return qor::RefuseWith<OSErr>(bdNamErr, "carbon files", "bdNamErr");
    slash = resolved.rfind('/');
    name = resolved.substr(slash + 1);
    parent = slash == 0 ? "/" : resolved.substr(0, slash);
  }
  if (name.empty() || name == "/")
    return qor::RefuseWith<OSErr>(bdNamErr, "carbon files", "bdNamErr");
  std::string folder;
  bool folderIsDirectory = false;
  if (!canonicalPath(parent.c_str(), &folder) || !itemExists(folder, &folderIsDirectory) ||
      !folderIsDirectory)
    return qor::RefuseWith<OSErr>(dirNFErr, "carbon files", "dirNFErr");
  std::string macName;
  if (!macRomanFromPosixName(name, &macName) || macName.size() > 63)
    return qor::RefuseWith<OSErr>(bdNamErr, "carbon files", "bdNamErr");
  spec->vRefNum = kQorVolumeRefNum;
  spec->parID = static_cast<SInt32>(internNode(folder));
  spec->name[0] = static_cast<UInt8>(macName.size());
  std::memcpy(spec->name + 1, macName.data(), macName.size());
  return itemExists(joinPath(folder, name))
             ? OSErr(noErr)
             : qor::RefuseWith<OSErr>(fnfErr, "carbon files", "fnfErr");
}

OSErr FSpMakeFSRef(const FSSpec *spec, FSRef *ref) {
  if (!spec || !ref) return qor::RefuseWith<OSErr>(paramErr, "carbon files", "paramErr");
  std::memset(ref, 0, sizeof *ref);
  const std::string *folder = nodePath(static_cast<UInt32>(spec->parID));
  bool isDirectory = false;
  if (!folder || !itemExists(*folder, &isDirectory) || !isDirectory)
    return qor::RefuseWith<OSErr>(dirNFErr, "carbon files", "dirNFErr");
  if (spec->name[0] == 0 || spec->name[0] > 63)
    return qor::RefuseWith<OSErr>(bdNamErr, "carbon files", "bdNamErr");
  std::string path = joinPath(*folder, posixNameFromMacRoman(spec->name + 1, spec->name[0]));
  return static_cast<OSErr>(
      FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), ref, nullptr));
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef *ref) {
  const std::string *path = ref ? nodePath(ref->node) : nullptr;
  bool isDirectory = false;
  if (!path || !itemExists(*path, &isDirectory))
    return qor::RefuseWith<CFURLRef>(0, "carbon files", "no such item");
  return CFURLCreateFromFileSystemRepresentation(allocator,
                                                 reinterpret_cast<const UInt8 *>(path->c_str()),
                                                 static_cast<CFIndex>(path->size()), isDirectory);
}

}  // extern "C"
