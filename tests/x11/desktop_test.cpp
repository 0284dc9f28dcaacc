// The connection to an X server: made, refused, and closed.
#include <gtest/gtest.h>

#include "XvfbServer.h"
#include "x11/QorDesktop.h"

// The order matters: a refused connection must leave the process unconnected and able to connect
// afterwards. The same paramErr answers an unreachable server and a second connection, so the
// latter is tried while the first stands.
TEST(DesktopConnection, ConnectsToAServerAndRefusesWhatCannotBeReached) {
  XvfbServer server;
  ASSERT_FALSE(server.name().empty());
  EXPECT_FALSE(QorDesktopReachable(":4095"));
  EXPECT_EQ(QorConnectDesktop(":4095"), paramErr);
  EXPECT_FALSE(QorDesktopConnected());
  ASSERT_TRUE(QorDesktopReachable(server.name().c_str()));
  ASSERT_EQ(QorConnectDesktop(server.name().c_str()), noErr);
  EXPECT_TRUE(QorDesktopConnected());
  EXPECT_EQ(QorConnectDesktop(server.name().c_str()), paramErr) << "one connection per process";
  QorDisconnectDesktop();
  EXPECT_FALSE(QorDesktopConnected());
}
