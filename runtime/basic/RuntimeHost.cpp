#include "basic/RuntimeHost.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <set>
#include <utility>

#include "basic/Ast.h"
#include "basic/Lexer.h"

namespace qorbasic {

namespace {

const char *ExceptionClassFor(const qorrt::Error &e) {
  auto *call = dynamic_cast<const qorrt::CallError *>(&e);
  if (!call) return "RuntimeException";
  switch (call->kind()) {
    case qorrt::CallError::Kind::NilObject:
      return "NilObjectException";
    case qorrt::CallError::Kind::NoMatchingDeclaration:
    case qorrt::CallError::Kind::TypeMismatch:
      return "TypeMismatchException";
    case qorrt::CallError::Kind::Unsupported:
      return "UnsupportedOperationException";
    case qorrt::CallError::Kind::Other:
      break;
  }
  return "RuntimeException";
}

// The kinds of value that the interpreter and the runtime both hold inline, one for one.
constexpr std::pair<Kind, qorrt::TypeKind> kInlineKinds[] = {
    {Kind::Integer, qorrt::TypeKind::Integer}, {Kind::Single, qorrt::TypeKind::Single},
    {Kind::Double, qorrt::TypeKind::Double},   {Kind::Boolean, qorrt::TypeKind::Boolean},
    {Kind::Color, qorrt::TypeKind::Color},     {Kind::String, qorrt::TypeKind::String},
};

// Anything else is an object, of the class declared or any.
qorrt::Type TypeFor(const VarType &t) {
  for (auto [kind, typeKind] : kInlineKinds)
    if (kind == t.kind) return qorrt::Type::of(typeKind);
  return qorrt::Type::object(t.cls ? t.cls->name : "Object");
}

VarType VarTypeFor(const qorrt::Type &t) {
  VarType s;
  s.kind = t.kind == qorrt::TypeKind::Void ? Kind::Nil : Kind::Object;
  for (auto [kind, typeKind] : kInlineKinds)
    if (typeKind == t.kind) s.kind = kind;
  s.array = t.isArray;
  return s;
}

void DropScriptData(void *p) {
  auto *s = static_cast<ScriptObject *>(p);
  if (--s->refs == 0) delete s;
}

// A number of the program (Integer, Single or Double) as the runtime reads one.
inline double NumberOf(const Value &v) {
  return v.kind == Kind::Double ? v.d : v.kind == Kind::Integer ? double(v.i) : double(v.f);
}

// The host values of one call: each argument converted once, straight into its place (and
// for a byref parameter into a variable, the argument then referring to it). FrameArguments
// keeps them in a frame on the stack, so that a call site that has resolved its method reaches
// the runtime without allocating; HeapArguments takes calls with more arguments than a frame.
template <size_t Capacity>
class FrameArguments {
 public:
  static bool fits(size_t count) { return count <= Capacity; }
  FrameArguments() = default;
  // Only values holding a string, object or array have anything to give back (and variables,
  // whatever the call left in them).
  ~FrameArguments() {
    for (uint32_t held = counted_; held; held &= held - 1)
      std::destroy_at(at(size_t(std::countr_zero(held))));
  }
  FrameArguments(const FrameArguments &) = delete;
  FrameArguments &operator=(const FrameArguments &) = delete;

  // Arguments are added in order, each once, made in place from what the Value constructor
  // takes (a number: no copy of a value at all).
  template <class From>
  void add(From &&from) {
    note(built_, *new (at(built_)) qorrt::Value(std::forward<From>(from)));
    ++built_;
  }
  void addByRef(qorrt::Value &&v) {
    qorrt::Value *var = new (at(Capacity + built_)) qorrt::Value(std::move(v));
    counted_ |= uint32_t(1) << (Capacity + built_);  // the call may leave anything in it
    new (at(built_++)) qorrt::Value(qorrt::Value::ref(*var));
  }
  qorrt::Value &variable(size_t i) { return *at(Capacity + i); }
  std::span<qorrt::Value> values() { return {at(0), built_}; }

