// qorhost: runs host-language programs against the plug-in modules.
//
//   qorhost run [--modules DIR] [--load MODULE]... [--check-leaks] [--x11 | --headless]
//       [--displays LAYOUT] FILE.rbs [ARGS...]
//   qorhost check [--modules DIR] FILE.rbs
//   qorhost api [--modules DIR] [--markdown] [-o FILE] [CLASS]
//   qorhost --version [--modules DIR]
//   qorhost help [COMMAND], qorhost --help, qorhost COMMAND --help
//
// The modules come from --modules, else QORHOST_MODULES, else beside the executable (the build
// tree), else the installed tree's lib/qorcg/modules relative to the executable.
//
// The windows show on the X server at $DISPLAY with --x11 (or QOR_WINDOW_SERVER=x11), only in
// memory with --headless (QOR_WINDOW_SERVER=headless); by default on the X server when one
// answers and no --displays layout is given. On an X server the program goes on as an
// application once its code ends, handling events while a window shows, until the last one
// closes, the program calls Quit, or an interrupt (SIGINT, SIGTERM) comes.
//
// Exit status: 0 success; 1 an uncaught exception, a leak, or a failure of the host; 2 a program
// that does not compile, or a wrong command line.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ApiReference.h"
#include "basic/Interp.h"
#include "basic/RuntimeHost.h"
#include "qorruntime/Runtime.h"
#include "quartz/CGDisplay.h"
#include "x11/QorDesktop.h"

