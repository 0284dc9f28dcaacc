// Host programs run by `qorhost run` on a private Xvfb, as a user runs them on a desktop: the
// test is the user (real clicks through XTest) and the window manager (moves, close requests),
// and reads what the program prints and what the screen shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "WindowProbe.h"
#include "XvfbServer.h"

extern char **environ;

namespace {

// Waits for what a program does on its own: generous, as a sanitizer build runs slowly.
constexpr auto kPatience = std::chrono::seconds(20);

class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    probe = xcb_connect(server.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(probe));
    root = xcb_setup_roots_iterator(xcb_get_setup(probe)).data->root;
    // Every window made on the server shows as a CreateNotify to the probe.
    uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(probe, root, XCB_CW_EVENT_MASK, mask);
    Sync();
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    if (probe) xcb_disconnect(probe);
  }

  // Starts qorhost run OPTIONS PROGRAM with DISPLAY as given (the private server by default)
  // and the environment's QOR_WINDOW_SERVER replaced by windowServer (none when empty).
  void Start(std::vector<std::string> options, const std::string &program,
             const std::string &windowServer = "", const std::string *display = nullptr) {
    std::vector<std::string> args = {QORHOST, "run", "--check-leaks"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(program[0] == '/' ? program : std::string(PROGRAMS) + "/" + program);
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
      std::string kv = *e;
      if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("QOR_WINDOW_SERVER=", 0) == 0) continue;
      env.push_back(kv);
    }
    env.push_back("DISPLAY=" + (display ? *display : server.name()));
    if (!windowServer.empty()) env.push_back("QOR_WINDOW_SERVER=" + windowServer);
    int pipeOut[2];
    ASSERT_EQ(pipe(pipeOut), 0);
    errPath = testing::TempDir() + "qorhost-err-" + std::to_string(getpid());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeOut[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipeOut[0]);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> argv, envp;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(pipeOut[1]);
    out = pipeOut[0];
  }

  // The next line the program prints; "<end>" when it ended without one, "<timeout>".
  std::string NextLine() {
    auto until = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      size_t nl = buffered.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffered.substr(0, nl);
        buffered.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "<timeout>";
      pollfd fd{out, POLLIN, 0};
      if (poll(&fd, 1, int(left.count())) <= 0) continue;
      char chunk[512];
      ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) return "<end>";
      buffered.append(chunk, size_t(n));
    }
  }

  // The program's exit status once it ends (-1 when it does not end in time: killed then).
  int Exit() {
    auto until = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
      Sync();
      usleep(2000);
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Errors() {
    std::FILE *f = std::fopen(errPath.c_str(), "r");
    std::string text;
    if (!f) return text;
    char chunk[512];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    std::remove(errPath.c_str());
    return text;
  }

  void Sync() { free(xcb_get_input_focus_reply(probe, xcb_get_input_focus(probe), nullptr)); }

  // Whether the probe saw a window made since it last looked.
  bool WindowsMade() {
    Sync();
    bool made = false;
    while (xcb_generic_event_t *e = xcb_poll_for_event(probe)) {
      if ((e->response_type & 0x7f) == XCB_CREATE_NOTIFY) made = true;
      free(e);
    }
    return made;
  }

  // The top-level window with this WM_NAME, 0 for none.
  xcb_window_t WindowNamed(const std::string &name) {
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(probe, xcb_query_tree(probe, root), nullptr);
    xcb_window_t found = 0;
    if (!tree) return 0;
    xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      xcb_get_property_reply_t *p = xcb_get_property_reply(
          probe, xcb_get_property(probe, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256),
          nullptr);
      if (p && std::string(static_cast<const char *>(xcb_get_property_value(p)),
                           size_t(xcb_get_property_value_length(p))) == name)
        found = children[i];
      free(p);
    }
    free(tree);
    return found;
  }

  uint32_t RootPixel(int x, int y) {
    Sync();
    return RootPixelOf(probe, root, x, y);
  }

  // The program draws on its own time: whether the pixel becomes colour before long.
  bool PixelBecomes(int x, int y, uint32_t colour) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (RootPixel(x, y) != colour)
      if (std::chrono::steady_clock::now() > until) return false;
    return true;
  }

  void ClickAt(int x, int y, uint8_t button = 1) {
    xcb_test_fake_input(probe, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y),
                        XCB_NONE);
    xcb_test_fake_input(probe, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root, 0, 0, XCB_NONE);
    xcb_test_fake_input(probe, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root, 0, 0, XCB_NONE);
    Sync();
  }

  // What a window manager's close box sends.
  void RequestClose(xcb_window_t window) {
    SendCloseRequest(probe, window);
    Sync();
  }

  XvfbServer server;
  xcb_connection_t *probe = nullptr;
  xcb_window_t root = 0;
  pid_t pid = -1;
  int out = -1;
  std::string buffered, errPath;
};

