// A runtime with the test module loaded and leak mode on: every test ends with nothing alive.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "qorruntime/Runtime.h"

namespace qortest {

using qorrt::Object;
using qorrt::Value;

inline std::string modulePath(const char *name = "libqortestmodule.so") {
  return qorrt::Runtime::besideExecutable(name);
}

// A service as the module would call it.
template <class F>
F service(const char *name) {
  return reinterpret_cast<F>(qorrt::Runtime::service(name));
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt.setLeakMode(true);
    rt.load(modulePath());
    rt.callGlobal("TestClearLog");
  }
  void TearDown() override { EXPECT_NO_THROW(rt.shutdown()); }

  std::string log() { return rt.callGlobal("TestLog").asString().str(); }
  Object make(const char *cls = "TestBase") { return rt.newInstance(cls); }

  qorrt::Runtime rt;
};

// Expects a CallError whose message contains every given piece.
#define EXPECT_CALL_ERROR(statement, ...)                                  \
  do {                                                                     \
    try {                                                                  \
      statement;                                                           \
      ADD_FAILURE() << "no CallError from " #statement;                    \
    } catch (const qorrt::CallError &e) {                                  \
      for (const char *piece : {__VA_ARGS__})                              \
        EXPECT_NE(std::string(e.what()).find(piece), std::string::npos)    \
            << "message \"" << e.what() << "\" lacks \"" << piece << "\""; \
    }                                                                      \
  } while (0)

}  // namespace qortest
