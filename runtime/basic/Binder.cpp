// Resolves every name of a parsed program: variables to slots, calls to their targets (functions,
// methods, built-ins, host methods), types to classes; checks argument counts and the types it
// can know before running.
#include <algorithm>
#include <cmath>
#include <optional>

#include "Builtins.h"
#include "Interp.h"
#include "Parser.h"

namespace qorbasic {

namespace {

// The exception classes every program has.
const char *kPrelude = R"(
Class RuntimeException
  Dim Message As String
  Dim ErrorNumber As Integer
End Class
Class NilObjectException Inherits RuntimeException
End Class
Class OutOfBoundsException Inherits RuntimeException
End Class
Class TypeMismatchException Inherits RuntimeException
End Class
Class UnsupportedOperationException Inherits RuntimeException
End Class
Class StackOverflowException Inherits RuntimeException
End Class
Class OutOfMemoryException Inherits RuntimeException
End Class
Class IllegalCastException Inherits RuntimeException
End Class
)";

// What a name resolves to while binding. Slot counts within the function's frame, or within the
// globals when global is set; a constant uses no slot and carries its folded value instead.
struct VarInfo {
  int slot = 0;
  VarType type;
  bool global = false;
  bool isConst = false;
  Value constValue;
};

// The names declared in one block, keyed in lowercase, so names differing only in case are the
// same variable.
struct Scope {
  std::unordered_map<std::string, VarInfo> vars;
};

// The state for binding one body. Slots are handed out in rising order and are not given back when
// a block ends: two sibling blocks with one variable each get slots 0 and 1. The highest count
// reached therefore sizes the frame, or the globals for top-level code.
struct Context {
  FunctionDecl *fn = nullptr;  // null: top-level code or a field initialiser
  ClassInfo *cls = nullptr;
  bool main = false;
  std::vector<Scope> scopes;
  int nextSlot = 0;
  int maxSlot = 0;
};

VarType Simple(Kind k) {
  VarType t;
  t.kind = k;
  return t;
}

// An array of numbers is not itself numeric, so it is refused as a bound, an index or an operand
// of arithmetic.
bool IsNumeric(const VarType &t) {
  return !t.array && (t.kind == Kind::Integer || t.kind == Kind::Single || t.kind == Kind::Double);
}

// Walks the tree once its declarations are known, replacing unresolved expressions in place and
// noting static types. An expression whose type stays unknown passes most checks and is left to
// run time. Errors are collected, not thrown: after one, the methods still hand back some
// expression so that binding goes on and can report more.
class Binder {
 public:
  Binder(Program &prog, Host &host) : prog_(prog), host_(host) {}

  // The order of the passes matters. Shapes give classes their superclass and host class, which
  // signatures need to recognise event handlers; method tables need the event marks the signatures
  // set; bodies need all of these to resolve calls to functions and classes declared further down.
  void run(size_t preludeClasses) {
    for (size_t i = 0; i < prog_.classes.size(); ++i) {
      prog_.classes[i]->builtinException = i < preludeClasses;
    }
    // Resolving a type can add records of host classes to this same list while it is being walked.
    // The count is therefore fixed now, and the loops go by index, since an iterator would not
    // survive the list growing.
    size_t scriptClasses = prog_.classes.size();
    for (size_t i = 0; i < scriptClasses; ++i) classShape(prog_.classes[i].get());
    for (auto &fn : prog_.functions) signature(*fn, nullptr);
    for (size_t i = 0; i < scriptClasses; ++i)
      for (auto &m : prog_.classes[i]->ownMethods) signature(*m, prog_.classes[i].get());
    checkOverloads();
    for (size_t i = 0; i < scriptClasses; ++i) methodTable(prog_.classes[i].get());

    // Top-level code first: its variables at the outermost level are the globals that
    // functions see.
    Context mainCtx;
    // The outermost scope is opened by hand and bindBlock is told not to open another, because a
    // scope it opened would be popped at the end and its variables are still needed as the
    // globals.
    mainCtx.main = true;
    mainCtx.scopes.emplace_back();
    ctx_ = &mainCtx;
    bindBlock(prog_.main, false);
    // This counts variables of nested top-level blocks too: they occupy global slots, although
    // functions can see only the names of the outermost scope.
    prog_.globalCount = mainCtx.maxSlot;
    // Taken only after the top-level code is bound. Opening nested scopes may move the scope list
    // in memory, which would leave an earlier pointer dangling. The context itself lives until the
    // end of this method, past the last body that uses the pointer.
    globals_ = &mainCtx.scopes.front();

    // Functions come before classes, but the order between them does not matter: signatures and
    // method tables are complete by now, so a body can call any other.
    for (auto &fn : prog_.functions) functionBody(*fn);
    for (size_t i = 0; i < scriptClasses; ++i) {
      ClassInfo *cls = prog_.classes[i].get();
      classInitialisers(cls);
      for (auto &m : cls->ownMethods) functionBody(*m);
    }
    ctx_ = nullptr;
  }

 private:
  Program &prog_;
  Host &host_;
  Context *ctx_ = nullptr;
  Scope *globals_ = nullptr;
  std::vector<VarType> globalTypes_;

  void error(SourceLoc loc, const std::string &msg) { prog_.diags.error(loc, msg); }

  // --- classes and types -------------------------------------------------------------------

  ClassInfo *findClass(const std::string &name) {
    std::string key = Lower(name);
    auto it = prog_.classByName.find(key);
    if (it != prog_.classByName.end()) return it->second;
    // The program's own classes are looked up first, so a script class hides a host class of the
    // same name.
    if (HostClass *hc = host_.findClass(name)) return hostClassInfo(hc);
    return nullptr;
  }

  ClassInfo *hostClassInfo(HostClass *hc) { return HostClassInfo(prog_, host_, hc); }

  // Turns a written type into its kind, array mark and class. Type names are compared in
  // lowercase, so INTEGER and Integer are the same.
  VarType resolveType(const TypeName &tn) {
    VarType t;
    t.array = tn.array;
    std::string key = Lower(tn.name);
    if (key == "integer" || key == "int32")
      t.kind = Kind::Integer;
    else if (key == "single")
      t.kind = Kind::Single;
    else if (key == "double")
      t.kind = Kind::Double;
    else if (key == "boolean")
      t.kind = Kind::Boolean;
    else if (key == "string")
      t.kind = Kind::String;
    else if (key == "color")
      t.kind = Kind::Color;
    else if (key == "object" || key == "variant")
      t.kind = Kind::Object;
    else {
      // An unknown type is reported but still becomes an object without a class. Members of such a
      // value are not checked, so one misspelt type does not bring an error for each use of the
      // variable.
      t.kind = Kind::Object;
      t.cls = findClass(tn.name);
      if (!t.cls) error(tn.loc, "unknown type '" + tn.name + "'");
    }
    return t;
  }

  // Fields, methods and constants of a class written in host code, with its superclass's.
  void classShape(ClassInfo *cls) {
    // A class may already have been shaped as the superclass of an earlier one.
    if (cls->bound) return;
    // A frame size of -1 marks a class whose shaping is under way, so meeting it again means its
    // superclass chain leads back to it. With A inheriting B and B inheriting A: shaping A starts
    // B, which reaches A again, reports the error and returns with A not yet bound.
    if (cls->frameSize == -1) {
      error(cls->loc, "class " + cls->name + " inherits from itself");
      return;
    }
    cls->frameSize = -1;
    if (!cls->superName.empty()) {
      ClassInfo *sup = findClass(cls->superName);
      if (!sup)
        error(cls->loc, "unknown superclass '" + cls->superName + "' of class " + cls->name);
      else {
        classShape(sup);
        // An unbound superclass here is one still being shaped, so the link is left out. In the
        // cycle of A and B, B gets no superclass while A gets B. The chain stays finite, which the
        // loops over super and the recursion in methodTable rely on.
        if (cls->frameSize == -1 && sup->bound) {
          cls->super = sup;
          cls->host = sup->host;
        }
      }
    }
    // Clears the mark. classInitialisers sets the final frame size later.
    cls->frameSize = 0;
    cls->bound = true;
    if (ClassInfo *sup = cls->super) {
      // The superclass's fields come first and keep their slots, so code bound to a slot in a
      // superclass's method reads the same field in an instance of the subclass. If the superclass
      // has 2 fields, in slots 0 and 1, the first own field gets slot 2.
      cls->fields = sup->fields;
      cls->fieldSlots = sup->fieldSlots;
      cls->constants = sup->constants;
    }
    for (auto &f : cls->ownFields) {
      // The slots already include the inherited ones, so a field cannot redeclare one of a
      // superclass. A refused field gets no slot.
      if (cls->fieldSlots.count(f->key)) {
        error(f->loc, "class " + cls->name + " already has a property " + f->name);
        continue;
      }
      f->type = resolveType(f->typeName);
      cls->fieldSlots[f->key] = int(cls->fields.size());
      cls->fields.push_back(f.get());
    }
    for (auto &c : cls->ownConsts) {
      // Constants are folded in a context that knows the class but has no variables, so a constant
      // can use those inherited or defined above it in the class. The previous context is put back
      // afterwards.
      Value v;
      Context tmp;
      tmp.cls = cls;
      tmp.scopes.emplace_back();
      Context *saved = ctx_;
      ctx_ = &tmp;
      // Stored at once, so that the next constant of the class can use it. A constant with the
      // name of an inherited one replaces it in this class's table.
      if (foldConst(*c, v)) cls->constants[Lower(c->name)] = v;
      ctx_ = saved;
    }
  }

