// The instance data every companion class shares, and the conversions its methods use.
//
// The 16 bytes of data sit at offset 24 of the host object (no class here has a superclass), so
// that plug-ins of the family find them at fixed offsets: byte 24 the release flag, bytes 28..31
// the CF reference, bytes 36..39 the tag "RBCF". An object without the tag is not ours.
#pragma once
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

// Class records: the data is found through the offset the host wrote into systemUse.
CompanionData *DataOf(REALobject object, const ClassRecord &record);
// The record of the companion class holding a CF object of this type; nullptr for others.
ClassRecord *RecordForType(CFTypeID type);
// The companion data of any object of the family, by the tag at its fixed place.
CompanionData *TaggedData(REALobject object);

// The object's CF reference if it names a live object of the type (any type for 0), else none.
CFTypeRef RefOf(REALobject self, const ClassRecord &record, CFTypeID type);
// A new instance of the class holding ref; owned: ref's reference passes to the object,
// otherwise the object retains its own. nil (and an owned ref released) when none can be made.
REALobject Wrap(CFTypeRef ref, const ClassRecord &record, bool owned);
// As Wrap, with the class chosen by the object's type; nil for types without a class.
REALobject WrapAny(CFTypeRef ref, bool owned);

// Constructor and destructor shared by every class.
void ConstructCompanion(REALobject object);
void DestroyCompanion(REALobject object, const ClassRecord &record);

// Host strings <-> CF strings. A nil host string reads as the empty string.
CFStringRef CFStringFromHost(REALstring s);
// The text as a new host string in UTF-8; nil for an empty string or none.
REALstring HostStringFromCF(CFStringRef str);
REALstring HostStringFromBytes(const UInt8 *bytes, CFIndex length, uint32_t encoding);

// Registration of one class: the record with the shared properties and the module's methods.
void RegisterCompanionClass(ClassRecord &record);

extern ClassRecord gStringClass, gDictionaryClass, gArrayClass, gDataClass, gURLClass;

}  // namespace qorcf
