// PostScript to PDF through Ghostscript's pdfwrite, run as a child process: Ghostscript has one
// interpreter per process and no way to stop a looping program from inside, so only a child
// under limits can be stopped, and a crash of it cannot take the host down.
//
// The child (-dSAFER) starts in an empty folder of its own with a clean environment, no
// descriptor of ours but its standard input (a socket we feed the program into) and its
// standard output and error (one pipe, its messages), its own process group, and death with us.
// The PDF goes to a FIFO in the folder; a prologue given on the command line opens a second
// FIFO, the page channel, on which the page device's EndPage procedure reports every page with
// this conversion's token. When the prologue reports that it is ready, both FIFOs are unlinked
// before one byte of the program is sent, so the program can open neither: it cannot write into
// the PDF stream or forge a page report (its own output, %stdout included, ends up as messages).
// One poll loop moves everything: program bytes in as the child reads them, PDF bytes out to
// the consumer, messages and page reports to the callbacks, so no pipe can fill and deadlock.
#include "quartz/CGPSConverter.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "corefoundation/CFDictionary.h"
#include "corefoundation/CFNumber.h"
#include "corefoundation/CFString.h"
#include "corefoundation/Holders.h"

namespace qor {
namespace {

constexpr const char *kLayer = "quartz PostScript converter";

// Progress is reported at least this often, in bytes of the program sent.
constexpr size_t kProgressInputBytes = 64 * 1024;
// A message longer than this is passed on in pieces of this size.
constexpr size_t kMessagePieceBytes = 4096;
// A page report is short; a longer line on the page channel is not ours.
constexpr size_t kPageReportBytes = 256;
constexpr size_t kReadChunkBytes = 64 * 1024;
// The only places Ghostscript is taken from: never a path from the environment or the caller.
constexpr const char *kGhostscriptPaths[] = {"/usr/bin/gs", "/usr/local/bin/gs", "/bin/gs"};

struct PSConverter : RefObject {
  static constexpr CFTypeID kType = kTypePSConverter;
  PSConverter() : RefObject(kType) {}
  ~PSConverter() override {
    if (callbacks.releaseInfo) callbacks.releaseInfo(info);
  }
  const char *typeName() const override { return "CGPSConverter"; }

  void *info = nullptr;
  CGPSConverterCallbacks callbacks = {};
  HeldRef options;
  bool converting = false;
  bool abortRequested = false;
  pid_t runningGroup = 0;  // the child's process group while one runs
};

PSConverter *ConverterFor(CGPSConverterRef ref) {
  PSConverter *converter = LookupAs<PSConverter>(ref);
  if (!converter && ref) Refuse(kLayer, "not a PostScript converter");
  return converter;
}

// ---- limits ----

struct Limits {
  double addressSpaceBytes = kQorPSConverterMaxAddressSpaceBytes;
  double cpuSeconds = kQorPSConverterMaxCPUSeconds;
  double wallClockSeconds = kQorPSConverterMaxWallClockSeconds;
  double pdfBytes = kQorPSConverterMaxPDFBytes;
  double messageBytes = kQorPSConverterMaxMessageBytes;

  // Lowers each limit to a positive number the options give under its key.
  void lowerBy(CFDictionaryRef options) {
    if (!options || CFGetTypeID(options) != CFDictionaryGetTypeID()) return;
    lower(options, kQorPSConverterMaxAddressSpaceKey, addressSpaceBytes);
    lower(options, kQorPSConverterMaxCPUSecondsKey, cpuSeconds);
    lower(options, kQorPSConverterMaxWallClockSecondsKey, wallClockSeconds);
    lower(options, kQorPSConverterMaxPDFBytesKey, pdfBytes);
    lower(options, kQorPSConverterMaxMessageBytesKey, messageBytes);
  }

