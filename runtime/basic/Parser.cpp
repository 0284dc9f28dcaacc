/*
 * Turns source text into the statement trees, classes and functions of a Program by recursive
 * descent over a token list that is read once from the front. ParseSource lexes the text and runs
 * the parser, whose top loop picks a class, a function or a main statement from the next token.
 * Each construct reads its own tokens, hands nested lines to block() and values to expression(),
 * and returns an owned node. Errors are recorded in the Program's diagnostics and then thrown, so
 * that the nearest statement, member or top-level loop can drop the line and go on. The parse
 * methods share the token position, a nesting count and a few context flags that decide what ends
 * a statement or a block.
 */
#include "Parser.h"

#include "Lexer.h"

namespace qorbasic {

namespace {

// Carries nothing, because error() has already recorded the message. It only unwinds to the loop
// that calls recover().
struct ParseError {};

// Counts live Nest objects, not source blocks. One pair of parentheses costs two, for expression()
// and subexpr(), and so does one nested block, for statement() and block().
constexpr int kMaxNesting = 200;
// Compared with >, so parsing stops once the list holds 101 entries. Entries the lexer put in the
// same list count too.
constexpr size_t kMaxErrors = 100;

// The binary operators and how tightly each binds, as Lua's parser keeps them: an operator takes
// the operand before it while its left priority is above the caller's limit, and reads the
// operand after it with its right priority as the limit, so equal priorities make it
// left-associative. Unary - + Not bind tighter than * and looser than ^.
struct BinaryOperator {
  Tok token;
  Op op;
  // For "a - b - c" the outer call takes a, then reads the right side with limit 4. The second
  // minus has left priority 4, which is not above 4, so the inner call returns b alone and the
  // result is (a - b) - c.
  int left, right;
};
// Has a name of its own because selectStatement() also uses it to tell which operators may follow
// "Case Is".
constexpr int kComparePriority = 3;
// "-a * b" reads its operand with limit 6, so * (5) stays outside and gives (-a) * b, while ^ (7)
// is taken in: "-a ^ b" is -(a ^ b). "Not a = b" likewise means (Not a) = b.
constexpr int kUnaryPriority = 6;
constexpr BinaryOperator kBinaryOperators[] = {
    {Tok::KwOr, Op::Or, 1, 1},
    {Tok::KwXor, Op::Xor, 1, 1},
    {Tok::KwAnd, Op::And, 2, 2},
    {Tok::Equal, Op::Eq, kComparePriority, kComparePriority},
    {Tok::NotEqual, Op::Ne, kComparePriority, kComparePriority},
    {Tok::Less, Op::Lt, kComparePriority, kComparePriority},
    {Tok::Greater, Op::Gt, kComparePriority, kComparePriority},
    {Tok::LessEqual, Op::Le, kComparePriority, kComparePriority},
    {Tok::GreaterEqual, Op::Ge, kComparePriority, kComparePriority},
    {Tok::KwIs, Op::Is, kComparePriority, kComparePriority},
    {Tok::Plus, Op::Add, 4, 4},
    {Tok::Minus, Op::Sub, 4, 4},
    {Tok::Ampersand, Op::Concat, 4, 4},
    {Tok::Star, Op::Mul, 5, 5},
    {Tok::Slash, Op::Div, 5, 5},
    {Tok::Backslash, Op::IntDiv, 5, 5},
    {Tok::KwMod, Op::Mod, 5, 5},
    {Tok::Caret, Op::Pow, 7, 7},
};

// Null means the token is no binary operator, which is what ends the operator loop in subexpr().
const BinaryOperator *FindBinaryOperator(Tok token) {
  for (const BinaryOperator &op : kBinaryOperators)
    if (op.token == token) return &op;
  return nullptr;
}

class Parser {
 public:
  // The list must hold at least one token and finish with Tok::End: cur() indexes without a bounds
  // check, and the loops here stop on that token.
  Parser(Program &prog, std::vector<Token> toks) : prog_(prog), toks_(std::move(toks)) {}

  // program ::= { classdecl | subdecl | statement }
  void program() {
    while (!at(Tok::End)) {
      // Ends quietly, keeping what was parsed so far. block() throws at the same limit, so control
      // gets back here from any depth of nesting.
      if (prog_.diags.list.size() > kMaxErrors) return;
      try {
        if (at(Tok::Newline)) {
          ++pos_;
          continue;
        }
        // A modifier before a top-level declaration is accepted and leaves no trace in the tree.
        skipModifiers();
        if (at(Tok::KwClass))
          classDecl();
        else if (at(Tok::KwSub) || at(Tok::KwFunction)) {
          auto fn = functionDecl(nullptr);
          // The index holds a plain pointer and prog_.functions owns the object, so the pointer
          // must be stored before the move on the next line empties fn. Each key maps to a list,
          // so functions that share a name are all kept.
          prog_.functionByName[fn->key].push_back(fn.get());
          prog_.functions.push_back(std::move(fn));
        } else if (isBlockEnd()) {
          // Caught here because block() would return at once on such a token without consuming it.
          // The throw makes recover() skip the line, so the loop moves on.
          error(cur().loc, std::string(TokName(cur().kind)) + " without a matching start");
        } else {
          auto s = statement();
          if (s) prog_.main.push_back(std::move(s));
        }
      } catch (ParseError &) {
        // The Nest destructors have already brought depth_ back down during the unwinding, so the
        // next line starts with the right nesting count.
        recover();
      }
    }
  }

 private:
  Program &prog_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  // Number of live Nest objects. Besides the nesting limit, atExceptionHandler() uses it to tell a
  // function's own block from an inner one.
  int depth_ = 0;
  // Loops open around the current statement within the current function. At zero, Exit and
  // Continue have no loop to act on.
  int loopDepth_ = 0;
  bool inFunction_ = false;
  // While set, Else ends a statement, and endOfStatement() leaves the line break for ifStatement()
  // to read.
  bool inSingleLineIf_ = false;
  // The value of depth_ just before the current function's body is read. The body's own block then
  // runs at one more than this.
  int functionDepth_ = 0;

