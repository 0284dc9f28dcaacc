// The interpreter: evaluation of the resolved tree.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#include "Builtins.h"
#include "Interp.h"

namespace qorbasic {

namespace {

constexpr int kMaxCallDepth = 4000;

// Values of one call (its arguments, or its frame's slots), inline for the usual few. Only the
// values the call uses are made and destroyed, so that its fixed cost is paid per value.
template <size_t kInline>
class InlineValues {
 public:
  [[gnu::always_inline]] explicit InlineValues(size_t n) : data_(inline_), n_(n) {
    if (n > kInline) {
      heap_.reset(new Value[n]);
      data_ = heap_.get();
    } else {
      for (size_t i = 0; i < n; ++i) new (&inline_[i]) Value();
    }
  }
  [[gnu::always_inline]] ~InlineValues() {
    if (n_ <= kInline)
      for (size_t i = 0; i < n_; ++i) inline_[i].~Value();
  }
  InlineValues(const InlineValues &) = delete;
  InlineValues &operator=(const InlineValues &) = delete;
  Value &operator[](size_t i) { return data_[i]; }
  Value *data() { return data_; }
  size_t size() const { return n_; }
  std::span<Value> span() { return {data_, n_}; }

 private:
  union {
    Value inline_[kInline];
  };
  std::unique_ptr<Value[]> heap_;
  Value *data_;
  size_t n_;
};
// The values of a call's argument expressions, each evaluated straight into its place (no value
// made first only to be replaced).
template <size_t kInline>
class EvaluatedArgs {
 public:
  [[gnu::always_inline]] EvaluatedArgs(const std::vector<ExprPtr> &exprs, Interp &in, Frame &f)
      : data_(inline_), n_(exprs.size()) {
    if (n_ > kInline) {
      heap_.reset(new Value[n_]);
      data_ = heap_.get();
      for (size_t i = 0; i < n_; ++i) data_[i] = exprs[i]->eval(in, f);
      return;
    }
    try {
      for (; made_ < n_; ++made_) new (&inline_[made_]) Value(exprs[made_]->eval(in, f));
    } catch (...) {
      while (made_) inline_[--made_].~Value();
      throw;
    }
  }
  [[gnu::always_inline]] ~EvaluatedArgs() {
    while (made_) inline_[--made_].~Value();
  }
  EvaluatedArgs(const EvaluatedArgs &) = delete;
  EvaluatedArgs &operator=(const EvaluatedArgs &) = delete;
  std::span<Value> span() { return {data_, n_}; }

