// The values and registration records that pass between the host and this plug-in. Every
// registration field is a machine word; the host reads the records in place and keeps them for
// the life of the process.
#pragma once
#include <cstddef>
#include <cstdint>

// A host object: its address. The host's 24-byte header comes first, then each class's data,
// superclass first, at the offset the host wrote into that class's record.
typedef struct HostObjectOpaque *REALobject;
// Host objects of the host's own classes keep their class in the name.
typedef REALobject REALmemoryBlock;
typedef REALobject REALpicture;
typedef REALobject REALfolderItem;
typedef REALobject REALgraphics;
typedef REALobject REALwindow;
typedef struct HostArrayOpaque *REALarray;

// A host string: four words, read in place. Immutable; nil is nullptr.
struct HostStringRecord {
  uintptr_t referenceCount;
  const char *textMinusOne;  // one byte before the zero-terminated text
  uintptr_t encoding;
  uintptr_t byteLength;
};
typedef HostStringRecord *REALstring;

inline const char *HostStringText(REALstring s) {
  return s && s->textMinusOne ? s->textMinusOne + 1 : nullptr;
}
inline size_t HostStringLength(REALstring s) {
  return s && s->textMinusOne ? static_cast<size_t>(s->byteLength) : 0;
}

// Host string encodings.
enum : uint32_t {
  kHostEncodingNone = 0xFFFF,
  kHostEncodingUTF16 = 0x100,
  kHostEncodingASCII = 0x0600,
  kHostEncodingUTF8 = 0x08000100,
  kHostEncodingMacRoman = 0,
};

// Called as its declaration reads (self first for class methods).
struct MethodRecord {
  void *function;
  void *setter;  // methods that host code can also assign to; else none
  const char *declaration;
  uintptr_t flags = 0;
};

// The method record of hosts before 5.9: the same without flags.
struct LegacyMethodRecord {
  void *function;
  void *setter;
  const char *declaration;
};

// An accessor of kFieldAccessor makes the host read or write the field at `param` itself.
inline void *const kFieldAccessor = reinterpret_cast<void *>(~uintptr_t(0));

struct PropertyRecord {
  const char *group;
  const char *name;
  const char *type;
  uintptr_t flags;
  void *getter;  // T (REALobject self, intptr_t param), or kFieldAccessor
  void *setter;  // void (REALobject self, intptr_t param, T value), kFieldAccessor, or none
  intptr_t param;
  void *editor = nullptr;
  intptr_t enumCount = 0;
  void *enumEntries = nullptr;
};

struct EventRecord {
  const char *declaration;
  uintptr_t flags = 0;
};

struct ConstantRecord {
  const char *declaration;  // "name=value"
  uintptr_t unused1 = 0, unused2 = 0;
};

inline constexpr intptr_t kClassRecordVersion = 9;

// Every field defaults to what most classes register (nothing), so a class's record names only
// what it has: {.name = "CGPointQor", .dataSize = 8, .properties = ..., ...}.
struct ClassRecord {
  intptr_t version = kClassRecordVersion;
  const char *name = nullptr;
  const char *superName = nullptr;
  intptr_t dataSize = 0;
  intptr_t systemUse = 0;  // written by the host: where this class's data starts in an instance
  void *constructor = nullptr;
  void *destructor = nullptr;  // void (REALobject)
  PropertyRecord *properties = nullptr;
  intptr_t propertyCount = 0;
  void *methods = nullptr;  // MethodRecord[], or LegacyMethodRecord[] for hosts before 5.9
  intptr_t methodCount = 0;
  EventRecord *events = nullptr;
  intptr_t eventCount = 0;
  void *eventInstances = nullptr;
  intptr_t eventInstanceCount = 0;
  void *interfaces = nullptr;
  void *attributes = nullptr;
  intptr_t attributeCount = 0;
  ConstantRecord *constants = nullptr;
  intptr_t constantCount = 0;
  intptr_t flags = 0;
  void *sharedProperties = nullptr;
  intptr_t sharedPropertyCount = 0;
  void *sharedMethods = nullptr;
  intptr_t sharedMethodCount = 0;
};

// A host picture's description while it is locked.
struct PictureDescription {
  int32_t type;          // kPictureTypeOffscreen, or a picture that is not an offscreen
  uint32_t pictureData;  // for an offscreen: its GWorldPtr
  int32_t width, height;
  int32_t reserved[4];
};
enum : int32_t { kPictureTypeOffscreen = 4 };

// The address of a plain function as a registration record holds it.
template <class Function>
void *RecordFunction(Function *function) {
  return reinterpret_cast<void *>(function);
}

static_assert(sizeof(MethodRecord) == 4 * sizeof(void *));
static_assert(sizeof(LegacyMethodRecord) == 3 * sizeof(void *));
static_assert(sizeof(PropertyRecord) == 10 * sizeof(void *));
static_assert(sizeof(EventRecord) == 2 * sizeof(void *));
static_assert(sizeof(ConstantRecord) == 3 * sizeof(void *));
static_assert(sizeof(ClassRecord) == 25 * sizeof(void *));
