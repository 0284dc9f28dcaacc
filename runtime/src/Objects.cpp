// Host objects: allocation, constructors, reference counts and destruction.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Internal.h"

namespace qorrt {

namespace {
using ObjectHook = void (*)(void *object);

// The reference count an object carries while its destructors run, so that a destructor that
// locks and unlocks its own object cannot start a second destruction.
constexpr intptr_t kDestroying = intptr_t(1) << 40;

void countInstance(const Class *cls, int delta) {
  counters().objects += delta;
  // Only a host class or a subclass can be a memory block: most objects skip the look.
  if (!cls->superclass() && cls->kind() != ClassKind::Host) {
  } else if (const Class *mb = hostClasses().memoryBlock; mb && cls->isSubclassOf(mb))
    counters().memoryBlocks += delta;
  ClassBuilder::live(cls) += delta;
}

// Object and string fields written through the -1 accessors hold a reference of the object's.
// Most classes have none (value classes never do): once a walk of the chain found none, the
// class skips it until another member is registered.
void releaseAccessorFields(void *object, const Class *cls) {
  if (ClassBuilder::noHeldFieldsGeneration(cls) == methodGeneration()) return;
  bool held = false;
  for (const Class *c = cls; c; c = c->superclass())
    for (const Property &p : c->properties()) {
      if (p.setter != Accessor::Field || p.type.isArray) continue;
      if (p.type.kind != TypeKind::Object && p.type.kind != TypeKind::String) continue;
      held = true;
      void **slot = reinterpret_cast<void **>(classData(object, c) + p.param);
      void *value = *slot;
      *slot = nullptr;
      if (p.type.kind == TypeKind::Object)
        unlockObject(value);
      else
        unlockString(value);
    }
  if (!held) ClassBuilder::noHeldFieldsGeneration(cls) = methodGeneration();
}

// Constructors run base class first.
void runConstructors(const Class *cls, void *object) {
  if (!cls) return;
  runConstructors(cls->superclass(), object);
  if (void *ctor = ClassBuilder::constructor(cls)) reinterpret_cast<ObjectHook>(ctor)(object);
}

void destroyObject(void *object) {
  abi::ObjectHeader *h = header(object);
  const Class *cls = classOf(object);
  h->refCount = kDestroying;
  for (const Class *c = cls; c; c = c->superclass())
    if (void *d = ClassBuilder::destructor(c)) reinterpret_cast<ObjectHook>(d)(object);
  releaseAccessorFields(object, cls);
  if (auto *x = static_cast<ObjectExtra *>(h->extra)) {
    if (!x->handlers.empty())
      if (Runtime::State *s = currentState()) std::erase(s->handledObjects, object);
    auto handlers = std::move(x->handlers);  // destroyed after the object is gone from view
    if (x->scriptData && x->destroyScriptData) x->destroyScriptData(x->scriptData);
    delete x;
    h->extra = nullptr;
  }
  countInstance(cls, -1);
  ::operator delete(object);
}
}  // namespace

ObjectExtra &extraOf(void *object) {
  abi::ObjectHeader *h = header(object);
  if (!h->extra) h->extra = new ObjectExtra;
  return *static_cast<ObjectExtra *>(h->extra);
}

// Modules probe any object they are handed for the companion CF tag at bytes 36..39, so every
// instance spans at least that far (zeroed), whatever its class's data size.
constexpr size_t kMinimumInstanceSize = 40;

void *newObject(const Class *cls) {
  // Not calloc (nor malloc and memset, which the compiler turns into calloc): glibc's calloc
  // never reuses the chunks its per-thread cache holds, and objects of one size made and
  // dropped in turn are the common case.
  const size_t size = std::max(size_t(cls->instanceSize()), kMinimumInstanceSize);
  void *object = ::operator new(size);
  std::memset(object, 0, size);
  abi::ObjectHeader *h = header(object);
  h->cls = cls;
  h->refCount = 1;
  countInstance(cls, +1);
  runConstructors(cls, object);
  return object;
}

void lockObject(void *object) {
  if (object) ++header(object)->refCount;
}

void unlockObject(void *object) {
  if (!object) return;
  abi::ObjectHeader *h = header(object);
  if (h->refCount >= kDestroying) return;  // inside its own destructors
  if (--h->refCount == 0) destroyObject(object);
}

bool Class::isSubclassOf(const Class *other) const {
  for (const Class *c = this; c; c = c->superclass())
    if (c == other) return true;
  return false;
}

// The first entry named `name` (in any case) among a class's own entries, then its superclasses'.
template <class Entries, class NameOf>
const typename Entries::value_type *findInChain(const Class *cls, std::string_view name,
                                                const Entries &(Class::*own)() const,
                                                NameOf nameOf) {
  for (const Class *c = cls; c; c = c->superclass())
    for (const auto &entry : (c->*own)())
      if (equalsNoCase(nameOf(entry), name)) return &entry;
  return nullptr;
}

const Property *Class::findProperty(std::string_view name) const {
  return findInChain(this, name, &Class::properties,
                     [](const Property &p) -> const std::string & { return p.name; });
}

uint64_t &methodGeneration() {
  static uint64_t generation = 1;
  return generation;
}

const std::vector<const Method *> &methodsNamed(const Class *cls, std::string_view name) {
  if (cls->lookupGeneration_ != methodGeneration()) {
    cls->lookup_.clear();
    cls->lookupGeneration_ = methodGeneration();
  }
  char buf[64];
  std::string key;
  std::string_view lower;
  if (name.size() < sizeof buf) {
    for (size_t i = 0; i < name.size(); ++i) buf[i] = asciiLower(name[i]);
    lower = std::string_view(buf, name.size());
  } else {
    key = lowercase(name);
    lower = key;
  }
  auto it = cls->lookup_.find(lower);
  if (it != cls->lookup_.end()) return it->second;
  std::vector<const Method *> found;
  for (const Class *c = cls; c; c = c->superclass())
    for (const Method &m : c->methods_)
      if (equalsNoCase(m.decl.name, name)) found.push_back(&m);
  return cls->lookup_.emplace(std::string(lower), std::move(found)).first->second;
}

std::vector<const Method *> Class::findMethods(std::string_view name) const {
  return methodsNamed(this, name);
}

const Event *Class::findEvent(std::string_view name) const {
  return findInChain(this, name, &Class::events,
                     [](const Event &e) -> const std::string & { return e.decl.name; });
}

const Constant *Class::findConstant(std::string_view name) const {
  return findInChain(this, name, &Class::constants,
                     [](const Constant &k) -> const std::string & { return k.name; });
}

}  // namespace qorrt
