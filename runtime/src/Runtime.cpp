// The Runtime object: loading modules, finding declarations by name and arguments, properties,
// host-code classes and handlers, accounting.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "HostServices.h"
#include "Internal.h"
#include "corefoundation/CFBase.h"
#include "quartz/CGDisplay.h"

namespace qorrt {

namespace {
// Ties the process's one Runtime to the modules loaded into it and lets host code use what they
// registered. A call by name goes through resolve, where pickOverload chooses a declaration by
// conversion cost, and then through invoke, which checks the object's class and runs the method's
// prepared plan. Properties pass requireOwner and end in a field or an accessor function. The
// constructor takes baseline counts, and shutdown drops handlers and the application object before
// it compares against them.
Runtime *g_runtime = nullptr;

using PluginMain = void (*)(void *(*resolver)(const char *));

// The first resolver a module receives answers only "ResolverPPC".
void *firstResolver(const char *name) {
  return name && std::string_view(name) == "ResolverPPC" ? reinterpret_cast<void *>(&resolveService)
                                                         : nullptr;
}

// Used in error messages only; no arguments give "()".
std::string argumentTypes(std::span<const Value> args) {
  std::string s = "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ", ";
    if (args[i].kind() == ValueKind::Ref) s += "byref ";
    s += args[i].typeName();
  }
  return s + ")";
}

// Each declaration starts on a new line, so the list can follow "candidates:" directly.
std::string candidateList(const std::vector<const Method *> &methods) {
  std::string s;
  for (const Method *m : methods) s += "\n  " + m->decl.text;
  return s;
}

// Adds up the conversion costs, so arguments costing 0, 2 and 1 give 3. A wrong number of
// arguments, or one that cannot be converted, gives -1; a method without parameters called without
// arguments costs 0.
int methodCost(const Method &m, std::span<const Value> args) {
  if (m.decl.params.size() != args.size()) return -1;
  int total = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    int c = conversionCost(args[i], m.decl.params[i].type, m.decl.params[i].byref);
    if (c < 0) return -1;
    total += c;
  }
  return total;
}

// Compares only parameter types and byref; names and results play no part. pickOverload uses it to
// tell an override from a competing overload.
bool sameParameters(const Method &a, const Method &b) {
  if (a.decl.params.size() != b.decl.params.size()) return false;
  for (size_t i = 0; i < a.decl.params.size(); ++i)
    if (!(a.decl.params[i].type == b.decl.params[i].type) ||
        a.decl.params[i].byref != b.decl.params[i].byref)
      return false;
  return true;
}

// Picks the cheapest declaration; among equally cheap ones the first (most derived) wins when
// they take the same parameters, anything else is ambiguous.
const Method *pickOverload(const std::vector<const Method *> &candidates,
                           std::span<const Value> args, const Class *owner, std::string_view name) {
  auto what = [&] { return (owner ? owner->name() + "." : std::string()) + std::string(name); };
  // A lone candidate that costs nothing cannot be beaten, so the search is skipped.
  if (candidates.size() == 1 && methodCost(*candidates[0], args) == 0) return candidates[0];
  const Method *best = nullptr;
  int bestCost = INT_MAX;
  bool ambiguous = false;
  for (const Method *m : candidates) {
    int c = methodCost(*m, args);
    if (c < 0) continue;
    // With costs 3, 1, 1 the second candidate becomes the best and the third ties with it: the
    // second stays if both take the same parameters, otherwise the call is ambiguous.
    if (c < bestCost) {
      best = m;
      bestCost = c;
      // A cheaper candidate settles an earlier tie: costs 2, 2, 1 end with the third one and no
      // ambiguity.
      ambiguous = false;
    } else if (c == bestCost && !sameParameters(*best, *m)) {
      ambiguous = true;
    }
  }
  if (!best)
    raiseCallError("no declaration of " + what() + " matches the arguments " + argumentTypes(args) +
                       "; candidates:" + candidateList(candidates),
                   CallError::Kind::NoMatchingDeclaration);
  if (ambiguous)
    raiseCallError("call of " + what() + " with " + argumentTypes(args) +
                   " is ambiguous; candidates:" + candidateList(candidates));
  return best;
}

void requireObject(const Object &self, std::string_view what) {
  if (self.isNil())
    raiseCallError("Nil object: cannot use " + std::string(what) + " of nil",
                   CallError::Kind::NilObject);
}
}  // namespace

