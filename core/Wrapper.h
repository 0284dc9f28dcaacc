// Plug-in data inside host objects: wrapper classes (host objects holding one platform
// reference) and value classes (host objects whose data is one plain value).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/HostServices.h"
#include "host/HostTypes.h"

// The start of a class's data inside an instance: the object's address plus the offset the
// host wrote into that class's record. Subclasses that add no data use the record of the class
// that declares it.
template <class Data>
Data *InstanceData(REALobject object, const ClassRecord &dataClass) {
  return reinterpret_cast<Data *>(reinterpret_cast<uint8_t *>(object) + dataClass.systemUse);
}

// The first eight bytes of a wrapper class's data. Host code reads and assigns both fields
// through the host's own accessors ("Release" at byte 0, "Handle" at byte 4).
struct WrapperData {
  uint8_t release;  // true: the object owns one reference to handle
  uint8_t reserved[3];
  uint32_t handle;  // a platform reference; 0 is none
};
static_assert(offsetof(WrapperData, release) == 0 && offsetof(WrapperData, handle) == 4);

inline constexpr intptr_t kReleaseOffset = offsetof(WrapperData, release);
inline constexpr intptr_t kHandleOffset = offsetof(WrapperData, handle);
// The wrapper record, and the 8 bytes after it that every wrapper class reserves.
inline constexpr intptr_t kWrapperDataSize = 16;

// The "Release" and "Handle" property rows, first in every wrapper class.
inline constexpr size_t kWrapperPropertyCount = 2;
#define QOR_WRAPPER_PROPERTIES                                                                  \
  {nullptr,        "Release",      "Boolean", 0, kFieldAccessor,                                \
   kFieldAccessor, kReleaseOffset, nullptr,   0, nullptr},                                      \
  {                                                                                             \
    nullptr, "Handle", "Integer", 0, kFieldAccessor, kFieldAccessor, kHandleOffset, nullptr, 0, \
        nullptr                                                                                 \
  }
extern PropertyRecord kWrapperProperties[kWrapperPropertyCount];

// The Handle of a wrapper object whose data dataClass declares; 0 for nil. A class without a
// superclass keeps its data right after the host's 24-byte header, so a class whose record is
// not linked into this module (dataClass null) is read there.
uint32_t WrapperHandleOf(REALobject object, const ClassRecord *dataClass);

// Makes a new instance of className and has it own ref (release set), in place of anything its
// constructor gave it. nil when the host makes none: ref is then given back with release, so that
// a reference made for host code never leaks.
REALobject WrapOwnedReference(uint32_t ref, const char *className, const ClassRecord &dataClass,
                              void (*release)(uint32_t));

// Gives back the reference the wrapper owns and clears Handle; a second call does nothing.
void CloseWrapper(WrapperData *wrapper, void (*release)(uint32_t));

// What one record's parts are; ClassRecordOf lays them out as the host reads them.
struct ClassParts {
  const char *name;
  const char *superName = nullptr;
  intptr_t dataSize = 0;
  void (*constructor)(REALobject) = nullptr;
  void (*destructor)(REALobject) = nullptr;
  std::span<PropertyRecord> properties = {};
  std::span<MethodRecord> methods = {};
  std::span<EventRecord> events = {};
  std::span<ConstantRecord> constants = {};
  intptr_t flags = 0;
};
ClassRecord ClassRecordOf(const ClassParts &parts);

// A wrapper class over references that Retain and Release count, whose data Record declares
// (Data starts with the wrapper record). The class's own code is its methods and this:
//   using PathWrapper = WrapperClass<CGPathQorClass, CGPathRetain, CGPathRelease>;
//   ClassRecord CGPathQorClass = PathWrapper::MakeRecord({.name = "CGPathQor", .methods = ...});
template <ClassRecord &Record, auto Retain, auto Release, class Data = WrapperData>
struct WrapperClass {
  static Data *DataOf(REALobject object) { return InstanceData<Data>(object, Record); }

  // The reference the object holds, unretained; 0 for nil or none.
  static uint32_t Handle(REALobject object) { return WrapperHandleOf(object, &Record); }
  // What a method forwarding to a platform function passes for self (core/Forward.h).
  static uint32_t Receiver(REALobject self) { return Handle(self); }

  // A new object owning ref, a reference the caller made; ref is given back when the host makes
  // no object. className: a subclass that keeps its data in Record's.
  static REALobject WrapOwned(uint32_t ref, const char *className = nullptr) {
    return WrapOwnedReference(ref, className ? className : Record.name, Record, GiveBack);
  }
  // A new object holding a reference of its own to ref, which the caller only lends (what a
  // Quartz "get" function gives).
  static REALobject WrapRetained(uint32_t ref) { return ref ? WrapOwned(Retain(ref)) : nullptr; }

  // Gives back what the object owns and leaves Handle empty: the destructor, and the start of a
  // constructor that may run again on the same object.
  static void Close(REALobject self) { CloseWrapper(WrapperOf(self), GiveBack); }
  // Closes the object, then has it own ref.
  static void Adopt(REALobject self, uint32_t ref) {
    Close(self);
    WrapperOf(self)->release = 1;
    WrapperOf(self)->handle = ref;
  }

  // The record of a wrapper class keeping its data here: the wrapper properties, this
  // destructor and the data size, unless parts name their own.
  static ClassRecord MakeRecord(ClassParts parts) {
    if (parts.properties.empty()) parts.properties = kWrapperProperties;
    if (!parts.destructor) parts.destructor = Close;
    if (!parts.dataSize)
      parts.dataSize = sizeof(Data) > kWrapperDataSize ? intptr_t(sizeof(Data)) : kWrapperDataSize;
    return ClassRecordOf(parts);
  }

 private:
  static void GiveBack(uint32_t ref) { Release(ref); }
  static WrapperData *WrapperOf(REALobject self) { return InstanceData<WrapperData>(self, Record); }
};

// A value class: its instance data is one Value, read and written in place.
template <class Value, ClassRecord &Record>
struct ValueClass {
  using ValueType = Value;
  static Value *Of(REALobject object) { return InstanceData<Value>(object, Record); }
  static Value Receiver(REALobject self) { return *Of(self); }
  // The record of a value class: its data is the value.
  static ClassRecord MakeRecord(ClassParts parts) {
    parts.dataSize = sizeof(Value);
    return ClassRecordOf(parts);
  }
  // A new object holding value; nil when the host makes none.
  static REALobject New(const Value &value);
  // False for nil, leaving *value untouched.
  static bool From(REALobject object, Value *value) {
    if (!object) return false;
    *value = *Of(object);
    return true;
  }
  // The accessors of a float field at byte `offset` of the value (the row's param).
  static float Single(REALobject self, intptr_t offset) {
    return *reinterpret_cast<const float *>(reinterpret_cast<const uint8_t *>(Of(self)) + offset);
  }
  static void SetSingle(REALobject self, intptr_t offset, float value) {
    *reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(Of(self)) + offset) = value;
  }
};

template <class Value, ClassRecord &Record>
REALobject ValueClass<Value, Record>::New(const Value &value) {
  REALobject object = PluginNewInstance(Record.name);
  if (object) *Of(object) = value;
  return object;
}