 private:
  static_assert(2 * Capacity <= 32, "one bit per place in counted_");
  qorrt::Value *at(size_t i) {
    return std::launder(reinterpret_cast<qorrt::Value *>(storage_ + i * sizeof(qorrt::Value)));
  }
  void note(size_t place, const qorrt::Value &v) {
    const qorrt::ValueKind k = v.kind();
    if (k == qorrt::ValueKind::String || k == qorrt::ValueKind::Object ||
        k == qorrt::ValueKind::Array)
      counted_ |= uint32_t(1) << place;
  }
  size_t built_ = 0;
  uint32_t counted_ = 0;  // places whose value holds a reference
  alignas(qorrt::Value) unsigned char storage_[2 * Capacity * sizeof(qorrt::Value)];
};

class HeapArguments {
 public:
  explicit HeapArguments(size_t count) : values_(count), variables_(count) {}
  template <class From>
  void add(From &&from) {
    values_[built_++] = qorrt::Value(std::forward<From>(from));
  }
  void addByRef(qorrt::Value &&v) {
    variables_[built_] = std::move(v);
    values_[built_] = qorrt::Value::ref(variables_[built_]);
    ++built_;
  }
  qorrt::Value &variable(size_t i) { return variables_[i]; }
  std::span<qorrt::Value> values() { return values_; }

 private:
  size_t built_ = 0;
  std::vector<qorrt::Value> values_, variables_;
};

// A method resolved once for a call site. What each parameter takes is read from the
// declaration once, here, not at every call.
class MethodCallable : public HostCallable {
 public:
  MethodCallable(RuntimeHost &host, const qorrt::Method *m) : host_(host), m_(m) {
    for (const qorrt::Param &p : m->decl.params) {
      Passing how = p.byref ? Passing::ByRef : Passing::Value;
      if (!p.byref && !p.type.isArray && p.type.kind == qorrt::TypeKind::Single)
        how = Passing::Single;
      if (!p.byref && !p.type.isArray && p.type.kind == qorrt::TypeKind::Double)
        how = Passing::Double;
      passing_.push_back(how);
      anyByRef_ = anyByRef_ || p.byref;
    }
    if (const uint8_t *places = host.runtime().registerPlaces(*m)) {
      inRegisters_ = true;
      bool allWords = true;
      for (size_t i = 0; i < m->decl.params.size(); ++i) {
        const qorrt::TypeKind kind = m->decl.params[i].type.kind;
        words_.push_back({kind, places[i]});
        WordCall::Param param = WordCall::Param::Object;
        if (!WordParam(kind, param)) allWords = false;
        wordCall_.params.push_back({param, places[i]});
      }
      wordsOnly_ = allWords;
      returnsNothing_ = allWords && m->owner && host.runtime().voidRegisterCall(*m, voidCall_);
    }
  }

  const WordCall *wordCall() const override { return wordsOnly_ ? &wordCall_ : nullptr; }

  Value callWords(const Value *self, intptr_t *words) override {
    static const qorrt::Object none;
    Value r;
    try {
      r = ResultOf(host_.runtime().invokeInRegisters(*m_, self ? host_.objectOf(*self) : none,
                                                     words));
    } catch (qorrt::Error &e) {
      host_.rethrowPending();
      host_.fail(e);
    }
    host_.rethrowPending();
    return r;
  }

  // The receiver's class is the one the method was resolved for, so the runtime's check of it
  // is left out, and a method that returns nothing has no result to make.
  void runWords(const Value &self, intptr_t *words) override {
    const qorrt::Object &target = host_.objectOf(self);
    if (!returnsNothing_ || target.isNil()) [[unlikely]] {
      callWords(&self, words);
      return;
    }
    try {
      qorrt::Runtime::invokeVoidInRegisters(voidCall_, target.raw(), words);
    } catch (qorrt::Error &e) {
      host_.rethrowPending();
      host_.fail(e);
    }
    host_.rethrowPending();
  }

  Value call(const Value *self, std::span<Value> args) override {
    if (inRegisters_ && args.size() == words_.size()) {
      qorrt::RegisterFrame frame;
      if (fillRegisters(args, frame)) return callInRegisters(self, frame);
    }
    using Frame = FrameArguments<8>;
    if (Frame::fits(args.size())) {
      Frame frame;
      return callWith(self, args, frame);
    }
    HeapArguments heap(args.size());
    return callWith(self, args, heap);
  }

  bool byRef(size_t i) const override {
    return i < passing_.size() && passing_[i] == Passing::ByRef;
  }

 private:
  // How an argument reaches the runtime. A number for a Single or Double parameter is converted
  // here already, exactly as the runtime would convert it, so that the runtime takes it as is.
  enum class Passing : uint8_t { Value, ByRef, Single, Double };

