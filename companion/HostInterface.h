// The host's side of the plug-in interface as this module sees it: the registration records it
// hands over and the services it resolves by name at load.
#pragma once
#include <cstdint>

#include "carbon/Files.h"

namespace qorcf {

typedef void *REALobject;
typedef void *REALstring;
typedef void *REALmemoryBlock;
typedef void *REALfolderItem;

struct MethodRecord {
  void *function;
  void *setter;
  const char *declaration;
  uintptr_t flags;
};

struct PropertyRecord {
  const char *group;
  const char *name;
  const char *type;
  uintptr_t flags;
  void *getter;  // (void *)-1: the host reads the field at param
  void *setter;
  intptr_t param;  // byte offset in the class's instance data
  void *editor;
  intptr_t enumCount;
  void *enumEntries;
};

struct ClassRecord {
  intptr_t version;
  const char *name;
  const char *superName;
  intptr_t dataSize;
  intptr_t systemUse;  // written by the host: where this class's data starts in an instance
  void *constructor;   // void (*)(REALobject), called for every new instance, data zeroed
  void *destructor;    // void (*)(REALobject)
  PropertyRecord *properties;
  intptr_t propertyCount;
  void *methods;
  intptr_t methodCount;
  void *events;
  intptr_t eventCount;
  void *eventInstances;
  intptr_t eventInstanceCount;
  void *interfaces;
  void *attributes;
  intptr_t attributeCount;
  void *constants;
  intptr_t constantCount;
  intptr_t flags;
  void *sharedProperties;
  intptr_t sharedPropertyCount;
  void *sharedMethods;
  intptr_t sharedMethodCount;
};

constexpr intptr_t kClassRecordVersion = 9;
constexpr int32_t kModuleVersion = 9;
#define QORCF_FIELD_ACCESSOR reinterpret_cast<void *>(static_cast<intptr_t>(-1))

// The host's string record: reference count, text pointer minus one, encoding, byte length.
struct StringRecord {
  intptr_t refCount;
  const char *textMinusOne;
  uintptr_t encoding;
  intptr_t length;
};

constexpr uint32_t kHostEncodingNone = 0xFFFF;

// The services, filled once by the entry point; any may be none if the host lacks it.
struct HostServices {
  void (*RegisterPluginVersion)(int32_t);
  void (*PluginRegisterClass)(ClassRecord *);
  void (*PluginRegisterMethod)(MethodRecord *);
  REALobject (*PluginNewInstance)(const char *className);
  void (*REALUnlockObject)(REALobject);
  REALstring (*REALBuildString)(const char *bytes, int32_t length);
  void (*REALUnlockString)(REALstring);
  uint32_t (*REALGetStringEncoding)(REALstring);
  void (*REALSetStringEncoding)(REALstring, uint32_t);
  REALmemoryBlock (*newMemoryBlock)(int32_t size);
  void *(*memoryBlockGetPtr)(REALmemoryBlock);
  uint8_t (*REALFSRefFromFolderItem)(REALfolderItem, FSRef *, HFSUniStr255 *);
};

extern HostServices host;

}  // namespace qorcf