namespace {

const char *kModules[] = {"libqorcg.so", "libqorcf.so"};

enum class WindowServer { Chosen, Headless, X11 };  // Chosen: by whether an X server answers

struct Options {
  std::string command;
  std::string modulesDir;
  bool checkLeaks = false;
  bool markdown = false;
  std::string output;
  std::string file;
  std::vector<std::string> args;
  std::vector<std::string> extraModules;  // --load: further modules, after the two standard ones
  WindowServer windowServer = WindowServer::Chosen;
  bool displaysGiven = false;
};

// One command's usage: its synopsis, what it does, and a line per option.
struct CommandHelp {
  const char *name;
  const char *synopsis;
  const char *about;
  std::vector<std::pair<const char *, const char *>> options;
};

const char *const kModulesOption = "--modules DIR";
const char *const kModulesAbout =
    "load the modules from DIR (else $QORHOST_MODULES, else beside qorhost, else the installed "
    "tree's lib/qorcg/modules)";
const char *const kLoadOption = "--load MODULE";
const char *const kLoadAbout = "load one more module after the standard ones (repeatable)";

const std::vector<CommandHelp> &Commands() {
  static const std::vector<CommandHelp> commands = {
      {"run",
       "qorhost run [--modules DIR] [--load MODULE]... [--check-leaks] [--x11 | --headless]\n"
       "            [--displays LAYOUT] FILE.rbs [ARGS...]",
       "Runs a host-language program; ARGS reach it through Args. Exits 0 on success, 1 after "
       "an uncaught exception or a leak, 2 when the program does not compile.",
       {{kModulesOption, kModulesAbout},
        {kLoadOption, kLoadAbout},
        {"--check-leaks",
         "fail (exit 1), naming what is left, when objects, strings, memory blocks or platform "
         "references are still alive at the end"},
        {"--x11",
         "show the windows on the X server at $DISPLAY (exit 2 when none answers); the default "
         "when one answers, unless $QOR_WINDOW_SERVER says headless"},
        {"--headless",
         "keep the windows in memory only, never connecting to an X server"},
        {"--displays LAYOUT",
         "the headless displays, WIDTHxHEIGHT[@HZ][+LEFT+TOP],... (the first is the main one); "
         "not with --x11"}}},
      {"check",
       "qorhost check [--modules DIR] [--load MODULE]... FILE.rbs",
       "Parses a program and checks its names and calls against the declarations, without "
       "running it. Exits 0 when it compiles, 2 when it does not.",
       {{kModulesOption, kModulesAbout}, {kLoadOption, kLoadAbout}}},
      {"api",
       "qorhost api [--modules DIR] [--load MODULE]... [--markdown] [-o FILE] [CLASS]",
       "Lists every class, property, method, event, global method and constant the host and "
       "the modules register, with its declaration; with CLASS, that class alone.",
       {{kModulesOption, kModulesAbout},
        {kLoadOption, kLoadAbout},
        {"--markdown", "write the reference page (docs/api.md) in place of plain lines"},
        {"-o FILE, --output FILE", "write to FILE (replaced whole) in place of the output"}}},
      {"version",
       "qorhost --version [--modules DIR]",
       "Prints qorhost's version, the runtime's, and the version each module announces when it "
       "loads. Exits 1 when a module cannot be loaded.",
       {{kModulesOption, kModulesAbout}}},
      {"help",
       "qorhost help [COMMAND]\nqorhost --help",
       "Prints the usage of every command, or of one (run, check, api, version) with its "
       "options.",
       {}},
  };
  return commands;
}

const CommandHelp *FindCommand(const std::string &name) {
  for (const CommandHelp &c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

// Continuation lines of a synopsis line up under the first one's text.
std::string Synopses(const char *lead) {
  std::string text;
  for (const CommandHelp &c : Commands()) {
    std::string synopsis = c.synopsis;
    size_t at = 0;
    while (at < synopsis.size()) {
      size_t end = synopsis.find('\n', at);
      if (end == std::string::npos) end = synopsis.size();
      text += (text.empty() ? std::string(lead) : std::string(std::strlen(lead), ' ')) +
              synopsis.substr(at, end - at) + "\n";
      at = end + 1;
    }
  }
  return text;
}

int Usage(const char *why) {
  if (why) std::fprintf(stderr, "qorhost: %s\n", why);
  std::fprintf(stderr, "%s", Synopses("usage: ").c_str());
  return 2;
}

// Words filled into lines of at most `width` characters.
std::string Filled(const std::string &text, size_t width) {
  std::istringstream words(text);
  std::string out, line, word;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    } else if (!line.empty()) {
      line += ' ';
    }
    line += word;
  }
  return out + line;
}

// Help goes to the output and succeeds; an unknown topic is a wrong command line.
int Help(const std::string &topic) {
  if (topic.empty()) {
    std::printf(
        "%s\nqorhost runs host-language programs against the plug-in modules.\n"
        "`qorhost help COMMAND` gives a command's options.\n",
        Synopses("usage: ").c_str());
    return 0;
  }
  const CommandHelp *c = FindCommand(topic);
  if (!c) {
    std::fprintf(stderr, "qorhost: no help on %s (commands: run, check, api, version, help)\n",
                 topic.c_str());
    return 2;
  }
  std::string synopsis = c->synopsis;
  for (size_t nl = synopsis.find('\n'); nl != std::string::npos; nl = synopsis.find('\n', nl + 1))
    synopsis.insert(nl + 1, "       ");
  std::printf("usage: %s\n\n%s\n", synopsis.c_str(), Filled(c->about, 78).c_str());
  if (!c->options.empty()) std::printf("\noptions:\n");
  for (const auto &[option, about] : c->options) {
    std::string lines = Filled(about, 78 - 27);
    for (size_t nl = lines.find('\n'); nl != std::string::npos; nl = lines.find('\n', nl + 1))
      lines.insert(nl + 1, 27, ' ');
    std::printf("  %-24s %s\n", option, lines.c_str());
  }
  return 0;
}

std::string ModulesDir(const Options &o) {
  if (!o.modulesDir.empty()) return o.modulesDir;
  if (const char *env = std::getenv("QORHOST_MODULES"); env && *env) return env;
  namespace fs = std::filesystem;
  fs::path exeDir = fs::path(qorrt::Runtime::besideExecutable("x")).parent_path();
  std::error_code ec;
  if (fs::exists(exeDir / kModules[0], ec)) return exeDir.string();
  return (exeDir / QORHOST_MODULES_FROM_BINDIR).lexically_normal().string();
}

// Loads both modules; a module that cannot be loaded is reported and the rest goes on.
bool LoadModules(qorrt::Runtime &rt, const Options &o, bool quietMissing) {
  std::string dir = ModulesDir(o);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  bool ok = true;
  for (const char *m : kModules) {
    std::string path = dir + m;
    try {
      rt.load(path);
    } catch (qorrt::Error &e) {
      ok = false;
      if (!quietMissing)
        std::fprintf(stderr, "qorhost: cannot load %s: %s\n", path.c_str(), e.what());
    }
  }
  for (const std::string &path : o.extraModules) {
    try {
      rt.load(path);
    } catch (qorrt::Error &e) {
      ok = false;
      std::fprintf(stderr, "qorhost: cannot load %s: %s\n", path.c_str(), e.what());
    }
  }
  return ok;
}

bool ReadFile(const std::string &path, std::string &text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

// Writes through a temporary file renamed into place, so a failure leaves no partial output.
bool WriteAtomically(const std::string &path, const std::string &text) {
  std::string tmp = path + ".tmp-qorhost";
  std::FILE *f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

void PrintDiagnostics(const qorbasic::Program &prog) {
  auto list = prog.diags.list;
  std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
    if (a.loc.file != b.loc.file) return a.loc.file < b.loc.file;
    if (a.loc.line != b.loc.line) return a.loc.line < b.loc.line;
    return a.loc.column < b.loc.column;
  });
  for (const auto &d : list) std::fprintf(stderr, "%s\n", prog.diags.format(d).c_str());
}

// Whatever the program still holds when it ends: instances of classes written in host code.
std::string ScriptLeaks(const qorbasic::Program &prog) {
  std::string report;
  for (const auto &cls : prog.classes)
    if (cls->script && cls->live > 0)
      report += "  " + std::to_string(cls->live) + " " + cls->name +
                (cls->live == 1 ? " object\n" : " objects\n");
  return report;
}

// The host's caches grow with the names a program uses, never with how often it runs.
std::string HostCacheGrowth(const qorbasic::RuntimeHost &host, const std::string &text) {
  size_t held = host.cachedEntries(), limit = host.cacheLimit(text);
  if (held <= limit) return "";
  return "  " + std::to_string(held) + " entries in the host's call caches, more than the " +
         std::to_string(limit) + " the program's names can need: a cache grows with calls\n";
}

// Connects the window server to the X server as chosen; false (said on stderr) when --x11 finds
// none.
bool ConnectWindowServer(const Options &o) {
  if (o.windowServer == WindowServer::Headless) return true;
  if (o.windowServer == WindowServer::Chosen) {
    if (!o.displaysGiven && QorDesktopReachable(nullptr)) QorConnectDesktop(nullptr);
    return true;
  }
  if (QorConnectDesktop(nullptr) == noErr) return true;
  const char *display = std::getenv("DISPLAY");
  std::string at = display && *display ? display : "$DISPLAY (not set)";
  if (!QorDesktopReachable(nullptr))
    std::fprintf(stderr, "qorhost: --x11: no X server answers at %s\n", at.c_str());
  else
    std::fprintf(stderr,
                 "qorhost: --x11: the displays have a layout of their own (QOR_DISPLAYS)\n");
  return false;
}

volatile sig_atomic_t gInterrupted = 0;
constexpr int kInterruptCheckMilliseconds = 250;

void NoteInterrupt(int) { gInterrupted = 1; }

// While the event loop runs, an interrupt ends it as the last window closing does, so that what
// the program changed on the X server is put back; a second one ends the process at once.
struct InterruptsEndTheLoop {
  struct sigaction previousInt {};
  struct sigaction previousTerm {};
  InterruptsEndTheLoop() {
    struct sigaction a {};
    a.sa_handler = NoteInterrupt;
    a.sa_flags = SA_RESETHAND;  // no SA_RESTART: the wait for X events returns
    sigemptyset(&a.sa_mask);
    sigaction(SIGINT, &a, &previousInt);
    sigaction(SIGTERM, &a, &previousTerm);
  }
  ~InterruptsEndTheLoop() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
  }
};