  // Resolves the types of the parameters and the result, and for a method finds out whether it
  // handles an event of the host superclass. Superclass links must be set before.
  void signature(FunctionDecl &fn, ClassInfo *owner) {
    // Arguments are matched by position and minArgs stops counting at the first default, so the
    // parameters after one with a default need defaults too. In (a, b = 1, c) the error is
    // reported at c.
    bool seenDefault = false;
    for (auto &p : fn.params) {
      p.type = resolveType(p.typeName);
      fn.anyByRef = fn.anyByRef || p.byRef;
      if (p.defaultValue)
        seenDefault = true;
      else if (seenDefault)
        error(p.loc, "parameter " + p.name + " needs a default value, as the ones before it have");
    }
    if (fn.isFunction) fn.result = resolveType(fn.resultName);
    // A top-level function has no host class whose event it could implement.
    if (!owner) return;
    // A method named like an event of the host superclass implements that event.
    std::vector<VarType> eventTypes;
    if (owner->host && host_.eventParameters(owner->host, fn.name, eventTypes)) {
      fn.isEvent = true;
      if (eventTypes.size() != fn.params.size()) {
        error(fn.loc, "event " + fn.name + " of " + host_.className(owner->host) + " has " +
                          std::to_string(eventTypes.size()) + " parameters, the handler " +
                          std::to_string(fn.params.size()));
      } else {
        for (size_t i = 0; i < eventTypes.size(); ++i) {
          // Only the kind and the array mark are compared. For object parameters a difference of
          // class is not reported.
          const VarType &want = eventTypes[i], &got = fn.params[i].type;
          if (want.kind != got.kind || want.array != got.array)
            error(fn.params[i].loc, "parameter " + fn.params[i].name + " of event " + fn.name +
                                        " is " + TypeText(want) + ", not " + TypeText(got));
        }
      }
    }
  }

  // The methods a class answers: its superclass's, with its own replacing those of the same name
  // and parameter count.
  void methodTable(ClassInfo *cls) {
    // Classes that are not written in script have no table here: their members are asked of the
    // host. The built mark keeps the table from being made twice when a subclass was handled
    // first.
    if (cls->methodsBuilt || !cls->script) return;
    cls->methodsBuilt = true;
    if (cls->super) {
      methodTable(cls->super);
      // Starting from a copy of the superclass's table, an own method then takes the place of an
      // inherited one within its list, so lookups need not climb the script superclasses.
      cls->methods = cls->super->methods;
    }
    for (auto &m : cls->ownMethods) {
      FunctionDecl &fn = *m;
      // A handler of an event that shares its name with a host method (a Window's Close) is
      // reached only as the event: calling the name calls the host's method.
      if (fn.isEvent && cls->host && host_.findMember(cls->host, fn.name) == HostMember::Method)
        continue;
      auto &list = cls->methods[fn.key];
      bool replaced = false;
      for (auto &other : list)
        if (other->params.size() == fn.params.size()) {
          // An entry with the same parameter count is an override when it comes from a superclass,
          // and a mistake when this class already put it there. With an inherited Draw(x), own
          // methods Draw(x) and Draw(x, y) leave a list of two: the first replaced the inherited
          // one, the second was added.
          if (other->owner == cls)
            error(fn.loc, "method " + fn.name + " is already defined with " +
                              std::to_string(fn.params.size()) + " parameters");
          other = &fn;
          replaced = true;
        }
      if (!replaced) list.push_back(&fn);
    }
  }

  // Overloaded top-level functions must differ in their parameter count.
  void checkOverloads() {
    // Each pair is looked at once, and the error is placed at the later definition. Default values
    // play no part: only the full parameter counts are compared.
    for (auto &[key, list] : prog_.functionByName)
      for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = 0; j < i; ++j)
          if (list[i]->params.size() == list[j]->params.size())
            error(list[i]->loc, list[i]->name + " is already defined with " +
                                    std::to_string(list[i]->params.size()) + " parameters");
  }

  // Classes derived from subclasses that are bound later still see every method: copy methods
  // of superclasses once all signatures are known.
  void classInitialisers(ClassInfo *cls) {
    // The context has a class but no function, so initialisers can use Me, its members and the
    // globals, and there are no locals.
    Context c;
    c.cls = cls;
    c.scopes.emplace_back();
    ctx_ = &c;
    for (auto &f : cls->ownFields) {
      if (f->size) bindInPlace(f->size);
      if (f->init) {
        bindInPlace(f->init);
        checkAssign(f->init.get(), f->type, f->loc, "property " + f->name);
      }
      for (auto &a : f->newArgs) bindInPlace(a);
      if (f->asNew && f->type.cls && !f->type.cls->script && !f->type.cls->host)
        error(f->typeName.loc, "'As New' needs a class");
    }
    // Expressions declare no variables, so no slots are taken here and the frame of the
    // initialisers is empty.
    cls->frameSize = c.maxSlot;
    ctx_ = nullptr;
  }

  void functionBody(FunctionDecl &fn) {
    Context c;
    c.fn = &fn;
    c.cls = fn.owner;
    c.scopes.emplace_back();
    ctx_ = &c;
    for (auto &p : fn.params) {
      if (p.defaultValue) {
        // Bound before the parameter itself is declared. Folding serves only as a test here: the
        // value is dropped and the bound expression stays in the parameter. Naming an earlier
        // parameter fails the test, since a variable does not fold.
        bindInPlace(p.defaultValue);
        Value v;
        if (!fold(p.defaultValue.get(), v))
          error(p.defaultValue->loc, "a default value must be a constant");
      }
      if (c.scopes.back().vars.count(Lower(p.name)))
        error(p.loc, "parameter " + p.name + " appears twice");
      // Parameters are declared before anything else, so they take the slots from 0 up in the
      // order written.
      p.slot = declare(p.name, p.type, p.loc);
    }
    // The body gets a scope of its own inside that of the parameters, so a variable declared in it
    // may hide a parameter instead of clashing with it.
    bindBlock(fn.body, true);
    fn.frameSize = c.maxSlot;
    ctx_ = nullptr;
  }

  // --- scopes ------------------------------------------------------------------------------

  int declare(const std::string &name, const VarType &type, SourceLoc loc) {
    // Adds a variable to the innermost scope and gives its slot. Only that scope is searched for a
    // clash, so an inner block may hide an outer name. After a clash the new variable replaces the
    // old entry, and binding goes on.
    std::string key = Lower(name);
    auto &vars = ctx_->scopes.back().vars;
    if (vars.count(key)) error(loc, name + " is already declared here");
    VarInfo v;
    v.slot = ctx_->nextSlot++;
    ctx_->maxSlot = std::max(ctx_->maxSlot, ctx_->nextSlot);
    v.type = type;
    // This is set for all variables of top-level code, those in nested blocks included: top-level
    // code keeps its variables in the global slots, not in a frame.
    v.global = ctx_->main;
    vars[key] = v;
    if (ctx_->main) {
      // The types are kept by slot number, so the list grows until the slot exists.
      if (int(prog_.globalTypes.size()) <= v.slot) prog_.globalTypes.resize(v.slot + 1);
      prog_.globalTypes[v.slot] = type;
    }
    return v.slot;
  }

  // Searches from the innermost scope outwards, then the globals. Top-level code skips the last
  // step, because its own scopes already hold them.
  const VarInfo *lookupVar(const std::string &key) {
    for (auto it = ctx_->scopes.rbegin(); it != ctx_->scopes.rend(); ++it) {
      auto f = it->vars.find(key);
      if (f != it->vars.end()) return &f->second;
    }
    if (!ctx_->main && globals_) {
      auto f = globals_->vars.find(key);
      if (f != globals_->vars.end()) return &f->second;
    }
    return nullptr;
  }

