// Walks what a module registered, so that a test covers every class and call the module has, the
// ones added later included, without naming them.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "qorruntime/Runtime.h"

// The classes that the module loaded from moduleFile (a file name such as "libqorcg.so")
// registered, in registration order.
inline std::vector<const qorrt::Class *> ClassesOfModule(const qorrt::Runtime &rt,
                                                         const std::string &moduleFile) {
  std::vector<const qorrt::Class *> classes;
  for (const qorrt::Class *c : rt.classes())
    if (c->kind() == qorrt::ClassKind::Plugin && c->moduleName().ends_with(moduleFile))
      classes.push_back(c);
  return classes;
}

// Calls method with the zero value of each parameter (0, false, nil; byref parameters through
// variables holding those) and gives its result to check.
template <class Check>
void CallWithZeroArguments(qorrt::Runtime &rt, const qorrt::Method &method,
                           const qorrt::Object &self, Check check) {
  std::deque<qorrt::Value> variables;  // a deque: references to them stay valid as it grows
  std::vector<qorrt::Value> args;
  for (const qorrt::Param &p : method.decl.params) {
    if (!p.byref) {
      args.push_back(qorrt::Value::zero(p.type));
      continue;
    }
    variables.push_back(qorrt::Value::zero(p.type));
    args.push_back(qorrt::Value::ref(variables.back()));
  }
  check(rt.invoke(method, self, args));
}

// Every method of cls and of its superclasses, most derived first.
inline std::vector<const qorrt::Method *> MethodsThroughChain(const qorrt::Class *cls) {
  std::vector<const qorrt::Method *> methods;
  for (const qorrt::Class *c = cls; c; c = c->superclass())
    for (const qorrt::Method &m : c->methods()) methods.push_back(&m);
  return methods;
}

// Every property of cls and of its superclasses that can be read.
inline std::vector<const qorrt::Property *> PropertiesThroughChain(const qorrt::Class *cls) {
  std::vector<const qorrt::Property *> properties;
  for (const qorrt::Class *c = cls; c; c = c->superclass())
    for (const qorrt::Property &p : c->properties())
      if (p.getter != qorrt::Accessor::None) properties.push_back(&p);
  return properties;
}

// An empty answer: nil, 0 or false.
inline bool IsEmptyAnswer(const qorrt::Value &v) {
  if (v.isNil()) return true;
  switch (v.kind()) {
    case qorrt::ValueKind::Integer:
      return v.asInteger() == 0;
    case qorrt::ValueKind::Single:
      return v.asSingle() == 0;
    case qorrt::ValueKind::Double:
      return v.asDouble() == 0;
    case qorrt::ValueKind::Boolean:
      return !v.asBoolean();
    default:
      return false;
  }
}
