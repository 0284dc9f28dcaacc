// The displays on a real X server: the list RandR gives (checked against xrandr), gamma ramps,
// the cursor, capture, the absent frame buffer and screen snapshots, each seen from a second X
// client of the test's own as well as through the display calls.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "XvfbServer.h"
#include "carbon/MacWindows.h"
#include "corefoundation/CFNumber.h"
#include "quartz/CGDisplay.h"
#include "x11/QorDesktop.h"

namespace {

// Drives the display calls against an Xvfb server and checks each effect from outside, through
// xrandr's printed output, a second X connection and the server's frame buffer file. The fixture
// starts the server and the test's own client but leaves the desktop unconnected, so a test can
// first arrange monitors or gamma ramps and then call Connect. Helpers bring both views into one
// form, such as sorted mode lists, so that they compare directly. Requests on the test's
// connection are followed by a round trip wherever another client must see their effect. TearDown
// disconnects the desktop before the test's client goes.
struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/qor-displays-XXXXXX";
    // mkdtemp replaces the X's in place; on failure the path stays empty and the destructor does
    // nothing.
    if (mkdtemp(name)) path = name;
  }
  ~TempDir() {
    if (path.empty()) return;
    // rmdir removes only an empty directory, so the frame buffer file Xvfb leaves there must go
    // first.
    std::remove((path + "/Xvfb_screen0").c_str());
    rmdir(path.c_str());
  }
};

// Holds an XCB reply, which is allocated with malloc and belongs to the caller. A null reply is
// fine: it tests false and free ignores it. Keep one holder per reply, because each one frees its
// pointer.
template <class T>
struct Freed {
  T *p;
  explicit Freed(T *p) : p(p) {}
  ~Freed() { std::free(p); }
  T *operator->() const { return p; }
  explicit operator bool() const { return p; }
};

struct XrandrMonitor {
  std::string name;
  int x, y, width, height;
  bool primary;
};

struct XrandrMode {
  int width, height;
  std::string rate;  // as xrandr prints it, "59.95"
  bool current;
  // Leaves out the current flag, which equality does compare. Rates are ordered as text; that is
  // enough, because both lists being compared are sorted by the same rule.
  bool operator<(const XrandrMode &o) const {
    return std::tie(width, height, rate) < std::tie(o.width, o.height, o.rate);
  }
  bool operator==(const XrandrMode &o) const {
    return width == o.width && height == o.height && rate == o.rate && current == o.current;
  }
};

class DesktopDisplays : public ::testing::Test {
 protected:
  // Declared before the server, whose initializer uses the path, and so destroyed after it, when
  // the server no longer needs the directory.
  TempDir frameBufferDir;
  XvfbServer server{"1280x800x24", frameBufferDir.path.c_str()};
  xcb_connection_t *x = nullptr;  // the test's own client, which also keeps the server as it is
  xcb_screen_t *screen = nullptr;

  void SetUp() override {
    ASSERT_FALSE(server.name().empty());
    x = xcb_connect(server.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    // A client announces the RandR version it speaks before using it; 1.5 is the version that has
    // monitors.
    Freed<xcb_randr_query_version_reply_t> v(
        xcb_randr_query_version_reply(x, xcb_randr_query_version(x, 1, 5), nullptr));
    ASSERT_TRUE(v);
  }
  void TearDown() override {
    // Also runs after tests that have disconnected already, and ends the connection of one that
    // stopped at a failed assertion.
    QorDisconnectDesktop();
    xcb_disconnect(x);
  }

  // A failed assertion returns from this helper only; the calling test goes on, with the failure
  // recorded.
  void Connect() { ASSERT_EQ(QorConnectDesktop(server.name().c_str()), noErr); }

  // A command against the test's server; its standard output.
  std::string Run(const std::string &command) {
    std::string text;
    // Errors of the command are discarded, and a command that can't be started gives empty text
    // like one that prints nothing.
    FILE *p = popen(("DISPLAY=" + server.name() + " " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    // Waits for the command to end, so a change made by xrandr has been requested in full before
    // the caller goes on.
    pclose(p);
    return text;
  }

  // " 0: +*name 1280/339x800/212+0+0  output": the star marks the primary one.
  std::vector<XrandrMonitor> XrandrMonitors() {
    std::vector<XrandrMonitor> out;
    std::string text = Run("xrandr --listmonitors");
    // The leading newline passes over the heading, the first line of the output. The groups are
    // star, name, width, height, x and y, with the millimetre sizes matched but not kept; the
    // sample above gives 1280, 800, 0, 0.
    static const std::regex line(
        R"(\n\s*\d+: \+?(\*?)(\S+) (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+))");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), line); m != std::sregex_iterator();
         ++m)
      out.push_back({(*m)[2], std::stoi((*m)[5]), std::stoi((*m)[6]), std::stoi((*m)[3]),
                     std::stoi((*m)[4]), (*m)[1] == "*"});
    return out;
  }

