// CGDataProviderQor: the wrapper record over a Quartz data provider, and the two global creators.
// A string-backed provider reads a heap copy of the string's bytes, which Quartz frees through
// one process-wide callback when the provider itself goes; the host string is not kept.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/CFWrapper.h"
#include "core/Wrapper.h"
#include "corefoundation/CFURL.h"
#include "host/HostServices.h"
#include "image/DataProvider.h"

namespace {

// The wrapper record, and the 8 bytes after it that every wrapper class reserves.
constexpr intptr_t kProviderDataSize = 16;
// Zero bytes after the copied text: readers that expect a terminated string stay inside.
constexpr size_t kStringBufferPadding = 4;

CGDataProviderReleaseDataCallback gStringProviderRelease = nullptr;

void FreeStringProviderBuffer(void *info, const void *, size_t) { std::free(info); }

WrapperData *ProviderData(REALobject object) {
  return InstanceData<WrapperData>(object, CGDataProviderQorClass);
}

void CGDataProviderQor_Destructor(REALobject self) {
  CloseWrapper(ProviderData(self), CGDataProviderRelease);
}

// A provider this module made and cannot hand out is given back, so that nothing leaks.
REALobject WrapOwnedProvider(CGDataProviderRef provider) {
  if (!provider) return nullptr;
  REALobject object = NewDataProviderObject(provider, true);
  if (!object) CGDataProviderRelease(provider);
  return object;
}

PropertyRecord kProviderProperties[] = {QOR_WRAPPER_PROPERTIES};

}  // namespace

ClassRecord CGDataProviderQorClass = {
    .name = "CGDataProviderQor",
    .dataSize = kProviderDataSize,
    .destructor = RecordFunction(CGDataProviderQor_Destructor),
    .properties = kProviderProperties,
    .propertyCount = std::size(kProviderProperties),
};

REALobject NewDataProviderObject(CGDataProviderRef provider, bool release) {
  return NewWrapperObject(CGDataProviderQorClass.name, CGDataProviderQorClass, provider, release);
}

CGDataProviderRef DataProviderFromObject(REALobject object) {
  return object ? ProviderData(object)->handle : 0;
}

void SetStringProviderReleaseCallback() { gStringProviderRelease = FreeStringProviderBuffer; }

REALobject Global_CGCreateDataProviderWithStringQor(REALstring data) {
  size_t length = HostStringLength(data);
  if (length == 0) return nullptr;
  auto *buffer = static_cast<char *>(std::calloc(length + kStringBufferPadding, 1));
  if (!buffer) return nullptr;
  std::memcpy(buffer, HostStringText(data), length);
  CGDataProviderRef provider =
      CGDataProviderCreateWithData(buffer, buffer, length, gStringProviderRelease);
  if (!provider) {
    std::free(buffer);  // a provider that was never made never calls back
    return nullptr;
  }
  return WrapOwnedProvider(provider);
}

REALobject Global_CGCreateDataProviderWithCFURLQor(REALobject url) {
  CFURLRef ref = CFWrapperRef(url);
  if (!ref || CFGetTypeID(ref) != CFURLGetTypeID()) return nullptr;
  return WrapOwnedProvider(CGDataProviderCreateWithURL(ref));
}
