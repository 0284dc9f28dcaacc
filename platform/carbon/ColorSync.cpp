#include "carbon/ColorSync.h"

#include <vector>

#include "corefoundation/LocalFiles.h"
#include "corefoundation/Refuse.h"
#include "quartz/CGColorSpace.h"
#include "quartz/CGColorSpaceInternal.h"

namespace qor {
namespace {

class Profile : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeColorSyncProfile;
  explicit Profile(std::vector<uint8_t> bytes) : RefObject(kType), bytes(std::move(bytes)) {}
  const char *typeName() const override { return "CMProfile"; }
  std::vector<uint8_t> bytes;
};

CMError open(std::vector<uint8_t> bytes, CMProfileRef *profile) {
  if (bytes.size() > size_t(kQorMaxICCProfileBytes)) return cmProfileTooLarge;
  if (bytes.empty() || !ICCProfileReadable(bytes.data(), bytes.size()))
    return qor::RefuseWith<CMError>(cmProfileError, "colorsync", "not a readable ICC profile");
  CMProfileRef ref = Make<Profile>(std::move(bytes));
  if (!ref) return memFullErr;
  *profile = ref;
  return noErr;
}

}  // namespace

const std::vector<uint8_t> *ColorSyncProfileBytes(uint32_t profile) {
  Profile *p = LookupAs<Profile>(profile);
  return p ? &p->bytes : nullptr;
}

}  // namespace qor

extern "C" {

CMError CMOpenProfileFile(const char *posixPath, CMProfileRef *profile) {
  if (!profile) return paramErr;
  *profile = 0;
  if (!posixPath) return paramErr;
  std::vector<uint8_t> bytes;
  switch (qor::ReadRegularFile(posixPath, size_t(kQorMaxICCProfileBytes), bytes, "colorsync")) {
    case qor::FileRead::kRead:
      return qor::open(std::move(bytes), profile);
    case qor::FileRead::kTooLarge:
      return cmProfileTooLarge;
    default:
      return fnfErr;
  }
}

CMError CMOpenProfileFromData(const void *bytes, size_t length, CMProfileRef *profile) {
  if (!profile) return paramErr;
  *profile = 0;
  if (!bytes) return paramErr;
  if (length > size_t(kQorMaxICCProfileBytes)) return cmProfileTooLarge;
  auto *p = static_cast<const uint8_t *>(bytes);
  return qor::open(std::vector<uint8_t>(p, p + length), profile);
}

CMError CMCloseProfile(CMProfileRef profile) {
  if (!qor::ColorSyncProfileBytes(profile)) return paramErr;
  CFRelease(profile);
  return noErr;
}

}  // extern "C"
