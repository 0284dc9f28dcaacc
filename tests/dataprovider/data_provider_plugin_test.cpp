// CGDataProviderQor and its global creators as host code uses them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "PluginFixture.h"
#include "corefoundation/CFData.h"
#include "quartz/CGDataProvider.h"

using qorrt::Object;
using qorrt::Value;

namespace {

class DataProviderPluginTest : public PluginTest {
 protected:
  int32_t Handle(const Object &o) { return rt.getProperty(o, "Handle").asInteger(); }
  bool Release(const Object &o) { return rt.getProperty(o, "Release").asBoolean(); }
  std::string Bytes(const Object &provider) {
    CFDataRef data = CGDataProviderCopyData(CGDataProviderRef(Handle(provider)));
    if (!data) return "none";
    std::string bytes(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                      static_cast<size_t>(CFDataGetLength(data)));
    CFRelease(data);
    return bytes;
  }
  Object FromString(Value s) { return GlobalObject("CGCreateDataProviderWithStringQor", {s}); }
};

TEST_F(DataProviderPluginTest, StringProviderCopiesTheBytes) {
  const std::string bytes("\x01\x00\xFFtext\x00", 8);
  Object provider;
  {
    qorrt::String s = qorrt::String::fromBytes(bytes, qorrt::kEncodingNone);
    provider = FromString(s);
  }  // the host string is gone: the provider has its own copy
  ASSERT_FALSE(provider.isNil());
  EXPECT_EQ(provider.cls()->name(), "CGDataProviderQor");
  EXPECT_TRUE(Release(provider));
  EXPECT_EQ(rt.liveCounts().strings, 0) << "the provider kept the host string";
  EXPECT_EQ(Bytes(provider), bytes);
  // Destroying the object frees the provider, and with it the copy (the leak check of the
  // fixture and the sanitizer's see to the rest).
  CGDataProviderRef ref = CGDataProviderRef(Handle(provider));
  provider = Object();
  EXPECT_EQ(CGDataProviderCopyData(ref), 0u);
}

TEST_F(DataProviderPluginTest, EmptyStringsGiveNil) {
  EXPECT_TRUE(FromString(Value::nil()).isNil());
  EXPECT_TRUE(FromString("").isNil());
}

TEST_F(DataProviderPluginTest, ProviderOutlivesItsObjectWhileRetained) {
  Object provider = FromString("abc");
  CGDataProviderRef ref = CGDataProviderRetain(CGDataProviderRef(Handle(provider)));
  provider = Object();
  size_t length = 0;
  const UInt8 *bytes = QorDataProviderGetBytePtr(ref, &length);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes), length), "abc");
  EXPECT_EQ(bytes[3], 0) << "the copy is followed by zero bytes";
  CGDataProviderRelease(ref);
}

TEST_F(DataProviderPluginTest, DestructorReleasesOnlyAnOwnedProvider) {
  Object provider = FromString("abc");
  CGDataProviderRef ref = CGDataProviderRef(Handle(provider));
  rt.setProperty(provider, "Release", false);
  provider = Object();
  EXPECT_EQ(CFGetRetainCount(ref), 1);
  CGDataProviderRelease(ref);

  Object plain = rt.newInstance("CGDataProviderQor");
  EXPECT_EQ(Handle(plain), 0);
  EXPECT_FALSE(Release(plain));
}

class DataProviderURLTest : public DataProviderPluginTest {
 protected:
  void SetUp() override {
    DataProviderPluginTest::SetUp();
    std::string companion = qorrt::Runtime::besideExecutable("libqorcf.so");
    if (!std::filesystem::exists(companion)) GTEST_SKIP() << "libqorcf.so is not built";
    rt.load(companion);
  }
};

TEST_F(DataProviderURLTest, URLProviderReadsTheFile) {
  std::string path = std::filesystem::temp_directory_path() / "qor_provider_url_test.bin";
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite("\0PDF", 1, 4, f);
  std::fclose(f);
  Object url = GlobalObject("NewCFURLQorFromPath", {path});
  Object provider = GlobalObject("CGCreateDataProviderWithCFURLQor", {url});
  std::filesystem::remove(path);
  ASSERT_FALSE(provider.isNil());
  EXPECT_TRUE(Release(provider));
  EXPECT_EQ(Bytes(provider), std::string("\0PDF", 4));
  // The file is gone: the provider fails to open it again.
  EXPECT_TRUE(GlobalObject("CGCreateDataProviderWithCFURLQor", {url}).isNil());
}

// Readers of files that host code names read regular files only, and find that out before they
// wait for anything: a FIFO without a writer would block an open for reading for ever. Should a
// reader block all the same, the alarm ends the test program rather than hanging it.
TEST_F(DataProviderURLTest, ProviderAndProfileReadersRefuseAFIFOWithoutWaiting) {
  char folder[] = "/tmp/qorfifoXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string fifo = std::string(folder) + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  alarm(60);
  Object url = GlobalObject("NewCFURLQorFromPath", {fifo});
  ASSERT_FALSE(url.isNil());
  EXPECT_TRUE(GlobalObject("CGCreateDataProviderWithCFURLQor", {url}).isNil());
  EXPECT_EQ(Global("OpenColorSyncProfile", {rt.folderItem(fifo)}).asInteger(), 0);
  alarm(0);
  std::filesystem::remove_all(folder);
}

// A provider reads local files only: a file URL naming another host is not read as the local
// file of its path; no host, or localhost, is local.
TEST_F(DataProviderURLTest, FileURLsOfAnotherHostAreRefused) {
  std::string path = std::filesystem::temp_directory_path() / "qor_provider_host_test.bin";
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite("local", 1, 5, f);
  std::fclose(f);
  const struct {
    std::string url;
    bool read;
  } cases[] = {
      {"file://" + path, true},
      {"file://localhost" + path, true},
      {"file://LocalHost" + path, true},
      {"file://otherhost" + path, false},
      {"file://user@otherhost:21" + path, false},
      {"file://127.0.0.2" + path, false},
  };
  for (const auto &c : cases) {
    Object url = GlobalObject("NewCFURLQorFromString", {c.url});
    ASSERT_FALSE(url.isNil()) << c.url;
    Object provider = GlobalObject("CGCreateDataProviderWithCFURLQor", {url});
    EXPECT_EQ(!provider.isNil(), c.read) << c.url;
    if (!provider.isNil()) {
      EXPECT_EQ(Bytes(provider), "local");
    }
  }
  std::filesystem::remove(path);
}

TEST_F(DataProviderURLTest, ArgumentsThatAreNoURL) {
  EXPECT_TRUE(GlobalObject("CGCreateDataProviderWithCFURLQor", {Value::nil()}).isNil());
  Object point = GlobalObject("CGMakePointQor", {1.0f, 2.0f});
  EXPECT_TRUE(GlobalObject("CGCreateDataProviderWithCFURLQor", {point}).isNil());
  Object string = GlobalObject("CFStringQorFromString", {"/tmp"});
  ASSERT_FALSE(string.isNil());
  EXPECT_TRUE(GlobalObject("CGCreateDataProviderWithCFURLQor", {string}).isNil());
}

}  // namespace
