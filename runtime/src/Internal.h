// Inside the runtime: the state behind Runtime, the object model's primitives and the pieces each
// source file offers the others.
#pragma once
#include <ffi.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Records.h"
#include "qorruntime/Runtime.h"

namespace qorrt {

// Where every failure of the runtime passes (one breakpoint catches them all).
[[noreturn]] void raiseCallError(const std::string &message,
                                 CallError::Kind kind = CallError::Kind::Other);
[[noreturn]] void raiseLoadError(const std::string &message);
// A refused registration record or declaration: kept in messages() and printed, loading goes on.
void reportLoadProblem(const std::string &message);

// Names are ASCII: case folding ignores the locale.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }
std::string lowercase(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);

// ---- declarations
struct ParseResult {
  std::optional<Declaration> decl;
  std::string error;
};
ParseResult parseDeclaration(std::string_view text);       // methods and events
std::optional<Type> parseTypeName(std::string_view text);  // property types, "T" or "T()"
std::optional<Constant> parseConstant(std::string_view text);

// ---- methods by name, cached per class; every registration of a method or property bumps the
// generation
uint64_t &methodGeneration();
const std::vector<const Method *> &methodsNamed(const Class *cls, std::string_view name);

// ---- objects
struct ObjectExtra {
  void *scriptData = nullptr;
  void (*destroyScriptData)(void *) = nullptr;
  std::unordered_map<const Event *, EventHandler> handlers;
};
inline abi::ObjectHeader *header(void *object) { return static_cast<abi::ObjectHeader *>(object); }
inline const Class *classOf(void *object) {
  return static_cast<const Class *>(header(object)->cls);
}
ObjectExtra &extraOf(void *object);
void *newObject(const Class *cls);  // one reference, constructors run
void lockObject(void *object);
void unlockObject(void *object);
inline uint8_t *classData(void *object, const Class *owner) {
  return static_cast<uint8_t *>(object) + owner->dataOffset();
}

// ---- strings
abi::StringRecord *buildString(const char *bytes, size_t length, uint32_t encoding);
void lockString(void *s);
void unlockString(void *s);
inline std::string_view stringBytes(const void *s) {
  auto *r = static_cast<const abi::StringRecord *>(s);
  return r ? std::string_view(r->textMinusOne + 1, r->length) : std::string_view();
}

// ---- arrays
struct HostArray {
  intptr_t refCount = 1;
  Type elementType;
  std::vector<Value> items;
};
void lockArray(void *a);
void unlockArray(void *a);

// ---- accounting
struct Counters {
  int64_t strings = 0, arrays = 0, objects = 0, memoryBlocks = 0;
  // Destination pixels that drawing one picture into another has visited: the work such a draw
  // costs, which the target's size bounds.
  int64_t picturePixelsVisited = 0;
};
Counters &counters();

// ---- calls
// A cached libffi interface: hasSelf adds a leading REALobject, accessorParam a leading intptr_t.
struct CallPlan;
std::shared_ptr<CallPlan> makeMethodPlan(const Declaration &d, bool hasSelf);
std::shared_ptr<CallPlan> makeGetterPlan(const Type &t);
std::shared_ptr<CallPlan> makeSetterPlan(const Type &t);
// Setter of a method: self, the method's parameters, then the value.
std::shared_ptr<CallPlan> makeMethodSetterPlan(const Declaration &d, bool hasSelf);
Value callPlan(const CallPlan &plan, void *function, void *self, const intptr_t *accessorParam,
               std::span<Value> args, const Declaration *forMessages);
// A call whose arguments are in their registers already (registerPlacesOf: nullptr when the
// plan's parameters cannot all be given so).
const uint8_t *registerPlacesOf(const CallPlan &plan);
// self goes at the frame's place 0 for a plan that has one.
Value callInRegisters(const CallPlan &plan, void *function, void *self, intptr_t *words);
// Whether Runtime::invokeVoidInRegisters can make the plan's calls (in registers, with a void
// result), and whether it takes self.
bool callsVoidInRegisters(const CallPlan &plan, bool &hasSelf);
// Converting a value for a parameter type: -1 if impossible, else a cost (0 = exact).
int conversionCost(const Value &v, const Type &t, bool byref);
// Reads and writes one raw slot of a type (the -1 accessors and byref variables use these).
Value readSlot(const void *slot, const Type &t, bool adoptReference);
void writeSlot(void *slot, const Type &t, const Value &v, bool retainReference);
ffi_type *ffiTypeOf(const Type &t, bool byref);
size_t fieldWidth(const Type &t);
const Class *classForType(const Type &t);  // the registered class an object type names

// ---- events
void *eventFunction(void *object, const void *eventRecord);  // GetEventInstancePPC
const EventHandler *findHandler(void *object, const Event *event);
void freeEventClosures();
// Rethrows what an event handler threw while the plug-in was running.
// An exception thrown by a handler cannot cross the plug-in's C frames: it waits here and is
// rethrown when the call into the plug-in returns. Every call checks, so the check is inline.
extern std::exception_ptr gPendingEventError;
[[noreturn]] void rethrowPendingEventErrorNow();
inline void rethrowPendingEventError() {
  if (gPendingEventError) [[unlikely]]
    rethrowPendingEventErrorNow();
}
// Whether an exception from a handler waits for the current call into the module to return.
bool eventErrorPending();
void clearPendingEventError();
// A failure inside a native host-class method (called from C frames): raised as a CallError once
// the call returns to the runtime.
void nativeError(const std::string &message, CallError::Kind kind = CallError::Kind::Other);

// ---- host classes the runtime implements
struct HostClasses {
  const Class *memoryBlock = nullptr, *folderItem = nullptr, *binaryStream = nullptr,
              *picture = nullptr, *graphics = nullptr, *window = nullptr, *application = nullptr;
};
void registerHostClasses();
const HostClasses &hostClasses();

// ---- the runtime's state
struct Runtime::State {
  double hostVersion = 9.0;
  bool leakMode = false;
  bool inRuntime = true;
  bool shutDown = false;
  bool embedderExceptionPending = false;  // Runtime::setExceptionPending
  bool registeringHost = false;  // host classes register through the same path as modules
  int32_t pluginVersion = 0;
  long platformBaseline = 0;
  Counters baseline;  // what earlier runtimes of the process left alive
  std::string currentModule;
  std::vector<std::string> messages;

