// The host's side of the plug-in interface as this module sees it: the registration records it
// hands over and the services it resolves by name at load.
#pragma once
#include <cstdint>
#include <type_traits>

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

// The services: name, then C type. Filled once by the entry point; any may be none if the host
// lacks it.
#define QORCF_HOST_SERVICES(X)                                          \
  X(RegisterPluginVersion, void (*)(int32_t))                           \
  X(PluginRegisterClass, void (*)(ClassRecord *))                       \
  X(PluginRegisterMethod, void (*)(MethodRecord *))                     \
  X(PluginNewInstance, REALobject (*)(const char *className))           \
  X(REALUnlockObject, void (*)(REALobject))                             \
  X(REALBuildString, REALstring (*)(const char *bytes, int32_t length)) \
  X(REALUnlockString, void (*)(REALstring))                             \
  X(REALGetStringEncoding, uint32_t (*)(REALstring))                    \
  X(REALSetStringEncoding, void (*)(REALstring, uint32_t))              \
  X(newMemoryBlock, REALmemoryBlock (*)(int32_t size))                  \
  X(memoryBlockGetPtr, void *(*)(REALmemoryBlock))                      \
  X(REALFSRefFromFolderItem, uint8_t (*)(REALfolderItem, FSRef *, HFSUniStr255 *))

struct HostServices {
#define QORCF_SERVICE_FIELD(name, ...) std::type_identity_t<__VA_ARGS__> name;
  QORCF_HOST_SERVICES(QORCF_SERVICE_FIELD)
#undef QORCF_SERVICE_FIELD
};

extern HostServices host;

}  // namespace qorcf