  // Each argument straight into its register, when it is of a kind the register takes as is:
  // numbers for numbers (an Integer only from an Integer, as anything else is the runtime's to
  // convert), a Boolean, a colour, a host object or Nil. Anything else takes the general path.
  bool fillRegisters(std::span<Value> args, qorrt::RegisterFrame &frame) const {
    for (size_t i = 0; i < args.size(); ++i) {
      const Value &a = args[i];
      const Word w = words_[i];
      switch (w.kind) {
        case qorrt::TypeKind::Integer:
          if (a.kind != Kind::Integer) return false;
          frame.setInteger(w.place, a.i);
          break;
        case qorrt::TypeKind::Single:
          if (!a.isNumber()) return false;
          frame.setSingle(w.place, a.kind == Kind::Single ? a.f : float(NumberOf(a)));
          break;
        case qorrt::TypeKind::Double:
          if (!a.isNumber()) return false;
          frame.setDouble(w.place, NumberOf(a));
          break;
        case qorrt::TypeKind::Boolean:
          if (a.kind != Kind::Boolean) return false;
          frame.setWord(w.place, a.b ? 1 : 0);
          break;
        case qorrt::TypeKind::Color:
          if (a.kind != Kind::Color) return false;
          frame.setWord(w.place, a.c);
          break;
        case qorrt::TypeKind::Object:
          if (a.kind == Kind::Object && a.object()->foreign)
            frame.setWord(w.place,
                          uintptr_t(static_cast<ForeignObject *>(a.object())->object.raw()));
          else if (a.kind != Kind::Nil)
            return false;
          break;
        default:
          return false;
      }
    }
    return true;
  }

  Value callInRegisters(const Value *self, qorrt::RegisterFrame &frame) {
    static const qorrt::Object none;
    Value r = ResultOf(invokeInRegisters(self ? host_.objectOf(*self) : none, frame));
    host_.rethrowPending();
    return r;
  }

  qorrt::Value invokeInRegisters(const qorrt::Object &target, qorrt::RegisterFrame &frame) {
    try {
      return host_.runtime().invokeInRegisters(*m_, target, frame);
    } catch (qorrt::Error &e) {
      host_.rethrowPending();
      host_.fail(e);
    }
  }

  Value ResultOf(qorrt::Value &&r) {
    switch (r.kind()) {
      case qorrt::ValueKind::Nil:
        return Value();
      case qorrt::ValueKind::Integer:
        return Value::Integer(*r.getIf<int32_t>());
      case qorrt::ValueKind::Single:
        return Value::Single(*r.getIf<float>());
      case qorrt::ValueKind::Double:
        return Value::Double(*r.getIf<double>());
      case qorrt::ValueKind::Object:
        // r is this call's own: its reference passes to the wrapper.
        return host_.wrap(std::move(const_cast<qorrt::Object &>(*r.getIf<qorrt::Object>())));
      default:
        return host_.fromHost(r);
    }
  }

  template <class Arguments>
  Value callWith(const Value *self, std::span<Value> args, Arguments &hostArgs) {
    for (size_t i = 0; i < args.size(); ++i) {
      const Value &a = args[i];
      switch (i < passing_.size() ? passing_[i] : Passing::Value) {
        case Passing::ByRef:
          hostArgs.addByRef(host_.toHost(a));
          continue;
        case Passing::Single:
          if (a.isNumber()) {
            hostArgs.add(a.kind == Kind::Single ? a.f : float(NumberOf(a)));
            continue;
          }
          break;
        case Passing::Double:
          if (a.isNumber()) {
            hostArgs.add(NumberOf(a));
            continue;
          }
          break;
        case Passing::Value:
          break;
      }
      if (a.kind == Kind::Object)
        hostArgs.add(host_.objectOf(a));  // a copy of the handle: one more reference
      else
        hostArgs.add(host_.toHost(a));
    }
    static const qorrt::Object none;
    Value r = ResultOf(invoke(self ? host_.objectOf(*self) : none, hostArgs.values()));
    host_.rethrowPending();
    if (anyByRef_)
      for (size_t i = 0; i < args.size(); ++i)
        if (byRef(i)) args[i] = host_.fromHost(hostArgs.variable(i));
    return r;
  }

  qorrt::Value invoke(const qorrt::Object &target, std::span<qorrt::Value> hostArgs) {
    try {
      return host_.runtime().invoke(*m_, target, hostArgs);
    } catch (qorrt::Error &e) {
      host_.rethrowPending();
      host_.fail(e);
    }
  }

