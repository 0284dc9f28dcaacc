// Calling registered functions exactly as their declarations say. Each declaration gets one
// prepared call interface (CallPlan), made once and kept with the method: on x86-64 a call whose
// arguments all fit in registers is made directly, any other through libffi.
#include <ffi.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "Internal.h"

namespace qorrt {

// Where the System V x86-64 convention puts a scalar argument: the next general register
// (integers, Booleans, colours, pointers) or the next vector register (Single, Double), each
// kind counted on its own. A call whose arguments all fit in registers needs no libffi: the
// runtime loads every register and calls the function as if it took six words and eight doubles
// (a callee reads only the registers its own parameters occupy, a Single from the low half of
// its vector register). libffi's ffi_call classifies every argument again on each call, which
// is most of the cost of a short plug-in method.
#if defined(__x86_64__) && defined(__linux__)
#define QOR_DIRECT_CALLS 1
constexpr int kGeneralRegisters = 6;
constexpr int kVectorRegisters = 8;
#else
#define QOR_DIRECT_CALLS 0
#endif

enum class ResultRegister : uint8_t { General, Single, Double };

struct CallPlan {
  ffi_cif cif;
  std::vector<ffi_type *> argTypes;
  int leading = 0;  // self and/or the accessor's param word before the parameters
  bool hasSelf = false;
  bool hasAccessorParam = false;
  std::vector<Param> params;  // declared parameters (for a setter, the new value last)
  Type result;
  bool anyByref = false;
  // What each call reads of a declared parameter, packed: its kind, whether it is a plain value
  // (neither byref nor an array) and, for a direct call, its register.
  struct Argument {
    TypeKind kind;
    bool plain;
    uint8_t reg;
  };
  std::vector<Argument> arguments;
  // The direct call, when every argument travels in a register (each argument's reg: vector
  // registers numbered after the general ones).
  bool direct = false;
  ResultRegister resultRegister = ResultRegister::General;
  // Each parameter's register, when the call is direct and every parameter is a number, a
  // Boolean, a colour or an object passed by value (empty otherwise).
  std::vector<uint8_t> places;
};

namespace {

// One argument or variable, wide enough for every declared type.
union Slot {
  int32_t i;
  float f;
  double d;
  uint8_t b;
  uint32_t c;
  void *p;
  intptr_t word;
  ffi_arg ret;
};

std::shared_ptr<CallPlan> preparePlan(std::shared_ptr<CallPlan> plan) {
  if (plan->hasSelf) plan->argTypes.push_back(&ffi_type_pointer);
  if (plan->hasAccessorParam) plan->argTypes.push_back(&ffi_type_sint64);
  plan->leading = int(plan->argTypes.size());
  for (const Param &p : plan->params) plan->argTypes.push_back(ffiTypeOf(p.type, p.byref));
  if (ffi_prep_cif(&plan->cif, FFI_DEFAULT_ABI, unsigned(plan->argTypes.size()),
                   ffiTypeOf(plan->result, false), plan->argTypes.data()) != FFI_OK)
    raiseLoadError("cannot prepare a call interface");
  for (const Param &p : plan->params) {
    plan->anyByref |= p.byref;
    plan->arguments.push_back({p.type.kind, !p.byref && !p.type.isArray, 0});
  }
#if QOR_DIRECT_CALLS
  auto inVector = [](const Type &t, bool byref) {
    return !byref && !t.isArray && (t.kind == TypeKind::Single || t.kind == TypeKind::Double);
  };
  int general = plan->leading, vector = 0;
  for (size_t i = 0; i < plan->params.size(); ++i) {
    const Param &p = plan->params[i];
    plan->arguments[i].reg =
        inVector(p.type, p.byref) ? uint8_t(kGeneralRegisters + vector++) : uint8_t(general++);
  }
  plan->direct = general <= kGeneralRegisters && vector <= kVectorRegisters;
  bool inWords = plan->direct;
  for (const CallPlan::Argument &a : plan->arguments)
    inWords = inWords && a.plain && a.kind != TypeKind::String;
  if (inWords)
    for (const CallPlan::Argument &a : plan->arguments) plan->places.push_back(a.reg);
  plan->resultRegister =
      inVector(plan->result, false)
          ? plan->result.kind == TypeKind::Single ? ResultRegister::Single : ResultRegister::Double
          : ResultRegister::General;
#endif
  return plan;
}

int numericCost(TypeKind have, TypeKind want) {
  if (have == want) return 0;
  bool haveNum = have == TypeKind::Integer || have == TypeKind::Single || have == TypeKind::Double;
  if (!haveNum) return -1;
  switch (want) {
    case TypeKind::Single:
    case TypeKind::Double:
      return have == TypeKind::Integer ? 2 : 1;
    case TypeKind::Integer:
      return 3;  // truncates
    default:
      return -1;
  }
}

TypeKind kindOfValue(ValueKind k) {
  switch (k) {
    case ValueKind::Integer:
      return TypeKind::Integer;
    case ValueKind::Single:
      return TypeKind::Single;
    case ValueKind::Double:
      return TypeKind::Double;
    case ValueKind::Boolean:
      return TypeKind::Boolean;
    case ValueKind::Color:
      return TypeKind::Color;
    case ValueKind::String:
      return TypeKind::String;
    default:
      return TypeKind::Object;
  }
}

// How far an object's class is from the declared class: 0 exact, more for each level up.
int objectCost(const Class *have, const Type &want) {
  if (want.isAnyObject()) return 8;
  const Class *target = classForType(want);
  if (!target) return -1;
  int depth = 0;
  for (const Class *c = have; c; c = c->superclass(), ++depth)
    if (c == target) return depth;
  return -1;
}

int arrayCost(const Array &a, const Type &want) {
  const Type &elem = a.elementType();
  if (elem.kind != want.kind) return -1;
  if (want.kind != TypeKind::Object) return 0;
  if (want.isAnyObject()) return 8;
  const Class *have = classForType(elem);
  return have ? objectCost(have, Type::object(want.className)) : -1;
}

}  // namespace

// The libffi type of a declared parameter or result, for calls and event closures alike.
ffi_type *ffiTypeOf(const Type &t, bool byref) {
  if (byref || t.isArray) return &ffi_type_pointer;
  switch (t.kind) {
    case TypeKind::Void:
      return &ffi_type_void;
    case TypeKind::Integer:
      return &ffi_type_sint32;
    case TypeKind::Single:
      return &ffi_type_float;
    case TypeKind::Double:
      return &ffi_type_double;
    case TypeKind::Boolean:
      return &ffi_type_uint8;
    case TypeKind::Color:
      return &ffi_type_uint32;
    case TypeKind::String:
    case TypeKind::Object:
      return &ffi_type_pointer;
  }
  return &ffi_type_pointer;
}

const Class *classForType(const Type &t) {
  Runtime::State *s = currentState();
  if (!s || t.kind != TypeKind::Object) return nullptr;
  auto it = s->classesByName.find(lowercase(t.className));
  return it == s->classesByName.end() ? nullptr : it->second;
}

size_t fieldWidth(const Type &t) {
  if (t.isArray) return sizeof(void *);
  switch (t.kind) {
    case TypeKind::Boolean:
      return 1;
    case TypeKind::Integer:
    case TypeKind::Single:
    case TypeKind::Color:
      return 4;
    case TypeKind::Double:
      return 8;
    default:
      return sizeof(void *);
  }
}

int conversionCost(const Value &v, const Type &t, bool byref) {
  if (byref) {
    if (v.kind() != ValueKind::Ref) return -1;
    const Value &target = *v.refTarget();
    if (target.kind() == ValueKind::Nil) return 0;  // an unset variable takes the declared type
    if (t.isArray)
      return target.kind() == ValueKind::Array &&
                     target.asArray().elementType() == Type{t.kind, t.className, false}
                 ? 0
                 : -1;
    if (t.kind == TypeKind::Object) {
      if (target.kind() != ValueKind::Object) return -1;
      if (target.isNil()) return 0;
      // A byref object variable must be of the declared class exactly or a subclass.
      return objectCost(target.asObject().cls(), t);
    }
    return kindOfValue(target.kind()) == t.kind && target.kind() != ValueKind::Object ? 0 : -1;
  }
  // A variable passed where a value is declared is read, as a compiler passes it by value.
  // (One more than the value itself, so that a byref declaration wins for a variable.)
  if (v.kind() == ValueKind::Ref) {
    int c = conversionCost(*v.refTarget(), t, false);
    return c < 0 ? c : c + 1;
  }
  if (t.isArray) {
    if (v.isNil()) return 1;
    return v.kind() == ValueKind::Array ? arrayCost(v.asArray(), t) : -1;
  }
  switch (t.kind) {
    case TypeKind::Void:
      return -1;
    case TypeKind::Integer:
    case TypeKind::Single:
    case TypeKind::Double:
      if (v.kind() == ValueKind::Nil || v.kind() > ValueKind::Color) return -1;
      return numericCost(kindOfValue(v.kind()), t.kind);
    case TypeKind::Boolean:
      return v.kind() == ValueKind::Boolean ? 0 : -1;
    case TypeKind::Color:
      return v.kind() == ValueKind::Color ? 0 : -1;
    case TypeKind::String:
      if (v.kind() == ValueKind::String) return 0;
      return v.kind() == ValueKind::Nil ? 1 : -1;
    case TypeKind::Object:
      if (v.isNil() && (v.kind() == ValueKind::Nil || v.kind() == ValueKind::Object)) return 1;
      if (v.kind() != ValueKind::Object) return -1;
      return objectCost(v.asObject().cls(), t);
  }
  return -1;
}

// A number for a numeric slot: numbers and colours convert, a Boolean is a type mismatch.
double numberFor(const Value &v, const char *wanted) {
  if (v.kind() == ValueKind::Boolean)
    raiseCallError(std::string("expected ") + wanted + ", got " + v.typeName() + " " + v.describe(),
                   CallError::Kind::TypeMismatch);
  return v.toNumber();
}

// Writes a value into a raw slot of the type's width. retainReference: the slot keeps its own
// reference to a string, object or array (variables and fields); otherwise it borrows.
void writeSlot(void *slot, const Type &t, const Value &v, bool retainReference) {
  if (t.isArray) {
    void *a = v.isNil() ? nullptr : v.asArray().raw();
    if (retainReference) lockArray(a);
    std::memcpy(slot, &a, sizeof a);
    return;
  }
  switch (t.kind) {
    case TypeKind::Void:
      return;
    case TypeKind::Integer: {
      int32_t i = 0;
      if (v.kind() == ValueKind::Integer) {
        i = v.asInteger();
      } else if (v.kind() != ValueKind::Nil) {
        double d =
            std::trunc(numberFor(v, "Integer"));  // clamped: out-of-range doubles do not wrap
        i = d >= 2147483647.0    ? INT32_MAX
            : d <= -2147483648.0 ? INT32_MIN
            : std::isnan(d)      ? 0
                                 : int32_t(d);
      }
      std::memcpy(slot, &i, 4);
      return;
    }
    case TypeKind::Single: {
      float f = v.kind() == ValueKind::Single ? v.asSingle()
                : v.kind() == ValueKind::Nil  ? 0.f
                                              : float(numberFor(v, "Single"));
      std::memcpy(slot, &f, 4);
      return;
    }
    case TypeKind::Double: {
      double d = v.kind() == ValueKind::Double ? v.asDouble()
                 : v.kind() == ValueKind::Nil  ? 0.0
                                               : numberFor(v, "Double");
      std::memcpy(slot, &d, 8);
      return;
    }
    case TypeKind::Boolean: {
      uint8_t b = v.kind() == ValueKind::Nil ? 0 : v.asBoolean() ? 1 : 0;
      std::memcpy(slot, &b, 1);
      return;
    }
    case TypeKind::Color: {
      uint32_t c = v.kind() == ValueKind::Nil ? 0 : v.asColor();
      std::memcpy(slot, &c, 4);
      return;
    }
    case TypeKind::String: {
      void *s = v.asString().raw();
      if (retainReference) lockString(s);
      std::memcpy(slot, &s, sizeof s);
      return;
    }
    case TypeKind::Object: {
      void *o = v.asObject().raw();
      if (retainReference) lockObject(o);
      std::memcpy(slot, &o, sizeof o);
      return;
    }
  }
}

// A value of type T in a slot that may not be aligned for it.
template <class T>
T loadSlot(const void *slot) {
  T v;
  std::memcpy(&v, slot, sizeof v);
  return v;
}

// Reads a raw slot. adoptReference: the slot's reference passes to the value; otherwise the
// value takes one of its own.
Value readSlot(const void *slot, const Type &t, bool adoptReference) {
  if (t.isArray) {
    void *a = loadSlot<void *>(slot);
    if (!a) return Value();
    Array arr = Array::retain(a);
    if (adoptReference) unlockArray(a);
    return Value(std::move(arr));
  }
  switch (t.kind) {
    case TypeKind::Void:
      return Value();
    case TypeKind::Integer:
      return Value(loadSlot<int32_t>(slot));
    case TypeKind::Single:
      return Value(loadSlot<float>(slot));
    case TypeKind::Double:
      return Value(loadSlot<double>(slot));
    case TypeKind::Boolean:
      return Value(loadSlot<uint8_t>(slot) != 0);
    case TypeKind::Color:
      return Value::color(loadSlot<uint32_t>(slot));
    case TypeKind::String: {
      void *s = loadSlot<void *>(slot);
      if (!s) return Value(String());
      return Value(adoptReference ? String::adopt(s) : String::retain(s));
    }
    case TypeKind::Object: {
      void *o = loadSlot<void *>(slot);
      if (!o) return Value(Object());
      return Value(adoptReference ? Object::adopt(o) : Object::retain(o));
    }
  }
  return Value();
}

std::shared_ptr<CallPlan> makeMethodPlan(const Declaration &d, bool hasSelf) {
  auto plan = std::make_shared<CallPlan>();
  plan->hasSelf = hasSelf;
  plan->params = d.params;
  plan->result = d.result;
  return preparePlan(std::move(plan));
}

std::shared_ptr<CallPlan> makeMethodSetterPlan(const Declaration &d, bool hasSelf) {
  auto plan = std::make_shared<CallPlan>();
  plan->hasSelf = hasSelf;
  plan->params = d.params;
  plan->params.push_back(Param{"value", d.result, false});
  return preparePlan(std::move(plan));
}

std::shared_ptr<CallPlan> makeGetterPlan(const Type &t) {
  auto plan = std::make_shared<CallPlan>();
  plan->hasSelf = true;
  plan->hasAccessorParam = true;
  plan->result = t;
  return preparePlan(std::move(plan));
}

std::shared_ptr<CallPlan> makeSetterPlan(const Type &t) {
  auto plan = std::make_shared<CallPlan>();
  plan->hasSelf = true;
  plan->hasAccessorParam = true;
  plan->params.push_back(Param{"value", t, false});
  return preparePlan(std::move(plan));
}

namespace {

// Gives back the references the byref variables converted so far took.
void releaseVariables(const CallPlan &plan, Slot *vars, size_t converted) {
  for (size_t i = 0; i < converted; ++i)
    if (plan.params[i].byref) (void)readSlot(&vars[i], plan.params[i].type, true);
}

[[noreturn]] void raiseConversionError(const Error &e, const Declaration *forMessages) {
  auto *call = dynamic_cast<const CallError *>(&e);
  raiseCallError((forMessages ? forMessages->text + ": " : std::string()) + e.what(),
                 call ? call->kind() : CallError::Kind::Other);
}

// Writes argument i into its slot (by value) or its variable (byref, the slot then pointing at
// the variable). The slot is zeroed first so that a narrow value reads as a whole register.
inline void convertArgument(const CallPlan &plan, size_t i, const Value &arg, Slot &slot,
                            Slot &var) {
  const CallPlan::Argument &a = plan.arguments[i];
  slot.word = 0;
  // A value of exactly the declared kind needs no conversion.
  if (a.plain) {
    switch (a.kind) {
      case TypeKind::Single:
        if (const float *f = arg.getIf<float>()) {
          slot.f = *f;
          return;
        }
        break;
      case TypeKind::Double:
        if (const double *d = arg.getIf<double>()) {
          slot.d = *d;
          return;
        }
        break;
      case TypeKind::Integer:
        if (const int32_t *n = arg.getIf<int32_t>()) {
          slot.i = *n;
          return;
        }
        break;
      case TypeKind::Object:
        if (const Object *o = arg.getIf<Object>()) {
          slot.p = o->raw();
          return;
        }
        break;
      default:
        break;
    }
  }
  const Param &p = plan.params[i];
  if (p.byref) {
    var.word = 0;
    writeSlot(&var, p.type, *arg.refTarget(), true);
    slot.p = &var;
  } else {
    writeSlot(&slot, p.type, arg.kind() == ValueKind::Ref ? *arg.refTarget() : arg, false);
  }
}

#if QOR_DIRECT_CALLS
using Word = intptr_t;
template <class R>
using DirectFunction = R (*)(Word, Word, Word, Word, Word, Word, double, double, double, double,
                             double, double, double, double);

// Loads every argument register from words (general registers first, then the vector
// registers' bits) and calls function.
void callDirect(const CallPlan &plan, void *function, const intptr_t *words, Slot &ret) {
  auto v = [words](int i) { return std::bit_cast<double>(words[kGeneralRegisters + i]); };
#define QOR_REGISTERS                                                                             \
  words[0], words[1], words[2], words[3], words[4], words[5], v(0), v(1), v(2), v(3), v(4), v(5), \
      v(6), v(7)
  switch (plan.resultRegister) {
    case ResultRegister::General:
      ret.word = reinterpret_cast<DirectFunction<Word>>(function)(QOR_REGISTERS);
      return;
    case ResultRegister::Single:
      ret.f = reinterpret_cast<DirectFunction<float>>(function)(QOR_REGISTERS);
      return;
    case ResultRegister::Double:
      ret.d = reinterpret_cast<DirectFunction<double>>(function)(QOR_REGISTERS);
      return;
  }
#undef QOR_REGISTERS
}
#endif

}  // namespace

const uint8_t *registerPlacesOf(const CallPlan &plan) {
  if (!plan.direct || plan.places.size() != plan.params.size()) return nullptr;
  static const uint8_t none = 0;
  return plan.places.empty() ? &none : plan.places.data();
}

Value callInRegisters(const CallPlan &plan, void *function, void *self, intptr_t *words) {
#if QOR_DIRECT_CALLS
  static_assert(RegisterFrame::kPlaces == kGeneralRegisters + kVectorRegisters);
  if (plan.hasSelf) words[0] = intptr_t(self);
  Slot ret;
  ret.ret = 0;
  callDirect(plan, function, words, ret);
  Value result = plan.result.isVoid() ? Value() : readSlot(&ret, plan.result, true);
  rethrowPendingEventError();
  return result;
#else
  (void)plan, (void)function, (void)self, (void)words;
  raiseCallError("calls in registers are not available here");
#endif
}

bool callsVoidInRegisters(const CallPlan &plan, bool &hasSelf) {
  if (!registerPlacesOf(plan) || !plan.result.isVoid()) return false;
  hasSelf = plan.hasSelf;
  return true;
}

// Here rather than in Runtime.cpp: the call is made in the one function a caller reaches.
void Runtime::invokeVoidInRegisters(const VoidRegisterCall &call, void *self, intptr_t *words) {
#if QOR_DIRECT_CALLS
  void *function = call.function;
  if (call.hasSelf) words[0] = intptr_t(self);
  auto v = [words](int i) { return std::bit_cast<double>(words[kGeneralRegisters + i]); };
  reinterpret_cast<DirectFunction<Word>>(function)(words[0], words[1], words[2], words[3],
                                                   words[4], words[5], v(0), v(1), v(2), v(3),
                                                   v(4), v(5), v(6), v(7));
  rethrowPendingEventError();
#else
  (void)call, (void)self, (void)words;
  raiseCallError("calls in registers are not available here");
#endif
}

Value callPlan(const CallPlan &plan, void *function, void *self, const intptr_t *accessorParam,
               std::span<Value> args, const Declaration *forMessages) {
  const size_t n = plan.params.size();
  if (args.size() != n)
    raiseCallError((forMessages ? forMessages->text : std::string("call")) + ": expected " +
                       std::to_string(n) + " arguments, got " + std::to_string(args.size()),
                   CallError::Kind::NoMatchingDeclaration);
  if (!function)
    raiseCallError((forMessages ? forMessages->text : std::string("call")) + " has no function");
  constexpr size_t kInline = 16;
  Slot inlineVars[kInline];
  std::vector<Slot> heapVars;
  Slot *vars = inlineVars;
  if (n > kInline) {
    heapVars.resize(n);
    vars = heapVars.data();
  }
  Slot ret;
  ret.ret = 0;
#if QOR_DIRECT_CALLS
  if (plan.direct) {
    Slot regs[kGeneralRegisters + kVectorRegisters];
    for (Slot &r : regs) r.word = 0;
    int k = 0;
    if (plan.hasSelf) regs[k++].p = self;
    if (plan.hasAccessorParam) regs[k++].word = accessorParam ? *accessorParam : 0;
    size_t converted = 0;
    try {
      for (; converted < n; ++converted)
        convertArgument(plan, converted, args[converted], regs[plan.arguments[converted].reg],
                        vars[converted]);
    } catch (const Error &e) {
      releaseVariables(plan, vars, converted);
      raiseConversionError(e, forMessages);
    }
    intptr_t words[kGeneralRegisters + kVectorRegisters];
    std::memcpy(words, regs, sizeof words);
    callDirect(plan, function, words, ret);
  } else
#endif
  {
    Slot inlineSlots[kInline];
    void *inlineValues[kInline + 2];
    std::vector<Slot> heapSlots;
    std::vector<void *> heapValues;
    Slot *slots = inlineSlots;
    void **values = inlineValues;
    if (n > kInline) {
      heapSlots.resize(n);
      heapValues.resize(n + 2);
      slots = heapSlots.data();
      values = heapValues.data();
    }
    Slot selfSlot, paramSlot;
    int k = 0;
    if (plan.hasSelf) {
      selfSlot.p = self;
      values[k++] = &selfSlot;
    }
    if (plan.hasAccessorParam) {
      paramSlot.word = accessorParam ? *accessorParam : 0;
      values[k++] = &paramSlot;
    }
    size_t converted = 0;
    try {
      for (; converted < n; ++converted) {
        convertArgument(plan, converted, args[converted], slots[converted], vars[converted]);
        values[k++] = &slots[converted];
      }
    } catch (const Error &e) {
      releaseVariables(plan, vars, converted);
      raiseConversionError(e, forMessages);
    }
    ffi_call(const_cast<ffi_cif *>(&plan.cif), FFI_FN(function), &ret, values);
  }
  if (plan.anyByref)
    for (size_t i = 0; i < n; ++i)
      if (plan.params[i].byref)
        *args[i].refTarget() = readSlot(&vars[i], plan.params[i].type, true);
  Value result = plan.result.isVoid() ? Value() : readSlot(&ret, plan.result, true);
  rethrowPendingEventError();
  return result;
}

}  // namespace qorrt