 private:
  union {
    Value inline_[kInline];
  };
  std::unique_ptr<Value[]> heap_;
  Value *data_;
  size_t n_, made_ = 0;
};

using ArgBuf = InlineValues<8>;
using FrameSlots = InlineValues<16>;

[[noreturn]] void Fault(const char *cls, const std::string &msg) { throw HostError(cls, msg); }

std::string Describe(const Value &v) {
  if (v.kind == Kind::Object) return v.object()->cls ? v.object()->cls->name : "Object";
  if (v.kind == Kind::Array) {
    const ArrayData *a = v.array();
    return a->element.name() + "()";
  }
  return KindName(v.kind);
}

int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Doubles to Integer truncate; out-of-range values saturate rather than being undefined.
int32_t Truncate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

// A key of the argument kinds (and classes of objects) that picked an overload.
uintptr_t KeyOf(Interp &in, const Value &v) {
  return v.kind == Kind::Object  ? reinterpret_cast<uintptr_t>(in.classOf(v))
         : v.kind == Kind::Array ? 0x100 + uintptr_t(v.array()->element.kind)
                                 : uintptr_t(v.kind);
}

void ArgKey(Interp &in, std::span<const Value> args, std::vector<uintptr_t> &key) {
  key.clear();
  for (const Value &v : args) key.push_back(KeyOf(in, v));
}

bool SameKey(Interp &in, std::span<const Value> args, const std::vector<uintptr_t> &key) {
  if (key.size() != args.size()) return false;
  for (size_t i = 0; i < args.size(); ++i)
    if (KeyOf(in, args[i]) != key[i]) return false;
  return true;
}

struct DepthGuard {
  Interp &in;
  DepthGuard(Interp &i, SourceLoc loc) : in(i) {
    if (++in.depth > kMaxCallDepth) {
      --in.depth;
      in.raise(loc, "StackOverflowException",
               "calls nested deeper than " + std::to_string(kMaxCallDepth));
    }
  }
  ~DepthGuard() { --in.depth; }
};

}  // namespace

constexpr EnumName<Op> kOpNames[] = {
    {Op::Add, "+"},   {Op::Sub, "-"}, {Op::Mul, "*"},    {Op::Div, "/"}, {Op::IntDiv, "\\"},
    {Op::Mod, "Mod"}, {Op::Pow, "^"}, {Op::Concat, "&"}, {Op::Eq, "="},  {Op::Ne, "<>"},
    {Op::Lt, "<"},    {Op::Gt, ">"},  {Op::Le, "<="},    {Op::Ge, ">="}, {Op::Is, "Is"},
    {Op::And, "And"}, {Op::Or, "Or"}, {Op::Xor, "Xor"},  {Op::Neg, "-"}, {Op::Not, "Not"},
};
static_assert(NamedInOrder(kOpNames, Op::Not));

const char *OpName(Op op) { return kOpNames[size_t(op)].name; }

std::string TypeText(const VarType &t) { return t.name(); }

bool Assignable(const VarType &from, const VarType &to) {
  if (to.kind == Kind::Nil) return true;
  if (from.array != to.array) return false;
  bool fromNum =
      from.kind == Kind::Integer || from.kind == Kind::Single || from.kind == Kind::Double;
  bool toNum = to.kind == Kind::Integer || to.kind == Kind::Single || to.kind == Kind::Double;
  if (from.array) {
    if (from.kind != to.kind) return false;
    if (to.kind == Kind::Object && to.cls && from.cls) return from.cls->isA(to.cls);
    return true;
  }
  if (toNum) return fromNum;
  if (to.kind == Kind::Object) {
    if (from.kind != Kind::Object) return false;
    if (!to.cls || !from.cls) return true;
    // Downcasts are checked when the program runs.
    return from.cls->isA(to.cls) || to.cls->isA(from.cls);
  }
  return from.kind == to.kind;
}

// --- arithmetic -------------------------------------------------------------------------------

static Kind Widest(const Value &a, const Value &b) {
  if (a.kind == Kind::Double || b.kind == Kind::Double) return Kind::Double;
  if (a.kind == Kind::Single || b.kind == Kind::Single) return Kind::Single;
  return Kind::Integer;
}

static Value Number(Kind k, double v) {
  return k == Kind::Single ? Value::Single(float(v)) : Value::Double(v);
}

static bool Identical(const Value &a, const Value &b) {
  if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
  return a.isRef() && b.isRef() && a.p == b.p;
}

Value Arith(Op op, const Value &a, const Value &b) {
  auto mismatch = [&]() -> Value {
    Fault("TypeMismatchException",
          std::string("cannot apply ") + OpName(op) + " to " + Describe(a) + " and " + Describe(b));
  };
  bool num = a.isNumber() && b.isNumber();
  switch (op) {
    case Op::Add:
      if (num) {
        Kind k = Widest(a, b);
        if (k == Kind::Integer) return Value::Integer(Wrap(int64_t(a.i) + b.i));
        return Number(k, a.toDouble() + b.toDouble());
      }
      if (a.kind == Kind::String && b.kind == Kind::String) {
        if (a.bytes().size() + b.bytes().size() > kMaxStringBytes)
          Fault("OutOfMemoryException", "string longer than 256 MB");
        return Value::String(a.bytes() + b.bytes(), a.str().encoding);
      }
      return mismatch();
    case Op::Concat:
      if (a.kind == Kind::Object || b.kind == Kind::Object || a.kind == Kind::Array ||
          b.kind == Kind::Array)
        return mismatch();
      if (a.kind == Kind::String && b.kind == Kind::String &&
          a.bytes().size() + b.bytes().size() > kMaxStringBytes)
        Fault("OutOfMemoryException", "string longer than 256 MB");
      return Value::String(ToStr(a) + ToStr(b),
                           a.kind == Kind::String ? a.str().encoding : kEncodingUTF8);
    case Op::Sub:
      if (!num) return mismatch();
      if (Widest(a, b) == Kind::Integer) return Value::Integer(Wrap(int64_t(a.i) - b.i));
      return Number(Widest(a, b), a.toDouble() - b.toDouble());
    case Op::Mul:
      if (!num) return mismatch();
      if (Widest(a, b) == Kind::Integer) return Value::Integer(Wrap(int64_t(a.i) * b.i));
      return Number(Widest(a, b), a.toDouble() * b.toDouble());
    case Op::Div:
      if (!num) return mismatch();
      if (b.toDouble() == 0) Fault("RuntimeException", "division by zero");
      return Value::Double(a.toDouble() / b.toDouble());
    case Op::IntDiv:
    case Op::Mod: {
      if (!num) return mismatch();
      int64_t x = a.kind == Kind::Integer ? a.i : Truncate(a.toDouble());
      int64_t y = b.kind == Kind::Integer ? b.i : Truncate(b.toDouble());
      if (y == 0) Fault("RuntimeException", op == Op::Mod ? "Mod by zero" : "division by zero");
      return Value::Integer(Wrap(op == Op::Mod ? x % y : x / y));
    }
    case Op::Pow:
      if (!num) return mismatch();
      return Value::Double(std::pow(a.toDouble(), b.toDouble()));
    case Op::Is:
      if ((a.kind != Kind::Object && !a.isNil()) || (b.kind != Kind::Object && !b.isNil()))
        return mismatch();
      return Value::Boolean(Identical(a, b));
    case Op::And:
    case Op::Or:
    case Op::Xor:
      if (a.kind == Kind::Boolean && b.kind == Kind::Boolean)
        return Value::Boolean(op == Op::And  ? (a.b && b.b)
                              : op == Op::Or ? (a.b || b.b)
                                             : (a.b != b.b));
      if (a.kind == Kind::Integer && b.kind == Kind::Integer)
        return Value::Integer(op == Op::And  ? (a.i & b.i)
                              : op == Op::Or ? (a.i | b.i)
                                             : (a.i ^ b.i));
      return mismatch();
    case Op::Eq:
    case Op::Ne: {
      bool eq;
      if (num)
        eq = (a.kind == Kind::Integer && b.kind == Kind::Integer)
                 ? a.i == b.i
                 : (Widest(a, b) == Kind::Single ? float(a.toDouble()) == float(b.toDouble())
                                                 : a.toDouble() == b.toDouble());
      else if (a.kind == Kind::String && b.kind == Kind::String)
        eq = CompareText(a.bytes(), b.bytes()) == 0;
      else if (a.kind == Kind::Boolean && b.kind == Kind::Boolean)
        eq = a.b == b.b;
      else if (a.kind == Kind::Color && b.kind == Kind::Color)
        eq = a.c == b.c;
      else if ((a.kind == Kind::Object || a.isNil() || a.kind == Kind::Array) &&
               (b.kind == Kind::Object || b.isNil() || b.kind == Kind::Array))
        eq = Identical(a, b);
      else
        return mismatch();
      return Value::Boolean(op == Op::Eq ? eq : !eq);
    }
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: {
      int c;
      if (num) {
        if (a.kind == Kind::Integer && b.kind == Kind::Integer)
          c = a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
        else {
          double x = a.toDouble(), y = b.toDouble();
          if (std::isnan(x) || std::isnan(y)) return Value::Boolean(false);
          c = x < y ? -1 : x > y ? 1 : 0;
        }
      } else if (a.kind == Kind::String && b.kind == Kind::String) {
        c = CompareText(a.bytes(), b.bytes());
      } else if (a.kind == Kind::Color && b.kind == Kind::Color) {
        c = a.c < b.c ? -1 : a.c > b.c ? 1 : 0;
      } else {
        return mismatch();
      }
      bool r = op == Op::Lt ? c < 0 : op == Op::Gt ? c > 0 : op == Op::Le ? c <= 0 : c >= 0;
      return Value::Boolean(r);
    }
    default:
      return mismatch();
  }
}

bool Truth(const Value &v, const char *what) {
  if (v.kind != Kind::Boolean)
    Fault("TypeMismatchException", std::string(what) + " needs a Boolean, not " + Describe(v));
  return v.b;
}

bool ValuesEqual(const Value &a, const Value &b) { return Arith(Op::Eq, a, b).b; }

int CompareValues(const Value &a, const Value &b) {
  if (Arith(Op::Lt, a, b).b) return -1;
  return Arith(Op::Gt, a, b).b ? 1 : 0;
}

// --- the interpreter --------------------------------------------------------------------------

Interp::Interp(Program &p, Host &h, std::FILE *o)
    : prog(p), host(h), out(o), started(std::chrono::steady_clock::now()) {
  globals.resize(prog.globalCount);
  for (int i = 0; i < prog.globalCount && i < int(prog.globalTypes.size()); ++i)
    globals[i] = DefaultValue(prog.globalTypes[i]);
}

Interp::~Interp() {
  *alive = false;
  globals.clear();
  application = Value();
}

int Interp::run(std::FILE *err, const std::function<void()> &afterMain) {
  Frame frame;
  frame.slots = globals.data();
  try {
    try {
      RunBlock(*this, frame, prog.main);
      if (afterMain) afterMain();
    } catch (HostError &e) {
      raise({}, e.exceptionClass, e.what());
    }
  } catch (ScriptThrow &t) {
    std::fflush(out);
    ClassInfo *cls = classOf(t.exception);
    std::string where = t.where.line ? prog.diags.where(t.where) + ": " : "";
    std::fprintf(err, "%suncaught %s: %s\n", where.c_str(), cls ? cls->name.c_str() : "exception",
                 exceptionMessage(t.exception).c_str());
    std::fflush(out);
    return 1;
  }
  std::fflush(out);
  return 0;
}

ClassInfo *HostClassInfo(Program &prog, Host &host, HostClass *hc) {
  if (!hc) return nullptr;
  auto it = prog.hostClasses.find(hc);
  if (it != prog.hostClasses.end()) return it->second;
  auto info = std::make_unique<ClassInfo>();
  info->name = host.className(hc);
  info->key = Lower(info->name);
  info->host = hc;
  info->bound = true;
  ClassInfo *raw = info.get();
  prog.hostClasses[hc] = raw;
  prog.classes.push_back(std::move(info));
  raw->super = HostClassInfo(prog, host, host.superclass(hc));
  return raw;
}

ClassInfo *Interp::hostClassInfo(HostClass *hc) { return HostClassInfo(prog, host, hc); }

ClassInfo *Interp::classOf(const Value &v) {
  ObjectData *o = v.object();
  if (!o) return nullptr;
  if (!o->cls) {
    HostClass *hc = host.classOf(o);
    // Objects a loop makes come one after another of the same host class.
    if (hc && hc == lastHostClass_) return o->cls = lastHostClassInfo_;
    auto defined = definedClasses.find(hc);
    if (defined != definedClasses.end()) {
      // Made by the host (a plug-in asking for an instance by name): it has no fields yet.
      o->cls = defined->second;
      if (!o->scriptPart()) attachFields(v, defined->second);
    } else {
      o->cls = hostClassInfo(hc);
      lastHostClass_ = hc, lastHostClassInfo_ = o->cls;
    }
  }
  return o->cls;
}

bool Interp::isA(const Value &v, const ClassInfo *cls) {
  ClassInfo *c = classOf(v);
  return c && c->isA(cls);
}

Value Interp::makeException(const std::string &exceptionClass, const std::string &message) {
  auto it = prog.classByName.find(Lower(exceptionClass));
  ClassInfo *cls = it != prog.classByName.end() ? it->second : prog.classByName["runtimeexception"];
  auto *o = new ScriptObject;
  o->cls = cls;
  cls->live++;
  for (FieldInfo *f : cls->fields) o->fields.push_back(DefaultValue(f->type));
  Value v = Value::Object(o);
  auto m = cls->fieldSlots.find("message");
  if (m != cls->fieldSlots.end()) o->fields[m->second] = Value::String(message);
  return v;
}

void Interp::raise(SourceLoc loc, const std::string &exceptionClass, const std::string &message) {
  throw ScriptThrow{makeException(exceptionClass, message), loc};
}

std::string Interp::exceptionMessage(const Value &exception) {
  ScriptObject *o = exception.kind == Kind::Object ? exception.object()->scriptPart() : nullptr;
  if (!o) return "";
  auto m = o->cls->fieldSlots.find("message");
  if (m == o->cls->fieldSlots.end() || o->fields[m->second].kind != Kind::String) return "";
  return o->fields[m->second].bytes();
}

Value Interp::coerce(const Value &v, const VarType &to, SourceLoc loc, const char *what) {
  if (to.kind == Kind::Nil) return v;
  auto mismatch = [&]() -> Value {
    classOf(v);
    raise(loc, "TypeMismatchException",
          std::string("cannot assign ") + Describe(v) + " to " + what + " of type " + to.name());
  };
  if (to.array) {
    if (v.kind != Kind::Array) return mismatch();
    const VarType &el = v.array()->element;
    if (el.kind != to.kind) return mismatch();
    if (to.kind == Kind::Object && to.cls && !(el.cls && el.cls->isA(to.cls))) return mismatch();
    return v;
  }
  switch (to.kind) {
    case Kind::Integer:
      if (v.kind == Kind::Integer) return v;
      if (v.kind == Kind::Single || v.kind == Kind::Double)
        return Value::Integer(Truncate(v.toDouble()));
      return mismatch();
    case Kind::Single:
      if (v.kind == Kind::Single) return v;
      if (v.isNumber()) return Value::Single(float(v.toDouble()));
      return mismatch();
    case Kind::Double:
      if (v.kind == Kind::Double) return v;
      if (v.isNumber()) return Value::Double(v.toDouble());
      return mismatch();
    case Kind::Object:
      if (v.isNil()) return v;
      if (v.kind != Kind::Object) return mismatch();
      if (to.cls && !isA(v, to.cls)) return mismatch();
      return v;
    default:
      if (v.kind != to.kind) return mismatch();
      return v;
  }
}

Value Interp::runEvent(const FunctionDecl *fn, const Value &self, std::span<Value> args) {
  return callFunction(fn, self, args, fn->loc);
}

Value Interp::callFunction(const FunctionDecl *fn, const Value &me, std::span<Value> args,
                           SourceLoc loc) {
  DepthGuard guard(*this, loc);
  FrameSlots frameSlots(size_t(fn->frameSize));
  Value *slots = frameSlots.data();
  for (size_t i = 0; i < fn->params.size(); ++i) {
    const Param &p = fn->params[i];
    if (i < args.size()) {
      const Value &a = args[i];
      if (a.kind == p.type.kind && !p.type.array && a.kind != Kind::Object && a.kind != Kind::Array)
        slots[p.slot] = a;
      else
        slots[p.slot] = coerce(a, p.type, loc, p.name.c_str());
    } else
      slots[p.slot] = coerce(static_cast<const LiteralExpr &>(*p.defaultValue).value, p.type, p.loc,
                             p.name.c_str());
  }
  Frame frame;
  frame.slots = slots;
  frame.me = me;
  frame.fields = me.kind == Kind::Object ? me.object()->scriptPart() : nullptr;
  frame.function = fn;
  RunBlock(*this, frame, fn->body);
  if (fn->anyByRef)
    for (size_t i = 0; i < fn->params.size() && i < args.size(); ++i)
      if (fn->params[i].byRef) args[i] = std::move(slots[fn->params[i].slot]);
  if (fn->isFunction && frame.result.isNil() && fn->result.kind != Kind::Object)
    return DefaultValue(fn->result);
  return std::move(frame.result);
}

Value Interp::construct(ClassInfo *cls, std::span<Value> args, SourceLoc loc) {
  if (!cls->script) {
    if (!cls->host) raise(loc, "RuntimeException", "cannot make an instance of " + cls->name);
    try {
      Value v = host.newInstance(cls->host, args);
      classOf(v);
      return v;
    } catch (HostError &e) {
      raise(loc, e.exceptionClass, e.what());
    }
  }
  Value self;
  if (cls->host) {
    // An instance of the host class, carrying these fields, through which its events reach
    // the handlers written here.
    try {
      if (!cls->defined) defineHostClass(cls);
      self = host.newInstance(cls->defined, {});
    } catch (HostError &e) {
      raise(loc, e.exceptionClass, e.what());
    }
  }
  self = attachFields(self, cls);
  auto ctor = cls->methods.find("constructor");
  if (ctor != cls->methods.end()) {
    for (FunctionDecl *fn : ctor->second)
      if (args.size() >= fn->minArgs() && args.size() <= fn->params.size()) {
        callFunction(fn, self, args, loc);
        return self;
      }
    raise(
        loc, "RuntimeException",
        "no Constructor of " + cls->name + " takes " + std::to_string(args.size()) + " arguments");
  } else if (!args.empty()) {
    raise(loc, "RuntimeException",
          "class " + cls->name + " has no Constructor that takes arguments");
  }
  return self;
}

Value Interp::attachFields(const Value &hostObject, ClassInfo *cls) {
  auto *o = new ScriptObject;
  o->cls = cls;
  cls->live++;
  Value own = Value::Object(o);
  o->fields.reserve(cls->fields.size());
  for (FieldInfo *f : cls->fields) o->fields.push_back(DefaultValue(f->type));
  Value self = own;
  if (!hostObject.isNil()) {
    self = hostObject;
    host.attachScript(hostObject, o);
    hostObject.object()->cls = cls;
  }
  Frame frame;
  frame.me = self;
  frame.fields = o;
  for (size_t i = 0; i < cls->fields.size(); ++i) {
    FieldInfo *f = cls->fields[i];
    if (f->init)
      o->fields[i] = coerce(f->init->eval(*this, frame), f->type, f->loc, f->name.c_str());
    else if (f->asNew) {
      ArgBuf a(f->newArgs.size());
      for (size_t k = 0; k < f->newArgs.size(); ++k) a[k] = f->newArgs[k]->eval(*this, frame);
      o->fields[i] = construct(f->type.cls, a.span(), f->loc);
    } else if (f->size) {
      Value n = f->size->eval(*this, frame);
      int32_t ub = n.isNumber() ? Truncate(n.toDouble()) : -1;
      if (ub < -1)
        raise(f->loc, "OutOfBoundsException", "negative upper bound for array " + f->name);
      o->fields[i].array()->items.resize(size_t(ub + 1),
                                         DefaultValue(o->fields[i].array()->element));
    }
  }
  return self;
}

void Interp::defineHostClass(ClassInfo *cls) {
  if (cls->super && cls->super->script && !cls->super->defined) defineHostClass(cls->super);
  HostClass *base = cls->super->script ? cls->super->defined : cls->super->host;
  std::vector<EventBinding> events;
  // Its own methods, not its method table: a handler named like a host method is in no table.
  for (auto &m : cls->ownMethods)
    if (FunctionDecl *fn = m.get(); fn->isEvent) {
      EventBinding b;
      b.name = fn->name;
      std::shared_ptr<bool> live = alive;
      b.handler = [this, fn, live](const Value &self, std::span<Value> args) {
        return *live ? runEvent(fn, self, args) : Value();
      };
      events.push_back(std::move(b));
    }
  cls->defined = host.defineClass(cls->name, base, std::move(events));
  definedClasses[cls->defined] = cls;
}

// --- places -----------------------------------------------------------------------------------

// The element of an array field that obj.Field(i) names, with the index checked.
static size_t FieldElement(Interp &in, const MemberExpr &site, const Value &field,
                           std::span<Value> args) {
  if (field.kind != Kind::Array || args.size() != 1)
    in.raise(site.loc, "TypeMismatchException", "property " + site.name + " is not an array");
  int32_t n = args[0].isNumber() ? Truncate(args[0].toDouble()) : -1;
  if (n < 0 || size_t(n) >= field.array()->items.size())
    in.raise(site.loc, "OutOfBoundsException",
             "index " + std::to_string(n) + " is outside " + site.name);
  return size_t(n);
}

static Value MemberGet(Interp &in, const MemberExpr &site, const Value &obj, std::span<Value> args,
                       Frame &frame);
static void MemberSet(Interp &in, const MemberExpr &site, const Value &obj, std::span<Value> args,
                      Value v);

Value Interp::readRef(LRef &ref) {
  switch (ref.kind) {
    case LRef::Slot:
      return *ref.slot;
    case LRef::Element:
      return ref.holder.array()->items[size_t(ref.index)];
    case LRef::Member: {
      Frame none;
      return MemberGet(*this, *ref.site, ref.holder, ref.args, none);
    }
    default:
      return {};
  }
}

void Interp::writeRef(LRef &ref, Value v) {
  switch (ref.kind) {
    case LRef::Slot:
      *ref.slot = coerce(v, *ref.type, ref.loc, "variable");
      return;
    case LRef::Element: {
      ArrayData *a = ref.holder.array();
      if (size_t(ref.index) >= a->items.size())
        raise(ref.loc, "OutOfBoundsException",
              "index " + std::to_string(ref.index) + " is past the array's end");
      a->items[size_t(ref.index)] = coerce(v, a->element, ref.loc, "array element");
      return;
    }
    case LRef::Member:
      MemberSet(*this, *ref.site, ref.holder, ref.args, std::move(v));
      return;
    default:
      return;
  }
}

bool SlotExpr::lref(Interp &in, Frame &f, LRef &r) const {
  r.kind = LRef::Slot;
  if (kind == EK::Local) {
    r.slot = &f.slots[slot];
  } else if (kind == EK::Global) {
    r.slot = &in.globals[slot];
  } else {
    r.holder = f.me;
    r.slot = &f.fields->fields[slot];
  }
  r.type = &type;
  r.loc = loc;
  return true;
}
// The element an index expression names: its array and the index checked against it.
static int32_t ElementIndex(Interp &in, const IndexExpr &e, const Value &a, const Value &i) {
  if (a.kind != Kind::Array) {
    if (a.isNil()) in.raise(e.loc, "NilObjectException", "the array is Nil");
    in.raise(e.loc, "TypeMismatchException", "only arrays can be indexed; this is " + Describe(a));
  }
  if (!i.isNumber())
    in.raise(e.index->loc, "TypeMismatchException",
             "an array index must be a number, not " + Describe(i));
  int32_t n = i.kind == Kind::Integer ? i.i : Truncate(i.toDouble());
  size_t size = a.array()->items.size();
  if (n < 0 || size_t(n) >= size)
    in.raise(e.loc, "OutOfBoundsException",
             "index " + std::to_string(n) + " is outside the array (upper bound " +
                 std::to_string(int64_t(size) - 1) + ")");
  return n;
}
bool IndexExpr::lref(Interp &in, Frame &f, LRef &r) const {
  Value a = array->eval(in, f);
  Value i = index->eval(in, f);
  r.index = ElementIndex(in, *this, a, i);
  r.kind = LRef::Element;
  r.holder = std::move(a);
  r.loc = loc;
  return true;
}
bool MemberExpr::lref(Interp &in, Frame &f, LRef &r) const {
  r.kind = LRef::Member;
  r.holder = object->eval(in, f);
  r.site = this;
  r.args.clear();
  for (auto &a : args) r.args.push_back(a->eval(in, f));
  r.loc = loc;
  return true;
}

// --- expressions ------------------------------------------------------------------------------

Value NameExpr::eval(Interp &in, Frame &) const {
  in.raise(loc, "RuntimeException", "unresolved name " + name);
}
Value CallExpr::eval(Interp &in, Frame &) const {
  in.raise(loc, "RuntimeException", "unresolved call");
}
Value SuperExpr::eval(Interp &, Frame &f) const { return f.me; }
Value MeExpr::eval(Interp &, Frame &f) const { return f.me; }
// The variable a slot expression names.
template <EK Where>
static Value &Place(Interp &in, Frame &f, int slot) {
  if constexpr (Where == EK::Local) return f.slots[slot];
  if constexpr (Where == EK::Global) return in.globals[size_t(slot)];
  return f.fields->fields[size_t(slot)];
}
int32_t LocalExpr::evalInt(Interp &, Frame &f) const { return f.slots[slot].i; }
double LocalExpr::evalDouble(Interp &, Frame &f) const { return f.slots[slot].d; }
bool LocalExpr::evalBool(Interp &, Frame &f) const { return f.slots[slot].b; }
Value LocalExpr::eval(Interp &, Frame &f) const { return f.slots[slot]; }
int32_t GlobalExpr::evalInt(Interp &in, Frame &) const { return in.globals[size_t(slot)].i; }
double GlobalExpr::evalDouble(Interp &in, Frame &) const { return in.globals[size_t(slot)].d; }
bool GlobalExpr::evalBool(Interp &in, Frame &) const { return in.globals[size_t(slot)].b; }
int32_t FieldExpr::evalInt(Interp &, Frame &f) const { return f.fields->fields[size_t(slot)].i; }
double FieldExpr::evalDouble(Interp &, Frame &f) const { return f.fields->fields[size_t(slot)].d; }
bool FieldExpr::evalBool(Interp &, Frame &f) const { return f.fields->fields[size_t(slot)].b; }
Value GlobalExpr::eval(Interp &in, Frame &) const { return in.globals[slot]; }
Value FieldExpr::eval(Interp &, Frame &f) const { return f.fields->fields[slot]; }

Value IndexExpr::eval(Interp &in, Frame &f) const {
  Value a = array->eval(in, f);
  Value i = index->eval(in, f);
  size_t element = size_t(ElementIndex(in, *this, a, i));  // first: a may be no array
  return a.array()->items[element];
}

Value UnaryExpr::eval(Interp &in, Frame &f) const {
  Value v = operand->eval(in, f);
  if (op == Op::Neg) {
    switch (v.kind) {
      case Kind::Integer:
        return Value::Integer(Wrap(-int64_t(v.i)));
      case Kind::Single:
        return Value::Single(-v.f);
      case Kind::Double:
        return Value::Double(-v.d);
      default:
        in.raise(loc, "TypeMismatchException", "cannot negate " + Describe(v));
    }
  }
  if (v.kind == Kind::Boolean) return Value::Boolean(!v.b);
  if (v.kind == Kind::Integer) return Value::Integer(~v.i);
  in.raise(loc, "TypeMismatchException", "Not needs a Boolean or an Integer, not " + Describe(v));
}

int32_t UnaryExpr::evalInt(Interp &in, Frame &f) const {
  int32_t v = operand->evalInt(in, f);
  return op == Op::Neg ? Wrap(-int64_t(v)) : ~v;
}
double UnaryExpr::evalDouble(Interp &in, Frame &f) const { return -operand->evalDouble(in, f); }
bool UnaryExpr::evalBool(Interp &in, Frame &f) const { return !operand->evalBool(in, f); }

Value BinaryExpr::eval(Interp &in, Frame &f) const {
  Value a = left->eval(in, f);
  Value b = right->eval(in, f);
  // The common cases of two numbers of one kind without the general path, each kind written out:
  // a shared helper costs the interpreter's hottest loop a few instructions per operation.
  if (a.kind == Kind::Integer && b.kind == Kind::Integer) {
    switch (op) {
      case Op::Add:
        return Value::Integer(Wrap(int64_t(a.i) + b.i));
      case Op::Sub:
        return Value::Integer(Wrap(int64_t(a.i) - b.i));
      case Op::Mul:
        return Value::Integer(Wrap(int64_t(a.i) * b.i));
      case Op::Lt:
        return Value::Boolean(a.i < b.i);
      case Op::Le:
        return Value::Boolean(a.i <= b.i);
      case Op::Gt:
        return Value::Boolean(a.i > b.i);
      case Op::Ge:
        return Value::Boolean(a.i >= b.i);
      case Op::Eq:
        return Value::Boolean(a.i == b.i);
      case Op::Ne:
        return Value::Boolean(a.i != b.i);
      case Op::Mod:
        if (b.i != 0 && b.i != -1) return Value::Integer(a.i % b.i);
        break;
      case Op::IntDiv:
        if (b.i != 0 && b.i != -1) return Value::Integer(a.i / b.i);
        break;
      default:
        break;
    }
  } else if (a.kind == Kind::Single && b.kind == Kind::Single) {
    switch (op) {
      case Op::Add:
        return Value::Single(a.f + b.f);
      case Op::Sub:
        return Value::Single(a.f - b.f);
      case Op::Mul:
        return Value::Single(a.f * b.f);
      default:
        break;
    }
  } else if (a.kind == Kind::Double && b.kind == Kind::Double) {
    switch (op) {
      case Op::Add:
        return Value::Double(a.d + b.d);
      case Op::Sub:
        return Value::Double(a.d - b.d);
      case Op::Mul:
        return Value::Double(a.d * b.d);
      default:
        break;
    }
  }
  try {
    return Arith(op, a, b);
  } catch (HostError &e) {
    in.raise(loc, e.exceptionClass, e.what());
  }
}

// An operation the typed forms leave to the general path (division by zero, its errors),
// raised where the operator is.
static Value GeneralArith(Interp &in, const BinaryExpr &e, const Value &a, const Value &b) {
  try {
    return Arith(e.op, a, b);
  } catch (HostError &err) {
    in.raise(e.loc, err.exceptionClass, err.what());
  }
}

// The same for two Integers, kept out of line so that the typed operators' own paths stay
// short (no values of their own to make or destroy).
[[gnu::noinline, gnu::cold]] static int32_t GeneralIntegerArith(Interp &in, const BinaryExpr &e,
                                                               int32_t a, int32_t b) {
  return GeneralArith(in, e, Value::Integer(a), Value::Integer(b)).i;
}

[[gnu::noinline, gnu::cold]] static double GeneralDoubleArith(Interp &in, const BinaryExpr &e,
                                                             double a, double b) {
  return GeneralArith(in, e, Value::Double(a), Value::Double(b)).d;
}

static constexpr bool IsComparison(Op op) {
  return op == Op::Eq || op == Op::Ne || op == Op::Lt || op == Op::Gt || op == Op::Le ||
         op == Op::Ge;
}

template <Op O, class T>
static bool Compare(T a, T b) {
  if constexpr (O == Op::Lt) return a < b;
  if constexpr (O == Op::Le) return a <= b;
  if constexpr (O == Op::Gt) return a > b;
  if constexpr (O == Op::Ge) return a >= b;
  if constexpr (O == Op::Eq) return a == b;
  if constexpr (O == Op::Ne) return a != b;
  return false;
}

namespace {

// One operator on one pair of operand kinds, compiled into its own node: the operation is known
// when the node is made, and a constant right operand is held in the node itself.
// A left operand that is a local or a global variable (Left) is read in place.
template <Op O, bool ConstantRight, EK Left>
struct IntegerOperator final : BinaryExpr {
  int32_t constant = 0;
  int leftSlot = 0;  // Left Local or Global
  explicit IntegerOperator(BinaryExpr &&from)
      : BinaryExpr(from.loc, from.op, std::move(from.left), std::move(from.right)) {
    type = from.type;
    typeKnown = from.typeKnown;
    sure = IsComparison(O) ? Kind::Boolean : Kind::Integer;
    if (ConstantRight) constant = static_cast<const LiteralExpr &>(*right).value.i;
    safeConstant = constant != 0 && constant != -1;
    if constexpr (Left == EK::Local || Left == EK::Global)
      leftSlot = static_cast<const SlotExpr &>(*left).slot;
  }
  bool safeConstant = false;  // a constant right operand that divides without the general path
  int32_t leftValue(Interp &in, Frame &f) const {
    if constexpr (Left == EK::Local) return f.slots[leftSlot].i;
    if constexpr (Left == EK::Global) return in.globals[size_t(leftSlot)].i;
    return left->evalInt(in, f);
  }
  int32_t rightValue(Interp &in, Frame &f) const {
    return ConstantRight ? constant : right->evalInt(in, f);
  }
  int32_t evalInt(Interp &in, Frame &f) const override {
    int32_t a = leftValue(in, f), b = rightValue(in, f);
    if constexpr (O == Op::Add) return Wrap(int64_t(a) + b);
    if constexpr (O == Op::Sub) return Wrap(int64_t(a) - b);
    if constexpr (O == Op::Mul) return Wrap(int64_t(a) * b);
    if constexpr (O == Op::Mod || O == Op::IntDiv) {
      // A constant divisor was looked at once, when the node was made.
      if (ConstantRight ? safeConstant : b != 0 && b != -1) [[likely]]
        return O == Op::Mod ? a % b : a / b;
      return GeneralIntegerArith(in, *this, a, b);
    }
    return 0;
  }
  bool evalBool(Interp &in, Frame &f) const override {
    int32_t a = leftValue(in, f), b = rightValue(in, f);
    return Compare<O>(a, b);
  }
  Value eval(Interp &in, Frame &f) const override {
    if constexpr (IsComparison(O)) return Value::Boolean(evalBool(in, f));
    return Value::Integer(evalInt(in, f));
  }
};
template <Op O, bool ConstantRight>
using IntegerOnExpression = IntegerOperator<O, ConstantRight, EK::Binary>;
template <Op O, bool ConstantRight>
using IntegerOnLocal = IntegerOperator<O, ConstantRight, EK::Local>;
template <Op O, bool ConstantRight>
using IntegerOnGlobal = IntegerOperator<O, ConstantRight, EK::Global>;

// Integer or Double operands, at least one a Double (or / of two Integers): the operation in
// Double.
template <Op O, bool ConstantRight>
struct DoubleOperator final : BinaryExpr {
  double constant = 0;
  explicit DoubleOperator(BinaryExpr &&from)
      : BinaryExpr(from.loc, from.op, std::move(from.left), std::move(from.right)) {
    type = from.type;
    typeKnown = from.typeKnown;
    sure = IsComparison(O) ? Kind::Boolean : Kind::Double;
    if (ConstantRight) constant = static_cast<const LiteralExpr &>(*right).value.toDouble();
  }
  double rightValue(Interp &in, Frame &f) const {
    return ConstantRight ? constant : right->evalNumber(in, f);
  }
  double evalDouble(Interp &in, Frame &f) const override {
    double a = left->evalNumber(in, f), b = rightValue(in, f);
    if constexpr (O == Op::Add) return a + b;
    if constexpr (O == Op::Sub) return a - b;
    if constexpr (O == Op::Mul) return a * b;
    if constexpr (O == Op::Div) {
      if (b == 0) [[unlikely]]
        return GeneralDoubleArith(in, *this, a, b);
      return a / b;
    }
    return 0;
  }
  bool evalBool(Interp &in, Frame &f) const override {
    double a = left->evalNumber(in, f), b = rightValue(in, f);
    return Compare<O>(a, b);
  }
  Value eval(Interp &in, Frame &f) const override {
    if constexpr (IsComparison(O)) return Value::Boolean(evalBool(in, f));
    return Value::Double(evalDouble(in, f));
  }
};

template <template <Op, bool> class Node, Op O>
ExprPtr MakeOperator(BinaryExpr &b) {
  if (b.right->kind == EK::Literal) return std::make_unique<Node<O, true>>(std::move(b));
  return std::make_unique<Node<O, false>>(std::move(b));
}

template <template <Op, bool> class Node>
ExprPtr MakeComparison(BinaryExpr &b) {
  switch (b.op) {
    case Op::Lt:
      return MakeOperator<Node, Op::Lt>(b);
    case Op::Le:
      return MakeOperator<Node, Op::Le>(b);
    case Op::Gt:
      return MakeOperator<Node, Op::Gt>(b);
    case Op::Ge:
      return MakeOperator<Node, Op::Ge>(b);
    case Op::Eq:
      return MakeOperator<Node, Op::Eq>(b);
    default:
      return MakeOperator<Node, Op::Ne>(b);
  }
}

// Whether an expression is made of literals alone (folding reads it whole).
bool AllConstant(const Expr &e) {
  if (e.kind == EK::Literal) return true;
  if (e.kind == EK::Unary) return AllConstant(*static_cast<const UnaryExpr &>(e).operand);
  if (e.kind == EK::Binary) {
    auto &b = static_cast<const BinaryExpr &>(e);
    return b.left && b.right && AllConstant(*b.left) && AllConstant(*b.right);
  }
  return false;
}

template <Op O>
constexpr bool Divides = O == Op::Mod || O == Op::IntDiv;

// Integer operation O on a and a constant b, with the general path's wrapping, and its errors
// raised at node when b divides by zero (or by -1).
template <Op O>
int32_t ConstantStep(Interp &in, const BinaryExpr &node, int32_t a, int32_t b, bool safe) {
  if constexpr (O == Op::Add) return Wrap(int64_t(a) + b);
  if constexpr (O == Op::Sub) return Wrap(int64_t(a) - b);
  if constexpr (O == Op::Mul) return Wrap(int64_t(a) * b);
  if constexpr (Divides<O>) {
    if (safe) [[likely]]
      return O == Op::Mod ? a % b : a / b;
    return GeneralIntegerArith(in, node, a, b);
  }
  return 0;
}

// Two operators with constant right operands in one node: (x First c1) Then c2, as in
// `6 + (k * 13) Mod 500` (the Mod, then + 6) or `k Mod 4 = 0`. The first operator's node is kept
// for its errors (division by zero at that operator); as a BinaryExpr this node's left is x and
// its right c2. It is never made over a constant x, so folding a constant expression reads no
// further than left.
struct IntegerPairBase : BinaryExpr {
  using BinaryExpr::BinaryExpr;
};

template <Op First, Op Then, EK Left>
struct IntegerPair final : IntegerPairBase {
  ExprPtr inner;  // the first operator's node (its left operand moved here)
  int32_t firstConstant, thenConstant;
  bool firstSafe, thenSafe;
  int leftSlot = 0;
  IntegerPair(BinaryExpr &&outer, BinaryExpr &innerNode, ExprPtr innerOwned)
      : IntegerPairBase(outer.loc, outer.op, std::move(innerNode.left), std::move(outer.right)),
        inner(std::move(innerOwned)),
        firstConstant(static_cast<const LiteralExpr &>(*innerNode.right).value.i),
        thenConstant(static_cast<const LiteralExpr &>(*right).value.i) {
    type = outer.type;
    typeKnown = outer.typeKnown;
    sure = IsComparison(Then) ? Kind::Boolean : Kind::Integer;
    firstSafe = firstConstant != 0 && firstConstant != -1;
    thenSafe = thenConstant != 0 && thenConstant != -1;
    if constexpr (Left == EK::Local || Left == EK::Global)
      leftSlot = static_cast<const SlotExpr &>(*left).slot;
  }
  int32_t firstValue(Interp &in, Frame &f) const {
    int32_t a;
    if constexpr (Left == EK::Local)
      a = f.slots[leftSlot].i;
    else if constexpr (Left == EK::Global)
      a = in.globals[size_t(leftSlot)].i;
    else
      a = left->evalInt(in, f);
    return ConstantStep<First>(in, static_cast<const BinaryExpr &>(*inner), a, firstConstant,
                               firstSafe);
  }
  int32_t evalInt(Interp &in, Frame &f) const override {
    return ConstantStep<Then>(in, *this, firstValue(in, f), thenConstant, thenSafe);
  }
  bool evalBool(Interp &in, Frame &f) const override {
    return Compare<Then>(firstValue(in, f), thenConstant);
  }
  Value eval(Interp &in, Frame &f) const override {
    if constexpr (IsComparison(Then)) return Value::Boolean(evalBool(in, f));
    return Value::Integer(evalInt(in, f));
  }
};

template <Op First, Op Then>
ExprPtr MakePairOn(BinaryExpr &outer, BinaryExpr &inner, ExprPtr owned) {
  switch (inner.left->kind) {
    case EK::Local:
      return std::make_unique<IntegerPair<First, Then, EK::Local>>(std::move(outer), inner,
                                                                    std::move(owned));
    case EK::Global:
      return std::make_unique<IntegerPair<First, Then, EK::Global>>(std::move(outer), inner,
                                                                     std::move(owned));
    default:
      return std::make_unique<IntegerPair<First, Then, EK::Binary>>(std::move(outer), inner,
                                                                     std::move(owned));
  }
}

template <Op First>
ExprPtr MakePairThen(BinaryExpr &outer, BinaryExpr &inner, ExprPtr owned) {
  switch (outer.op) {
    case Op::Add:
      return MakePairOn<First, Op::Add>(outer, inner, std::move(owned));
    case Op::Sub:
      return MakePairOn<First, Op::Sub>(outer, inner, std::move(owned));
    case Op::Mul:
      return MakePairOn<First, Op::Mul>(outer, inner, std::move(owned));
    case Op::Mod:
      return MakePairOn<First, Op::Mod>(outer, inner, std::move(owned));
    case Op::IntDiv:
      return MakePairOn<First, Op::IntDiv>(outer, inner, std::move(owned));
    case Op::Eq:
      return MakePairOn<First, Op::Eq>(outer, inner, std::move(owned));
    case Op::Ne:
      return MakePairOn<First, Op::Ne>(outer, inner, std::move(owned));
    case Op::Lt:
      return MakePairOn<First, Op::Lt>(outer, inner, std::move(owned));
    case Op::Le:
      return MakePairOn<First, Op::Le>(outer, inner, std::move(owned));
    case Op::Gt:
      return MakePairOn<First, Op::Gt>(outer, inner, std::move(owned));
    default:
      return MakePairOn<First, Op::Ge>(outer, inner, std::move(owned));
  }
}

constexpr bool IsConstantStep(Op op) {
  return op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Mod || op == Op::IntDiv;
}

// outer (two Integers, its right a literal) as one node with its left when that is a typed
// Integer operator with a literal right operand over something not constant; nothing otherwise.
ExprPtr MakeIntegerPair(BinaryExpr &outer) {
  if (!IsConstantStep(outer.op) && !IsComparison(outer.op)) return nullptr;
  Expr *l = outer.left.get();
  if (l->kind != EK::Binary || dynamic_cast<IntegerPairBase *>(l)) return nullptr;
  auto &inner = static_cast<BinaryExpr &>(*l);
  if (!IsConstantStep(inner.op) || !inner.right || inner.right->kind != EK::Literal ||
      inner.right->sure != Kind::Integer || inner.left->sure != Kind::Integer ||
      l->sure != Kind::Integer || AllConstant(*inner.left))
    return nullptr;
  ExprPtr owned = std::move(outer.left);
  switch (inner.op) {
    case Op::Add:
      return MakePairThen<Op::Add>(outer, inner, std::move(owned));
    case Op::Sub:
      return MakePairThen<Op::Sub>(outer, inner, std::move(owned));
    case Op::Mul:
      return MakePairThen<Op::Mul>(outer, inner, std::move(owned));
    case Op::Mod:
      return MakePairThen<Op::Mod>(outer, inner, std::move(owned));
    default:
      return MakePairThen<Op::IntDiv>(outer, inner, std::move(owned));
  }
}

template <template <Op, bool> class Node>
ExprPtr MakeIntegerOperator(BinaryExpr &b, ExprPtr &e) {
  if (IsComparison(b.op)) return MakeComparison<Node>(b);
  switch (b.op) {
    case Op::Add:
      return MakeOperator<Node, Op::Add>(b);
    case Op::Sub:
      return MakeOperator<Node, Op::Sub>(b);
    case Op::Mul:
      return MakeOperator<Node, Op::Mul>(b);
    case Op::Mod:
      return MakeOperator<Node, Op::Mod>(b);
    case Op::IntDiv:
      return MakeOperator<Node, Op::IntDiv>(b);
    default:
      return std::move(e);
  }
}

}  // namespace

ExprPtr TypedBinary(ExprPtr e) {
  auto &b = static_cast<BinaryExpr &>(*e);
  Kind l = b.left->sure, r = b.right->sure;
  bool numbers =
      (l == Kind::Integer || l == Kind::Double) && (r == Kind::Integer || r == Kind::Double);
  if (!numbers) return e;
  // A constant on the left of an operator whose operands commute goes to the right, where the
  // node holds it (reading a literal has no effect to keep in order).
  if ((b.op == Op::Add || b.op == Op::Mul) && b.left->kind == EK::Literal &&
      b.right->kind != EK::Literal) {
    std::swap(b.left, b.right);
    std::swap(l, r);
  }
  if (l == Kind::Integer && r == Kind::Integer) {
    if (b.op == Op::Div) return MakeOperator<DoubleOperator, Op::Div>(b);
    if (b.right->kind == EK::Literal)
      if (ExprPtr pair = MakeIntegerPair(b)) return pair;
    if (b.left->kind == EK::Local) return MakeIntegerOperator<IntegerOnLocal>(b, e);
    if (b.left->kind == EK::Global) return MakeIntegerOperator<IntegerOnGlobal>(b, e);
    return MakeIntegerOperator<IntegerOnExpression>(b, e);
  }
  if (IsComparison(b.op)) return MakeComparison<DoubleOperator>(b);
  switch (b.op) {
    case Op::Add:
      return MakeOperator<DoubleOperator, Op::Add>(b);
    case Op::Sub:
      return MakeOperator<DoubleOperator, Op::Sub>(b);
    case Op::Mul:
      return MakeOperator<DoubleOperator, Op::Mul>(b);
    case Op::Div:
      return MakeOperator<DoubleOperator, Op::Div>(b);
    default:
      return e;
  }
}

int32_t LogicExpr::evalInt(Interp &in, Frame &f) const {
  int32_t a = left->evalInt(in, f), b = right->evalInt(in, f);
  return op == Op::And ? (a & b) : op == Op::Or ? (a | b) : (a ^ b);
}
bool LogicExpr::evalBool(Interp &in, Frame &f) const {
  bool a = left->evalBool(in, f);
  if (op == Op::And) return a && right->evalBool(in, f);
  if (op == Op::Or) return a || right->evalBool(in, f);
  return a != right->evalBool(in, f);
}

Value LogicExpr::eval(Interp &in, Frame &f) const {
  Value a = left->eval(in, f);
  if (a.kind == Kind::Boolean) {
    if (op == Op::And && !a.b) return a;
    if (op == Op::Or && a.b) return a;
    Value b = right->eval(in, f);
    if (b.kind != Kind::Boolean)
      in.raise(right->loc, "TypeMismatchException",
               std::string(OpName(op)) + " needs two Booleans, not Boolean and " + Describe(b));
    return b;
  }
  Value b = right->eval(in, f);
  try {
    return Arith(op, a, b);
  } catch (HostError &e) {
    in.raise(loc, e.exceptionClass, e.what());
  }
}

Value NewExpr::eval(Interp &in, Frame &f) const {
  ArgBuf a(args.size());
  for (size_t i = 0; i < args.size(); ++i) a[i] = args[i]->eval(in, f);
  return in.construct(cls, a.span(), loc);
}

Value CastExpr::eval(Interp &in, Frame &f) const {
  Value v = object->eval(in, f);
  if (v.isNil() || in.isA(v, cls)) return v;
  if (v.kind != Kind::Object)
    in.raise(loc, "TypeMismatchException", "only objects can be cast to " + cls->name);
  in.raise(loc, "IllegalCastException", "a " + in.classOf(v)->name + " is not a " + cls->name);
}

Value IsAExpr::eval(Interp &in, Frame &f) const {
  Value v = object->eval(in, f);
  return Value::Boolean(in.isA(v, cls));
}

Value CallScriptExpr::eval(Interp &in, Frame &f) const {
  ArgBuf a(args.size());
  bool anyRef = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (target->params[i].byRef) {
      anyRef = true;
      continue;
    }
    a[i] = args[i]->eval(in, f);
  }
  if (!anyRef) return in.callFunction(target, Value(), a.span(), loc);
  std::vector<LRef> refs(args.size());
  for (size_t i = 0; i < args.size(); ++i)
    if (target->params[i].byRef && args[i]->lref(in, f, refs[i])) a[i] = in.readRef(refs[i]);
  Value r = in.callFunction(target, Value(), a.span(), loc);
  for (size_t i = 0; i < args.size(); ++i)
    if (refs[i].kind != LRef::None) in.writeRef(refs[i], std::move(a[i]));
  return r;
}

