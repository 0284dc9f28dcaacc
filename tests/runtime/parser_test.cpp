// How the host language groups operators: each expression is parsed and its tree written out
// with every operator's operands in parentheses.
#include "basic/Parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qorbasic;

std::string Tree(const Expr &e) {
  switch (e.kind) {
    case EK::Name:
      return static_cast<const NameExpr &>(e).name;
    case EK::Literal:
      return std::to_string(static_cast<const LiteralExpr &>(e).value.i);
    case EK::Unary: {
      auto &u = static_cast<const UnaryExpr &>(e);
      return std::string("(") + (u.op == Op::Not ? "Not" : "neg") + " " + Tree(*u.operand) + ")";
    }
    case EK::Binary:
    case EK::Logic: {
      auto &b = static_cast<const OperatorExpr &>(e);
      return std::string("(") + OpName(b.op) + " " + Tree(*b.left) + " " + Tree(*b.right) + ")";
    }
    case EK::IsA: {
      auto &i = static_cast<const IsAExpr &>(e);
      return "(IsA " + Tree(*i.object) + " " + i.className.name + ")";
    }
    default:
      return "?";
  }
}

// The tree of the expression assigned in "x = <text>", or the first error.
std::string Parse(const std::string &text) {
  Program prog;
  ParseSource(prog, "x = " + text + "\n", 0);
  if (!prog.diags.list.empty()) return "error: " + prog.diags.list.front().message;
  if (prog.main.size() != 1) return "not one statement";
  auto *assign = dynamic_cast<const AssignStmt *>(prog.main.front().get());
  return assign ? Tree(*assign->value) : "not an assignment";
}

struct Grouping {
  const char *text, *tree;
};
void PrintTo(const Grouping &g, std::ostream *os) { *os << g.text; }

class OperatorGrouping : public ::testing::TestWithParam<Grouping> {};

TEST_P(OperatorGrouping, MatchesPrecedenceAndAssociativity) {
  EXPECT_EQ(Parse(GetParam().text), GetParam().tree) << GetParam().text;
}

const Grouping kGroupings[] = {
    // Each level binds tighter than the one before it: Or/Xor, And, comparisons, + - &,
    // * / \ Mod, unary - + Not, ^, IsA.
    {"a Or b And c", "(Or a (And b c))"},
    {"a Xor b And c", "(Xor a (And b c))"},
    {"a And b = c", "(And a (= b c))"},
    {"a = b + c", "(= a (+ b c))"},
    {"a < b & c", "(< a (& b c))"},
    {"a + b * c", "(+ a (* b c))"},
    {"a - b Mod c", "(- a (Mod b c))"},
    {"a * b ^ c", "(* a (^ b c))"},
    {"a ^ b IsA T", "(^ a (IsA b T))"},
    {"a Is b Or c", "(Or (Is a b) c)"},
    // Every binary operator is left-associative, ^ too.
    {"a Or b Xor c Or d", "(Or (Xor (Or a b) c) d)"},
    {"a And b And c", "(And (And a b) c)"},
    {"a = b <> c < d", "(< (<> (= a b) c) d)"},
    {"a <= b >= c > d", "(> (>= (<= a b) c) d)"},
    {"a - b + c & d", "(& (+ (- a b) c) d)"},
    {"a / b * c \\ d Mod e", "(Mod (\\ (* (/ a b) c) d) e)"},
    {"a ^ b ^ c", "(^ (^ a b) c)"},
    // Unary operators bind looser than ^ and tighter than * and everything after it.
    {"-a ^ b", "(neg (^ a b))"},
    {"-a * b", "(* (neg a) b)"},
    {"a * -b", "(* a (neg b))"},
    {"a * -b * c", "(* (* a (neg b)) c)"},
    {"a + -b * c", "(+ a (* (neg b) c))"},
    {"Not a And b", "(And (Not a) b)"},
    {"Not a = b", "(= (Not a) b)"},
    {"a = Not b + c", "(= a (+ (Not b) c))"},
    {"- Not a", "(neg (Not a))"},
    {"+a * b", "(* a b)"},
    {"--a", "(neg (neg a))"},
    {"-2 ^ 2", "(neg (^ 2 2))"},
    // An exponent may carry one minus, which takes only the operand after it.
    {"a ^ -b", "(^ a (neg b))"},
    {"a ^ -b ^ c", "(^ (^ a (neg b)) c)"},
    {"a ^ -b * c", "(* (^ a (neg b)) c)"},
    {"a ^ --b", "error: expected an expression but found '-'"},
    {"a ^ Not b", "error: expected an expression but found 'not'"},
    {"a ^ +b", "error: expected an expression but found '+'"},
    // Parentheses group; IsA applies to the operand before it.
    {"(a Or b) And c", "(And (Or a b) c)"},
    {"a * (b + c)", "(* a (+ b c))"},
    {"-(a * b)", "(neg (* a b))"},
    {"Not a IsA T", "(Not (IsA a T))"},
    {"a IsA T = b", "(= (IsA a T) b)"},
    // An operator without its right operand.
    {"a +", "error: expected an expression but found end of line"},
    {"a * * b", "error: expected an expression but found '*'"},
};

INSTANTIATE_TEST_SUITE_P(Parser, OperatorGrouping, ::testing::ValuesIn(kGroupings));

// A block left open or closed by the wrong word, and a loop's Exit or Continue outside one, is
// reported once, at the right place.
TEST(Parser, ReportsTheBlockThatIsNotClosed) {
  struct Case {
    const char *source, *error;
  } cases[] = {
      {"While x\n", "1:1: this While has no 'Wend'"},
      {"Do Until x\n", "1:1: this Do has no 'Loop'"},
      {"For i = 1 To 2\n", "1:1: this For has no 'Next'"},
      {"For Each v In a\n", "1:1: this For has no 'Next'"},
      {"If x Then\n", "1:1: this block has no 'End If'"},
      {"Select Case x\nCase 1\n", "1:1: this block has no 'End Select'"},
      {"Try\n", "1:1: this Try has no 'End Try'"},
      {"Try\nCatch e\n", "1:1: this Try has no 'End Try'"},
      {"While x\nLoop\n", "2:1: expected 'Wend' but found 'loop'"},
      {"Do\nWend\n", "2:1: expected 'Loop' but found 'wend'"},
      {"For i = 1 To 2\nWend\n", "2:1: expected 'Next' but found 'wend'"},
      {"If x Then\nEnd Select\n", "2:5: expected 'End If' but found 'select'"},
      {"Try\nNext\n", "2:1: expected 'Catch', 'Finally' or 'End Try' but found 'next'"},
      {"Do\nLoop Until\n", "2:11: expected an expression but found end of line"},
      {"Exit\n", "1:1: 'Exit' outside a loop"},
      {"If x Then Exit While\n", "1:11: 'Exit' outside a loop"},
      {"Continue For\n", "1:1: 'Continue' outside a loop"},
      {"While x\nExit Loop\nWend\n", "2:6: expected end of line but found 'loop'"},
  };
  for (const Case &c : cases) {
    Program prog;
    prog.diags.files.push_back("f");
    ParseSource(prog, c.source, 0);
    ASSERT_FALSE(prog.diags.list.empty()) << c.source;
    EXPECT_EQ(prog.diags.format(prog.diags.list.front()), std::string("f:") + c.error) << c.source;
  }
}

}  // namespace
