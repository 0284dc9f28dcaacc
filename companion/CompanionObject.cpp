#include "CompanionObject.h"

#include <cstddef>
#include <cstring>

namespace qorcf {

HostServices host;

namespace {

constexpr uint8_t kTag[4] = {'R', 'B', 'C', 'F'};
constexpr intptr_t kFixedDataOffset = 24;

// Release and Handle, read and assigned by the host itself.
PropertyRecord gSharedProperties[] = {
    {nullptr, "Release", "Boolean", 0, QORCF_FIELD_ACCESSOR, QORCF_FIELD_ACCESSOR,
     offsetof(CompanionData, release), nullptr, 0, nullptr},
    {nullptr, "Handle", "Integer", 0, QORCF_FIELD_ACCESSOR, QORCF_FIELD_ACCESSOR,
     offsetof(CompanionData, ref), nullptr, 0, nullptr},
};

}  // namespace

CompanionData *DataOf(REALobject object, const ClassRecord &record) {
  if (!object) return nullptr;
  return reinterpret_cast<CompanionData *>(static_cast<uint8_t *>(object) + record.systemUse);
}

CompanionData *TaggedData(REALobject object) {
  if (!object) return nullptr;
  auto *data = reinterpret_cast<CompanionData *>(static_cast<uint8_t *>(object) + kFixedDataOffset);
  return std::memcmp(data->tag, kTag, 4) == 0 ? data : nullptr;
}

ClassRecord *RecordForType(CFTypeID type) {
  if (type == CFStringGetTypeID()) return &gStringClass;
  if (type == CFDictionaryGetTypeID()) return &gDictionaryClass;
  if (type == CFArrayGetTypeID()) return &gArrayClass;
  if (type == CFDataGetTypeID()) return &gDataClass;
  if (type == CFURLGetTypeID()) return &gURLClass;
  return nullptr;
}

CFTypeRef RefOf(REALobject self, const ClassRecord &record, CFTypeID type) {
  CompanionData *data = DataOf(self, record);
  if (!data || !data->ref) return 0;
  // Host code may assign Handle anything: only a live object of the right type counts.
  CFTypeID actual = CFGetTypeID(data->ref);
  if (actual == 0 || (type && actual != type)) return 0;
  return data->ref;
}

REALobject Wrap(CFTypeRef ref, const ClassRecord &record, bool owned) {
  if (!ref) return nullptr;
  REALobject object = host.PluginNewInstance ? host.PluginNewInstance(record.name) : nullptr;
  CompanionData *data = DataOf(object, record);
  if (!data) {
    if (owned) CFRelease(ref);
    return nullptr;
  }
  data->ref = owned ? ref : CFRetain(ref);
  data->release = 1;
  return object;
}

REALobject WrapAny(CFTypeRef ref, bool owned) {
  ClassRecord *record = RecordForType(CFGetTypeID(ref));
  if (!record) {
    if (owned) CFRelease(ref);
    return nullptr;
  }
  return Wrap(ref, *record, owned);
}

void ConstructCompanion(REALobject object) {
  if (!object) return;
  auto *data = reinterpret_cast<CompanionData *>(static_cast<uint8_t *>(object) + kFixedDataOffset);
  std::memcpy(data->tag, kTag, 4);
}

void DestroyCompanion(REALobject object, const ClassRecord &record) {
  CompanionData *data = DataOf(object, record);
  if (!data) return;
  if (data->release && data->ref) CFRelease(data->ref);
  data->ref = 0;
}

CFStringRef CFStringFromHost(REALstring s) {
  if (!s) return CFStringCreateWithCharacters(0, nullptr, 0);
  auto *record = static_cast<StringRecord *>(s);
  const UInt8 *text = reinterpret_cast<const UInt8 *>(record->textMinusOne + 1);
  CFIndex length = record->length;
  uint32_t encoding = host.REALGetStringEncoding ? host.REALGetStringEncoding(s)
                                                 : static_cast<uint32_t>(record->encoding);
  // Text without a declared encoding is read as Mac Roman, the host's historic default.
  if (encoding == kHostEncodingNone) encoding = kCFStringEncodingMacRoman;
  if (encoding == kCFStringEncodingUTF16)
    return CFStringCreateWithCharacters(0, reinterpret_cast<const UniChar *>(text), length / 2);
  return CFStringCreateWithBytes(0, text, length, encoding, false);
}

REALstring HostStringFromBytes(const UInt8 *bytes, CFIndex length, uint32_t encoding) {
  if (!bytes || length <= 0 || length > INT32_MAX || !host.REALBuildString) return nullptr;
  REALstring s =
      host.REALBuildString(reinterpret_cast<const char *>(bytes), static_cast<int32_t>(length));
  if (s && host.REALSetStringEncoding) host.REALSetStringEncoding(s, encoding);
  return s;
}

REALstring HostStringFromCF(CFStringRef str) {
  CFIndex length = CFStringGetLength(str);
  if (length == 0) return nullptr;
  CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8);
  std::string bytes(static_cast<size_t>(size), '\0');
  CFIndex used = 0;
  // Unpaired surrogates have no UTF-8 form; they come out as U+FFFD's bytes rather than
  // cutting the text short.
  CFIndex converted = CFStringGetBytes(str, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                                       reinterpret_cast<UInt8 *>(bytes.data()), size, &used);
  if (converted != length) {
    std::string out;
    for (CFIndex i = 0; i < length;) {
      UniChar u = CFStringGetCharacterAtIndex(str, i);
      CFIndex take = u >= 0xD800 && u <= 0xDBFF && i + 1 < length ? 2 : 1;
      UInt8 piece[8];
      CFIndex n = 0;
      if (CFStringGetBytes(str, CFRangeMake(i, take), kCFStringEncodingUTF8, 0, false, piece,
                           sizeof piece, &n) != take) {
        take = 1;  // a surrogate without its other half
        std::memcpy(piece, "\xEF\xBF\xBD", 3);
        n = 3;
      }
      out.append(reinterpret_cast<char *>(piece), static_cast<size_t>(n));
      i += take;
    }
    bytes = out;
    used = static_cast<CFIndex>(out.size());
  }
  return HostStringFromBytes(reinterpret_cast<const UInt8 *>(bytes.data()), used,
                             kCFStringEncodingUTF8);
}

void RegisterCompanionClass(ClassRecord &record) {
  record.version = kClassRecordVersion;
  record.dataSize = sizeof(CompanionData);
  record.properties = gSharedProperties;
  record.propertyCount = sizeof gSharedProperties / sizeof gSharedProperties[0];
  if (host.PluginRegisterClass) host.PluginRegisterClass(&record);
}

}  // namespace qorcf
