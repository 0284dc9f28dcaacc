#include "corefoundation/RefTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int destroyed = 0;

struct Probe : qor::RefObject {
  static constexpr CFTypeID kType = qor::kTypeFirstNonCF + 1000;
  Probe() : RefObject(kType) {}
  ~Probe() override { ++destroyed; }
  const char *typeName() const override { return "Probe"; }
};

struct OtherProbe : qor::RefObject {
  static constexpr CFTypeID kType = qor::kTypeFirstNonCF + 1001;
  OtherProbe() : RefObject(kType) {}
  const char *typeName() const override { return "OtherProbe"; }
};

TEST(RefTable, IssuesNonZeroReferencesThatLookUp) {
  CFTypeRef a = qor::Make<Probe>(), b = qor::Make<Probe>();
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(qor::LookupAs<Probe>(a), nullptr);
  EXPECT_EQ(CFGetTypeID(a), Probe::kType);
  CFRelease(a);
  CFRelease(b);
}

TEST(RefTable, TypedLookupOfAnotherTypeGivesNone) {
  CFTypeRef ref = qor::Make<OtherProbe>();
  EXPECT_EQ(qor::LookupAs<Probe>(ref), nullptr);
  EXPECT_NE(qor::LookupAs<OtherProbe>(ref), nullptr);
  CFRelease(ref);
}

TEST(RefTable, DestroyedExactlyOnceWhenCountReachesZero) {
  destroyed = 0;
  CFTypeRef ref = qor::Make<Probe>();
  EXPECT_EQ(CFRetain(ref), ref);
  EXPECT_EQ(CFGetRetainCount(ref), 2);
  CFRelease(ref);
  EXPECT_EQ(destroyed, 0);
  CFRelease(ref);
  EXPECT_EQ(destroyed, 1);
  CFRelease(ref);  // stale: nothing happens
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(qor::Lookup(ref), nullptr);
  EXPECT_EQ(CFGetRetainCount(ref), 0);
}

TEST(RefTable, StaleReferenceStaysDeadWhenItsSlotIsReused) {
  CFTypeRef stale = qor::Make<Probe>();
  CFRelease(stale);
  // Churn enough objects that the freed slot is handed out again under a new generation.
  std::vector<CFTypeRef> refs;
  bool reused = false;
  for (int i = 0; i < 5000 && !reused; ++i) {
    CFTypeRef r = qor::Make<Probe>();
    reused = (r & 0x3FFFFF) == (stale & 0x3FFFFF);
    if (reused) {
      EXPECT_NE(r, stale);
    }
    CFRelease(r);
  }
  EXPECT_TRUE(reused);
  EXPECT_EQ(qor::Lookup(stale), nullptr);
}

TEST(RefTable, BogusValuesLookUpAsNone) {
  for (CFTypeRef bogus : {0u, 1u, 0xFFFFFFFFu, 0x12345678u, 0x003FFFFFu}) {
    EXPECT_EQ(qor::Lookup(bogus), nullptr) << std::hex << bogus;
    EXPECT_EQ(CFRetain(bogus), 0u);
    CFRelease(bogus);
    EXPECT_EQ(CFGetTypeID(bogus), qor::kTypeNone);
  }
}

}  // namespace