Value BuiltinExpr::eval(Interp &in, Frame &f) const {
  ArgBuf a(args.size());
  for (size_t i = 0; i < args.size(); ++i) a[i] = args[i]->eval(in, f);
  try {
    return builtin->fn(in, a.span());
  } catch (HostError &e) {
    in.raise(loc, e.exceptionClass, e.what());
  }
}

// Whether a host method takes any of count arguments by reference (to be written back).
static bool AnyByRef(HostCallable *c, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (c->byRef(i)) return true;
  return false;
}

// Writes back the arguments the host took by reference.
static void WriteBackHostArgs(Interp &in, HostCallable *c, const std::vector<ExprPtr> &exprs,
                              std::span<Value> args, Frame &f) {
  for (size_t i = 0; i < exprs.size(); ++i) {
    if (!c->byRef(i) || !IsPlace(exprs[i].get())) continue;
    LRef ref;
    if (exprs[i]->lref(in, f, ref)) in.writeRef(ref, std::move(args[i]));
  }
}

Value HostCallable::callWords(const Value *, intptr_t *) {
  throw HostError("RuntimeException", "this method takes its arguments as values");
}

namespace {

constexpr size_t kMaxWordArgs = 8;

// A value as the word of a parameter takes it, when it is of a kind the word holds as is (the
// binding's own rule for calls in registers).
bool ValueWord(const Value &v, WordCall::Param param, intptr_t &word) {
  switch (param) {
    case WordCall::Param::Integer:
      if (v.kind != Kind::Integer) return false;
      word = intptr_t(uint32_t(v.i));
      return true;
    case WordCall::Param::Single: {
      if (!v.isNumber()) return false;
      float x = v.kind == Kind::Single ? v.f : float(v.toDouble());
      std::memcpy(&word, &x, sizeof x);
      return true;
    }
    case WordCall::Param::Double: {
      if (!v.isNumber()) return false;
      double x = v.toDouble();
      std::memcpy(&word, &x, sizeof x);
      return true;
    }
    case WordCall::Param::Boolean:
      if (v.kind != Kind::Boolean) return false;
      word = v.b ? 1 : 0;
      return true;
    case WordCall::Param::Color:
      if (v.kind != Kind::Color) return false;
      word = intptr_t(v.c);
      return true;
    case WordCall::Param::Object:
      if (v.kind == Kind::Nil) return true;
      if (v.kind != Kind::Object || !v.object()->foreign) return false;
      word = reinterpret_cast<intptr_t>(v.object()->handle);
      return true;
  }
  return false;
}

// The plan of a word call from these argument expressions; none (no callable) when the method
// takes no words or an argument of a sure kind is one its parameter needs converted (the general
// path converts it, or refuses it with its own message).
void PlanWords(WordArgs &plan, HostCallable *c, const std::vector<ExprPtr> &exprs) {
  using How = WordArgs::How;
  using Param = WordCall::Param;
  plan.callable = nullptr;
  plan.unboxed = false;
  plan.args.clear();
  std::fill(std::begin(plan.constants), std::end(plan.constants), 0);
  const WordCall *wc = c ? c->wordCall() : nullptr;
  if (!wc || wc->params.size() != exprs.size() || exprs.size() > kMaxWordArgs) return;
  for (size_t i = 0; i < exprs.size(); ++i) {
    const Expr &e = *exprs[i];
    const WordCall::Place p = wc->params[i];
    if (e.kind == EK::Literal) {
      if (!ValueWord(static_cast<const LiteralExpr &>(e).value, p.kind, plan.constants[p.word]))
        return;
      continue;
    }
    How how = How::Value;
    if (e.sure == Kind::Integer) {
      if (p.kind == Param::Integer)
        how = How::Integer;
      else if (p.kind == Param::Single)
        how = How::IntegerToSingle;
      else if (p.kind == Param::Double)
        how = How::IntegerToDouble;
      else
        return;
    } else if (e.sure == Kind::Double) {
      if (p.kind == Param::Single)
        how = How::DoubleToSingle;
      else if (p.kind == Param::Double)
        how = How::Double;
      else
        return;
    } else if (e.sure == Kind::Boolean) {
      if (p.kind != Param::Boolean) return;
      how = How::Boolean;
    }
    WordArgs::Arg arg{how, p.kind, p.word, uint8_t(i)};
    arg.expr = &e;
    if (how != How::Value && (e.kind == EK::Local || e.kind == EK::Global)) {
      arg.from = e.kind == EK::Local ? WordArgs::From::Local : WordArgs::From::Global;
      arg.slot = static_cast<const SlotExpr &>(e).slot;
    }
    arg.fill = WordArgs::FillCode(how, arg.from);
    plan.args.push_back(arg);
  }
  std::memcpy(plan.frame, plan.constants, sizeof plan.frame);
  plan.unboxed = std::none_of(plan.args.begin(), plan.args.end(),
                              [](const WordArgs::Arg &a) { return a.how == How::Value; });
  plan.callable = c;
}

// The arguments of a word call as they are being made: the words, what each unboxed argument
// was (to make its value again if the general path takes over), and the values that arguments
// of no sure kind gave, held until the call returns (an object's word borrows its reference).
class WordFrame {
 public:
  WordFrame() {}
  ~WordFrame() {
    for (uint32_t m = held_; m; m &= m - 1) values_[std::countr_zero(m)].~Value();
  }
  WordFrame(const WordFrame &) = delete;
  WordFrame &operator=(const WordFrame &) = delete;