  const Token &cur() const { return toks_[pos_]; }
  // Clamped to the last token, so looking ahead near the end of the input yields that token again
  // instead of running past the list.
  const Token &peekTok(size_t n = 1) const { return toks_[std::min(pos_ + n, toks_.size() - 1)]; }
  bool at(Tok k) const { return cur().kind == k; }
  bool accept(Tok k) {
    if (!at(k)) return false;
    ++pos_;
    return true;
  }
  // Never returns, so callers need no return after it and the switch cases that call it do not
  // fall through.
  [[noreturn]] void error(SourceLoc loc, const std::string &msg) {
    prog_.diags.error(loc, msg, true);
    throw ParseError{};
  }
  [[noreturn]] void expected(const std::string &what) {
    const Token &t = cur();
    // Only a Name is quoted with its own text; other tokens are described by their kind.
    std::string found = t.kind == Tok::Name ? "'" + t.text + "'" : TokName(t.kind);
    error(t.loc, "expected " + what + " but found " + found);
  }
  // The reference points into toks_, which is not changed after construction, so callers may keep
  // it while they read on.
  const Token &expect(Tok k, const char *what) {
    if (!at(k)) expected(what);
    return toks_[pos_++];
  }
  // After an error: skip the rest of the line.
  void recover() {
    while (!at(Tok::End) && !at(Tok::Newline)) ++pos_;
    // At the end of input nothing is consumed, so the calling loop still sees Tok::End and can
    // finish.
    accept(Tok::Newline);
  }
  bool atStatementEnd() const {
    // Else counts as an end only inside a one-line If, so that "If a Then Return Else b" does not
    // try to read Else as the returned value.
    return at(Tok::Newline) || at(Tok::End) || (inSingleLineIf_ && at(Tok::KwElse));
  }
  // Tok::End is accepted but left in place, so the last line needs no line break and the enclosing
  // blocks still see the end.
  void endOfStatement() {
    // Both tokens stay unread: the If needs to see Else to start its second branch, and it reads
    // the line break itself after restoring the flag.
    if (inSingleLineIf_ && (at(Tok::KwElse) || at(Tok::Newline))) return;
    if (at(Tok::End)) return;
    if (!accept(Tok::Newline)) expected("end of line");
  }
  void skipModifiers() {
    while (at(Tok::KwPrivate) || at(Tok::KwPublic) || at(Tok::KwProtected)) ++pos_;
  }
  // Names in member position may be keywords ("obj.Next", "p.End").
  bool atNameOrKeyword() const { return at(Tok::Name) || cur().kind >= Tok::KwAnd; }
  std::string nameOrKeyword(const char *what) {
    if (!atNameOrKeyword()) expected(what);
    return toks_[pos_++].text;
  }
  // "Exception [name [As Type]]" closing a Sub or Function body: a handler for the whole body.
  bool atExceptionHandler() const {
    // The depth test limits handlers to the body's own block. With functionDepth_ 0 the body runs
    // at depth 1, an If in it at 2 and that If's block at 3, so "Exception" there is read as an
    // ordinary name.
    if (!inFunction_ || depth_ > functionDepth_ + 2 || !at(Tok::Name) ||
        Lower(cur().text) != "exception")
      return false;
    // "exception" is not a keyword, so the tokens after it decide. "Exception err As T" is a
    // handler, while "exception = 5" is an assignment to a variable of that name.
    const Token &next = peekTok();
    return next.kind == Tok::Newline || next.kind == Tok::End ||
           (next.kind == Tok::Name &&
            (peekTok(2).kind == Tok::Newline || peekTok(2).kind == Tok::KwAs ||
             peekTok(2).kind == Tok::End));
  }
  // Only looks and consumes nothing: the construct that opened the block must read the closing
  // token and report a wrong one.
  bool isBlockEnd() const {
    if (atExceptionHandler()) return true;
    switch (cur().kind) {
      case Tok::KwEnd:
      case Tok::KwElse:
      case Tok::KwElseIf:
      case Tok::KwNext:
      case Tok::KwWend:
      case Tok::KwLoop:
      case Tok::KwCase:
      case Tok::KwCatch:
      case Tok::KwFinally:
        return true;
      default:
        return false;
    }
  }
  // Held as a local by the recursive methods, so the count also drops when an exception leaves
  // them. The limit keeps deeply nested input from using up the call stack.
  struct Nest {
    Parser &p;
    explicit Nest(Parser &parser) : p(parser) {
      if (++p.depth_ > kMaxNesting) {
        // A constructor that throws gets no destructor call, so the count has to be taken back by
        // hand before the error.
        --p.depth_;
        p.error(p.cur().loc, "program nested too deeply");
      }
    }
    ~Nest() { --p.depth_; }
  };

  // The node of a construct that opens with a keyword: made at the keyword, the keyword read.
  template <class Node>
  std::unique_ptr<Node> opening() {
    // The location must be taken before the position moves, so that messages about the construct
    // point at its keyword.
    auto node = std::make_unique<Node>(cur().loc);
    ++pos_;
    return node;
  }

  // type ::= Name [ '(' ')' ]
  TypeName typeName() {
    TypeName t;
    t.loc = cur().loc;
    t.name = expect(Tok::Name, "a type name").text;
    // Both parentheses must follow directly. A "(" with anything else after it stays unread for
    // the caller, which may take it as an argument list.
    if (at(Tok::LParen) && peekTok().kind == Tok::RParen) {
      pos_ += 2;
      t.array = true;
    }
    return t;
  }

