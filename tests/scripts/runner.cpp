// Runs one host-language script with qorhost and compares what it does with the expectations
// written in its comments:
//
//   ' expect: TEXT          the next line the program prints (in order; all of stdout)
//   ' expect line: TEXT     a line the program prints among others (in order; the rest of
//                           stdout is not compared)
//   ' expect error: TEXT    qorhost fails and its error output contains TEXT
//   ' expect exit: N        the exit status (default 0; 1 with "expect error" unless given)
//   ' command: check        run "qorhost check" instead of "qorhost run"
//   ' command: run OPTIONS  run "qorhost run OPTIONS" (e.g. --displays LAYOUT)
//   ' command: api ARGS     run "qorhost api ARGS" (the script only holds the expectations)
//   ' args: A B             arguments after the script
//   ' program: PATH         run this program (relative to the script's folder) instead of the
//                           script itself, which then only holds the expectations
//   ' modules: libX.so      a further module to load, from qorhost's folder
//   ' leaks: expected       the program leaks on purpose (the sanitizer's leak check is off)
//   ' requires: PATH        skip the script (exit status 77) when PATH does not exist
//
// Programs run with --check-leaks, so every script also checks that nothing is left alive, and
// with QOR_WINDOW_SERVER=headless, so that they never show windows on the caller's desktop (a
// script says "command: run --x11" to show them on the X server at $DISPLAY).
//   script_runner QORHOST SCRIPT.rbs
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

constexpr int kTimeoutSeconds = 60;
constexpr int kSkipped = 77;  // CTest's SKIP_RETURN_CODE for these tests

struct Expectations {
  std::vector<std::string> out;
  std::vector<std::string> someLines;
  std::vector<std::string> errors;
  int exit = -1;
  std::string command = "run";
  std::vector<std::string> args;
  std::vector<std::string> modules;
  std::string program;
  std::vector<std::string> requires_;
  bool leaks = false;
};

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

Expectations Read(const std::string &path) {
  Expectations x;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t q = line.find('\'');
    if (q == std::string::npos) continue;
    std::string c = line.substr(q + 1);
    size_t b = c.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    c = c.substr(b);
    auto take = [&](const char *key, std::string &value) {
      std::string k = key;
      if (c.rfind(k, 0) != 0) return false;
      value = c.substr(k.size());
      if (!value.empty() && value[0] == ' ') value = value.substr(1);
      if (!value.empty() && value.back() == '\r') value.pop_back();
      return true;
    };
    std::string v;
    if (take("expect error:", v))
      x.errors.push_back(Trim(v));
    else if (take("expect exit:", v))
      x.exit = std::stoi(v);
    else if (take("expect:", v))
      x.out.push_back(v);
    else if (take("expect line:", v))
      x.someLines.push_back(v);
    else if (take("program:", v))
      x.program = Trim(v);
    else if (take("requires:", v))
      x.requires_.push_back(Trim(v));
    else if (take("command:", v))
      x.command = Trim(v);
    else if (take("modules:", v))
      x.modules.push_back(Trim(v));
    else if (take("leaks:", v))
      x.leaks = Trim(v) == "expected";
    else if (take("args:", v)) {
      std::istringstream ss(v);
      std::string a;
      while (ss >> a) x.args.push_back(a);
    }
  }
  if (x.exit < 0) x.exit = x.errors.empty() ? 0 : (x.command == "check" ? 2 : 1);
  return x;
}

std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream ss(text);
  std::string l;
  while (std::getline(ss, l)) lines.push_back(l);
  return lines;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: script_runner QORHOST SCRIPT.rbs\n");
    return 2;
  }
  std::string qorhost = argv[1], script = argv[2];
  Expectations x = Read(script);
  for (auto &path : x.requires_)
    if (access(path.c_str(), F_OK) != 0) {
      std::printf("skipped: %s is missing\n", path.c_str());
      return kSkipped;
    }

  std::vector<std::string> cmd = {qorhost};
  {
    std::istringstream words(x.command);
    std::string w;
    while (words >> w) cmd.push_back(w);
  }
  bool api = cmd.size() > 1 && cmd[1] == "api";
  if (cmd.size() > 1 && cmd[1] == "run") cmd.push_back("--check-leaks");
  std::string dir = qorhost.substr(0, qorhost.rfind('/') + 1);
  for (auto &m : x.modules) {
    cmd.push_back("--load");
    cmd.push_back(dir + m);
  }
  if (!api)
    cmd.push_back(x.program.empty() ? script : script.substr(0, script.rfind('/') + 1) + x.program);
  for (auto &a : x.args) cmd.push_back(a);
  std::vector<char *> argvv;
  for (auto &c : cmd) argvv.push_back(c.data());
  argvv.push_back(nullptr);

  char outPath[] = "/tmp/qorscript-out-XXXXXX", errPath[] = "/tmp/qorscript-err-XXXXXX";
  int outFd = mkstemp(outPath), errFd = mkstemp(errPath);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  posix_spawn_file_actions_adddup2(&fa, errFd, 2);
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    std::string kv = *e;
    if (x.leaks && kv.rfind("ASAN_OPTIONS=", 0) == 0) continue;
    if (kv.rfind("QOR_WINDOW_SERVER=", 0) == 0) continue;
    env.push_back(kv);
  }
  env.push_back("QOR_WINDOW_SERVER=headless");
  if (x.leaks) {
    const char *asan = getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "detect_leaks=0");
  }
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, qorhost.c_str(), &fa, nullptr, argvv.data(), envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", qorhost.c_str());
    return 1;
  }
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  bool timedOut = false;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(outFd);
  close(errFd);
  std::string out = Slurp(outPath), err = Slurp(errPath);
  unlink(outPath);
  unlink(errPath);

  bool ok = true;
  auto fail = [&](const std::string &why) {
    std::fprintf(stderr, "%s: %s\n", script.c_str(), why.c_str());
    ok = false;
  };
  if (timedOut) fail("did not finish in " + std::to_string(kTimeoutSeconds) + " s");
  int code =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (code != x.exit)
    fail("exit status " + std::to_string(code) + ", expected " + std::to_string(x.exit));
  std::vector<std::string> got = Lines(out);
  size_t next = 0;
  for (auto &e : x.someLines) {
    while (next < got.size() && got[next] != e) ++next;
    if (next == got.size()) {
      fail("output lacks the line \"" + e + "\" (after the lines expected before it)");
      break;
    }
    ++next;
  }
  for (size_t i = 0; x.someLines.empty() && i < std::max(got.size(), x.out.size()); ++i) {
    std::string g = i < got.size() ? got[i] : "<nothing>";
    std::string e = i < x.out.size() ? x.out[i] : "<nothing>";
    if (g != e) {
      fail("output line " + std::to_string(i + 1) + ": got \"" + g + "\", expected \"" + e + "\"");
      break;
    }
  }
  for (auto &e : x.errors)
    if (err.find(e) == std::string::npos) fail("error output lacks \"" + e + "\"");
  if (!ok) std::fprintf(stderr, "--- stdout\n%s--- stderr\n%s", out.c_str(), err.c_str());
  return ok ? 0 : 1;
}