  // Evaluates the arguments in order into their words. Returns how many of the plan's were
  // made: all, or the place of the first whose value is not of the kind (and class) that
  // resolved the method or not one its word holds; that value is then held at its index.
  size_t fill(Interp &in, Frame &f, const WordArgs &plan, const std::vector<ExprPtr> &exprs,
              const std::vector<uintptr_t> &key) {
    using How = WordArgs::How;
    std::memcpy(words, plan.constants, sizeof words);
    const size_t n = plan.args.size();
    for (size_t k = 0; k < n; ++k) {
      const WordArgs::Arg a = plan.args[k];
      const size_t i = a.index;
      const Expr &e = *exprs[i];
      intptr_t &word = words[a.word];
      switch (a.how) {
        case How::Integer: {
          int32_t v = e.evalInt(in, f);
          raw_[i].i = v;
          word = intptr_t(uint32_t(v));
          break;
        }
        case How::IntegerToSingle: {
          int32_t v = e.evalInt(in, f);
          raw_[i].i = v;
          float x = float(double(v));
          std::memcpy(&word, &x, sizeof x);
          break;
        }
        case How::IntegerToDouble: {
          int32_t v = e.evalInt(in, f);
          raw_[i].i = v;
          double x = double(v);
          std::memcpy(&word, &x, sizeof x);
          break;
        }
        case How::DoubleToSingle: {
          double v = e.evalDouble(in, f);
          raw_[i].d = v;
          float x = float(v);
          std::memcpy(&word, &x, sizeof x);
          break;
        }
        case How::Double: {
          double v = e.evalDouble(in, f);
          raw_[i].d = v;
          std::memcpy(&word, &v, sizeof v);
          break;
        }
        case How::Boolean: {
          bool v = e.evalBool(in, f);
          raw_[i].b = v;
          word = v ? 1 : 0;
          break;
        }
        case How::Value: {
          Value &v = *new (&values_[i]) Value(e.eval(in, f));
          held_ |= uint32_t(1) << i;
          if (i >= key.size() || KeyOf(in, v) != key[i] || !ValueWord(v, a.param, word)) return k;
          break;
        }
      }
    }
    return n;
  }

