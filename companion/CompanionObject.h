// The instance data every companion class shares, and the conversions its methods use.
//
// The 16 bytes of data sit at offset 24 of the host object (no class here has a superclass), so
// that plug-ins of the family find them at fixed offsets: byte 24 the release flag, bytes 28..31
// the CF reference, bytes 36..39 the tag "RBCF". An object without the tag is not ours.
#pragma once
#include <span>
#include <string>

#include "HostInterface.h"
#include "corefoundation/CoreFoundation.h"

namespace qorcf {

struct CompanionData {
  uint8_t release;  // the object owns one reference to ref
  uint8_t pad[3];
  CFTypeRef ref;  // 0: none
  uint32_t unused;
  uint8_t tag[4];  // 'R','B','C','F'
};
static_assert(sizeof(CompanionData) == 16);

// One companion class: its name and method tables; the record is filled at registration, and the
// host writes where the data lies into it.
struct CompanionClass {
  const char *name;
  std::span<MethodRecord> methods;
  std::span<MethodRecord> globals = {};
  ClassRecord record = {};
};

// A method row.
template <class Function>
MethodRecord Row(Function *function, const char *declaration) {
  return {reinterpret_cast<void *>(function), nullptr, declaration, 0};
}

CompanionData *DataOf(REALobject object, const CompanionClass &cls);
// The companion class holding a CF object of this type; nullptr for others.
CompanionClass *ClassForType(CFTypeID type);
// The companion data of any object of the family, by the tag at its fixed place.
CompanionData *TaggedData(REALobject object);

// The object's CF reference if it names a live object of the type (any type for 0), else none.
CFTypeRef RefOf(REALobject self, const CompanionClass &cls, CFTypeID type);
// A new instance of the class holding ref; owned: ref's reference passes to the object,
// otherwise the object retains its own. nil (and an owned ref released) when none can be made.
REALobject Wrap(CFTypeRef ref, const CompanionClass &cls, bool owned);
// As Wrap, with the class chosen by the object's type; nil for types without a class.
REALobject WrapAny(CFTypeRef ref, bool owned);

// Host strings <-> CF strings. A nil host string reads as the empty string.
CFStringRef CFStringFromHost(REALstring s);
// The text as a new host string in UTF-8; nil for an empty string or none.
REALstring HostStringFromCF(CFStringRef str);
REALstring HostStringFromBytes(const UInt8 *bytes, CFIndex length, uint32_t encoding);

// Registers every class, in order, each with its shared constructor, destructor and properties,
// and then its global methods.
void RegisterCompanionClasses();

extern CompanionClass gStringClass, gDictionaryClass, gArrayClass, gDataClass, gURLClass;

}  // namespace qorcf
