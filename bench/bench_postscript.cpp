// PostScript to PDF: a 50-page document converted by CGPSConverterQor through the runtime (the
// PDF handed to a consumer's Put event) against `ps2pdf` run directly on the same file, side by
// side in one run. Both are one Ghostscript process; the ratio is what the sandbox, the prologue
// and the streaming cost.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "LoadedModule.h"

// Times two routes from the same PostScript text to a PDF. The plug-in gets the text as an
// in-memory string provider, while ps2pdf reads the copy that Folder writes to a temporary
// directory. Text, file and converter are all prepared before the timed loops, and each side
// reports the size of its PDF so the two outputs can be compared.
extern char **environ;

namespace {

std::string FiftyPages() {
  std::string program = "%!PS-Adobe-3.0\n/Times-Roman findfont 14 scalefont setfont\n";
  for (int page = 1; page <= 50; ++page) {
    program += "72 720 moveto (Page " + std::to_string(page) + " of fifty) show\n";
    // Baselines step down from y = 690 to 110 (690 - 29 * 20), so all thirty lines stay on the
    // page.
    for (int line = 0; line < 30; ++line)
      program += "72 " + std::to_string(690 - line * 20) +
                 " moveto (The quick brown fox jumps over the lazy dog, line " +
                 std::to_string(line) + ".) show\n";
    // The curve's end point rises by one unit a page, from 101 to 150, so no two pages carry the
    // same curve.
    program += "2 setlinewidth 72 100 moveto 200 300 400 -100 540 " + std::to_string(100 + page) +
               " curveto stroke showpage\n";
  }
  return program;
}

const std::filesystem::path &Folder() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() / ("qor_bench_ps_" + std::to_string(getpid()));
    std::filesystem::create_directories(f);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before anyone gets its path.
    std::ofstream(f / "fifty.ps", std::ios::binary) << FiftyPages();
    return f;
  }();
  return folder;
}

struct Converter : LoadedModule {
  qorrt::Object converter, provider, consumer;
  size_t bytes = 0;
  Converter() : LoadedModule("libqorcg.so") {
    if (!loaded) return;
    converter = rt.newInstance("CGPSConverterQor");
    if (!rt.call(converter, "Create", {qorrt::Value(qorrt::Object())}).asBoolean()) return;
    provider =
        rt.callGlobal("CGCreateDataProviderWithStringQor", {qorrt::Value(FiftyPages())}).asObject();
    consumer = rt.newInstance("CGDataConsumerQor");
    // The handler captures this, so the Converter must stay at one address while the consumer can
    // still call it; the static in the benchmark sees to that.
    rt.setEventHandler(consumer, "Put", [this](qorrt::Object, std::vector<qorrt::Value> &args) {
      int32_t n = int32_t(args[0].asString().bytes().size());
      bytes += size_t(n);
      return qorrt::Value(n);
    });
    ready = rt.call(consumer, "Create").asBoolean();
  }
};

void BM_ConverterThroughPlugin(benchmark::State &state) {
  static Converter c;
  if (c.skip(state)) return;
  for (auto _ : state) {
    // Reset for each pass, so the counter reports one PDF's size rather than the sum over all
    // iterations.
    c.bytes = 0;
    bool ok = c.rt.call(c.converter, "Convert",
                        {qorrt::Value(c.provider), qorrt::Value(c.consumer),
                         qorrt::Value(qorrt::Object())})
                  .asBoolean();
    if (!ok) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(c.bytes);
  }
  state.counters["pdf_bytes"] = double(c.bytes);
}
BENCHMARK(BM_ConverterThroughPlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ps2pdfDirectly(benchmark::State &state) {
  std::string in = (Folder() / "fifty.ps").string(), out = (Folder() / "fifty.pdf").string();
  for (auto _ : state) {
    char *argv[] = {const_cast<char *>("ps2pdf"), in.data(), out.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "ps2pdf", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("ps2pdf not found");
      return;
    }
    int status = 0;
    // Waiting here puts the whole conversion inside the timed pass and reaps the child.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ps2pdf failed");
  }
  state.counters["pdf_bytes"] = double(std::filesystem::file_size(out));
}
// Real time is needed because the child's CPU time is not charged to this process.
BENCHMARK(BM_Ps2pdfDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
