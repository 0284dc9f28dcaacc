// API ready
//
// The host runtime: loads plug-in modules, learns their classes from the registration records,
// and calls what they registered exactly as declared. One Runtime is active per process at a
// time (the services a module resolves are plain C functions and reach it through
// Runtime::current()).
//
//   qorrt::Runtime rt;
//   rt.setLeakMode(true);
//   rt.load(qorrt::Runtime::besideExecutable("libqorcg.so"));
//   qorrt::Object p = rt.callGlobal("CGMakePointQor", {1.5f, 2.0f}).asObject();
//   float x = rt.getProperty(p, "x").asSingle();
//   qorrt::Value out;                               // byref argument
//   rt.call(obj, "GetThing", {qorrt::Value::ref(out)});
//   rt.shutdown();                                  // throws LeakError naming what leaked
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qorruntime/Class.h"
#include "qorruntime/Value.h"

namespace qorrt {

// Every failure the runtime reports to its callers derives from Error.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class LoadError : public Error {  // missing file, no entry point, unknown module
 public:
  using Error::Error;
};
// A call that cannot be made. kind() says why, so callers can react without reading messages.
class CallError : public Error {
 public:
  enum class Kind : uint8_t {
    NilObject,              // a member of nil was used
    NoMatchingDeclaration,  // no declaration of the name takes these arguments
    TypeMismatch,           // a value cannot become the declared type (argument, property, result)
    Unsupported,            // an operation the object refuses in its present state
    Other,                  // unknown names, read-only properties, failures inside host classes...
  };
  explicit CallError(const std::string &message, Kind kind = Kind::Other)
      : Error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};
class LeakError : public Error {  // leak mode: something was still alive at shutdown
 public:
  using Error::Error;
};

// Host code's implementation of an event. args holds the event's parameters in declared order
// (byref parameters too: what the handler leaves in them is written back to the caller).
// The result is converted to the event's declared result type (ignored for none).
using EventHandler = std::function<Value(Object self, std::vector<Value> &args)>;

struct LiveCounts {
  std::map<std::string, int64_t> objectsByClass;  // classes with live instances only
  int64_t objects = 0;
  int64_t strings = 0;
  int64_t memoryBlocks = 0;  // included in objects too
  int64_t arrays = 0;
  int64_t platformRefs = 0;  // QorCFLiveObjectCount() minus its value when the runtime started
                             // (platform objects modules made while loading are not counted)
};

// The argument words of a call made in registers, for a caller that converts its own values
// (Runtime::registerPlaces, Runtime::invokeInRegisters): each parameter goes at its place, whole
// words for integers, Booleans, colours and objects (borrowed for the call), a Single in the low
// half of its place. For a method of a class place 0 is the object's own, which
// invokeInRegisters puts there.
class RegisterFrame {
 public:
  static constexpr int kPlaces = 14;
  void setInteger(uint8_t place, int32_t v) { words_[place] = intptr_t(uint32_t(v)); }
  void setWord(uint8_t place, uintptr_t v) { words_[place] = intptr_t(v); }
  void setSingle(uint8_t place, float v) { std::memcpy(&words_[place], &v, sizeof v); }
  void setDouble(uint8_t place, double v) { std::memcpy(&words_[place], &v, sizeof v); }
  const intptr_t *words() const { return words_; }
  intptr_t *words() { return words_; }

 private:
  intptr_t words_[kPlaces] = {};
};

class Runtime {
 public:
  Runtime();
  ~Runtime();  // in leak mode, a leak not already reported by shutdown() aborts with its report
  Runtime(const Runtime &) = delete;
  Runtime &operator=(const Runtime &) = delete;

  static Runtime *current();
  // A file in the folder of the running executable (where the build puts every module).
  static std::string besideExecutable(std::string_view fileName);
  // The folder an installed tree keeps the modules in (lib/qorcg/modules), found from where this
  // library itself lies, so that a tree moved elsewhere still finds its modules.
  static std::string installedModulesDir();
  // The runtime's own version, "major.minor.patch".
  static const char *version();

  // The version REALGetRBVersion reports (default 9.0). Set it before load(): below 5.9 method
  // lists are read as 3-word records.
  void setHostVersion(double version);
  double hostVersion() const;
  void setLeakMode(bool on);
  // REALinRuntime's answer (default true).
  void setInRuntime(bool on);
  // For an embedder that keeps an exception raised by host code in an event handler and raises
  // it itself once the call into the module returns (the interpreter does): true while it
  // waits, so that a module asking (the RuntimeExceptionPending service) stops what it does.
  void setExceptionPending(bool pending);

  // dlopens a module and runs its REALPluginMain. Throws LoadError for a missing file or a
  // module without the entry point. Records it refuses (unknown superclass, missing names,
  // declarations that do not parse) are reported in messages() and the rest loads.
  void load(const std::string &path);
  const std::vector<std::string> &messages() const;
  int32_t pluginVersion() const;  // what the last module passed to RegisterPluginVersion

