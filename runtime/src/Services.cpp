// The services a module finds by name through the resolver, in the host interface's signatures.
#include <cstring>
#include <iterator>

#include "HostServices.h"
#include "Internal.h"

namespace qorrt {

namespace {

// Gives a module the runtime's services as raw function pointers, looked up by name in one fixed
// table through resolveService. Most of the functions are thin adapters that check their arguments
// and pass the work on to the runtime's object, string, memory block and array code. Objects,
// strings and arrays cross as untyped pointers, and the count on each is kept with lock and unlock
// calls. The functions that need the current Runtime::State fetch it on each call and test it for
// null before use.
void RegisterPluginVersion(int32_t version) {
  if (Runtime::State *s = currentState()) s->pluginVersion = version;
}
double REALGetRBVersion() {
  Runtime::State *s = currentState();
  return s ? s->hostVersion : 0.0;
}
void PluginRegisterClass(abi::ClassRecord *r) { registerClass(r, false); }
void PluginRegisterClassExtension(abi::ClassRecord *r) { registerClass(r, true); }
void PluginRegisterMethod(abi::MethodRecord *r) { registerGlobalMethod(r); }

// Unknown names give null. The lookup key is lowercased, so case does not matter. The cache slot
// comes from the address of the name, not its text: 0x1000 shifted by 3 gives 512 and 0x1008 gives
// 513, each then reduced modulo the cache size.
void *PluginNewInstance(const char *className) {
  Runtime::State *s = currentState();
  if (!s || !className) return nullptr;
  // Names never change class once registered, so a cached answer stays right while the name at
  // that address still reads as the class's own.
  auto &cached = s->newInstanceCache[(reinterpret_cast<uintptr_t>(className) >> 3) %
                                     std::size(s->newInstanceCache)];
  // The address is compared first, so cls is read only from a slot filled for this pointer. The
  // text is compared too because a caller may reuse one buffer for different names. A spelling
  // whose case differs from the class's own fails here and takes the map lookup each time.
  if (cached.name == className && std::strcmp(cached.cls->name().c_str(), className) == 0)
    return newObject(cached.cls);
  auto it = s->classesByName.find(lowercase(className));
  if (it == s->classesByName.end()) return nullptr;
  // Two addresses that share a slot simply replace each other. A failed lookup is not cached, so a
  // class registered later is still found.
  cached = {className, it->second};
  return newObject(it->second);
}
void REALLockObject(void *o) { lockObject(o); }
void REALUnlockObject(void *o) { unlockObject(o); }

void *REALBuildString(const char *bytes, int32_t length) {
  // Tested before the cast to size_t, where -1 would become an enormous length. Null bytes with
  // length 0 are accepted and give an empty string.
  if (length < 0) return nullptr;
  if (!bytes && length > 0) return nullptr;
  return buildString(bytes, size_t(length), kEncodingNone);
}
void REALLockString(void *s) { lockString(s); }
void REALUnlockString(void *s) { unlockString(s); }
uint32_t REALGetStringEncoding(void *s) {
  return s ? uint32_t(static_cast<abi::StringRecord *>(s)->encoding) : kEncodingNone;
}
// Only the tag changes; the bytes are not converted, and everyone holding this record sees the new
// encoding.
void REALSetStringEncoding(void *s, uint32_t encoding) {
  if (s) static_cast<abi::StringRecord *>(s)->encoding = encoding;
}

void *newMemoryBlockService(int32_t size) { return newMemoryBlock(size); }
void *memoryBlockGetPtr(void *block) { return memoryBlockPtr(block); }
void *PtrToMemoryBlock(void *ptr) { return memoryBlockView(ptr); }
int32_t REALMemoryBlockGetSize(void *block) { return block ? memoryBlockSize(block) : -1; }

// The last valid index: three items give 2, while an empty array and a null one both give -1.
int32_t RuntimeUBound(void *array) {
  return array ? int32_t(static_cast<HostArray *>(array)->items.size()) - 1 : -1;
}
void *RuntimeDirectReadObjectArray(void *array, int32_t index) {
  if (!array) return nullptr;
  auto *a = static_cast<HostArray *>(array);
  if (index < 0 || size_t(index) >= a->items.size()) return nullptr;
  const Value &v = a->items[size_t(index)];
  if (v.kind() != ValueKind::Object) return nullptr;
  void *o = v.asObject().raw();
  // The caller receives a reference of its own, so the object outlives its removal from the array,
  // and must balance it with REALUnlockObject.
  lockObject(o);
  return o;
}

void *GetEventInstancePPC(void *object, void *eventRecord) {
  return eventFunction(object, eventRecord);
}

uint8_t REALinRuntime() {
  Runtime::State *s = currentState();
  return s && s->inRuntime ? 1 : 0;
}

// An exception raised by host code in an event handler waits for the module's current call to
// return: the module should end what it is doing.
uint8_t RuntimeExceptionPending() {
  Runtime::State *s = currentState();
  return eventErrorPending() || (s && s->embedderExceptionPending) ? 1 : 0;
}

// Returns 1 only when *value has been written; on 0 the caller's variable is untouched.
uint8_t REALGetPropValueInt(void *object, const char *name, int32_t *value) {
  Runtime *rt = Runtime::current();
  if (!rt || !object || !name || !value) return 0;
  // Reading the property may throw, and the module expects a plain status, so the exception ends
  // here as 0.
  try {
    const Property *p = classOf(object)->findProperty(name);
    if (!p || p->type.kind != TypeKind::Integer || p->type.isArray) return 0;
    *value = rt->getProperty(Object::retain(object), name).asInteger();
    return 1;
  } catch (const std::exception &) {
    return 0;
  }
}

void *REALLoadObjectMethod(void *object, const char *declaration) {
  if (!object || !declaration) return nullptr;
  // The search starts at the object's own class, so an override is found before the method it
  // replaces. The declaration must match exactly, including case and spacing.
  for (const Class *c = classOf(object); c; c = c->superclass())
    for (const Method &m : c->methods())
      if (m.decl.text == declaration) return m.function;
  return nullptr;
}

struct ServiceEntry {
  const char *name;
  void *function;
};

// The function's identifier becomes its lookup name, so renaming a listed function changes what
// modules must ask for.
#define QOR_SERVICE(fn) \
  { #fn, reinterpret_cast < void *>(&fn) }
const ServiceEntry kServices[] = {
    QOR_SERVICE(RegisterPluginVersion),
    QOR_SERVICE(REALGetRBVersion),
    QOR_SERVICE(PluginRegisterClass),
    QOR_SERVICE(PluginRegisterClassExtension),
    QOR_SERVICE(PluginRegisterMethod),
    QOR_SERVICE(PluginNewInstance),
    QOR_SERVICE(REALLockObject),
    QOR_SERVICE(REALUnlockObject),
    QOR_SERVICE(REALBuildString),
    QOR_SERVICE(REALLockString),
    QOR_SERVICE(REALUnlockString),
    QOR_SERVICE(REALGetStringEncoding),
    QOR_SERVICE(REALSetStringEncoding),
    {"newMemoryBlock", reinterpret_cast<void *>(&newMemoryBlockService)},
    QOR_SERVICE(memoryBlockGetPtr),
    QOR_SERVICE(PtrToMemoryBlock),
    QOR_SERVICE(REALMemoryBlockGetSize),
    QOR_SERVICE(RuntimeUBound),
    QOR_SERVICE(RuntimeDirectReadObjectArray),
    QOR_SERVICE(GetEventInstancePPC),
    QOR_SERVICE(REALinRuntime),
    QOR_SERVICE(RuntimeExceptionPending),
    QOR_SERVICE(REALGetPropValueInt),
    QOR_SERVICE(REALLoadObjectMethod),
    QOR_SERVICE(REALFSRefFromFolderItem),
    QOR_SERVICE(REALFSSpecFromFolderItem),
    QOR_SERVICE(lockPictureDescription),
    QOR_SERVICE(unlockPictureDescription),
    QOR_SERVICE(REALBuildPictureFromGWorld),
    QOR_SERVICE(newPicture),
    QOR_SERVICE(pluginPictureGraphicsGetter),
    QOR_SERVICE(REALGetPictureMask),
    QOR_SERVICE(SelectGraphics),
};
#undef QOR_SERVICE

}  // namespace

void *resolveService(const char *name) {
  if (!name) return nullptr;
  // The resolver answers for itself, so a module can obtain it by name like any other service.
  // Names are case-sensitive here.
  if (std::strcmp(name, "ResolverPPC") == 0) return reinterpret_cast<void *>(&resolveService);
  for (const ServiceEntry &e : kServices)
    if (std::strcmp(e.name, name) == 0) return e.function;
  return nullptr;
}

}  // namespace qorrt
