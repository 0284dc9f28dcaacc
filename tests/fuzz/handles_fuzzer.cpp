// Hostile handles: a host program's view of every wrapper class, driven by the input. It makes
// objects of every registered class, writes random, stale and reused values into their Handle
// and Release fields, and calls every registered method and property (and every global method)
// with nil, extreme and random arguments. Nothing here names a class or a method: the operations
// are generated from the runtime's registrations, so a new class is covered as it is registered.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "qorruntime/Runtime.h"

namespace {

// The folder host code in this process may write into, removed when the process ends.
std::string gScratch;

struct Registry {
  qorrt::Runtime rt;
  std::vector<const qorrt::Class *> classes;
  // Per class: its methods and properties and those it inherits.
  std::vector<std::vector<const qorrt::Method *>> methods;
  std::vector<std::vector<const qorrt::Property *>> properties;
  std::vector<const qorrt::Method *> globals;
  std::string scratch;  // folder items point here only

  Registry() {
    rt.load(qorrt::Runtime::besideExecutable("libqorcg.so"));
    rt.load(qorrt::Runtime::besideExecutable("libqorcf.so"));
    for (const qorrt::Class *c : rt.classes()) {
      classes.push_back(c);
      methods.emplace_back();
      properties.emplace_back();
      for (const qorrt::Class *k = c; k; k = k->superclass()) {
        for (const auto &m : k->methods())
          if (m.decl.name != "Constructor" && m.decl.name != "Destructor")
            methods.back().push_back(&m);
        for (const auto &p : k->properties()) properties.back().push_back(&p);
      }
    }
    globals = rt.globalMethods();
    char folder[] = "/tmp/qorfuzz-handles-XXXXXX";
    if (mkdtemp(folder)) {
      scratch = folder;
      gScratch = folder;
      std::atexit([] { std::filesystem::remove_all(gScratch); });
    } else {
      scratch = "/tmp";
    }
  }
};

// Calls made (methods, globals, property reads and writes) and inputs run: printed when the
// process ends, since a campaign's figure for this target is its calls.
uint64_t gCalls = 0, gInputs = 0;
void PrintCalls() {
  std::fprintf(stderr, "handles: %llu calls in %llu inputs\n", (unsigned long long)gCalls,
               (unsigned long long)gInputs);
}

Registry &Reg() {
  static Registry *registry = [] {
    std::atexit(PrintCalls);
    return new Registry();  // lives for the process, as the host does
  }();
  return *registry;
}

struct Session {
  FuzzedDataProvider &in;
  Registry &reg;
  std::vector<qorrt::Object> pool;
  std::vector<int32_t> handlesSeen;  // of live and of dropped objects: reused and stale values

  int32_t SomeHandle() {
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0: return 0;
      case 1: return in.ConsumeIntegralInRange(1, 4096);
      case 2:
        if (!handlesSeen.empty())
          return int32_t(
              uint32_t(handlesSeen[in.ConsumeIntegralInRange<size_t>(0, handlesSeen.size() - 1)]) +
              uint32_t(in.ConsumeIntegralInRange(-1, 1) * (in.ConsumeBool() ? 1 : 1 << 20)));
        return -1;
      case 3: return in.PickValueInArray<int32_t>({-1, INT_MIN, INT_MAX, 1 << 20, 1 << 24});
      default: return in.ConsumeIntegral<int32_t>();
    }
  }

  void NoteHandle(const qorrt::Object &o) {
    if (o.cls() && o.cls()->kind() == qorrt::ClassKind::Plugin && o.cls()->findProperty("Handle"))
      try {
        handlesSeen.push_back(reg.rt.getProperty(o, "Handle").asInteger());
        if (handlesSeen.size() > 64) handlesSeen.erase(handlesSeen.begin());
      } catch (qorrt::Error &) {
      }
  }

  void Keep(const qorrt::Value &v) {
    if (v.kind() != qorrt::ValueKind::Object) return;
    const qorrt::Object &o = v.asObject();
    if (!o.cls()) return;
    NoteHandle(o);
    if (pool.size() >= 16) pool.erase(pool.begin() + in.ConsumeIntegralInRange<size_t>(0, 15));
    pool.push_back(o);
  }

