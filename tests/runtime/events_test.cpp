// Events: handlers attached by host code, reached by the module through GetEventInstancePPC as
// C functions of the event's exact signature; host-code subclasses.
#include "Fixture.h"

namespace qortest {
namespace {

TEST_F(RuntimeTest, EventHandlersReceiveFloatAndIntegerParametersAndReturnResults) {
  Object o = make();
  // With no handler attached the module's method answers -1, which the later tests use as the sign
  // that no handler was reached.
  EXPECT_EQ(rt.call(o, "FireCompute", {1.5f, 2}).asSingle(), -1.0f);  // nothing attached
  // This handler belongs to the class, so it serves every TestBase object that has none of its
  // own. The arguments arrive in the order of the event's parameters: 1.5 and 4 give 6.
  rt.setEventHandler(rt.findClass("TestBase"), "Compute",
                     [](Object self, std::vector<Value> &args) -> Value {
                       EXPECT_TRUE(self.isA("TestBase"));
                       return args[0].asSingle() * float(args[1].asInteger());
                     });
  EXPECT_EQ(rt.call(o, "FireCompute", {1.5f, 4}).asSingle(), 6.0f);
  EXPECT_EQ(rt.call(o, "FireCompute", {-0.25f, -8}).asSingle(), 2.0f);
  // A subclass inherits the class's handler; an object's own handler comes first.
  Object c = make("TestChild");
  EXPECT_EQ(rt.call(c, "FireCompute", {2.0f, 3}).asSingle(), 6.0f);
  // Event names match without regard to case: "compute" takes the place of the class's "Compute"
  // for this one object.
  rt.setEventHandler(c, "compute", [](Object, std::vector<Value> &) -> Value { return 0.5f; });
  EXPECT_EQ(rt.call(c, "FireCompute", {2.0f, 3}).asSingle(), 0.5f);
  EXPECT_EQ(rt.call(o, "FireCompute", {2.0f, 3}).asSingle(), 6.0f);
  // Clearing removes just the handlers set on the object itself. The class's handler is still
  // there, so the result returns from 0.5 to 2 * 3 = 6.
  rt.clearEventHandlers(c);
  EXPECT_EQ(rt.call(c, "FireCompute", {2.0f, 3}).asSingle(), 6.0f);
}

TEST_F(RuntimeTest, EventsWithStringsByrefParametersAndObjectResults) {
  Object o = make();
  std::string heard;
  rt.setEventHandler(o, "Notify", [&](Object, std::vector<Value> &args) -> Value {
    heard = args[0].asString().str();
    return {};
  });
  EXPECT_TRUE(rt.call(o, "FireNotify", {"ping"}).asBoolean());
  EXPECT_EQ(heard, "ping");

  EXPECT_EQ(rt.call(o, "FireAdjust", {5}).asInteger(), -1);
  // A handler changes a byref parameter by assigning to its element of args, and the new value is
  // passed back to the module. The 5 becomes 50, which shows in the 1050 the module returns.
  rt.setEventHandler(o, "Adjust", [](Object, std::vector<Value> &args) -> Value {
    args[0] = args[0].asInteger() * 10;
    return true;
  });
  EXPECT_EQ(rt.call(o, "FireAdjust", {5}).asInteger(), 1050);

  // The handler's object result carries a reference for the module, which gives it back.
  rt.setEventHandler(o, "Provide", [&](Object, std::vector<Value> &args) -> Value {
    // made is a local reference that ends with the handler, so the returned Value must keep the
    // object alive until the module has its own reference. Count is twice the event's argument:
    // 2.5 would give the 5 expected below.
    Object made = rt.newInstance("TestChild");
    rt.setProperty(made, "Count", int32_t(args[0].asDouble() * 2));
    return made;
  });
  EXPECT_EQ(rt.call(o, "FireProvide").asInteger(), 5);
  // An empty Value stands for a nil object here, and the module answers it with the same -1 as its
  // other events without a handler.
  rt.setEventHandler(o, "Provide", [](Object, std::vector<Value> &) -> Value { return {}; });
  EXPECT_EQ(rt.call(o, "FireProvide").asInteger(), -1);
}

TEST_F(RuntimeTest, HandlerErrorsSurfaceAfterTheModuleReturns) {
  Object o = make();
  // The handler runs below the module's own C code. Its exception comes out of the rt.call that
  // fired the event, where the host can catch it.
  rt.setEventHandler(o, "Compute",
                     [](Object, std::vector<Value> &) -> Value { throw qorrt::CallError("boom"); });
  EXPECT_CALL_ERROR(rt.call(o, "FireCompute", {1.0f, 1}), "boom");
  // A result of the wrong type is an error too, and its message quotes the event's declaration so
  // that the host's programmer sees the type wanted.
  rt.setEventHandler(o, "Compute",
                     [](Object, std::vector<Value> &) -> Value { return "not a single"; });
  EXPECT_CALL_ERROR(rt.call(o, "FireCompute", {1.0f, 1}),
                    "Compute(x as single, n as integer) as single");
  // The event's name is checked when the handler is set, so a misspelt name fails here and not
  // silently at the first firing.
  EXPECT_CALL_ERROR(rt.setEventHandler(o, "NoSuchEvent", nullptr), "no event NoSuchEvent");
  // After an error the next call works normally.
  rt.setEventHandler(o, "Compute", [](Object, std::vector<Value> &) -> Value { return 1.25f; });
  EXPECT_EQ(rt.call(o, "FireCompute", {1.0f, 1}).asSingle(), 1.25f);
}

struct ScriptFields {
  // Points to a counter in the test that must outlive the object, since the object's destructor
  // callback writes through it.
  int *destroyed;
  int value;
};

TEST_F(RuntimeTest, HostCodeSubclassesCarryTheSuperclassDataAndTheirOwnSlot) {
  qorrt::Class *mine = rt.defineClass("MyCompute", "TestChild");
  EXPECT_EQ(mine->kind(), qorrt::ClassKind::Script);
  // The subclass adds nothing to the instance data the module lays out. Host code keeps its own
  // fields behind the scriptData pointer instead, so the module's offsets stay valid.
  EXPECT_EQ(mine->instanceSize(), rt.findClass("TestChild")->instanceSize());
  rt.setEventHandler(mine, "Compute", [](Object self, std::vector<Value> &args) -> Value {
    // The cast relies on setScriptData having been called with a ScriptFields before the event
    // fires. The handler is on the class, so this holds for each MyCompute object that fires
    // Compute.
    auto *fields = static_cast<ScriptFields *>(self.scriptData());
    return args[0].asSingle() + float(fields->value);
  });
  int destroyed = 0;
  {
    Object o = rt.newInstance("MyCompute");
    // Constructors run from the base class down, for a host-code subclass as for a module's own
    // class.
    EXPECT_EQ(log(), "new base;new child;");
    EXPECT_EQ(rt.getProperty(o, "ChildTag").asInteger(), 0x4348494C);
    // The object takes the allocation together with the function that frees it. That function
    // counts its runs, so the check after the block would see a missing call as 0 and a double one
    // as 2.
    o.setScriptData(new ScriptFields{&destroyed, 100}, [](void *p) {
      auto *f = static_cast<ScriptFields *>(p);
      ++*f->destroyed;
      delete f;
    });
    EXPECT_EQ(rt.call(o, "FireCompute", {0.5f, 0}).asSingle(), 100.5f);
    // The module's code identifies the object by TestChild, its own nearest class, and needs no
    // knowledge of MyCompute.
    EXPECT_EQ(rt.call(o, "Kind", {o}).asString().str(), "TestChild");
    // Plain TestChild objects do not see the subclass's handler.
    EXPECT_EQ(rt.call(make("TestChild"), "FireCompute", {0.5f, 0}).asSingle(), -1.0f);
  }
  // Read after the block has ended, because the callback runs when the last reference, o, is
  // dropped.
  EXPECT_EQ(destroyed, 1);
  EXPECT_CALL_ERROR(rt.defineClass("Other", "NoSuchClass"), "unknown superclass NoSuchClass");
  EXPECT_CALL_ERROR(rt.defineClass("MyCompute", ""), "already defined");
}

TEST_F(RuntimeTest, HandlersCapturingObjectsAreDroppedAtShutdown) {
  Object o = make();
  Object captured = make("TestChild");
  // One handler is stored with an object and the next with a class, so both places that can hold
  // captured references are covered.
  rt.setEventHandler(o, "Compute",
                     [captured](Object, std::vector<Value> &) -> Value { return 1.0f; });
  rt.setEventHandler(rt.findClass("TestBase"), "Notify",
                     [captured](Object, std::vector<Value> &) -> Value { return {}; });
  // Both objects are alive through the handlers until shutdown (TearDown) drops them.
}

}  // namespace
}  // namespace qortest
