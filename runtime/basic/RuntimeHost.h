// The interpreter's host, bound to the runtime: classes, methods and constants of the loaded
// modules and of the runtime's own host classes; values converted at the boundary.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "basic/Host.h"
#include "qorruntime/Runtime.h"

namespace qorbasic {

class RuntimeHost;

// A host object as the program holds it. One wrapper per host object at a time, so identity
// (Is, =) is the host object's.
struct ForeignObject : ObjectData {
  qorrt::Object object;
  RuntimeHost *owner = nullptr;
  ScriptObject *script = nullptr;  // fields of a host-code class, owned by the object's script data
  ScriptObject *scriptPart() override { return script; }
  ForeignObject() { foreign = true; }
  ~ForeignObject() override;
  // A wrapper is made and dropped for every object a call returns: a few freed ones are kept
  // for the next, so that a value object costs the host object's allocation alone.
  static void *operator new(size_t size);
  static void operator delete(void *block, size_t size);
};

// The wrappers alive, by host object: open addressing with linear probing in a power-of-two
// table, so that finding, adding and dropping a wrapper (once per object a call returns) costs
// a few instructions and no allocation.
class WrapperTable {
 public:
  ForeignObject *find(void *object) const;
  void insert(void *object, ForeignObject *wrapper);  // object must not be there yet
  void erase(void *object);
  size_t size() const { return size_; }
  template <class F>
  void forEach(F f) const {
    for (const Entry &e : entries_)
      if (e.object) f(e.wrapper);
  }

 private:
  struct Entry {
    void *object = nullptr;
    ForeignObject *wrapper = nullptr;
  };
  size_t home(void *object) const;
  void grow();
  std::vector<Entry> entries_;
  size_t size_ = 0;
  int shift_ = 64;  // 64 minus log2 of the table size
};

class RuntimeHost : public Host {
 public:
  explicit RuntimeHost(qorrt::Runtime &rt);
  ~RuntimeHost() override;

  HostClass *findClass(std::string_view name) override;
  HostClass *superclass(HostClass *cls) override;
  std::string className(HostClass *cls) override;
  bool hasGlobalMethod(std::string_view name) override;
  HostMember findMember(HostClass *cls, std::string_view name) override;
  bool findConstant(HostClass *cls, std::string_view name, Value &out) override;
  std::vector<size_t> parameterCounts(HostClass *cls, std::string_view name) override;
  bool resultType(HostClass *cls, std::string_view name, ResultType &out) override;
  std::vector<HostSignature> signatures(HostClass *cls, std::string_view name) override;
  bool constructorSignatures(HostClass *cls, std::vector<HostSignature> &out) override;
  bool eventParameters(HostClass *cls, std::string_view name, std::vector<VarType> &types) override;

  HostCallable *resolveGlobal(std::string_view name, std::span<const Value> args) override;
  HostCallable *resolveMethod(const Value &self, std::string_view name,
                              std::span<const Value> args) override;
  HostCallable *resolveSetter(const Value &self, std::string_view name,
                              std::span<const Value> args) override;
  HostProperty *resolveProperty(HostClass *cls, std::string_view name) override;
  Value newInstance(HostClass *cls, std::span<Value> args) override;
  HostClass *classOf(const ObjectData *object) override;
  HostClass *defineClass(const std::string &name, HostClass *base,
                         std::vector<EventBinding> events) override;
  void attachScript(const Value &hostObject, ScriptObject *fields) override;

  // Conversions.
  qorrt::Value toHost(const Value &v);
  Value fromHost(const qorrt::Value &v);
  Value wrap(const qorrt::Object &object);
  Value wrap(qorrt::Object &&object);  // the reference passes to a new wrapper
  const qorrt::Object &objectOf(const Value &v) {
    if (v.kind == Kind::Object && v.object()->foreign)
      return static_cast<ForeignObject *>(v.object())->object;
    return objectOfOther(v);
  }

  qorrt::Runtime &runtime() { return rt_; }
  size_t wrappersAlive() const { return wrappers_.size(); }
  // What the host keeps for call sites (resolved methods, properties, setters): bounded by what
  // the program names, never by how often it runs.
  size_t cachedEntries() const { return callables_.size() + properties_.size() + setters_.size(); }
  // The most cachedEntries() can reach for a program of this text, by the names it gives: more
  // means a cache grows with calls. Leak mode checks it.
  size_t cacheLimit(const std::string &programText) const;
  // After a call into the host: an exception raised by an event handler inside it goes on here.
  void rethrowPending() {
    if (pending_) rethrowPendingError();
  }
  [[noreturn]] void fail(const qorrt::Error &e);

  static const qorrt::Class *cast(HostClass *c) {
    return reinterpret_cast<const qorrt::Class *>(c);
  }
  static HostClass *cast(const qorrt::Class *c) {
    return reinterpret_cast<HostClass *>(const_cast<qorrt::Class *>(c));
  }

 private:
  friend struct ForeignObject;
  friend class MethodCallable;
  qorrt::Runtime &rt_;
  WrapperTable wrappers_;
  std::map<const qorrt::Method *, std::unique_ptr<HostCallable>> callables_;
  std::map<std::pair<const qorrt::Class *, std::string>, std::unique_ptr<HostProperty>> properties_;
  // One setter per assigned name: a call site asks again at every assignment.
  std::unordered_map<std::string, std::unique_ptr<HostCallable>> setters_;
  std::unordered_map<std::string, Value> unqualifiedConstants_;
  bool constantsIndexed_ = false;
  std::exception_ptr pending_;

  [[noreturn]] void rethrowPendingError();
  const qorrt::Object &objectOfOther(const Value &v);  // nil, or not a host object: refused
  HostCallable *callableFor(const qorrt::Method *m);
  const qorrt::Method *pick(const std::vector<const qorrt::Method *> &candidates,
                            const qorrt::Object *self, std::string_view name,
                            std::span<const Value> args);
};

// Parses a registered constant's value text: integers, then doubles, else a string.
Value ConstantValue(const std::string &text);

}  // namespace qorbasic
