// The shared conversions every class relies on, reached through the core probe module.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "PluginFixture.h"
#include "corefoundation/CFBase.h"

using qorrt::Object;
using qorrt::String;
using qorrt::Value;

namespace {

class CoreTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    rt.load(qorrt::Runtime::besideExecutable("libqorcoreprobe.so"));
    ASSERT_TRUE(rt.messages().empty()) << rt.messages().front();
  }
  // Loads the companion CF classes; false when they are not built.
  bool LoadCompanion() {
    std::string path = qorrt::Runtime::besideExecutable("libqorcf.so");
    if (!std::filesystem::exists(path)) return false;
    rt.load(path);
    return rt.findClass("CFStringQor") != nullptr;
  }
  // The "Qor Debug: " lines written to standard error while f runs.
  template <class F>
  std::vector<std::string> DebugLines(F f) {
    testing::internal::CaptureStderr();
    f();
    std::istringstream out(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
      if (line.rfind("Qor Debug: ", 0) == 0) lines.push_back(line);
    return lines;
  }
  std::string StringText(const Value &v) { return v.isNil() ? "nil" : v.asString().str(); }
};

TEST_F(CoreTest, CFStringFromHostStringReadsEachEncoding) {
  struct Case {
    std::string bytes;
    uint32_t encoding;
    const char *expected;  // "length:UTF-8 text"
  } cases[] = {
      {"caf\x8E", qorrt::kEncodingNone, "4:caf\xC3\xA9"},  // undeclared bytes are Mac Roman
      {"caf\x8E", qorrt::kEncodingMacRoman, "4:caf\xC3\xA9"},
      {"caf\xC3\xA9", qorrt::kEncodingUTF8, "4:caf\xC3\xA9"},
      {"plain", qorrt::kEncodingASCII, "5:plain"},
      {std::string("a\0b\0c\0", 6), qorrt::kEncodingUTF16, "3:abc"},
      {std::string("a\0b\0c", 5), qorrt::kEncodingUTF16, "2:ab"},  // an odd byte is no unit
      {std::string("\x3D\xD8\x00\xDE", 4), qorrt::kEncodingUTF16, "2:\xF0\x9F\x98\x80"},
      {"", qorrt::kEncodingUTF8, "0:"},
      {"", qorrt::kEncodingUTF16, "0:"},
  };
  for (const Case &c : cases) {
    Value got = Global("ProbeCFStringFromHostString", {String::fromBytes(c.bytes, c.encoding)});
    EXPECT_EQ(StringText(got), c.expected) << "encoding " << std::hex << c.encoding;
  }
  EXPECT_TRUE(Global("ProbeCFStringFromHostString", {String()}).isNil());
  // Bytes the declared encoding cannot read give none.
  EXPECT_TRUE(
      Global("ProbeCFStringFromHostString", {String::fromBytes("\xFF\xFE", qorrt::kEncodingUTF8)})
          .isNil());
}

TEST_F(CoreTest, HostStringAndMemoryBlockFromBytes) {
  Value s =
      Global("ProbeHostStringFromBytes", {"abcdef", int32_t(3), int32_t(qorrt::kEncodingASCII)});
  ASSERT_FALSE(s.isNil());
  EXPECT_EQ(s.asString().str(), "abc");
  EXPECT_EQ(s.asString().encoding(), qorrt::kEncodingASCII);
  EXPECT_TRUE(Global("ProbeHostStringFromBytes", {"abc", int32_t(0), int32_t(0)}).isNil());
  EXPECT_TRUE(Global("ProbeHostStringFromBytes", {"abc", int32_t(-1), int32_t(0)}).isNil());
  EXPECT_TRUE(Global("ProbeHostStringFromBytes", {String(), int32_t(3), int32_t(0)}).isNil());

  Object block = Global("ProbeMemoryBlockFromBytes", {"\x01\x02\xFF", int32_t(3)}).asObject();
  EXPECT_EQ(BytesText(block), "01 02 FF");
  EXPECT_TRUE(Global("ProbeMemoryBlockFromBytes", {"abc", int32_t(0)}).isNil());
  EXPECT_TRUE(Global("ProbeMemoryBlockFromBytes", {String(), int32_t(3)}).isNil());
}

