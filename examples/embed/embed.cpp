// embed: a program of its own that embeds the QorCG runtime. It loads the installed modules,
// runs a host-language program, then calls the plug-in directly from C++.
//
//   embed [PROGRAM.rbs]      without a file it runs the short program below
//
// Built against an installed tree with find_package(QorRuntime) (CMakeLists.txt here) or with
// pkg-config --cflags --libs qorprogram.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "qorruntime/Program.h"
#include "qorruntime/Runtime.h"

namespace {

const char *kProgram =
    "Dim r As CGRectQor = CGMakeRectQor(0, 0, 40, 30)\n"
    "Dim inner As CGRectQor = r.Inset(5, 5)\n"
    "Print \"host program: inset rect \" + Str(inner.Width) + \" x \" + Str(inner.Height)\n";

bool ReadProgram(const char *path, std::string &text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string name = "embedded.rbs", source = kProgram;
  if (argc > 1) {
    name = argv[1];
    if (!ReadProgram(argv[1], source)) {
      std::fprintf(stderr, "embed: cannot read %s\n", argv[1]);
      return 2;
    }
  }
  try {
    qorrt::Runtime rt;
    // Leak mode: shutdown() names whatever the program or this code still holds.
    rt.setLeakMode(true);
    const std::string modules = qorrt::Runtime::installedModulesDir();
    rt.load(modules + "/libqorcg.so");
    rt.load(modules + "/libqorcf.so");
    std::printf("runtime %s, modules from %s\n", qorrt::Runtime::version(), modules.c_str());

    int status = qorrt::RunProgram(rt, name, source);
    if (status != 0) return status;

    {
      // The same rectangle through the runtime's calls: a global method, a method, properties.
      qorrt::Object rect =
          rt.callGlobal("CGMakeRectQor", {0.0f, 0.0f, 40.0f, 30.0f}).asObject();
      qorrt::Object inner = rt.call(rect, "Inset", {5.0f, 5.0f}).asObject();
      std::printf("plug-in call: inset rect %g x %g\n", rt.getProperty(inner, "Width").asSingle(),
                  rt.getProperty(inner, "Height").asSingle());
    }
    rt.shutdown();
  } catch (const qorrt::Error &e) {
    std::fprintf(stderr, "embed: %s\n", e.what());
    return 1;
  }
  return 0;
}