  // All the arguments as values, for the general path, when fill stopped at made: those made
  // again from what they were, the one it stopped at, and the rest evaluated now, in order
  // (literals read again).
  template <class Values>
  void allValues(Interp &in, Frame &f, const WordArgs &plan, const std::vector<ExprPtr> &exprs,
                 size_t made, Values &all) {
    using How = WordArgs::How;
    size_t k = 0;
    for (size_t i = 0; i < exprs.size(); ++i) {
      const bool planned = k < plan.args.size() && plan.args[k].index == i;
      if (!planned || k++ > made) {
        all[i] = exprs[i]->eval(in, f);
        continue;
      }
      switch (plan.args[k - 1].how) {
        case How::Integer:
        case How::IntegerToSingle:
        case How::IntegerToDouble:
          all[i] = Value::Integer(raw_[i].i);
          break;
        case How::DoubleToSingle:
        case How::Double:
          all[i] = Value::Double(raw_[i].d);
          break;
        case How::Boolean:
          all[i] = Value::Boolean(raw_[i].b);
          break;
        case How::Value:
          all[i] = values_[i];
          break;
      }
    }
  }

  intptr_t words[WordCall::kWords];  // filled by fill

 private:
  union Raw {
    int32_t i;
    double d;
    bool b;
  };
  Raw raw_[kMaxWordArgs];
  union {
    Value values_[kMaxWordArgs];
  };
  uint32_t held_ = 0;  // the places of values_ made
};

}  // namespace

// A global host method called with its arguments' values.
static Value CallHostGlobal(Interp &in, Frame &f, const HostGlobalExpr &site, std::span<Value> a) {
  try {
    if (!site.cached || !SameKey(in, a, site.cachedArgKey)) {
      site.cached = in.host.resolveGlobal(site.name, a);
      ArgKey(in, a, site.cachedArgKey);
      site.cachedByRef = AnyByRef(site.cached, site.args.size());
      PlanWords(site.words, site.cached, site.args);
    }
    Value r = site.cached->call(nullptr, a);
    if (site.cachedByRef) WriteBackHostArgs(in, site.cached, site.args, a, f);
    return r;
  } catch (HostError &e) {
    in.raise(site.loc, e.exceptionClass, e.what() + std::string(" (in ") + site.name + ")");
  }
}

Value HostGlobalExpr::eval(Interp &in, Frame &f) const {
  if (cached && words.callable == cached) {
    WordFrame frame;
    size_t made = frame.fill(in, f, words, args, cachedArgKey);
    if (made == words.args.size()) {
      try {
        return cached->callWords(nullptr, frame.words);
      } catch (HostError &e) {
        in.raise(loc, e.exceptionClass, e.what() + std::string(" (in ") + name + ")");
      }
    }
    ArgBuf all(args.size());
    frame.allValues(in, f, words, args, made, all);
    return CallHostGlobal(in, f, *this, all.span());
  }
  EvaluatedArgs<8> a(args, in, f);
  return CallHostGlobal(in, f, *this, a.span());
}

// Methods of arrays: Append, Insert, Remove, Ubound, IndexOf, Pop, Sort.
static Value ArrayMethod(Interp &in, const MemberExpr &site, const Value &arr,
                         std::span<Value> args) {
  ArrayData *a = arr.array();
  const std::string &k = site.key;
  auto need = [&](size_t n) {
    if (args.size() != n)
      in.raise(site.loc, "RuntimeException",
               "array method " + site.name + " takes " + std::to_string(n) + " arguments, not " +
                   std::to_string(args.size()));
  };
  auto index = [&](const Value &v, size_t limit) {
    if (!v.isNumber())
      in.raise(site.loc, "TypeMismatchException", "an array index must be a number");
    int32_t n = v.kind == Kind::Integer ? v.i : Truncate(v.toDouble());
    if (n < 0 || size_t(n) > limit)
      in.raise(site.loc, "OutOfBoundsException",
               "index " + std::to_string(n) + " is outside the array (upper bound " +
                   std::to_string(int64_t(a->items.size()) - 1) + ")");
    return size_t(n);
  };
  if (k == "append" || k == "add") {
    need(1);
    a->items.push_back(in.coerce(args[0], a->element, site.loc, "array element"));
    return {};
  }
  if (k == "insert") {
    need(2);
    size_t at = index(args[0], a->items.size());
    a->items.insert(a->items.begin() + long(at),
                    in.coerce(args[1], a->element, site.loc, "array element"));
    return {};
  }
  if (k == "remove" || k == "removeat") {
    need(1);
    if (a->items.empty())
      index(args[0], 0), in.raise(site.loc, "OutOfBoundsException", "the array is empty");
    size_t at = index(args[0], a->items.size() - 1);
    a->items.erase(a->items.begin() + long(at));
    return {};
  }
  if (k == "removeall") {
    need(0);
    a->items.clear();
    return {};
  }
  if (k == "ubound" || k == "lastindex") {
    need(0);
    return Value::Integer(int32_t(a->items.size()) - 1);
  }
  if (k == "count") {
    need(0);
    return Value::Integer(int32_t(a->items.size()));
  }
  if (k == "indexof") {
    need(1);
    for (size_t i = 0; i < a->items.size(); ++i) {
      try {
        if (ValuesEqual(a->items[i], args[0])) return Value::Integer(int32_t(i));
      } catch (HostError &) {
      }
    }
    return Value::Integer(-1);
  }
  if (k == "pop") {
    need(0);
    if (a->items.empty()) in.raise(site.loc, "OutOfBoundsException", "Pop of an empty array");
    Value v = std::move(a->items.back());
    a->items.pop_back();
    return v;
  }
  if (k == "sort") {
    need(0);
    try {
      std::stable_sort(a->items.begin(), a->items.end(),
                       [](const Value &x, const Value &y) { return CompareValues(x, y) < 0; });
    } catch (HostError &e) {
      in.raise(site.loc, e.exceptionClass, std::string("Sort: ") + e.what());
    }
    return {};
  }
  in.raise(site.loc, "RuntimeException", "arrays have no method " + site.name);
}