TEST_F(CoreTest, WrapperOwnsItsReferenceOnlyWhenReleaseIsSet) {
  int64_t before = QorCFLiveObjectCount();
  {
    Object owning = Global("ProbeWrapString", {"owned", true}).asObject();
    EXPECT_TRUE(rt.getProperty(owning, "Release").asBoolean());
    int32_t ref = rt.getProperty(owning, "Handle").asInteger();
    EXPECT_NE(ref, 0);
    EXPECT_EQ(CFGetRetainCount(static_cast<CFTypeRef>(ref)), 1);
    EXPECT_EQ(QorCFLiveObjectCount(), before + 1);
  }
  EXPECT_EQ(QorCFLiveObjectCount(), before);  // the destructor released it

  CFTypeRef borrowed;
  {
    Object lending = Global("ProbeWrapString", {"borrowed", false}).asObject();
    EXPECT_FALSE(rt.getProperty(lending, "Release").asBoolean());
    borrowed = static_cast<CFTypeRef>(rt.getProperty(lending, "Handle").asInteger());
  }
  EXPECT_EQ(CFGetRetainCount(borrowed), 1);  // still alive: it was never the object's
  CFRelease(borrowed);

  Object closed = Global("ProbeWrapString", {"closed", true}).asObject();
  Call(closed, "Close");
  EXPECT_EQ(rt.getProperty(closed, "Handle").asInteger(), 0);
  Call(closed, "Close");  // a second close does nothing
  EXPECT_EQ(QorCFLiveObjectCount(), before);
}

TEST_F(CoreTest, CFWrapperOwnershipWithCompanionClasses) {
  if (!LoadCompanion()) GTEST_SKIP() << "libqorcf.so is not built";
  int64_t before = QorCFLiveObjectCount();
  for (bool owned : {false, true}) {
    SCOPED_TRACE(owned ? "owned" : "retained");
    Value callerCount = int32_t(-1);
    Object wrapper =
        Global("ProbeNewCFWrapper", {"text", "CFStringQor", owned, Value::ref(callerCount)})
            .asObject();
    ASSERT_FALSE(wrapper.isNil());
    // Retaining adds the object's reference to the caller's; owning takes the caller's over.
    EXPECT_EQ(callerCount.asInteger(), owned ? 1 : 2);
    auto ref = static_cast<CFTypeRef>(Global("ProbeCFWrapperRef", {wrapper}).asInteger());
    ASSERT_NE(ref, 0u);
    EXPECT_EQ(CFGetRetainCount(ref), 1);  // only the object's is left
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(wrapper.raw())[24], 1);
  }
  EXPECT_EQ(QorCFLiveObjectCount(), before);  // each companion object gave its reference back
}

TEST_F(CoreTest, CFWrapperRefReadsOnlyTaggedObjects) {
  EXPECT_EQ(Global("ProbeCFWrapperRef", {Value::nil()}).asInteger(), 0);
  // Plug-in objects of this module have no tag, small ones (8 bytes of data) included: the probe
  // must read zeroes, not past the object (the sanitizer run checks that).
  Object transform =
      Global("CGAffineTransformMake", {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}).asObject();
  EXPECT_EQ(Global("ProbeCFWrapperRef", {transform}).asInteger(), 0);
  Object point = Global("CGMakePointQor", {1.0f, 2.0f}).asObject();
  EXPECT_EQ(Global("ProbeCFWrapperRef", {point}).asInteger(), 0);
}

TEST_F(CoreTest, CFWrapperWithoutCompanionGivesNilAndReleasesWhatItOwned) {
  int64_t before = QorCFLiveObjectCount();
  for (const char *className : {"CFStringQor", "CGAffineTransformQor"}) {
    SCOPED_TRACE(className);
    Value callerCount = int32_t(-1);
    EXPECT_TRUE(
        Global("ProbeNewCFWrapper", {"text", className, true, Value::ref(callerCount)}).isNil());
    EXPECT_EQ(callerCount.asInteger(), 0);  // the owned reference was given back
    EXPECT_EQ(QorCFLiveObjectCount(), before);
    EXPECT_TRUE(
        Global("ProbeNewCFWrapper", {"text", className, false, Value::ref(callerCount)}).isNil());
    EXPECT_EQ(callerCount.asInteger(), 1);  // the caller's own, untouched
    EXPECT_EQ(QorCFLiveObjectCount(), before);
  }
}