  // A fresh instance of the class by name: host classes through their constructors with small
  // arguments, folder items inside the scratch folder.
  qorrt::Object Make(const std::string &className) {
    if (className == "MemoryBlock")
      return reg.rt.newMemoryBlock(in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 64)));
    if (className == "FolderItem")
      return reg.rt.folderItem(reg.scratch + "/item" + std::to_string(in.ConsumeIntegralInRange(0, 3)));
    if (className == "Picture")
      return reg.rt.newInstance(className, {in.ConsumeIntegralInRange(-1, 64),
                                            in.ConsumeIntegralInRange(-1, 64),
                                            in.PickValueInArray({0, 1, 8, 32, 33})});
    return reg.rt.newInstance(className);
  }

  qorrt::Value SomeObject(const std::string &className) {
    if (in.ConsumeProbability<float>() < 0.15f) return qorrt::Value::nil();
    bool any = className == "Object" || className.empty();
    std::vector<size_t> fits;
    for (size_t i = 0; i < pool.size(); ++i)
      if (any || pool[i].isA(className)) fits.push_back(i);
    if (!fits.empty() && in.ConsumeBool())
      return pool[fits[in.ConsumeIntegralInRange<size_t>(0, fits.size() - 1)]];
    try {
      std::string name = any ? reg.classes[in.ConsumeIntegralInRange<size_t>(0, reg.classes.size() - 1)]->name()
                             : className;
      qorrt::Object made = Make(name);
      if (in.ConsumeBool()) Forge(made);
      Keep(made);
      return made;
    } catch (qorrt::Error &) {
      return qorrt::Value::nil();
    }
  }

  qorrt::Value SomeScalar(const qorrt::Type &t) {
    switch (t.kind) {
      case qorrt::TypeKind::Integer: return SomeHandle();
      case qorrt::TypeKind::Single:
      case qorrt::TypeKind::Double: {
        double d;
        switch (in.ConsumeIntegralInRange(0, 3)) {
          case 0: d = in.ConsumeIntegralInRange(-4, 64); break;
          case 1:
            d = in.PickValueInArray<double>({std::nan(""), INFINITY, -INFINITY, 1e300, -1e300,
                                             1e-300, 3.4e38, 65536.0, -0.0});
            break;
          default: d = in.ConsumeFloatingPoint<double>();
        }
        if (t.kind == qorrt::TypeKind::Single) return qorrt::Value(float(d));
        return qorrt::Value(d);
      }
      case qorrt::TypeKind::Boolean: return qorrt::Value(in.ConsumeBool());
      case qorrt::TypeKind::Color: return qorrt::Value::color(in.ConsumeIntegral<uint32_t>());
      case qorrt::TypeKind::String:
        if (in.ConsumeProbability<float>() < 0.2f) return qorrt::Value(qorrt::String());
        return qorrt::Value(in.ConsumeRandomLengthString(64));
      case qorrt::TypeKind::Object: return SomeObject(t.className);
      default: return qorrt::Value::nil();
    }
  }

  qorrt::Value SomeArgument(const qorrt::Type &t) {
    if (!t.isArray) return SomeScalar(t);
    if (in.ConsumeProbability<float>() < 0.2f) return qorrt::Value::nil();
    qorrt::Type element = t;
    element.isArray = false;
    qorrt::Array array = qorrt::Array::make(element);
    int count = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) array.append(SomeScalar(element));
    return qorrt::Value(array);
  }

  void Forge(const qorrt::Object &o) {
    try {
      if (o.cls()->findProperty("Handle") || in.ConsumeBool())
        reg.rt.setProperty(o, "Handle", SomeHandle());
      if (in.ConsumeBool()) reg.rt.setProperty(o, "Release", in.ConsumeBool());
    } catch (qorrt::Error &) {
    }
  }

  void Call(const qorrt::Method &m, const qorrt::Object &self) {
    std::vector<qorrt::Value> variables(m.decl.params.size());
    std::vector<qorrt::Value> args;
    for (size_t i = 0; i < m.decl.params.size(); ++i) {
      variables[i] = SomeArgument(m.decl.params[i].type);
      args.push_back(m.decl.params[i].byref ? qorrt::Value::ref(variables[i]) : variables[i]);
    }
    ++gCalls;
    try {
      qorrt::Value result = reg.rt.invoke(m, self, args);
      Keep(result);
    } catch (qorrt::Error &) {
    }
    for (auto &v : variables) Keep(v);
  }

  void Step() {
    size_t classIndex = in.ConsumeIntegralInRange<size_t>(0, reg.classes.size() - 1);
    const qorrt::Class *cls = reg.classes[classIndex];
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: {  // a global method
        if (reg.globals.empty()) return;
        Call(*reg.globals[in.ConsumeIntegralInRange<size_t>(0, reg.globals.size() - 1)], {});
        return;
      }
      case 1: {  // an object's Handle and Release rewritten
        qorrt::Value o = SomeObject("Object");
        if (o.kind() == qorrt::ValueKind::Object) Forge(o.asObject());
        return;
      }
      case 2: {  // an object dropped: its handle stays known, for stale writes
        if (pool.empty()) return;
        size_t i = in.ConsumeIntegralInRange<size_t>(0, pool.size() - 1);
        NoteHandle(pool[i]);
        pool.erase(pool.begin() + i);
        return;
      }
      case 3: case 4: {  // a method of the class (inherited ones too) on one of its objects
        const auto &list = reg.methods[classIndex];
        if (list.empty()) return;
        const qorrt::Method &m = *list[in.ConsumeIntegralInRange<size_t>(0, list.size() - 1)];
        qorrt::Value self = SomeObject(cls->name());
        if (self.kind() != qorrt::ValueKind::Object) return;
        Call(m, self.asObject());
        return;
      }
      default: {  // a property read or written
        const auto &list = reg.properties[classIndex];
        if (list.empty()) return;
        const qorrt::Property &p = *list[in.ConsumeIntegralInRange<size_t>(0, list.size() - 1)];
        qorrt::Value self = SomeObject(cls->name());
        if (self.kind() != qorrt::ValueKind::Object) return;
        ++gCalls;
        try {
          // A host class's sizes (a MemoryBlock's Size) are the program's to choose: a big one
          // is a big allocation, not a fault, so those stay small.
          if (in.ConsumeBool() && p.setter != qorrt::Accessor::None)
            reg.rt.setProperty(self.asObject(), p,
                               cls->kind() == qorrt::ClassKind::Host &&
                                       p.type.kind == qorrt::TypeKind::Integer && !p.type.isArray
                                   ? qorrt::Value(in.ConsumeIntegralInRange(-1, 4096))
                                   : SomeArgument(p.type));
          else
            Keep(reg.rt.getProperty(self.asObject(), p));
        } catch (qorrt::Error &) {
        }
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Registry &reg = Reg();
  FuzzedDataProvider in(data, size);
  ++gInputs;
  Session session{in, reg, {}, {}};
  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) session.Step();
  return 0;
}
