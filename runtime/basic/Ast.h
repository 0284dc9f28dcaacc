// The program tree. The parser builds the unresolved forms (names, calls, member accesses); the
// binder replaces them with resolved forms (slots, direct function targets, cached call sites)
// that the interpreter runs.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Diagnostics.h"
#include "Host.h"
#include "Value.h"

namespace qorbasic {

class Interp;
struct Frame;
struct ScriptObject;
struct FunctionDecl;
struct Builtin;

// A type as written: "Integer", "CGRectQor", with "()" for arrays.
struct TypeName {
  std::string name;  // empty: none written
  bool array = false;
  SourceLoc loc;
};

// Where an assignment or a by-reference argument writes.
struct LRef {
  enum Kind { None, Slot, Element, Member } kind = None;
  Value *slot = nullptr;
  const VarType *type = nullptr;  // Slot: the variable's declared type
  Value holder;                   // keeps the array or object of a slot or element alive
  int32_t index = 0;
  const struct MemberExpr *site = nullptr;
  std::vector<Value> args;
  SourceLoc loc;
};

enum class EK : uint8_t {
  Literal,
  Name,
  Call,
  Member,
  Unary,
  Binary,
  Logic,
  New,
  IsA,
  Me,
  Super,
  Local,
  Global,
  Field,
  Index,
  CallScript,
  Builtin,
  HostGlobal,
  MethodCall,
  Cast,
};

struct Expr {
  EK kind;
  // The kind every value of this expression has (Integer, Double or Boolean), when the binder can
  // promise it: literals, variables of those declared types, and the typed operators built over
  // them. Such an expression is read unboxed through the eval of its kind.
  Kind sure = Kind::Nil;
  SourceLoc loc;
  VarType type;  // static type when known
  bool typeKnown = false;
  explicit Expr(EK k, SourceLoc l) : kind(k), loc(l) {}
  virtual ~Expr() = default;
  virtual Value eval(Interp &, Frame &) const = 0;
  // Unboxed reads, only for an expression whose sure kind is that one.
  virtual int32_t evalInt(Interp &in, Frame &f) const { return eval(in, f).i; }
  virtual double evalDouble(Interp &in, Frame &f) const { return eval(in, f).d; }
  virtual bool evalBool(Interp &in, Frame &f) const { return eval(in, f).b; }
  // An operand of a sure number kind, as a Double.
  double evalNumber(Interp &in, Frame &f) const {
    return sure == Kind::Integer ? double(evalInt(in, f)) : evalDouble(in, f);
  }
  // Fills ref when the expression names a place that can be assigned.
  virtual bool lref(Interp &, Frame &, LRef &) const { return false; }
  void setType(const VarType &t) {
    type = t;
    typeKnown = true;
  }
};
using ExprPtr = std::unique_ptr<Expr>;

// Whether a resolved expression names a place that a ByRef argument can write.
inline bool IsPlace(const Expr *e) {
  return e->kind == EK::Local || e->kind == EK::Global || e->kind == EK::Field ||
         e->kind == EK::Index || e->kind == EK::Member;
}

// The kinds an expression's value can be promised to have and be read unboxed as.
inline Kind SureKind(const VarType &t) {
  return !t.array && (t.kind == Kind::Integer || t.kind == Kind::Double || t.kind == Kind::Boolean)
             ? t.kind
             : Kind::Nil;
}

struct LiteralExpr : Expr {
  Value value;
  LiteralExpr(SourceLoc l, Value v) : Expr(EK::Literal, l), value(std::move(v)) {
    sure = SureKind(VarType{value.kind});
  }
  Value eval(Interp &, Frame &) const override { return value; }
  int32_t evalInt(Interp &, Frame &) const override { return value.i; }
  double evalDouble(Interp &, Frame &) const override { return value.d; }
  bool evalBool(Interp &, Frame &) const override { return value.b; }
};

// Unresolved forms (the binder replaces them).
struct NameExpr : Expr {
  std::string name;
  NameExpr(SourceLoc l, std::string n) : Expr(EK::Name, l), name(std::move(n)) {}
  Value eval(Interp &, Frame &) const override;
};
struct CallExpr : Expr {
  ExprPtr callee;  // Name or Member
  std::vector<ExprPtr> args;
  CallExpr(SourceLoc l) : Expr(EK::Call, l) {}
  Value eval(Interp &, Frame &) const override;
};
struct MeExpr : Expr {
  MeExpr(SourceLoc l) : Expr(EK::Me, l) {}
  Value eval(Interp &, Frame &) const override;
};
struct SuperExpr : Expr {
  SuperExpr(SourceLoc l) : Expr(EK::Super, l) {}
  Value eval(Interp &, Frame &) const override;
};

// How a call site that has resolved a word call (WordCall) makes each argument's word: a
// literal's once, when the plan is made; others from the expression read unboxed when it has a
// sure kind, else from its value, which must then be of the kind (and class) that resolved the
// method.
struct WordArgs {
  enum class How : uint8_t {
    Integer,          // sure Integer, to an Integer
    IntegerToSingle,  // sure Integer, to a Single
    IntegerToDouble,  // sure Integer, to a Double
    DoubleToSingle,   // sure Double, to a Single
    Double,           // sure Double, to a Double
    Boolean,          // sure Boolean, to a Boolean
    Value,            // anything else: its value, checked
  };
  // Where an unboxed argument is read: a variable's slot is read in place.
  enum class From : uint8_t { Expression, Local, Global };
  struct Arg {
    How how;
    WordCall::Param param;
    uint8_t word;
    uint8_t index;  // of the argument expression
    From from = From::Expression;
    int32_t slot = 0;  // Local, Global
    const Expr *expr = nullptr;  // the argument expression (at index)
    uint8_t fill = 0;            // FillCode(how, from)
  };
  static constexpr uint8_t FillCode(How how, From from) { return uint8_t(how) * 3 + uint8_t(from); }
  const HostCallable *callable = nullptr;  // what the plan was made for: none made yet
  std::vector<Arg> args;                   // the arguments other than literals, in order
  bool unboxed = false;  // every argument a literal or read unboxed (none How::Value)
  intptr_t constants[WordCall::kWords] = {};  // the literals' words, the others' zero
  // The words of a call statement's calls: the constants', and each argument's as the last call
  // made it. Arguments of an unboxed plan have no calls in them, so nothing else runs the site
  // while they are written; the call reads the words before it runs anything.
  intptr_t frame[WordCall::kWords] = {};
};

// A member of an object, with arguments when called: a field, a method of a class written in
// host code, a property or method of a host object, a method of an array, colour or string.
// The last receiver class seen and what it resolved to are kept here.
struct MemberExpr : Expr {
  ExprPtr object;
  std::string name, key;
  std::vector<ExprPtr> args;
  bool called = false;   // written with an argument list (or as a statement with arguments)
  bool isSuper = false;  // Super.Name: the base class's method, without virtual dispatch
  FunctionDecl *superTarget = nullptr;
  // Call-site cache.
  mutable ClassInfo *cachedClass = nullptr;
  mutable int cachedField = -1;
  mutable FunctionDecl *cachedMethod = nullptr;
  mutable HostProperty *cachedProperty = nullptr;
  mutable HostCallable *cachedHost = nullptr;
  mutable std::vector<uintptr_t> cachedArgKey;
  mutable bool cachedByRef = false;  // cachedHost takes an argument by reference
  mutable WordArgs words;            // for cachedHost, when it takes words
  // What an assignment to the member resolved to, for the last receiver class seen (a separate
  // cache: a ByRef argument reads and writes through one site).
  struct SetCache {
    ClassInfo *cls = nullptr;
    int field = -1;
    bool propertyKnown = false;
    HostProperty *property = nullptr;
    HostCallable *setter = nullptr;
    std::vector<uintptr_t> argKey;
  };
  mutable SetCache set;
  MemberExpr(SourceLoc l, ExprPtr obj, std::string n)
      : Expr(EK::Member, l), object(std::move(obj)), name(std::move(n)), key(Lower(name)) {}
  Value eval(Interp &, Frame &) const override;
  bool lref(Interp &, Frame &, LRef &) const override;
};

enum class Op : uint8_t {
  Add,
  Sub,
  Mul,
  Div,
  IntDiv,
  Mod,
  Pow,
  Concat,
  Eq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  Is,
  And,
  Or,
  Xor,
  Neg,
  Not,
};
const char *OpName(Op op);

struct UnaryExpr : Expr {
  Op op;
  ExprPtr operand;
  UnaryExpr(SourceLoc l, Op o, ExprPtr e) : Expr(EK::Unary, l), op(o), operand(std::move(e)) {}
  Value eval(Interp &, Frame &) const override;
  // Sure when its operand is (set by the binder).
  int32_t evalInt(Interp &, Frame &) const override;
  double evalDouble(Interp &, Frame &) const override;
  bool evalBool(Interp &, Frame &) const override;
};
// An operator between two operands.
struct OperatorExpr : Expr {
  Op op;
  ExprPtr left, right;
  OperatorExpr(EK k, SourceLoc l, Op o, ExprPtr a, ExprPtr b)
      : Expr(k, l), op(o), left(std::move(a)), right(std::move(b)) {}
};
struct BinaryExpr : OperatorExpr {
  BinaryExpr(SourceLoc l, Op o, ExprPtr a, ExprPtr b)
      : OperatorExpr(EK::Binary, l, o, std::move(a), std::move(b)) {}
  Value eval(Interp &, Frame &) const override;
};
// The typed form of a bound BinaryExpr whose operands both have sure kinds: the operation on
// unboxed operands, with the general path's results, wrapping and errors. The expression itself
// when its operands or operator allow none.
ExprPtr TypedBinary(ExprPtr e);
// And, Or: short-circuit on booleans, bitwise on integers.
struct LogicExpr : OperatorExpr {
  LogicExpr(SourceLoc l, Op o, ExprPtr a, ExprPtr b)
      : OperatorExpr(EK::Logic, l, o, std::move(a), std::move(b)) {}
  Value eval(Interp &, Frame &) const override;
  // Sure when both operands are sure Booleans, or both sure Integers (set by the binder).
  int32_t evalInt(Interp &, Frame &) const override;
  bool evalBool(Interp &, Frame &) const override;
};
struct NewExpr : Expr {
  TypeName className;
  ClassInfo *cls = nullptr;
  std::vector<ExprPtr> args;
  NewExpr(SourceLoc l) : Expr(EK::New, l) {}
  Value eval(Interp &, Frame &) const override;
};
struct IsAExpr : Expr {
  ExprPtr object;
  TypeName className;
  ClassInfo *cls = nullptr;
  IsAExpr(SourceLoc l) : Expr(EK::IsA, l) {}
  Value eval(Interp &, Frame &) const override;
};

// ClassName(expr): the same object, seen as that class; raises IllegalCastException otherwise.
struct CastExpr : Expr {
  ExprPtr object;
  ClassInfo *cls;
  CastExpr(SourceLoc l, ExprPtr e, ClassInfo *c)
      : Expr(EK::Cast, l), object(std::move(e)), cls(c) {}
  Value eval(Interp &, Frame &) const override;
};

// Resolved forms.
// A variable by slot: a local of the frame (Local), a global (Global) or a field of Me (Field).
// Each kind reads its slot itself, the one hot path; they write through one lref.
// Every write to a variable converts to its declared type, so a variable of a sure kind always
// holds that kind once declared: it is read unboxed.
struct SlotExpr : Expr {
  int slot;
  SlotExpr(EK k, SourceLoc l, int s, const VarType &t) : Expr(k, l), slot(s) {
    setType(t);
    sure = SureKind(t);
  }
  bool lref(Interp &, Frame &, LRef &) const override;
};
struct LocalExpr : SlotExpr {
  LocalExpr(SourceLoc l, int s, const VarType &t) : SlotExpr(EK::Local, l, s, t) {}
  Value eval(Interp &, Frame &) const override;
  int32_t evalInt(Interp &, Frame &f) const override;
  double evalDouble(Interp &, Frame &f) const override;
  bool evalBool(Interp &, Frame &f) const override;
};
struct GlobalExpr : SlotExpr {
  GlobalExpr(SourceLoc l, int s, const VarType &t) : SlotExpr(EK::Global, l, s, t) {}
  Value eval(Interp &, Frame &) const override;
  int32_t evalInt(Interp &, Frame &f) const override;
  double evalDouble(Interp &, Frame &f) const override;
  bool evalBool(Interp &, Frame &f) const override;
};
struct FieldExpr : SlotExpr {
  FieldExpr(SourceLoc l, int s, const VarType &t) : SlotExpr(EK::Field, l, s, t) {}
  Value eval(Interp &, Frame &) const override;
  int32_t evalInt(Interp &, Frame &f) const override;
  double evalDouble(Interp &, Frame &f) const override;
  bool evalBool(Interp &, Frame &f) const override;
};
struct IndexExpr : Expr {
  ExprPtr array, index;
  IndexExpr(SourceLoc l, ExprPtr a, ExprPtr i)
      : Expr(EK::Index, l), array(std::move(a)), index(std::move(i)) {}
  Value eval(Interp &, Frame &) const override;
  bool lref(Interp &, Frame &, LRef &) const override;
};
// A Sub or Function at top level, or a method of Me resolved without dispatch (the binder
// gives methods of Me a MemberExpr on Me so that overriding works).
struct CallScriptExpr : Expr {
  FunctionDecl *target;
  std::vector<ExprPtr> args;
  CallScriptExpr(SourceLoc l, FunctionDecl *f) : Expr(EK::CallScript, l), target(f) {}
  Value eval(Interp &, Frame &) const override;
};
struct BuiltinExpr : Expr {
  const Builtin *builtin;
  std::vector<ExprPtr> args;
  BuiltinExpr(SourceLoc l, const Builtin *b) : Expr(EK::Builtin, l), builtin(b) {}
  Value eval(Interp &, Frame &) const override;
};
struct HostGlobalExpr : Expr {
  std::string name;
  std::vector<ExprPtr> args;
  mutable HostCallable *cached = nullptr;
  mutable std::vector<uintptr_t> cachedArgKey;
  mutable bool cachedByRef = false;  // cached takes an argument by reference
  mutable WordArgs words;            // for cached, when it takes words
  HostGlobalExpr(SourceLoc l, std::string n) : Expr(EK::HostGlobal, l), name(std::move(n)) {}
  Value eval(Interp &, Frame &) const override;
};

// The typed form of a bound ExprStmt that calls a member of a variable's object: while the call
// site holds a host method taking words for the object's class and every argument reads unboxed,
// the arguments go straight into their words and the result is dropped. The statement itself
// when it is not such a call.
struct Stmt;
std::unique_ptr<Stmt> TypedCallStatement(std::unique_ptr<Stmt> s);

// Statements.
enum class Flow : uint8_t {
  Normal,
  Return,
  ExitFor,
  ExitWhile,
  ExitDo,
  ExitAny,
  ContinueFor,
  ContinueWhile,
  ContinueDo,
  ContinueAny
};

// The flows that end a pass of each kind of loop: its Exit, and its Continue (the next pass).
// A bare Exit or Continue (ExitAny, ContinueAny) names the innermost loop, of any kind.
struct LoopKind {
  Flow exit, next;
};
inline constexpr LoopKind kForLoop{Flow::ExitFor, Flow::ContinueFor};
inline constexpr LoopKind kWhileLoop{Flow::ExitWhile, Flow::ContinueWhile};
inline constexpr LoopKind kDoLoop{Flow::ExitDo, Flow::ContinueDo};
inline constexpr LoopKind kInnermostLoop{Flow::ExitAny, Flow::ContinueAny};

struct Stmt {
  SourceLoc loc;
  explicit Stmt(SourceLoc l) : loc(l) {}
  virtual ~Stmt() = default;
  virtual Flow exec(Interp &, Frame &) const = 0;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

Flow RunBlock(Interp &, Frame &, const Block &);

struct DimItem {
  std::string name;
  SourceLoc loc;
  TypeName typeName;
  VarType type;
  ExprPtr size;  // Dim a(n): upper bound
  ExprPtr init;  // "= value" or "As New Class(args)"
  bool asNew = false;
  std::vector<ExprPtr> newArgs;
  ExprPtr target;  // resolved: Local or Global
};
struct DimStmt : Stmt {
  std::vector<DimItem> items;
  DimStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};
// The typed form of a bound DimStmt of one variable of a sure kind, given a value of a sure kind
// that converts to it: the value is stored unboxed. The statement itself otherwise.
StmtPtr TypedDim(StmtPtr s);
struct ConstStmt : Stmt {
  std::string name;
  TypeName typeName;
  ExprPtr value;
  ConstStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override { return Flow::Normal; }
};
struct AssignStmt : Stmt {
  ExprPtr target, value;
  AssignStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};
// The typed form of a bound AssignStmt whose target is a variable of a sure kind and whose value
// has a sure kind that converts to it: the value is stored unboxed, without the general
// conversion. The statement itself otherwise.
StmtPtr TypedAssign(StmtPtr s);
struct ExprStmt : Stmt {
  ExprPtr expr;
  ExprStmt(SourceLoc l, ExprPtr e) : Stmt(l), expr(std::move(e)) {}
  Flow exec(Interp &, Frame &) const override;
};
struct IfStmt : Stmt {
  std::vector<std::pair<ExprPtr, Block>> branches;
  Block otherwise;
  IfStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};
// The typed form of a bound IfStmt whose conditions are all sure Booleans: each read unboxed,
// without the check of its kind. The statement itself otherwise.
StmtPtr TypedIf(StmtPtr s);
struct ForStmt : Stmt {
  ExprPtr var;  // Name until resolved
  std::string declaredName;
  TypeName declaredType;  // For i As Integer = ...
  ExprPtr start, end, step;
  bool down = false;
  Block body;
  ForStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};
// The typed form of a bound ForStmt counting an Integer variable (a local or a global) by a
// constant step (none: 1) to an end of a sure Integer kind: the counter stepped in its slot and
// the body run in the loop itself. The statement itself otherwise.
StmtPtr TypedFor(StmtPtr s);
struct ForEachStmt : Stmt {
  ExprPtr var;
  TypeName declaredType;
  ExprPtr collection;
  Block body;
  ForEachStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};
struct WhileStmt : Stmt {
  ExprPtr cond;
  Block body;
  WhileStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};
struct DoStmt : Stmt {
  ExprPtr preCond, postCond;
  bool preUntil = false, postUntil = false;
  Block body;
  DoStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};
struct CaseTest {
  enum Kind { Equal, Range, Compare } kind = Equal;
  Op op = Op::Eq;  // Compare: Case Is < 5
  ExprPtr a, b;
};
struct SelectStmt : Stmt {
  ExprPtr subject;
  std::vector<std::pair<std::vector<CaseTest>, Block>> cases;
  Block otherwise;
  bool hasElse = false;
  SelectStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};
struct FlowStmt : Stmt {
  Flow flow;
  FlowStmt(SourceLoc l, Flow f) : Stmt(l), flow(f) {}
  Flow exec(Interp &, Frame &) const override { return flow; }
};
struct ReturnStmt : Stmt {
  ExprPtr value;
  const FunctionDecl *function = nullptr;
  ReturnStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};
struct CatchClause {
  std::string varName;
  SourceLoc loc;
  TypeName typeName;
  ClassInfo *cls = nullptr;
  ExprPtr target;  // the variable the exception is stored in, or none
  Block body;
};
struct TryStmt : Stmt {
  Block body;
  std::vector<CatchClause> catches;
  Block finally;
  TryStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};
struct RaiseStmt : Stmt {
  ExprPtr value;
  RaiseStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};
struct RedimStmt : Stmt {
  ExprPtr array, size;
  RedimStmt(SourceLoc l) : Stmt(l) {}
  Flow exec(Interp &, Frame &) const override;
};

// Declarations.
struct Param {
  std::string name;
  SourceLoc loc;
  TypeName typeName;
  VarType type;
  bool byRef = false;
  ExprPtr defaultValue;
  int slot = 0;
};

struct FunctionDecl {
  std::string name, key;
  SourceLoc loc;
  bool isFunction = false;
  std::vector<Param> params;
  TypeName resultName;
  VarType result;
  Block body;
  int frameSize = 0;
  ClassInfo *owner = nullptr;
  bool isEvent = false;      // implements an event of a host superclass
  bool anyByRef = false;     // a parameter is ByRef: callers write arguments back
  size_t minArgs() const {
    size_t n = 0;
    for (auto &p : params)
      if (!p.defaultValue)
        ++n;
      else
        break;
    return n;
  }
};

struct FieldInfo {
  std::string name, key;
  SourceLoc loc;
  TypeName typeName;
  VarType type;
  ExprPtr size;  // Dim a(n) As T inside a class
  ExprPtr init;
  bool asNew = false;
  std::vector<ExprPtr> newArgs;
  ClassInfo *owner = nullptr;
};

struct ClassInfo {
  std::string name, key;
  SourceLoc loc;
  std::string superName;
  ClassInfo *super = nullptr;
  HostClass *host = nullptr;  // a host class itself, or the host class a script class derives from
  bool script = false;
  bool builtinException = false;
  // Fields of the whole chain, base first, in slot order.
  std::vector<FieldInfo *> fields;
  std::unordered_map<std::string, int> fieldSlots;
  std::vector<std::unique_ptr<FieldInfo>> ownFields;
  std::vector<std::unique_ptr<FunctionDecl>> ownMethods;
  std::vector<std::unique_ptr<ConstStmt>> ownConsts;
  // By lowercase name; the most derived definition of each arity wins.
  std::unordered_map<std::string, std::vector<FunctionDecl *>> methods;
  std::unordered_map<std::string, Value> constants;
  int frameSize = 0;  // for field initialisers
  int64_t live = 0;
  bool bound = false;
  bool methodsBuilt = false;
  HostClass *defined =
      nullptr;  // the host's record of this class, when it derives from a host class

  bool isA(const ClassInfo *other) const {
    for (const ClassInfo *c = this; c; c = c->super)
      if (c == other) return true;
    return false;
  }
};

// An instance of a class written in host code.
// For a class derived from a host class, the host object holds this record as its script data
// and the program holds the host object.
struct ScriptObject : ObjectData {
  std::vector<Value> fields;
  ScriptObject *scriptPart() override { return this; }
  ~ScriptObject() override;
};

struct Program {
  Diagnostics diags;
  std::vector<std::unique_ptr<ClassInfo>> classes;  // script classes and the host classes used
  std::unordered_map<std::string, ClassInfo *> classByName;
  std::vector<std::unique_ptr<FunctionDecl>> functions;
  std::unordered_map<std::string, std::vector<FunctionDecl *>> functionByName;
  Block main;
  int globalCount = 0;
  std::vector<VarType> globalTypes;
  std::unordered_map<HostClass *, ClassInfo *> hostClasses;
};

// The program's record of a host class and its superclasses, made on first use; none for none.
ClassInfo *HostClassInfo(Program &prog, Host &host, HostClass *hc);

}  // namespace qorbasic
