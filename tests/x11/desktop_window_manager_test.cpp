// The windows under a real window manager (twm): managed windows are reparented into frames, so
// an overlay is stacked above its target's frame, and collapsing a window iconifies it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "DesktopFixture.h"
#include "WindowProbe.h"

namespace {

class UnderAWindowManager : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    // Windows that give no position are placed without asking the user to place them.
    char config[] = "/tmp/qor-twmrc-XXXXXX";
    int fd = mkstemp(config);
    ASSERT_GE(fd, 0);
    static const char kConfig[] = "RandomPlacement\nNoGrabServer\n";
    ASSERT_EQ(write(fd, kConfig, sizeof kConfig - 1), ssize_t(sizeof kConfig - 1));
    close(fd);
    configPath = config;
    manager = fork();
    if (manager == 0) {
      setenv("DISPLAY", server.name().c_str(), 1);
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      execlp("twm", "twm", "-f", config, static_cast<char *>(nullptr));
      _exit(127);
    }
    ASSERT_GT(manager, 0);
    // It runs once it redirects the root's children.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(RootEventMasks() & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT)) {
      int status;
      if (waitpid(manager, &status, WNOHANG) == manager) {
        manager = -1;
        GTEST_SKIP() << "twm does not run here (scripts/setup installs it)";
      }
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "twm did not start";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void TearDown() override {
    DesktopTest::TearDown();
    if (manager > 0) {
      kill(manager, SIGTERM);
      waitpid(manager, nullptr, 0);
    }
    if (!configPath.empty()) unlink(configPath.c_str());
  }

  uint32_t RootEventMasks() {
    xcb_get_window_attributes_reply_t *a =
        xcb_get_window_attributes_reply(probe, xcb_get_window_attributes(probe, root), nullptr);
    uint32_t masks = a ? a->all_event_masks : 0;
    free(a);
    return masks;
  }
  // The window's ICCCM state as the window manager sets it: 1 normal, 3 iconic, 0 none.
  uint32_t WmState(xcb_window_t window) {
    std::vector<uint32_t> state = Words(probe, window, "WM_STATE");
    return state.empty() ? 0 : state[0];
  }

  pid_t manager = -1;
  std::string configPath;
};

TEST_F(UnderAWindowManager, AnOverlayStacksAboveItsTargetsFrameAndHidesWhenTheTargetIconifies) {
  UInt32 errors = QorDesktopErrorCount();
  // Attached at once, before the window manager has framed the target.
  FilledWindow target(kDocumentWindowClass, 100, 100, 120, 120, 1, 0, 0);
  FilledWindow overlay(kOverlayWindowClass, 100, 100, 120, 120, 0, 1, 0);
  WindowGroupRef group = Attach(overlay.ref, target.ref);
  xcb_window_t targetId = QorGetDesktopWindow(target.ref),
               overlayId = QorGetDesktopWindow(overlay.ref);
  ASSERT_TRUE(PumpUntil([&] { return WmState(targetId) == 1; })) << "twm took the window";
  Sync();
  xcb_window_t frame = TopLevel(probe, root, targetId);
  ASSERT_NE(frame, targetId) << "reparented into a frame";
  // The window manager raises its frame when it likes: the overlay follows it there.
  EXPECT_TRUE(PumpUntil(
      [&] { return StackIndex(probe, root, overlayId) == StackIndex(probe, root, frame) + 1; }));

  // Another program's window over the frame: an overlay stacked again goes right above the
  // frame, under that window.
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(probe)).data;
  xcb_window_t foreign = xcb_generate_id(probe);
  uint32_t values[] = {0xffff00, 1};
  xcb_create_window(probe, XCB_COPY_FROM_PARENT, foreign, root, 90, 90, 60, 60, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(probe, foreign);
  HideWindow(overlay.ref);
  ShowWindow(overlay.ref);
  Sync();
  EXPECT_EQ(StackIndex(probe, root, overlayId), StackIndex(probe, root, frame) + 1);
  EXPECT_LT(StackIndex(probe, root, overlayId), StackIndex(probe, root, foreign));
  EXPECT_EQ(RootPixel(120, 120), 0xffff00u);
  EXPECT_EQ(RootPixel(180, 180), 0x00ff00u);

  ASSERT_EQ(CollapseWindow(target.ref, true), noErr);
  EXPECT_TRUE(PumpUntil([&] { return WmState(targetId) == 3; })) << "iconic";
  Sync();
  EXPECT_EQ(MapState(probe, overlayId), XCB_MAP_STATE_UNMAPPED);
  ASSERT_EQ(CollapseWindow(target.ref, false), noErr);
  EXPECT_TRUE(PumpUntil([&] { return WmState(targetId) == 1; })) << "normal again";
  Sync();
  EXPECT_EQ(MapState(probe, overlayId), XCB_MAP_STATE_VIEWABLE);
  EXPECT_TRUE(PumpUntil(
      [&] { return StackIndex(probe, root, overlayId) == StackIndex(probe, root, frame) + 1; }));

  xcb_destroy_window(probe, foreign);
  ReleaseWindowGroup(group);
  Sync();
  EXPECT_EQ(QorDesktopErrorCount(), errors) << "no request of ours refused";
}

}  // namespace