static Value CallHostMember(Interp &in, const MemberExpr &site, ClassInfo *cls, const Value &self,
                            std::span<Value> args, Frame *frame) {
  try {
    if (!site.called && args.empty()) {
      if (site.cachedClass != cls || (!site.cachedProperty && !site.cachedHost)) {
        site.cachedHost = nullptr;
        site.cachedProperty = in.host.resolveProperty(cls->host, site.name);
        site.cachedClass = cls;
        site.cachedField = -1;
        site.cachedMethod = nullptr;
        site.cachedArgKey.clear();
      }
      if (site.cachedProperty) return site.cachedProperty->get(self);
    }
    if (site.cachedClass != cls || !site.cachedHost || !SameKey(in, args, site.cachedArgKey)) {
      site.cachedProperty = nullptr;
      site.cachedHost = in.host.resolveMethod(self, site.name, args);
      site.cachedClass = cls;
      site.cachedField = -1;
      site.cachedMethod = nullptr;
      ArgKey(in, args, site.cachedArgKey);
      site.cachedByRef = AnyByRef(site.cachedHost, site.args.size());
      PlanWords(site.words, site.cachedHost, site.args);
    }
    HostCallable *c = site.cachedHost;
    Value r = c->call(&self, args);
    if (frame && site.cachedByRef) WriteBackHostArgs(in, c, site.args, args, *frame);
    return r;
  } catch (HostError &e) {
    in.raise(site.loc, e.exceptionClass, e.what());
  }
}

// A host method the call site resolved, on an object of the class it resolved it for, that
// takes words: the arguments go into them as they are evaluated. An argument of another kind
// than the one that resolved the method hands the call to the general path.
// One copy for each caller (Caller), so that each is made inline where it is called.
template <int Caller>
static Value CallHostWords(Interp &in, const MemberExpr &site, const Value &obj, Frame &f) {
  WordFrame frame;
  size_t made = frame.fill(in, f, site.words, site.args, site.cachedArgKey);
  if (made == site.words.args.size()) {
    try {
      return site.cachedHost->callWords(&obj, frame.words);
    } catch (HostError &e) {
      in.raise(site.loc, e.exceptionClass, e.what());
    }
  }
  ArgBuf all(site.args.size());
  frame.allValues(in, f, site.words, site.args, made, all);
  return CallHostMember(in, site, site.cachedClass, obj, all.span(), f.slots ? &f : nullptr);
}

static Value MemberGet(Interp &in, const MemberExpr &site, const Value &obj, std::span<Value> args,
                       Frame &frame) {
  switch (obj.kind) {
    case Kind::Nil:
      in.raise(site.loc, "NilObjectException", "'" + site.name + "' of a Nil object");
    case Kind::Array:
      return ArrayMethod(in, site, obj, args);
    case Kind::Color:
      if (site.key == "red") return Value::Integer(int32_t((obj.c >> 16) & 0xFF));
      if (site.key == "green") return Value::Integer(int32_t((obj.c >> 8) & 0xFF));
      if (site.key == "blue") return Value::Integer(int32_t(obj.c & 0xFF));
      in.raise(site.loc, "RuntimeException", "a Color has Red, Green and Blue, not " + site.name);
    case Kind::Object:
      break;
    default: {
      const Builtin *b = obj.kind == Kind::String ? FindBuiltin(site.key) : nullptr;
      if (!b || b->minArgs < 1 || int(args.size()) + 1 < b->minArgs ||
          int(args.size()) + 1 > b->maxArgs)
        in.raise(site.loc, "RuntimeException",
                 "a " + Describe(obj) + " has no method " + site.name);
      ArgBuf all(args.size() + 1);
      all[0] = obj;
      for (size_t i = 0; i < args.size(); ++i) all[i + 1] = args[i];
      try {
        return b->fn(in, all.span());
      } catch (HostError &e) {
        in.raise(site.loc, e.exceptionClass, e.what());
      }
    }
  }
  ClassInfo *cls = in.classOf(obj);
  if (cls && cls->script) {
    ScriptObject *o = obj.object()->scriptPart();
    if (site.cachedClass != cls) {
      site.cachedClass = cls;
      site.cachedField = -1;
      site.cachedMethod = nullptr;
      site.cachedHost = nullptr;
      site.cachedProperty = nullptr;
      auto f = cls->fieldSlots.find(site.key);
      if (f != cls->fieldSlots.end())
        site.cachedField = f->second;
      else {
        auto m = cls->methods.find(site.key);
        if (m != cls->methods.end())
          for (FunctionDecl *fn : m->second)
            if (args.size() >= fn->minArgs() && args.size() <= fn->params.size())
              site.cachedMethod = fn;
      }
    }
    if (site.cachedField >= 0) {
      const Value &fv = o->fields[size_t(site.cachedField)];
      if (args.empty()) return fv;
      size_t element = FieldElement(in, site, fv, args);  // first: the field may be no array
      return fv.array()->items[element];
    }
    if (site.cachedMethod) {
      const FunctionDecl *fn = site.cachedMethod;
      if (!fn->anyByRef || !frame.slots) return in.callFunction(fn, obj, args, site.loc);
      std::vector<LRef> refs(args.size());
      for (size_t i = 0; i < args.size(); ++i)
        if (fn->params[i].byRef) site.args[i]->lref(in, frame, refs[i]);
      Value r = in.callFunction(fn, obj, args, site.loc);
      for (size_t i = 0; i < args.size(); ++i)
        if (refs[i].kind != LRef::None) in.writeRef(refs[i], std::move(args[i]));
      return r;
    }
    if (cls->host && obj.object() != o)
      return CallHostMember(in, site, cls, obj, args, frame.slots ? &frame : nullptr);
    if (cls->methods.count(site.key))
      in.raise(site.loc, "RuntimeException",
               "no method " + site.name + " of " + cls->name + " takes " +
                   std::to_string(args.size()) + " arguments");
    in.raise(site.loc, "RuntimeException",
             cls->name + " has no property or method '" + site.name + "'");
  }
  if (!cls || !cls->host)
    in.raise(site.loc, "RuntimeException", "object has no member " + site.name);
  return CallHostMember(in, site, cls, obj, args, frame.slots ? &frame : nullptr);
}

static void MemberSet(Interp &in, const MemberExpr &site, const Value &obj, std::span<Value> args,
                      Value v) {
  if (obj.isNil()) in.raise(site.loc, "NilObjectException", "'" + site.name + "' of a Nil object");
  if (obj.kind != Kind::Object)
    in.raise(site.loc, "TypeMismatchException",
             "cannot assign to " + site.name + " of a " + Describe(obj));
  ClassInfo *cls = in.classOf(obj);
  MemberExpr::SetCache &cache = site.set;
  if (cache.cls != cls) {
    cache = MemberExpr::SetCache();
    cache.cls = cls;
    if (cls && cls->script) {
      auto f = cls->fieldSlots.find(site.key);
      if (f != cls->fieldSlots.end()) cache.field = f->second;
    }
  }
  if (cls && cls->script) {
    ScriptObject *o = obj.object()->scriptPart();
    if (cache.field >= 0) {
      Value &fv = o->fields[size_t(cache.field)];
      FieldInfo *fi = cls->fields[size_t(cache.field)];
      if (args.empty()) {
        fv = in.coerce(v, fi->type, site.loc, fi->name.c_str());
        return;
      }
      size_t element = FieldElement(in, site, fv, args);
      fv.array()->items[element] = in.coerce(v, fv.array()->element, site.loc, "array element");
      return;
    }
    if (!cls->host || obj.object() == o)
      in.raise(site.loc, "RuntimeException",
               cls->name + " has no property " + site.name + " to assign");
  }
  if (!cls || !cls->host)
    in.raise(site.loc, "RuntimeException", "object has no member " + site.name);
  try {
    const Value &hv = v;
    if (args.empty()) {
      if (!cache.propertyKnown) {
        cache.property = in.host.resolveProperty(cls->host, site.name);
        cache.propertyKnown = true;
      }
      if (HostProperty *p = cache.property) {
        if (!p->writable())
          in.raise(site.loc, "RuntimeException",
                   "property " + site.name + " of " + cls->name + " is read-only");
        p->set(obj, hv);
        return;
      }
    }
    ArgBuf all(args.size() + 1);
    for (size_t i = 0; i < args.size(); ++i) all[i] = args[i];
    all[args.size()] = hv;
    if (!cache.setter || !SameKey(in, all.span(), cache.argKey)) {
      cache.setter = in.host.resolveSetter(obj, site.name, all.span());
      ArgKey(in, all.span(), cache.argKey);
    }
    cache.setter->call(&obj, all.span());
  } catch (HostError &e) {
    in.raise(site.loc, e.exceptionClass, e.what());
  }
}

Value MemberExpr::eval(Interp &in, Frame &f) const {
  if (isSuper) {
    ArgBuf a(args.size());
    for (size_t i = 0; i < args.size(); ++i) a[i] = args[i]->eval(in, f);
    if (superTarget) return in.callFunction(superTarget, f.me, a.span(), loc);
    ClassInfo *cls = in.classOf(f.me);
    if (!cls || !cls->host || f.me.object() == f.fields)
      in.raise(loc, "RuntimeException", "no method " + name + " in the superclass");
    return CallHostMember(in, *this, cls, f.me, a.span(), &f);
  }
  Value obj = object->eval(in, f);
  // A method of a class written in host code, called on an object of the class this call site
  // resolved it for last: straight to the call (MemberGet makes the same one).
  // Likewise a member of a host object of the host class it resolved for last, its arguments
  // straight into their words when the method takes words.
  if (obj.kind == Kind::Object && cachedClass && obj.object()->cls == cachedClass) {
    if (cachedMethod && !cachedMethod->anyByRef) {
      EvaluatedArgs<8> a(args, in, f);
      return in.callFunction(cachedMethod, obj, a.span(), loc);
    }
    if (!cachedClass->script && cachedHost && words.callable == cachedHost)
      return CallHostWords<0>(in, *this, obj, f);
    if (!cachedClass->script && (cachedHost || cachedProperty)) {
      EvaluatedArgs<8> a(args, in, f);
      return CallHostMember(in, *this, cachedClass, obj, a.span(), f.slots ? &f : nullptr);
    }
  }
  EvaluatedArgs<8> a(args, in, f);
  return MemberGet(in, *this, obj, a.span(), f);
}

// --- statements -------------------------------------------------------------------------------

Flow RunBlock(Interp &in, Frame &f, const Block &b) {
  for (const auto &s : b) {
    Flow fl = s->exec(in, f);
    if (fl != Flow::Normal) return fl;
  }
  return Flow::Normal;
}

Flow DimStmt::exec(Interp &in, Frame &f) const {
  for (const DimItem &item : items) {
    LRef ref;
    item.target->lref(in, f, ref);
    if (item.init) {
      Value v = item.init->eval(in, f);
      // A number or Boolean of the variable's own kind is stored as it is.
      if (v.kind == item.type.kind && !item.type.array && !v.isRef())
        *ref.slot = std::move(v);
      else
        *ref.slot = in.coerce(v, item.type, item.loc, item.name.c_str());
    } else if (item.asNew) {
      ArgBuf a(item.newArgs.size());
      for (size_t i = 0; i < item.newArgs.size(); ++i) a[i] = item.newArgs[i]->eval(in, f);
      *ref.slot = in.construct(item.type.cls, a.span(), item.loc);
    } else {
      Value v = DefaultValue(item.type);
      if (item.size) {
        Value n = item.size->eval(in, f);
        if (!n.isNumber())
          in.raise(item.size->loc, "TypeMismatchException",
                   "the upper bound of " + item.name + " must be a number");
        int32_t ub = n.kind == Kind::Integer ? n.i : Truncate(n.toDouble());
        if (ub < -1)
          in.raise(item.size->loc, "OutOfBoundsException",
                   "negative upper bound " + std::to_string(ub) + " for array " + item.name);
        if (ub > (1 << 26))
          in.raise(item.size->loc, "OutOfBoundsException", "array " + item.name + " too large");
        v.array()->items.resize(size_t(ub + 1), DefaultValue(v.array()->element));
      }
      *ref.slot = std::move(v);
    }
  }
  return Flow::Normal;
}

