// Everything the interpreter needs from the host runtime: classes, global methods and constants
// registered by the loaded modules and by the host itself, and calls into them. The interpreter
// works against this interface alone; RuntimeHost binds it to the runtime's API.
#pragma once

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Value.h"

namespace qorbasic {

struct HostClass;  // the binding's own record of one host or plug-in class

// A failure inside the host, raised in the program as an exception of the named class
// ("RuntimeException", "NilObjectException", "TypeMismatchException", "OutOfBoundsException").
struct HostError : std::runtime_error {
  std::string exceptionClass;
  HostError(std::string cls, const std::string &message)
      : std::runtime_error(message), exceptionClass(std::move(cls)) {}
};

// A method whose every parameter takes one machine word as it is: a number, a Boolean, a
// colour, an object (or Nil). A caller that has its arguments unboxed writes each one into its
// word and calls with no Value made for it.
struct WordCall {
  static constexpr int kWords = 14;
  enum class Param : uint8_t { Integer, Single, Double, Boolean, Color, Object };
  struct Place {
    Param kind;
    uint8_t word;  // an Integer, Boolean or colour fills the whole word, a Single its low half
  };
  std::vector<Place> params;
};

// One method, resolved for one receiver class and one set of argument kinds; call sites keep it.
class HostCallable {
 public:
  virtual ~HostCallable() = default;
  // self is nullptr for global methods. Arguments passed by reference are updated in place.
  virtual Value call(const Value *self, std::span<Value> args) = 0;
  virtual bool byRef(size_t index) const = 0;
  // The same call with its arguments in words (of WordCall::kWords), for a method wordCall()
  // describes; nullptr when it takes something else.
  virtual const WordCall *wordCall() const { return nullptr; }
  virtual Value callWords(const Value *self, intptr_t *words);
  // The same call on self, an object of the class the method was resolved for, by a caller that
  // drops the result.
  virtual void runWords(const Value &self, intptr_t *words) { callWords(&self, words); }
};

class HostProperty {
 public:
  virtual ~HostProperty() = default;
  virtual Value get(const Value &self) = 0;
  virtual void set(const Value &self, const Value &value) = 0;
  virtual bool writable() const = 0;
};

enum class HostMember { None, Property, Method, Event };

// A method of a host class that host code implements: the handler it calls when the plug-in
// fires the event, given the object and the event's parameters (by reference where declared).
struct EventBinding {
  std::string name;
  std::function<Value(const Value &self, std::span<Value> args)> handler;
};

class Host {
 public:
  virtual ~Host() = default;

  // Names, case-insensitive; looked up while a program is checked.
  virtual HostClass *findClass(std::string_view) { return nullptr; }
  virtual HostClass *superclass(HostClass *) { return nullptr; }
  virtual std::string className(HostClass *) { return {}; }
  virtual bool hasGlobalMethod(std::string_view) { return false; }
  virtual HostMember findMember(HostClass *, std::string_view) { return HostMember::None; }
  // A constant of cls, or (cls nullptr) one usable without its class's name.
  virtual bool findConstant(HostClass *, std::string_view, Value &) { return false; }
  // The parameter counts a global method (cls nullptr) or a method of cls accepts; empty when
  // the host cannot say.
  virtual std::vector<size_t> parameterCounts(HostClass *, std::string_view) { return {}; }
  // The result type of a global method (cls nullptr), or of a property or method of cls, when
  // every declaration of that name agrees on it. className is set for object results.
  struct ResultType {
    Kind kind = Kind::Nil;
    std::string className;  // "" for any object
    bool array = false;
  };
  virtual bool resultType(HostClass *, std::string_view, ResultType &) { return false; }
  // The declarations of a global method (cls nullptr) or of a method of cls, for the argument
  // types of a call to be checked against them; empty when the host cannot say.
  struct HostParam {
    std::string name;
    VarType type;           // its cls is left unset: className names the class
    std::string className;  // "" for numbers, strings... and for any object
    bool byref = false;
  };
  struct HostSignature {
    std::string text;  // the declaration as registered
    std::vector<HostParam> params;
  };
  virtual std::vector<HostSignature> signatures(HostClass *, std::string_view) { return {}; }
  // The constructors New runs for cls (none: it takes no arguments); false when the host cannot
  // say.
  virtual bool constructorSignatures(HostClass *, std::vector<HostSignature> &) { return false; }
  // Parameter types of an event, for a handler's declaration to be checked against.
  virtual bool eventParameters(HostClass *, std::string_view, std::vector<VarType> &) {
    return false;
  }

  // Calls. Each throws HostError when it cannot be made.
  virtual HostCallable *resolveGlobal(std::string_view name, std::span<const Value>) {
    throw HostError("RuntimeException", "no global method " + std::string(name));
  }
  virtual HostCallable *resolveMethod(const Value &, std::string_view name,
                                      std::span<const Value>) {
    throw HostError("RuntimeException", "no method " + std::string(name));
  }
  // Assignment to a method with a setter: called with the method's parameters, then the value.
  virtual HostCallable *resolveSetter(const Value &, std::string_view name,
                                      std::span<const Value>) {
    throw HostError("RuntimeException", "no method " + std::string(name) + " that can be assigned");
  }
  virtual HostProperty *resolveProperty(HostClass *, std::string_view) { return nullptr; }
  virtual Value newInstance(HostClass *cls, std::span<Value>) {
    throw HostError("RuntimeException", "cannot make an instance of " + className(cls));
  }
  // The class of a host object (an ObjectData the binding made).
  virtual HostClass *classOf(const ObjectData *) { return nullptr; }

  // A class written in host code whose superclass is a host class: its instances are host
  // objects (newInstance of the class returned) that carry the program's fields, set with
  // attachScript, and events of the superclass reach the handlers given here.
  virtual HostClass *defineClass(const std::string &name, HostClass *, std::vector<EventBinding>) {
    throw HostError("RuntimeException", "host classes cannot be subclassed here: " + name);
  }
  virtual void attachScript(const Value &, ScriptObject *) {}

  // Colour, string and other host values pass through as Values.
};

}  // namespace qorbasic