// Does not return, and callers count on that: getProperty by name ends in this call with no return
// after it.
void raiseCallError(const std::string &message, CallError::Kind kind) {
  throw CallError(message, kind);
}
void raiseLoadError(const std::string &message) { throw LoadError(message); }

// Puts the module's name in front while one is loading. Without a Runtime the message still goes
// to stderr but is not kept for messages().
void reportLoadProblem(const std::string &message) {
  Runtime::State *s = currentState();
  std::string where = s && !s->currentModule.empty() ? s->currentModule + ": " : "";
  std::fprintf(stderr, "qorruntime: %s%s\n", where.c_str(), message.c_str());
  if (s) s->messages.push_back(where + message);
}

Runtime::State *currentState() { return g_runtime ? &g_runtime->state() : nullptr; }

const HostClasses &hostClasses() {
  // An empty set stands in when no Runtime is active, so callers get a valid reference either way.
  static const HostClasses none;
  Runtime::State *s = currentState();
  return s ? s->host : none;
}

Runtime::Runtime() : state_(std::make_unique<State>()) {
  // Throwing here leaves the first Runtime in place, because the destructor, which clears
  // g_runtime, does not run for an object whose constructor threw.
  if (g_runtime) throw Error("another Runtime is already active in this process");
  // Must be set before the host classes are registered, since registerClass finds the state
  // through currentState.
  g_runtime = this;
  // The displays (their modes and frame buffers) live for the process: made before the count.
  CGMainDisplayID();
  state_->platformBaseline = long(QorCFLiveObjectCount());
  // Taken before the host classes are registered. liveCounts subtracts these figures, so what was
  // already alive is not charged to this Runtime.
  state_->baseline = counters();
  clearPendingEventError();
  state_->registeringHost = true;
  registerHostClasses();
  state_->registeringHost = false;
}

Runtime::~Runtime() {
  // Skipped if the embedder has already called shutdown, which is the way to catch a LeakError. An
  // exception must not leave a destructor, so here a leak is printed and the process aborted.
  if (!state_->shutDown) {
    try {
      shutdown();
    } catch (const LeakError &e) {
      std::fprintf(stderr, "qorruntime: %s\n", e.what());
      std::abort();
    }
  }
  freeEventClosures();
  // Classes must outlive every object that names them; with objects still alive (a leak
  // outside leak mode) the class model is left in place.
  if (counters().objects > state_->baseline.objects) (void)state_.release();
  // The state is a member and is destroyed after this body, so code run by its destruction already
  // finds no current Runtime.
  g_runtime = nullptr;
}

Runtime *Runtime::current() { return g_runtime; }

std::string Runtime::besideExecutable(std::string_view fileName) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Falls back to the current directory when the link cannot be read. For /opt/app/tool the file
  // "x.so" becomes /opt/app/x.so; an absolute fileName replaces the directory altogether.
  std::filesystem::path dir = ec ? std::filesystem::current_path() : exe.parent_path();
  return (dir / std::string(fileName)).string();
}

// Registration reads the version to pick the method record layout, so it must be set before load;
// a later change does not reread records already taken in.
void Runtime::setHostVersion(double version) { state_->hostVersion = version; }
double Runtime::hostVersion() const { return state_->hostVersion; }
void Runtime::setLeakMode(bool on) { state_->leakMode = on; }
void Runtime::setInRuntime(bool on) { state_->inRuntime = on; }
void Runtime::setExceptionPending(bool pending) { state_->embedderExceptionPending = pending; }
const std::vector<std::string> &Runtime::messages() const { return state_->messages; }
int32_t Runtime::pluginVersion() const { return state_->pluginVersion; }