  // Declares a variable in the innermost scope and gives the expression that names it.
  ExprPtr declareVariable(const std::string &name, const VarType &type, SourceLoc loc) {
    // Callers bind initial values and bounds before calling this, so that these cannot see the new
    // variable.
    int slot = declare(name, type, loc);
    if (ctx_->main) return std::make_unique<GlobalExpr>(loc, slot, type);
    return std::make_unique<LocalExpr>(loc, slot, type);
  }

  ExprPtr varExpr(const VarInfo &v, SourceLoc loc) {
    // A constant's value is copied into the tree wherever it is used, so nothing has to be looked
    // up at run time.
    if (v.isConst) return literal(loc, v.constValue);
    if (v.global) return std::make_unique<GlobalExpr>(loc, v.slot, v.type);
    return std::make_unique<LocalExpr>(loc, v.slot, v.type);
  }

  static ExprPtr literal(SourceLoc loc, const Value &v) {
    auto e = std::make_unique<LiteralExpr>(loc, v);
    // Nil, objects and arrays stay without a static type. checkAssign recognises the Nil literal
    // by its value and judges it separately.
    if (v.kind != Kind::Nil && v.kind != Kind::Object && v.kind != Kind::Array)
      e->setType(Simple(v.kind));
    return e;
  }

  ExprPtr meExpr(SourceLoc loc) {
    auto me = std::make_unique<MeExpr>(loc);
    VarType t = Simple(Kind::Object);
    t.cls = ctx_->cls;
    me->setType(t);
    return me;
  }

  // --- constants ---------------------------------------------------------------------------

  bool fold(Expr *e, Value &out) {
    // Computes a bound expression at compile time. Binding must come first, because that is what
    // turns the names of constants into literals. False means it is not constant. Only literals
    // and unary and binary operators over them fold: And, Or and calls do not.
    switch (e->kind) {
      case EK::Literal:
        out = static_cast<LiteralExpr *>(e)->value;
        return true;
      case EK::Unary: {
        auto *u = static_cast<UnaryExpr *>(e);
        Value a;
        if (!fold(u->operand.get(), a)) return false;
        try {
          // The only other unary operator is Not, which flips a Boolean and inverts the bits of an
          // Integer: Not 6 gives -7. Negation is done as a subtraction from 0.
          if (u->op == Op::Neg)
            out = Arith(Op::Sub, Value::Integer(0), a);
          else if (a.kind == Kind::Boolean)
            out = Value::Boolean(!a.b);
          else if (a.kind == Kind::Integer)
            out = Value::Integer(~a.i);
          else
            return false;
        } catch (HostError &err) {
          error(e->loc, err.what());
          return false;
        }
        return true;
      }
      case EK::Binary: {
        auto *b = static_cast<BinaryExpr *>(e);
        Value l, r;
        if (!fold(b->left.get(), l) || !fold(b->right.get(), r)) return false;
        try {
          out = Arith(b->op, l, r);
        } catch (HostError &err) {
          error(e->loc, err.what());
          return false;
        }
        return true;
      }
      default:
        return false;
    }
  }

  // Gives the value of a constant, converted to its declared type if it has one. False means there
  // is no value and the constant must not be defined.
  bool foldConst(ConstStmt &c, Value &v) {
    bindInPlace(c.value);
    if (!fold(c.value.get(), v)) {
      error(c.value->loc, "the value of constant " + c.name + " must be a constant expression");
      return false;
    }
    if (!c.typeName.name.empty()) {
      VarType t = resolveType(c.typeName);
      if (!t.array && (IsNumeric(t) || t.kind == Kind::String || t.kind == Kind::Boolean ||
                       t.kind == Kind::Color)) {
        // Numbers convert to the declared number type by way of Double, and an Integer drops the
        // fraction: a constant declared As Integer with the value 2.7 is 2. Other kinds must match
        // exactly.
        if (IsNumeric(t) && v.isNumber()) {
          if (t.kind == Kind::Integer)
            v = Value::Integer(int32_t(v.toDouble()));
          else if (t.kind == Kind::Single)
            v = Value::Single(float(v.toDouble()));
          else
            v = Value::Double(v.toDouble());
        } else if (v.kind != t.kind) {
          error(c.value->loc, "constant " + c.name + " is declared " + TypeText(t) +
                                  " but its value is " + KindName(v.kind));
        }
      } else {
        error(c.typeName.loc, "a constant's type must be a number, String, Boolean or Color");
      }
    }
    // A conflict with the declared type is reported, yet the constant is still defined, so that
    // its uses do not also fail as unknown names.
    return true;
  }

  // --- statements --------------------------------------------------------------------------

  void bindBlock(Block &b, bool newScope) {
    // Callers that have opened a scope for a loop counter or a caught exception pass false, so
    // that variable and the body share one scope. Leaving a scope removes its names but does not
    // free their slots.
    if (newScope) ctx_->scopes.emplace_back();
    for (auto &s : b) bindStmt(s);
    if (newScope) ctx_->scopes.pop_back();
  }

  void scopedBlock(Block &b) { bindBlock(b, true); }

  void checkAssign(Expr *value, const VarType &to, SourceLoc loc, const std::string &what) {
    // A value of unknown type is let through, to be judged when it runs. The exception is a
    // literal Nil, which only objects and arrays can hold.
    if (!value->typeKnown) {
      if (value->kind == EK::Literal && static_cast<LiteralExpr *>(value)->value.isNil() &&
          to.kind != Kind::Object && !to.array)
        error(loc, "cannot assign Nil to " + what + " of type " + TypeText(to));
      return;
    }
    if (!Assignable(value->type, to))
      error(loc,
            "cannot assign " + TypeText(value->type) + " to " + what + " of type " + TypeText(to));
  }