Flow AssignStmt::exec(Interp &in, Frame &f) const {
  if (target->kind == EK::Local || target->kind == EK::Global) {
    Value v = value->eval(in, f);
    Value &slot = target->kind == EK::Local
                      ? f.slots[static_cast<LocalExpr &>(*target).slot]
                      : in.globals[size_t(static_cast<GlobalExpr &>(*target).slot)];
    if (v.kind == target->type.kind && !target->type.array && v.kind != Kind::Object)
      slot = std::move(v);
    else
      slot = in.coerce(v, target->type, loc, "variable");
    return Flow::Normal;
  }
  LRef ref;
  target->lref(in, f, ref);
  in.writeRef(ref, value->eval(in, f));
  return Flow::Normal;
}

namespace {

enum class Store : uint8_t { Integer, Double, IntegerToDouble, Boolean };

// An assignment to a variable of a sure kind that holds that kind already: only the payload
// changes. The bound statement is kept for its expressions.
template <EK Where, Store S>
struct UnboxedAssign final : Stmt {
  std::unique_ptr<AssignStmt> bound;
  int slot;
  const Expr *value;
  explicit UnboxedAssign(std::unique_ptr<AssignStmt> a)
      : Stmt(a->loc),
        bound(std::move(a)),
        slot(static_cast<const SlotExpr &>(*bound->target).slot),
        value(bound->value.get()) {}
  Flow exec(Interp &in, Frame &f) const override {
    if constexpr (S == Store::Integer) {
      int32_t v = value->evalInt(in, f);
      Place<Where>(in, f, slot).i = v;
    } else if constexpr (S == Store::Double) {
      double v = value->evalDouble(in, f);
      Place<Where>(in, f, slot).d = v;
    } else if constexpr (S == Store::IntegerToDouble) {
      double v = double(value->evalInt(in, f));
      Place<Where>(in, f, slot).d = v;
    } else {
      bool v = value->evalBool(in, f);
      Place<Where>(in, f, slot).b = v;
    }
    return Flow::Normal;
  }
};

template <Store S>
StmtPtr MakeAssign(std::unique_ptr<AssignStmt> a) {
  switch (a->target->kind) {
    case EK::Local:
      return std::make_unique<UnboxedAssign<EK::Local, S>>(std::move(a));
    case EK::Global:
      return std::make_unique<UnboxedAssign<EK::Global, S>>(std::move(a));
    default:
      return std::make_unique<UnboxedAssign<EK::Field, S>>(std::move(a));
  }
}

// Dim of one variable of a sure kind with a value of a sure kind that converts to it: the
// value stored unboxed. The variable may hold anything before (a slot is used again by each
// pass of a loop, and by variables of other blocks), so its kind is set too. The bound
// statement is kept for its expressions.
template <EK Where, Store S>
struct UnboxedDim final : Stmt {
  std::unique_ptr<DimStmt> bound;
  int slot;
  const Expr *value;
  explicit UnboxedDim(std::unique_ptr<DimStmt> d)
      : Stmt(d->loc),
        bound(std::move(d)),
        slot(static_cast<const SlotExpr &>(*bound->items[0].target).slot),
        value(bound->items[0].init.get()) {}
  Flow exec(Interp &in, Frame &f) const override {
    if constexpr (S == Store::Integer) {
      int32_t v = value->evalInt(in, f);
      Value &place = Cleared<Where>(in, f, slot);
      place.kind = Kind::Integer;
      place.i = v;
    } else if constexpr (S == Store::Double || S == Store::IntegerToDouble) {
      double v = S == Store::Double ? value->evalDouble(in, f) : double(value->evalInt(in, f));
      Value &place = Cleared<Where>(in, f, slot);
      place.kind = Kind::Double;
      place.d = v;
    } else {
      bool v = value->evalBool(in, f);
      Value &place = Cleared<Where>(in, f, slot);
      place.kind = Kind::Boolean;
      place.b = v;
    }
    return Flow::Normal;
  }
  template <EK W>
  static Value &Cleared(Interp &in, Frame &f, int slot) {
    Value &place = Place<W>(in, f, slot);
    if (place.isRef()) place = Value();
    return place;
  }
};

template <Store S>
StmtPtr MakeDim(std::unique_ptr<DimStmt> d) {
  if (d->items[0].target->kind == EK::Local)
    return std::make_unique<UnboxedDim<EK::Local, S>>(std::move(d));
  return std::make_unique<UnboxedDim<EK::Global, S>>(std::move(d));
}

}  // namespace

StmtPtr TypedDim(StmtPtr s) {
  auto &d = static_cast<DimStmt &>(*s);
  if (d.items.size() != 1) return s;
  const DimItem &item = d.items[0];
  if (!item.init || item.asNew || item.size || !item.target) return s;
  if (item.target->kind != EK::Local && item.target->kind != EK::Global) return s;
  Kind t = SureKind(item.type), v = item.init->sure;
  std::unique_ptr<DimStmt> owned(static_cast<DimStmt *>(s.release()));
  if (t == Kind::Integer && v == Kind::Integer) return MakeDim<Store::Integer>(std::move(owned));
  if (t == Kind::Double && v == Kind::Double) return MakeDim<Store::Double>(std::move(owned));
  if (t == Kind::Double && v == Kind::Integer)
    return MakeDim<Store::IntegerToDouble>(std::move(owned));
  if (t == Kind::Boolean && v == Kind::Boolean) return MakeDim<Store::Boolean>(std::move(owned));
  return owned;
}

StmtPtr TypedAssign(StmtPtr s) {
  auto &a = static_cast<AssignStmt &>(*s);
  EK where = a.target->kind;
  if (where != EK::Local && where != EK::Global && where != EK::Field) return s;
  Kind t = a.target->sure, v = a.value->sure;
  std::unique_ptr<AssignStmt> owned(static_cast<AssignStmt *>(s.release()));
  if (t == Kind::Integer && v == Kind::Integer) return MakeAssign<Store::Integer>(std::move(owned));
  if (t == Kind::Double && v == Kind::Double) return MakeAssign<Store::Double>(std::move(owned));
  if (t == Kind::Double && v == Kind::Integer)
    return MakeAssign<Store::IntegerToDouble>(std::move(owned));
  if (t == Kind::Boolean && v == Kind::Boolean) return MakeAssign<Store::Boolean>(std::move(owned));
  return owned;
}

Flow ExprStmt::exec(Interp &in, Frame &f) const {
  expr->eval(in, f);
  return Flow::Normal;
}

namespace {

// An unboxed argument of a word call into its word, read in place from its variable or from its
// expression.
template <WordArgs::How H, WordArgs::From F>
void FillWord(Interp &in, Frame &f, const WordArgs::Arg &a, intptr_t &word) {
  using How = WordArgs::How;
  using From = WordArgs::From;
  const Value *place = nullptr;
  if constexpr (F == From::Local) place = &f.slots[a.slot];
  if constexpr (F == From::Global) place = &in.globals[size_t(a.slot)];
  if constexpr (H == How::Integer || H == How::IntegerToSingle || H == How::IntegerToDouble) {
    const int32_t v = F == From::Expression ? a.expr->evalInt(in, f) : place->i;
    if constexpr (H == How::Integer) word = intptr_t(uint32_t(v));
    if constexpr (H == How::IntegerToSingle) {
      const float x = float(double(v));
      std::memcpy(&word, &x, sizeof x);
    }
    if constexpr (H == How::IntegerToDouble) {
      const double x = double(v);
      std::memcpy(&word, &x, sizeof x);
    }
  } else if constexpr (H == How::DoubleToSingle || H == How::Double) {
    const double v = F == From::Expression ? a.expr->evalDouble(in, f) : place->d;
    if constexpr (H == How::DoubleToSingle) {
      const float x = float(v);
      std::memcpy(&word, &x, sizeof x);
    } else {
      std::memcpy(&word, &v, sizeof v);
    }
  } else if constexpr (H == How::Boolean) {
    word = (F == From::Expression ? a.expr->evalBool(in, f) : place->b) ? 1 : 0;
  }
}

template <EK Where>
struct HostWordCallStmt final : Stmt {
  std::unique_ptr<ExprStmt> bound;
  const MemberExpr *site;
  int slot;  // of the receiver
  explicit HostWordCallStmt(std::unique_ptr<ExprStmt> s)
      : Stmt(s->loc),
        bound(std::move(s)),
        site(static_cast<const MemberExpr *>(bound->expr.get())),
        slot(static_cast<const SlotExpr &>(*site->object).slot) {}

  Flow exec(Interp &in, Frame &f) const override {
    using How = WordArgs::How;
    const MemberExpr &m = *site;
    // Held for the call, as the general path holds it: the call may run handlers that assign
    // the variable.
    const Value obj = Place<Where>(in, f, slot);
    if (obj.kind != Kind::Object || !m.cachedClass || obj.object()->cls != m.cachedClass ||
        m.cachedClass->script || m.cachedMethod || !m.cachedHost ||
        m.words.callable != m.cachedHost) [[unlikely]] {
      m.eval(in, f);
      return Flow::Normal;
    }
    if (!m.words.unboxed) {  // an argument of no sure kind: what the expression itself runs
      CallHostWords<1>(in, m, obj, f);
      return Flow::Normal;
    }
    intptr_t *words = m.words.frame;
    using From = WordArgs::From;
    for (const WordArgs::Arg &a : m.words.args) {
      intptr_t &word = words[a.word];
      switch (a.fill) {
#define QOR_FILL(H)                                             \
  case WordArgs::FillCode(How::H, From::Expression):            \
    FillWord<How::H, From::Expression>(in, f, a, word);         \
    break;                                                      \
  case WordArgs::FillCode(How::H, From::Local):                 \
    FillWord<How::H, From::Local>(in, f, a, word);              \
    break;                                                      \
  case WordArgs::FillCode(How::H, From::Global):                \
    FillWord<How::H, From::Global>(in, f, a, word);             \
    break;
        QOR_FILL(Integer)
        QOR_FILL(IntegerToSingle)
        QOR_FILL(IntegerToDouble)
        QOR_FILL(DoubleToSingle)
        QOR_FILL(Double)
        QOR_FILL(Boolean)
#undef QOR_FILL
        default:
          break;  // How::Value: not in an unboxed plan
      }
    }
    try {
      m.cachedHost->runWords(obj, words);
    } catch (HostError &e) {
      in.raise(m.loc, e.exceptionClass, e.what());
    }
    return Flow::Normal;
  }
};

}  // namespace

StmtPtr TypedCallStatement(StmtPtr s) {
  auto &st = static_cast<ExprStmt &>(*s);
  if (st.expr->kind != EK::Member) return s;
  const auto &m = static_cast<const MemberExpr &>(*st.expr);
  if (m.isSuper || (m.object->kind != EK::Local && m.object->kind != EK::Global)) return s;
  // An object of a class written in host code has no host methods of its own to call so.
  const VarType &t = m.object->type;
  if (m.object->typeKnown && !t.array && t.kind == Kind::Object && t.cls && t.cls->script)
    return s;
  std::unique_ptr<ExprStmt> owned(static_cast<ExprStmt *>(s.release()));
  if (m.object->kind == EK::Local)
    return std::make_unique<HostWordCallStmt<EK::Local>>(std::move(owned));
  return std::make_unique<HostWordCallStmt<EK::Global>>(std::move(owned));
}

Flow IfStmt::exec(Interp &in, Frame &f) const {
  for (const auto &[cond, body] : branches) {
    if (cond->sure == Kind::Boolean) {
      if (cond->evalBool(in, f)) return RunBlock(in, f, body);
      continue;
    }
    Value c = cond->eval(in, f);
    if (c.kind != Kind::Boolean)
      in.raise(cond->loc, "TypeMismatchException",
               "If needs a Boolean condition, not " + Describe(c));
    if (c.b) return RunBlock(in, f, body);
  }
  return RunBlock(in, f, otherwise);
}