void Runtime::load(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    raiseLoadError("cannot load module " + path + ": no such file");
  // RTLD_NOW makes a missing symbol fail here and not in the middle of a later call. RTLD_LOCAL
  // keeps the module's symbols from being used to link modules loaded after it.
  void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror may return null, which must not be appended to a string.
    const char *why = ::dlerror();
    raiseLoadError("cannot load module " + path + ": " + (why ? why : "unknown error"));
  }
  auto main = reinterpret_cast<PluginMain>(::dlsym(handle, "REALPluginMain"));
  if (!main) {
    ::dlclose(handle);
    raiseLoadError("module " + path + " has no entry point REALPluginMain");
  }
  // The module stays loaded for the life of the process: its records and functions are used
  // for as long as any class it registered may be.
  state_->currentModule = std::filesystem::path(path).filename().string();
  // What a module makes for itself while loading (callback tables, shared platform objects) lives
  // as long as the process, as the module does: it is not counted as a leak.
  long platformBefore = long(QorCFLiveObjectCount());
  // currentModule is set around this call, so classes registered and problems reported during it
  // carry the module's name.
  main(&firstResolver);
  // With a baseline of 10 and a count that goes from 12 to 17, the baseline becomes 15: the
  // module's 5 are forgiven and the 2 from before still show.
  state_->platformBaseline += long(QorCFLiveObjectCount()) - platformBefore;
  state_->currentModule.clear();
}

const Class *Runtime::findClass(std::string_view name) const {
  auto it = state_->classesByName.find(lowercase(name));
  return it == state_->classesByName.end() ? nullptr : it->second;
}

std::vector<const Class *> Runtime::classes() const {
  std::vector<const Class *> out;
  for (auto &c : state_->classes) out.push_back(c.get());
  return out;
}

std::vector<const Method *> Runtime::globalMethods() const {
  std::vector<const Method *> out;
  for (const Method &m : state_->globals) out.push_back(&m);
  return out;
}

// An unknown name gives an empty list, where resolveGlobal raises an error.
std::vector<const Method *> Runtime::findGlobals(std::string_view name) const {
  auto it = state_->globalsByName.find(lowercase(name));
  return it == state_->globalsByName.end() ? std::vector<const Method *>{} : it->second;
}

Object Runtime::newInstance(std::string_view className, std::vector<Value> args) {
  const Class *cls = findClass(className);
  if (!cls) raiseCallError("unknown class " + std::string(className));
  Object obj = Object::adopt(newObject(cls));
  // The constructor is the nearest class's method named "Constructor" or, in the older form,
  // named like the class that declares it; subclasses without one inherit their superclass's.
  for (const Class *c = cls; c; c = c->superclass()) {
    std::vector<const Method *> ctors;
    for (const Method &m : c->methods()) {
      // Methods added by a class extension do not count as constructors.
      if (m.extension) continue;
      const std::string name = lowercase(m.decl.name);
      // The old form is compared with c, the class being looked at, and not with the class being
      // created: a method named "A" declared in a subclass B is no constructor.
      if (name == "constructor" || name == lowercase(c->name())) ctors.push_back(&m);
    }
    // The first class with a constructor decides. If the arguments do not fit there, pickOverload
    // raises an error and the superclasses are not tried.
    if (ctors.empty()) continue;
    invoke(*pickOverload(ctors, args, cls, ctors.front()->decl.name), obj, args);
    return obj;
  }
  // Without a constructor anywhere in the chain an object can still be made, but arguments would
  // have nowhere to go.
  if (!args.empty()) raiseCallError("class " + cls->name() + " takes no constructor arguments");
  return obj;
}

// Never returns null: it ends in a declaration or a CallError.
const Method *Runtime::resolve(const Object &self, std::string_view method,
                               std::span<const Value> args) const {
  requireObject(self, method);
  const auto &candidates = methodsNamed(self.cls(), method);
  if (candidates.empty())
    raiseCallError("class " + self.cls()->name() + " has no method " + std::string(method));
  return pickOverload(candidates, args, self.cls(), method);
}

const Method *Runtime::resolveGlobal(std::string_view name, std::span<const Value> args) const {
  auto it = state_->globalsByName.find(lowercase(name));
  if (it == state_->globalsByName.end()) raiseCallError("no global method " + std::string(name));
  return pickOverload(it->second, args, nullptr, name);
}

Value Runtime::invoke(const Method &m, const Object &self, std::span<Value> args) {
  // Only methods of a class have an owner. For a global method self is ignored and may be nil, as
  // callGlobal passes it.
  if (m.owner) {
    requireObject(self, m.decl.name);
    if (self.cls() != m.owner && !self.cls()->isSubclassOf(m.owner))
      raiseCallError(m.decl.text + " is not a method of class " + self.cls()->name(),
                     CallError::Kind::TypeMismatch);
  }
  // Passing null for self matches the plan of a global method, which was made without an object.
  return callPlan(*m.plan, m.function, m.owner ? self.raw() : nullptr, nullptr, args, &m.decl);
}

