// The plug-in's display classes on a real X server, called as host code calls them: the desktop
// is connected before the runtime starts (as a program run on a desktop has it), so the X
// server's displays are those the runtime counts its live objects from.
#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "PluginFixture.h"
#include "XvfbServer.h"
#include "quartz/CGDisplay.h"
#include "x11/QorDesktop.h"

namespace {

using qorrt::Object;
using qorrt::Value;

// Checks the plug-in's display objects by calling their methods through the runtime and comparing
// the answers with what a separate X client sees. One Xvfb server and one desktop connection serve
// the whole suite and are made before any test's SetUp starts the plug-in fixture. Each test then
// opens its own X connection, used to read gamma ramps and the pointer and to try keyboard grabs.
// State set on the server, such as ramps or a capture, outlives a test, so the tests undo theirs
// before they end.
class DisplayPluginOnDesktop : public PluginTest {
 protected:
  static void SetUpTestSuite() {
    server = std::make_unique<XvfbServer>();
    // The result is only recorded here; SetUp asserts it, so each test fails on its own if the
    // server or the connection is missing.
    if (!server->name().empty()) connected = QorConnectDesktop(server->name().c_str()) == noErr;
  }
  static void TearDownTestSuite() {
    // The desktop is let go while its server still runs.
    QorDisconnectDesktop();
    server.reset();
  }
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_TRUE(connected);
    rt.load(qorrt::Runtime::besideExecutable("libqorcf.so"));  // the mode dictionaries' class
    x = xcb_connect(server->name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  }
  void TearDown() override {
    xcb_disconnect(x);
    PluginTest::TearDown();
  }

  Object MainDisplay() {
    Object list = GlobalObject("CGGetActiveDisplayList");
    EXPECT_EQ(Int(list, "Count"), 1);
    return Call(list, "Item", {0}).asObject();
  }
  // Reads entry i of the first CRTC's red ramp from the server; 0 also stands for a missing reply
  // or an index past the ramp's end.
  uint16_t RedRampAt(int i) {
    auto *res = xcb_randr_get_screen_resources_current_reply(
        x, xcb_randr_get_screen_resources_current(x, root), nullptr);
    xcb_randr_crtc_t crtc =
        res && res->num_crtcs ? xcb_randr_get_screen_resources_current_crtcs(res)[0] : 0;
    // The CRTC's ID has been copied out, so the reply that held it can go.
    std::free(res);
    auto *g = xcb_randr_get_crtc_gamma_reply(x, xcb_randr_get_crtc_gamma(x, crtc), nullptr);
    uint16_t v = g && i < g->size ? xcb_randr_get_crtc_gamma_red(g)[i] : 0;
    std::free(g);
    return v;
  }