  // The modes xrandr lists for the output named.
  std::vector<XrandrMode> XrandrModes(const std::string &output) {
    std::vector<XrandrMode> out;
    std::string text = Run("xrandr");
    // The newline and the word after the name keep this from matching a longer output name or one
    // that is disconnected.
    size_t at = text.find("\n" + output + " connected");
    if (at == std::string::npos) return out;
    at = text.find('\n', at + 1);
    static const std::regex size(R"(^   (\d+)x(\d+)i?\s+(.*)$)");
    // "59.95*+  60.00" gives 59.95 as the current rate and 60.00 as another; the plus sign is
    // matched but not kept.
    static const std::regex rate(R"(([0-9.]+)(\*?)\+?)");
    while (at != std::string::npos && at + 1 < text.size()) {
      size_t end = text.find('\n', at + 1);
      // at stands on the newline before the line being read, hence the + 1 and the - 1; the last
      // line may have no newline of its own.
      std::string l = text.substr(at + 1, (end == std::string::npos ? text.size() : end) - at - 1);
      std::smatch m;
      // The modes follow their output's line directly, so the first line of another shape ends the
      // list.
      if (!std::regex_match(l, m, size)) break;
      std::string rates = m[3];
      for (auto r = std::sregex_iterator(rates.begin(), rates.end(), rate);
           r != std::sregex_iterator(); ++r)
        out.push_back({std::stoi(m[1]), std::stoi(m[2]), (*r)[1], (*r)[2] == "*"});
      at = end;
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<CGDirectDisplayID> Displays() {
    CGDisplayCount n = 0;
    // Asked with no room first, to learn the count; the second call fills the list and may lower
    // the count, which the resize follows.
    EXPECT_EQ(CGGetActiveDisplayList(0, nullptr, &n), kCGErrorSuccess);
    std::vector<CGDirectDisplayID> ids(n);
    EXPECT_EQ(CGGetActiveDisplayList(n, ids.data(), &n), kCGErrorSuccess);
    ids.resize(n);
    return ids;
  }

  static double Number(CFDictionaryRef mode, const char *key) {
    // Returned when the key is absent, so a missing entry isn't taken for a real 0 such as the
    // refresh rate of a display without one.
    double v = -1;
    CFTypeRef n = CFDictionaryGetValue(mode, QorDisplayModeKey(key));
    if (n) CFNumberGetValue(CFNumberRef(n), kCFNumberDoubleType, &v);
    return v;
  }

  // Builds the list in the form XrandrModes gives: rates as text with two decimals, so 0 becomes
  // "0.00", and the same sort. The current mode is recognised by its mode number, not by its size,
  // which several modes can share.
  std::vector<XrandrMode> OurModes(CGDirectDisplayID d) {
    std::vector<XrandrMode> out;
    CFArrayRef modes = CGDisplayAvailableModes(d);
    CFDictionaryRef current = CGDisplayCurrentMode(d);
    for (CFIndex i = 0; modes && i < CFArrayGetCount(modes); ++i) {
      auto m = CFDictionaryRef(CFArrayGetValueAtIndex(modes, i));
      char rate[32];
      std::snprintf(rate, sizeof rate, "%.2f", Number(m, "RefreshRate"));
      out.push_back({int(Number(m, "Width")), int(Number(m, "Height")), rate,
                     Number(m, "Mode") == Number(current, "Mode")});
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  xcb_randr_crtc_t Crtc() {
    Freed<xcb_randr_get_screen_resources_current_reply_t> r(
        xcb_randr_get_screen_resources_current_reply(
            x, xcb_randr_get_screen_resources_current(x, screen->root), nullptr));
    return r && r->num_crtcs ? xcb_randr_get_screen_resources_current_crtcs(r.p)[0] : 0;
  }
  // The CRTC's ramps as the X server holds them, read by the test's own client.
  std::vector<uint16_t> Ramp(int channel) {
    // The values are copied into the vector before the reply holding them is freed; no reply gives
    // an empty ramp.
    Freed<xcb_randr_get_crtc_gamma_reply_t> g(
        xcb_randr_get_crtc_gamma_reply(x, xcb_randr_get_crtc_gamma(x, Crtc()), nullptr));
    if (!g) return {};
    const uint16_t *c = channel == 0   ? xcb_randr_get_crtc_gamma_red(g.p)
                        : channel == 1 ? xcb_randr_get_crtc_gamma_green(g.p)
                                       : xcb_randr_get_crtc_gamma_blue(g.p);
    return std::vector<uint16_t>(c, c + g->size);
  }
  // The length sent is that of the red ramp, so the three must be equally long.
  void SetRamps(const std::vector<uint16_t> &r, const std::vector<uint16_t> &g,
                const std::vector<uint16_t> &b) {
    xcb_randr_set_crtc_gamma(x, Crtc(), uint16_t(r.size()), r.data(), g.data(), b.data());
    Sync();
  }

  // A round trip: the server answers a connection's requests in order, so once this reply is here,
  // everything this client sent before it has been handled.
  void Sync() { std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr)); }

  // A window of the test's own client filled with one pixel value.
  xcb_window_t FilledWindow(int left, int top, int width, int height, uint32_t pixel) {
    xcb_window_t w = xcb_generate_id(x);
    // In the order of the mask bits: background pixel, then override-redirect, which keeps the
    // window out of a window manager's hands.
    uint32_t values[] = {pixel, 1};
    xcb_create_window(x, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(left), int16_t(top),
                      uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(x, w);
    Sync();
    return w;
  }

  uint32_t SnapshotPixel(CGDirectDisplayID d, int px, int py) {
    // The image belongs to the caller and is disposed once the pixel is out. If the read fails the
    // pixel stays 0, which differs from opaque black, 0xFF000000.
    GWorldPtr world = QorCopyDisplayImage(d);
    uint32_t pixel = 0;
    EXPECT_TRUE(QorGetPixelARGB(world, px, py, &pixel));
    DisposeGWorld(world);
    return pixel;
  }

  xcb_point_t Pointer() {
    Freed<xcb_query_pointer_reply_t> p(
        xcb_query_pointer_reply(x, xcb_query_pointer(x, screen->root), nullptr));
    // A failed query gives a point off the screen, which no expected position equals.
    return p ? xcb_point_t{p->root_x, p->root_y} : xcb_point_t{-1, -1};
  }

  // Tells whether anyone else holds the pointer by trying to grab it. The ungrab is harmless when
  // the grab was refused, since it releases only this client's own grab. 0xFF stands for no reply.
  uint8_t GrabPointerStatus() {
    Freed<xcb_grab_pointer_reply_t> g(xcb_grab_pointer_reply(
        x,
        xcb_grab_pointer(x, 0, screen->root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    uint8_t status = g ? g->status : 0xFF;
    xcb_ungrab_pointer(x, XCB_CURRENT_TIME);
    Sync();
    return status;
  }
  uint8_t GrabKeyboardStatus() {
    Freed<xcb_grab_keyboard_reply_t> g(
        xcb_grab_keyboard_reply(x,
                                xcb_grab_keyboard(x, 0, screen->root, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr));
    uint8_t status = g ? g->status : 0xFF;
    xcb_ungrab_keyboard(x, XCB_CURRENT_TIME);
    Sync();
    return status;
  }

  // The root's mapped override-redirect children other than the test's own, topmost last.
  std::vector<xcb_rectangle_t> ForeignOverrideWindows() {
    std::vector<xcb_rectangle_t> out;
    Freed<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x, xcb_query_tree(x, screen->root), nullptr));
    if (!tree) return out;
    xcb_window_t *children = xcb_query_tree_children(tree.p);
    for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
      Freed<xcb_get_window_attributes_reply_t> a(
          xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr));
      Freed<xcb_get_geometry_reply_t> g(
          xcb_get_geometry_reply(x, xcb_get_geometry(x, children[i]), nullptr));
      // A window that goes away between the tree query and these two gives null replies and is
      // passed over.
      if (!a || !g || !a->override_redirect || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      // The bits outside the resource mask name the client that made an ID. With a base of
      // 0x400000 and a mask of 0x1fffff, for example, 0x400003 comes down to 0x400000 and is the
      // test's own.
      if ((children[i] & ~xcb_get_setup(x)->resource_id_mask) == xcb_get_setup(x)->resource_id_base)
        continue;
      out.push_back({g->x, g->y, g->width, g->height});
    }
    return out;
  }

  // Pixels of the frame buffer (cursor drawn in) that differ from the background in a box.
  int CursorPixelsAround(int cx, int cy) {
    if (server.frameBufferFile().empty()) return -1;
    // The server must have handled this client's requests before its file is read.
    Sync();
    std::ifstream in(server.frameBufferFile(), std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is in XWD format, whose header consists of 32-bit words stored high byte first.
    auto word = [&](size_t i) {
      return uint32_t(d[4 * i]) << 24 | uint32_t(d[4 * i + 1]) << 16 | uint32_t(d[4 * i + 2]) << 8 |
             d[4 * i + 3];
    };
    // The fixed part of the XWD header is 25 words, 100 bytes, so all the words read below are
    // there.
    if (d.size() < 100) return -1;
    // The pixels come after the header, whose size is word 0, and the colour map, whose entry
    // count is word 19 at 12 bytes an entry.
    size_t offset = word(0) + size_t(word(19)) * 12, bytesPerLine = word(12);
    int width = int(word(4)), height = int(word(5));
    auto pixel = [&](int px, int py) {
      size_t at = offset + size_t(py) * bytesPerLine + size_t(px) * 4;
      // Only the three colour bytes count, not the fourth of each 32-bit pixel; a position past
      // the end of the data reads as background.
      return at + 4 <= d.size()
                 ? uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16
                 : 0u;
    };
    int n = 0;
    // The box is at most 32 by 32 and is cut at the screen's edges. The count means the cursor
    // only where no other window lies in the box.
    for (int py = std::max(0, cy - 16); py < std::min(height, cy + 16); ++py)
      for (int px = std::max(0, cx - 16); px < std::min(width, cx + 16); ++px)
        n += pixel(px, py) != 0;  // the root is black
    return n;
  }
};

TEST_F(DesktopDisplays, DisplaysAreTheMonitorsXrandrReports) {
  struct Case {
    const char *what;
    std::vector<const char *> setup;
  };
  const Case cases[] = {
      {"the screen alone", {}},
      {"two monitors side by side",
       {"xrandr --setmonitor left 640/100x800/100+0+0 screen",
        "xrandr --setmonitor right 640/100x800/100+640+0 none"}},
      {"the main one on the right",
       {"xrandr --setmonitor left 640/100x800/100+0+0 none",
        "xrandr --setmonitor '*right' 640/100x800/100+640+0 screen"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The monitors are laid out before connecting, so the first display list already has them.
    for (const char *command : c.setup) Run(command);
    std::vector<XrandrMonitor> monitors = XrandrMonitors();
    ASSERT_FALSE(monitors.empty());
    Connect();
    std::vector<CGDirectDisplayID> ids = Displays();
    // Fatal, since the loop below uses one index for both lists.
    ASSERT_EQ(ids.size(), monitors.size());
    // Main first: the primary one, else the one at the root's origin; global coordinates have
    // their origin at its top left.
    auto main = std::find_if(monitors.begin(), monitors.end(),
                             [](const XrandrMonitor &m) { return m.primary; });
    if (main == monitors.end())
      main = std::find_if(monitors.begin(), monitors.end(),
                          [](const XrandrMonitor &m) { return m.x == 0 && m.y == 0; });
    ASSERT_NE(main, monitors.end());
    // Moves the main monitor to the front and keeps the order of those before it: left, right
    // becomes right, left.
    std::rotate(monitors.begin(), main, main + 1);
    int originX = monitors[0].x, originY = monitors[0].y;
    EXPECT_EQ(CGMainDisplayID(), ids[0]);
    for (size_t i = 0; i < ids.size(); ++i) {
      CGRect b = CGDisplayBounds(ids[i]);
      // With the main monitor at 640, the left one at 0 has its origin at -640.
      EXPECT_EQ(b.origin.x, monitors[i].x - originX) << monitors[i].name;
      EXPECT_EQ(b.origin.y, monitors[i].y - originY) << monitors[i].name;
      EXPECT_EQ(b.size.width, monitors[i].width) << monitors[i].name;
      EXPECT_EQ(b.size.height, monitors[i].height) << monitors[i].name;
      EXPECT_EQ(CGDisplayPixelsWide(ids[i]), size_t(monitors[i].width));
      EXPECT_EQ(CGDisplayBitsPerPixel(ids[i]), 32u);  // depth 24 is stored in 32-bit pixels
      EXPECT_EQ(CGDisplayBitsPerSample(ids[i]), 8u);
      EXPECT_EQ(CGDisplayBytesPerRow(ids[i]), size_t(monitors[i].width) * 4);
      EXPECT_NE(ids[i], 0u);
      for (size_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]);
    }
    // The display shown by the output's CRTC whole has the output's modes; Xvfb gives no rate,
    // which stays 0 as for a panel.
    if (c.setup.empty()) {
      std::vector<XrandrMode> expected = XrandrModes("screen");
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(OurModes(ids[0]), expected);
      EXPECT_EQ(Number(CGDisplayCurrentMode(ids[0]), "RefreshRate"), 0);
      EXPECT_EQ(int(Number(CGDisplayCurrentMode(ids[0]), "IOFlags")) & kDisplayModeDefaultFlag,
                kDisplayModeDefaultFlag);
      boolean_t exact = 0;
      // The very dictionary of the current mode is expected, not just one with equal values.
      EXPECT_EQ(CGDisplayBestModeForParameters(ids[0], 32, 1280, 800, &exact),
                CGDisplayCurrentMode(ids[0]));
      EXPECT_TRUE(exact);
      EXPECT_LT(CGDisplayBeamPosition(ids[0]), 1000u) << "a 0 Hz display still has a beam clock";
    } else {
      for (CGDirectDisplayID id : ids) {
        // These monitors are halves of the screen, so no mode of the output fits them; each has
        // one mode of its own size.
        ASSERT_EQ(CFArrayGetCount(CGDisplayAvailableModes(id)), 1);
        EXPECT_EQ(Number(CGDisplayCurrentMode(id), "Width"), CGDisplayPixelsWide(id));
      }
    }
    QorDisconnectDesktop();
    // Both names are deleted whether or not the case made them, so the next case starts from the
    // screen alone; xrandr's complaint about an unknown one is discarded.
    for (const char *name : {"left", "right"}) Run(std::string("xrandr --delmonitor ") + name);
  }
}

TEST_F(DesktopDisplays, TheLayoutGivenStaysAndTheHeadlessDisplaysComeBack) {
  ASSERT_EQ(QorConfigureDisplays("800x600"), kCGErrorSuccess);
  // Refused while a layout set by the caller stands, and the 800 by 600 display stays.
  EXPECT_EQ(QorConnectDesktop(server.name().c_str()), paramErr) << "a layout of the caller's own";
  EXPECT_FALSE(QorDesktopConnected());
  EXPECT_EQ(CGDisplayPixelsWide(CGMainDisplayID()), 800u);
  ASSERT_EQ(QorConfigureDisplays(nullptr), kCGErrorSuccess);  // the default gives way
  // Kept to check that this ID stops naming a display while the desktop is connected and names the
  // same one afterwards.
  CGDirectDisplayID headless = CGMainDisplayID();
  Connect();
  EXPECT_NE(CGMainDisplayID(), headless);
  EXPECT_EQ(CGDisplayPixelsWide(CGMainDisplayID()), 1280u);
  // The other way round: while connected, a layout is refused and the X server's display is left
  // as it was.
  EXPECT_EQ(QorConfigureDisplays("800x600"), kCGErrorInvalidOperation);
  EXPECT_EQ(CGDisplayPixelsWide(CGMainDisplayID()), 1280u);
  EXPECT_EQ(CGDisplayPixelsWide(headless), 0u);
  QorDisconnectDesktop();
  EXPECT_EQ(CGMainDisplayID(), headless);
  EXPECT_EQ(CGDisplayPixelsWide(headless), 1920u);
  EXPECT_NE(CGDisplayBaseAddress(headless), nullptr);
}

TEST_F(DesktopDisplays, ScreenChangesUpdateTheSetAndKeepTheIDs) {
  Connect();
  CGDirectDisplayID id = CGMainDisplayID();
  auto pumpUntil = [&](size_t count) {
    // The change reaches the display list through events, which have to be pumped. The loop stops
    // at the wanted count or after 50 rounds, and the count returned shows what was reached.
    for (int i = 0; i < 50 && Displays().size() != count; ++i) QorPumpDesktopEvents(100);
    return Displays().size();
  };
  Run("xrandr --output screen --off");
  EXPECT_EQ(pumpUntil(0), 0u);
  // With no display left there is no main one, and its ID is 0.
  EXPECT_EQ(CGMainDisplayID(), 0u);
  Run("xrandr --output screen --auto");
  EXPECT_EQ(pumpUntil(1), 1u);
  EXPECT_EQ(CGMainDisplayID(), id) << "the same monitor keeps its ID";
  EXPECT_EQ(CGDisplayPixelsWide(id), 1280u);
}

TEST_F(DesktopDisplays, ModesSwitchThroughTheCrtc) {
  Connect();
  CGDirectDisplayID d = CGMainDisplayID();
  // Switching to the mode already set succeeds, and the checks below show that it changed nothing.
  EXPECT_EQ(CGDisplaySwitchToMode(d, CGDisplayCurrentMode(d)), kCGErrorSuccess);
  EXPECT_EQ(OurModes(d), XrandrModes("screen"));
  EXPECT_EQ(XrandrMonitors().at(0).width, 1280);
  // A mode of another display (a headless one's dictionary) is none of this display's.
  CFDictionaryRef foreign = 0;
  {
    // The entries are well formed, so the refusal below rests on the mode not being one of the
    // display's.
    int number = 999, width = 640, height = 480, bits = 32;
    CFTypeRef keys[] = {QorDisplayModeKey("Mode"), QorDisplayModeKey("Width"),
                        QorDisplayModeKey("Height"), QorDisplayModeKey("BitsPerPixel")};
    CFTypeRef values[] = {CFNumberCreate(0, kCFNumberSInt32Type, &number),
                          CFNumberCreate(0, kCFNumberSInt32Type, &width),
                          CFNumberCreate(0, kCFNumberSInt32Type, &height),
                          CFNumberCreate(0, kCFNumberSInt32Type, &bits)};
    foreign = CFDictionaryCreate(0, keys, values, 4, &kCFTypeDictionaryKeyCallBacks,
                                 &kCFTypeDictionaryValueCallBacks);
    // The dictionary retains its values through its callbacks, so the references from the create
    // calls are given up here.
    for (CFTypeRef v : values) CFRelease(v);
  }
  EXPECT_EQ(CGDisplaySwitchToMode(d, foreign), kCGErrorIllegalArgument);
  CFRelease(foreign);
  EXPECT_EQ(CGDisplayPixelsWide(d), 1280u);
}

TEST_F(DesktopDisplays, GammaGoesThroughTheRampsAndIsPutBack) {
  struct Case {
    const char *what;
    bool rampsSetBefore;  // else Xvfb's own: every entry 0, never set up
  };
  // The untouched case comes first, while the server's ramps are still as it started them.
  for (Case c : {Case{"ramps never set up", false}, Case{"ramps of the user's", true}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> found[3];
    if (c.rampsSetBefore) {
      std::vector<uint16_t> r(256), g(256), b(256);
      for (int i = 0; i < 256; ++i)
        r[i] = uint16_t(i * 200), g[i] = uint16_t(i * 256), b[i] = 0x8000;
      SetRamps(r, g, b);
    }
    // Taken before connecting: this is what the disconnection must put back.
    for (int ch = 0; ch < 3; ++ch) found[ch] = Ramp(ch);
    ASSERT_EQ(found[0].size(), 256u);
    Connect();
    CGDirectDisplayID d = CGMainDisplayID();
    std::vector<float> red(256), green(256), blue(256);
    CGTableCount n = 0;
    // What the display shows when it comes: the user's ramps, or the identity.
    ASSERT_EQ(CGGetDisplayTransferByTable(d, 256, red.data(), green.data(), blue.data(), &n),
              kCGErrorSuccess);
    ASSERT_EQ(n, 256u);
    // The last red entry is 255 * 200 = 51000, which is 0.778 of full scale.
    EXPECT_NEAR(red[255], c.rampsSetBefore ? 255 * 200 / 65535.0 : 1.0, 1e-4);
    EXPECT_NEAR(blue[0], c.rampsSetBefore ? 0x8000 / 65535.0 : 0.0, 1e-4);

    // A formula: the ramps hold it, read back by the test's client, by the display call and by
    // xrandr (which gives the brightness, the ramps' top, and the gamma as its inverse).
    ASSERT_EQ(CGSetDisplayTransferByFormula(d, 0, 0.5f, 1, 0.1f, 1, 2, 0, 1, 1), kCGErrorSuccess);
    // The formula's arguments are minimum, maximum and gamma for red, green and blue in turn. An
    // entry is min + (max - min) * (i / 255) ^ gamma: green at 128 is 0.1 + 0.9 * 0.252 = 0.327,
    // or about 21415.
    std::vector<uint16_t> r = Ramp(0), g = Ramp(1), b = Ramp(2);
    for (int i : {0, 64, 128, 255}) {
      EXPECT_NEAR(r[i], 65535 * 0.5 * i / 255.0, 2) << i;
      EXPECT_NEAR(g[i], 65535 * (0.1 + 0.9 * std::pow(i / 255.0, 2)), 2) << i;
      EXPECT_NEAR(b[i], 65535 * i / 255.0, 2) << i;
    }
    ASSERT_EQ(CGGetDisplayTransferByTable(d, 256, red.data(), green.data(), blue.data(), &n),
              kCGErrorSuccess);
    EXPECT_NEAR(red[128], 0.5 * 128 / 255.0, 1e-4);
    EXPECT_NEAR(green[64], 0.1 + 0.9 * std::pow(64 / 255.0, 2), 1e-4);
    // The same straight line to 0.5 in each channel, so that xrandr's single brightness and its
    // three gammas have exact values to show.
    ASSERT_EQ(CGSetDisplayTransferByFormula(d, 0, 0.5f, 1, 0, 0.5f, 1, 0, 0.5f, 1),
              kCGErrorSuccess);
    std::string verbose = Run("xrandr --verbose");
    EXPECT_NE(verbose.find("Brightness: 0.50"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("Gamma:      1.0:1.0:1.0"), std::string::npos) << verbose;

    // Tables: three samples spread over the ramps; bytes as value / 255.
    const float down[] = {1, 0.5f, 0}, up[] = {0, 0.5f, 1};
    ASSERT_EQ(CGSetDisplayTransferByTable(d, 3, down, up, up), kCGErrorSuccess);
    r = Ramp(0), g = Ramp(1);
    EXPECT_EQ(r[0], 65535);
    EXPECT_EQ(r[255], 0);
    // Entry 64 lies 64 / 255 * 2 = 0.502 of the way from the first sample to the second, so red is
    // 1 - 0.502 * 0.5 = 0.749, or 49087.
    EXPECT_NEAR(r[64], 65535 * (1 - 64 / 255.0), 2);
    EXPECT_NEAR(g[200], 65535 * 200 / 255.0, 2);
    const CGByteValue bytes[] = {0, 51, 255};
    ASSERT_EQ(CGSetDisplayTransferByByteTable(d, 3, bytes, bytes, bytes), kCGErrorSuccess);
    // The bytes stand for 0, 0.2 and 1. Entry 128 is just past the middle sample, 0.004 of the way
    // to the last: 0.2 + 0.8 * 0.004 = 0.203.
    EXPECT_NEAR(Ramp(2)[128], 65535 * (0.2 + 0.8 * (128 / 255.0 * 2 - 1)), 3);
    // Another client's ramps are what the display call reads back.
    std::vector<uint16_t> half(256, 0x8000);
    SetRamps(half, half, half);
    // Room for two samples only: the ramp is reduced to that many and the count says so.
    ASSERT_EQ(CGGetDisplayTransferByTable(d, 2, red.data(), green.data(), blue.data(), &n),
              kCGErrorSuccess);
    EXPECT_EQ(n, 2u);
    EXPECT_NEAR(green[1], 0x8000 / 65535.0, 1e-4);

    // The settings restored: what the display showed when it came (the identity for ramps
    // never set up); then the disconnection puts back exactly what was found.
    CGDisplayRestoreColorSyncSettings();
    r = Ramp(0), b = Ramp(2);
    EXPECT_EQ(r[255], c.rampsSetBefore ? found[0][255] : 65535);
    // For the identity, entry 10 is 10 * 65535 / 255 = 2570.
    EXPECT_EQ(b[10], c.rampsSetBefore ? found[2][10] : uint16_t(std::lround(10 * 65535 / 255.0)));
    // Changed once more, so that the ramps found again after the disconnection can't be left over
    // from the restore above.
    CGSetDisplayTransferByFormula(d, 0, 0.25f, 1, 0, 0.25f, 1, 0, 0.25f, 1);
    QorDisconnectDesktop();
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Ramp(ch), found[ch]) << "channel " << ch;
  }
}

TEST_F(DesktopDisplays, TheCursorHidesThroughXFixesAndMovesByAWarp) {
  if (server.frameBufferFile().empty()) GTEST_SKIP() << "the server's frame buffer is not ours";
  // A root cursor for the server to draw (Xvfb draws none of its own).
  xcb_font_t font = xcb_generate_id(x);
  xcb_open_font(x, font, 6, "cursor");
  xcb_cursor_t cursor = xcb_generate_id(x);
  // In the cursor font the glyph after a shape is its mask. The background colour is white because
  // the pixel count sees only what isn't black.
  xcb_create_glyph_cursor(x, cursor, font, font, 68, 69, 0, 0, 0, 65535, 65535, 65535);
  uint32_t value = cursor;
  xcb_change_window_attributes(x, screen->root, XCB_CW_CURSOR, &value);
  Connect();
  CGDirectDisplayID d = CGMainDisplayID();
  ASSERT_EQ(CGDisplayMoveCursorToPoint(d, CGPointMake(300, 200)), kCGErrorSuccess);
  xcb_point_t p = Pointer();
  EXPECT_EQ(p.x, 300);
  EXPECT_EQ(p.y, 200);
  EXPECT_EQ(QorCursorLocation().x, 300);
  EXPECT_GT(CursorPixelsAround(300, 200), 0);
  // Hides are counted: two of them need two shows before the cursor is drawn again.
  ASSERT_EQ(CGDisplayHideCursor(d), kCGErrorSuccess);
  ASSERT_EQ(CGDisplayHideCursor(d), kCGErrorSuccess);
  EXPECT_EQ(CursorPixelsAround(300, 200), 0);
  ASSERT_EQ(CGDisplayShowCursor(d), kCGErrorSuccess);
  EXPECT_EQ(CursorPixelsAround(300, 200), 0) << "one hide still stands";
  ASSERT_EQ(CGDisplayShowCursor(d), kCGErrorSuccess);
  EXPECT_GT(CursorPixelsAround(300, 200), 0);
  // Moves are clamped into the display.
  ASSERT_EQ(CGDisplayMoveCursorToPoint(d, CGPointMake(5000, -40)), kCGErrorSuccess);
  // On a 1280 by 800 display, 5000 becomes the last column, 1279, and -40 the first row.
  p = Pointer();
  EXPECT_EQ(p.x, 1279);
  EXPECT_EQ(p.y, 0);
  // A hidden cursor comes back when the desktop is let go.
  ASSERT_EQ(CGDisplayHideCursor(d), kCGErrorSuccess);
  // Back from the corner to the place where the pixels are counted, so that the cursor reappears
  // inside the box.
  ASSERT_EQ(CGDisplayMoveCursorToPoint(d, CGPointMake(300, 200)), kCGErrorSuccess);
  EXPECT_EQ(CursorPixelsAround(300, 200), 0);
  QorDisconnectDesktop();
  EXPECT_GT(CursorPixelsAround(300, 200), 0);
  xcb_free_cursor(x, cursor);
  xcb_close_font(x, font);
}

TEST_F(DesktopDisplays, CaptureGrabsInputUnderAShieldUntilReleased) {
  Connect();
  CGDirectDisplayID d = CGMainDisplayID();
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "all displays" : "one display");
    EXPECT_EQ(GrabPointerStatus(), XCB_GRAB_STATUS_SUCCESS);
    ASSERT_EQ(all ? CGCaptureAllDisplays() : CGDisplayCapture(d), kCGErrorSuccess);
    EXPECT_TRUE(CGDisplayIsCaptured(d));
    // The trial comes from another client, so this status shows that the capture holds the pointer
    // on the server itself.
    EXPECT_EQ(GrabPointerStatus(), XCB_GRAB_STATUS_ALREADY_GRABBED);
    EXPECT_EQ(GrabKeyboardStatus(), XCB_GRAB_STATUS_ALREADY_GRABBED);
    std::vector<xcb_rectangle_t> shields = ForeignOverrideWindows();
    // Fatal, because the first entry is read next; one display takes one shield.
    ASSERT_EQ(shields.size(), 1u);
    EXPECT_EQ(shields[0].width, 1280);
    EXPECT_EQ(shields[0].height, 800);
    // Black above the other client's window.
    xcb_window_t w = FilledWindow(100, 100, 50, 50, 0xFFFFFF);
    const uint32_t below[] = {XCB_STACK_MODE_BELOW};
    // A newly mapped window lands on top, above the shield, so it is pushed to the bottom to be
    // covered.
    xcb_configure_window(x, w, XCB_CONFIG_WINDOW_STACK_MODE, below);
    Sync();
    EXPECT_EQ(SnapshotPixel(d, 120, 120), 0xFF000000u);
    ASSERT_EQ(all ? CGReleaseAllDisplays() : CGDisplayRelease(d), kCGErrorSuccess);
    EXPECT_FALSE(CGDisplayIsCaptured(d));
    EXPECT_EQ(GrabPointerStatus(), XCB_GRAB_STATUS_SUCCESS);
    EXPECT_EQ(GrabKeyboardStatus(), XCB_GRAB_STATUS_SUCCESS);
    EXPECT_TRUE(ForeignOverrideWindows().empty());
    // The same point, now white, shows that the window was there all along and only the shield hid
    // it.
    EXPECT_EQ(SnapshotPixel(d, 120, 120), 0xFFFFFFFFu);
    xcb_destroy_window(x, w);
  }
  // Another client holding the pointer: the capture cannot be had, and leaves nothing behind.
  Freed<xcb_grab_pointer_reply_t> held(xcb_grab_pointer_reply(
      x,
      xcb_grab_pointer(x, 0, screen->root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                       XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr));
  ASSERT_TRUE(held);
  EXPECT_EQ(CGDisplayCapture(d), kCGErrorCannotComplete);
  EXPECT_FALSE(CGDisplayIsCaptured(d));
  // The failed capture must not leave its shield up.
  EXPECT_TRUE(ForeignOverrideWindows().empty());
  xcb_ungrab_pointer(x, XCB_CURRENT_TIME);
  // The ungrab must have reached the server before the capture, which goes over another
  // connection.
  Sync();
  // A capture still standing is released with the desktop.
  ASSERT_EQ(CGDisplayCapture(d), kCGErrorSuccess);
  QorDisconnectDesktop();
  EXPECT_EQ(GrabPointerStatus(), XCB_GRAB_STATUS_SUCCESS);
  EXPECT_TRUE(ForeignOverrideWindows().empty());
}

TEST_F(DesktopDisplays, NoFrameBufferButSnapshotsShowTheScreen) {
  Run("xrandr --setmonitor left 640/100x800/100+0+0 screen");
  Run("xrandr --setmonitor right 640/100x800/100+640+0 none");
  Connect();
  std::vector<CGDirectDisplayID> ids = Displays();
  ASSERT_EQ(ids.size(), 2u);
  for (CGDirectDisplayID id : ids) {
    EXPECT_EQ(CGDisplayBaseAddress(id), nullptr);
    EXPECT_EQ(CGDisplayAddressForPosition(id, 10, 10), nullptr);
    EXPECT_EQ(CGDisplayBytesPerRow(id), 640u * 4);
  }
  // Another client's windows, one on each display.
  FilledWindow(200, 150, 64, 48, 0xFF8000);
  // On the right display, which starts at column 640, the window begins at 60,300; the point
  // 65,305 read below is 705,305 on the screen.
  FilledWindow(700, 300, 20, 20, 0x3366CC);
  EXPECT_EQ(SnapshotPixel(ids[0], 210, 160), 0xFFFF8000u);
  EXPECT_EQ(SnapshotPixel(ids[0], 10, 10), 0xFF000000u);
  EXPECT_EQ(SnapshotPixel(ids[1], 65, 305), 0xFF3366CCu);
  GWorldPtr screenImage = QorCopyScreenImage();
  uint32_t pixel = 0;
  // The last pixel of the 64 by 48 window at 200,150.
  ASSERT_TRUE(QorGetPixelARGB(screenImage, 263, 197, &pixel));
  EXPECT_EQ(pixel, 0xFFFF8000u);
  EXPECT_FALSE(QorGetPixelARGB(screenImage, 700, 300, &pixel)) << "the main display's size";
  DisposeGWorld(screenImage);
  // Snapshots show the screen as its transfer makes it look.
  ASSERT_EQ(CGSetDisplayTransferByFormula(ids[0], 0, 0.5f, 1, 0, 1, 1, 0, 1, 1), kCGErrorSuccess);
  // Red is halved, 0xFF to 0x80; green and blue keep their values under the identity.
  EXPECT_EQ(SnapshotPixel(ids[0], 210, 160), 0xFF808000u);
  EXPECT_EQ(CGSetDisplayTransferByFormula(ids[1], 0, 0.5f, 1, 0, 1, 1, 0, 1, 1),
            kCGErrorCannotComplete)
      << "no CRTC shows the second";
}

}  // namespace