  void bindStmt(StmtPtr &sp) {
    // Each case binds the parts of its statement first and only then asks for the typed form,
    // which depends on the kinds found in them. Making the typed form moves the statement, so the
    // raw pointer must not be used afterwards and each case returns at once. A statement with
    // nothing to bind, such as Exit, matches no case.
    Stmt *s = sp.get();
    if (auto *d = dynamic_cast<DimStmt *>(s)) {
      for (auto &item : d->items) {
        item.type = resolveType(item.typeName);
        if (item.size) {
          bindInPlace(item.size);
          // An upper bound of unknown type is accepted here.
          if (item.size->typeKnown && !IsNumeric(item.size->type))
            error(item.size->loc, "the upper bound of array " + item.name + " must be a number");
        }
        for (auto &a : item.newArgs) bindInPlace(a);
        if (item.asNew && (!item.type.cls || (!item.type.cls->script && !item.type.cls->host)))
          error(item.typeName.loc, "'As New' needs a class");
        // Constructor arguments are checked against the class's own method table for a script
        // class, and against the host's declarations for a host class.
        if (item.asNew && item.type.cls && item.type.cls->script)
          checkConstructorArgs(item.type.cls, item.newArgs, item.typeName.loc);
        else if (item.asNew && item.type.cls && item.type.cls->host)
          checkHostConstructor(item.type.cls, item.newArgs, item.typeName.loc);
        if (item.init) {
          bindInPlace(item.init);
          checkAssign(item.init.get(), item.type, item.init->loc, "variable " + item.name);
        }
        // The variable is declared last, so Dim x As Integer = x reads an outer x. In a statement
        // declaring several variables, the later ones can use the earlier ones.
        item.target = declareVariable(item.name, item.type, item.loc);
      }
      sp = TypedDim(std::move(sp));
      return;
    }
    if (auto *c = dynamic_cast<ConstStmt *>(s)) {
      Value v;
      // A constant without a value is not entered at all; foldConst has already reported why.
      if (!foldConst(*c, v)) return;
      std::string key = Lower(c->name);
      auto &vars = ctx_->scopes.back().vars;
      if (vars.count(key)) error(c->loc, c->name + " is already declared here");
      VarInfo info;
      // Constants share the table of the variables, so both clash with and hide one another by the
      // same rules, but a constant takes no slot. Running the statement does nothing.
      info.isConst = true;
      info.constValue = v;
      info.type = Simple(v.kind);
      vars[key] = info;
      return;
    }
    if (auto *a = dynamic_cast<AssignStmt *>(s)) {
      bindAssignTarget(a->target);
      bindInPlace(a->value);
      // A target without a static type, such as a member of an untyped object, accepts any value
      // here.
      if (a->target->typeKnown) checkAssign(a->value.get(), a->target->type, a->value->loc, "this");
      sp = TypedAssign(std::move(sp));
      return;
    }
    if (auto *e = dynamic_cast<ExprStmt *>(s)) {
      bindCallStatement(e->expr);
      sp = TypedCallStatement(std::move(sp));
      return;
    }
    if (auto *i = dynamic_cast<IfStmt *>(s)) {
      for (auto &[cond, body] : i->branches) {
        // The condition is bound outside the scope of its branch, and each branch has a scope of
        // its own.
        bindCondition(cond, "If");
        scopedBlock(body);
      }
      scopedBlock(i->otherwise);
      sp = TypedIf(std::move(sp));
      return;
    }
    if (auto *f = dynamic_cast<ForStmt *>(s)) {
      // The bounds are bound before the counter exists, so in For i As Integer = i To 10 the start
      // value is an outer i.
      bindInPlace(f->start);
      bindInPlace(f->end);
      if (f->step) bindInPlace(f->step);
      // One scope holds the counter and the body, so declaring the counter's name again directly
      // in the body is an error, and a counter declared by the loop is gone after it.
      ctx_->scopes.emplace_back();
      if (!f->declaredType.name.empty()) {
        VarType t = resolveType(f->declaredType);
        if (!IsNumeric(t))
          error(f->declaredType.loc, "a For loop counts with a number type, not " + TypeText(t));
        f->var = declareVariable(f->declaredName, t, f->var->loc);
      } else {
        // Without a declared type the loop counts with a variable that exists already. It must be
        // a local, a global or a field: an array element or a member of another object is refused.
        bindAssignTarget(f->var);
        if (f->var->kind != EK::Local && f->var->kind != EK::Global && f->var->kind != EK::Field)
          error(f->var->loc, "the counter of a For loop must be a variable");
        else if (!IsNumeric(f->var->type))
          error(f->var->loc,
                "the counter of a For loop must be a number, not " + TypeText(f->var->type));
      }
      // The step is null when none was written.
      for (Expr *e : {f->start.get(), f->end.get(), f->step.get()})
        if (e && e->typeKnown && !IsNumeric(e->type))
          error(e->loc, "a For loop's bounds must be numbers, not " + TypeText(e->type));
      bindBlock(f->body, false);
      ctx_->scopes.pop_back();
      sp = TypedFor(std::move(sp));
      return;
    }
    if (auto *f = dynamic_cast<ForEachStmt *>(s)) {
      bindInPlace(f->collection);
      if (f->collection->typeKnown && !f->collection->type.array)
        error(f->collection->loc, "For Each needs an array, not " + TypeText(f->collection->type));
      ctx_->scopes.emplace_back();
      if (!f->declaredType.name.empty()) {
        VarType t = resolveType(f->declaredType);
        // Until it is declared, the loop variable is a plain name expression. Its name and
        // location are copied first because the assignment below destroys that expression.
        std::string name = static_cast<NameExpr &>(*f->var).name;
        SourceLoc loc = f->var->loc;
        f->var = declareVariable(name, t, loc);
      } else {
        bindAssignTarget(f->var);
      }
      // The element type is compared with the loop variable's only when both are known.
      if (f->collection->typeKnown && f->collection->type.array && f->var->typeKnown) {
        VarType elem = f->collection->type;
        elem.array = false;
        if (!Assignable(elem, f->var->type))
          error(f->var->loc, "the elements are " + TypeText(elem) + ", the loop variable " +
                                 TypeText(f->var->type));
      }
      bindBlock(f->body, false);
      ctx_->scopes.pop_back();
      return;
    }
    if (auto *w = dynamic_cast<WhileStmt *>(s)) {
      bindCondition(w->cond, "While");
      scopedBlock(w->body);
      return;
    }
    if (auto *d = dynamic_cast<DoStmt *>(s)) {
      if (d->preCond) bindCondition(d->preCond, "Do");
      scopedBlock(d->body);
      // Bound after the body's scope has closed, so the condition at the end of the loop cannot
      // use variables declared inside the body.
      if (d->postCond) bindCondition(d->postCond, "Loop");
      return;
    }
    if (auto *sel = dynamic_cast<SelectStmt *>(s)) {
      bindInPlace(sel->subject);
      for (auto &[tests, body] : sel->cases) {
        for (auto &t : tests) {
          // The tests of a case are bound outside the scope of its body. The second operand is
          // present only for tests that need one.
          bindInPlace(t.a);
          if (t.b) bindInPlace(t.b);
        }
        scopedBlock(body);
      }
      scopedBlock(sel->otherwise);
      return;
    }
    if (auto *r = dynamic_cast<ReturnStmt *>(s)) {
      FunctionDecl *fn = ctx_->fn;
      r->function = fn;
      if (r->value) bindInPlace(r->value);
      // Top-level code may leave with a bare Return but not with a value. A function must give a
      // value and a Sub must not.
      if (!fn) {
        if (r->value) error(r->loc, "top-level code returns no value");
      } else if (fn->isFunction && !r->value) {
        error(r->loc,
              "function " + fn->name + " must return a value of type " + TypeText(fn->result));
      } else if (!fn->isFunction && r->value) {
        error(r->value->loc, "Sub " + fn->name + " returns no value");
      } else if (r->value) {
        checkAssign(r->value.get(), fn->result, r->value->loc, "the result of " + fn->name);
      }
      return;
    }
    if (auto *t = dynamic_cast<TryStmt *>(s)) {
      scopedBlock(t->body);
      for (auto &c : t->catches) {
        // The scope belongs to this clause alone, so several clauses can use the same variable
        // name, each with its own class.
        ctx_->scopes.emplace_back();
        if (!c.typeName.name.empty()) {
          c.cls = findClass(c.typeName.name);
          if (!c.cls) error(c.typeName.loc, "unknown exception class '" + c.typeName.name + "'");
        } else {
          // A clause without a type catches RuntimeException and what inherits from it. The
          // built-in prelude declares that class, so the entry exists.
          c.cls = prog_.classByName["runtimeexception"];
        }
        if (!c.varName.empty()) {
          VarType t2 = Simple(Kind::Object);
          t2.cls = c.cls;
          // "Catch err" where err is declared already assigns it; otherwise it is new here.
          const VarInfo *existing = c.typeName.name.empty() ? lookupVar(Lower(c.varName)) : nullptr;
          // A constant of that name cannot receive the exception, so a new variable hides it
          // inside the clause. A clause with a written type gets a new variable in any case.
          if (existing && !existing->isConst) {
            c.target = varExpr(*existing, c.loc);
          } else {
            c.target = declareVariable(c.varName, t2, c.loc);
          }
        }
        bindBlock(c.body, false);
        ctx_->scopes.pop_back();
      }
      scopedBlock(t->finally);
      return;
    }
    if (auto *r = dynamic_cast<RaiseStmt *>(s)) {
      bindInPlace(r->value);
      if (r->value->typeKnown && (r->value->type.kind != Kind::Object || r->value->type.array))
        error(r->value->loc, "Raise needs an exception object, not " + TypeText(r->value->type));
      return;
    }
    if (auto *r = dynamic_cast<RedimStmt *>(s)) {
      // Bound as an assignment target because the statement changes the array the variable or
      // element holds.
      bindAssignTarget(r->array);
      bindInPlace(r->size);
      if (r->array->typeKnown && !r->array->type.array)
        error(r->array->loc, "Redim needs an array");
      return;
    }
  }

  void bindCondition(ExprPtr &e, const char *what) {
    // There is no truth value for numbers or objects: a condition known to be an Integer is an
    // error. One of unknown type is let through.
    bindInPlace(e);
    if (e->typeKnown && (e->type.kind != Kind::Boolean || e->type.array))
      error(e->loc, std::string(what) + " needs a Boolean condition, not " + TypeText(e->type));
  }

  // A statement that is a call: "Foo", "Foo 1, 2", "obj.Bar", "obj.Bar(1)".
  void bindCallStatement(ExprPtr &e) {
    // A lone name is wrapped as a call with an empty argument list. bindName tells that apart from
    // no list at all, so a variable standing alone as a statement is reported rather than accepted
    // as a value.
    if (e->kind == EK::Name) {
      auto call = std::make_unique<CallExpr>(e->loc);
      call->callee = std::move(e);
      e = std::move(call);
    }
    // The flag marks that the result is not used, which is what allows a Sub to be called here.
    bindInPlace(e, true);
    // The kind is judged after binding, because only then is it known what a name stands for. A
    // name that turned out to be a constant is a literal by now and is refused.
    switch (e->kind) {
      case EK::CallScript:
      case EK::Builtin:
      case EK::HostGlobal:
      case EK::MethodCall:
      case EK::Member:
      case EK::New:
        return;
      default:
        error(e->loc, "this expression is not a statement; is a call or an assignment missing?");
    }
  }

