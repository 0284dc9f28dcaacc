// Loading modules, the resolver, registration and host versions.
#include <algorithm>

#include "Fixture.h"
#include "carbon/QuickDraw.h"

namespace qortest {
namespace {

// True only when one single message holds every piece; pieces spread over two messages do not
// count. With no messages it is false, and an empty piece list matches as soon as there is one
// message.
bool anyMessage(const qorrt::Runtime &rt, std::initializer_list<const char *> pieces) {
  return std::any_of(rt.messages().begin(), rt.messages().end(), [&](const std::string &m) {
    return std::all_of(pieces.begin(), pieces.end(),
                       [&](const char *p) { return m.find(p) != std::string::npos; });
  });
}

TEST_F(RuntimeTest, RegistersClassesAndRefusesBadRecordsWithMessages) {
  EXPECT_EQ(rt.pluginVersion(), 9);
  // The class is looked up as "testbase" here and as "TestBase" in other tests, so class lookup
  // must ignore case.
  const qorrt::Class *base = rt.findClass("testbase");
  const qorrt::Class *child = rt.findClass("TestChild");
  ASSERT_TRUE(base && child);
  EXPECT_EQ(child->superclass(), base);
  EXPECT_EQ(base->dataOffset(), 24);
  // A subclass's own data starts where its superclass's ends, so base offsets stay valid in a
  // child instance. A base of 40 bytes, for example, would put the child's data at 24 + 40 = 64.
  EXPECT_EQ(child->dataOffset(), 24 + base->dataSize());
  EXPECT_EQ(base->properties().size(), 9u);
  EXPECT_EQ(base->events().size(), 4u);
  // ASSERT rather than EXPECT, because the next line dereferences the result. The two spellings
  // also check that constant lookup ignores case.
  ASSERT_NE(base->findConstant("kname"), nullptr);
  EXPECT_EQ(base->findConstant("kName")->value, "Qor");
  EXPECT_EQ(base->findConstant("kAnswer")->value, "42");

  EXPECT_EQ(rt.findClass("TestOrphan"), nullptr);
  EXPECT_TRUE(anyMessage(rt, {"TestOrphan", "unknown superclass NoSuchClass"}));
  EXPECT_TRUE(anyMessage(rt, {"class record without a name"}));
  EXPECT_TRUE(anyMessage(rt, {"Broken(x as ) as integer"}));
  EXPECT_TRUE(anyMessage(rt, {"TestNoFunction", "without a function"}));
  // The exact count matters: the four checks above account for one refusal each, so a fifth
  // message means that something else was refused.
  EXPECT_EQ(rt.messages().size(), 4u);
  // The rest of a class with a refused declaration is there.
  EXPECT_EQ(child->findMethods("ChildOnly").size(), 1u);
}

TEST_F(RuntimeTest, WritesDataOffsetsThatTheModuleUses) {
  // Both tags are written by constructors that find their data through systemUse, base first.
  Object c = make("TestChild");
  EXPECT_EQ(rt.getProperty(c, "Tag").asInteger(), 0x42415345);
  EXPECT_EQ(rt.getProperty(c, "ChildTag").asInteger(), 0x4348494C);
  EXPECT_EQ(log(), "new base;new child;");
  rt.setProperty(c, "Extra", 5);
  rt.setProperty(c, "Count", 9);
  EXPECT_EQ(rt.call(c, "ChildOnly").asInteger(), 12);
  // Count belongs to TestBase, so reading 9 back shows that neither the write to Extra nor the
  // ChildOnly call disturbed the base data.
  EXPECT_EQ(rt.getProperty(c, "Count").asInteger(), 9);
}

TEST_F(RuntimeTest, ResolverServesEveryServiceByName) {
  for (const char *name : {"ResolverPPC",
                           "RegisterPluginVersion",
                           "REALGetRBVersion",
                           "PluginRegisterClass",
                           "PluginRegisterClassExtension",
                           "PluginRegisterMethod",
                           "PluginNewInstance",
                           "REALLockObject",
                           "REALUnlockObject",
                           "REALBuildString",
                           "REALLockString",
                           "REALUnlockString",
                           "REALGetStringEncoding",
                           "REALSetStringEncoding",
                           "newMemoryBlock",
                           "memoryBlockGetPtr",
                           "PtrToMemoryBlock",
                           "REALMemoryBlockGetSize",
                           "RuntimeUBound",
                           "RuntimeDirectReadObjectArray",
                           "GetEventInstancePPC",
                           "REALinRuntime",
                           "RuntimeExceptionPending",
                           "REALGetPropValueInt",
                           "REALLoadObjectMethod",
                           "REALFSRefFromFolderItem",
                           "REALFSSpecFromFolderItem",
                           "lockPictureDescription",
                           "unlockPictureDescription",
                           "REALBuildPictureFromGWorld",
                           "newPicture",
                           "pluginPictureGraphicsGetter",
                           "REALGetPictureMask",
                           "SelectGraphics"})
    EXPECT_NE(qorrt::Runtime::service(name), nullptr) << name;
  // An unknown name and a null name both give null instead of throwing.
  EXPECT_EQ(qorrt::Runtime::service("NoSuchService"), nullptr);
  EXPECT_EQ(qorrt::Runtime::service(nullptr), nullptr);
  EXPECT_TRUE(rt.callGlobal("TestUnknownServiceIsNull").asBoolean());
  EXPECT_TRUE(rt.callGlobal("TestInRuntime").asBoolean());
}

// Only LoadError is caught, so a failure reported through another exception type fails the test.
// Both loads use one runtime, which has to survive the first failure to attempt the second.
TEST(Loading, MissingFileAndModuleWithoutEntryPointAreClearErrors) {
  qorrt::Runtime rt;
  try {
    rt.load(modulePath("libdoesnotexist.so"));
    ADD_FAILURE() << "loaded a missing file";
  } catch (const qorrt::LoadError &e) {
    EXPECT_NE(std::string(e.what()).find("libdoesnotexist.so: no such file"), std::string::npos)
        << e.what();
  }
  try {
    rt.load(modulePath("libqornoentry.so"));
    ADD_FAILURE() << "loaded a module without entry point";
  } catch (const qorrt::LoadError &e) {
    EXPECT_NE(std::string(e.what()).find("libqornoentry.so has no entry point REALPluginMain"),
              std::string::npos)
        << e.what();
  }
  // After two failed loads the runtime still answers lookups and has registered no TestBase.
  EXPECT_EQ(rt.findClass("TestBase"), nullptr);
}

TEST(Loading, OnlyOneRuntimeAtATime) {
  qorrt::Runtime rt;
  EXPECT_THROW(qorrt::Runtime second, qorrt::Error);
  // The refused constructor must leave the current runtime alone, so the first one is still in
  // place.
  EXPECT_EQ(qorrt::Runtime::current(), &rt);
}

// Hosts below 5.9 read method lists as 3-word records; the module hands them that form.
TEST(HostVersion, OldHostsReadThreeWordMethodRecords) {
  // 5.5 lies below the 5.9 limit and 9.0 above it, so the two passes cover both record forms. Each
  // pass destroys its runtime before the next begins, since a second one cannot be constructed
  // while the first exists.
  for (double version : {5.5, 9.0}) {
    SCOPED_TRACE(version);
    qorrt::Runtime rt;
    rt.setLeakMode(true);
    // Set before load, so that the module already sees this version while it registers its
    // classes.
    rt.setHostVersion(version);
    rt.load(modulePath());
    EXPECT_EQ(rt.callGlobal("TestHostVersion").asDouble(), version);
    EXPECT_EQ(rt.messages().size(), 4u);  // only the deliberate refusals
    auto add = rt.findClass("TestBase")->findMethods("Add");
    ASSERT_EQ(add.size(), 1u);
    // The flags tell the two forms apart: 0 is expected at 5.5 and 4 at 9.0, while the calls below
    // must behave the same for both.
    EXPECT_EQ(add[0]->flags, version < 5.9 ? 0u : 4u);
    {
      // The inner block releases the object before shutdown, which in leak mode throws LeakError
      // for whatever is still alive.
      Object o = rt.newInstance("TestBase");
      EXPECT_EQ(rt.call(o, "Add", {2, 3}).asInteger(), 5);
      EXPECT_EQ(rt.call(o, "Which", {1.5f}).asString().str(), "single");
      rt.assign(o, "Item", {1}, 44);
      EXPECT_EQ(rt.call(o, "Item", {1}).asInteger(), 44);
    }
    rt.shutdown();
  }
}

TEST(Accounting, LeakModeNamesWhatIsStillAlive) {
  qorrt::Runtime rt;
  rt.setLeakMode(true);
  rt.load(modulePath());
  // The child object and the echoed string are held on purpose: they are the one TestChild and the
  // one string that the leak message below names.
  Object child = rt.newInstance("TestChild");
  Value text = rt.call(child, "Echo", {"x"});
  EXPECT_EQ(rt.liveCounts().objectsByClass["TestChild"], 1);
  try {
    rt.shutdown();
    ADD_FAILURE() << "no leak reported";
  } catch (const qorrt::LeakError &e) {
    EXPECT_STREQ(e.what(), "leaked: 1 TestChild, 1 strings");
  }
  // Dropping both handles after the failed shutdown empties the report, so the runtime keeps
  // counting correctly after a LeakError. It must also happen before rt is destroyed, because leak
  // mode ends the process when objects are still alive then.
  child = Object();
  text = Value();
  EXPECT_EQ(rt.leakReport(), "");
  // Platform references count too: an offscreen is two (its GWorld and pixel map).
  Rect bounds{0, 0, 2, 2};
  GWorldPtr world = 0;
  ASSERT_EQ(NewGWorld(&world, 32, &bounds, 0, 0, 0), noErr);
  EXPECT_EQ(rt.leakReport(), "leaked: 2 platform references");
  DisposeGWorld(world);
  EXPECT_EQ(rt.leakReport(), "");
}

// The block runs in a child process, so its abort does not stop the test run. detach() gives up
// the handle without releasing its reference, which leaves the object alive when rt is destroyed
// at the end of the block. The expected text is matched against the child's error output.
TEST(AccountingDeathTest, LeakModeFailsARuntimeEndingWithLiveObjects) {
  EXPECT_DEATH(
      {
        qorrt::Runtime rt;
        rt.setLeakMode(true);
        rt.load(modulePath());
        (void)rt.newInstance("TestChild").detach();
      },
      "leaked: 1 TestChild");
}

}  // namespace
}  // namespace qortest
