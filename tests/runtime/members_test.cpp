// Members reached through what was resolved once (the interpreter's member caches), the property
// types as registered, and the kind every CallError carries.
#include <functional>

#include "Fixture.h"

namespace qortest {
namespace {

using Kind = qorrt::CallError::Kind;

TEST_F(RuntimeTest, ResolvedPropertiesReadAndWriteWithoutLookingTheNameUp) {
  Object o = make("TestChild");
  const qorrt::Class *base = rt.findClass("TestBase");
  const qorrt::Property *ratio = base->findProperty("Ratio");
  const qorrt::Property *doubled = base->findProperty("Doubled");
  const qorrt::Property *buddy = base->findProperty("Buddy");
  // Stops here if a lookup failed, since the pointers are dereferenced from now on.
  ASSERT_TRUE(ratio && doubled && buddy);
  // A subclass instance through its superclass's property: field and function accessors.
  rt.setProperty(o, *ratio, 2);
  // The Integer 2 was converted on assignment to the property's own type, Single.
  EXPECT_EQ(rt.getProperty(o, *ratio).asSingle(), 2.0f);
  rt.setProperty(o, *doubled, 10);
  // Writing 10 to Doubled stores 5 in Count, and reading Doubled gives 10 again, so both of its
  // accessors ran.
  EXPECT_EQ(rt.getProperty(o, "Count").asInteger(), 5);
  EXPECT_EQ(rt.getProperty(o, *doubled).asInteger(), 10);
  // An object field keeps its own reference, given back when replaced.
  Object friendObject = make();
  rt.setProperty(o, *buddy, friendObject);
  // One reference is the local handle's and the other the field's; assigning an empty Value below
  // clears the field and brings the count back to 1.
  EXPECT_EQ(friendObject.refCount(), 2);
  rt.setProperty(o, *buddy, Value());
  EXPECT_EQ(friendObject.refCount(), 1);
  EXPECT_EQ(ratio->typeText, "single");
  // typeText keeps the spelling of the declaration, while the parsed type gives its standard name.
  EXPECT_EQ(ratio->type.name(), "Single");
}

TEST_F(RuntimeTest, AResolvedPropertyRefusesObjectsOutsideItsClass) {
  // The property's offset means nothing in another class's data: nothing is read or written.
  Object block = rt.newInstance("MemoryBlock", {8});
  const qorrt::Property *count = rt.findClass("TestBase")->findProperty("Count");
  try {
    rt.setProperty(block, *count, 7);
    ADD_FAILURE() << "no CallError";
  } catch (const qorrt::CallError &e) {
    EXPECT_EQ(e.kind(), Kind::TypeMismatch);
    EXPECT_NE(std::string(e.what()).find("not a property of class MemoryBlock"), std::string::npos)
        << e.what();
  }
  // The block's first byte is still 0, so the refused write of 7 did not reach its start.
  EXPECT_EQ(qorrt::Runtime::memoryBlockData(block)[0], 0);
  // A nil object is refused with its own message, not as an object of the wrong class.
  EXPECT_CALL_ERROR(rt.getProperty(Object(), *count), "Nil object");
}

TEST_F(RuntimeTest, CallErrorsSayWhyTheCallCouldNotBeMade) {
  Object o = make();
  // Taking the first element is enough because TestBase has a single Add.
  const qorrt::Method *add = rt.findClass("TestBase")->findMethods("Add")[0];
  std::vector<Value> boolForInteger = {1, true};
  std::vector<Value> tooFew = {1};
  struct Case {
    const char *what;
    // The lambdas capture by reference, so o, add and both argument vectors must outlive the
    // table.
    std::function<void()> call;
    Kind kind;
  } cases[] = {
      {"member of nil",
       [&] {
         rt.call(Object(), "Add", {1, 2});
       },
       Kind::NilObject},
      {"property of nil", [&] { rt.getProperty(Object(), "Count"); }, Kind::NilObject},
      {"no overload takes a String",
       [&] {
         // Calling by name has to choose a declaration, so a String that fits none gives
         // NoMatchingDeclaration. The Boolean case below invokes an already chosen method with the
         // right number of arguments, so it gives TypeMismatch instead.
         rt.call(o, "Add", {"x", 1});
       },
       Kind::NoMatchingDeclaration},
      {"wrong count, called directly", [&] { rt.invoke(*add, o, tooFew); },
       Kind::NoMatchingDeclaration},
      {"Boolean for an Integer", [&] { rt.invoke(*add, o, boolForInteger); }, Kind::TypeMismatch},
      {"String assigned to an Integer", [&] { rt.setProperty(o, "Count", "x"); },
       Kind::TypeMismatch},
      {"unknown method", [&] { rt.call(o, "NoSuchMethod"); }, Kind::Other},
      {"read-only property", [&] { rt.setProperty(o, "Tag", 1); }, Kind::Other},
      {"unknown class", [&] { rt.newInstance("NoSuchClass"); }, Kind::Other},
      {"failure inside a host class",
       [&] { rt.call(rt.newInstance("MemoryBlock", {2}), "Long", {8}); }, Kind::Other},
  };
  for (auto &c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no CallError";
    } catch (const qorrt::CallError &e) {
      // The kinds are compared as int so that a failure prints readable numbers, and c.what names
      // the case.
      EXPECT_EQ(int(e.kind()), int(c.kind)) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace qortest