  void bindAssignTarget(ExprPtr &e) {
    if (e->kind == EK::Name) {
      auto &n = static_cast<NameExpr &>(*e);
      std::string key = Lower(n.name);
      if (const VarInfo *v = lookupVar(key)) {
        if (v->isConst) error(e->loc, "cannot assign to constant " + n.name);
        e = varExpr(*v, e->loc);
        return;
      }
    }
    // A name that is no variable can still be a field or another member of Me. Indexed and member
    // targets are resolved here as well.
    bindInPlace(e);
    switch (e->kind) {
      case EK::Local:
      case EK::Global:
      case EK::Field:
      case EK::Index:
      case EK::Member:
        return;
      // Constants of a class have already turned into literals at this point, so assigning to one
      // arrives here.
      case EK::Literal:
        error(e->loc, "cannot assign to a constant");
        return;
      case EK::CallScript:
      case EK::Builtin:
      case EK::HostGlobal:
        error(e->loc, "cannot assign to the result of a call");
        return;
      default:
        error(e->loc, "cannot assign to this expression");
    }
  }

  // --- expressions -------------------------------------------------------------------------

  void bindInPlace(ExprPtr &e, bool statement = false) { e = bind(std::move(e), statement); }

  void bindArgs(std::vector<ExprPtr> &args) {
    for (auto &a : args) bindInPlace(a);
  }

  ExprPtr bind(ExprPtr e, bool statement = false) {
    // Takes the expression over and gives back what takes its place: a new node for names, calls
    // and Me, or the same node with its type filled in. Operands are bound before the node, since
    // its type follows from theirs.
    switch (e->kind) {
      case EK::Literal: {
        auto &l = static_cast<LiteralExpr &>(*e);
        if (l.value.kind != Kind::Nil) e->setType(Simple(l.value.kind));
        return e;
      }
      case EK::Name:
        return bindName(static_cast<NameExpr &>(*e), nullptr, statement);
      case EK::Call: {
        auto &c = static_cast<CallExpr &>(*e);
        // A name with arguments may be a call, an indexed array or a cast. bindName decides, and
        // moves the arguments into the node it makes.
        if (c.callee->kind == EK::Name)
          return bindName(static_cast<NameExpr &>(*c.callee), &c.args, statement);
        // (expr)(i): index the value.
        bindInPlace(c.callee);
        bindArgs(c.args);
        if (c.args.size() != 1) {
          error(c.loc, "an array takes one index");
          return e;
        }
        auto idx = std::make_unique<IndexExpr>(c.loc, std::move(c.callee), std::move(c.args[0]));
        elementType(*idx);
        return idx;
      }
      case EK::Member:
        return bindMember(std::move(e));
      case EK::Me: {
        if (!ctx_->cls) error(e->loc, "Me is only known inside a class's methods");
        return meExpr(e->loc);
      }
      case EK::Super:
        error(e->loc, "Super is only used as Super.Method");
        return e;
      case EK::Unary: {
        auto &u = static_cast<UnaryExpr &>(*e);
        bindInPlace(u.operand);
        if (u.operand->typeKnown) {
          const VarType &t = u.operand->type;
          if (u.op == Op::Neg) {
            if (IsNumeric(t))
              e->setType(t);
            else
              error(e->loc, "cannot negate a " + TypeText(t));
          } else {
            if (!t.array && (t.kind == Kind::Boolean || t.kind == Kind::Integer))
              e->setType(t);
            else
              error(e->loc, "Not needs a Boolean or an Integer, not " + TypeText(t));
          }
        }
        // An Integer operand promises an Integer under both operators, a Double only under
        // negation and a Boolean only under Not. A Single has a static type but no sure kind, so
        // its negation is read through the general path.
        Kind k = u.operand->sure;
        if (k == Kind::Integer || (u.op == Op::Neg ? k == Kind::Double : k == Kind::Boolean))
          e->sure = k;
        return e;
      }
      case EK::Binary: {
        auto &b = static_cast<BinaryExpr &>(*e);
        bindInPlace(b.left);
        bindInPlace(b.right);
        // The type is set before the typed form is made, as that call takes the node over.
        binaryType(b);
        return TypedBinary(std::move(e));
      }
      case EK::Logic: {
        auto &b = static_cast<LogicExpr &>(*e);
        bindInPlace(b.left);
        bindInPlace(b.right);
        // The two operands must be of the same kind: True And 1 is an error when both types are
        // known.
        if (b.left->typeKnown && b.right->typeKnown) {
          const VarType &l = b.left->type, &r = b.right->type;
          if (l.kind == Kind::Boolean && r.kind == Kind::Boolean && !l.array && !r.array)
            e->setType(l);
          else if (l.kind == Kind::Integer && r.kind == Kind::Integer && !l.array && !r.array)
            e->setType(l);
          else
            error(e->loc, std::string(OpName(b.op)) + " needs two Booleans or two Integers, not " +
                              TypeText(l) + " and " + TypeText(r));
        }
        Kind l = b.left->sure;
        // Two equal sure kinds allow an unboxed read. Operands with only a static type, or of
        // unknown type, go through the general path.
        if (l == b.right->sure && (l == Kind::Boolean || l == Kind::Integer)) e->sure = l;
        return e;
      }
      case EK::New: {
        auto &n = static_cast<NewExpr &>(*e);
        n.cls = findClass(n.className.name);
        bindArgs(n.args);
        if (!n.cls) {
          error(n.className.loc, "unknown class '" + n.className.name + "'");
          return e;
        }
        if (n.cls->script)
          checkConstructorArgs(n.cls, n.args, n.loc);
        else if (n.cls->host)
          checkHostConstructor(n.cls, n.args, n.loc);
        VarType t = Simple(Kind::Object);
        t.cls = n.cls;
        e->setType(t);
        return e;
      }
      case EK::IsA: {
        auto &i = static_cast<IsAExpr &>(*e);
        bindInPlace(i.object);
        i.cls = findClass(i.className.name);
        if (!i.cls) error(i.className.loc, "unknown class '" + i.className.name + "'");
        e->setType(Simple(Kind::Boolean));
        return e;
      }
      default:
        return e;  // already bound
    }
  }

  void checkConstructorArgs(ClassInfo *cls, std::vector<ExprPtr> &args, SourceLoc loc) {
    // A constructor is an ordinary method in the table, so an inherited one is found as well.
    // Without any, New takes no arguments.
    auto it = cls->methods.find("constructor");
    if (it == cls->methods.end()) {
      if (!args.empty())
        error(loc, "class " + cls->name + " has no Constructor that takes arguments");
      return;
    }
    FunctionDecl *fn = pickByCount(it->second, args.size());
    if (!fn)
      error(loc, "no Constructor of " + cls->name + " takes " + std::to_string(args.size()) +
                     " arguments");
    else
      checkArgs(*fn, args, loc);
  }

  static FunctionDecl *pickByCount(const std::vector<FunctionDecl *> &list, size_t n) {
    // The first entry that fits is taken. One with parameters (a, b = 1) has a minimum of 1 and a
    // maximum of 2, so it accepts one or two arguments, and its place in the list decides against
    // another that also accepts one.
    for (FunctionDecl *f : list)
      if (n >= f->minArgs() && n <= f->params.size()) return f;
    return nullptr;
  }

  void checkArgs(const FunctionDecl &fn, std::vector<ExprPtr> &args, SourceLoc) {
    // Arguments left to default values are not visited. A ByRef parameter needs something that can
    // be written back, so the arguments must be bound already: a constant has become a literal and
    // is refused.
    for (size_t i = 0; i < args.size() && i < fn.params.size(); ++i) {
      const Param &p = fn.params[i];
      if (p.byRef && !IsPlace(args[i].get()))
        error(args[i]->loc,
              "parameter " + p.name + " of " + fn.name + " is ByRef and needs a variable");
      checkAssign(args[i].get(), p.type, args[i]->loc, "parameter " + p.name + " of " + fn.name);
    }
  }

  void elementType(Expr &idx) {
    auto &ie = static_cast<IndexExpr &>(idx);
    // An element has the array's type without the array mark. If the array's type is unknown, the
    // element's stays unknown too.
    if (ie.array->typeKnown) {
      if (!ie.array->type.array)
        error(idx.loc, "only arrays can be indexed; this is " + TypeText(ie.array->type));
      else {
        VarType t = ie.array->type;
        t.array = false;
        idx.setType(t);
      }
    }
    if (ie.index->typeKnown && !IsNumeric(ie.index->type))
      error(ie.index->loc, "an array index must be a number, not " + TypeText(ie.index->type));
  }