TEST_F(CoreTest, DebugMessageLines) {
  struct Case {
    Value text;
    int32_t count;
    std::vector<int32_t> values;
    std::string line;
  } cases[] = {
      {"name.length", 1, {0}, "Qor Debug: name.length <0>"},
      {"pair", 2, {-5, 12}, "Qor Debug: pair <-5, 12>"},
      {"none", 0, {7}, "Qor Debug: none"},
      {"negative count", -3, {7}, "Qor Debug: negative count"},
      {"limits", 2, {INT32_MIN, INT32_MAX}, "Qor Debug: limits <-2147483648, 2147483647>"},
      {"nine", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "Qor Debug: nine <1, 2, 3, 4, 5, 6, 7, 8, 9>"},
      {Value::nil(), 1, {40}, "Qor Debug:  <40>"},
      {std::string(300, 'x'), 1, {1}, "Qor Debug: " + std::string(255 - 11, 'x')},
  };
  for (const Case &c : cases) {
    std::vector<Value> args = {c.text, c.count};
    for (size_t i = 0; i < 9; ++i) args.push_back(i < c.values.size() ? c.values[i] : 0);
    auto lines = DebugLines([&] { Global("ProbeDebugMessage", args); });
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  }
}

class FolderItemURLTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    char pattern[] = "/tmp/qorcgurlXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    CoreTest::TearDown();
  }
  Object Item(const std::string &path) { return Global("GetFolderItem", {path}).asObject(); }
  std::string dir;
};

TEST_F(FolderItemURLTest, ExistingItemsGiveTheirOwnURL) {
  std::string file = dir + "/page.pdf";
  std::fclose(std::fopen(file.c_str(), "w"));
  std::vector<std::string> lines;
  Value url;
  lines = DebugLines([&] { url = Global("ProbeMakeCFURLfromFolderItem", {Item(file)}); });
  EXPECT_EQ(StringText(url), "file://" + file);
  EXPECT_EQ(lines, (std::vector<std::string>{"Qor Debug: MakeCFURLfromFolderItem",
                                             "Qor Debug: REALFSRefFromFolderItem for ref",
                                             "Qor Debug: REALFSRefFromFolderItem got ref"}));
  DebugLines([&] { url = Global("ProbeMakeCFURLfromFolderItem", {Item(dir)}); });
  EXPECT_EQ(StringText(url), "file://" + dir + "/");
}

TEST_F(FolderItemURLTest, NewFileGivesParentURLWithDecomposedName) {
  // "é.pdf" with the precomposed e-acute: five UTF-16 units, the name the host hands over.
  std::string file = dir + "/\xC3\xA9.pdf";
  Value url;
  auto lines = DebugLines([&] { url = Global("ProbeMakeCFURLfromFolderItem", {Item(file)}); });
  EXPECT_EQ(StringText(url), "file://" + dir + "/e%CC%81.pdf");
  EXPECT_EQ(lines, (std::vector<std::string>{"Qor Debug: MakeCFURLfromFolderItem",
                                             "Qor Debug: REALFSRefFromFolderItem for ref",
                                             "Qor Debug: REALFSRefFromFolderItem got ref and name",
                                             "Qor Debug: name.length <5>"}));
}

TEST_F(FolderItemURLTest, NilAndUnreachableItemsGiveNone) {
  std::vector<std::string> lines;
  lines = DebugLines(
      [&] { EXPECT_TRUE(Global("ProbeMakeCFURLfromFolderItem", {Value::nil()}).isNil()); });
  EXPECT_EQ(lines, std::vector<std::string>{"Qor Debug: MakeCFURLfromFolderItem"});

  // The parent folder is missing too: nothing names the item.
  Object orphan = Item(dir + "/missing/child.pdf");
  lines =
      DebugLines([&] { EXPECT_TRUE(Global("ProbeMakeCFURLfromFolderItem", {orphan}).isNil()); });
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Qor Debug: Trying FSSpec");
}

}  // namespace
