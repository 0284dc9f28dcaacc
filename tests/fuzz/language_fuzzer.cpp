// The host language: lexer, parser and binder over any text, and a run of what compiles with
// the plug-in modules loaded. The run is bounded by keeping to programs without loops (For, Do,
// While): calls nest at most as deep as the interpreter allows and strings are capped, so
// what runs ends. Programs that name folder items compile but do not run: a mutated path could
// reach any file the fuzzing user may write. Output goes nowhere.
#include <pthread.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "basic/Interp.h"
#include "basic/RuntimeHost.h"
#include "qorruntime/Runtime.h"

namespace {

struct Modules {
  qorrt::Runtime rt;
  std::FILE *sink = std::fopen("/dev/null", "w");
  Modules() {
    rt.load(qorrt::Runtime::besideExecutable("libqorcg.so"));
    rt.load(qorrt::Runtime::besideExecutable("libqorcf.so"));
  }
};

// Programs the run leaves out: loops, and anything that reaches files.
bool Unbounded(const std::string &text) {
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : ' ';
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += char(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    if (word == "for" || word == "do" || word == "while" || word == "loop" || word == "wend" ||
        word.find("folderitem") != std::string::npos)
      return true;
    word.clear();
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Modules *modules = new Modules();
  std::string text(reinterpret_cast<const char *>(data), size);
  qorbasic::RuntimeHost host(modules->rt);
  auto program = std::make_unique<qorbasic::Program>();
  if (!qorbasic::Compile(*program, host, {{"fuzz.rbs", text}})) return 0;
  if (Unbounded(text)) return 0;
  // As qorhost does: programs recurse on the interpreter's own stack, so it runs on a thread
  // with room for the deepest nesting the interpreter allows.
  struct Job {
    qorbasic::Program *program;
    qorbasic::RuntimeHost *host;
    std::FILE *sink;
  } job{program.get(), &host, modules->sink};
  auto run = [](void *arg) -> void * {
    auto *j = static_cast<Job *>(arg);
    qorbasic::Interp interp(*j->program, *j->host, j->sink);
    interp.run(j->sink);
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(512) << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, run, &job) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return 0;
}