  ExprPtr makeIndex(ExprPtr array, std::vector<ExprPtr> &args, SourceLoc loc,
                    const std::string &name) {
    // Indexing takes exactly one argument. After the error the array expression itself is
    // returned, so that the caller still has a node.
    if (args.size() != 1) {
      error(loc, "array " + name + " takes one index, not " + std::to_string(args.size()));
      return array;
    }
    auto idx = std::make_unique<IndexExpr>(loc, std::move(array), std::move(args[0]));
    elementType(*idx);
    return idx;
  }

  // A name used alone (args null) or called with arguments.
  ExprPtr bindName(NameExpr &n, std::vector<ExprPtr> *args, bool statement) {
    // The order of the steps below decides which meaning hides which: variables of the current
    // code, then members of the class, globals, the program's functions, built-ins, global methods
    // of the host, its constants, and last class names. A program can thus define a function with
    // the name of a built-in and get its own.
    SourceLoc loc = n.loc;
    std::string key = Lower(n.name);
    if (args) bindArgs(*args);
    // The globals are left out of this first search because the members of the class come before
    // them.
    if (const VarInfo *v = lookupVarLocal(key)) return useVar(*v, n.name, loc, args);
    if (ClassInfo *cls = ctx_->cls) {
      auto f = cls->fieldSlots.find(key);
      if (f != cls->fieldSlots.end()) {
        ExprPtr field = std::make_unique<FieldExpr>(loc, f->second, cls->fields[f->second]->type);
        if (args) return makeIndex(std::move(field), *args, loc, n.name);
        return field;
      }
      auto c = cls->constants.find(key);
      // With arguments a class constant is passed over and the search goes on, since a constant
      // cannot be called.
      if (c != cls->constants.end() && !args) return literal(loc, c->second);
      if (cls->methods.count(key) ||
          (cls->host && host_.findMember(cls->host, n.name) != HostMember::None)) {
        // The name is treated as if it were written with Me in front of it. finishMember then
        // checks it like any other member, whether it is a script method or a member of the host
        // superclass.
        auto m = std::make_unique<MemberExpr>(loc, meExpr(loc), n.name);
        if (args) {
          m->called = true;
          m->args = std::move(*args);
        }
        return finishMember(std::move(m), statement);
      }
    }
    if (!ctx_->main && globals_) {
      auto g = globals_->vars.find(key);
      if (g != globals_->vars.end()) return useVar(g->second, n.name, loc, args);
    }
    auto fit = prog_.functionByName.find(key);
    if (fit != prog_.functionByName.end()) {
      // A function named without a list is called with no arguments, which fits when all its
      // parameters have defaults.
      size_t count = args ? args->size() : 0;
      FunctionDecl *fn = pickByCount(fit->second, count);
      if (!fn) {
        error(loc, n.name + " takes " + describeCounts(fit->second) + " arguments, not " +
                       std::to_string(count));
        return literal(loc, Value());
      }
      auto call = std::make_unique<CallScriptExpr>(loc, fn);
      if (args) call->args = std::move(*args);
      checkArgs(*fn, call->args, loc);
      if (fn->isFunction) {
        call->setType(fn->result);
        // A script function's result can be promised to be of its declared kind, so typed
        // operators may read it unboxed.
        call->sure = SureKind(fn->result);  // Return converts; no Return gives the default
      } else if (!statement)
        error(loc, "Sub " + n.name + " gives no value; use a Function");
      return call;
    }
    if (const Builtin *b = FindBuiltin(key)) {
      size_t count = args ? args->size() : 0;
      if (int(count) < b->minArgs || int(count) > b->maxArgs) {
        std::string want = b->minArgs == b->maxArgs
                               ? std::to_string(b->minArgs)
                               : std::to_string(b->minArgs) + " to " + std::to_string(b->maxArgs);
        // A maximum above 1000 is worded as no maximum: with a minimum of 1 the message says "at
        // least 1".
        if (b->maxArgs > 1000) want = "at least " + std::to_string(b->minArgs);
        error(loc,
              std::string(b->name) + " takes " + want + " arguments, not " + std::to_string(count));
      }
      auto call = std::make_unique<BuiltinExpr>(loc, b);
      if (args) call->args = std::move(*args);
      // A result kind of Nil means that the built-in declares no fixed result type. builtinTypes
      // may still find one from the arguments.
      if (b->result.kind != Kind::Nil) call->setType(b->result);
      builtinTypes(*call);
      return call;
    }
    if (host_.hasGlobalMethod(n.name)) {
      // A null class asks the host about its global methods.
      checkHostCount(nullptr, n.name, args ? args->size() : 0, loc);
      if (args) checkHostArgs(nullptr, n.name, *args, loc);
      auto call = std::make_unique<HostGlobalExpr>(loc, n.name);
      if (args) call->args = std::move(*args);
      hostResult(*call, nullptr, n.name);
      return call;
    }
    Value constant;
    // A host constant becomes a literal while binding, so it can also be used in constant
    // expressions and default values.
    if (!args && host_.findConstant(nullptr, n.name, constant)) return literal(loc, constant);
    // A class name with one argument is a cast. Only whether the argument can be an object is
    // checked here; whether it is of that class is found out when the cast runs.
    if (ClassInfo *cls = findClass(n.name); cls && args && args->size() == 1) {
      VarType t;
      t.kind = Kind::Object;
      t.cls = cls;
      ExprPtr &arg = (*args)[0];
      if (arg->typeKnown && (arg->type.kind != Kind::Object || arg->type.array))
        error(arg->loc,
              "only objects can be cast to " + cls->name + ", not " + TypeText(arg->type));
      auto cast = std::make_unique<CastExpr>(loc, std::move(arg), cls);
      cast->setType(t);
      return cast;
    }
    if (findClass(n.name)) {
      error(loc, "class " + n.name + " is not a value; use New " + n.name + " or " + n.name +
                     ".Constant");
      return literal(loc, Value());
    }
    error(loc, "unknown name '" + n.name + "'");
    return literal(loc, Value());
  }

  // Variables of the current function (and, in top-level code, its own).
  const VarInfo *lookupVarLocal(const std::string &key) {
    for (auto it = ctx_->scopes.rbegin(); it != ctx_->scopes.rend(); ++it) {
      auto f = it->vars.find(key);
      if (f != it->vars.end()) return &f->second;
    }
    return nullptr;
  }

  ExprPtr useVar(const VarInfo &v, const std::string &name, SourceLoc loc,
                 std::vector<ExprPtr> *args) {
    ExprPtr e = varExpr(v, loc);
    if (!args) return e;
    // A constant with arguments ends here as well, since its type is never an array.
    if (!v.type.array) {
      error(loc, name + " is a " + TypeText(v.type) + " variable, not an array or a function");
      return e;
    }
    return makeIndex(std::move(e), *args, loc, name);
  }

