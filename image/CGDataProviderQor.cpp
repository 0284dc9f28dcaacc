// CGDataProviderQor: the wrapper record over a Quartz data provider, and the two global creators.
// A string-backed provider reads a heap copy of the string's bytes, which Quartz frees through
// one process-wide callback when the provider itself goes; the host string is not kept.
#include <cstdlib>
#include <cstring>

#include "core/CFWrapper.h"
#include "corefoundation/CFURL.h"
#include "quartz/CGDataProvider.h"
#include "host/HostServices.h"
#include "image/DataProvider.h"

namespace {

// Zero bytes after the copied text: readers that expect a terminated string stay inside.
constexpr size_t kStringBufferPadding = 4;

CGDataProviderReleaseDataCallback gStringProviderRelease = nullptr;

void FreeStringProviderBuffer(void *info, const void *, size_t) { std::free(info); }

}  // namespace

ClassRecord CGDataProviderQorClass = DataProviderWrapper::MakeRecord({.name = "CGDataProviderQor"});

void SetStringProviderReleaseCallback() { gStringProviderRelease = FreeStringProviderBuffer; }

REALobject Global_CGCreateDataProviderWithStringQor(REALstring data) {
  size_t length = HostStringLength(data);
  // A string provider holds no more than a file provider may read (256 MB, the longest string
  // host code can build too): a longer string is refused before anything is copied.
  if (length == 0 || length > kQorDataProviderMaxURLBytes) return nullptr;
  auto *buffer = static_cast<char *>(std::calloc(length + kStringBufferPadding, 1));
  if (!buffer) return nullptr;
  std::memcpy(buffer, HostStringText(data), length);
  CGDataProviderRef provider =
      CGDataProviderCreateWithData(buffer, buffer, length, gStringProviderRelease);
  if (!provider) {
    std::free(buffer);  // a provider that was never made never calls back
    return nullptr;
  }
  return DataProviderWrapper::WrapOwned(provider);
}

REALobject Global_CGCreateDataProviderWithCFURLQor(REALobject url) {
  CFURLRef ref = CFWrapperRef(url);
  if (!ref || CFGetTypeID(ref) != CFURLGetTypeID()) return nullptr;
  return DataProviderWrapper::WrapOwned(CGDataProviderCreateWithURL(ref));
}
