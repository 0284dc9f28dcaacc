// What a 32-bit reference costs against a raw pointer: the same walk over the same objects,
// once through the pointers and once through the table (plain, typed, and behind a CF call).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "corefoundation/CoreFoundation.h"
#include "corefoundation/RefTable.h"

namespace {

struct Counter : qor::RefObject {
  static constexpr CFTypeID kType = qor::kTypeFirstNonCF + 3000;
  explicit Counter(long v) : RefObject(kType), value(v) {}
  const char *typeName() const override { return "Counter"; }
  long value;
};

constexpr size_t kObjects = 4096;  // more than one chunk's worth of cache lines, like a real heap

struct Fixture {
  std::vector<CFTypeRef> refs, strings;
  std::vector<Counter *> pointers;
  std::vector<std::u16string *> rawStrings;
  Fixture() {
    for (size_t i = 0; i < kObjects; ++i) {
      CFTypeRef ref = qor::Make<Counter>(static_cast<long>(i));
      refs.push_back(ref);
      pointers.push_back(qor::LookupAs<Counter>(ref));
      std::u16string text(i % 32, u'x');
      strings.push_back(CFStringCreateWithCharacters(
          0, reinterpret_cast<const UniChar *>(text.data()), static_cast<CFIndex>(text.size())));
      rawStrings.push_back(new std::u16string(text));
    }
  }
};

Fixture &fixture() {
  static Fixture *f = new Fixture;
  return *f;
}

// Walks the objects round-robin, reading each one's value through read(i).
template <class Read>
void WalkObjects(benchmark::State &state, Read read) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(read(i++ & (kObjects - 1)));
}

void RawPointer(benchmark::State &state) {
  auto &p = fixture().pointers;
  WalkObjects(state, [&](size_t i) { return p[i]->value; });
}
BENCHMARK(RawPointer);

void Lookup(benchmark::State &state) {
  auto &r = fixture().refs;
  WalkObjects(state, [&](size_t i) { return static_cast<Counter *>(qor::Lookup(r[i]))->value; });
}
BENCHMARK(Lookup);

void TypedLookup(benchmark::State &state) {
  auto &r = fixture().refs;
  WalkObjects(state, [&](size_t i) { return qor::LookupAs<Counter>(r[i])->value; });
}
BENCHMARK(TypedLookup);

void StaleLookup(benchmark::State &state) {
  CFTypeRef ref = qor::Make<Counter>(0);
  CFRelease(ref);
  for (auto _ : state) benchmark::DoNotOptimize(qor::Lookup(ref));
}
BENCHMARK(StaleLookup);

void RawStringLength(benchmark::State &state) {
  auto &s = fixture().rawStrings;
  WalkObjects(state, [&](size_t i) { return s[i]->size(); });
}
BENCHMARK(RawStringLength);

void CFStringGetLengthCall(benchmark::State &state) {
  auto &s = fixture().strings;
  WalkObjects(state, [&](size_t i) { return CFStringGetLength(s[i]); });
}
BENCHMARK(CFStringGetLengthCall);

}  // namespace

BENCHMARK_MAIN();