  static std::string describeCounts(const std::vector<FunctionDecl *> &list) {
    // For overloads taking (a) and (a, b, c = 1) the text is "1 or 2 to 3".
    std::string s;
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) s += i + 1 == list.size() ? " or " : ", ";
      size_t lo = list[i]->minArgs(), hi = list[i]->params.size();
      s += lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi);
    }
    return s;
  }

  ExprPtr bindMember(ExprPtr e) {
    auto *m = static_cast<MemberExpr *>(e.get());
    bindArgs(m->args);
    if (m->isSuper) {
      ClassInfo *cls = ctx_->cls;
      if (!cls || !cls->super) {
        error(m->loc, "Super is only known in a class that inherits from another");
        return e;
      }
      // The receiver of a Super call is the current object itself. Only the search for the method
      // starts higher, in the superclass's table, so an override in this class is passed over.
      m->object = meExpr(m->object->loc);
      ClassInfo *sup = cls->super;
      auto it = sup->methods.find(m->key);
      if (it != sup->methods.end()) {
        m->superTarget = pickByCount(it->second, m->args.size());
        if (!m->superTarget)
          error(m->loc, "no method " + m->name + " of " + sup->name + " takes " +
                            std::to_string(m->args.size()) + " arguments");
        else {
          checkArgs(*m->superTarget, m->args, m->loc);
          if (m->superTarget->isFunction) m->setType(m->superTarget->result);
        }
      } else if (!(sup->host && host_.findMember(sup->host, m->name) != HostMember::None)) {
        error(m->loc, sup->name + " has no method " + m->name);
      }
      return e;
    }
    // Class.Constant
    if (m->object->kind == EK::Name) {
      auto &n = static_cast<NameExpr &>(*m->object);
      std::string key = Lower(n.name);
      // A variable or a field hides a class of the same name, so its members are meant and not the
      // constants of the class.
      if (!lookupVar(key) && !(ctx_->cls && ctx_->cls->fieldSlots.count(key))) {
        if (ClassInfo *cls = findClass(n.name)) {
          if (!m->called) {
            auto c = cls->constants.find(m->key);
            if (c != cls->constants.end()) return literal(m->loc, c->second);
            Value v;
            // Host constants are looked for in the class and then up its chain of superclasses.
            for (ClassInfo *k = cls; k; k = k->super)
              if (k->host && host_.findConstant(k->host, m->name, v)) return literal(m->loc, v);
          }
          error(m->loc, cls->name + " has no constant " + m->name);
          return literal(m->loc, Value());
        }
      }
    }
    // The object is bound only now, because a class name bound as an ordinary value would have
    // been reported as an error before its constants could be looked at.
    bindInPlace(m->object);
    return finishMember(std::move(e), false);
  }

  // Checks a member against the static type of its object, where known, and types the result.
  ExprPtr finishMember(ExprPtr e, bool) {
    auto *m = static_cast<MemberExpr *>(e.get());
    // With an object of unknown type nothing can be checked, and the member is resolved when it
    // runs.
    if (!m->object->typeKnown) return e;
    const VarType &t = m->object->type;
    if (t.array) {
      static const char *kArrayMethods[] = {"append",    "insert", "remove",   "ubound",
                                            "indexof",   "pop",    "sort",     "count",
                                            "lastindex", "add",    "removeat", "removeall"};
      // Only the names in the list are accepted, in lowercase as the key is. Pop has the element
      // type and the four below an Integer result; the others are left without a type.
      bool ok = false;
      for (const char *name : kArrayMethods) ok = ok || m->key == name;
      if (!ok) error(m->loc, "arrays have no method " + m->name);
      if (m->key == "ubound" || m->key == "indexof" || m->key == "count" || m->key == "lastindex")
        m->setType(Simple(Kind::Integer));
      if (m->key == "pop") {
        VarType el = t;
        el.array = false;
        m->setType(el);
      }
      return e;
    }
    switch (t.kind) {
      case Kind::Color:
        if (m->key == "red" || m->key == "green" || m->key == "blue")
          m->setType(Simple(Kind::Integer));
        else
          error(m->loc, "a Color has Red, Green and Blue, not " + m->name);
        return e;
      case Kind::String: {
        // Members of a String are looked up among the built-ins, and one that can be called with
        // no arguments does not count.
        const Builtin *b = FindBuiltin(m->key);
        if (!b || b->minArgs < 1)
          error(m->loc, "a String has no method " + m->name);
        else if (b->result.kind != Kind::Nil)
          m->setType(b->result);
        return e;
      }
      case Kind::Object: {
        ClassInfo *cls = t.cls;
        // Plain Object and Variant values have no class, so any member is allowed until run time.
        if (!cls) return e;
        // The search starts at the static class and climbs. A script class's tables already
        // include what it inherits from script classes, so climbing matters mainly for reaching
        // the host class at the end of the chain.
        for (ClassInfo *k = cls; k; k = k->super) {
          if (k->script) {
            auto f = k->fieldSlots.find(m->key);
            if (f != k->fieldSlots.end()) {
              VarType ft = k->fields[f->second]->type;
              // A field with an argument list is an indexed read, so it must be an array and the
              // result has the element type.
              if (m->called) {
                if (!ft.array)
                  error(m->loc, "property " + m->name + " is not an array");
                else {
                  ft.array = false;
                  m->setType(ft);
                }
              } else {
                m->setType(ft);
              }
              return e;
            }
            auto it = k->methods.find(m->key);
            if (it != k->methods.end()) {
              FunctionDecl *fn = pickByCount(it->second, m->args.size());
              if (!fn) {
                error(m->loc, "no method " + m->name + " of " + cls->name + " takes " +
                                  std::to_string(m->args.size()) + " arguments");
              } else {
                checkArgs(*fn, m->args, m->loc);
                if (fn->isFunction) m->setType(fn->result);
              }
              return e;
            }
            if (k->constants.count(m->key)) return e;
          } else if (k->host) {
            HostMember what = host_.findMember(k->host, m->name);
            // A name that also resolves to a property skips these checks, as its arguments need
            // not be those of the method.
            if (what == HostMember::Method && !host_.resolveProperty(k->host, m->name)) {
              checkHostCount(k->host, cls->name + "." + m->name, m->args.size(), m->loc, m->name);
              checkHostArgs(k->host, cls->name + "." + m->name, m->args, m->loc, m->name);
            }
            if (what != HostMember::None) {
              // An event has no result to take a type from.
              if (what != HostMember::Event) hostResult(*m, k->host, m->name);
              return e;
            }
            Value v;
            // The literal replaces the whole member expression, so the object in front of it is
            // not evaluated.
            if (!m->called && host_.findConstant(k->host, m->name, v)) return literal(m->loc, v);
            break;
          }
        }
        error(m->loc, cls->name + " has no property or method '" + m->name + "'");
        return e;
      }
      default:
        error(m->loc, "a " + TypeText(t) + " has no members; '" + m->name + "' needs an object");
        return e;
    }
  }

  // Types a host call's result from its declarations.
  void hostResult(Expr &e, HostClass *cls, const std::string &name) {
    Host::ResultType rt;
    if (!host_.resultType(cls, name, rt)) return;
    VarType t;
    t.kind = rt.kind;
    t.array = rt.array;
    if (!rt.className.empty()) {
      t.cls = findClass(rt.className);
      // If the declared class cannot be found, the result stays without any type, so later checks
      // let it pass.
      if (!t.cls) return;
    }
    e.setType(t);
  }

  void checkHostCount(HostClass *cls, const std::string &shown, size_t n, SourceLoc loc,
                      const std::string &name = {}) {
    // The name is given separately when the text for messages differs from what the host knows, as
    // with Class.Method. Without it the shown text is the name to look up.
    std::vector<size_t> counts = host_.parameterCounts(cls, name.empty() ? shown : name);
    // An empty list means that the host gives no counts, and the call is let through.
    if (counts.empty() || std::find(counts.begin(), counts.end(), n) != counts.end()) return;
    std::sort(counts.begin(), counts.end());
    // Overloads can share a count, and this drops repeats only when they are neighbours, hence the
    // sort before it. Counts of 3, 1 and 3 read "1 or 3".
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    std::string want;
    for (size_t i = 0; i < counts.size(); ++i)
      want += (i ? (i + 1 == counts.size() ? " or " : ", ") : "") + std::to_string(counts[i]);
    error(loc, shown + " takes " + want + " arguments, not " + std::to_string(n));
  }

  // Whether an argument whose type is known can reach a host parameter, as the runtime converts
  // it: numbers to numbers, objects of a related class, exact kinds for by-reference variables.
  bool hostAccepts(const Host::HostParam &p, const Expr &arg) {
    if (!arg.typeKnown) return true;
    VarType to = p.type;
    if (!p.className.empty()) to.cls = findClass(p.className);
    // An Integer variable can go to a Double parameter by value but not by reference. Objects
    // passed by reference follow the ordinary rule for assignment below.
    if (p.byref && to.kind != Kind::Object)
      return arg.type.kind == to.kind && arg.type.array == to.array;
    return Assignable(arg.type, to);
  }

  // Checks the argument types of a call to a host method against its declarations of that
  // count: a call none of them can take is reported now rather than when it runs.
  void checkHostArgs(HostClass *cls, const std::string &shown, std::vector<ExprPtr> &args,
                     SourceLoc loc, const std::string &name = {}) {
    checkHostArgTypes(host_.signatures(cls, name.empty() ? shown : name), shown, args, loc);
  }

  // New of a host class: the constructors' counts, then their argument types.
  void checkHostConstructor(ClassInfo *cls, std::vector<ExprPtr> &args, SourceLoc loc) {
    std::vector<Host::HostSignature> ctors;
    // False means that the constructors are not known, so nothing is checked. An empty list with
    // true means that New takes no arguments.
    if (!cls->host || !host_.constructorSignatures(cls->host, ctors)) return;
    if (ctors.empty()) {
      if (!args.empty()) error(loc, "class " + cls->name + " takes no constructor arguments");
      return;
    }
    std::vector<size_t> counts;
    for (auto &c : ctors) counts.push_back(c.params.size());
    if (std::find(counts.begin(), counts.end(), args.size()) == counts.end()) {
      std::sort(counts.begin(), counts.end());
      counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
      std::string want;
      for (size_t i = 0; i < counts.size(); ++i)
        want += (i ? (i + 1 == counts.size() ? " or " : ", ") : "") + std::to_string(counts[i]);
      error(loc, "New " + cls->name + " takes " + want + " arguments, not " +
                     std::to_string(args.size()));
      return;
    }
    checkHostArgTypes(std::move(ctors), "New " + cls->name, args, loc);
  }

  void checkHostArgTypes(std::vector<Host::HostSignature> all, const std::string &shown,
                         std::vector<ExprPtr> &args, SourceLoc loc) {
    std::vector<Host::HostSignature> fitting;
    // Only declarations with the right number of parameters are compared. They are moved out of
    // the list, which is why it is passed by value.
    for (auto &sig : all)
      if (sig.params.size() == args.size()) fitting.push_back(std::move(sig));
    // A wrong count is reported by the callers' count checks, so it is not reported a second time
    // here.
    if (fitting.empty()) return;
    for (const auto &sig : fitting) {
      bool all = true;
      for (size_t i = 0; all && i < args.size(); ++i) all = hostAccepts(sig.params[i], *args[i]);
      // One declaration that can take all the arguments is enough.
      if (all) return;
    }
    // With a single candidate the message can point at the first argument that does not fit. There
    // must be one, since the declaration was refused above, so this branch returns from inside the
    // loop.
    if (fitting.size() == 1) {
      const auto &sig = fitting[0];
      for (size_t i = 0; i < args.size(); ++i) {
        if (hostAccepts(sig.params[i], *args[i])) continue;
        VarType want = sig.params[i].type;
        std::string wanted = sig.params[i].className.empty()
                                 ? TypeText(want)
                                 : sig.params[i].className + (want.array ? "()" : "");
        error(args[i]->loc, "parameter " + sig.params[i].name + " of " + sig.text + " takes " +
                                (sig.params[i].byref ? "a variable of type " : "") + wanted +
                                ", not " + TypeText(args[i]->type));
        return;
      }
    }
    std::string given;
    // With several candidates the message lists the given types, with a question mark for an
    // unknown one, as in (Integer, ?), followed by each declaration that was tried.
    for (size_t i = 0; i < args.size(); ++i)
      given += (i ? ", " : "") + (args[i]->typeKnown ? TypeText(args[i]->type) : std::string("?"));
    std::string candidates;
    for (const auto &sig : fitting) candidates += "; " + sig.text;
    error(loc, "no declaration of " + shown + " takes (" + given + ")" + candidates);
  }

  void builtinTypes(BuiltinExpr &call) {
    std::string key = Lower(call.builtin->name);
    if (call.args.empty()) return;
    const Expr *first = call.args[0].get();
    if ((key == "abs" || key == "min" || key == "max") && first->typeKnown &&
        IsNumeric(first->type)) {
      // Keep the double result: the language returns Double for these.
      return;
    }
    if ((key == "ubound" || key == "join") && first->typeKnown && !first->type.array)
      error(first->loc,
            std::string(call.builtin->name) + " needs an array, not " + TypeText(first->type));
    if (key == "array") {
      // The element type is that of the first argument, widened to Double if any argument is a
      // Double: Array(1, 2.5) is an array of Double. If one argument's type is unknown, the array
      // gets no static type.
      if (first->typeKnown && !first->type.array) {
        VarType t = first->type;
        bool anyDouble = false, allKnown = true;
        for (auto &a : call.args) {
          if (!a->typeKnown)
            allKnown = false;
          else if (a->type.kind == Kind::Double)
            anyDouble = true;
        }
        if (IsNumeric(t) && anyDouble) t.kind = Kind::Double;
        t.array = true;
        if (allKnown) call.setType(t);
      }
    }
  }

  void binaryType(BinaryExpr &b) {
    const bool comparison = b.op == Op::Eq || b.op == Op::Ne || b.op == Op::Lt || b.op == Op::Gt ||
                            b.op == Op::Le || b.op == Op::Ge || b.op == Op::Is;
    if (!b.left->typeKnown || !b.right->typeKnown) {
      // A comparison gives a Boolean whatever its operands are, so its type is known even when
      // theirs are not.
      if (comparison) b.setType(Simple(Kind::Boolean));
      return;
    }
    const VarType &l = b.left->type, &r = b.right->type;
    std::optional<VarType> result = BinaryResult(b.op, l, r);
    if (!result)
      error(b.loc, std::string("cannot apply ") + OpName(b.op) + " to " + TypeText(l) + " and " +
                       TypeText(r));
    // A comparison that was refused still counts as a Boolean, so that an If around it does not
    // report a second error.
    if (result || comparison) b.setType(result.value_or(Simple(Kind::Boolean)));
  }

  // The type of op on operands of types l and r; none when op does not apply to them.
  static std::optional<VarType> BinaryResult(Op op, const VarType &l, const VarType &r) {
    const bool num = IsNumeric(l) && IsNumeric(r);
    const bool plain = !l.array && !r.array;
    switch (op) {
      case Op::Add:
        // Two strings are joined by the plus sign; anything else goes on to the rules for numbers.
        if (l.kind == Kind::String && r.kind == Kind::String && plain) return l;
        [[fallthrough]];
      case Op::Sub:
      case Op::Mul:
        if (!num) return std::nullopt;
        // The wider operand decides: Integer plus Single is Single, and any Double makes the
        // result a Double.
        if (l.kind == Kind::Double || r.kind == Kind::Double) return Simple(Kind::Double);
        if (l.kind == Kind::Single || r.kind == Kind::Single) return Simple(Kind::Single);
        return Simple(Kind::Integer);
      case Op::Concat:
        // Any two values that are not arrays can be concatenated, whatever their kinds.
        if (!plain) return std::nullopt;
        return Simple(Kind::String);
      case Op::Div:
      case Op::Pow:
        if (!num) return std::nullopt;
        // Division and powers give a Double even for two Integers, so 7 / 2 does not lose its
        // fraction.
        return Simple(Kind::Double);
      case Op::IntDiv:
      case Op::Mod:
        if (!num) return std::nullopt;
        // Integer division and Mod give an Integer even for Double operands.
        return Simple(Kind::Integer);
      case Op::Xor:
        if (plain && l.kind == r.kind && (l.kind == Kind::Boolean || l.kind == Kind::Integer))
          return l;
        return std::nullopt;
      case Op::Is:
        if (l.kind != Kind::Object || r.kind != Kind::Object) return std::nullopt;
        return Simple(Kind::Boolean);
      default: {  // comparisons
        const bool equality = op == Op::Eq || op == Op::Ne;
        // Operands compare when both are numbers, when they have the same type, or, for equality
        // only, when both are objects of any class.
        bool comparable = num || (l == r && !l.array) ||
                          (l.kind == Kind::Object && r.kind == Kind::Object && equality);
        // Apart from numbers, only Strings and Colors have an order: "a" < "b" is accepted, while
        // True < False is an error and True = False is not.
        if (!comparable || (!num && l.kind != Kind::String && l.kind != Kind::Color && !equality))
          return std::nullopt;
        return Simple(Kind::Boolean);
      }
    }
  }
};

}  // namespace

// Parses the built-in classes and then the given files into one program, and binds it. It expects
// a program whose list of files is still empty, since the prelude is parsed as file 0. After false
// the program must not be run: parts of its tree may be unresolved.
bool Compile(Program &prog, Host &host,
             const std::vector<std::pair<std::string, std::string>> &files) {
  prog.diags.files.push_back("<built-in>");
  ParseSource(prog, kPrelude, 0);
  // The prelude is parsed first, so its classes are the first ones in the list and this count is
  // enough to tell them from the program's own.
  size_t preludeClasses = prog.classes.size();
  for (auto &[name, text] : files) {
    // The id is the position the name is about to take in the list of files, which lets a location
    // lead back to its file: the first given file gets 1.
    int id = int(prog.diags.files.size());
    prog.diags.files.push_back(name);
    ParseSource(prog, text, id);
  }
  // Binding is skipped after a syntax error, because names and parts missing from the tree would
  // bring errors that only follow from the first.
  if (prog.diags.anySyntax()) return false;
  Binder(prog, host).run(preludeClasses);
  return prog.diags.empty();
}

}  // namespace qorbasic
