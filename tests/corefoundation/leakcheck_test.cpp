// Objects still in the reference table are reachable, so a leak checker never reports them;
// the table's own count does. The whole run must end with what it started with.
#include <gtest/gtest.h>

#include "corefoundation/CFBase.h"

namespace {

class NoObjectsLeft : public testing::Environment {
 public:
  void SetUp() override { atStart_ = QorCFLiveObjectCount(); }
  void TearDown() override {
    EXPECT_EQ(QorCFLiveObjectCount(), atStart_) << "CF objects outlived the tests";
  }

 private:
  CFIndex atStart_ = 0;
};

[[maybe_unused]] testing::Environment *const kNoObjectsLeft =
    testing::AddGlobalTestEnvironment(new NoObjectsLeft);

}  // namespace
