// A runtime running a host program (so that overlay events reach host code), with the window
// server's screen at hand.
#pragma once
#include "PluginFixture.h"
#include "carbon/CarbonEvents.h"
#include "carbon/Dock.h"
#include "carbon/MacWindows.h"

class WindowTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    rt.setInRuntime(true);
  }

  // The composited screen's pixel as 0xAARRGGBB.
  static uint32_t ScreenPixel(int x, int y) {
    const uint32_t *screen = QorCompositeScreen();
    return screen ? screen[size_t(y) * kQorMainScreenWidth + size_t(x)] : 0;
  }
  static int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

  // Posts a click and dispatches it, as App.DoEvents does.
  void Click(float x, float y) {
    QorPostMouseEvent(kEventMouseDown, x, y, 0, kEventMouseButtonPrimary, 1);
    Call(GlobalObject("App"), "DoEvents");
  }

  qorrt::Object NewOverlay(int32_t left, int32_t top, int32_t width, int32_t height) {
    qorrt::Object o = rt.newInstance("OverlayWindowQor");
    EXPECT_EQ(Call(o, "Create", {left, top, width, height}).asInteger(), 0);
    return o;
  }
  WindowRef Handle(const qorrt::Object &o) { return WindowRef(Int(o, "Handle")); }
  Rect Content(const qorrt::Object &o) {
    Rect r{};
    GetWindowBounds(Handle(o), kWindowContentRgn, &r);
    return r;
  }
  // A picture of one opaque colour, as a CGImageQor.
  qorrt::Object SolidImage(int32_t width, int32_t height, int32_t rgb) {
    qorrt::Object picture = rt.newInstance("Picture", {width, height, 32});
    qorrt::Object g = rt.getProperty(picture, "Graphics").asObject();
    rt.setProperty(g, "ForeColor", qorrt::Value::color(uint32_t(rgb)));
    Call(g, "FillRect", {0, 0, width, height});
    return GlobalObject("CGCreateImageQor", {picture, qorrt::Value()});
  }
};
