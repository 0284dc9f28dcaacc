/*
 * Checks DebugStr's output: the count byte bounds the text, an empty string still gives a newline,
 * null nothing.
 */
#include "carbon/Debugging.h"

#include <gtest/gtest.h>

TEST(DebugStr, WritesTheCountedBytesAndANewlineToStandardError) {
  const UInt8 message[] = {5, 'h', 'e', 'l', 'l', 'o', 'X', 'Y'};
  const UInt8 empty[] = {0};
  testing::internal::CaptureStderr();
  DebugStr(message);
  DebugStr(empty);
  DebugStr(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "hello\n\n");
}
