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

CompanionData *FixedData(REALobject object) {
  return reinterpret_cast<CompanionData *>(static_cast<uint8_t *>(object) + kFixedDataOffset);
}

// Every class has its data at the fixed place, having no superclass: one constructor (which
// writes the tag) and one destructor (which gives back an owned reference) serve them all.
void ConstructCompanion(REALobject object) {
  if (object) std::memcpy(FixedData(object)->tag, kTag, 4);
}

void DestroyCompanion(REALobject object) {
  if (!object) return;
  CompanionData *data = FixedData(object);
  if (data->release && data->ref) CFRelease(data->ref);
  data->ref = 0;
}

}  // namespace

CompanionData *DataOf(REALobject object, const CompanionClass &cls) {
  if (!object) return nullptr;
  return reinterpret_cast<CompanionData *>(static_cast<uint8_t *>(object) + cls.record.systemUse);
}

CompanionData *TaggedData(REALobject object) {
  if (!object) return nullptr;
  CompanionData *data = FixedData(object);
  return std::memcmp(data->tag, kTag, 4) == 0 ? data : nullptr;
}

CompanionClass *ClassForType(CFTypeID type) {
  if (type == CFStringGetTypeID()) return &gStringClass;
  if (type == CFDictionaryGetTypeID()) return &gDictionaryClass;
  if (type == CFArrayGetTypeID()) return &gArrayClass;
  if (type == CFDataGetTypeID()) return &gDataClass;
  if (type == CFURLGetTypeID()) return &gURLClass;
  return nullptr;
}

CFTypeRef RefOf(REALobject self, const CompanionClass &cls, CFTypeID type) {
  CompanionData *data = DataOf(self, cls);
  if (!data || !data->ref) return 0;
  // Host code may assign Handle anything: only a live object of the right type counts.
  CFTypeID actual = CFGetTypeID(data->ref);
  if (actual == 0 || (type && actual != type)) return 0;
  return data->ref;
}

REALobject Wrap(CFTypeRef ref, const CompanionClass &cls, bool owned) {
  if (!ref) return nullptr;
  REALobject object = host.PluginNewInstance ? host.PluginNewInstance(cls.name) : nullptr;
  CompanionData *data = DataOf(object, cls);
  if (!data) {
    if (owned) CFRelease(ref);
    return nullptr;
  }
  data->ref = owned ? ref : CFRetain(ref);
  data->release = 1;
  return object;
}

REALobject WrapAny(CFTypeRef ref, bool owned) {
  CompanionClass *cls = ClassForType(CFGetTypeID(ref));
  if (!cls) {
    if (owned) CFRelease(ref);
    return nullptr;
  }
  return Wrap(ref, *cls, owned);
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

void RegisterCompanionClasses() {
  for (CompanionClass *cls :
       {&gStringClass, &gDictionaryClass, &gArrayClass, &gDataClass, &gURLClass}) {
    ClassRecord &record = cls->record;
    record.version = kClassRecordVersion;
    record.name = cls->name;
    record.dataSize = sizeof(CompanionData);
    record.constructor = reinterpret_cast<void *>(ConstructCompanion);
    record.destructor = reinterpret_cast<void *>(DestroyCompanion);
    record.properties = gSharedProperties;
    record.propertyCount = sizeof gSharedProperties / sizeof gSharedProperties[0];
    record.methods = cls->methods.data();
    record.methodCount = static_cast<intptr_t>(cls->methods.size());
    host.PluginRegisterClass(&record);
    for (MethodRecord &m : cls->globals) host.PluginRegisterMethod(&m);
  }
}

}  // namespace qorcf