TEST_F(HostProgram, ClicksReachTheOverlayOrPassThroughItAndTheCloseBoxEndsTheProgram) {
  Start({"--x11"}, "clicks.rbs");
  ASSERT_EQ(NextLine(), "ready");
  EXPECT_TRUE(PixelBecomes(260, 190, 0xff0000)) << "the badge, drawn and flushed";
  EXPECT_TRUE(PixelBecomes(410, 190, 0x00ff00)) << "the marker";
  EXPECT_TRUE(PixelBecomes(220, 300, 0x0000ff)) << "the window";

  ClickAt(265, 195);
  EXPECT_EQ(NextLine(), "badge down at 265,195 button 1 clicks 1") << "root coordinates";
  ClickAt(410, 200, 3);
  EXPECT_EQ(NextLine(), "window down at 210,50") << "through the marker, in content coordinates";

  // The window manager moves the window: the badge attached to it comes along.
  xcb_window_t window = WindowNamed("Clicks");
  ASSERT_NE(window, 0u);
  uint32_t place[] = {500, 400};
  xcb_configure_window(probe, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
  Sync();
  EXPECT_EQ(NextLine(), "badge now at 550,430");
  EXPECT_TRUE(PixelBecomes(560, 440, 0xff0000));
  ClickAt(560, 440);
  EXPECT_EQ(NextLine(), "badge down at 560,440 button 1 clicks 1");

  RequestClose(window);
  EXPECT_EQ(NextLine(), "closed");
  EXPECT_EQ(NextLine(), "<end>");
  EXPECT_EQ(Exit(), 0) << Errors();
}

TEST_F(HostProgram, AnOverlayFollowsItsWindowWhenTheWindowManagerResizesIt) {
  Start({"--x11"}, "follow.rbs");
  ASSERT_EQ(NextLine(), "ready");
  EXPECT_TRUE(PixelBecomes(290, 110, 0xff0000)) << "the overlay's top right corner";
  // Without a compositing manager nothing blends: the overlay's clear pixels show black, not
  // the window below (what docs/windows.md tells users).
  EXPECT_EQ(RootPixel(150, 150), 0x000000u);
  xcb_window_t window = WindowNamed("Follow");
  ASSERT_NE(window, 0u);
  uint32_t place[] = {300, 200, 260, 180};
  xcb_configure_window(probe, window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       place);
  Sync();
  // The group moves the overlay, then the follower sizes it.
  EXPECT_EQ(NextLine(), "overlay now 200x150 at 300,200");
  EXPECT_EQ(NextLine(), "overlay now 260x180 at 300,200");
  EXPECT_TRUE(PixelBecomes(550, 210, 0xff0000)) << "the corner, where the new size puts it";
  EXPECT_TRUE(PixelBecomes(290, 110, 0x000000)) << "nothing left where it was";
  RequestClose(window);
  EXPECT_EQ(NextLine(), "closed at 300,200");
  EXPECT_EQ(Exit(), 0) << Errors();
}

TEST_F(HostProgram, TheOverlayExampleRunsOnADesktopUntilItsWindowIsClosed) {
  Start({"--x11"}, std::string(EXAMPLES) + "/overlay.rbs");
  std::string line;
  while ((line = NextLine()).rfind("events: ", 0) != 0) ASSERT_NE(line.front(), '<') << line;
  // The badge in the overlay's top right corner, left of its "7": red, premultiplied as drawn.
  auto reddish = [&] {
    uint32_t p = RootPixel(1091, 304);
    return (p >> 16) > 150 && ((p >> 8) & 0xff) < 60;
  };
  auto until = std::chrono::steady_clock::now() + kPatience;
  while (!reddish() && std::chrono::steady_clock::now() < until) Sync();
  EXPECT_TRUE(reddish()) << std::hex << RootPixel(1091, 304);
  xcb_window_t window = WindowNamed("Overlay");
  ASSERT_NE(window, 0u);
  RequestClose(window);
  EXPECT_EQ(NextLine(), "<end>");
  EXPECT_EQ(Exit(), 0) << Errors();
}

TEST_F(HostProgram, QuitEndsTheEventLoopWhileAWindowShows) {
  Start({"--x11"}, "quit.rbs");
  ASSERT_EQ(NextLine(), "ready");
  ClickAt(60, 60);
  EXPECT_EQ(NextLine(), "quitting");
  EXPECT_EQ(Exit(), 0) << Errors();
}

TEST_F(HostProgram, AnExceptionAHandlerLeavesEndsTheProgramAsAnUncaughtOne) {
  Start({"--x11"}, "failing.rbs");
  ASSERT_EQ(NextLine(), "ready");
  ClickAt(60, 60);
  EXPECT_EQ(Exit(), 1);
  EXPECT_NE(Errors().find("uncaught UnsupportedOperationException"), std::string::npos);
}

TEST_F(HostProgram, AnInterruptEndsTheEventLoopAndTheProgramEndsAsUsual) {
  Start({"--x11"}, "quit.rbs");
  ASSERT_EQ(NextLine(), "ready");
  kill(pid, SIGTERM);
  EXPECT_EQ(Exit(), 0) << Errors();
}

TEST_F(HostProgram, TheWindowServerIsChosenByOptionEnvironmentAndTheServersAnswer) {
  struct Case {
    std::vector<std::string> options;
    std::string environment;
    bool shownOnTheServer;
  };
  const Case kCases[] = {
      {{}, "", true},                 // a server answers
      {{"--headless"}, "", false},    // never connects
      {{}, "headless", false},        // as test runners choose
      {{"--x11"}, "headless", true},  // the option wins
      {{}, "x11", true},
      {{"--displays", "800x600"}, "", false},  // a layout of its own: headless
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.environment + " " + (c.options.empty() ? "" : c.options[0]));
    WindowsMade();
    Start(c.options, "brief.rbs", c.environment);
    EXPECT_EQ(NextLine(), "done");
    EXPECT_EQ(Exit(), 0) << Errors();
    close(out);
    out = -1;
    buffered.clear();
    EXPECT_EQ(WindowsMade(), c.shownOnTheServer);
  }
}

TEST_F(HostProgram, AskingForAnXServerThatIsNotThereOrWithDisplaysOfItsOwnIsRefused) {
  std::string nowhere = ":4093";
  Start({"--x11"}, "brief.rbs", "", &nowhere);
  EXPECT_EQ(NextLine(), "<end>");
  EXPECT_EQ(Exit(), 2);
  EXPECT_NE(Errors().find("--x11: no X server answers at :4093"), std::string::npos);
  close(out);
  Start({"--x11", "--displays", "800x600"}, "brief.rbs");
  EXPECT_EQ(Exit(), 2);
  EXPECT_NE(Errors().find("cannot go with --x11"), std::string::npos);
  close(out);
  Start({}, "brief.rbs", "wayland");
  EXPECT_EQ(Exit(), 2);
  EXPECT_NE(Errors().find("QOR_WINDOW_SERVER is headless or x11"), std::string::npos);
}

}  // namespace