int RunOrCheck(const Options &o) {
  std::string text;
  if (!ReadFile(o.file, text)) {
    std::fprintf(stderr, "qorhost: cannot read %s\n", o.file.c_str());
    return 2;
  }
  // The X server gets back what the program changed there (its windows go) once the runtime
  // has ended, before the process's exit.
  struct DisconnectAtEnd {
    ~DisconnectAtEnd() { QorDisconnectDesktop(); }
  } disconnectAtEnd;
  qorrt::Runtime rt;
  rt.setLeakMode(o.checkLeaks);
  LoadModules(rt, o, false);
  int rc = 0;
  std::string leaks;
  {
    qorbasic::RuntimeHost host(rt);
    auto prog = std::make_unique<qorbasic::Program>();
    if (!qorbasic::Compile(*prog, host, {{o.file, text}})) {
      PrintDiagnostics(*prog);
      return 2;
    }
    if (o.command == "check") return 0;
    if (!ConnectWindowServer(o)) return 2;
    {
      qorbasic::Interp interp(*prog, host, stdout);
      interp.args = o.args;
      interp.args.insert(interp.args.begin(), o.file);
      // On a desktop the program goes on as an application: its windows' events are handled
      // until the last one closes or it quits.
      auto eventLoop = [&] {
        if (!QorDesktopConnected()) return;
        InterruptsEndTheLoop interrupts;
        // The wait is bounded: an interrupt that comes just before it, or in another thread,
        // is seen by the next turn.
        while (!gInterrupted && rt.applicationRunning()) {
          rt.runApplicationEvents(kInterruptCheckMilliseconds);
          host.rethrowPending();
        }
      };
      rc = interp.run(stderr, eventLoop);
    }
    if (o.checkLeaks) {
      leaks = ScriptLeaks(*prog) + HostCacheGrowth(host, text);
      if (host.wrappersAlive())
        leaks += "  " + std::to_string(host.wrappersAlive()) +
                 " host objects still held by the program\n";
    }
  }
  try {
    rt.shutdown();
  } catch (qorrt::LeakError &e) {
    leaks += e.what();
    if (!leaks.empty() && leaks.back() != '\n') leaks += '\n';
  } catch (qorrt::Error &e) {
    std::fprintf(stderr, "qorhost: %s\n", e.what());
    return 1;
  }
  if (o.checkLeaks && !leaks.empty()) {
    std::fprintf(stderr, "qorhost: leaks after %s:\n%s", o.file.c_str(), leaks.c_str());
    return 1;
  }
  return rc;
}

