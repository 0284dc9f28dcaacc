// Events: GetEventInstancePPC hands the plug-in a C function with the event's exact signature
// (a libffi closure, one per event record) that calls host code's handler for the object.
#include <ffi.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "Internal.h"

namespace qorrt {

namespace {

struct ClosureFree {
  void operator()(ffi_closure *c) const { ffi_closure_free(c); }
};

// Lives at one address from its making until freeEventClosures: the closure's code points at it.
struct EventClosure {
  std::unique_ptr<ffi_closure, ClosureFree> closure;
  void *code = nullptr;
  ffi_cif cif;
  std::vector<ffi_type *> argTypes;
  const Event *event = nullptr;
};

std::unordered_map<const Event *, std::unique_ptr<EventClosure>> &closures() {
  static std::unordered_map<const Event *, std::unique_ptr<EventClosure>> map;
  return map;
}

// An exception thrown by a handler cannot cross the plug-in's C frames: it waits here and is
// rethrown when the call into the plug-in returns.
std::exception_ptr &pendingError() { return gPendingEventError; }

void writeResult(void *ret, const Type &t, const Value &v) {
  // Integral results narrower than a word are returned widened to ffi_arg.
  switch (t.isArray ? TypeKind::Object : t.kind) {
    case TypeKind::Void:
      return;
    case TypeKind::Integer: {
      int32_t i = 0;
      writeSlot(&i, t, v, false);
      *static_cast<ffi_sarg *>(ret) = i;
      return;
    }
    case TypeKind::Boolean: {
      uint8_t b = 0;
      writeSlot(&b, t, v, false);
      *static_cast<ffi_arg *>(ret) = b;
      return;
    }
    case TypeKind::Color: {
      uint32_t c = 0;
      writeSlot(&c, t, v, false);
      *static_cast<ffi_arg *>(ret) = c;
      return;
    }
    default:
      // Objects and strings returned to the plug-in carry one reference for it.
      writeSlot(ret, t, v, true);
  }
}

void runHandler(ffi_cif *, void *ret, void **args, void *userData) {
  auto *ec = static_cast<EventClosure *>(userData);
  const Declaration &d = ec->event->decl;
  void *self = *static_cast<void **>(args[0]);
  // Zero result first: whatever happens below, the plug-in gets a defined value.
  std::memset(ret, 0, sizeof(ffi_arg) > 8 ? sizeof(ffi_arg) : 8);
  try {
    const EventHandler *handler = self ? findHandler(self, ec->event) : nullptr;
    if (!handler) return;
    std::vector<Value> values;
    values.reserve(d.params.size());
    for (size_t i = 0; i < d.params.size(); ++i) {
      const Param &p = d.params[i];
      const void *slot = p.byref ? *static_cast<void **>(args[i + 1]) : args[i + 1];
      values.push_back(slot ? readSlot(slot, p.type, false) : Value());
    }
    Object selfObject = Object::retain(self);
    EventHandler call = *handler;  // the handler may replace itself while running
    Value result = call(selfObject, values);
    for (size_t i = 0; i < d.params.size(); ++i) {
      const Param &p = d.params[i];
      void *variable = p.byref ? *static_cast<void **>(args[i + 1]) : nullptr;
      if (!variable || i >= values.size()) continue;
      if (conversionCost(values[i], p.type, false) < 0)
        raiseCallError(
            "event " + d.text + ": byref " + p.name + " cannot take " + values[i].typeName(),
            CallError::Kind::TypeMismatch);
      Value old = readSlot(variable, p.type, true);  // the variable's reference is given back
      writeSlot(variable, p.type, values[i], true);
    }
    if (!d.result.isVoid()) {
      if (conversionCost(result, d.result, false) < 0)
        raiseCallError("event " + d.text + ": handler returned " + result.typeName(),
                       CallError::Kind::TypeMismatch);
      writeResult(ret, d.result, result);
    }
  } catch (...) {
    if (!pendingError()) pendingError() = std::current_exception();
  }
}

EventClosure *closureFor(const Event *e) {
  auto &map = closures();
  if (auto it = map.find(e); it != map.end()) return it->second.get();
  auto ec = std::make_unique<EventClosure>();
  ec->event = e;
  ec->argTypes.push_back(&ffi_type_pointer);
  for (const Param &p : e->decl.params) ec->argTypes.push_back(ffiTypeOf(p.type, p.byref));
  ec->closure.reset(static_cast<ffi_closure *>(ffi_closure_alloc(sizeof(ffi_closure), &ec->code)));
  if (!ec->closure ||
      ffi_prep_cif(&ec->cif, FFI_DEFAULT_ABI, unsigned(ec->argTypes.size()),
                   ffiTypeOf(e->decl.result, false), ec->argTypes.data()) != FFI_OK ||
      ffi_prep_closure_loc(ec->closure.get(), &ec->cif, runHandler, ec.get(), ec->code) != FFI_OK)
    return nullptr;
  return (map[e] = std::move(ec)).get();
}

}  // namespace

void nativeError(const std::string &message, CallError::Kind kind) {
  if (!pendingError()) pendingError() = std::make_exception_ptr(CallError(message, kind));
}

void clearPendingEventError() { pendingError() = nullptr; }

bool eventErrorPending() { return pendingError() != nullptr; }

std::exception_ptr gPendingEventError;

void rethrowPendingEventErrorNow() {
  std::exception_ptr p = pendingError();
  pendingError() = nullptr;
  std::rethrow_exception(p);
}

const EventHandler *findHandler(void *object, const Event *event) {
  if (auto *x = static_cast<ObjectExtra *>(header(object)->extra)) {
    auto it = x->handlers.find(event);
    if (it != x->handlers.end()) return &it->second;
  }
  Runtime::State *s = currentState();
  if (!s || s->classHandlers.empty()) return nullptr;
  for (const Class *c = classOf(object); c; c = c->superclass()) {
    auto ch = s->classHandlers.find(c);
    if (ch == s->classHandlers.end()) continue;
    auto it = ch->second.find(event);
    if (it != ch->second.end()) return &it->second;
  }
  return nullptr;
}

void *eventFunction(void *object, const void *eventRecord) {
  Runtime::State *s = currentState();
  if (!s || !object || !eventRecord) return nullptr;
  auto it = s->eventsByRecord.find(eventRecord);
  if (it == s->eventsByRecord.end()) return nullptr;
  const Event *e = it->second;
  if (!classOf(object)->isSubclassOf(e->owner) || !findHandler(object, e)) return nullptr;
  EventClosure *ec = closureFor(e);
  return ec ? ec->code : nullptr;
}

void freeEventClosures() { closures().clear(); }

}  // namespace qorrt
