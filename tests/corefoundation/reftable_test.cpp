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

// Host code may release more than it was given (two wrappers sharing one Handle): a release
// with no reference out is refused, and what platform objects hold stays until they let go.
TEST(RefTable, HoldsOutliveEveryOverReleaseAndFreeWithTheLastOwner) {
  destroyed = 0;
  CFTypeRef ref = qor::Make<Probe>();
  EXPECT_EQ(qor::Hold(ref), ref);
  EXPECT_EQ(CFGetRetainCount(ref), 2);  // the creator's reference and the hold
  for (int i = 0; i < 3; ++i) CFRelease(ref);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(CFGetRetainCount(ref), 1);
  EXPECT_EQ(CFRetain(ref), ref);  // host code may take a reference again while it is held
  qor::Unhold(ref);
  EXPECT_EQ(destroyed, 0) << "the reference out still keeps it";
  CFRelease(ref);
  EXPECT_EQ(destroyed, 1);
  qor::Unhold(ref);  // stale: nothing happens
  EXPECT_EQ(qor::Hold(ref), 0u);

  // An object made to be held: the creator's reference becomes the hold, so a release of the
  // reference it was never given out finds none.
  CFTypeRef kept = qor::HoldInPlaceOf(qor::Make<Probe>());
  EXPECT_EQ(CFGetRetainCount(kept), 1);
  CFRelease(kept);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(qor::Hold(kept, OtherProbe::kType), 0u) << "a typed hold of another type";
  qor::Unhold(kept);
  EXPECT_EQ(destroyed, 2);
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
