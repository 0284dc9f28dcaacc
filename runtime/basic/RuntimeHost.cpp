#include "basic/RuntimeHost.h"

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

// A method resolved once for a call site.
// count host values (at most Capacity) made in place on the stack: only as many as a call has.
template <size_t Capacity>
class StackValues {
 public:
  explicit StackValues(size_t count) : count_(count) {
    for (size_t i = 0; i < count_; ++i) new (data() + i) qorrt::Value();
  }
  ~StackValues() {
    for (size_t i = 0; i < count_; ++i) std::destroy_at(data() + i);
  }
  StackValues(const StackValues &) = delete;
  StackValues &operator=(const StackValues &) = delete;
  qorrt::Value *data() { return std::launder(reinterpret_cast<qorrt::Value *>(storage_)); }

 private:
  alignas(qorrt::Value) unsigned char storage_[Capacity * sizeof(qorrt::Value)];
  size_t count_;
};

class MethodCallable : public HostCallable {
 public:
  MethodCallable(RuntimeHost &host, const qorrt::Method *m) : host_(host), m_(m) {}

  Value call(const Value *self, std::span<Value> args) override {
    // The host values of a call with few arguments live in a frame on the stack, so that a call
    // site that has resolved its method reaches the runtime without allocating.
    constexpr size_t kFrame = 8;
    if (args.size() <= kFrame) {
      StackValues<kFrame> vars(args.size()), hostArgs(args.size());
      return callWith(self, args, vars.data(), hostArgs.data());
    }
    std::vector<qorrt::Value> vars(args.size()), hostArgs(args.size());
    return callWith(self, args, vars.data(), hostArgs.data());
  }

  // vars holds what by-reference arguments refer to; both hold at least args.size() values.
  Value callWith(const Value *self, std::span<Value> args, qorrt::Value *vars,
                 qorrt::Value *hostArgs) {
    const auto &params = m_->decl.params;
    for (size_t i = 0; i < args.size(); ++i) {
      if (i < params.size() && params[i].byref) {
        vars[i] = host_.toHost(args[i]);
        hostArgs[i] = qorrt::Value::ref(vars[i]);
      } else {
        hostArgs[i] = host_.toHost(args[i]);
      }
    }
    static const qorrt::Object none;
    const qorrt::Object &target = self ? host_.objectOf(*self) : none;
    qorrt::Value r;
    try {
      r = host_.runtime().invoke(*m_, target, std::span<qorrt::Value>(hostArgs, args.size()));
    } catch (qorrt::Error &e) {
      host_.rethrowPending();
      host_.fail(e);
    }
    host_.rethrowPending();
    for (size_t i = 0; i < args.size(); ++i)
      if (i < params.size() && params[i].byref) args[i] = host_.fromHost(vars[i]);
    return host_.fromHost(r);
  }

  bool byRef(size_t i) const override {
    return i < m_->decl.params.size() && m_->decl.params[i].byref;
  }

 private:
  RuntimeHost &host_;
  const qorrt::Method *m_;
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

ForeignObject::~ForeignObject() {
  if (owner) owner->wrappers_.erase(object.raw());
}

RuntimeHost::RuntimeHost(qorrt::Runtime &rt) : rt_(rt) {}

RuntimeHost::~RuntimeHost() {
  for (auto &[raw, w] : wrappers_) w->owner = nullptr;
}

void RuntimeHost::fail(const qorrt::Error &e) { throw HostError(ExceptionClassFor(e), e.what()); }

void RuntimeHost::rethrowPending() {
  if (!pending_) return;
  std::exception_ptr p = pending_;
  pending_ = nullptr;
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
  auto it = wrappers_.find(object.raw());
  if (it != wrappers_.end()) return Value::Object(it->second);
  auto *w = new ForeignObject;
  w->object = object;
  w->owner = this;
  if (void *data = object.scriptData()) {
    w->script = static_cast<ScriptObject *>(data);
    w->cls = w->script->cls;
  }
  wrappers_[object.raw()] = w;
  return Value::Object(w);
}

const qorrt::Object &RuntimeHost::objectOf(const Value &v) {
  static const qorrt::Object none;
  if (v.isNil()) return none;
  if (v.kind == Kind::Object && v.object()->foreign)
    return static_cast<ForeignObject *>(v.object())->object;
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