const uint8_t *Runtime::registerPlaces(const Method &m) const {
  return m.plan ? registerPlacesOf(*m.plan) : nullptr;
}

Value Runtime::invokeInRegisters(const Method &m, const Object &self, RegisterFrame &frame) {
  return invokeInRegisters(m, self, frame.words());
}

Value Runtime::invokeInRegisters(const Method &m, const Object &self, intptr_t *words) {
  if (m.owner) {
    // Nil is caught before classOf is given the raw pointer.
    if (self.isNil()) [[unlikely]]
      requireObject(self, m.decl.name);
    const Class *cls = classOf(self.raw());
    if (cls != m.owner && !cls->isSubclassOf(m.owner))
      raiseCallError(m.decl.text + " is not a method of class " + cls->name(),
                     CallError::Kind::TypeMismatch);
  }
  if (!m.function) raiseCallError(m.decl.text + " has no function");
  // The words go on as they are: nothing in this function checks or converts them against the
  // declaration, so the caller must have them right.
  return callInRegisters(*m.plan, m.function, m.owner ? self.raw() : nullptr, words);
}

bool Runtime::voidRegisterCall(const Method &m, VoidRegisterCall &call) const {
  // On false, call.function is left as it was, so the caller must look at the result first.
  if (!m.function || !m.plan || !callsVoidInRegisters(*m.plan, call.hasSelf)) return false;
  call.function = m.function;
  return true;
}

Value Runtime::call(const Object &self, std::string_view method, std::vector<Value> args) {
  return invoke(*resolve(self, method, args), self, args);
}

Value Runtime::callGlobal(std::string_view name, std::vector<Value> args) {
  return invoke(*resolveGlobal(name, args), Object(), args);
}

// A property must belong to the object's class chain: its field offset means nothing elsewhere.
static void requireOwner(const Object &self, const Property &p) {
  requireObject(self, p.name);
  // Relies on isSubclassOf being true for the class itself, since a property declared by the
  // object's own class gets no other test.
  if (!p.owner || !self.cls()->isSubclassOf(p.owner))
    raiseCallError("property " + p.name + " of " + (p.owner ? p.owner->name() : std::string("?")) +
                       " is not a property of class " + self.cls()->name(),
                   CallError::Kind::TypeMismatch);
}

Value Runtime::getProperty(const Object &self, const Property &p) {
  requireOwner(self, p);
  switch (p.getter) {
    case Accessor::None:
      raiseCallError("property " + p.name + " of " + self.cls()->name() + " cannot be read");
    case Accessor::Field:
      // The offset counts from the data of the class that declared the property, not of the
      // object's own class. false leaves the field its reference, where setProperty passes true to
      // take it over.
      return readSlot(classData(self.raw(), p.owner) + p.param, p.type, false);
    case Accessor::Function:
      // For an accessor function param is not an offset; it is handed to the call as an extra
      // word.
      return callPlan(*p.getPlan, p.getterFunction, self.raw(), &p.param, {}, nullptr);
  }
  return Value();
}

void Runtime::setProperty(const Object &self, const Property &p, Value value) {
  requireOwner(self, p);
  // Tested before the setter is looked at, so a bad value never reaches the field or function, and
  // a read-only property given a wrong type reports the type.
  if (conversionCost(value, p.type, false) < 0)
    raiseCallError("cannot assign " + value.typeName() + " " + value.describe() + " to property " +
                       p.name + " as " + p.type.name(),
                   CallError::Kind::TypeMismatch);
  switch (p.setter) {
    case Accessor::None:
      raiseCallError("property " + p.name + " of " + self.cls()->name() + " is read-only");
    case Accessor::Field: {
      uint8_t *field = classData(self.raw(), p.owner) + p.param;
      // The old value is released at the end of this block, after the new one is stored, so code
      // run by that release already finds the new value in the field.
      Value old = readSlot(field, p.type, true);  // the field's reference passes to `old`
      writeSlot(field, p.type, value, true);
      return;
    }
    case Accessor::Function: {
      Value v[1] = {std::move(value)};
      callPlan(*p.setPlan, p.setterFunction, self.raw(), &p.param, v, nullptr);
      return;
    }
  }
}