  // classdecl ::= 'Class' Name [ 'Inherits' Name ] NL { member } 'End' 'Class'
  // member    ::= [ modifier ] ( 'Dim' dimlist | 'Const' constdecl | subdecl )
  void classDecl() {
    SourceLoc loc = cur().loc;
    ++pos_;
    auto cls = std::make_unique<ClassInfo>();
    cls->loc = loc;
    cls->script = true;
    cls->name = expect(Tok::Name, "a class name").text;
    cls->key = Lower(cls->name);
    if (accept(Tok::KwInherits))
      cls->superName = expect(Tok::Name, "the name of the superclass").text;
    endOfStatement();
    // Ownership moves to prog_.classes below, so this pointer is how the members parsed later
    // reach the class.
    ClassInfo *raw = cls.get();
    // With a duplicate name the first class keeps the entry. The error is recorded without a
    // throw, so the second class is still parsed and stored and mistakes inside it are reported
    // too.
    if (prog_.classByName.count(cls->key))
      prog_.diags.error(loc, "class " + cls->name + " is already defined");
    else
      prog_.classByName[cls->key] = raw;
    prog_.classes.push_back(std::move(cls));
    for (;;) {
      // Stands outside the try, so it leaves the class. Recovering here would consume nothing at
      // the end of input and loop forever.
      if (at(Tok::End)) error(loc, "class " + raw->name + " has no 'End Class'");
      if (accept(Tok::Newline)) continue;
      try {
        skipModifiers();
        if (at(Tok::KwEnd)) {
          ++pos_;
          expect(Tok::KwClass, "'Class' after 'End'");
          endOfStatement();
          return;
        }
        if (at(Tok::KwDim)) {
          // Fields use the same syntax as local variables, so the statement is parsed as usual,
          // its parts are moved into FieldInfo objects and the emptied node is dropped. The line
          // break after it is read by the next turn of the loop.
          auto dim = dimStatement();
          for (auto &item : static_cast<DimStmt &>(*dim).items) {
            auto f = std::make_unique<FieldInfo>();
            f->name = item.name;
            f->key = Lower(item.name);
            f->loc = item.loc;
            f->typeName = item.typeName;
            f->size = std::move(item.size);
            f->init = std::move(item.init);
            f->asNew = item.asNew;
            f->newArgs = std::move(item.newArgs);
            f->owner = raw;
            raw->ownFields.push_back(std::move(f));
          }
        } else if (at(Tok::KwConst)) {
          auto c = constStatement();
          // constStatement() returns a base-class pointer, though the node is always a ConstStmt.
          // release() hands over ownership, so the cast pointer has a single owner again.
          raw->ownConsts.emplace_back(static_cast<ConstStmt *>(c.release()));
        } else if (at(Tok::KwSub) || at(Tok::KwFunction)) {
          raw->ownMethods.push_back(functionDecl(raw));
        } else if (at(Tok::KwClass)) {
          error(cur().loc, "classes cannot be nested");
        } else {
          expected("'Dim', 'Const', 'Sub', 'Function' or 'End Class' in class " + raw->name);
        }
      } catch (ParseError &) {
        // A bad member costs one line; the class stays open and the next line is read as a member.
        recover();
      }
    }
  }

  // subdecl ::= ( 'Sub' | 'Function' ) Name [ '(' [ param { ',' param } ] ')' ] [ 'As' type ] NL
  //             block 'End' ( 'Sub' | 'Function' )
  // param   ::= [ 'ByRef' | 'ByVal' ] Name [ '(' ')' ] 'As' type [ '=' expr ]
  std::unique_ptr<FunctionDecl> functionDecl(ClassInfo *owner) {
    auto fn = std::make_unique<FunctionDecl>();
    fn->loc = cur().loc;
    fn->isFunction = at(Tok::KwFunction);
    ++pos_;
    fn->name = expect(Tok::Name, fn->isFunction ? "a function name" : "a sub name").text;
    fn->key = Lower(fn->name);
    fn->owner = owner;
    if (accept(Tok::LParen)) {
      if (!at(Tok::RParen)) {
        do {
          Param p;
          if (accept(Tok::KwByRef))
            p.byRef = true;
          else
            accept(Tok::KwByVal);
          p.loc = cur().loc;
          p.name = expect(Tok::Name, "a parameter name").text;
          bool array = false;
          if (accept(Tok::LParen)) {
            expect(Tok::RParen, "')' after an array parameter");
            array = true;
          }
          expect(Tok::KwAs, "'As' and the parameter's type");
          p.typeName = typeName();
          // The array mark may stand after the name or after the type: "a() As Integer" and "a As
          // Integer()" give the same parameter.
          p.typeName.array = p.typeName.array || array;
          if (accept(Tok::Equal)) p.defaultValue = expression();
          fn->params.push_back(std::move(p));
        } while (accept(Tok::Comma));
      }
      expect(Tok::RParen, "')' after the parameters");
    }
    if (accept(Tok::KwAs)) {
      if (!fn->isFunction) error(cur().loc, "a Sub has no result type; use Function");
      fn->resultName = typeName();
    } else if (fn->isFunction) {
      expected("'As' and the result type of function " + fn->name);
    }
    endOfStatement();
    // The body gets a fresh context, and the old values return after it. Zero loops means that an
    // Exit in the body cannot count a loop from outside it.
    bool wasIn = inFunction_;
    int loops = loopDepth_;
    int wasDepth = functionDepth_;
    inFunction_ = true;
    loopDepth_ = 0;
    // Has to be set before block() runs, because block() asks atExceptionHandler() at every
    // statement.
    functionDepth_ = depth_;
    fn->body = block();
    // block() stopped at the handler without reading it. A single handler is taken; after it, End
    // must follow.
    if (atExceptionHandler()) fn->body = exceptionHandler(std::move(fn->body));
    inFunction_ = wasIn;
    loopDepth_ = loops;
    functionDepth_ = wasDepth;
    SourceLoc endLoc = cur().loc;
    expect(Tok::KwEnd, fn->isFunction ? "'End Function'" : "'End Sub'");
    // Reported at the End with the function's name, because the usual cause is an "End" meant for
    // another construct, such as a stray "End If".
    if (!accept(fn->isFunction ? Tok::KwFunction : Tok::KwSub))
      error(endLoc, std::string("expected ") + (fn->isFunction ? "'End Function'" : "'End Sub'") +
                        " to close " + fn->name);
    endOfStatement();
    return fn;
  }

