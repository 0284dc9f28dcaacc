// A private Xvfb with the platform connected to it, and a second X client of the test's own (the
// probe) that looks at what the server shows, the way another program on the desktop would.
#pragma once
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "WindowProbe.h"
#include "XvfbServer.h"
#include "carbon/MacWindows.h"
#include "quartz/CGContext.h"
#include "x11/QorDesktop.h"

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    ASSERT_EQ(QorConnectDesktop(server.name().c_str()), noErr);
    probe = xcb_connect(server.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(probe));
    root = xcb_setup_roots_iterator(xcb_get_setup(probe)).data->root;
  }
  void TearDown() override {
    QorDisconnectDesktop();
    if (probe) xcb_disconnect(probe);
  }

  // Pumps the desktop's events until done() holds or a second has passed; answers done().
  bool PumpUntil(const std::function<bool()> &done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      QorPumpDesktopEvents(10);
    }
    return true;
  }
  // Lets the server handle everything sent so far, both ours and the probe's, and the desktop
  // answer what that made the server report (exposures repainted, moves applied).
  void Sync() {
    for (int round = 0; round < 2; ++round) {
      QorPumpDesktopEvents(round ? 5 : 0);
      free(xcb_get_input_focus_reply(probe, xcb_get_input_focus(probe), nullptr));
    }
  }

  // The root window's pixel as 0xRRGGBB, as the screen shows it.
  uint32_t RootPixel(int x, int y) {
    Sync();
    return RootPixelOf(probe, root, x, y);
  }
  xcb_atom_t Atom(const char *name) { return ::Atom(probe, name); }

  XvfbServer server;
  xcb_connection_t *probe = nullptr;
  xcb_window_t root = 0;
};

// A window of the given class filled with one colour and shown; disposed at the end of the test.
struct FilledWindow {
  WindowRef ref = 0;
  FilledWindow(WindowClass windowClass, SInt16 left, SInt16 top, SInt16 width, SInt16 height,
               CGFloat r, CGFloat g, CGFloat b, CGFloat a = 1, WindowAttributes attributes = 0) {
    Rect bounds{top, left, SInt16(top + height), SInt16(left + width)};
    EXPECT_EQ(CreateNewWindow(windowClass, attributes, &bounds, &ref), noErr);
    CGrafPtr port = GetWindowPort(ref);
    CGContextRef c = 0;
    EXPECT_EQ(QDBeginCGContext(port, &c), noErr);
    CGContextClearRect(c, CGRectMake(0, 0, width, height));
    CGContextSetRGBFillColor(c, r, g, b, a);
    CGContextFillRect(c, CGRectMake(0, 0, width, height));
    EXPECT_EQ(QDEndCGContext(port, &c), noErr);
    ShowWindow(ref);
  }
  ~FilledWindow() { DisposeWindow(ref); }
  FilledWindow(const FilledWindow &) = delete;
  FilledWindow &operator=(const FilledWindow &) = delete;
};