 private:
  static void lower(CFDictionaryRef options, const char *key, double &limit) {
    CFTypeRef value = CFDictionaryGetValue(options, QorCFStringMakeConstant(key));
    double number = 0;
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID() ||
        !CFNumberGetValue(value, kCFNumberDoubleType, &number))
      return;
    if (std::isfinite(number) && number > 0 && number < limit) limit = number;
  }
};

// ---- the input ----

// What the child is fed: the program's bytes, and for EPS the page it is drawn on.
struct Program {
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  bool encapsulated = false;
  double left = 0, bottom = 0, right = 0, top = 0;  // the EPS bounding box
};

uint32_t LittleEndian32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// bounding-box = "%%BoundingBox:" number number number number   (or "%%HiResBoundingBox:")
// Numbers are PostScript's plain decimals; "(atend)" and anything unreadable give false.
bool ReadBoundingBox(std::string_view line, std::string_view keyword, Program &program) {
  if (line.substr(0, keyword.size()) != keyword) return false;
  std::string text(line.substr(keyword.size()));
  double box[4];
  const char *at = text.c_str();
  for (double &value : box) {
    char *end = nullptr;
    value = std::strtod(at, &end);
    if (end == at || !std::isfinite(value)) return false;
    at = end;
  }
  // A page of at most 200 inches a side, as PDF allows.
  constexpr double kLargestSide = 14400;
  if (!(box[2] > box[0] && box[3] > box[1]) || box[2] - box[0] > kLargestSide ||
      box[3] - box[1] > kLargestSide)
    return false;
  program.left = box[0], program.bottom = box[1], program.right = box[2], program.top = box[3];
  return true;
}

// Scans one run of DSC comment lines for the bounding box, the high-resolution one preferred;
// the last of each kind wins, as a trailer's (atend) value does.
bool ScanBoundingBox(std::string_view text, Program &program) {
  bool found = false, hiRes = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (ReadBoundingBox(line, "%%HiResBoundingBox:", program)) {
      found = hiRes = true;
    } else if (!hiRes && ReadBoundingBox(line, "%%BoundingBox:", program)) {
      found = true;
    }
    at = end + 1;
  }
  return found;
}

// eps = dos-header? "%!PS-Adobe-" version " EPSF-" version ...
// dos-header = C5 D0 D3 C6, offset (32-bit little-endian), length, ...: the PostScript section
// is taken alone. Anything else is plain PostScript on the default page.
Program ReadProgram(const uint8_t *bytes, size_t size) {
  Program program{bytes, size};
  constexpr size_t kDOSHeaderBytes = 30;
  if (size >= kDOSHeaderBytes && bytes[0] == 0xC5 && bytes[1] == 0xD0 && bytes[2] == 0xD3 &&
      bytes[3] == 0xC6) {
    uint32_t offset = LittleEndian32(bytes + 4), length = LittleEndian32(bytes + 8);
    if (offset >= kDOSHeaderBytes && offset <= size && length <= size - offset) {
      program.bytes = bytes + offset;
      program.size = length;
    }
  }
  std::string_view text(reinterpret_cast<const char *>(program.bytes), program.size);
  size_t firstLineEnd = text.find_first_of("\r\n");
  std::string_view first = text.substr(0, firstLineEnd);
  if (first.substr(0, 11) != "%!PS-Adobe-" || first.find(" EPSF-") == std::string_view::npos)
    return program;
  // The header comments, and the trailer where an (atend) box is given.
  constexpr size_t kHeaderScanBytes = 64 * 1024, kTrailerScanBytes = 64 * 1024;
  bool found = ScanBoundingBox(text.substr(0, kHeaderScanBytes), program);
  if (text.size() > kHeaderScanBytes)
    found = ScanBoundingBox(text.substr(text.size() - std::min(text.size(), kTrailerScanBytes)),
                            program) ||
            found;
  program.encapsulated = found;
  return program;
}

// ---- the working folder ----

