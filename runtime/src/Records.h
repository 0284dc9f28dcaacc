// The registration records and value records exchanged with modules, as the host interface
// lays them out: every field one machine word.
#pragma once
#include <cstdint>

namespace qorrt::abi {

struct MethodRecord {
  void *function;
  void *setter;
  const char *declaration;
  uintptr_t flags;
};
// What hosts below version 5.9 read for each entry of a class's method list.
struct OldMethodRecord {
  void *function;
  void *setter;
  const char *declaration;
};
struct PropertyRecord {
  const char *group;
  const char *name;
  const char *type;
  uintptr_t flags;
  void *getter;
  void *setter;
  intptr_t param;
  void *editor;
  intptr_t enumCount;
  void *enumEntries;
};
struct EventRecord {
  const char *declaration;
  uintptr_t flags;
};
struct ConstantRecord {
  const char *declaration;
  uintptr_t unused1, unused2;
};
struct ClassRecord {
  intptr_t version;
  const char *name;
  const char *superName;
  intptr_t dataSize;
  intptr_t systemUse;
  void *constructor;
  void *destructor;
  PropertyRecord *properties;
  intptr_t propertyCount;
  void *methods;
  intptr_t methodCount;
  EventRecord *events;
  intptr_t eventCount;
  void *eventInstances;
  intptr_t eventInstanceCount;
  void *interfaces;
  void *attributes;
  intptr_t attributeCount;
  ConstantRecord *constants;
  intptr_t constantCount;
  intptr_t flags;
  void *sharedProperties;
  intptr_t sharedPropertyCount;
  void *sharedMethods;
  intptr_t sharedMethodCount;
};

// A host string.
struct StringRecord {
  intptr_t refCount;
  char *textMinusOne;
  uintptr_t encoding;
  uintptr_t length;
};

struct PictureDescription {
  int32_t type;
  uint32_t pictureData;
  int32_t width, height;
  int32_t reserved[4];
};

// The 24-byte header in front of every object's class data.
struct ObjectHeader {
  const void *cls;  // qorrt::Class
  intptr_t refCount;
  void *extra;  // qorrt::ObjectExtra, made on first use
};
static_assert(sizeof(ObjectHeader) == 24);

inline void *const kFieldAccessor = reinterpret_cast<void *>(intptr_t(-1));

}  // namespace qorrt::abi
