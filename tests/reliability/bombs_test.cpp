// Each bomb runs in a forked child that reports whether the operation gave its failure result
// and its peak resident size (and that of its own children, for Ghostscript). A child that
// crashes, or has not ended after two minutes, fails its case. The peak sizes are printed: they
// are the figures of docs/reliability.md.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "basic/Interp.h"
#include "basic/RuntimeHost.h"
#include "corefoundation/CoreFoundation.h"
#include "quartz/CoreGraphics.h"
#include "qorruntime/Runtime.h"

namespace {

// Every field starts at its worst value, so the early returns for a failed pipe or an expired
// deadline read as a case that did not end.
struct Outcome {
  bool ended = false;    // exited by itself, no signal
  bool failed = false;   // the operation gave its failure result
  // Comes straight from ru_maxrss, which Linux counts in kilobytes; the test divides by 1024 to
  // compare in megabytes.
  long peakKB = 0;       // the child's own peak resident size
  long childrenKB = 0;   // the largest of its own children (Ghostscript)
};

// Runs operation (true: it gave its failure result) in a child process.
Outcome RunInChild(const std::function<bool()> &operation) {
  // The child reports through this pipe as one text line of under 64 bytes. That fits in the
  // pipe's buffer, so the child can write and exit although the parent reads only after it has
  // ended.
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Empties the stdio buffers before the fork; otherwise the child would inherit pending output
  // and could print it a second time.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    bool failed = operation();
    // Measured after the operation, so the peaks include it. RUSAGE_CHILDREN covers only
    // descendants that have ended and been waited for, and its ru_maxrss is the largest one, not
    // their sum.
    struct rusage self {}, children {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    char line[64];
    int n = std::snprintf(line, sizeof line, "%d %ld %ld\n", failed ? 1 : 0, self.ru_maxrss,
                          children.ru_maxrss);
    (void)!write(fds[1], line, size_t(n));
    // Leaves without running exit handlers or static destructors, and without returning into the
    // test framework copied by the fork.
    _exit(0);
  }
  // The parent must drop its write end: with it open, the read below would wait forever after a
  // child that died before reporting, instead of seeing end of file.
  close(fds[1]);
  Outcome out;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // WNOHANG makes waitpid return 0 while the child still runs, so the loop can check the deadline
  // between naps of 20 ms.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows returns soon and
      // leaves no zombie.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close(fds[0]);
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Zero-filled and read one byte short, so the text is always terminated for sscanf.
  char buffer[64] = {};
  ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  // All three are needed: a signal fails the first, an error exit the second, and an operation
  // that itself calls exit(0) the third, since no report was written.
  out.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && got > 0;
  int failed = 0;
  if (out.ended) std::sscanf(buffer, "%d %ld %ld", &failed, &out.peakKB, &out.childrenKB);
  out.failed = failed == 1;
  return out;
}

// A file that cannot be opened gives an empty string, not an error; the image cases test for that
// themselves.
std::string ReadFixture(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// No release callback is passed, so the bytes stay the caller's and must outlive the provider and
// whatever reads through it.
CGDataProviderRef ProviderOf(const std::string &bytes) {
  return CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
}

// The catalog of a PDF file whose catalog holds one more entry, written with a correct
// cross-reference table.
std::string PDFWithCatalogEntry(const std::string &entry) {
  std::string pdf = "%PDF-1.7\n";
  // Each offset is the length of the text just before its object is appended, so the table stays
  // right however long the entry is. The catalog is at 9, the length of the header line, and is
  // written as 0000000009.
  size_t catalog = pdf.size();
  pdf += "1 0 obj << /Type /Catalog /Pages 2 0 R " + entry + " >> endobj\n";
  size_t pages = pdf.size();
  pdf += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
  size_t xref = pdf.size();
  char table[128];
  // Every entry must be exactly 20 bytes, which is why a space precedes each newline. The whole
  // table takes 9 + 3 * 20 = 69 bytes of the 128.
  std::snprintf(table, sizeof table, "xref\n0 3\n0000000000 65535 f \n%010zu 00000 n \n%010zu 00000 n \n",
                catalog, pages);
  pdf += table;
  pdf += "trailer << /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

CFDictionaryRef PSLimits(double wallSeconds, double addressSpace) {
  CFTypeRef keys[2] = {CFStringCreateWithCString(0, kQorPSConverterMaxWallClockSecondsKey,
                                                 kCFStringEncodingUTF8),
                       CFStringCreateWithCString(0, kQorPSConverterMaxAddressSpaceKey,
                                                 kCFStringEncodingUTF8)};
  CFTypeRef values[2] = {CFNumberCreate(0, kCFNumberDoubleType, &wallSeconds),
                         CFNumberCreate(0, kCFNumberDoubleType, &addressSpace)};
  CFDictionaryRef d = CFDictionaryCreate(0, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks);
  // The type callbacks made the dictionary retain its keys and values, so the creation references
  // are given back here. The caller releases the dictionary.
  for (CFTypeRef r : {keys[0], keys[1], values[0], values[1]}) CFRelease(r);
  return d;
}

// Reports all bytes as taken, so a failed conversion cannot be blamed on the consumer.
size_t Discard(void *, const void *, size_t count) { return count; }

// true when the conversion failed.
bool ConversionFails(const std::string &program, double wallSeconds, double addressSpace) {
  CFDictionaryRef limits = PSLimits(wallSeconds, addressSpace);
  CGPSConverterCallbacks callbacks = {};
  CGPSConverterRef converter = CGPSConverterCreate(nullptr, &callbacks, limits);
  CGDataConsumerCallbacks sink = {Discard, nullptr};
  CGDataConsumerRef consumer = CGDataConsumerCreate(nullptr, &sink);
  CGDataProviderRef provider = ProviderOf(program);
  bool converted = CGPSConverterConvert(converter, provider, consumer, 0);
  CGDataProviderRelease(provider);
  CGDataConsumerRelease(consumer);
  CFRelease(converter);
  CFRelease(limits);
  return !converted;
}

// true when the program does not compile (what a program nested past the parser's limit gives).
bool ProgramRefused(const std::string &text) {
  // Declaration order matters: the program is destroyed first, then the host, then the runtime the
  // host was built on.
  qorrt::Runtime rt;
  qorbasic::RuntimeHost host(rt);
  auto program = std::make_unique<qorbasic::Program>();
  return !qorbasic::Compile(*program, host, {{"bomb.rbs", text}});
}

std::string Repeat(const std::string &s, size_t n) {
  std::string out;
  // One allocation up front keeps regrowth copies out of the child's measured peak.
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Bomb {
  const char *name;
  long maxPeakMB;  // the bound on the child's peak resident size
  std::function<bool()> operation;
};

// GoogleTest finds this by name to print the parameter; without it, failures would show the raw
// bytes of the struct.
void PrintTo(const Bomb &bomb, std::ostream *out) { *out << bomb.name; }

class BombTest : public ::testing::TestWithParam<Bomb> {};

TEST_P(BombTest, EndsWithTheFailureResultInBoundedMemory) {
  const Bomb &bomb = GetParam();
  auto started = std::chrono::steady_clock::now();
  Outcome out = RunInChild(bomb.operation);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Stops here because an unended child leaves the peaks at 0, which would pass the memory bound.
  ASSERT_TRUE(out.ended) << bomb.name << ": the child crashed or did not end";
  EXPECT_TRUE(out.failed) << bomb.name << ": the operation did not give its failure result";
  // The division drops the remainder: 307199 KB counts as 299 MB and passes a bound of 300, while
  // 307200 KB fails. The children's peak is printed but not bounded.
  EXPECT_LT(out.peakKB / 1024, bomb.maxPeakMB) << bomb.name;
  std::printf("bomb %-32s peak RSS %6ld MB (children %5ld MB), %.1f s\n", bomb.name,
              out.peakKB / 1024, out.childrenKB / 1024, seconds);
}

const std::string kPDFFixtures = QOR_PDF_FIXTURE_DIR;
const std::string kImageFixtures = QOR_IMAGE_FIXTURE_DIR;

// The lambdas run only in the forked child, so building a large input also counts towards its
// peak.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BombTest,
    ::testing::Values(
        Bomb{"pdf_stream_inflating_to_1GiB", 700,
             [] {
               std::string bytes = ReadFixture(kPDFFixtures + "/hostile.pdf");
               CGDataProviderRef p = ProviderOf(bytes);
               CGPDFDocumentRef d = CGPDFDocumentCreateWithProvider(p);
               CGDataProviderRelease(p);
               CGPDFStreamRef bomb = 0;
               // The document must open and the stream must be found before a null copy counts as
               // refusal, so a missing or unreadable fixture fails the case.
               bool refused = d && CGPDFDictionaryGetStream(CGPDFDocumentGetCatalog(d), "Bomb", &bomb) &&
                              CGPDFStreamCopyData(bomb, nullptr) == 0;
               CGPDFDocumentRelease(d);
               return refused;
             }},
        Bomb{"png_header_past_the_pixel_cap", 200,
             [] {
               std::string bytes = ReadFixture(kImageFixtures + "/huge_65535.png");
               CGDataProviderRef p = ProviderOf(bytes);
               CGImageRef image = CGImageCreateWithPNGDataProvider(p, nullptr, false, 0);
               CGDataProviderRelease(p);
               // A missing fixture would give a null image too, hence the check that bytes were
               // read.
               return !bytes.empty() && image == 0;
             }},
        Bomb{"jpeg_header_past_the_pixel_cap", 200,
             [] {
               std::string bytes = ReadFixture(kImageFixtures + "/huge_65500.jpg");
               CGDataProviderRef p = ProviderOf(bytes);
               CGImageRef image = CGImageCreateWithJPEGDataProvider(p, nullptr, false, 0);
               CGDataProviderRelease(p);
               return !bytes.empty() && image == 0;
             }},
        Bomb{"pdf_arrays_nested_100000_deep", 300,
             [] {
               std::string pdf = PDFWithCatalogEntry("/Deep " + std::string(100000, '[') +
                                                     std::string(100000, ']'));
               CGDataProviderRef p = ProviderOf(pdf);
               CGPDFDocumentRef d = CGPDFDocumentCreateWithProvider(p);
               CGDataProviderRelease(p);
               CGPDFArrayRef deep = 0;
               // Either the document is refused or the entry reads as null past qpdf's depth.
               bool refused =
                   !d || !CGPDFDictionaryGetArray(CGPDFDocumentGetCatalog(d), "Deep", &deep);
               CGPDFDocumentRelease(d);
               return refused;
             }},
        Bomb{"host_expression_nested_100000_deep", 300,
             [] {
               // The parentheses balance, 100000 each way, so a refusal cannot come from a missing
               // one.
               return ProgramRefused("Dim x As Integer = " + std::string(100000, '(') + "1" +
                                     std::string(100000, ')') + "\n");
             }},
        Bomb{"host_unary_minus_100000_deep", 300,
             [] { return ProgramRefused("Dim x As Integer = " + Repeat("-(", 100000) + "1" +
                                        std::string(100000, ')') + "\n"); }},
        Bomb{"host_ifs_nested_100000_deep", 300,
             [] {
               return ProgramRefused(Repeat("If True Then\n", 100000) + "Print \"x\"\n" +
                                     Repeat("End If\n", 100000));
             }},
        Bomb{"postscript_vm_bomb", 300,
             [] { return ConversionFails("%!PS\n[ { 1000000 array } loop ]\n", 60, 400e6); }},
        Bomb{"postscript_endless_loop", 300,
             [] { return ConversionFails("%!PS\n{ } loop\n", 2, 400e6); }},
        Bomb{"host_string_of_1GiB_to_a_data_provider", 1400,
             [] {
               // The string's bytes come from zero pages that are never written, so the peak
               // is the host string itself and whatever the provider would add.
               size_t size = size_t(1) << 30;
               void *zeros = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
               // Without the mapping nothing was tested, so false makes the case fail rather than
               // pass.
               if (zeros == MAP_FAILED) return false;
               qorrt::Runtime rt;
               rt.load(qorrt::Runtime::besideExecutable("libqorcg.so"));
               // The host string alone takes 1024 MB. The bound of 1400 leaves 376 MB for
               // everything else, so a second full copy, at 2048 MB, would break it.
               qorrt::Value made = rt.callGlobal(
                   "CGCreateDataProviderWithStringQor",
                   {qorrt::String::fromBytes(std::string_view(static_cast<char *>(zeros), size))});
               return made.isNil();
             }}),
    [](const ::testing::TestParamInfo<Bomb> &info) { return std::string(info.param.name); });

}  // namespace
