/*
 * Drives the CF classes of libqorcf.so through the host runtime and checks their answers against
 * what CF itself says about the same references. The fixture loads the library into a runtime of
 * its own for each test, calls functions and methods by name, and reads some fields straight from
 * the object's memory. Ownership runs through all of it: an object with Release true gives up its
 * reference when it is destroyed, while one with Release false leaves it to the test, which then
 * calls CFRelease. Shutting down the runtime after each test checks that nothing was left over.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "EveryMember.h"
#include "corefoundation/CoreFoundation.h"
#include "qorruntime/Runtime.h"

namespace {

using qorrt::Object;
using qorrt::String;
using qorrt::Value;

class Companion : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a library that
  // did not load properly. TearDown still runs.
  void SetUp() override {
    rt.setLeakMode(true);
    rt.load(qorrt::Runtime::besideExecutable("libqorcf.so"));
    ASSERT_TRUE(rt.messages().empty()) << rt.messages().front();
  }
  // The locals of the test body are already destroyed at this point. An Object kept as a fixture
  // member would still be alive.
  void TearDown() override { rt.shutdown(); }  // fails on any leaked object or CF reference

  // Tests that expect nil call rt.callGlobal themselves and check the Value it returns.
  Object Global(std::string_view name, std::vector<Value> args = {}) {
    return rt.callGlobal(name, std::move(args)).asObject();
  }
  Value Call(const Object &self, std::string_view method, std::vector<Value> args = {}) {
    return rt.call(self, method, std::move(args));
  }
  // Nil and an empty string both give "", so a test that has to tell them apart checks isNil.
  std::string Text(const Value &v) { return v.isNil() ? "" : v.asString().str(); }

  // The contract's fixed places in the host object.
  static uint8_t ReleaseFlag(const Object &o) { return static_cast<uint8_t *>(o.raw())[24]; }
  static CFTypeRef Ref(const Object &o) {
    CFTypeRef ref;
    // Copying the 4 bytes avoids reading a CFTypeRef through a pointer to another type.
    std::memcpy(&ref, static_cast<uint8_t *>(o.raw()) + 28, 4);
    return ref;
  }
  // The tag has no terminating zero, so its length is given. It fills bytes 36 to 39, the last of
  // the 16 data bytes that start at offset 24.
  static std::string Tag(const Object &o) {
    return std::string(reinterpret_cast<char *>(o.raw()) + 36, 4);
  }

  qorrt::Runtime rt;
};

TEST_F(Companion, RegistersItsClassesWithTheirDataAtOffset24) {
  std::string names;
  for (const qorrt::Class *cls : ClassesOfModule(rt, "libqorcf.so")) {
    SCOPED_TRACE(cls->name());
    names += cls->name() + " ";
    EXPECT_EQ(cls->dataOffset(), 24);
    EXPECT_EQ(cls->dataSize(), 16);
    // Every instance carries the tag from the start, however it was made.
    Object o = rt.newInstance(cls->name());
    EXPECT_EQ(Tag(o), "RBCF");
    // An object made without a creator refers to nothing until its Handle is set.
    EXPECT_EQ(Ref(o), 0u);
  }
  // Each name is followed by a space, the last one too. Adding, removing or reordering classes
  // changes this string.
  EXPECT_EQ(names, "CFStringQor CFDictionaryQor CFArrayQor CFBinaryDataQor CFURLQor ");
}

TEST_F(Companion, StringObjectsHoldTheirOwnReference) {
  Object s = Global("CFStringQorFromString", {"caf\u00E9"});
  EXPECT_EQ(Tag(s), "RBCF");
  EXPECT_EQ(ReleaseFlag(s), 1);
  ASSERT_EQ(CFGetTypeID(Ref(s)), CFStringGetTypeID());
  // The object is the sole owner, so destroying it frees the string.
  EXPECT_EQ(CFGetRetainCount(Ref(s)), 1);
  // Length counts characters, not bytes: the same text takes 5 bytes in UTF-8.
  EXPECT_EQ(Call(s, "Length").asInteger(), 4);
  EXPECT_EQ(Text(Call(s, "StringValue")), "caf\u00E9");
  EXPECT_EQ(Call(s, "StringValue").asString().encoding(), qorrt::kEncodingUTF8);
}

TEST_F(Companion, HostStringsOfEachEncodingBecomeTheSameText) {
  // Four UTF-16 units in the machine's own byte order. The last case takes 8 bytes of it, which
  // leaves out the terminating zero.
  const char16_t utf16[] = u"caf\u00E9";
  // The declared encoding alone decides what the bytes mean. The accented letter is C3 A9 in
  // UTF-8, 8E in Mac Roman and E9 in Windows Latin 1, yet each case has to end as the same four
  // characters.
  const struct {
    std::string bytes;
    uint32_t encoding;
  } cases[] = {
      {"caf\xC3\xA9", qorrt::kEncodingUTF8},
      {"caf\x8E", qorrt::kEncodingMacRoman},
      {"caf\x8E", qorrt::kEncodingNone},  // read as Mac Roman
      {"caf\xE9", kCFStringEncodingWindowsLatin1},
      {std::string(reinterpret_cast<const char *>(utf16), 8), qorrt::kEncodingUTF16},
  };
  for (const auto &c : cases) {
    Object s = Global("CFStringQorFromString", {String::fromBytes(c.bytes, c.encoding)});
    EXPECT_EQ(Call(s, "Length").asInteger(), 4) << std::hex << c.encoding;
    EXPECT_EQ(Text(Call(s, "StringValue")), "caf\u00E9") << std::hex << c.encoding;
  }
  // Text that is not valid in its declared encoding makes no string.
  EXPECT_TRUE(
      rt.callGlobal("CFStringQorFromString", {String::fromBytes("\xFF", qorrt::kEncodingUTF8)})
          .isNil());
}

TEST_F(Companion, DestroyingAnObjectReleasesOnlyWhatItOwns) {
  // Counts are compared with this starting value, since CF objects may already be alive before the
  // test makes its own.
  CFIndex before = QorCFLiveObjectCount();
  {
    Object s = Global("CFStringQorFromString", {"x"});
    EXPECT_EQ(QorCFLiveObjectCount(), before + 1);
  }
  EXPECT_EQ(QorCFLiveObjectCount(), before);

  // A borrowed reference (Release false) stays with its owner.
  CFStringRef mine = CFStringCreateWithCString(0, "mine", kCFStringEncodingUTF8);
  {
    Object s = rt.newInstance("CFStringQor");
    // Setting Handle does not turn Release on, so the object only borrows the string.
    rt.setProperty(s, "Handle", Value(static_cast<int32_t>(mine)));
    EXPECT_EQ(Text(Call(s, "StringValue")), "mine");
    EXPECT_FALSE(rt.getProperty(s, "Release").asBoolean());
  }
  // Still the one reference from the create call: the borrowing object has left the count as it
  // found it.
  EXPECT_EQ(CFGetRetainCount(mine), 1);
  CFRelease(mine);
}

// Every class of the module, every method with nil and zero arguments, on objects whose Handle
// names no CF object or one of another type: each answers nil, 0 or false and changes nothing;
// destroying one that owns a reference never issued frees nothing.
TEST_F(Companion, BogusOrMistypedHandlesActAsNone) {
  int32_t seven = 7;
  // A real CF object, but of a type that none of the five classes wraps.
  CFTypeRef number = CFNumberCreate(0, kCFNumberSInt32Type, &seven);
  std::vector<const qorrt::Class *> classes = ClassesOfModule(rt, "libqorcf.so");
  // Without this check an empty list would let the loops below pass without testing anything.
  ASSERT_EQ(classes.size(), 5u);
  for (const qorrt::Class *cls : classes) {
    // Two values that name no CF object, then the number, which is alive but of the wrong type.
    for (int32_t bogus : {0x12345678, -1, static_cast<int32_t>(number)}) {
      SCOPED_TRACE(cls->name() + " Handle " + std::to_string(bogus));
      Object o = rt.newInstance(cls->name());
      rt.setProperty(o, "Handle", Value(bogus));
      // Release is true for the two made-up handles, so their destruction is tested as well. It
      // stays false for the number, whose single reference belongs to the test.
      rt.setProperty(o, "Release", Value(bogus != static_cast<int32_t>(number)));
      for (const qorrt::Method *m : MethodsThroughChain(cls))
        CallWithZeroArguments(rt, *m, o, [&](const Value &v) {
          EXPECT_TRUE(IsEmptyAnswer(v)) << m->decl.text << " gave " << v.describe();
        });
      // A method that finds its handle unusable must not clear or replace it.
      EXPECT_EQ(rt.getProperty(o, "Handle").asInteger(), bogus);
    }
  }
  EXPECT_EQ(CFGetRetainCount(number), 1);
  CFRelease(number);
}

TEST_F(Companion, DictionariesStoreAndGiveBackValues) {
  Object d = Global("NewCFDictionaryQor");
  Call(d, "SetValue", {"Name", "Qor \u00E9"});
  Call(d, "SetIntegerValue", {"Width", Value(int32_t{640})});
  Call(d, "SetBooleanValue", {"Shown", Value(true)});
  Call(d, "SetValue", {"Name", "Qor"});  // replaces
  // Four calls but three keys, since Name was set twice.
  EXPECT_EQ(Call(d, "Count").asInteger(), 3);
  EXPECT_EQ(Text(Call(d, "Value", {"Name"})), "Qor");
  // Value turns a stored number into text, while IntegerValue below gives it as a number.
  EXPECT_EQ(Text(Call(d, "Value", {"Width"})), "640");
  EXPECT_EQ(Call(d, "IntegerValue", {"Width"}).asInteger(), 640);
  EXPECT_TRUE(Call(d, "BooleanValue", {"Shown"}).asBoolean());
  EXPECT_TRUE(Call(d, "Value", {"Missing"}).isNil());
  EXPECT_FALSE(Call(d, "HasKey", {"Missing"}).asBoolean());
  // Keys may also be given as CFStringQor objects, as constants of other modules are.
  Object widthKey = Global("CFStringQorFromString", {"Width"});
  EXPECT_EQ(Call(d, "IntegerValue", {Value(widthKey)}).asInteger(), 640);
  EXPECT_EQ(Text(Call(d, "Value", {Value(widthKey)})), "640");

  // Keys come as an array of strings, in the order they went in.
  Object keys = Call(d, "Keys").asObject();
  // Setting Name a second time did not move it, so it is still the first key.
  ASSERT_EQ(Call(keys, "Count").asInteger(), 3);
  Object first = Call(keys, "Item", {Value(int32_t{0})}).asObject();
  EXPECT_TRUE(first.isA("CFStringQor"));
  EXPECT_EQ(Text(Call(first, "StringValue")), "Name");
  // Three keys have the indexes 0 to 2, so 3 is the first one past the end and gives nil.
  EXPECT_TRUE(Call(keys, "Item", {Value(int32_t{3})}).isNil());

  // Objects go in and come out wrapped in their own class.
  Object inner = Global("NewCFDictionaryQor");
  Call(inner, "SetValue", {"a", "b"});
  Call(d, "SetObjectValue", {"Inner", Value(inner)});
  Object back = Call(d, "ObjectValue", {"Inner"}).asObject();
  EXPECT_TRUE(back.isA("CFDictionaryQor"));
  // The dictionary stores the reference itself, not a copy of the inner dictionary, and gives the
  // same one back.
  EXPECT_EQ(Ref(back), Ref(inner));
  EXPECT_EQ(Text(Call(back, "Value", {"a"})), "b");
  EXPECT_TRUE(Call(d, "ObjectValue", {"Width"}).isNil());  // numbers have no class
  Call(d, "RemoveValue", {"Inner"});
  // Inner was the fourth entry, so removing it leaves the three from the start.
  EXPECT_EQ(Call(d, "Count").asInteger(), 3);
}

TEST_F(Companion, ImmutableDictionaryIsCopiedBeforeItChanges) {
  // CFSTR strings are constants, so they are not released at the end.
  CFTypeRef k = CFSTR("k"), v = CFSTR("v");
  CFDictionaryRef fixed = CFDictionaryCreate(0, &k, &v, 1, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks);
  Object d = rt.newInstance("CFDictionaryQor");
  rt.setProperty(d, "Handle", Value(static_cast<int32_t>(fixed)));  // borrowed
  // A dictionary from CFDictionaryCreate cannot be changed, so the object has to switch to a
  // mutable copy before it stores the second key.
  Call(d, "SetValue", {"k2", "v2"});
  EXPECT_EQ(Call(d, "Count").asInteger(), 2);
  EXPECT_TRUE(rt.getProperty(d, "Release").asBoolean());  // owns its copy
  EXPECT_EQ(CFDictionaryGetCount(fixed), 1);              // the original is untouched
  // Releases only the test's own dictionary. The copy belongs to the object, which releases it
  // when it is destroyed.
  CFRelease(fixed);
}

TEST_F(Companion, BinaryDataGivesItsBytes) {
  // The length 3 is needed because a plain literal would end at the zero byte. The checks below
  // show that each way out keeps all three bytes.
  Object data = Global("NewCFBinaryDataQor",
                       {String::fromBytes(std::string("a\0b", 3), qorrt::kEncodingNone)});
  EXPECT_EQ(Call(data, "Length").asInteger(), 3);
  EXPECT_EQ(Call(data, "StringValue").asString().bytes(), std::string_view("a\0b", 3));
  Object block = Call(data, "MemoryBlockValue").asObject();
  ASSERT_FALSE(block.isNil());
  EXPECT_EQ(rt.getProperty(block, "Size").asInteger(), 3);
  // The arguments are the offset and the number of bytes to read.
  EXPECT_EQ(Call(block, "StringValue", {Value(int32_t{0}), Value(int32_t{3})}).asString().bytes(),
            std::string_view("a\0b", 3));
  Object empty = Global("NewCFBinaryDataQor", {String()});
  EXPECT_EQ(Call(empty, "Length").asInteger(), 0);
  // With no bytes to hold, the answer is nil and not a block of size 0.
  EXPECT_TRUE(Call(empty, "MemoryBlockValue").isNil());
}

TEST_F(Companion, URLsFromPathsAndStrings) {
  Object file = Global("NewCFURLQorFromPath", {"/tmp/a b.txt"});
  // The URL's text escapes the space as %20, and Path turns it back into a plain space.
  EXPECT_EQ(Text(Call(file, "StringValue")), "file:///tmp/a%20b.txt");
  EXPECT_EQ(Text(Call(file, "Path")), "/tmp/a b.txt");
  Object web = Global("NewCFURLQorFromString", {"http://example.com/x"});
  EXPECT_EQ(Text(Call(web, "StringValue")), "http://example.com/x");
  // The spaces make this text malformed as a URL, so no object is made.
  EXPECT_TRUE(rt.callGlobal("NewCFURLQorFromString", {"not a url"}).isNil());
  EXPECT_TRUE(rt.callGlobal("NewCFURLQorFromPath", {""}).isNil());
}

TEST_F(Companion, URLsFromFolderItems) {
  // mkdtemp writes the final name over the X characters, so this has to be an array that can be
  // changed.
  char dir[] = "/tmp/qorcfXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string existing = std::string(dir) + "/here.txt";
  // Opening for writing and closing at once leaves an empty file, enough for the item to exist.
  std::fclose(std::fopen(existing.c_str(), "w"));
  {
    // The inner block destroys the items and URLs before the file and folder are removed.
    Object item = rt.callGlobal("GetFolderItem", {existing}).asObject();
    Object url = Global("NewCFURLQorFromFolderItem", {Value(item)});
    ASSERT_FALSE(url.isNil());
    EXPECT_EQ(Text(Call(url, "Path")), existing);
    // An item that does not exist yet: its folder's URL with the name, decomposed.
    Object later = rt.callGlobal("GetFolderItem", {std::string(dir) + "/caf\u00E9.pdf"}).asObject();
    Object url2 = Global("NewCFURLQorFromFolderItem", {Value(later)});
    ASSERT_FALSE(url2.isNil());
    // The accented letter goes in as the single character U+00E9 and comes out as a plain e
    // followed by the combining accent U+0301, so a byte comparison with the original path would
    // fail.
    EXPECT_EQ(Text(Call(url2, "Path")), std::string(dir) + "/cafe\u0301.pdf");
  }
  // The file goes first, because rmdir removes only an empty folder. The second item's file was
  // never created, so it needs no clean-up.
  std::remove(existing.c_str());
  rmdir(dir);
}

}  // namespace
