// API ready
//
// The class model the runtime builds from registration records (plug-in classes, extensions of
// the host classes, the host classes the runtime implements itself, and classes defined by host
// code). Everything here is read-only for callers except through Runtime.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qorruntime/Value.h"

namespace qorrt {

class Class;
struct CallPlan;  // the cached libffi call interface of one declaration (internal)

struct Param {
  std::string name;
  Type type;
  bool byref = false;
};

// A parsed declaration: "Name(p as T, byref q as T, r() as T) as R".
struct Declaration {
  std::string text;  // as registered
  std::string name;
  std::vector<Param> params;
  Type result;  // Void when none
  // Canonical form: "Name(p as Integer, byref q as Single) as Boolean".
  std::string signature() const;
};

// A constant declaration "name=value".
struct Constant {
  std::string name;
  std::string value;
};

enum class Accessor : uint8_t { None, Function, Field };  // Field: the -1 standard accessor

struct Property {
  std::string name;
  Type type;
  std::string typeText;  // the type exactly as the record gave it ("single", "CGPointQor")
  Accessor getter = Accessor::None, setter = Accessor::None;
  void *getterFunction = nullptr, *setterFunction = nullptr;
  intptr_t param = 0;
  uintptr_t flags = 0;
  const Class *owner = nullptr;
  std::shared_ptr<CallPlan> getPlan, setPlan;
};

struct Method {
  Declaration decl;
  void *function = nullptr;
  void *setter = nullptr;  // methods with a setter
  uintptr_t flags = 0;
  const Class *owner = nullptr;  // nullptr for global methods
  bool extension = false;        // registered as a class extension (self is the host object)
  std::shared_ptr<CallPlan> plan, setterPlan;
};

struct Event {
  Declaration decl;
  const void *record = nullptr;  // the module's EventRecord (what GetEventInstancePPC receives)
  const Class *owner = nullptr;
};

enum class ClassKind : uint8_t { Plugin, Host, Script };

class Class {
 public:
  const std::string &name() const { return name_; }
  const Class *superclass() const { return super_; }
  ClassKind kind() const { return kind_; }
  intptr_t dataSize() const { return dataSize_; }      // this class's own data
  intptr_t dataOffset() const { return dataOffset_; }  // where it starts inside an instance
  intptr_t instanceSize() const { return instanceSize_; }
  const std::deque<Property> &properties() const { return properties_; }  // own only
  const std::deque<Method> &methods() const { return methods_; }          // own + extensions
  const std::deque<Event> &events() const { return events_; }
  const std::vector<Constant> &constants() const { return constants_; }
  const std::string &moduleName() const {
    return module_;
  }  // file it came from; "" for host/script

  bool isSubclassOf(const Class *other) const;  // true for itself
  // Looked up through the superclass chain, case-insensitively, most derived first.
  const Property *findProperty(std::string_view name) const;
  std::vector<const Method *> findMethods(std::string_view name) const;
  const Event *findEvent(std::string_view name) const;
  const Constant *findConstant(std::string_view name) const;

 private:
  friend class Runtime;
  friend struct ClassBuilder;
  friend const std::vector<const Method *> &methodsNamed(const Class *, std::string_view);
  mutable int64_t live_ = 0;  // instances alive
  std::string name_;
  const Class *super_ = nullptr;
  ClassKind kind_ = ClassKind::Plugin;
  intptr_t dataSize_ = 0, dataOffset_ = 24, instanceSize_ = 24;
  std::deque<Property> properties_;  // deques: pointers to entries stay valid as modules load
  std::deque<Method> methods_;
  std::deque<Event> events_;
  std::vector<Constant> constants_;
  std::string module_;
  void *constructor_ = nullptr, *destructor_ = nullptr;
  void *record_ = nullptr;  // the module's ClassRecord
  // findMethods' answers by lowercase name, valid while no method has been registered since.
  mutable std::map<std::string, std::vector<const Method *>, std::less<>> lookup_;
  mutable uint64_t lookupGeneration_ = 0;
  // The member generation at which the class chain was found to hold no references in fields.
  mutable uint64_t noHeldFieldsGeneration_ = 0;
};

}  // namespace qorrt