  std::deque<std::unique_ptr<Class>> classes;
  std::unordered_map<std::string, Class *> classesByName;  // lowercase
  std::deque<Method> globals;
  std::unordered_map<std::string, std::vector<const Method *>> globalsByName;  // lowercase
  std::unordered_map<const void *, const Event *> eventsByRecord;

  std::unordered_map<const Class *, std::unordered_map<const Event *, EventHandler>> classHandlers;
  std::vector<void *> handledObjects;  // objects with per-object handlers (dropped at shutdown)
  HostClasses host;
  void *app = nullptr;  // the Application object, once asked for
  bool quitRequested = false;  // the program called Quit: its event loop ends
  // PluginNewInstance's recent answers by the address of the name asked for (a module passes
  // its record's name each time); an entry counts only while its class bears that name.
  struct NamedClass {
    const char *name = nullptr;
    const Class *cls = nullptr;
  };
  NamedClass newInstanceCache[16];
};
Runtime::State *currentState();  // nullptr when no runtime is active

// Registration (also used for the runtime's own host classes).
void registerClass(abi::ClassRecord *record, bool extension);
void registerGlobalMethod(abi::MethodRecord *record);

// Memory blocks, for the services and the host classes.
void *newMemoryBlock(int32_t size);
void *memoryBlockView(void *ptr);
void *memoryBlockPtr(void *block);
int32_t memoryBlockSize(void *block);  // -1 for a view of an address nobody here knows

// Services by name.
void *resolveService(const char *name);

// Helpers for native host-class methods.
struct ClassBuilder {
  static Class &mut(const Class *c) { return const_cast<Class &>(*c); }
  static void *constructor(const Class *c) { return c->constructor_; }
  static void *destructor(const Class *c) { return c->destructor_; }
  static int64_t &live(const Class *c) { return c->live_; }
  static uint64_t &noHeldFieldsGeneration(const Class *c) { return c->noHeldFieldsGeneration_; }
  static void set(Class &c, std::string name, const Class *super, ClassKind kind, intptr_t dataSize,
                  void *ctor, void *dtor, void *record, std::string module) {
    c.name_ = std::move(name);
    c.super_ = super;
    c.kind_ = kind;
    c.dataSize_ = dataSize;
    c.dataOffset_ = super ? super->instanceSize_ : intptr_t(sizeof(abi::ObjectHeader));
    c.instanceSize_ = c.dataOffset_ + dataSize;
    c.constructor_ = ctor;
    c.destructor_ = dtor;
    c.record_ = record;
    c.module_ = std::move(module);
  }
  static std::deque<Property> &properties(Class &c) { return c.properties_; }
  static std::deque<Method> &methods(Class &c) { return c.methods_; }
  static std::deque<Event> &events(Class &c) { return c.events_; }
  static std::vector<Constant> &constants(Class &c) { return c.constants_; }
};

}  // namespace qorrt