Value Runtime::getProperty(const Object &self, std::string_view name) {
  requireObject(self, name);
  if (const Property *p = self.cls()->findProperty(name)) return getProperty(self, *p);
  // With no such property, a method without parameters that returns something is read like one.
  // The first in the order of findMethods wins, without weighing overloads.
  for (const Method *m : self.cls()->findMethods(name))
    if (m->decl.params.empty() && !m->decl.result.isVoid()) return invoke(*m, self, {});
  raiseCallError("class " + self.cls()->name() + " has no property " + std::string(name));
}

void Runtime::setProperty(const Object &self, std::string_view name, Value value) {
  requireObject(self, name);
  if (const Property *p = self.cls()->findProperty(name))
    return setProperty(self, *p, std::move(value));
  // No endless loop with assign: that function comes back here only when the property exists, and
  // this line is reached only when it does not.
  assign(self, name, {}, std::move(value));
}

void Runtime::assign(const Object &self, std::string_view name, std::vector<Value> args,
                     Value value) {
  requireObject(self, name);
  // Once there are arguments, a property of the same name is passed over and only methods with a
  // setter are considered.
  if (args.empty() && self.cls()->findProperty(name))
    return setProperty(self, name, std::move(value));
  std::vector<const Method *> setters;
  // Methods without a setter are left out before the choice, so they can neither win nor make the
  // call ambiguous.
  for (const Method *m : self.cls()->findMethods(name))
    if (m->setter) setters.push_back(m);
  if (setters.empty())
    raiseCallError("class " + self.cls()->name() + " has nothing named " + std::string(name) +
                   " to assign");
  // Chosen by the arguments alone. The assigned value is then checked against the declared result
  // type and has no say in the overload.
  const Method *m = pickOverload(setters, args, self.cls(), name);
  if (conversionCost(value, m->decl.result, false) < 0)
    raiseCallError("cannot assign " + value.typeName() + " to " + m->decl.text,
                   CallError::Kind::TypeMismatch);
  // The setter takes the value last: arguments (2) with the value 7 call it with 2, 7.
  args.push_back(std::move(value));
  callPlan(*m->setterPlan, m->setter, self.raw(), nullptr, args, &m->decl);
}

// Raises an error where registerClass would report and go on. The class gets no data, constructor
// or record of its own, and the returned pointer stays owned by the Runtime.
Class *Runtime::defineClass(std::string_view name, std::string_view superName) {
  if (name.empty()) raiseCallError("a class needs a name");
  if (findClass(name)) raiseCallError("class " + std::string(name) + " is already defined");
  const Class *super = nullptr;
  if (!superName.empty()) {
    super = findClass(superName);
    if (!super)
      raiseCallError("class " + std::string(name) + ": unknown superclass " +
                     std::string(superName));
  }
  auto cls = std::make_unique<Class>();
  ClassBuilder::set(*cls, std::string(name), super, ClassKind::Script, 0, nullptr, nullptr, nullptr,
                    "");
  Class *raw = cls.get();
  state_->classes.push_back(std::move(cls));
  state_->classesByName[lowercase(name)] = raw;
  return raw;
}

void Runtime::setEventHandler(const Class *cls, std::string_view event, EventHandler handler) {
  if (!cls) raiseCallError("setEventHandler: nil class");
  const Event *e = cls->findEvent(event);
  if (!e) raiseCallError("class " + cls->name() + " has no event " + std::string(event));
  // Kept by class and event, so a second handler for the same pair replaces the first.
  state_->classHandlers[cls][e] = std::move(handler);
}

void Runtime::setEventHandler(const Object &obj, std::string_view event, EventHandler handler) {
  requireObject(obj, event);
  const Event *e = obj.cls()->findEvent(event);
  if (!e) raiseCallError("class " + obj.cls()->name() + " has no event " + std::string(event));
  ObjectExtra &x = extraOf(obj.raw());
  // An object enters the list with its first handler, so it is there once however many handlers it
  // has. The list holds a raw pointer and takes no reference here.
  if (x.handlers.empty()) state_->handledObjects.push_back(obj.raw());
  x.handlers[e] = std::move(handler);
}