  // handler ::= 'Exception' catch      (closing a Sub or Function)
  Block exceptionHandler(Block body) {
    // The handler becomes an ordinary Try whose body is everything read so far, so the function
    // ends up with one statement and the tree needs no special node for it.
    auto t = std::make_unique<TryStmt>(cur().loc);
    t->body = std::move(body);
    t->catches.push_back(catchClause());
    Block wrapped;
    wrapped.push_back(std::move(t));
    return wrapped;
  }

  // catch ::= ( 'Catch' | 'Exception' ) [ Name [ 'As' type ] ] NL block
  CatchClause catchClause() {
    CatchClause c;
    c.loc = cur().loc;
    // Steps over Catch or the name "Exception"; both callers have checked that one of them is
    // here.
    ++pos_;
    // Without a name the clause has neither variable nor type, and a type can only follow a name.
    if (at(Tok::Name)) {
      c.varName = cur().text;
      ++pos_;
      if (accept(Tok::KwAs)) c.typeName = typeName();
    }
    endOfStatement();
    c.body = block();
    return c;
  }

  // block ::= { statement } (up to a token that ends a block)
  Block block() {
    Nest nest(*this);
    Block b;
    for (;;) {
      // Throws without adding a message. Each enclosing block catches it, skips a line, finds the
      // limit still exceeded and throws again, until program() returns.
      if (prog_.diags.list.size() > kMaxErrors) throw ParseError{};
      if (accept(Tok::Newline)) continue;
      if (at(Tok::End) || isBlockEnd()) return b;
      // Stands outside the try below, so the error ends this block instead of being skipped as one
      // bad line.
      if (at(Tok::KwSub) || at(Tok::KwFunction) || at(Tok::KwClass))
        error(cur().loc, std::string(TokName(cur().kind)) +
                             " cannot be declared inside a block; is an 'End' missing?");
      try {
        auto s = statement();
        if (s) b.push_back(std::move(s));
      } catch (ParseError &) {
        // Only the failing line is lost, so one pass can report several errors in the same block.
        recover();
      }
    }
  }

  // The token that closes the block begun at start; a missing one is reported at the start
  // when the file ends first.
  void closeBlock(Tok closer, const char *what, const std::string &missing, SourceLoc start) {
    if (accept(closer)) return;
    // At the end of input the useful place is where the block began, not the last line of the
    // file.
    if (at(Tok::End)) error(start, missing);
    expected(what);
  }
  // For blocks closed by two words. The first error names the block's start if the input ran out;
  // a wrong second word, as in "End While" for an If, is reported where it stands.
  void blockEnd(Tok second, const char *what, SourceLoc start) {
    closeBlock(Tok::KwEnd, what, std::string("this block has no ") + what, start);
    if (!accept(second)) expected(what);
    endOfStatement();
  }

  // statement ::= dim | const | if | for | while | do | select | try | raise | redim | exit
  //             | continue | return | 'Call' expr | simple
  StmtPtr statement() {
    Nest nest(*this);
    SourceLoc loc = cur().loc;
    switch (cur().kind) {
      case Tok::KwDim: {
        // dimStatement() leaves the line end unread because classDecl() shares it, so it is read
        // here. constStatement() reads its own.
        auto s = dimStatement();
        endOfStatement();
        return s;
      }
      case Tok::KwConst:
        return constStatement();
      case Tok::KwIf:
        return ifStatement();
      case Tok::KwFor:
        return forStatement();
      case Tok::KwWhile:
        return whileStatement();
      case Tok::KwDo:
        return doStatement();
      case Tok::KwSelect:
        return selectStatement();
      case Tok::KwTry:
        return tryStatement();
      case Tok::KwRaise: {
        auto s = opening<RaiseStmt>();
        s->value = expression();
        endOfStatement();
        return s;
      }
      case Tok::KwRedim: {
        // redim ::= 'Redim' postfix '(' expr ')'
        auto s = opening<RedimStmt>();
        // "a(10)" parses as a call of a with one argument, so the array and its bound are taken
        // out of that call.
        auto target = postfix(false);
        auto *call = target->kind == EK::Call ? static_cast<CallExpr *>(target.get()) : nullptr;
        auto *member =
            target->kind == EK::Member ? static_cast<MemberExpr *>(target.get()) : nullptr;
        if (call && call->args.size() == 1) {
          s->array = std::move(call->callee);
          s->size = std::move(call->args[0]);
        } else if (member && member->called && member->args.size() == 1) {
          // For "obj.items(10)" the argument sits in the member node itself. It is moved out and
          // the call mark cleared, so that the node names the array again instead of calling it.
          s->size = std::move(member->args[0]);
          member->args.clear();
          member->called = false;
          s->array = std::move(target);
        } else {
          error(loc, "Redim needs an array and its new upper bound: Redim a(10)");
        }
        endOfStatement();
        return s;
      }
      case Tok::KwExit:
      case Tok::KwContinue:
        return loopFlowStatement();
      case Tok::KwReturn: {
        auto s = opening<ReturnStmt>();
        // A bare Return leaves the value null.
        if (!atStatementEnd()) s->value = expression();
        endOfStatement();
        return s;
      }
      case Tok::KwCall: {
        ++pos_;
        auto e = expression();
        endOfStatement();
        return std::make_unique<ExprStmt>(loc, std::move(e));
      }
      // block() and program() stop at these words before calling statement(), so these cases serve
      // a one-line If, as in "If a Then Next".
      case Tok::KwElse:
      case Tok::KwElseIf:
        error(loc, std::string(TokName(cur().kind)) + " without 'If'");
      case Tok::KwNext:
        error(loc, "'Next' without 'For'");
      case Tok::KwWend:
        error(loc, "'Wend' without 'While'");
      case Tok::KwLoop:
        error(loc, "'Loop' without 'Do'");
      case Tok::KwCase:
        error(loc, "'Case' without 'Select Case'");
      case Tok::KwCatch:
      case Tok::KwFinally:
        error(loc, std::string(TokName(cur().kind)) + " without 'Try'");
      case Tok::KwEnd:
        error(loc, "'End' without a block to close");
      default:
        return simpleStatement();
    }
  }