  RuntimeHost &host_;
  const qorrt::Method *m_;
  std::vector<Passing> passing_;
  bool anyByRef_ = false;
  // The register call: each parameter's kind and place.
  struct Word {
    qorrt::TypeKind kind;
    uint8_t place;
  };
  bool inRegisters_ = false;
  std::vector<Word> words_;
  bool wordsOnly_ = false;  // every parameter a kind WordCall describes
  WordCall wordCall_;
  bool returnsNothing_ = false;  // of a class, called in registers, returning nothing
  qorrt::Runtime::VoidRegisterCall voidCall_;

  static bool WordParam(qorrt::TypeKind kind, WordCall::Param &param) {
    switch (kind) {
      case qorrt::TypeKind::Integer:
        param = WordCall::Param::Integer;
        return true;
      case qorrt::TypeKind::Single:
        param = WordCall::Param::Single;
        return true;
      case qorrt::TypeKind::Double:
        param = WordCall::Param::Double;
        return true;
      case qorrt::TypeKind::Boolean:
        param = WordCall::Param::Boolean;
        return true;
      case qorrt::TypeKind::Color:
        param = WordCall::Param::Color;
        return true;
      case qorrt::TypeKind::Object:
        param = WordCall::Param::Object;
        return true;
      default:
        return false;
    }
  }
};

// Assignment to a method with a setter: obj.Name(args) = value.
class SetterCallable : public HostCallable {
 public:
  SetterCallable(RuntimeHost &host, std::string name) : host_(host), name_(std::move(name)) {}
  Value call(const Value *self, std::span<Value> args) override {
    std::vector<qorrt::Value> hostArgs;
    for (size_t i = 0; i + 1 < args.size(); ++i) hostArgs.push_back(host_.toHost(args[i]));
    try {
      host_.runtime().assign(host_.objectOf(*self), name_, std::move(hostArgs),
                             host_.toHost(args.back()));
    } catch (qorrt::Error &e) {
      host_.rethrowPending();
      host_.fail(e);
    }
    host_.rethrowPending();
    return {};
  }
  bool byRef(size_t) const override { return false; }

 private:
  RuntimeHost &host_;
  std::string name_;
};

class PropertyAccess : public HostProperty {
 public:
  PropertyAccess(RuntimeHost &host, const qorrt::Property *p) : host_(host), p_(p) {}
  Value get(const Value &self) override {
    try {
      qorrt::Value v = host_.runtime().getProperty(host_.objectOf(self), *p_);
      host_.rethrowPending();
      return host_.fromHost(v);
    } catch (qorrt::Error &e) {
      host_.rethrowPending();
      host_.fail(e);
    }
  }
  void set(const Value &self, const Value &value) override {
    try {
      host_.runtime().setProperty(host_.objectOf(self), *p_, host_.toHost(value));
    } catch (qorrt::Error &e) {
      host_.rethrowPending();
      host_.fail(e);
    }
    host_.rethrowPending();
  }
  bool writable() const override { return p_->setter != qorrt::Accessor::None; }

