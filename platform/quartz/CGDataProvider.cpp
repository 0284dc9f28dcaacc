// Data providers: every provider is a run of bytes in memory (the caller's, a CFData's, or a
// file's read at creation).
#include "quartz/CGDataProvider.h"

#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <vector>

#include "corefoundation/CFData.h"
#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "corefoundation/Holders.h"

namespace qor {
namespace {

CGDataProviderRef ProviderFailure(const char *why) {
  return RefuseWith<CGDataProviderRef>(0, "quartz data provider", why);
}

struct DataProvider : RefObject {
  static constexpr CFTypeID kType = kTypeDataProvider;
  DataProvider() : RefObject(kType) {}
  ~DataProvider() override {
    if (releaseData) releaseData(info, bytes, size);
  }
  const char *typeName() const override { return "CGDataProvider"; }
  std::string describe() const override { return std::to_string(size) + " bytes"; }

  const UInt8 *bytes = nullptr;
  size_t size = 0;
  // Caller memory: handed back through the callback.
  void *info = nullptr;
  CGDataProviderReleaseDataCallback releaseData = nullptr;
  // CFData: kept while the provider lives.
  HeldRef backing;
  // File contents.
  std::vector<UInt8> owned;
};

DataProvider *ProviderFor(CGDataProviderRef ref) {
  DataProvider *provider = LookupAs<DataProvider>(ref);
  if (!provider && ref) ProviderFailure("not a data provider");
  return provider;
}

bool IsFileURL(CFURLRef url) {
  CFHolder absolute(CFURLCopyAbsoluteURL(url));
  CFHolder scheme(absolute ? CFURLCopyScheme(absolute.get()) : 0);
  char text[8] = "";
  return scheme && CFStringGetCString(scheme.get(), text, sizeof text, kCFStringEncodingUTF8) &&
         strcasecmp(text, "file") == 0;
}

// Reads a whole regular file of at most limit bytes.
bool ReadFile(const char *path, size_t limit, std::vector<UInt8> &out) {
  FILE *file = std::fopen(path, "rb");
  if (!file) return false;
  struct stat info;
  bool ok = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
            static_cast<unsigned long long>(info.st_size) <= limit;
  if (ok) {
    out.resize(static_cast<size_t>(info.st_size));
    ok = std::fread(out.data(), 1, out.size(), file) == out.size();
    // A file that grew since fstat must still fit the limit: anything beyond it is refused.
    if (ok && std::fgetc(file) != EOF) ok = false;
  }
  std::fclose(file);
  return ok;
}

}  // namespace
}  // namespace qor

using qor::DataProvider;

extern "C" {

CFTypeID CGDataProviderGetTypeID(void) { return qor::kTypeDataProvider; }

CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData) {
  if (!data && size > 0) return qor::ProviderFailure("no bytes");
  auto made = std::make_unique<DataProvider>();
  DataProvider *provider = made.get();
  provider->bytes = static_cast<const UInt8 *>(data);
  provider->size = size;
  CFTypeRef ref = qor::Issue(std::move(made));
  // Issue deletes a provider it cannot place; the callback is set only once the provider
  // exists, so the caller keeps its memory when creation fails.
  if (!ref) return qor::ProviderFailure("reference table full");
  provider->info = info;
  provider->releaseData = releaseData;
  return ref;
}

CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
  if (CFGetTypeID(data) != CFDataGetTypeID()) return qor::ProviderFailure("not a CFData");
  auto provider = std::make_unique<DataProvider>();
  provider->backing = qor::HeldRef::InPlaceOf(CFDataCreateCopy(kCFAllocatorDefault, data));
  if (!provider->backing) return qor::ProviderFailure("CFData not copied");
  provider->bytes = CFDataGetBytePtr(provider->backing.get());
  provider->size = static_cast<size_t>(CFDataGetLength(provider->backing.get()));
  CFTypeRef ref = qor::Issue(std::move(provider));
  return ref ? ref : qor::ProviderFailure("reference table full");
}

CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url) {
  if (CFGetTypeID(url) != CFURLGetTypeID()) return qor::ProviderFailure("not a CFURL");
  if (!qor::IsFileURL(url)) return qor::ProviderFailure("not a file URL");
  UInt8 path[PATH_MAX];
  if (!CFURLGetFileSystemRepresentation(url, true, path, sizeof path))
    return qor::ProviderFailure("no file-system path");
  std::vector<UInt8> bytes;
  if (!qor::ReadFile(reinterpret_cast<const char *>(path), kQorDataProviderMaxURLBytes, bytes))
    return qor::ProviderFailure("file not read, or larger than the limit");
  auto provider = std::make_unique<DataProvider>();
  provider->owned = std::move(bytes);
  provider->bytes = provider->owned.data();
  provider->size = provider->owned.size();
  CFTypeRef ref = qor::Issue(std::move(provider));
  return ref ? ref : qor::ProviderFailure("reference table full");
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
  return qor::ProviderFor(provider) ? CFRetain(provider) : 0;
}

void CGDataProviderRelease(CGDataProviderRef provider) {
  if (qor::ProviderFor(provider)) CFRelease(provider);
}

CFDataRef CGDataProviderCopyData(CGDataProviderRef provider) {
  DataProvider *p = qor::ProviderFor(provider);
  if (!p) return 0;
  return CFDataCreate(kCFAllocatorDefault, p->bytes, static_cast<CFIndex>(p->size));
}

const UInt8 *QorDataProviderGetBytePtr(CGDataProviderRef provider, size_t *length) {
  DataProvider *p = qor::ProviderFor(provider);
  if (length) *length = p ? p->size : 0;
  return p && p->size > 0 ? p->bytes : nullptr;
}

}  // extern "C"