// Removes what the child left in the folder (it makes no deeper folders; a few levels are
// cleared all the same), never following a link.
void RemoveContents(int folder, int depth) {
  DIR *listing = fdopendir(dup(folder));
  if (!listing) return;
  while (dirent *entry = readdir(listing)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    if (unlinkat(folder, entry->d_name, 0) == 0) continue;
    if (depth > 0 && (errno == EISDIR || errno == EPERM)) {
      int inner = openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) {
        RemoveContents(inner, depth - 1);
        close(inner);
      }
      unlinkat(folder, entry->d_name, AT_REMOVEDIR);
    }
  }
  closedir(listing);
}

struct WorkFolder {
  std::string path;
  ~WorkFolder() {
    if (path.empty()) return;
    int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
      RemoveContents(folder, 4);
      close(folder);
    }
    rmdir(path.c_str());
  }
  bool make() {
    // The host's TMPDIR if it is a plain absolute path (it ends up inside PostScript strings and
    // Ghostscript's file names, where other characters have meanings), else /tmp.
    const char *base = getenv("TMPDIR");
    if (!base || base[0] != '/' ||
        std::string_view(base).find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-") !=
            std::string_view::npos)
      base = "/tmp";
    std::string pattern = std::string(base) + "/qorps.XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    path = pattern;
    return true;
  }
};

// ---- descriptors and the child ----

struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(Descriptor &&other) noexcept {
    reset(std::exchange(other.fd, -1));
    return *this;
  }
  ~Descriptor() { reset(); }
  void reset(int f = -1) {
    if (fd >= 0) close(fd);
    fd = f;
  }
};

struct Child {
  pid_t pid = 0;
  Descriptor exited;  // a pidfd, readable once the child has ended; -1 where the kernel has none
  bool reaped = false;
  bool statusKnown = false;
  int status = 0;

  void killGroup() {
    if (pid > 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
  }
  // Whether the child has ended, leaving it unreaped.
  bool hasEnded() {
    if (reaped) return true;
    siginfo_t info = {};
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid == pid;
  }
  void reap() {
    while (!reaped) {
      pid_t got = waitpid(pid, &status, 0);
      if (got == pid) statusKnown = true;
      // ECHILD: the host reaps its children itself; the outcome is then unknown, not success.
      if (got == pid || (got < 0 && errno != EINTR)) reaped = true;
    }
  }
  bool succeeded() const { return statusKnown && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  ~Child() {
    if (pid <= 0 || reaped) return;
    killGroup();
    reap();
  }
};

std::string RandomToken() {
  uint8_t random[16];
  size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n > 0)
      got += size_t(n);
    else if (errno != EINTR)
      break;
  }
  if (got < sizeof random) return {};
  std::string token;
  char hex[3];
  for (uint8_t byte : random) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    token += hex;
  }
  return token;
}