int Api(const Options &o) {
  qorrt::Runtime rt;
  LoadModules(rt, o, false);
  const qorrt::Class *only = nullptr;
  if (!o.file.empty() && !(only = rt.findClass(o.file))) {
    std::fprintf(stderr, "qorhost: no class %s\n", o.file.c_str());
    return 1;
  }
  std::string out = o.markdown ? MarkdownApi(rt, only) : PlainApi(rt, only);
  if (!o.output.empty()) {
    if (!WriteAtomically(o.output, out)) {
      std::fprintf(stderr, "qorhost: cannot write %s\n", o.output.c_str());
      return 1;
    }
    return 0;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// The runtime's version and the version each module announces when it loads.
int Version(const Options &o) {
  std::printf("qorhost %s\nruntime %s\n", QORHOST_VERSION, qorrt::Runtime::version());
  std::string dir = ModulesDir(o);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  int rc = 0;
  qorrt::Runtime rt;
  for (const char *m : kModules) {
    try {
      rt.load(dir + m);
      std::printf("%s plug-in version %d\n", m, static_cast<int>(rt.pluginVersion()));
    } catch (qorrt::Error &e) {
      std::fprintf(stderr, "qorhost: %s\n", e.what());
      rc = 1;
    }
  }
  return rc;
}

struct ThreadJob {
  Options *options;
  int rc = 0;
};

void *RunJob(void *p) {
  auto *job = static_cast<ThreadJob *>(p);
  try {
    job->rc = job->options->command == "api" ? Api(*job->options) : RunOrCheck(*job->options);
  } catch (std::exception &e) {
    std::fflush(stdout);
    std::fprintf(stderr, "qorhost: %s\n", e.what());
    job->rc = 1;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage(nullptr);
  Options o;
  o.command = argv[1];
  if (o.command == "--help" || o.command == "-h") {
    if (argc != 2) return Usage("--help takes nothing after it");
    return Help("");
  }
  if (o.command == "help") {
    if (argc > 3) return Usage("help takes one command");
    return Help(argc == 3 ? argv[2] : "");
  }
  if (o.command == "--version" || o.command == "version") {
    if (argc == 4 && std::strcmp(argv[2], "--modules") == 0)
      o.modulesDir = argv[3];
    else if (argc != 2)
      return Usage("--version takes only --modules DIR");
    return Version(o);
  }
  if (o.command != "run" && o.command != "check" && o.command != "api")
    return Usage(("unknown command " + o.command).c_str());
  int i = 2;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h")
      return Help(o.command);
    else if (a == "--modules" && i + 1 < argc)
      o.modulesDir = argv[++i];
    else if (a == "--load" && i + 1 < argc)
      o.extraModules.push_back(argv[++i]);
    else if (a == "--check-leaks" && o.command == "run")
      o.checkLeaks = true;
    else if (a == "--displays" && o.command == "run" && i + 1 < argc) {
      // The layout is read by the display services alone (WIDTHxHEIGHT[@HZ][+LEFT+TOP],...).
      if (QorConfigureDisplays(argv[++i]) != kCGErrorSuccess)
        return Usage("a --displays layout reads WIDTHxHEIGHT[@HZ][+LEFT+TOP],... (see docs)");
      o.displaysGiven = true;
    }
    else if (a == "--x11" && o.command == "run")
      o.windowServer = WindowServer::X11;
    else if (a == "--headless" && o.command == "run")
      o.windowServer = WindowServer::Headless;
    else if (a == "--markdown" && o.command == "api")
      o.markdown = true;
    else if ((a == "-o" || a == "--output") && o.command == "api" && i + 1 < argc)
      o.output = argv[++i];
    else if (a.rfind("--", 0) == 0)
      return Usage(("unknown option " + a).c_str());
    else
      break;
  }
  if (i < argc) o.file = argv[i++];
  for (; i < argc; ++i) o.args.push_back(argv[i]);
  if (o.command != "api" && o.file.empty()) return Usage("no program file given");
  if (o.command == "check" && !o.args.empty()) return Usage("check takes one file");
  if (o.command == "run" && o.windowServer == WindowServer::Chosen) {
    // The environment chooses as the options do (test runners keep to memory with it).
    const char *env = std::getenv("QOR_WINDOW_SERVER");
    std::string chosen = env ? env : "";
    if (chosen == "x11")
      o.windowServer = WindowServer::X11;
    else if (chosen == "headless")
      o.windowServer = WindowServer::Headless;
    else if (!chosen.empty())
      return Usage("QOR_WINDOW_SERVER is headless or x11");
  }
  if (o.windowServer == WindowServer::X11 && o.displaysGiven)
    return Usage("--displays lays out displays in memory: it cannot go with --x11");

  // Programs recurse on the interpreter's own stack: give it room.
  ThreadJob job{&o};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(512) << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, RunJob, &job) != 0) {
    RunJob(&job);
  } else {
    // Interrupts go to the program's thread, where they end the wait for X events.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
    pthread_join(thread, nullptr);
  }
  pthread_attr_destroy(&attr);
  std::fflush(stdout);
  return job.rc;
}