void Runtime::clearEventHandlers(const Object &obj) {
  // The test for extra also keeps extraOf from making one just to empty it.
  if (obj.isNil() || !header(obj.raw())->extra) return;
  // Moved out first: destroying a handler may drop the last reference to this very object.
  auto dropped = std::move(extraOf(obj.raw()).handlers);
  // A moved-from container need not be empty, yet setEventHandler relies on empty() to decide
  // whether to list the object again.
  extraOf(obj.raw()).handlers.clear();
  std::erase(state_->handledObjects, obj.raw());
}

Object Runtime::newMemoryBlock(std::string_view bytes) {
  // The size is passed on as an int32_t, so a larger one would be cut off.
  if (bytes.size() > size_t(INT32_MAX)) raiseCallError("memory block too large");
  Object block = Object::adopt(qorrt::newMemoryBlock(int32_t(bytes.size())));
  if (block.isNil()) raiseCallError("cannot make a memory block");
  // An empty view may have a null data pointer, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(memoryBlockPtr(block.raw()), bytes.data(), bytes.size());
  return block;
}
uint8_t *Runtime::memoryBlockData(const Object &block) {
  return static_cast<uint8_t *>(block.isNil() ? nullptr : memoryBlockPtr(block.raw()));
}
int32_t Runtime::memoryBlockSize(const Object &block) {
  // -1 tells nil apart from a block of size 0.
  return block.isNil() ? -1 : qorrt::memoryBlockSize(block.raw());
}
Object Runtime::folderItem(const std::string &path) { return Object::adopt(newFolderItem(path)); }

LiveCounts Runtime::liveCounts() const {
  LiveCounts c;
  // The counts by class are absolute, while the totals below are differences: 40 strings at the
  // start and 43 now give 3.
  for (auto &cls : state_->classes)
    if (ClassBuilder::live(cls.get()) > 0)
      c.objectsByClass[cls->name()] = ClassBuilder::live(cls.get());
  const Counters &now = counters(), &before = state_->baseline;
  c.objects = now.objects - before.objects;
  c.strings = now.strings - before.strings;
  c.memoryBlocks = now.memoryBlocks - before.memoryBlocks;
  c.arrays = now.arrays - before.arrays;
  c.platformRefs = long(QorCFLiveObjectCount()) - state_->platformBaseline;
  return c;
}

// Gives text such as "leaked: 2 Foo, 3 strings", or an empty string when there is nothing to list,
// which shutdown takes as no leak.
std::string Runtime::leakReport() const {
  LiveCounts c = liveCounts();
  std::string r;
  for (auto &[name, n] : c.objectsByClass)
    r += (r.empty() ? "" : ", ") + std::to_string(n) + " " + name;
  auto add = [&](int64_t n, const char *what) {
    // A negative difference means fewer are alive than at the baseline, which is no leak.
    if (n > 0) r += (r.empty() ? "" : ", ") + std::to_string(n) + " " + what;
  };
  add(c.strings, "strings");
  add(c.arrays, "arrays");
  add(c.platformRefs, "platform references");
  return r.empty() ? r : "leaked: " + r;
}

void Runtime::shutdown() {
  // Handlers may hold objects in their captures: drop them before counting.
  state_->classHandlers.clear();
  // Taken out of the state first, because destroying handlers can run code that changes
  // handledObjects during the loop.
  auto objects = std::move(state_->handledObjects);
  state_->handledObjects.clear();
  for (void *o : objects) {
    // Holds the object while its handlers go, since a capture may own the last reference to it.
    lockObject(o);
    auto dropped = std::move(extraOf(o).handlers);
    extraOf(o).handlers.clear();
    dropped.clear();
    unlockObject(o);
  }
  // Gives up the runtime's own reference to the application object before the count, or it would
  // show up as a leak.
  unlockObject(state_->app);
  state_->app = nullptr;
  endWindowServerUse();
  // Set before the leak check can throw, so the destructor does not run shutdown a second time.
  state_->shutDown = true;
  if (state_->leakMode) {
    std::string r = leakReport();
    if (!r.empty()) throw LeakError(r);
  }
}

void *Runtime::service(const char *name) { return resolveService(name); }

// The qualified name picks the free function; without it the member would call itself.
bool Runtime::applicationRunning() const { return qorrt::applicationRunning(); }
void Runtime::runApplicationEvents(int timeoutMs) { qorrt::runApplicationEvents(timeoutMs); }

}  // namespace qorrt
