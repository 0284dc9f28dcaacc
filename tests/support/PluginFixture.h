// A runtime with libqorcg.so loaded, as a host program has it, and the calls and text forms that
// the tests of the plug-in share. Every test that loads the plug-in derives its fixture from
// PluginTest.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "NumberText.h"
#include "qorruntime/Runtime.h"

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt.setLeakMode(true);
    rt.load(qorrt::Runtime::besideExecutable("libqorcg.so"));
    ASSERT_TRUE(rt.messages().empty()) << rt.messages().front();
  }
  void TearDown() override { rt.shutdown(); }  // fails the test if anything leaked

 public:  // table-driven cases call these from lambdas
  qorrt::Value Global(std::string_view name, std::vector<qorrt::Value> args = {}) {
    return rt.callGlobal(name, std::move(args));
  }
  qorrt::Object GlobalObject(std::string_view name, std::vector<qorrt::Value> args = {}) {
    return rt.callGlobal(name, std::move(args)).asObject();
  }
  qorrt::Value Call(const qorrt::Object &self, std::string_view method,
                    std::vector<qorrt::Value> args = {}) {
    return rt.call(self, method, std::move(args));
  }
  int32_t Int(const qorrt::Object &self, std::string_view property) {
    return rt.getProperty(self, property).asInteger();
  }
  float Single(const qorrt::Object &self, std::string_view property) {
    return rt.getProperty(self, property).asSingle();
  }

  static std::string Num(float v) { return qortest::Num(v); }
  std::string Fields(const qorrt::Object &o, std::initializer_list<const char *> names) {
    if (o.isNil()) return "nil";
    std::string text;
    for (const char *name : names) text += (text.empty() ? "" : " ") + Num(Single(o, name));
    return text;
  }
  std::string PointText(const qorrt::Object &p) { return Fields(p, {"X", "Y"}); }
  std::string SizeText(const qorrt::Object &s) { return Fields(s, {"Width", "Height"}); }
  std::string RectText(const qorrt::Object &r) {
    return Fields(r, {"Left", "Top", "Width", "Height"});
  }
  std::string TransformText(const qorrt::Object &t) {
    return Fields(t, {"A", "B", "C", "D", "TX", "TY"});
  }
  // A memory block's bytes as "3F 80 00 00".
  std::string BytesText(const qorrt::Object &block) {
    if (block.isNil()) return "nil";
    std::string text;
    int32_t size = Int(block, "Size");
    for (int32_t i = 0; i < size; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", Call(block, "Byte", {i}).asInteger() & 0xFF);
      text += (i ? " " : "") + std::string(hex);
    }
    return text;
  }

  qorrt::Runtime rt;
};