// The prologue: the page channel, an EndPage procedure that reports each page shown on it (the
// program's own EndPage, should it set one, is chained in front: a page is reported when the
// procedure says it is output), the EPS page, and the ready report. Every name the procedures
// use is bound when they are made (//), so the program cannot change what they call, and they
// are execute-only, so it cannot read the channel or the token out of them.
std::string Prologue(const std::string &pagesPath, const std::string &token,
                     const Program &program) {
  std::string text =
      "/QorPages (" + pagesPath + ") (w) file def /QorToken (" + token +
      ") def /QorNumber 64 string def "
      // - QorReport -: writes "<token> E <width> <height>" for the current page.
      "/QorReport { //QorPages //QorToken //writestring //QorPages ( E ) //writestring "
      "//currentpagedevice //exec /PageSize //get //aload //pop "
      "//exch //QorNumber //cvs //QorPages //exch //writestring //QorPages ( ) //writestring "
      "//QorNumber //cvs //QorPages //exch //writestring //QorPages (\\n) //writestring "
      "//QorPages //flushfile } executeonly def "
      // proc QorChain { proc exec dup QorReport if }: an EndPage procedure that reports.
      "/QorChain { { null //exec //dup null //if } //dup //length //array //copy "
      "//dup 0 4 -1 //roll //put //dup 3 //QorReport //put //cvx //executeonly } executeonly def "
      "/setpagedevice { //dup /EndPage //known { //dup //length 1 //add //dict //copy "
      "//dup /EndPage //get //QorChain //exec 1 //index /EndPage 3 -1 //roll //put } //if "
      "//setpagedevice } executeonly def "
      "<< /EndPage { //exch //pop 2 //ne } ";
  if (program.encapsulated) {
    char size[96];
    std::snprintf(size, sizeof size, "/PageSize [%.6f %.6f] ", program.right - program.left,
                  program.top - program.bottom);
    text += size;
  }
  text += ">> setpagedevice ";
  if (program.encapsulated) {
    char origin[96];
    std::snprintf(origin, sizeof origin, "%.6f %.6f translate ", -program.left, -program.bottom);
    text += "/QorEPSDicts countdictstack def /QorEPSState save def ";
    text += origin;
    text += "/showpage {} def ";
  }
  text +=
      "QorPages QorToken writestring QorPages ( R\\n) writestring QorPages flushfile "
      "userdict /QorPages undef userdict /QorToken undef userdict /QorNumber undef "
      "userdict /QorReport undef userdict /QorChain undef";
  return text;
}

// After an EPS program: its page, whatever it left on the stacks.
constexpr std::string_view kEPSEpilogue =
    "\nclear countdictstack QorEPSDicts sub { end } repeat QorEPSState restore showpage\n";

const char *GhostscriptPath() {
  for (const char *path : kGhostscriptPaths)
    if (access(path, X_OK) == 0) return path;
  return nullptr;
}

// ---- one conversion ----

enum class Stop { None, Aborted, WallClock, PDFBytes, MessageBytes, ConsumerRefused, Failed };

