// CFURLQor: a CFURL for host code, made from a POSIX path, a URL string or a folder item.
#include <climits>
#include <cstring>

#include "CompanionObject.h"

namespace qorcf {

namespace {

CFURLRef URLOf(REALobject self) { return RefOf(self, gURLClass, CFURLGetTypeID()); }

// The absolute file-system path, as UTF-8.
REALstring Path(REALobject self) {
  UInt8 path[PATH_MAX * 4];
  if (!CFURLGetFileSystemRepresentation(URLOf(self), true, path, sizeof path)) return nullptr;
  return HostStringFromBytes(path,
                             static_cast<CFIndex>(std::strlen(reinterpret_cast<char *>(path))),
                             kCFStringEncodingUTF8);
}

REALstring StringValue(REALobject self) {
  CFURLRef absolute = CFURLCopyAbsoluteURL(URLOf(self));
  REALstring s = HostStringFromCF(CFURLGetString(absolute));
  CFRelease(absolute);
  return s;
}

REALobject FromPath(REALstring path) {
  CFStringRef p = CFStringFromHost(path);
  CFURLRef url = CFURLCreateWithFileSystemPath(0, p, kCFURLPOSIXPathStyle, false);
  CFRelease(p);
  return Wrap(url, gURLClass, true);
}

REALobject FromString(REALstring text) {
  CFStringRef s = CFStringFromHost(text);
  CFURLRef url = CFURLCreateWithString(0, s, 0);
  CFRelease(s);
  return Wrap(url, gURLClass, true);
}

// An item that exists gives its own URL; one that does not yet, its folder's URL with the name
// appended, decomposed as file names are kept.
REALobject FromFolderItem(REALfolderItem item) {
  if (!item || !host.REALFSRefFromFolderItem) return nullptr;
  FSRef ref;
  if (host.REALFSRefFromFolderItem(item, &ref, nullptr))
    return Wrap(CFURLCreateFromFSRef(0, &ref), gURLClass, true);
  HFSUniStr255 name;
  if (!host.REALFSRefFromFolderItem(item, &ref, &name)) return nullptr;
  CFURLRef parent = CFURLCreateFromFSRef(0, &ref);
  if (!parent || name.length == 0 || name.length > 255) return Wrap(parent, gURLClass, true);
  CFStringRef raw = CFStringCreateWithCharacters(0, name.unicode, name.length);
  CFMutableStringRef decomposed = CFStringCreateMutableCopy(0, 0, raw);
  CFStringNormalize(decomposed, kCFStringNormalizationFormD);
  CFURLRef url = CFURLCreateCopyAppendingPathComponent(0, parent, decomposed, false);
  CFRelease(decomposed);
  CFRelease(raw);
  CFRelease(parent);
  return Wrap(url, gURLClass, true);
}

MethodRecord gMethods[] = {
    Row(Path, "Path as string"),
    Row(StringValue, "StringValue as string"),
};

MethodRecord gGlobals[] = {
    Row(FromPath, "NewCFURLQorFromPath(path as string) as CFURLQor"),
    Row(FromString, "NewCFURLQorFromString(url as string) as CFURLQor"),
    Row(FromFolderItem, "NewCFURLQorFromFolderItem(f as folderitem) as CFURLQor"),
};

}  // namespace

CompanionClass gURLClass = {"CFURLQor", gMethods, gGlobals};

}  // namespace qorcf