  // simple ::= postfix '=' expr | postfix [ expr { ',' expr } ]
  StmtPtr simpleStatement() {
    SourceLoc loc = cur().loc;
    ExprPtr target = postfix(true);
    // Only the first = of a statement assigns; later ones belong to the expression and compare. "a
    // = b = c" stores the result of b = c in a.
    if (accept(Tok::Equal)) {
      auto s = std::make_unique<AssignStmt>(loc);
      s->target = std::move(target);
      s->value = expression();
      endOfStatement();
      return s;
    }
    if (!atStatementEnd()) {
      // A call written without parentheses: Name arg, arg
      std::vector<ExprPtr> args;
      do args.push_back(expression());
      while (accept(Tok::Comma));
      // A bare name has no room for arguments, so it is wrapped in a CallExpr. A member node can
      // hold them, so below it is filled in place.
      if (target->kind == EK::Name) {
        auto call = std::make_unique<CallExpr>(target->loc);
        call->callee = std::move(target);
        call->args = std::move(args);
        target = std::move(call);
      } else if (target->kind == EK::Member && !static_cast<MemberExpr &>(*target).called) {
        auto &m = static_cast<MemberExpr &>(*target);
        m.called = true;
        m.args = std::move(args);
      } else {
        error(args.front()->loc,
              "expected end of line; a call with arguments in parentheses takes no more");
      }
    }
    endOfStatement();
    return std::make_unique<ExprStmt>(loc, std::move(target));
  }

  // dim      ::= 'Dim' dimgroup { ',' dimgroup }
  // dimgroup ::= Name [ '(' [ expr ] ')' ] { ',' Name [ '(' [ expr ] ')' ] }
  //              'As' ( 'New' type [ '(' args ')' ] | type [ '=' expr ] )
  StmtPtr dimStatement() {
    auto s = opening<DimStmt>();
    for (;;) {
      // Marks where the names sharing one As begin. In "Dim a, b As Integer, c As String" the
      // first group starts at 0 and holds a and b; the second starts at 2 and holds c.
      size_t groupStart = s->items.size();
      for (;;) {
        DimItem item;
        item.loc = cur().loc;
        item.name = expect(Tok::Name, "a variable name").text;
        if (accept(Tok::LParen)) {
          // "a()" leaves the size null and still marks an array.
          if (!at(Tok::RParen)) item.size = expression();
          expect(Tok::RParen, "')' after the array's upper bound");
          item.typeName.array = true;
        }
        s->items.push_back(std::move(item));
        if (!accept(Tok::Comma)) break;
      }
      expect(Tok::KwAs, "'As' and a type");
      bool asNew = accept(Tok::KwNew);
      TypeName type = typeName();
      std::vector<ExprPtr> newArgs;
      ExprPtr init;
      SourceLoc initLoc = cur().loc;
      if (asNew && accept(Tok::LParen))
        newArgs = arguments();
      else if (!asNew && accept(Tok::Equal))
        init = expression();
      size_t groupSize = s->items.size() - groupStart;
      // The value or constructor arguments are a single owned tree, which the loop below can give
      // to one item only. So "Dim a, b As Integer = 1" is refused.
      if ((init || asNew) && groupSize > 1)
        error(initLoc, "only one variable can be given a value in a Dim");
      for (size_t i = groupStart; i < s->items.size(); ++i) {
        auto &item = s->items[i];
        bool array = item.typeName.array || type.array;
        item.typeName.name = type.name;
        item.typeName.loc = type.loc;
        item.typeName.array = array;
        item.asNew = asNew;
        if (asNew && array) error(type.loc, "'As New' makes one object, not an array");
        // In a group of several names both are empty here, so moving them on each turn loses
        // nothing.
        item.newArgs = std::move(newArgs);
        item.init = std::move(init);
      }
      if (!accept(Tok::Comma)) break;
    }
    return s;
  }

  // constdecl ::= 'Const' Name [ 'As' type ] '=' expr
  StmtPtr constStatement() {
    auto s = opening<ConstStmt>();
    s->name = expect(Tok::Name, "a constant name").text;
    if (accept(Tok::KwAs)) s->typeName = typeName();
    expect(Tok::Equal, "'=' and the constant's value");
    s->value = expression();
    endOfStatement();
    return s;
  }