const char *StopMessage(Stop stop) {
  switch (stop) {
    case Stop::WallClock:
      return "conversion stopped: the time limit was reached";
    case Stop::PDFBytes:
      return "conversion stopped: the PDF grew past its size limit";
    case Stop::MessageBytes:
      return "conversion stopped: too many messages";
    case Stop::ConsumerRefused:
      return "conversion stopped: the consumer took no more bytes";
    default:
      return nullptr;
  }
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class Conversion {
 public:
  Conversion(PSConverter &converter, CGDataConsumerRef consumer, const Program &program,
             const Limits &limits)
      : converter_(converter), consumer_(consumer), program_(program), limits_(limits) {
    if (program.encapsulated) epilogue_ = kEPSEpilogue;
  }

  bool run() {
    if (converter_.callbacks.beginDocument) converter_.callbacks.beginDocument(converter_.info);
    bool ok = start();
    if (ok) loop();
    if (!child_.reaped) reapChild();
    bool success = ok && stop_ == Stop::None && child_.succeeded() && pdfBytes_ > 0;
    if (const char *why = StopMessage(stop_)) message(why, std::strlen(why));
    if (!ok) {
      const char *why = "conversion not started: Ghostscript could not be run";
      message(why, std::strlen(why));
    }
    if (converter_.callbacks.endDocument)
      converter_.callbacks.endDocument(converter_.info, success);
    return success;
  }

 private:
  bool start() {
    const char *gs = GhostscriptPath();
    std::string token = RandomToken();
    if (!gs || token.empty() || !folder_.make()) return false;
    std::string pagesPath = folder_.path + "/pages", pdfPath = folder_.path + "/pdf";
    if (mkfifo(pagesPath.c_str(), 0600) != 0 || mkfifo(pdfPath.c_str(), 0600) != 0) return false;
    pagesPath_ = pagesPath;
    pdfPath_ = pdfPath;
    token_ = token;
    // Opened before the child, without waiting for a writer.
    pages_.reset(open(pagesPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    pdf_.reset(open(pdfPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int input[2], messages[2];
    if (pages_.fd < 0 || pdf_.fd < 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
      return false;
    input_.reset(input[0]);
    Descriptor childInput(input[1]);
    if (pipe2(messages, O_CLOEXEC) != 0) return false;
    messages_.reset(messages[0]);
    Descriptor childMessages(messages[1]);
    for (int fd : {input_.fd, messages_.fd}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    std::vector<std::string> args = {gs,
                                     "-q",
                                     "-dSAFER",
                                     "-dBATCH",
                                     "-dNOPAUSE",
                                     "-dNOPROMPT",
                                     "-dNOEPS",
                                     "-P-",
                                     "-sDEVICE=pdfwrite",
                                     "-sstdout=%stderr",
                                     "-sDEFAULTPAPERSIZE=letter",
                                     "--permit-file-write=" + pagesPath,
                                     "-sOutputFile=" + pdfPath,
                                     "-c",
                                     Prologue(pagesPath, token, program_),
                                     "-f",
                                     "-_"};
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + folder_.path,
                                    "TMPDIR=" + folder_.path, "LC_ALL=C"};
    std::vector<char *> argv, envp;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    rlim_t addressSpace = rlim_t(limits_.addressSpaceBytes);
    rlim_t cpu = rlim_t(std::ceil(limits_.cpuSeconds));
    // Ghostscript's own temporary files (pdfwrite keeps its streams in them) are capped too.
    rlim_t fileBytes = rlim_t(std::min(limits_.pdfBytes * 4 + (64 << 20), 1e18));
    const char *folder = folder_.path.c_str();
    pid_t parent = getpid();

    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0)
      RunChild(parent, childInput.fd, childMessages.fd, folder, addressSpace, cpu, fileBytes,
               argv.data(), envp.data());
    setpgid(pid, pid);  // also done by the child: whichever runs first
    child_.pid = pid;
    converter_.runningGroup = pid;
    child_.exited.reset(int(syscall(SYS_pidfd_open, pid, 0)));
    if (child_.exited.fd >= 0) fcntl(child_.exited.fd, F_SETFD, FD_CLOEXEC);
    deadline_ = Now() + limits_.wallClockSeconds;
    return true;
  }

  // In the child, between fork and exec: async-signal-safe calls only.
  [[noreturn]] static void RunChild(pid_t parent, int input, int messages, const char *folder,
                                    rlim_t addressSpace, rlim_t cpu, rlim_t fileBytes,
                                    char *const argv[], char *const envp[]) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the host died before the line above
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit limit = {addressSpace, addressSpace};
    setrlimit(RLIMIT_AS, &limit);
    limit = {cpu, cpu + 1};  // SIGXCPU at the limit, SIGKILL a second later
    setrlimit(RLIMIT_CPU, &limit);
    limit = {fileBytes, fileBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    limit = {0, 0};
    setrlimit(RLIMIT_CORE, &limit);
    // Above 2 first, so that no dup2 below overwrites the other one.
    int in = fcntl(input, F_DUPFD, 10), out = fcntl(messages, F_DUPFD, 10);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
      long most = sysconf(_SC_OPEN_MAX);
      for (long fd = 3; fd < (most > 0 ? most : 65536); ++fd) close(int(fd));
    }
    if (chdir(folder) != 0) _exit(127);
    execve(argv[0], argv, envp);
    _exit(127);
  }

  void loop() {
    std::vector<uint8_t> buffer(kReadChunkBytes);
    while (stop_ == Stop::None) {
      if (converter_.abortRequested) return halt(Stop::Aborted);
      double left = deadline_ - Now();
      if (left <= 0) return halt(Stop::WallClock);
      pollfd fds[5];
      int count = 0, exitedAt = -1, inputAt = -1, messagesAt = -1, pagesAt = -1, pdfAt = -1;
      auto add = [&](int fd, short events, int &at) {
        if (fd < 0) return;
        at = count;
        fds[count++] = {fd, events, 0};
      };
      add(child_.exited.fd, POLLIN, exitedAt);
      if (ready_ && input_.fd >= 0) add(input_.fd, POLLOUT, inputAt);
      add(messages_.fd, POLLIN, messagesAt);
      add(pages_.fd, POLLIN, pagesAt);
      add(pdf_.fd, POLLIN, pdfAt);
      // Without a pidfd the child's end is looked for every 20 ms.
      double wait = child_.exited.fd >= 0 ? left : std::min(left, 0.02);
      int timeout = int(std::ceil(wait * 1000));
      int n = poll(fds, nfds_t(count), timeout);
      if (n < 0 && errno != EINTR) return halt(Stop::Failed);
      if (n <= 0 && child_.exited.fd >= 0) continue;
      auto has = [&](int at) {
        return at >= 0 && (fds[at].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR));
      };
      // Output first, so that a child blocked on a full pipe can go on.
      if (has(pdfAt)) readPDF(buffer);
      if (stop_ == Stop::None && has(messagesAt)) readMessages(buffer, false);
      if (stop_ == Stop::None && has(pagesAt)) readPages(buffer);
      if (stop_ == Stop::None && has(inputAt)) writeInput();
      bool ended = child_.exited.fd >= 0 ? has(exitedAt) : child_.hasEnded();
      if (ended && stop_ == Stop::None && !converter_.abortRequested) {
        reapChild();
        drain(buffer);
        return;
      }
    }
  }

  // The child has ended: what it wrote is still in the pipes.
  void drain(std::vector<uint8_t> &buffer) {
    while (stop_ == Stop::None && pdf_.fd >= 0) readPDF(buffer);
    while (stop_ == Stop::None && pages_.fd >= 0) readPages(buffer);
    while (stop_ == Stop::None && messages_.fd >= 0) readMessages(buffer, true);
  }

  void halt(Stop why) {
    stop_ = why;
    reapChild();
  }

  // Abort no longer names the group once its leader may be gone (its id free for reuse); what
  // the child left running in the group is killed while the unreaped child still holds the id.
  void reapChild() {
    converter_.runningGroup = 0;
    child_.killGroup();
    child_.reap();
  }

  // Reads once; -1 when the descriptor is done with (end or error), which it then closes.
  static ssize_t readSome(Descriptor &d, std::vector<uint8_t> &buffer) {
    ssize_t n = read(d.fd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n <= 0) {
      d.reset();
      return -1;
    }
    return n;
  }

  // Drains mean reading until the pipe is empty; a live loop reads once per wake-up.
  void readPDF(std::vector<uint8_t> &buffer) {
    ssize_t n = readSome(pdf_, buffer);
    if (n == 0 && child_.reaped) pdf_.reset();
    if (n <= 0) return;
    if (double(pdfBytes_) + double(n) > limits_.pdfBytes) return halt(Stop::PDFBytes);
    pdfBytes_ += size_t(n);
    size_t accepted = QorDataConsumerPutBytes(consumer_, buffer.data(), size_t(n));
    if (accepted != size_t(n)) halt(Stop::ConsumerRefused);
  }

  void readMessages(std::vector<uint8_t> &buffer, bool draining) {
    ssize_t n = readSome(messages_, buffer);
    if (n == 0 && draining) messages_.reset();
    if (n > 0) {
      messageBytes_ += size_t(n);
      if (double(messageBytes_) > limits_.messageBytes) return halt(Stop::MessageBytes);
      for (ssize_t i = 0; i < n && stop_ == Stop::None && !converter_.abortRequested; ++i) {
        char c = char(buffer[size_t(i)]);
        if (c == '\n') {
          flushMessageLine();
        } else {
          messageLine_ += c;
          if (messageLine_.size() >= kMessagePieceBytes) flushMessageLine();
        }
      }
    }
    if (messages_.fd < 0) flushMessageLine();
  }

  void flushMessageLine() {
    while (!messageLine_.empty() && messageLine_.back() == '\r') messageLine_.pop_back();
    if (!messageLine_.empty()) message(messageLine_.data(), messageLine_.size());
    messageLine_.clear();
  }

  void message(const char *text, size_t length) {
    if (!converter_.callbacks.noteMessage) return;
    auto bytes = reinterpret_cast<const UInt8 *>(text);
    CFHolder string(CFStringCreateWithBytes(kCFAllocatorDefault, bytes, CFIndex(length),
                                            kCFStringEncodingUTF8, false));
    // Text that is not UTF-8 is read as Latin-1, which takes any bytes.
    if (!string)
      string.reset(CFStringCreateWithBytes(kCFAllocatorDefault, bytes, CFIndex(length),
                                           kCFStringEncodingISOLatin1, false));
    converter_.callbacks.noteMessage(converter_.info, string.get());
  }

  void readPages(std::vector<uint8_t> &buffer) {
    ssize_t n = readSome(pages_, buffer);
    if (n == 0 && child_.reaped) pages_.reset();
    for (ssize_t i = 0; i < n && stop_ == Stop::None && !converter_.abortRequested; ++i) {
      char c = char(buffer[size_t(i)]);
      if (c != '\n') {
        if (pageLine_.size() <= kPageReportBytes) pageLine_ += c;
        continue;
      }
      if (pageLine_.size() <= kPageReportBytes) pageReport(pageLine_);
      pageLine_.clear();
    }
  }

  // page-report = token " R"                    the prologue is done
  //             | token " E " width " " height  a page was shown
  void pageReport(std::string_view line) {
    if (line.size() < token_.size() + 2 || line.substr(0, token_.size()) != token_ ||
        line[token_.size()] != ' ')
      return;
    std::string rest(line.substr(token_.size() + 1));
    if (rest == "R") {
      if (!ready_) {
        // Neither FIFO can be opened again once the program runs.
        unlink(pagesPath_.c_str());
        unlink(pdfPath_.c_str());
        ready_ = true;
      }
      return;
    }
    double width = 0, height = 0;
    char kind = 0;
    if (std::sscanf(rest.c_str(), "%c %lf %lf", &kind, &width, &height) != 3 || kind != 'E') return;
    page(width, height);
  }

  void page(double width, double height) {
    size_t number = ++pages_shown_;
    CFHolder info(CFDictionaryCreateMutable(kCFAllocatorDefault, 2, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks));
    CFHolder widthNumber(CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &width));
    CFHolder heightNumber(CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &height));
    if (info) {
      CFDictionarySetValue(info.get(), CFSTR(kQorPSConverterPageWidthKey), widthNumber.get());
      CFDictionarySetValue(info.get(), CFSTR(kQorPSConverterPageHeightKey), heightNumber.get());
    }
    const CGPSConverterCallbacks &c = converter_.callbacks;
    if (c.beginPage) c.beginPage(converter_.info, number, info.get());
    if (c.endPage && !converter_.abortRequested) c.endPage(converter_.info, number, info.get());
    progress();
  }

  void progress() {
    if (converter_.callbacks.noteProgress && !converter_.abortRequested)
      converter_.callbacks.noteProgress(converter_.info);
  }

  void writeInput() {
    size_t total = program_.size + epilogue_.size();
    while (sent_ < total) {
      const uint8_t *from;
      size_t length;
      if (sent_ < program_.size) {
        from = program_.bytes + sent_;
        length = program_.size - sent_;
      } else {
        from = reinterpret_cast<const uint8_t *>(epilogue_.data()) + (sent_ - program_.size);
        length = total - sent_;
      }
      length = std::min(length, kReadChunkBytes);
      ssize_t n = send(input_.fd, from, length, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n <= 0) {
        // The child stopped reading (it ended, or quit): the rest is not needed.
        input_.reset();
        return;
      }
      size_t before = sent_ / kProgressInputBytes;
      sent_ += size_t(n);
      if (sent_ / kProgressInputBytes != before) {
        progress();
        return;  // back to the loop, which looks at Abort and the outputs first
      }
    }
    input_.reset();  // the end of the program
  }

  PSConverter &converter_;
  CGDataConsumerRef consumer_;
  Program program_;
  std::string_view epilogue_;
  Limits limits_;
  WorkFolder folder_;
  std::string pagesPath_, pdfPath_, token_;
  Descriptor input_, messages_, pages_, pdf_;
  Child child_;
  double deadline_ = 0;
  bool ready_ = false;
  size_t sent_ = 0, pdfBytes_ = 0, messageBytes_ = 0, pages_shown_ = 0;
  std::string messageLine_, pageLine_;
  Stop stop_ = Stop::None;
};

}  // namespace
}  // namespace qor

