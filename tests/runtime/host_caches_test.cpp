// The host language's binding keeps what it resolves for call sites; a loop that runs ten or a
// thousand times must leave it the same size.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "basic/Interp.h"
#include "basic/RuntimeHost.h"
#include "qorruntime/Runtime.h"

namespace {

struct Caches {
  size_t entries;  // what the host holds after the run
  size_t limit;    // the most leak mode lets it hold for the program's text
};

// Runs the program with its loop counting to times.
Caches CachesAfter(const std::string &loopBody, int times) {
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
  return {host.cachedEntries(), host.cacheLimit(text)};
}

const char *kBodies[] = {
    "m.Byte(i Mod 16) = i Mod 256",               // a method with a setter
    "m.SingleValue(4) = i",                       // another, of another type
    "total = total + m.Byte(i Mod 16) + m.Size",  // methods and a property read
    "m.LittleEndian = i Mod 2 = 0",               // a property written
    "m.StringValue(0, 2) = \"ab\"\ntotal = total + Len(m.StringValue(0))",  // overloads
    "Dim f As FolderItem = GetFolderItem(\"x\")\ntotal = total + Len(f.Name)",  // a global
};

TEST(HostCaches, StayTheSameSizeWhateverTheLoopCount) {
  for (const char *body : kBodies)
    EXPECT_EQ(CachesAfter(body, 10).entries, CachesAfter(body, 1000).entries) << body;
}

// Leak mode's limit holds what a program's names need, yet is far below what a cache growing at
// every call of a thousand-turn loop would hold, so such growth is reported.
TEST(HostCaches, LeakModeLimitCoversTheNamesAndCatchesGrowthPerCall) {
  for (const char *body : kBodies) {
    Caches c = CachesAfter(body, 1000);
    EXPECT_GT(c.entries, 0u) << body;
    EXPECT_LE(c.entries, c.limit) << body;
    EXPECT_LT(c.limit, 100u) << body;
  }
}

}  // namespace

// The binding finds a host object's wrapper by the object's address. Addresses of objects of
// one size, made and dropped in any order, must always find exactly the wrappers still alive,
// through every growth of the table and every gap a removal leaves in a run of collisions.
TEST(HostWrappers, FindExactlyTheLiveOnesAfterAnyOrderOfAddsAndDrops) {
  qorbasic::WrapperTable table;
  std::map<uintptr_t, uintptr_t> model;
  auto object = [](uintptr_t n) { return reinterpret_cast<void *>(0x10000 + n * 48); };
  auto wrapper = [](uintptr_t n) { return reinterpret_cast<qorbasic::ForeignObject *>(n + 1); };
  uint32_t seed = 12345;
  for (int step = 0; step < 20000; ++step) {
    seed = seed * 1103515245 + 12345;
    uintptr_t n = (seed >> 8) % 700;
    if (model.count(n)) {
      table.erase(object(n));
      model.erase(n);
    } else {
      table.insert(object(n), wrapper(n));
      model[n] = n;
    }
    if (step % 997 == 0 || step == 19999) {
      ASSERT_EQ(table.size(), model.size());
      for (uintptr_t k = 0; k < 700; ++k)
        ASSERT_EQ(table.find(object(k)), model.count(k) ? wrapper(k) : nullptr) << k;
    }
  }
  size_t visited = 0;
  table.forEach([&](qorbasic::ForeignObject *) { ++visited; });
  EXPECT_EQ(visited, model.size());
  table.erase(object(100000));  // an address never added
  EXPECT_EQ(table.size(), model.size());
}
