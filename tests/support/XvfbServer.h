// A private X server for one test program: Xvfb started on a free display number, stopped when
// the object goes. QOR_TEST_DISPLAY names a server to use instead (nothing is started then). The
// user's own $DISPLAY is never used: the tests click, grab and change gamma ramps.
//
// The server does not reset when its last client goes (-noreset): a test that connects, lets go
// and connects again finds it as it left it, and never meets a server in the middle of a reset.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class XvfbServer {
 public:
  // screen: Xvfb's -screen 0 argument, WIDTHxHEIGHTxDEPTH. frameBufferDir: a folder where the
  // server keeps its frame buffer as an XWD file (frameBufferFile()), the screen's pixels with
  // the software cursor drawn in, which GetImage leaves out.
  explicit XvfbServer(const char *screen = "1280x800x24", const char *frameBufferDir = nullptr) {
    if (const char *given = std::getenv("QOR_TEST_DISPLAY"); given && *given) {
      name_ = given;
      return;
    }
    if (frameBufferDir) frameBufferFile_ = std::string(frameBufferDir) + "/Xvfb_screen0";
    int ready[2];
    if (pipe(ready) != 0) return;
    // The command line is made before the fork: the child only execs.
    std::string fd = std::to_string(ready[1]);
    std::vector<const char *> argv = {"Xvfb",      "-displayfd", fd.c_str(), "-screen", "0",
                                      screen,      "-nolisten",  "tcp",      "+extension",
                                      "RANDR",     "-noreset"};
    if (frameBufferDir) argv.insert(argv.end(), {"-fbdir", frameBufferDir});
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      std::freopen("/dev/null", "w", stderr);
      execvp("Xvfb", const_cast<char *const *>(argv.data()));
      _exit(127);
    }
    close(ready[1]);
    if (pid_ < 0) {
      close(ready[0]);
      return;
    }
    // Xvfb writes the display number once it accepts clients.
    char number[16] = "";
    ssize_t n = 0, got;
    while (n < ssize_t(sizeof number) - 1 && (got = read(ready[0], number + n, 1)) == 1 &&
           number[n] != '\n')
      ++n;
    close(ready[0]);
    if (n > 0) name_ = ":" + std::string(number, size_t(n));
  }
  ~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  XvfbServer(const XvfbServer &) = delete;
  XvfbServer &operator=(const XvfbServer &) = delete;

  // The display name (":3"), empty when no server could be started.
  const std::string &name() const { return name_; }
  // The frame buffer's XWD file, empty when none was asked for or the server is not ours.
  const std::string &frameBufferFile() const { return frameBufferFile_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string frameBufferFile_;
};
