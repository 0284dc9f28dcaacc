// Runs a bound program: frames of slots, calls, exceptions, and the bridge to the host.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "Ast.h"

namespace qorbasic {

struct Frame {
  Value *slots = nullptr;
  Value me;
  ScriptObject *fields = nullptr;  // Me's fields
  const FunctionDecl *function = nullptr;
  Value result;
};

// An exception travelling through the program: the exception object and where it was raised.
struct ScriptThrow {
  Value exception;
  SourceLoc where;
};

// Parses and resolves a program: the built-in classes first, then each file.
// Returns false when diagnostics were added.
bool Compile(Program &prog, Host &host,
             const std::vector<std::pair<std::string, std::string>> &files);

class Interp {
 public:
  Interp(Program &prog, Host &host, std::FILE *out);
  ~Interp();

  // Runs the top-level statements, then afterMain (an embedder's event loop, whose handlers'
  // exceptions count as the program's). Returns 0, or 1 after an uncaught exception (message
  // written to err).
  int run(std::FILE *err, const std::function<void()> &afterMain = {});

  Program &prog;
  Host &host;
  std::FILE *out;
  std::vector<Value> globals;
  std::chrono::steady_clock::time_point started;

  Value callFunction(const FunctionDecl *fn, const Value &me, std::span<Value> args, SourceLoc loc);
  Value construct(ClassInfo *cls, std::span<Value> args, SourceLoc loc);
  void defineHostClass(ClassInfo *cls);
  // Makes the fields of an instance of cls and runs their initialisers; for a class derived
  // from a host class they are attached to hostObject. Returns the object the program holds.
  Value attachFields(const Value &hostObject, ClassInfo *cls);
  std::unordered_map<HostClass *, ClassInfo *> definedClasses;
  [[noreturn]] void raise(SourceLoc loc, const std::string &exceptionClass,
                          const std::string &message);
  Value makeException(const std::string &exceptionClass, const std::string &message);
  std::string exceptionMessage(const Value &exception);

  // Conversions of assignment and argument passing.
  Value coerce(const Value &v, const VarType &to, SourceLoc loc, const char *what);
  ClassInfo *classOf(const Value &v);
  bool isA(const Value &v, const ClassInfo *cls);
  ClassInfo *hostClassInfo(HostClass *cls);

  // Runs a handler of an event that a host object of a host-code class received.
  Value runEvent(const FunctionDecl *fn, const Value &self, std::span<Value> args);

  Value readRef(LRef &ref);
  void writeRef(LRef &ref, Value v);

  int depth = 0;
  Value application;  // what App gives, made on first use
  uint64_t randomState = 0x853C49E6748FEA9Bull;
  std::vector<std::string> args;  // the program file, then its arguments
  std::shared_ptr<bool> alive =
      std::make_shared<bool>(true);  // false once destroyed: late events do nothing

 private:
  // The host class classOf answered last for an object of a class no program defines.
  HostClass *lastHostClass_ = nullptr;
  ClassInfo *lastHostClassInfo_ = nullptr;
};

// Arithmetic and comparison shared by the interpreter and constant folding; throw HostError.
Value Arith(Op op, const Value &a, const Value &b);
bool Truth(const Value &v, const char *what);
bool ValuesEqual(const Value &a, const Value &b);
int CompareValues(const Value &a, const Value &b);  // numbers, strings, colours

std::string TypeText(const VarType &t);
// Whether a value of static type from can be assigned to to (true when undecidable now).
bool Assignable(const VarType &from, const VarType &to);

}  // namespace qorbasic
