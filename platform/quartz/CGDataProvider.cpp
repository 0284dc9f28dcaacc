// Data providers: every provider is a run of bytes in memory (the caller's, a CFData's, or a
// local regular file's read at creation, corefoundation/LocalFiles.h).
#include "quartz/CGDataProvider.h"

#include <string>
#include <vector>

#include "corefoundation/CFData.h"
#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "corefoundation/Holders.h"
#include "corefoundation/LocalFiles.h"

namespace qor {
namespace {

// Presents bytes from three origins as one pointer and length. Each creator fills a DataProvider
// and places it in the reference table with Issue; readers find it again through ProviderFor and
// use bytes and size without caring where the memory came from. What differs is who keeps the
// memory: the caller until releaseData runs, a held CFData, or a vector inside the provider. The
// destructor ends that keeping, so a pointer got from a provider must not outlive it.
constexpr char kProviderLayer[] = "quartz data provider";

// Reports the reason and gives the null reference, so a creator can refuse in one return
// statement.
CGDataProviderRef ProviderFailure(const char *why) {
  return RefuseWith<CGDataProviderRef>(0, kProviderLayer, why);
}

// The first two fields describe the bytes; the rest say what keeps them alive. Each creator uses
// just one of caller memory, backing and owned.
struct DataProvider : RefObject {
  static constexpr CFTypeID kType = kTypeDataProvider;
  DataProvider() : RefObject(kType) {}
  ~DataProvider() override {
    // Null for CFData and file providers, and for caller memory given without a callback; then
    // nothing is handed back.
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

// Null passes silently as none; a non-null reference that is no provider is reported.
DataProvider *ProviderFor(CGDataProviderRef ref) {
  DataProvider *provider = LookupAs<DataProvider>(ref);
  if (!provider && ref) ProviderFailure("not a data provider");
  return provider;
}

}  // namespace
}  // namespace qor

using qor::DataProvider;

extern "C" {

CFTypeID CGDataProviderGetTypeID(void) { return qor::kTypeDataProvider; }

CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData) {
  // Null data with size 0 is allowed and makes an empty provider.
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

// The provider holds its own reference to the copy, so the caller may release data as soon as this
// returns.
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
  if (CFGetTypeID(data) != CFDataGetTypeID()) return qor::ProviderFailure("not a CFData");
  auto provider = std::make_unique<DataProvider>();
  provider->backing = qor::HeldRef::InPlaceOf(CFDataCreateCopy(kCFAllocatorDefault, data));
  if (!provider->backing) return qor::ProviderFailure("CFData not copied");
  // The pointer leads into backing, so it must come from the held copy and not from the data
  // passed in, which may change or go.
  provider->bytes = CFDataGetBytePtr(provider->backing.get());
  provider->size = static_cast<size_t>(CFDataGetLength(provider->backing.get()));
  CFTypeRef ref = qor::Issue(std::move(provider));
  return ref ? ref : qor::ProviderFailure("reference table full");
}

CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url) {
  if (CFGetTypeID(url) != CFURLGetTypeID()) return qor::ProviderFailure("not a CFURL");
  std::string path;
  // The layer name is passed down here and to ReadRegularFile, and both failures return 0 without
  // a further message.
  if (!qor::LocalFilePathOfURL(url, path, qor::kProviderLayer)) return 0;
  std::vector<UInt8> bytes;
  // The limit is 1 << 28, that is 268435456 bytes.
  if (qor::ReadRegularFile(path.c_str(), kQorDataProviderMaxURLBytes, bytes, qor::kProviderLayer) !=
      qor::FileRead::kRead)
    return 0;
  auto provider = std::make_unique<DataProvider>();
  provider->owned = std::move(bytes);
  // Taken after the move, from the vector that lives in the provider. Nothing may resize owned
  // afterwards, or bytes would point at freed memory.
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
  // The copy is independent of the provider and stays valid after it is released.
  return CFDataCreate(kCFAllocatorDefault, p->bytes, static_cast<CFIndex>(p->size));
}

const UInt8 *QorDataProviderGetBytePtr(CGDataProviderRef provider, size_t *length) {
  DataProvider *p = qor::ProviderFor(provider);
  // The length is written for none too, so a caller may read it without testing the pointer first.
  if (length) *length = p ? p->size : 0;
  // An empty provider answers null even if it was made with a non-null pointer.
  return p && p->size > 0 ? p->bytes : nullptr;
}

Boolean QorDataProviderBytesAreFixed(CGDataProviderRef provider) {
  DataProvider *p = qor::ProviderFor(provider);
  // Decided by what keeps the bytes: a held CFData or the provider's own vector. Caller memory
  // sets neither.
  return p && (p->backing || !p->owned.empty());
}

}  // extern "C"
