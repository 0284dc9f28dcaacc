// Calling registered methods and properties exactly as declared: every parameter and result
// kind, byref, arrays, overloads, setters, and the errors of bad calls.
#include "Fixture.h"

namespace qortest {
namespace {

using qorrt::Array;
using qorrt::Type;
using qorrt::TypeKind;

TEST_F(RuntimeTest, PassesAndReturnsEveryScalarKind) {
  Object o = make();
  rt.setProperty(o, "Ratio", 0.5f);
  EXPECT_EQ(rt.call(o, "Add", {40, 2}).asInteger(), 42);
  EXPECT_EQ(rt.call(o, "Add", {-2147483647, -1}).asInteger(), INT32_MIN);
  EXPECT_FLOAT_EQ(rt.call(o, "Scale3", {1.0f, 2.0f, 3.0f}).asSingle(), 8.5f);
  EXPECT_DOUBLE_EQ(rt.call(o, "Half", {1e300}).asDouble(), 5e299);
  EXPECT_FALSE(rt.call(o, "Invert", {true}).asBoolean());
  EXPECT_TRUE(rt.call(o, "Invert", {false}).asBoolean());
  EXPECT_EQ(rt.call(o, "SwapRB", {Value::color(0x123456)}).asColor(), 0x563412u);
  EXPECT_EQ(rt.call(o, "Echo", {"héllo"}).asString().str(), "echo:héllo");
  EXPECT_EQ(rt.call(o, "Length", {"héllo"}).asInteger(), 6);
  EXPECT_EQ(rt.call(o, "Length", {Value()}).asInteger(), -1);  // a nil string arrives as none
  EXPECT_EQ(rt.callGlobal("TestGlobalAdd", {1, 2}).asInteger(), 3);
  // Integers widen to single and double where a compiler would convert them.
  EXPECT_FLOAT_EQ(rt.call(o, "Scale3", {1, 1, 1}).asSingle(), 3.5f);
  EXPECT_DOUBLE_EQ(rt.call(o, "Half", {3}).asDouble(), 1.5);
}

// Each argument must reach the register or stack place its kind and position give it, whether
// the call fits in registers or not (past six words or eight numbers).
TEST_F(RuntimeTest, ArgumentsOfMixedKindsReachTheirParameters) {
  EXPECT_DOUBLE_EQ(
      rt.callGlobal("TestMixedKinds", {-5, 0.5f, true, 2.0, Value::color(3), "abcd", -1})
          .asDouble(),
      -5 + 5 + 100 + 2000 + 3e4 + 4e6 - 1e7);
  EXPECT_DOUBLE_EQ(
      rt.callGlobal("TestMixedKinds", {7, -1.5f, false, -0.25, Value::color(0), Value(), 2})
          .asDouble(),
      7 - 15 + 0 - 250 + 0 + 99e6 + 2e7);  // a nil string arrives as none
  EXPECT_EQ(rt.callGlobal("TestManyWords", {1, 2, 3, 4, 5, 6, -7, true}).asInteger(),
            1 + 4 + 9 + 16 + 25 + 36 - 49 + 8);
  EXPECT_DOUBLE_EQ(
      rt.callGlobal("TestManyNumbers", {1.0, 2.0f, 3.0, 4.0f, 5.0, 6.0f, 7.0, 8.0f, 9.0, -10.0f})
          .asDouble(),
      1 + 4 + 9 + 16 + 25 + 36 + 49 + 64 + 81 - 100);
}

// A call whose arguments are put in their registers by the caller gives what invoke gives for
// the same values: each kind at its place, place 0 the object's for a method and the first
// parameter's for a global. A declaration taking a string, an array, a byref variable or more
// than the registers hold has no places.
TEST_F(RuntimeTest, CallsInRegistersGiveWhatInvokeGives) {
  Object o = make(), child = make("TestChild");
  rt.setProperty(o, "Ratio", 0.5f);
  auto resolved = [&](const Object &self, const char *name, std::vector<Value> args) {
    const qorrt::Method *m =
        self.isNil() ? rt.resolveGlobal(name, args) : rt.resolve(self, name, args);
    EXPECT_NE(rt.registerPlaces(*m), nullptr) << name;
    return m;
  };
  {
    const qorrt::Method *add = resolved(o, "Add", {1, 2});
    const uint8_t *at = rt.registerPlaces(*add);
    qorrt::RegisterFrame frame;
    frame.setInteger(at[0], -2147483647);
    frame.setInteger(at[1], -1);
    EXPECT_EQ(rt.invokeInRegisters(*add, o, frame).asInteger(), INT32_MIN);
    EXPECT_CALL_ERROR(rt.invokeInRegisters(*add, Object(), frame), "Nil object");
  }
  {
    const qorrt::Method *scale = resolved(o, "Scale3", {1.0f, 2.0f, 3.0f});
    const uint8_t *at = rt.registerPlaces(*scale);
    qorrt::RegisterFrame frame;
    frame.setSingle(at[0], 1.0f), frame.setSingle(at[1], 2.0f), frame.setSingle(at[2], 3.0f);
    std::vector<Value> same = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(rt.invokeInRegisters(*scale, o, frame).asSingle(),
              rt.invoke(*scale, o, same).asSingle());
  }
  {
    const qorrt::Method *half = resolved(o, "Half", {1e300});
    qorrt::RegisterFrame frame;
    frame.setDouble(rt.registerPlaces(*half)[0], 1e300);
    EXPECT_DOUBLE_EQ(rt.invokeInRegisters(*half, o, frame).asDouble(), 5e299);
  }
  {
    const qorrt::Method *invert = resolved(o, "Invert", {true});
    const qorrt::Method *swap = resolved(o, "SwapRB", {Value::color(0)});
    qorrt::RegisterFrame yes, color;
    yes.setWord(rt.registerPlaces(*invert)[0], 1);
    color.setWord(rt.registerPlaces(*swap)[0], 0x123456);
    EXPECT_FALSE(rt.invokeInRegisters(*invert, o, yes).asBoolean());
    EXPECT_EQ(rt.invokeInRegisters(*swap, o, color).asColor(), 0x563412u);
  }
  {
    const qorrt::Method *kind = resolved(o, "Kind", {child});
    qorrt::RegisterFrame frame;
    frame.setWord(rt.registerPlaces(*kind)[0], uintptr_t(child.raw()));
    EXPECT_EQ(rt.invokeInRegisters(*kind, o, frame).asString().str(), "TestChild");
    EXPECT_EQ(child.refCount(), 1);  // borrowed for the call
  }
  {
    const qorrt::Method *add = resolved(Object(), "TestGlobalAdd", {1, 2});
    const uint8_t *at = rt.registerPlaces(*add);
    EXPECT_EQ(at[0], 0);
    qorrt::RegisterFrame frame;
    frame.setInteger(at[0], 40), frame.setInteger(at[1], 2);
    EXPECT_EQ(rt.invokeInRegisters(*add, Object(), frame).asInteger(), 42);
  }
  {
    const qorrt::Method *myself = resolved(o, "Myself", {});
    qorrt::RegisterFrame frame;
    Value same = rt.invokeInRegisters(*myself, o, frame);
    EXPECT_EQ(same.asObject(), o);
    EXPECT_EQ(o.refCount(), 2);
  }
  Value var;
  Array items = Array::make(Type::object("TestBase"));
  const qorrt::Method *none[] = {
      rt.resolve(o, "Echo", std::vector<Value>{"a"}),
      rt.resolve(o, "MakeChild", std::vector<Value>{Value::ref(var)}),
      rt.resolve(o, "SumCounts", std::vector<Value>{items}),
      rt.resolveGlobal("TestManyWords", std::vector<Value>{1, 2, 3, 4, 5, 6, 7, true}),
      rt.resolveGlobal("TestManyNumbers", std::vector<Value>(10, Value(1.0))),
  };
  for (const qorrt::Method *m : none) EXPECT_EQ(rt.registerPlaces(*m), nullptr) << m->decl.text;
}

TEST_F(RuntimeTest, ObjectResultsPassOneReferenceToTheHost) {
  Object o = make();
  EXPECT_EQ(o.refCount(), 1);
  {
    Value same = rt.call(o, "Myself");
    EXPECT_EQ(same.asObject(), o);
    EXPECT_EQ(o.refCount(), 2);
  }
  EXPECT_EQ(o.refCount(), 1);
  Value made = rt.call(o, "NewByName", {"TestChild"});
  EXPECT_EQ(made.asObject().cls()->name(), "TestChild");
  EXPECT_EQ(made.asObject().refCount(), 1);
  EXPECT_TRUE(rt.call(o, "NewByName", {"NoSuchClass"}).isNil());
  EXPECT_EQ(rt.call(o, "NewByName", {"memoryblock"}).asObject().cls()->name(), "MemoryBlock");
  // Names that come and go at the same addresses (each string freed before the next is made)
  // still name their own classes.
  const char *names[] = {"TestChild", "TestBase", "NoSuchClass", "testchild", "MemoryBlock"};
  const char *classes[] = {"TestChild", "TestBase", "", "TestChild", "MemoryBlock"};
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < std::size(names); ++i) {
      Value v = rt.call(o, "NewByName", {names[i]});
      EXPECT_EQ(v.isNil() ? "" : v.asObject().cls()->name(), classes[i]) << names[i];
    }
}

TEST_F(RuntimeTest, ByrefArgumentsWriteBackIntoTheCallersVariables) {
  Object o = make();
  Value n = 21;
  rt.call(o, "Twice", {Value::ref(n)});
  EXPECT_EQ(n.asInteger(), 42);

  Value a = 1.5f, b = -2.0f;
  rt.call(o, "Swap", {Value::ref(a), Value::ref(b)});
  EXPECT_EQ(a.asSingle(), -2.0f);
  EXPECT_EQ(b.asSingle(), 1.5f);

  // The callee gives back the variable's old string and stores a new one.
  Value s = "old";
  EXPECT_TRUE(rt.call(o, "Replace", {Value::ref(s)}).asBoolean());
  EXPECT_EQ(s.asString().str(), "replaced old");
  Value unset;
  EXPECT_FALSE(rt.call(o, "Replace", {Value::ref(unset)}).asBoolean());
  EXPECT_EQ(unset.asString().str(), "replaced <nil>");

  // A variable given for a by-value parameter is read and left alone.
  Value seven = 7;
  EXPECT_EQ(rt.call(o, "Add", {Value::ref(seven), Value::ref(n)}).asInteger(), 49);
  EXPECT_EQ(rt.call(o, "Which", {Value::ref(a)}).asString().str(), "single");
  EXPECT_EQ(seven.asInteger(), 7);

  Value child = rt.newInstance("TestChild");
  Object first = child.asObject();
  rt.call(o, "MakeChild", {Value::ref(child)});
  EXPECT_NE(child.asObject(), first);
  EXPECT_EQ(first.refCount(), 1);  // the variable's reference was given back
  EXPECT_EQ(child.asObject().refCount(), 1);
}

TEST_F(RuntimeTest, ArraysAndMemoryBlocksReachTheModule) {
  Object o = make();
  Array items = Array::make(Type::object("TestBase"));
  for (int count : {1, 20, 300}) {
    Object item = make(count == 20 ? "TestChild" : "TestBase");
    rt.setProperty(item, "Count", count);
    items.append(item);
  }
  items.append(Value());  // a nil element is skipped
  EXPECT_EQ(rt.call(o, "SumCounts", {items}).asInteger(), 321);
  EXPECT_EQ(rt.call(o, "SumCounts", {Array::make(Type::object("TestBase"))}).asInteger(), 0);
  EXPECT_EQ(rt.call(o, "SumCounts", {Value()}).asInteger(), 0);
  EXPECT_CALL_ERROR(rt.call(o, "SumCounts", {Array::make(Type::of(TypeKind::Integer))}),
                    "SumCounts");

  Object block = rt.newInstance("MemoryBlock", {3});
  rt.assign(block, "Byte", {0}, 7);
  EXPECT_EQ(rt.call(o, "BlockInfo", {block}).asString().str(), "3/7");
  EXPECT_EQ(rt.call(o, "BlockInfo", {Value()}).asString().str(), "nil");
  Value view = rt.callGlobal("TestViewBlock");
  EXPECT_EQ(rt.call(o, "BlockInfo", {view}).asString().str(), "-1/9");  // a view's size is unknown
  Value owned = rt.callGlobal("TestNewBlock", {16});
  EXPECT_EQ(rt.call(o, "BlockInfo", {owned}).asString().str(), "16/171");
  EXPECT_EQ(rt.getProperty(owned.asObject(), "Size").asInteger(), 16);
}

TEST_F(RuntimeTest, OverloadsArePickedByArgumentTypesAndCount) {
  Object o = make();
  Object child = make("TestChild");
  struct Case {
    std::vector<Value> args;
    const char *expected;
  } cases[] = {
      {{7}, "integer"},  {{7.0f}, "single"},
      {{7.0}, "single"},  // double converts to single more cheaply than to integer
      {{"7"}, "string"}, {{1, 2}, "two"},
  };
  for (auto &c : cases)
    EXPECT_EQ(rt.call(o, "Which", c.args).asString().str(), c.expected) << c.expected;
  EXPECT_EQ(rt.call(o, "Kind", {o}).asString().str(), "TestBase");
  EXPECT_EQ(rt.call(o, "Kind", {child}).asString().str(), "TestChild");  // the closest class wins
  EXPECT_CALL_ERROR(rt.call(o, "Kind", {Value()}), "ambiguous", "Kind(o as TestBase)",
                    "Kind(o as TestChild)");
  EXPECT_CALL_ERROR(rt.call(o, "Which", {true}), "no declaration of TestBase.Which matches",
                    "(Boolean)", "Which(i as integer) as string",
                    "Which( a as Integer,b as Integer ) as string");
}

TEST_F(RuntimeTest, BadCallsAreErrorsNamingTheDeclaration) {
  Object o = make();
  EXPECT_CALL_ERROR(rt.call(o, "Add", {"x", 1}), "Add(a as Integer, b as Integer) as Integer",
                    "(String, Integer)");
  EXPECT_CALL_ERROR(rt.call(o, "Add", {1}), "Add(a as Integer, b as Integer)");
  EXPECT_CALL_ERROR(rt.call(o, "Twice", {3}),
                    "Twice(byref n as integer)");  // byref needs a variable
  Value wrong = "text";
  EXPECT_CALL_ERROR(rt.call(o, "Twice", {Value::ref(wrong)}), "Twice(byref n as integer)");
  EXPECT_CALL_ERROR(rt.call(Object(), "Add", {1, 2}), "Nil object", "Add");
  EXPECT_CALL_ERROR(rt.call(o, "NoSuchMethod"), "TestBase has no method NoSuchMethod");
  EXPECT_CALL_ERROR(rt.callGlobal("NoSuchGlobal"), "no global method NoSuchGlobal");
  EXPECT_CALL_ERROR(rt.call(o, "Kind", {rt.newInstance("MemoryBlock", {1})}),
                    "Kind(o as TestBase)");
  EXPECT_CALL_ERROR(rt.newInstance("NoSuchClass"), "unknown class NoSuchClass");
  EXPECT_CALL_ERROR(rt.getProperty(Object(), "Count"), "Nil object");
  // A declaration called directly with a wrong argument fails before the call.
  const qorrt::Method *add = rt.findClass("TestBase")->findMethods("Add")[0];
  std::vector<Value> wrongKinds = {1, true};
  EXPECT_CALL_ERROR(rt.invoke(*add, o, wrongKinds), "Add(a as Integer, b as Integer) as Integer",
                    "expected Integer");
  const qorrt::Method *twoSingles = rt.findClass("TestBase")->findMethods("Swap")[0];
  Value f = 1.0f, notSingle = "x";
  std::vector<Value> mixed = {Value::ref(f), Value::ref(notSingle)};
  EXPECT_CALL_ERROR(rt.invoke(*twoSingles, o, mixed), "Swap(byref a as single, byref b as single)");
  EXPECT_EQ(f.asSingle(), 1.0f);
}

TEST_F(RuntimeTest, StandardAccessorsReadAndWriteTheFieldsWithTheirWidths) {
  Object o = make();
  rt.setProperty(o, "Flag", true);
  rt.setProperty(o, "Count", -7);
  rt.setProperty(o, "Ratio", 2.25f);
  rt.setProperty(o, "Precise", 1.0 / 3);
  rt.setProperty(o, "Tint", Value::color(0xABCDEF));
  EXPECT_TRUE(rt.getProperty(o, "flag").asBoolean());
  EXPECT_EQ(rt.getProperty(o, "Count").asInteger(), -7);
  EXPECT_EQ(rt.getProperty(o, "Ratio").asSingle(), 2.25f);
  EXPECT_EQ(rt.getProperty(o, "Precise").asDouble(), 1.0 / 3);
  EXPECT_EQ(rt.getProperty(o, "Tint").asColor(), 0xABCDEFu);
  // The module's own view of the fields: Scale3 multiplies by Ratio, Doubled reads Count.
  EXPECT_FLOAT_EQ(rt.call(o, "Scale3", {1.0f, 0.0f, 0.0f}).asSingle(), 2.25f);
  EXPECT_EQ(rt.getProperty(o, "Doubled").asInteger(), -14);
  // Writing the 1-byte Boolean leaves the Integer after it alone.
  rt.setProperty(o, "Flag", false);
  EXPECT_EQ(rt.getProperty(o, "Count").asInteger(), -7);
  // An integer assigned to a single property converts.
  rt.setProperty(o, "Ratio", 3);
  EXPECT_EQ(rt.getProperty(o, "Ratio").asSingle(), 3.0f);

  // Object fields hold a reference, given back on reassignment and destruction.
  Object buddy = make("TestChild");
  rt.setProperty(o, "Buddy", buddy);
  EXPECT_EQ(buddy.refCount(), 2);
  EXPECT_EQ(rt.getProperty(o, "Buddy").asObject(), buddy);
  rt.setProperty(o, "Buddy", Value());
  EXPECT_EQ(buddy.refCount(), 1);
  rt.setProperty(o, "Buddy", buddy);
  o = Object();
  EXPECT_EQ(buddy.refCount(), 1);
}

TEST_F(RuntimeTest, FunctionAccessorsAndMethodsWithSetters) {
  Object o = make();
  rt.setProperty(o, "Doubled", 10);  // setter receives the record's param word
  EXPECT_EQ(rt.getProperty(o, "Count").asInteger(), 5);
  EXPECT_EQ(rt.getProperty(o, "Doubled").asInteger(), 10);
  rt.setProperty(o, "Label", "named");
  EXPECT_EQ(rt.getProperty(o, "Label").asString().str(), "named");
  EXPECT_TRUE(rt.getProperty(o, "Label").asString().bytes() == "named");
  rt.assign(o, "Item", {2}, 99);
  EXPECT_EQ(rt.call(o, "Item", {2}).asInteger(), 99);
  EXPECT_EQ(rt.call(o, "Item", {0}).asInteger(), 0);
  // A method without parameters reads like a property.
  EXPECT_EQ(rt.getProperty(o, "Myself").asObject(), o);

  EXPECT_CALL_ERROR(rt.setProperty(o, "Tag", 1), "Tag", "read-only");
  EXPECT_CALL_ERROR(rt.setProperty(o, "Count", "x"), "Count", "Integer");
  EXPECT_CALL_ERROR(rt.assign(o, "Add", {1}, 2), "nothing named Add to assign");
  EXPECT_CALL_ERROR(rt.getProperty(o, "Nothing"), "no property Nothing");
}

TEST_F(RuntimeTest, DestructorsRunOnceMostDerivedFirst) {
  {
    Object c = make("TestChild");
    Object again = c;
    rt.call(c, "Myself");
  }
  EXPECT_EQ(log(), "new base;new child;destroy child;destroy base;");
  auto lock = service<void (*)(void *)>("REALLockObject");
  auto unlock = service<void (*)(void *)>("REALUnlockObject");
  void *raw = make().detach();
  lock(raw);
  unlock(raw);
  EXPECT_EQ(rt.liveCounts().objectsByClass["TestBase"], 1);
  unlock(raw);
  EXPECT_EQ(rt.liveCounts().objects, 0);
}

}  // namespace
}  // namespace qortest