 private:
  RuntimeHost &host_;
  const qorrt::Property *p_;
};

}  // namespace

Value ConstantValue(const std::string &text) {
  if (text.empty()) return Value::String("");
  const char *s = text.c_str();
  char *end = nullptr;
  errno = 0;
  long long i = std::strtoll(s, &end, 0);
  if (*end == '\0' && errno == 0 && i >= INT32_MIN && i <= 0xFFFFFFFFLL)
    return Value::Integer(int32_t(uint32_t(i)));
  double d = std::strtod(s, &end);
  if (*end == '\0') return Value::Double(d);
  std::string t = text;
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  return Value::String(t);
}

size_t WrapperTable::home(void *object) const {
  // Fibonacci hashing: the multiplication spreads the address's middle bits into the top ones.
  return size_t((reinterpret_cast<uintptr_t>(object) * 0x9E3779B97F4A7C15ull) >> shift_);
}

ForeignObject *WrapperTable::find(void *object) const {
  if (entries_.empty()) return nullptr;
  const size_t mask = entries_.size() - 1;
  for (size_t i = home(object);; i = (i + 1) & mask) {
    if (entries_[i].object == object) return entries_[i].wrapper;
    if (!entries_[i].object) return nullptr;
  }
}

void WrapperTable::grow() {
  std::vector<Entry> old = std::move(entries_);
  entries_.assign(old.empty() ? 16 : old.size() * 2, Entry{});
  shift_ = 64 - std::countr_zero(entries_.size());
  size_ = 0;
  for (const Entry &e : old)
    if (e.object) insert(e.object, e.wrapper);
}

void WrapperTable::insert(void *object, ForeignObject *wrapper) {
  if (2 * (size_ + 1) > entries_.size()) grow();  // at most half full: probes stay short
  const size_t mask = entries_.size() - 1;
  size_t i = home(object);
  while (entries_[i].object) i = (i + 1) & mask;
  entries_[i] = {object, wrapper};
  ++size_;
}

void WrapperTable::erase(void *object) {
  if (entries_.empty()) return;
  const size_t mask = entries_.size() - 1;
  size_t hole = home(object);
  while (entries_[hole].object != object) {
    if (!entries_[hole].object) return;
    hole = (hole + 1) & mask;
  }
  // Backward shift: each later entry of the run whose home is not between the hole and itself
  // moves into the hole, so that no probe ever stops early at a gap.
  for (size_t j = (hole + 1) & mask; entries_[j].object; j = (j + 1) & mask) {
    size_t h = home(entries_[j].object);
    bool stays = hole < j ? (h > hole && h <= j) : (h > hole || h <= j);
    if (stays) continue;
    entries_[hole] = entries_[j];
    hole = j;
  }
  entries_[hole] = Entry{};
  --size_;
}

namespace {
// Freed wrappers of this thread, kept for the next ones (not under the address sanitizer, which
// must see every wrapper's memory come and go).
struct FreeWrappers {
  static constexpr int kKept = 32;
  void *blocks[kKept];
  int count = 0;
  ~FreeWrappers() {
    while (count) ::operator delete(blocks[--count]);
  }
};
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepWrappers = false;
#else
constexpr bool kKeepWrappers = true;
#endif
thread_local FreeWrappers t_freeWrappers;
}  // namespace

void *ForeignObject::operator new(size_t size) {
  FreeWrappers &kept = t_freeWrappers;
  if (kKeepWrappers && size == sizeof(ForeignObject) && kept.count)
    return kept.blocks[--kept.count];
  return ::operator new(size);
}

void ForeignObject::operator delete(void *block, size_t size) {
  FreeWrappers &kept = t_freeWrappers;
  if (kKeepWrappers && size == sizeof(ForeignObject) && kept.count < FreeWrappers::kKept) {
    kept.blocks[kept.count++] = block;
    return;
  }
  ::operator delete(block);
}

ForeignObject::~ForeignObject() {
  if (owner) owner->wrappers_.erase(object.raw());
}

RuntimeHost::RuntimeHost(qorrt::Runtime &rt) : rt_(rt) {}

RuntimeHost::~RuntimeHost() {
  wrappers_.forEach([](ForeignObject *w) { w->owner = nullptr; });
}

void RuntimeHost::fail(const qorrt::Error &e) { throw HostError(ExceptionClassFor(e), e.what()); }

void RuntimeHost::rethrowPendingError() {
  std::exception_ptr p = pending_;
  pending_ = nullptr;
  rt_.setExceptionPending(false);
  std::rethrow_exception(p);
}

HostClass *RuntimeHost::findClass(std::string_view name) { return cast(rt_.findClass(name)); }
HostClass *RuntimeHost::superclass(HostClass *cls) {
  return cls ? cast(cast(cls)->superclass()) : nullptr;
}
std::string RuntimeHost::className(HostClass *cls) { return cls ? cast(cls)->name() : "?"; }
bool RuntimeHost::hasGlobalMethod(std::string_view name) { return !rt_.findGlobals(name).empty(); }

HostMember RuntimeHost::findMember(HostClass *cls, std::string_view name) {
  const qorrt::Class *c = cast(cls);
  if (!c) return HostMember::None;
  if (c->findProperty(name)) return HostMember::Property;
  if (!c->findMethods(name).empty()) return HostMember::Method;
  if (c->findEvent(name)) return HostMember::Event;
  return HostMember::None;
}

bool RuntimeHost::findConstant(HostClass *cls, std::string_view name, Value &out) {
  if (cls) {
    const qorrt::Constant *k = cast(cls)->findConstant(name);
    if (!k) return false;
    out = ConstantValue(k->value);
    return true;
  }
  if (!constantsIndexed_) {
    // Constants of plug-in classes are usable without their class's name; the first class that
    // registers a name wins.
    for (const qorrt::Class *c : rt_.classes())
      for (const qorrt::Constant &k : c->constants())
        unqualifiedConstants_.emplace(Lower(k.name), ConstantValue(k.value));
    constantsIndexed_ = true;
  }
  auto it = unqualifiedConstants_.find(Lower(name));
  if (it == unqualifiedConstants_.end()) return false;
  out = it->second;
  return true;
}

std::vector<size_t> RuntimeHost::parameterCounts(HostClass *cls, std::string_view name) {
  std::vector<size_t> counts;
  auto methods = cls ? cast(cls)->findMethods(name) : rt_.findGlobals(name);
  for (const qorrt::Method *m : methods) counts.push_back(m->decl.params.size());
  return counts;
}

bool RuntimeHost::resultType(HostClass *cls, std::string_view name, ResultType &out) {
  std::vector<qorrt::Type> types;
  if (cls) {
    if (const qorrt::Property *p = cast(cls)->findProperty(name)) types.push_back(p->type);
    for (const qorrt::Method *m : cast(cls)->findMethods(name)) types.push_back(m->decl.result);
  } else {
    for (const qorrt::Method *m : rt_.findGlobals(name)) types.push_back(m->decl.result);
  }
  if (types.empty()) return false;
  for (auto &t : types)
    if (!(t == types[0])) return false;
  const qorrt::Type &t = types[0];
  if (t.isVoid()) return false;
  VarType declared = VarTypeFor(t);
  out.kind = declared.kind;
  out.array = t.isArray;
  out.className = t.kind == qorrt::TypeKind::Object && !t.isAnyObject() ? t.className : "";
  return true;
}

namespace {
Host::HostSignature SignatureOf(const qorrt::Method *m) {
  Host::HostSignature sig;
  sig.text = m->decl.text;
  for (const qorrt::Param &p : m->decl.params) {
    Host::HostParam hp;
    hp.name = p.name;
    hp.type = VarTypeFor(p.type);
    hp.className =
        p.type.kind == qorrt::TypeKind::Object && !p.type.isAnyObject() ? p.type.className : "";
    hp.byref = p.byref;
    sig.params.push_back(std::move(hp));
  }
  return sig;
}
}  // namespace

std::vector<Host::HostSignature> RuntimeHost::signatures(HostClass *cls, std::string_view name) {
  std::vector<HostSignature> out;
  for (const qorrt::Method *m : cls ? cast(cls)->findMethods(name) : rt_.findGlobals(name))
    out.push_back(SignatureOf(m));
  return out;
}

// As the runtime chooses them: the nearest class of the chain with methods named "Constructor"
// or named like that class itself.
bool RuntimeHost::constructorSignatures(HostClass *cls, std::vector<HostSignature> &out) {
  out.clear();
  for (const qorrt::Class *c = cast(cls); c; c = c->superclass()) {
    for (const qorrt::Method &m : c->methods())
      if (!m.extension &&
          (Lower(m.decl.name) == "constructor" || Lower(m.decl.name) == Lower(c->name())))
        out.push_back(SignatureOf(&m));
    if (!out.empty()) break;
  }
  return cls != nullptr;
}

bool RuntimeHost::eventParameters(HostClass *cls, std::string_view name,
                                  std::vector<VarType> &types) {
  const qorrt::Event *e = cls ? cast(cls)->findEvent(name) : nullptr;
  if (!e) return false;
  types.clear();
  for (auto &p : e->decl.params) types.push_back(VarTypeFor(p.type));
  return true;
}

HostCallable *RuntimeHost::callableFor(const qorrt::Method *m) {
  auto &slot = callables_[m];
  if (!slot) slot = std::make_unique<MethodCallable>(*this, m);
  return slot.get();
}

// The runtime picks among overloads by the argument values, with byref arguments given as
// references; each distinct byref pattern among the candidates is tried in turn.
const qorrt::Method *RuntimeHost::pick(const std::vector<const qorrt::Method *> &candidates,
                                       const qorrt::Object *self, std::string_view name,
                                       std::span<const Value> args) {
  std::vector<std::vector<bool>> patterns;
  for (const qorrt::Method *m : candidates) {
    if (m->decl.params.size() != args.size()) continue;
    std::vector<bool> p;
    for (auto &param : m->decl.params) p.push_back(param.byref);
    if (std::find(patterns.begin(), patterns.end(), p) == patterns.end()) patterns.push_back(p);
  }
  if (patterns.empty()) patterns.push_back(std::vector<bool>(args.size(), false));
  std::string firstError;
  const char *firstClass = "RuntimeException";
  for (auto &pattern : patterns) {
    std::vector<qorrt::Value> vars(args.size());
    std::vector<qorrt::Value> hostArgs;
    for (size_t i = 0; i < args.size(); ++i) {
      if (pattern[i]) {
        vars[i] = toHost(args[i]);
        hostArgs.push_back(qorrt::Value::ref(vars[i]));
      } else {
        hostArgs.push_back(toHost(args[i]));
      }
    }
    try {
      const qorrt::Method *m =
          self ? rt_.resolve(*self, name, hostArgs) : rt_.resolveGlobal(name, hostArgs);
      return m;
    } catch (qorrt::Error &e) {
      if (firstError.empty()) {
        firstError = e.what();
        firstClass = ExceptionClassFor(e);
      }
    }
  }
  throw HostError(firstClass, firstError);
}

HostCallable *RuntimeHost::resolveGlobal(std::string_view name, std::span<const Value> args) {
  return callableFor(pick(rt_.findGlobals(name), nullptr, name, args));
}

HostCallable *RuntimeHost::resolveMethod(const Value &self, std::string_view name,
                                         std::span<const Value> args) {
  const qorrt::Object &obj = objectOf(self);
  if (obj.isNil())
    throw HostError("NilObjectException", "Nil object: cannot call " + std::string(name));
  return callableFor(pick(obj.cls()->findMethods(name), &obj, name, args));
}

HostCallable *RuntimeHost::resolveSetter(const Value &self, std::string_view name,
                                         std::span<const Value>) {
  (void)self;
  auto &slot = setters_[std::string(name)];
  if (!slot) slot = std::make_unique<SetterCallable>(*this, std::string(name));
  return slot.get();
}

HostProperty *RuntimeHost::resolveProperty(HostClass *cls, std::string_view name) {
  const qorrt::Class *c = cast(cls);
  if (!c) return nullptr;
  const qorrt::Property *p = c->findProperty(name);
  if (!p) return nullptr;
  auto &slot = properties_[{c, Lower(name)}];
  if (!slot) slot = std::make_unique<PropertyAccess>(*this, p);
  return slot.get();
}

Value RuntimeHost::newInstance(HostClass *cls, std::span<Value> args) {
  std::vector<qorrt::Value> hostArgs;
  for (auto &a : args) hostArgs.push_back(toHost(a));
  try {
    qorrt::Object o = rt_.newInstance(cast(cls)->name(), std::move(hostArgs));
    rethrowPending();
    return wrap(o);
  } catch (qorrt::Error &e) {
    rethrowPending();
    fail(e);
  }
}

HostClass *RuntimeHost::classOf(const ObjectData *object) {
  return object && object->foreign ? cast(static_cast<const ForeignObject *>(object)->object.cls())
                                   : nullptr;
}

HostClass *RuntimeHost::defineClass(const std::string &name, HostClass *base,
                                    std::vector<EventBinding> events) {
  try {
    qorrt::Class *cls = rt_.defineClass(name, cast(base)->name());
    for (auto &ev : events) {
      auto handler = ev.handler;
      const qorrt::Event *decl = cls->findEvent(ev.name);
      rt_.setEventHandler(cls, ev.name,
                          [this, handler, decl](qorrt::Object self,
                                                std::vector<qorrt::Value> &args) -> qorrt::Value {
                            // Exceptions must not cross the plug-in's frames: kept and raised again
                            // when the call into the host returns.
                            try {
                              Value me = wrap(self);
                              std::vector<Value> mine;
                              for (auto &a : args) mine.push_back(fromHost(a));
                              Value r = handler(me, mine);
                              for (size_t i = 0;
                                   i < args.size() && decl && i < decl->decl.params.size(); ++i)
                                if (decl->decl.params[i].byref) args[i] = toHost(mine[i]);
                              return toHost(r);
                            } catch (...) {
                              if (!pending_) pending_ = std::current_exception();
                              rt_.setExceptionPending(true);
                              return qorrt::Value();
                            }
                          });
    }
    return cast(cls);
  } catch (qorrt::Error &e) {
    fail(e);
  }
}

void RuntimeHost::attachScript(const Value &hostObject, ScriptObject *fields) {
  if (hostObject.kind != Kind::Object || !hostObject.object()->foreign) return;
  auto *f = static_cast<ForeignObject *>(hostObject.object());
  fields->refs++;
  f->object.setScriptData(fields, DropScriptData);
  f->script = fields;
}

Value RuntimeHost::wrap(const qorrt::Object &object) {
  if (object.isNil()) return {};
  if (ForeignObject *known = wrappers_.find(object.raw())) return Value::Object(known);
  return wrap(qorrt::Object(object));
}

Value RuntimeHost::wrap(qorrt::Object &&object) {
  if (object.isNil()) return {};
  if (ForeignObject *known = wrappers_.find(object.raw())) return Value::Object(known);
  auto *w = new ForeignObject;
  w->object = std::move(object);
  w->handle = w->object.raw();
  w->owner = this;
  if (void *data = w->object.scriptData()) {
    w->script = static_cast<ScriptObject *>(data);
    w->cls = w->script->cls;
  }
  wrappers_.insert(w->object.raw(), w);
  return Value::Object(w);
}

const qorrt::Object &RuntimeHost::objectOfOther(const Value &v) {
  static const qorrt::Object none;
  if (v.isNil()) return none;
  std::string what =
      v.kind == Kind::Object && v.object()->cls ? v.object()->cls->name : KindName(v.kind);
  throw HostError("TypeMismatchException", "a " + what + " cannot be passed to the host");
}

qorrt::Value RuntimeHost::toHost(const Value &v) {
  switch (v.kind) {
    case Kind::Nil:
      return {};
    case Kind::Boolean:
      return qorrt::Value(v.b);
    case Kind::Integer:
      return qorrt::Value(v.i);
    case Kind::Single:
      return qorrt::Value(v.f);
    case Kind::Double:
      return qorrt::Value(v.d);
    case Kind::Color:
      return qorrt::Value::color(v.c);
    case Kind::String:
      return qorrt::Value(qorrt::String::fromBytes(v.bytes(), v.str().encoding));
    case Kind::Object:
      return qorrt::Value(objectOf(v));
    case Kind::Array: {
      const ArrayData *a = v.array();
      qorrt::Array arr = qorrt::Array::make(TypeFor(a->element));
      for (auto &item : a->items) arr.append(toHost(item));
      return qorrt::Value(arr);
    }
  }
  return {};
}

Value RuntimeHost::fromHost(const qorrt::Value &v) {
  switch (v.kind()) {
    case qorrt::ValueKind::Nil:
      return {};
    case qorrt::ValueKind::Integer:
      return Value::Integer(v.asInteger());
    case qorrt::ValueKind::Single:
      return Value::Single(v.asSingle());
    case qorrt::ValueKind::Double:
      return Value::Double(v.asDouble());
    case qorrt::ValueKind::Boolean:
      return Value::Boolean(v.asBoolean());
    case qorrt::ValueKind::Color:
      return Value::Color(v.asColor());
    case qorrt::ValueKind::String: {
      const qorrt::String &s = v.asString();
      return Value::String(std::string(s.bytes()), s.isNil() ? kEncodingUTF8 : s.encoding());
    }
    case qorrt::ValueKind::Object:
      return wrap(v.asObject());
    case qorrt::ValueKind::Array: {
      const qorrt::Array &src = v.asArray();
      if (src.isNil()) return {};
      auto *a = new ArrayData;
      Value r = Value::Array(a);
      a->element = VarTypeFor(src.elementType());
      a->element.array = false;
      for (int32_t i = 0; i < src.size(); ++i) a->items.push_back(fromHost(src.at(i)));
      return r;
    }
    case qorrt::ValueKind::Ref:
      return fromHost(*v.refTarget());
  }
  return {};
}

// Counts what each cache is keyed by, among what the program can name: a resolved method per
// registered method (global or of any class) of such a name, a property access per class that
// has such a property (its own or inherited), a setter per name as written. Keywords count as
// names too: a member may share a keyword's spelling.
size_t RuntimeHost::cacheLimit(const std::string &programText) const {
  Diagnostics ignored;
  std::set<std::string> written, names;
  for (const Token &t : Lex(programText, 0, ignored))
    if (t.kind == Tok::Name || t.kind >= Tok::KwAnd) written.insert(t.text);
  for (const std::string &n : written) names.insert(Lower(n));
  size_t limit = written.size();
  auto named = [&](const qorrt::Method &m) { return names.count(Lower(m.decl.name)) != 0; };
  for (const qorrt::Method *m : rt_.globalMethods()) limit += named(*m);
  for (const qorrt::Class *c : rt_.classes()) {
    for (const qorrt::Method &m : c->methods()) limit += named(m);
    for (const std::string &n : names) limit += c->findProperty(n) != nullptr;
  }
  return limit;
}

}  // namespace qorbasic