using qor::PSConverter;

extern "C" {

CFTypeID CGPSConverterGetTypeID(void) { return qor::kTypePSConverter; }

CGPSConverterRef CGPSConverterCreate(void *info, const CGPSConverterCallbacks *callbacks,
                                     CFDictionaryRef options) {
  if (callbacks && callbacks->version != 0)
    return qor::RefuseWith<CGPSConverterRef>(0, qor::kLayer, "callbacks of another version");
  auto made = std::make_unique<PSConverter>();
  PSConverter *converter = made.get();
  if (options) converter->options = qor::HeldRef::Of(options, qor::kTypeDictionary);
  CFTypeRef ref = qor::Issue(std::move(made));
  // The callbacks are set only once the converter exists: one that could not be made never
  // calls releaseInfo.
  if (!ref) return qor::RefuseWith<CGPSConverterRef>(0, qor::kLayer, "reference table full");
  converter->info = info;
  if (callbacks) converter->callbacks = *callbacks;
  return ref;
}

bool CGPSConverterConvert(CGPSConverterRef ref, CGDataProviderRef provider,
                          CGDataConsumerRef consumer, CFDictionaryRef options) {
  PSConverter *converter = qor::ConverterFor(ref);
  if (!converter) return false;
  if (converter->converting) return qor::RefuseWith(false, qor::kLayer, "already converting");
  // Event handlers may release any of the three meanwhile: the conversion keeps them.
  qor::HeldRef keepConverter = qor::HeldRef::Of(ref, qor::kTypePSConverter);
  qor::HeldRef keepProvider = qor::HeldRef::Of(provider, qor::kTypeDataProvider);
  qor::HeldRef keepConsumer = qor::HeldRef::Of(consumer, qor::kTypeDataConsumer);
  if (!keepProvider || !keepConsumer)
    return qor::RefuseWith(false, qor::kLayer, "no provider or consumer");
  size_t size = 0;
  const UInt8 *bytes = QorDataProviderGetBytePtr(provider, &size);
  qor::Limits limits;
  limits.lowerBy(converter->options.get());
  limits.lowerBy(options);
  converter->converting = true;
  converter->abortRequested = false;
  bool success;
  {
    qor::Conversion conversion(*converter, consumer, qor::ReadProgram(bytes, size), limits);
    success = conversion.run();
  }
  converter->converting = false;
  converter->abortRequested = false;
  return success;
}

bool CGPSConverterAbort(CGPSConverterRef ref) {
  PSConverter *converter = qor::ConverterFor(ref);
  if (!converter || !converter->converting) return false;
  converter->abortRequested = true;
  if (converter->runningGroup > 0) {
    kill(-converter->runningGroup, SIGKILL);
    kill(converter->runningGroup, SIGKILL);
  }
  return true;
}

bool CGPSConverterIsConverting(CGPSConverterRef ref) {
  PSConverter *converter = qor::ConverterFor(ref);
  return converter && converter->converting;
}

}  // extern "C"