  // if ::= 'If' expr 'Then' NL block { 'ElseIf' expr 'Then' NL block } [ 'Else' NL block ] 'End'
  // 'If'
  //      | 'If' expr 'Then' simple [ 'Else' simple ]
  StmtPtr ifStatement() {
    auto s = opening<IfStmt>();
    ExprPtr cond = expression();
    expect(Tok::KwThen, "'Then'");
    // Whatever follows Then on the same line selects the one-line form; a line break selects the
    // block form.
    if (!at(Tok::Newline) && !at(Tok::End)) {
      bool was = inSingleLineIf_;
      inSingleLineIf_ = true;
      Block then;
      then.push_back(statement());
      s->branches.emplace_back(std::move(cond), std::move(then));
      // In "If a Then If b Then x Else y" the inner If gets here first, so Else belongs to the
      // nearest If.
      if (accept(Tok::KwElse)) s->otherwise.push_back(statement());
      // Restored before endOfStatement(), so a nested one-line If leaves the line break unread and
      // the outermost one consumes it.
      inSingleLineIf_ = was;
      endOfStatement();
      return s;
    }
    bool was = inSingleLineIf_;
    // Inside the block form, Else and line breaks must have their ordinary meaning, even if this
    // If began within a one-line If.
    inSingleLineIf_ = false;
    endOfStatement();
    s->branches.emplace_back(std::move(cond), block());
    for (;;) {
      // "Else If" on one line is the same as ElseIf: it adds a branch and opens no nested If, so a
      // single "End If" closes the whole chain.
      if (at(Tok::KwElseIf) || (at(Tok::KwElse) && peekTok().kind == Tok::KwIf)) {
        pos_ += at(Tok::KwElseIf) ? 1 : 2;
        ExprPtr c = expression();
        expect(Tok::KwThen, "'Then'");
        endOfStatement();
        s->branches.emplace_back(std::move(c), block());
      } else if (accept(Tok::KwElse)) {
        endOfStatement();
        s->otherwise = block();
        break;
      } else {
        break;
      }
    }
    blockEnd(Tok::KwIf, "'End If'", s->loc);
    inSingleLineIf_ = was;
    return s;
  }

  // for ::= 'For' Name [ 'As' type ] '=' expr ( 'To' | 'DownTo' ) expr [ 'Step' expr ] NL block
  //         'Next' [ Name ]
  //       | 'For' 'Each' Name [ 'As' type ] 'In' expr NL block 'Next' [ Name ]
  StmtPtr forStatement() {
    SourceLoc loc = cur().loc;
    ++pos_;
    if (accept(Tok::KwEach)) {
      auto s = std::make_unique<ForEachStmt>(loc);
      const Token &name = expect(Tok::Name, "the loop variable");
      s->var = std::make_unique<NameExpr>(name.loc, name.text);
      if (accept(Tok::KwAs)) s->declaredType = typeName();
      expect(Tok::KwIn, "'In'");
      s->collection = expression();
      endOfStatement();
      s->body = loopBody();
      forEnd(loc);
      return s;
    }
    auto s = std::make_unique<ForStmt>(loc);
    const Token &name = expect(Tok::Name, "the loop variable");
    s->declaredName = name.text;
    s->var = std::make_unique<NameExpr>(name.loc, name.text);
    if (accept(Tok::KwAs)) s->declaredType = typeName();
    expect(Tok::Equal, "'=' and the start value");
    s->start = expression();
    // Without DownTo, To is required. The direction is stored separately from Step, which stays
    // null when it is not written.
    if (accept(Tok::KwDownTo))
      s->down = true;
    else
      expect(Tok::KwTo, "'To' or 'DownTo'");
    s->end = expression();
    if (accept(Tok::KwStep)) s->step = expression();
    endOfStatement();
    s->body = loopBody();
    forEnd(loc);
    return s;
  }
  // Only the body is counted, since the loop's header and its closing line are read outside this
  // call.
  Block loopBody() {
    ++loopDepth_;
    Block b = block();
    --loopDepth_;
    return b;
  }
  void forEnd(SourceLoc start) {
    closeBlock(Tok::KwNext, "'Next'", "this For has no 'Next'", start);
    // The name after Next is optional and is not stored.
    accept(Tok::Name);
    endOfStatement();
  }

  // while ::= 'While' expr NL block 'Wend'
  StmtPtr whileStatement() {
    auto s = opening<WhileStmt>();
    s->cond = expression();
    endOfStatement();
    s->body = loopBody();
    closeBlock(Tok::KwWend, "'Wend'", "this While has no 'Wend'", s->loc);
    endOfStatement();
    return s;
  }

  // cond ::= [ ( 'Until' | 'While' ) expr ]      (true for Until)
  bool loopCondition(ExprPtr &cond) {
    // The result is false both for While and for no condition at all, so a user of the flag must
    // first check whether cond is null.
    if (!at(Tok::KwUntil) && !at(Tok::KwWhile)) return false;
    bool until = at(Tok::KwUntil);
    ++pos_;
    cond = expression();
    return until;
  }

  // do ::= 'Do' cond NL block 'Loop' cond
  StmtPtr doStatement() {
    auto s = opening<DoStmt>();
    s->preUntil = loopCondition(s->preCond);
    endOfStatement();
    s->body = loopBody();
    closeBlock(Tok::KwLoop, "'Loop'", "this Do has no 'Loop'", s->loc);
    // A condition may stand at the top, at the bottom, at both or at neither; each has its own
    // expression and Until flag.
    s->postUntil = loopCondition(s->postCond);
    endOfStatement();
    return s;
  }