  static inline std::unique_ptr<XvfbServer> server;
  static inline bool connected = false;
  xcb_connection_t *x = nullptr;
  xcb_window_t root = 0;
};

TEST_F(DisplayPluginOnDesktop, TheListHoldsTheXServersDisplayWithoutAFrameBuffer) {
  Object d = MainDisplay();
  // Compared as unsigned, since a display ID may use the top bit.
  EXPECT_EQ(uint32_t(Int(d, "Handle")), CGMainDisplayID());
  EXPECT_EQ(Call(d, "PixelsWide").asInteger(), 1280);
  EXPECT_EQ(Call(d, "PixelsHigh").asInteger(), 800);
  EXPECT_EQ(RectText(Call(d, "Bounds").asObject()), "0 0 1280 800");
  // 1280 pixels of 4 bytes, reported even though there is no base address.
  EXPECT_EQ(Call(d, "BytesPerRow").asInteger(), 5120);
  EXPECT_EQ(Call(d, "BaseAddress").asInteger(), 0);
  EXPECT_TRUE(Call(d, "BaseAddressAsMemoryBlock").isNil());
  EXPECT_TRUE(Call(d, "BaseAddressForPositionAsMemoryBlock", {10, 10}).isNil());
  Object current = Call(d, "CurrentMode").asObject();
  ASSERT_FALSE(current.isNil());
  // Passed by reference below: the call writes here whether the mode matched exactly.
  Value exact = false;
  Object best = Call(d, "BestModeForParameters", {32, 1280, 800, Value::ref(exact)}).asObject();
  EXPECT_TRUE(exact.asBoolean());
  EXPECT_EQ(Call(d, "SwitchToMode", {best}).asInteger(), 0);
  // The last pixel of a 1280 by 800 display still belongs to it.
  EXPECT_EQ(Int(GlobalObject("CGGetDisplaysWithPointQor",
                             {GlobalObject("CGMakePointQor", {1279.0f, 799.0f})}),
                "Count"),
            1);
}

TEST_F(DisplayPluginOnDesktop, GammaFormulaReachesTheRampsAndComesBack) {
  Object d = MainDisplay();
  Object formula = rt.newInstance("CGDisplayTransferFormulaQor");
  // Runs in parallel with the values below; only red departs from the identity, so a mixed-up
  // channel shows.
  const char *fields[] = {"RedMin",     "RedMax",  "RedGamma", "GreenMin", "GreenMax",
                          "GreenGamma", "BlueMin", "BlueMax",  "BlueGamma"};
  const float values[] = {0.2f, 0.6f, 1, 0, 1, 1, 0, 1, 1};
  for (int i = 0; i < 9; ++i) rt.setProperty(formula, fields[i], values[i]);
  EXPECT_EQ(Call(d, "SetDisplayTransferFormula", {formula}).asInteger(), 0);
  // The ends of the ramp are the formula's maximum and minimum: 0.6 * 65535 is 39321 and 0.2 *
  // 65535 is 13107.
  EXPECT_NEAR(RedRampAt(255), 0.6 * 65535, 2);
  EXPECT_NEAR(RedRampAt(0), 0.2 * 65535, 2);
  // Room for 256 four-byte floats per channel.
  Object red = rt.newMemoryBlock(std::string(256 * 4, '\0'));
  Object green = rt.newMemoryBlock(std::string(256 * 4, '\0'));
  Object blue = rt.newMemoryBlock(std::string(256 * 4, '\0'));
  Value count = 0;
  EXPECT_EQ(
      Call(d, "GetDisplayTransferByTable", {256, red, green, blue, Value::ref(count)}).asInteger(),
      0);
  EXPECT_EQ(count.asInteger(), 256);
  float top = 0;
  // Entry 255, the last one, starts at byte 1020.
  std::memcpy(&top, qorrt::Runtime::memoryBlockData(red) + 255 * 4, 4);
  EXPECT_NEAR(top, 0.6, 1e-4);
  Value back = Value::nil();
  EXPECT_EQ(Call(d, "GetDisplayTransferFormula", {Value::ref(back)}).asInteger(), 0);
  EXPECT_EQ(Fields(back.asObject(), {"RedMin", "RedMax", "GreenMax"}), "0.2 0.6 1");
  Call(d, "RestoreColorSyncSettings");
  EXPECT_EQ(RedRampAt(255), 65535);
  EXPECT_EQ(RedRampAt(0), 0);
}

TEST_F(DisplayPluginOnDesktop, CursorAndCaptureActOnTheXServer) {
  Object d = MainDisplay();
  EXPECT_EQ(Call(d, "MoveCursorToPoint", {40.0f, 30.0f}).asInteger(), 0);
  auto *p = xcb_query_pointer_reply(x, xcb_query_pointer(x, root), nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->root_x, 40);
  EXPECT_EQ(p->root_y, 30);
  std::free(p);
  EXPECT_EQ(Call(d, "HideCursor").asInteger(), 0);
  EXPECT_EQ(Call(d, "ShowCursor").asInteger(), 0);
  EXPECT_EQ(Call(d, "Capture").asInteger(), 0);
  EXPECT_TRUE(Call(d, "IsCaptured").asBoolean());
  // Tries to take the keyboard as another client and gives it back at once, so the trial leaves no
  // grab behind. The focus query is a round trip: its reply shows that the server has handled the
  // ungrab.
  auto grab = [&] {
    auto *g = xcb_grab_keyboard_reply(
        x,
        xcb_grab_keyboard(x, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    uint8_t status = g ? g->status : 0xFF;
    std::free(g);
    xcb_ungrab_keyboard(x, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    return status;
  };
  EXPECT_EQ(grab(), XCB_GRAB_STATUS_ALREADY_GRABBED);
  // Ends the capture made on the one display as well.
  EXPECT_EQ(Call(d, "ReleaseAllDisplays").asInteger(), 0);
  EXPECT_FALSE(Call(d, "IsCaptured").asBoolean());
  EXPECT_EQ(grab(), XCB_GRAB_STATUS_SUCCESS);
}

}  // namespace
