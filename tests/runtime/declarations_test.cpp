// Reading declaration texts as modules register them.
#include <gtest/gtest.h>

#include "Internal.h"

namespace {

using qorrt::parseDeclaration;

// The table pairs an input with the text signature() rebuilds from it. Built-in type names take
// one spelling ("single" and "SINGLE" both give Single), while other names such as memoryblock or
// object keep the writer's letters. Runs of blanks shrink, byval and empty parentheses vanish, and
// an array mark on the type moves to the parameter: "p as CGPointQor()" becomes "p() as
// CGPointQor".
TEST(Declarations, ReadsMethodsEventsAndPropertyTypesInTheirCanonicalForm) {
  struct Case {
    const char *text, *canonical;
  } cases[] = {
      {"UseQorCGPlugin", "UseQorCGPlugin"},
      {"Close()", "Close"},
      {"CGPointZeroQor as CGPointQor", "CGPointZeroQor as CGPointQor"},
      {"CGMakePointQor(x as single, y as single) as CGPointQor",
       "CGMakePointQor(x as Single, y as Single) as CGPointQor"},
      {"Divide(byref slice as CGRectQor, byref remainder as CGRectQor, amount as single, edge as "
       "integer)",
       "Divide(byref slice as CGRectQor, byref remainder as CGRectQor, amount as Single, edge as "
       "Integer)"},
      {"AddLines(p() as CGPointQor)", "AddLines(p() as CGPointQor)"},
      {"AddLines(p as CGPointQor())", "AddLines(p() as CGPointQor)"},
      {"NameValue(key as string, byref value as string) as boolean",
       "NameValue(key as String, byref value as String) as Boolean"},
      {"DrawPicture( p as Picture, x as Integer, y as Integer, dw as Integer, dh as Integer, sx as "
       "Integer, sy as "
       "Integer, sw as Integer, sh as Integer )",
       "DrawPicture(p as Picture, x as Integer, y as Integer, dw as Integer, dh as Integer, sx as "
       "Integer, "
       "sy as Integer, sw as Integer, sh as Integer)"},
      {"SetRGBFillColor(r as SINGLE,g as Single,b as single,a as single)",
       "SetRGBFillColor(r as Single, g as Single, b as Single, a as Single)"},
      {"Mix(c as color, d as DOUBLE, m as memoryblock, f as folderitem, w as window) as color",
       "Mix(c as Color, d as Double, m as memoryblock, f as folderitem, w as window) as Color"},
      {"Evaluate(Input as memoryblock, Output as memoryblock)",
       "Evaluate(Input as memoryblock, Output as memoryblock)"},
      {"Put(byval data as string) as integer", "Put(data as String) as Integer"},
      {"  Padded  (  a   as   integer  )   as   object  ", "Padded(a as Integer) as object"},
  };
  for (const Case &c : cases) {
    auto parsed = parseDeclaration(c.text);
    // ASSERT rather than EXPECT, because the lines after it dereference decl, which is empty when
    // the text was refused.
    ASSERT_TRUE(parsed.decl) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.decl->signature(), c.canonical);
    // The declaration keeps the text as it was written beside the canonical form, blanks and
    // letter case included.
    EXPECT_EQ(parsed.decl->text, c.text);
  }
  // Here the parsed parts are checked directly instead of through signature(). graphics is not a
  // built-in type, so its kind is Object, and an array of objects carries both isArray and the
  // element's class name.
  auto d = parseDeclaration("F(byref n as integer, items() as CGRectQor) as graphics");
  ASSERT_TRUE(d.decl);
  EXPECT_TRUE(d.decl->params[0].byref);
  EXPECT_EQ(d.decl->params[0].type.kind, qorrt::TypeKind::Integer);
  EXPECT_TRUE(d.decl->params[1].type.isArray);
  EXPECT_EQ(d.decl->params[1].type.className, "CGRectQor");
  EXPECT_EQ(d.decl->result.kind, qorrt::TypeKind::Object);
}

TEST(Declarations, RefusesMalformedTextsSayingWhere) {
  struct Case {
    // error is a piece the message must contain, so most rows leave the column out. Columns count
    // from 1: in "F(x as )" the closing parenthesis found in place of a type is character 8.
    const char *text, *error;
  } cases[] = {
      {"", "expected the method name at column 1"},
      {"F(x as )", "expected a type name at column 8"},
      {"F(x integer)", "expected 'as' after parameter x"},
      {"F(x as integer", "expected ',' or ')'"},
      {"F(x as integer,)", "expected a parameter name"},
      {"F as", "expected a type name"},
      {"F(x as integer) as integer extra", "unexpected text"},
      {"F(p() as T())", "array of arrays"},
      {"9F", "expected the method name"},
  };
  for (const Case &c : cases) {
    auto parsed = parseDeclaration(c.text);
    EXPECT_FALSE(parsed.decl) << c.text;
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.text << " -> " << parsed.error;
  }
}

TEST(Declarations, ConstantsAndPropertyTypes) {
  // The blanks around the equals sign and at the end belong neither to the name nor to the value,
  // which stays text: "1", not a number.
  auto k = qorrt::parseConstant("kCGLineCapRound = 1 ");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->name, "kCGLineCapRound");
  EXPECT_EQ(k->value, "1");
  // A constant may have an empty value, but the equals sign and a name before it are both
  // required, as the next two checks show.
  EXPECT_EQ(qorrt::parseConstant("kEmpty=")->value, "");
  EXPECT_FALSE(qorrt::parseConstant("noequals"));
  EXPECT_FALSE(qorrt::parseConstant("=3"));
  EXPECT_EQ(qorrt::parseTypeName("single")->kind, qorrt::TypeKind::Single);
  EXPECT_EQ(qorrt::parseTypeName("MemoryBlock")->name(), "MemoryBlock");
  EXPECT_TRUE(qorrt::parseTypeName("Integer()")->isArray);
  // The whole text has to be a single type name, so a second word makes the result empty instead
  // of being ignored.
  EXPECT_FALSE(qorrt::parseTypeName("two words"));
  EXPECT_FALSE(qorrt::parseTypeName(""));
}

}  // namespace
