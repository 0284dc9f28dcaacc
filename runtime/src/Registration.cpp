// Learning classes, extensions and global methods from a module's registration records.
#include <cstdio>

#include "Internal.h"

namespace qorrt {

namespace {

// Turns the records a module hands over into the runtime's own classes and global methods.
// registerClass checks the name, superclass and data size, builds the class through ClassBuilder
// and enters it in the name map, and then addMembers walks its property, method, event and
// constant lists. An extension skips the building and adds its members to a class already in the
// map. What is refused goes to reportLoadProblem and is skipped, so one bad entry does not stop
// the rest. A superclass has to be registered before its subclasses.
const char *recordName(const abi::ClassRecord *r) {
  return r && r->name && *r->name ? r->name : nullptr;
}

std::optional<Declaration> readDeclaration(const char *text, const std::string &where) {
  if (!text || !*text) {
    reportLoadProblem(where + ": declaration without text refused");
    return std::nullopt;
  }
  ParseResult parsed = parseDeclaration(text);
  if (!parsed.decl) {
    reportLoadProblem(where + ": cannot read declaration \"" + text + "\": " + parsed.error);
    return std::nullopt;
  }
  return std::move(parsed.decl);
}

Accessor accessorKind(void *fn) {
  if (!fn) return Accessor::None;
  // The marker is the pointer value -1 and no callable address, so it has to be told apart here
  // from a real function.
  return fn == abi::kFieldAccessor ? Accessor::Field : Accessor::Function;
}

void addMethod(Class &cls, void *function, void *setter, const char *declaration, uintptr_t flags,
               bool extension) {
  // Parsed before the function is checked, so that the refusal below can quote the declaration's
  // text.
  auto decl = readDeclaration(declaration, "class " + cls.name());
  if (!decl) return;
  if (!function) {
    reportLoadProblem("class " + cls.name() + ": method \"" + decl->text +
                      "\" without a function refused");
    return;
  }
  Method m;
  m.decl = std::move(*decl);
  m.function = function;
  m.setter = setter;
  m.flags = flags;
  m.owner = &cls;
  m.extension = extension;
  // The plan is built from the declaration after it has moved into m. true stands for a method
  // called on an object; registerGlobalMethod passes false.
  m.plan = makeMethodPlan(m.decl, true);
  if (setter) m.setterPlan = makeMethodSetterPlan(m.decl, true);
  ClassBuilder::methods(cls).push_back(std::move(m));
  ++methodGeneration();
}

// A list with a null pointer is skipped whatever its count says. For an extension, cls is the
// existing host class and r only supplies the members.
void addMembers(Class &cls, abi::ClassRecord *r, bool extension) {
  Runtime::State &s = *currentState();
  for (intptr_t i = 0; r->properties && i < r->propertyCount; ++i) {
    const abi::PropertyRecord &pr = r->properties[i];
    if (!pr.name || !*pr.name) {
      reportLoadProblem("class " + cls.name() + ": property without a name refused");
      continue;
    }
    auto type = pr.type ? parseTypeName(pr.type) : std::nullopt;
    if (!type) {
      reportLoadProblem("class " + cls.name() + ": property " + pr.name +
                        " has an unreadable type \"" + (pr.type ? pr.type : "") + "\"");
      continue;
    }
    Property p;
    p.name = pr.name;
    p.type = *type;
    p.typeText = pr.type;
    p.getter = accessorKind(pr.getter);
    p.setter = accessorKind(pr.setter);
    // The pointer is kept only for a real function, so the -1 marker never ends up where a call
    // would use it.
    p.getterFunction = p.getter == Accessor::Function ? pr.getter : nullptr;
    p.setterFunction = p.setter == Accessor::Function ? pr.setter : nullptr;
    p.param = pr.param;
    p.flags = pr.flags;
    p.owner = &cls;
    if (p.getter == Accessor::Function) p.getPlan = makeGetterPlan(p.type);
    if (p.setter == Accessor::Function) p.setPlan = makeSetterPlan(p.type);
    // The whole field must lie within the class data. With 16 bytes of data, an 8-byte field at
    // param 8 passes, since 8 + 8 = 16, while one at param 12 would end at 20 and is refused.
    if ((p.getter == Accessor::Field || p.setter == Accessor::Field) &&
        (p.param < 0 || p.param + intptr_t(fieldWidth(p.type)) > cls.dataSize())) {
      reportLoadProblem("class " + cls.name() + ": property " + p.name +
                        " reads its field outside the class data");
      continue;
    }
    ClassBuilder::properties(cls).push_back(std::move(p));
    ++methodGeneration();
  }
  // Hosts below 5.9 read the method list as 3-word records.
  const bool oldRecords = s.hostVersion < 5.9;
  // The record type sets the stride: entry 1 starts at byte 24 in the old layout and at byte 32 in
  // the new one, so the wrong type would misread everything after entry 0.
  for (intptr_t i = 0; r->methods && i < r->methodCount; ++i) {
    if (oldRecords) {
      const auto &mr = static_cast<abi::OldMethodRecord *>(r->methods)[i];
      addMethod(cls, mr.function, mr.setter, mr.declaration, 0, extension);
    } else {
      const auto &mr = static_cast<abi::MethodRecord *>(r->methods)[i];
      addMethod(cls, mr.function, mr.setter, mr.declaration, mr.flags, extension);
    }
  }
  for (intptr_t i = 0; r->events && i < r->eventCount; ++i) {
    auto decl = readDeclaration(r->events[i].declaration, "class " + cls.name() + " event");
    if (!decl) continue;
    Event e;
    e.decl = std::move(*decl);
    e.record = &r->events[i];
    e.owner = &cls;
    ClassBuilder::events(cls).push_back(std::move(e));
    // The map keeps the address of the stored event, so the container must not move its elements
    // as it grows.
    s.eventsByRecord[&r->events[i]] = &ClassBuilder::events(cls).back();
  }
  for (intptr_t i = 0; r->constants && i < r->constantCount; ++i) {
    const char *text = r->constants[i].declaration;
    auto c = text ? parseConstant(text) : std::nullopt;
    if (!c) {
      reportLoadProblem("class " + cls.name() + ": cannot read constant \"" + (text ? text : "") +
                        "\"");
      continue;
    }
    ClassBuilder::constants(cls).push_back(std::move(*c));
  }
}

}  // namespace

void registerClass(abi::ClassRecord *r, bool extension) {
  Runtime::State *s = currentState();
  if (!s) return;
  const char *name = recordName(r);
  if (!name) {
    reportLoadProblem(std::string(extension ? "class extension" : "class") +
                      " record without a name refused");
    return;
  }
  if (extension) {
    static const char *const kExtensible[] = {"window", "application", "graphics", "folderitem"};
    bool allowed = false;
    for (const char *k : kExtensible) allowed = allowed || equalsNoCase(name, k);
    auto it = s->classesByName.find(lowercase(name));
    if (!allowed || it == s->classesByName.end()) {
      reportLoadProblem(std::string("class extension of \"") + name +
                        "\" refused: not an extensible host class");
      return;
    }
    // Of an extension's record only the name and the four member lists are used; its superclass,
    // data size, constructor and destructor are not read.
    addMembers(*it->second, r, true);
    return;
  }
  // Keys are lowercase, so "Foo" and "foo" count as the same class.
  if (s->classesByName.count(lowercase(name))) {
    reportLoadProblem(std::string("class ") + name +
                      " refused: a class of that name is already registered");
    return;
  }
  const Class *super = nullptr;
  if (r->superName && *r->superName) {
    auto it = s->classesByName.find(lowercase(r->superName));
    if (it == s->classesByName.end()) {
      reportLoadProblem(std::string("class ") + name + " refused: unknown superclass " +
                        r->superName + " (a superclass must be registered first)");
      return;
    }
    super = it->second;
  }
  if (r->dataSize < 0) {
    reportLoadProblem(std::string("class ") + name + " refused: negative data size");
    return;
  }
  auto cls = std::make_unique<Class>();
  ClassBuilder::set(*cls, name, super, s->registeringHost ? ClassKind::Host : ClassKind::Plugin,
                    r->dataSize, r->constructor, r->destructor, r, s->currentModule);
  // Written back into the module's own record, which must therefore be writable. The offset is
  // known only once the class has been set up.
  r->systemUse = cls->dataOffset();
  Class *raw = cls.get();
  s->classes.push_back(std::move(cls));
  s->classesByName[lowercase(name)] = raw;
  addMembers(*raw, r, false);
}

void registerGlobalMethod(abi::MethodRecord *r) {
  Runtime::State *s = currentState();
  if (!s) return;
  if (!r) {
    reportLoadProblem("global method: null record refused");
    return;
  }
  auto decl = readDeclaration(r->declaration, "global method");
  if (!decl) return;
  if (!r->function) {
    reportLoadProblem("global method \"" + decl->text + "\" without a function refused");
    return;
  }
  Method m;
  m.decl = std::move(*decl);
  m.function = r->function;
  m.setter = r->setter;
  // Old hosts use records without a flags word, so the field is not read for them.
  m.flags = s->hostVersion < 5.9 ? 0 : r->flags;
  m.plan = makeMethodPlan(m.decl, false);
  if (m.setter) m.setterPlan = makeMethodSetterPlan(m.decl, false);
  s->globals.push_back(std::move(m));
  // Overloads share one entry under the lowercase name. The entry points into globals, whose
  // elements must therefore stay in place.
  s->globalsByName[lowercase(s->globals.back().decl.name)].push_back(&s->globals.back());
}

}  // namespace qorrt
