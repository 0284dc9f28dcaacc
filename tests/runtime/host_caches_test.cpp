// The host language's binding keeps what it resolves for call sites; a loop that runs ten or a
// thousand times must leave it the same size.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "basic/Interp.h"
#include "basic/RuntimeHost.h"
#include "qorruntime/Runtime.h"

namespace {

// Runs the program with its loop counting to times; the host's cache size afterwards.
size_t CacheAfter(const std::string &loopBody, int times) {
  qorrt::Runtime rt;
  qorbasic::RuntimeHost host(rt);
  auto program = std::make_unique<qorbasic::Program>();
  std::string text =
      "Dim m As New MemoryBlock(16)\nDim total As Integer\nFor i As Integer = 1 To " +
      std::to_string(times) + "\n" + loopBody + "\nNext\n";
  EXPECT_TRUE(qorbasic::Compile(*program, host, {{"loop.rbs", text}})) << text;
  std::FILE *sink = std::tmpfile();
  {
    qorbasic::Interp interp(*program, host, sink);
    EXPECT_EQ(interp.run(sink), 0) << text;
  }
  std::fclose(sink);
  return host.cachedEntries();
}

TEST(HostCaches, StayTheSameSizeWhateverTheLoopCount) {
  const char *bodies[] = {
      "m.Byte(i Mod 16) = i Mod 256",               // a method with a setter
      "m.SingleValue(4) = i",                       // another, of another type
      "total = total + m.Byte(i Mod 16) + m.Size",  // methods and a property read
  };
  for (const char *body : bodies) {
    size_t few = CacheAfter(body, 10), many = CacheAfter(body, 1000);
    EXPECT_EQ(few, many) << body;
  }
}

}  // namespace