  // select   ::= 'Select' 'Case' expr NL { 'Case' ( 'Else' | casetest { ',' casetest } ) NL block }
  //              'End' 'Select'
  // casetest ::= 'Is' relop expr | expr [ 'To' expr ]
  StmtPtr selectStatement() {
    auto s = opening<SelectStmt>();
    expect(Tok::KwCase, "'Case' after 'Select'");
    s->subject = expression();
    endOfStatement();
    // Blank lines before the first Case are skipped here, because no block() is running yet to do
    // it.
    while (accept(Tok::Newline)) {
    }
    // Each block() stops at the next Case, which brings control back to this test. Any other token
    // falls through to the check for "End Select".
    while (at(Tok::KwCase)) {
      SourceLoc caseLoc = cur().loc;
      ++pos_;
      if (accept(Tok::KwElse)) {
        if (s->hasElse) error(caseLoc, "a Select Case has one 'Case Else'");
        s->hasElse = true;
        endOfStatement();
        s->otherwise = block();
        continue;
      }
      if (s->hasElse) error(caseLoc, "'Case' after 'Case Else'");
      std::vector<CaseTest> tests;
      do {
        CaseTest t;
        if (accept(Tok::KwIs)) {
          t.kind = CaseTest::Compare;
          const BinaryOperator *op = FindBinaryOperator(cur().kind);
          // The priority picks out the comparisons in the operator table. Is shares that priority
          // but is no ordering or equality test, so it is excluded by name.
          if (!op || op->left != kComparePriority || op->op == Op::Is)
            expected("a comparison after 'Case Is'");
          t.op = op->op;
          ++pos_;
          t.a = expression();
        } else {
          t.a = expression();
          // "Case 1 To 5" becomes a Range with a = 1 and b = 5. To is no binary operator, so the
          // first expression stops before it.
          if (accept(Tok::KwTo)) {
            t.kind = CaseTest::Range;
            t.b = expression();
          }
        }
        tests.push_back(std::move(t));
      } while (accept(Tok::Comma));
      endOfStatement();
      s->cases.emplace_back(std::move(tests), block());
    }
    blockEnd(Tok::KwSelect, "'End Select'", s->loc);
    return s;
  }

  // try ::= 'Try' NL block { 'Catch' [ Name [ 'As' type ] ] NL block } [ 'Finally' NL block ]
  //         'End' [ 'Try' ]
  StmtPtr tryStatement() {
    auto s = opening<TryStmt>();
    endOfStatement();
    s->body = block();
    while (at(Tok::KwCatch)) s->catches.push_back(catchClause());
    if (accept(Tok::KwFinally)) {
      endOfStatement();
      s->finally = block();
    }
    closeBlock(Tok::KwEnd, "'Catch', 'Finally' or 'End Try'", "this Try has no 'End Try'", s->loc);
    // The word after End is optional here, unlike in the blocks closed by blockEnd().
    accept(Tok::KwTry);
    endOfStatement();
    return s;
  }

  // exit     ::= 'Exit' [ 'For' | 'While' | 'Do' | 'Sub' | 'Function' ]
  // continue ::= 'Continue' [ 'For' | 'While' | 'Do' ]
  StmtPtr loopFlowStatement() {
    SourceLoc loc = cur().loc;
    const bool exit = at(Tok::KwExit);
    ++pos_;
    // Leaving a function is a Return without a value, so it gets the same node. It is handled
    // before the loop check because it needs no loop around it.
    if (exit && (accept(Tok::KwSub) || accept(Tok::KwFunction))) {
      endOfStatement();
      return std::make_unique<ReturnStmt>(loc);
    }
    LoopKind loop = kInnermostLoop;
    if (accept(Tok::KwFor))
      loop = kForLoop;
    else if (accept(Tok::KwWhile))
      loop = kWhileLoop;
    else if (accept(Tok::KwDo))
      loop = kDoLoop;
    // Checks only that some loop is open. The kind asked for travels in the flow value chosen
    // below, with kInnermostLoop when none was named.
    if (loopDepth_ == 0) error(loc, exit ? "'Exit' outside a loop" : "'Continue' outside a loop");
    endOfStatement();
    return std::make_unique<FlowStmt>(loc, exit ? loop.exit : loop.next);
  }

  // args ::= [ expr { ',' expr } ] ')'      (the '(' already read)
  std::vector<ExprPtr> arguments() {
    std::vector<ExprPtr> args;
    // An empty list is settled first. After that each comma must be followed by an expression, so
    // "f(a,)" is an error.
    if (accept(Tok::RParen)) return args;
    do args.push_back(expression());
    while (accept(Tok::Comma));
    expect(Tok::RParen, "')' or ','");
    return args;
  }

  // expr ::= subexpr(0)
  ExprPtr expression() {
    Nest nest(*this);
    return subexpr(0);
  }

  // subexpr(limit) ::= ( unop subexpr(kUnaryPriority) | isa ) { binop subexpr(right) }
  //                    (each binop whose left priority is above the limit)
  // In an exponent (limit above kUnaryPriority) the operand is only '-' isa | isa.
  ExprPtr subexpr(int limit) {
    Nest nest(*this);
    SourceLoc loc = cur().loc;
    ExprPtr left;
    if (limit > kUnaryPriority) {
      // Reading the minus through subexpr(kUnaryPriority) would take in a following ^. With isa()
      // "2 ^ -3 ^ 2" is (2 ^ -3) ^ 2, in keeping with ^ being left-associative.
      left = accept(Tok::Minus) ? std::make_unique<UnaryExpr>(loc, Op::Neg, isa()) : isa();
    } else if (accept(Tok::Minus)) {
      left = std::make_unique<UnaryExpr>(loc, Op::Neg, subexpr(kUnaryPriority));
    } else if (accept(Tok::Plus)) {
      // A unary plus leaves no node; its operand stands for the whole.
      left = subexpr(kUnaryPriority);
    } else if (accept(Tok::KwNot)) {
      left = std::make_unique<UnaryExpr>(loc, Op::Not, subexpr(kUnaryPriority));
    } else {
      left = isa();
    }
    for (const BinaryOperator *op = FindBinaryOperator(cur().kind); op && op->left > limit;
         op = FindBinaryOperator(cur().kind)) {
      SourceLoc opLoc = cur().loc;
      ++pos_;
      // For "1 + 2 * 3" the right side of + is read with limit 4. There * has left priority 5, so
      // it takes 2 and 3 first and the sum gets 2 * 3 as its right operand.
      ExprPtr right = subexpr(op->right);
      // Only And and Or become LogicExpr; Xor, though it has the priority of Or, is built like the
      // arithmetic operators.
      if (op->op == Op::And || op->op == Op::Or)
        left = std::make_unique<LogicExpr>(opLoc, op->op, std::move(left), std::move(right));
      else
        left = std::make_unique<BinaryExpr>(opLoc, op->op, std::move(left), std::move(right));
    }
    return left;
  }