  // Introspection.
  const Class *findClass(std::string_view name) const;  // case-insensitive
  std::vector<const Class *> classes() const;           // in registration order, host classes first
  std::vector<const Method *> globalMethods() const;
  std::vector<const Method *> findGlobals(std::string_view name) const;

  // New instance by class name; a class with a "Constructor" method (host classes such as
  // MemoryBlock and Picture) is constructed with args. Throws CallError for an unknown class.
  Object newInstance(std::string_view className, std::vector<Value> args = {});

  // Calls by name with overload resolution by argument count and types, as a compiler would.
  // Byref parameters take Value::ref(variable); a Value::ref given for a by-value parameter is
  // read like the variable's value (so a caller may pass every variable as a reference).
  // Throws CallError.
  Value call(const Object &self, std::string_view method, std::vector<Value> args = {});
  Value callGlobal(std::string_view name, std::vector<Value> args = {});
  // Picks the declaration call() would use (throws CallError when none or ambiguous).
  const Method *resolve(const Object &self, std::string_view method,
                        std::span<const Value> args) const;
  const Method *resolveGlobal(std::string_view name, std::span<const Value> args) const;
  // Calls one declaration directly (self ignored for global methods).
  Value invoke(const Method &m, const Object &self, std::span<Value> args);
  // The same call with its arguments already in their registers: registerPlaces gives each
  // declared parameter's place in a RegisterFrame, or nullptr when the declaration takes
  // something no register holds as is (a string, an array, a byref variable) or more than the
  // registers hold. invokeInRegisters then calls it as invoke would with those values.
  const uint8_t *registerPlaces(const Method &m) const;
  Value invokeInRegisters(const Method &m, const Object &self, RegisterFrame &frame);
  // The same, for a caller that keeps the frame's words itself (RegisterFrame::kPlaces of them,
  // laid out as RegisterFrame lays them).
  Value invokeInRegisters(const Method &m, const Object &self, intptr_t *words);
  // A method that invokeInRegisters calls and that returns nothing, for a caller that has made
  // sure itself that self is of the method's class (the class it resolved the method for): the
  // call without the class check or a result to make. voidRegisterCall fills it, false for a
  // method that returns something or cannot be called in registers.
  struct VoidRegisterCall {
    void *function = nullptr;
    bool hasSelf = false;
  };
  bool voidRegisterCall(const Method &m, VoidRegisterCall &call) const;
  // self: the object's raw record (never null for a method of a class).
  static void invokeVoidInRegisters(const VoidRegisterCall &call, void *self, intptr_t *words);

  // Properties, falling back to a method without parameters for reading and a method with a
  // setter for assignment. assign() with args is "obj.Name(args) = value".
  Value getProperty(const Object &self, std::string_view name);
  void setProperty(const Object &self, std::string_view name, Value value);
  // The same through a property already found (Class::findProperty of self's class or one of
  // its superclasses), without looking its name up again: for callers that cache members.
  Value getProperty(const Object &self, const Property &property);
  void setProperty(const Object &self, const Property &property, Value value);
  void assign(const Object &self, std::string_view name, std::vector<Value> args, Value value);

  // Host-code classes: a class whose superclass is a plug-in, host or script class. Instances
  // carry the superclass chain's data; host code keeps its own fields in Object::scriptData.
  Class *defineClass(std::string_view name, std::string_view superName);
  // Event handlers, per class (inherited by subclasses) or per object (taking precedence).
  // Throws CallError when the class chain has no such event.
  void setEventHandler(const Class *cls, std::string_view event, EventHandler handler);
  void setEventHandler(const Object &obj, std::string_view event, EventHandler handler);
  void clearEventHandlers(const Object &obj);

  // Host values for callers that build arguments: a memory block holding a copy of the bytes,
  // its bytes (nullptr for nil or non-blocks) and size (-1 for a view), a folder item.
  Object newMemoryBlock(std::string_view bytes);
  static uint8_t *memoryBlockData(const Object &block);
  static int32_t memoryBlockSize(const Object &block);
  Object folderItem(const std::string &path);

  // The event loop of an application, for a host that runs one once the program's own code
  // ends (qorhost run on a desktop): whether it goes on (a window of the window server shows on a
  // desktop and the program has not called Quit), and one turn of it (waits up to timeoutMs, -1
  // for as long as it takes, for what the desktop reports, then does what App.DoEvents does).
  bool applicationRunning() const;
  void runApplicationEvents(int timeoutMs);

  // Accounting.
  LiveCounts liveCounts() const;
  std::string leakReport() const;  // "" when nothing is alive
  // Drops what the runtime itself holds (event handlers and their captures); in leak mode throws
  // LeakError with leakReport() if anything is still alive.
  void shutdown();

  // The service a module would get for this name, or nullptr.
  static void *service(const char *name);

  struct State;
  State &state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qorrt