namespace {

struct SureIfStmt final : Stmt {
  std::unique_ptr<IfStmt> bound;
  explicit SureIfStmt(std::unique_ptr<IfStmt> s) : Stmt(s->loc), bound(std::move(s)) {}
  Flow exec(Interp &in, Frame &f) const override {
    for (const auto &[cond, body] : bound->branches)
      if (cond->evalBool(in, f)) return RunBlock(in, f, body);
    return RunBlock(in, f, bound->otherwise);
  }
};

// If ... Then ... [Else ...] End If: one condition.
struct SureIfElseStmt final : Stmt {
  std::unique_ptr<IfStmt> bound;
  const Expr *cond;
  const Block *then, *otherwise;
  const Stmt *thenOnly, *otherwiseOnly;  // the block's one statement, if it has one alone
  explicit SureIfElseStmt(std::unique_ptr<IfStmt> s)
      : Stmt(s->loc),
        bound(std::move(s)),
        cond(bound->branches[0].first.get()),
        then(&bound->branches[0].second),
        otherwise(&bound->otherwise),
        thenOnly(then->size() == 1 ? (*then)[0].get() : nullptr),
        otherwiseOnly(otherwise->size() == 1 ? (*otherwise)[0].get() : nullptr) {}
  Flow exec(Interp &in, Frame &f) const override {
    const bool taken = cond->evalBool(in, f);
    if (const Stmt *only = taken ? thenOnly : otherwiseOnly) return only->exec(in, f);
    return RunBlock(in, f, taken ? *then : *otherwise);
  }
};

}  // namespace

StmtPtr TypedIf(StmtPtr s) {
  auto &i = static_cast<IfStmt &>(*s);
  for (const auto &branch : i.branches)
    if (branch.first->sure != Kind::Boolean) return s;
  std::unique_ptr<IfStmt> owned(static_cast<IfStmt *>(s.release()));
  if (owned->branches.size() == 1) return std::make_unique<SureIfElseStmt>(std::move(owned));
  return std::make_unique<SureIfStmt>(std::move(owned));
}

// The one way a loop ends early: after each pass of its body, the flow that the body gave decides.
// A Continue of this loop (or a bare Continue) goes on with the next pass; an Exit of this loop
// (or a bare Exit) ends it, and the loop statement gives Normal; anything else (Return, an Exit
// or Continue of an enclosing loop of another kind) ends it and is given on outward.
// Runs one pass of a loop's body; when the loop ends, what the loop statement gives.
static std::optional<Flow> PassEndsLoop(Interp &in, Frame &f, const Block &body, LoopKind kind) {
  Flow fl = RunBlock(in, f, body);
  if (fl == Flow::Normal || fl == kind.next || fl == Flow::ContinueAny) return std::nullopt;
  return fl == kind.exit || fl == Flow::ExitAny ? Flow::Normal : fl;
}

Flow ForStmt::exec(Interp &in, Frame &f) const {
  LRef ref;
  var->lref(in, f, ref);
  Value *slot = ref.slot;
  const VarType &vt = *ref.type;
  *slot = in.coerce(start->eval(in, f), vt, start->loc, "the loop counter");
  Value stepValue = step ? step->eval(in, f) : Value::Integer(1);
  if (!stepValue.isNumber()) in.raise(step->loc, "TypeMismatchException", "Step needs a number");
  if (vt.kind == Kind::Integer) {
    int64_t st = stepValue.kind == Kind::Integer ? stepValue.i : Truncate(stepValue.toDouble());
    if (down) st = -st;
    // A literal end reads the same at every pass.
    const bool constantEnd = end->kind == EK::Literal && end->sure == Kind::Integer;
    const double constantEndValue = constantEnd ? double(end->evalInt(in, f)) : 0;
    for (;;) {
      double endv;
      if (constantEnd) {
        endv = constantEndValue;
      } else if (end->sure == Kind::Integer || end->sure == Kind::Double) {
        endv = end->evalNumber(in, f);
      } else {
        Value e = end->eval(in, f);
        if (!e.isNumber())
          in.raise(end->loc, "TypeMismatchException", "a For loop's end must be a number");
        endv = e.toDouble();
      }
      if (slot->kind != Kind::Integer) *slot = in.coerce(*slot, vt, loc, "the loop counter");
      int64_t cur = slot->i;
      if (st >= 0 ? double(cur) > endv : double(cur) < endv) break;
      if (auto out = PassEndsLoop(in, f, body, kForLoop)) return *out;
      int64_t next = int64_t(slot->i) + st;
      if (next > INT32_MAX || next < INT32_MIN)
        break;  // the counter cannot pass the end without overflowing
      if (slot->kind == Kind::Integer)
        slot->i = int32_t(next);
      else
        *slot = Value::Integer(int32_t(next));
    }
    return Flow::Normal;
  }
  double st = stepValue.toDouble();
  if (down) st = -st;
  for (;;) {
    Value e = end->eval(in, f);
    if (!e.isNumber())
      in.raise(end->loc, "TypeMismatchException", "a For loop's end must be a number");
    double cur = slot->toDouble(), endv = e.toDouble();
    if (st >= 0 ? cur > endv : cur < endv) break;
    if (auto out = PassEndsLoop(in, f, body, kForLoop)) return *out;
    *slot = in.coerce(Value::Double(slot->toDouble() + st), vt, loc, "the loop counter");
  }
  return Flow::Normal;
}

namespace {

template <EK Where>
struct IntegerForStmt final : Stmt {
  std::unique_ptr<ForStmt> bound;
  int slot;
  int64_t step;  // with Down To's sign
  bool constantEnd;
  int32_t endValue = 0;
  explicit IntegerForStmt(std::unique_ptr<ForStmt> s)
      : Stmt(s->loc),
        bound(std::move(s)),
        slot(static_cast<const SlotExpr &>(*bound->var).slot),
        step(bound->step ? static_cast<const LiteralExpr &>(*bound->step).value.i : 1),
        constantEnd(bound->end->kind == EK::Literal) {
    if (bound->down) step = -step;
    if (constantEnd) endValue = static_cast<const LiteralExpr &>(*bound->end).value.i;
  }
  Flow exec(Interp &in, Frame &f) const override {
    const ForStmt &s = *bound;
    const VarType &vt = s.var->type;
    Value *counter = &Place<Where>(in, f, slot);
    *counter = in.coerce(s.start->eval(in, f), vt, s.start->loc, "the loop counter");
    for (;;) {
      const int32_t end = constantEnd ? endValue : s.end->evalInt(in, f);
      if (counter->kind != Kind::Integer) *counter = in.coerce(*counter, vt, loc, "the loop counter");
      const int32_t cur = counter->i;
      if (step >= 0 ? cur > end : cur < end) break;
      for (const StmtPtr &st : s.body) {
        const Flow fl = st->exec(in, f);
        if (fl == Flow::Normal) [[likely]]
          continue;
        if (fl == Flow::ContinueFor || fl == Flow::ContinueAny) break;
        return fl == Flow::ExitFor || fl == Flow::ExitAny ? Flow::Normal : fl;
      }
      const int64_t next = int64_t(counter->i) + step;
      if (next > INT32_MAX || next < INT32_MIN)
        break;  // the counter cannot pass the end without overflowing
      if (counter->kind == Kind::Integer)
        counter->i = int32_t(next);
      else
        *counter = Value::Integer(int32_t(next));
    }
    return Flow::Normal;
  }
};

}  // namespace

StmtPtr TypedFor(StmtPtr s) {
  auto &fs = static_cast<ForStmt &>(*s);
  const Expr &var = *fs.var;
  if ((var.kind != EK::Local && var.kind != EK::Global) || var.sure != Kind::Integer) return s;
  if (fs.step && (fs.step->kind != EK::Literal || fs.step->sure != Kind::Integer)) return s;
  if (fs.end->sure != Kind::Integer) return s;
  std::unique_ptr<ForStmt> owned(static_cast<ForStmt *>(s.release()));
  if (var.kind == EK::Local) return std::make_unique<IntegerForStmt<EK::Local>>(std::move(owned));
  return std::make_unique<IntegerForStmt<EK::Global>>(std::move(owned));
}

Flow ForEachStmt::exec(Interp &in, Frame &f) const {
  Value coll = collection->eval(in, f);
  if (coll.kind != Kind::Array) {
    if (coll.isNil()) in.raise(collection->loc, "NilObjectException", "For Each over Nil");
    in.raise(collection->loc, "TypeMismatchException",
             "For Each needs an array, not " + Describe(coll));
  }
  ArrayData *a = coll.array();
  for (size_t i = 0; i < a->items.size(); ++i) {
    LRef ref;
    var->lref(in, f, ref);
    in.writeRef(ref, a->items[i]);
    if (auto out = PassEndsLoop(in, f, body, kForLoop)) return *out;
  }
  return Flow::Normal;
}

Flow WhileStmt::exec(Interp &in, Frame &f) const {
  for (;;) {
    if (cond->sure == Kind::Boolean) {
      if (!cond->evalBool(in, f)) break;
    } else {
      Value c = cond->eval(in, f);
      if (c.kind != Kind::Boolean)
        in.raise(cond->loc, "TypeMismatchException",
                 "While needs a Boolean condition, not " + Describe(c));
      if (!c.b) break;
    }
    if (auto out = PassEndsLoop(in, f, body, kWhileLoop)) return *out;
  }
  return Flow::Normal;
}

Flow DoStmt::exec(Interp &in, Frame &f) const {
  auto test = [&](const ExprPtr &e, bool until) {
    Value c = e->eval(in, f);
    if (c.kind != Kind::Boolean)
      in.raise(e->loc, "TypeMismatchException",
               "Do/Loop needs a Boolean condition, not " + Describe(c));
    return until ? !c.b : c.b;  // true: go on
  };
  for (;;) {
    if (preCond && !test(preCond, preUntil)) break;
    if (auto out = PassEndsLoop(in, f, body, kDoLoop)) return *out;
    if (postCond && !test(postCond, postUntil)) break;
  }
  return Flow::Normal;
}

Flow SelectStmt::exec(Interp &in, Frame &f) const {
  Value s = subject->eval(in, f);
  for (const auto &[tests, body] : cases) {
    for (const CaseTest &t : tests) {
      bool hit;
      try {
        Value a = t.a->eval(in, f);
        if (t.kind == CaseTest::Equal)
          hit = ValuesEqual(s, a);
        else if (t.kind == CaseTest::Compare)
          hit = Arith(t.op, s, a).b;
        else
          hit = CompareValues(s, a) >= 0 && CompareValues(s, t.b->eval(in, f)) <= 0;
      } catch (HostError &e) {
        in.raise(t.a->loc, e.exceptionClass, e.what());
      }
      if (hit) return RunBlock(in, f, body);
    }
  }
  return RunBlock(in, f, otherwise);
}

Flow ReturnStmt::exec(Interp &in, Frame &f) const {
  if (value) f.result = in.coerce(value->eval(in, f), function->result, value->loc, "the result");
  return Flow::Return;
}

Flow TryStmt::exec(Interp &in, Frame &f) const {
  Flow fl = Flow::Normal;
  try {
    fl = RunBlock(in, f, body);
  } catch (ScriptThrow &t) {
    const CatchClause *hit = nullptr;
    for (const CatchClause &c : catches)
      if (c.cls && in.isA(t.exception, c.cls)) {
        hit = &c;
        break;
      }
    if (!hit) {
      RunBlock(in, f, finally);
      throw;
    }
    Value exception = t.exception;
    try {
      if (hit->target) {
        LRef ref;
        hit->target->lref(in, f, ref);
        in.writeRef(ref, exception);
      }
      fl = RunBlock(in, f, hit->body);
    } catch (ScriptThrow &) {
      RunBlock(in, f, finally);
      throw;
    }
  }
  Flow after = RunBlock(in, f, finally);
  return after != Flow::Normal ? after : fl;
}

Flow RaiseStmt::exec(Interp &in, Frame &f) const {
  Value v = value->eval(in, f);
  if (v.isNil()) in.raise(loc, "NilObjectException", "Raise of Nil");
  auto it = in.prog.classByName.find("runtimeexception");
  if (v.kind != Kind::Object || !in.isA(v, it->second))
    in.raise(loc, "TypeMismatchException", "Raise needs a RuntimeException, not " + Describe(v));
  throw ScriptThrow{v, loc};
}

Flow RedimStmt::exec(Interp &in, Frame &f) const {
  Value a = array->eval(in, f);
  if (a.kind != Kind::Array)
    in.raise(loc, a.isNil() ? "NilObjectException" : "TypeMismatchException",
             "Redim needs an array");
  Value n = size->eval(in, f);
  if (!n.isNumber())
    in.raise(size->loc, "TypeMismatchException", "the upper bound must be a number");
  int32_t ub = n.kind == Kind::Integer ? n.i : Truncate(n.toDouble());
  if (ub < -1)
    in.raise(size->loc, "OutOfBoundsException", "negative upper bound " + std::to_string(ub));
  if (ub > (1 << 26)) in.raise(size->loc, "OutOfBoundsException", "array too large");
  ArrayData *d = a.array();
  d->items.resize(size_t(ub + 1), DefaultValue(d->element));
  return Flow::Normal;
}

}  // namespace qorbasic