  // isa ::= postfix [ 'IsA' type ]
  ExprPtr isa() {
    ExprPtr e = postfix(false);
    // Read as part of the operand, so IsA binds tighter than any operator: "Not x IsA T" means Not
    // (x IsA T).
    if (at(Tok::KwIsA)) {
      auto node = std::make_unique<IsAExpr>(cur().loc);
      ++pos_;
      node->object = std::move(e);
      node->className = typeName();
      return node;
    }
    return e;
  }

  // postfix ::= primary { '.' Name [ '(' args ')' ] | '(' args ')' }
  // As a statement's head, an argument list in parentheses that is followed by more of an
  // expression is given back: "Print (a + b) * 2" passes "(a + b) * 2" to Print.
  ExprPtr postfix(bool statementHead) {
    ExprPtr e = primary();
    for (;;) {
      if (at(Tok::Dot)) {
        ++pos_;
        SourceLoc loc = cur().loc;
        std::string name = nameOrKeyword("a member name after '.'");
        auto m = std::make_unique<MemberExpr>(loc, std::move(e), name);
        // Marks a call through Super on the member itself, so later users of the node need not
        // look at its object again.
        if (m->object->kind == EK::Super) m->isSuper = true;
        e = std::move(m);
        continue;
      }
      if (at(Tok::LParen)) {
        // Saved so that a trial reading of the parentheses can be undone, both the position and
        // the number of diagnostics.
        size_t save = pos_;
        size_t diagCount = prog_.diags.list.size();
        ++pos_;
        std::vector<ExprPtr> args;
        bool ok = true;
        if (statementHead) {
          try {
            args = arguments();
          } catch (ParseError &) {
            ok = false;
          }
          // These tokens show that the parentheses really were an argument list, as in "a(1) = 5"
          // or "f(1).g". Anything else means they only began the first argument.
          if (ok && !(atStatementEnd() || at(Tok::Equal) || at(Tok::Dot) || at(Tok::LParen)))
            ok = false;
          if (!ok) {
            pos_ = save;
            // Drops errors found during the trial. The caller reads the same text again as an
            // expression, which would report them a second time.
            prog_.diags.list.resize(diagCount);
            return e;
          }
        } else {
          args = arguments();
        }
        // The first list after a member fills that node; a further one wraps it in a call. In
        // "a.b(1)(2)" the member b takes 1, and a CallExpr around it takes 2.
        if (e->kind == EK::Member && !static_cast<MemberExpr &>(*e).called) {
          auto &m = static_cast<MemberExpr &>(*e);
          m.called = true;
          m.args = std::move(args);
        } else {
          auto call = std::make_unique<CallExpr>(e->loc);
          call->callee = std::move(e);
          call->args = std::move(args);
          e = std::move(call);
        }
        continue;
      }
      return e;
    }
  }

  // primary ::= number | string | colour | 'True' | 'False' | 'Nil' | Name | 'Me' | 'Self'
  //           | 'Super' | 'New' type [ '(' args ')' ] | '(' expr ')'
  ExprPtr primary() {
    const Token &t = cur();
    SourceLoc loc = t.loc;
    switch (t.kind) {
      case Tok::IntegerLit:
        ++pos_;
        return std::make_unique<LiteralExpr>(loc, Value::Integer(int32_t(t.integer)));
      case Tok::DoubleLit:
        ++pos_;
        return std::make_unique<LiteralExpr>(loc, Value::Double(t.number));
      case Tok::StringLit:
        ++pos_;
        return std::make_unique<LiteralExpr>(loc, Value::String(t.text));
      case Tok::ColorLit:
        ++pos_;
        return std::make_unique<LiteralExpr>(loc, Value::Color(uint32_t(t.integer)));
      case Tok::KwTrue:
        ++pos_;
        return std::make_unique<LiteralExpr>(loc, Value::Boolean(true));
      case Tok::KwFalse:
        ++pos_;
        return std::make_unique<LiteralExpr>(loc, Value::Boolean(false));
      case Tok::KwNil:
        ++pos_;
        return std::make_unique<LiteralExpr>(loc, Value());
      case Tok::Name:
        ++pos_;
        return std::make_unique<NameExpr>(loc, t.text);
      case Tok::KwMe:
      case Tok::KwSelf:
        ++pos_;
        return std::make_unique<MeExpr>(loc);
      case Tok::KwSuper:
        ++pos_;
        // The dot is only checked, not read, because postfix() needs it to build the member node.
        if (!at(Tok::Dot)) expected("'.' after 'Super'");
        return std::make_unique<SuperExpr>(loc);
      case Tok::KwNew: {
        ++pos_;
        auto n = std::make_unique<NewExpr>(loc);
        n->className.loc = cur().loc;
        // Reads a bare name instead of calling typeName(), which would take the "()" of "New T()"
        // as an array mark and not as an empty argument list.
        n->className.name = expect(Tok::Name, "a class name after 'New'").text;
        if (accept(Tok::LParen)) n->args = arguments();
        return n;
      }
      case Tok::LParen: {
        ++pos_;
        ExprPtr e = expression();
        expect(Tok::RParen, "')'");
        // Parentheses leave no node of their own; the grouping shows only in the shape of the
        // tree.
        return e;
      }
      default:
        expected("an expression");
    }
  }
};

}  // namespace

// Adds to prog and returns nothing, so the caller learns of failure from prog.diags. ParseError
// does not get out, since program() catches it around each item.
void ParseSource(Program &prog, const std::string &source, int fileId) {
  std::vector<Token> toks = Lex(source, fileId, prog.diags);
  Parser(prog, std::move(toks)).program();
}

}  // namespace qorbasic
