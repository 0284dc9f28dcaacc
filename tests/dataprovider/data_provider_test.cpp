// The platform's data providers, called directly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "corefoundation/CFData.h"
#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "quartz/CGDataProvider.h"

namespace {

std::string Bytes(CGDataProviderRef provider) {
  CFDataRef data = CGDataProviderCopyData(provider);
  if (!data) return "none";
  std::string bytes(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                    static_cast<size_t>(CFDataGetLength(data)));
  CFRelease(data);
  return bytes;
}

CFURLRef URLForPath(const std::string &path) {
  return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault,
                                                 reinterpret_cast<const UInt8 *>(path.data()),
                                                 static_cast<CFIndex>(path.size()), false);
}

class DataProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live = QorCFLiveObjectCount();
    char pattern[] = "/tmp/qorproviderXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::system(("rm -rf '" + folder + "'").c_str());
    EXPECT_EQ(QorCFLiveObjectCount(), live) << "a platform object leaked";
  }
  std::string WriteFile(const char *name, const std::string &bytes) {
    std::string path = folder + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }

  CFIndex live = 0;
  std::string folder;
};

struct Released {
  int calls = 0;
  const void *data = nullptr;
  size_t size = 0;
};

void CountRelease(void *info, const void *data, size_t size) {
  auto *r = static_cast<Released *>(info);
  ++r->calls;
  r->data = data;
  r->size = size;
}

TEST_F(DataProviderTest, CallerMemoryIsHandedBackOnceWhenTheLastReferenceGoes) {
  static const char kBytes[] = "ab\0cd";
  Released released;
  CGDataProviderRef provider = CGDataProviderCreateWithData(&released, kBytes, 5, CountRelease);
  ASSERT_NE(provider, 0u);
  EXPECT_EQ(Bytes(provider), std::string("ab\0cd", 5));
  size_t length = 0;
  EXPECT_EQ(QorDataProviderGetBytePtr(provider, &length), reinterpret_cast<const UInt8 *>(kBytes));
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(CGDataProviderRetain(provider), provider);
  CGDataProviderRelease(provider);
  EXPECT_EQ(released.calls, 0);
  CGDataProviderRelease(provider);
  EXPECT_EQ(released.calls, 1);
  EXPECT_EQ(released.data, kBytes);
  EXPECT_EQ(released.size, 5u);
  CGDataProviderRelease(provider);  // stale: nothing happens
  EXPECT_EQ(released.calls, 1);
}

TEST_F(DataProviderTest, CreateWithDataRefusals) {
  Released released;
  EXPECT_EQ(CGDataProviderCreateWithData(&released, nullptr, 3, CountRelease), 0u);
  EXPECT_EQ(released.calls, 0) << "a provider that was never made called back";
  CGDataProviderRef empty = CGDataProviderCreateWithData(&released, nullptr, 0, CountRelease);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(Bytes(empty), "");
  size_t length = 7;
  EXPECT_EQ(QorDataProviderGetBytePtr(empty, &length), nullptr);
  EXPECT_EQ(length, 0u);
  CGDataProviderRelease(empty);
  EXPECT_EQ(released.calls, 1);
}

TEST_F(DataProviderTest, CFDataIsKeptAndMutableDataCopied) {
  CFMutableDataRef data = CFDataCreateMutable(kCFAllocatorDefault, 0);
  CFDataAppendBytes(data, reinterpret_cast<const UInt8 *>("xyz"), 3);
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CFDataAppendBytes(data, reinterpret_cast<const UInt8 *>("!"), 1);
  CFRelease(data);
  EXPECT_EQ(Bytes(provider), "xyz");
  CGDataProviderRelease(provider);
  // An immutable CFData is kept itself: releasing it once more than it was given out takes it
  // from the provider no more than the first release does.
  CFDataRef fixed = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>("abc"), 3);
  provider = CGDataProviderCreateWithCFData(fixed);
  CFRelease(fixed);
  CFRelease(fixed);
  EXPECT_EQ(Bytes(provider), "abc");
  CGDataProviderRelease(provider);
  EXPECT_EQ(CGDataProviderCreateWithCFData(0), 0u);
  CFStringRef notData = CFStringCreateWithCString(kCFAllocatorDefault, "x", kCFStringEncodingUTF8);
  EXPECT_EQ(CGDataProviderCreateWithCFData(notData), 0u);
  EXPECT_EQ(CGDataProviderCreateWithURL(notData), 0u);
  CFRelease(notData);
}

TEST_F(DataProviderTest, FileURLs) {
  CFURLRef url = URLForPath(WriteFile("data.bin", std::string("\x89PNG\0\1", 6)));
  CGDataProviderRef provider = CGDataProviderCreateWithURL(url);
  CFRelease(url);
  EXPECT_EQ(Bytes(provider), std::string("\x89PNG\0\1", 6));
  CGDataProviderRelease(provider);

  std::string cases[] = {folder + "/missing", folder};  // no file; a folder
  for (const std::string &path : cases) {
    CFURLRef u = URLForPath(path);
    EXPECT_EQ(CGDataProviderCreateWithURL(u), 0u) << path;
    CFRelease(u);
  }
  CFStringRef text =
      CFStringCreateWithCString(kCFAllocatorDefault, "http://example.com/a", kCFStringEncodingUTF8);
  CFURLRef web = CFURLCreateWithString(kCFAllocatorDefault, text, 0);
  ASSERT_NE(web, 0u);
  EXPECT_EQ(CGDataProviderCreateWithURL(web), 0u);
  CFRelease(web);
  CFRelease(text);
}

TEST_F(DataProviderTest, FilesOverTheLimitAreRefused) {
  // A sparse file one byte over the limit: refused before anything is read.
  std::string path = WriteFile("huge", "");
  ASSERT_EQ(truncate(path.c_str(), off_t(kQorDataProviderMaxURLBytes) + 1), 0);
  CFURLRef url = URLForPath(path);
  EXPECT_EQ(CGDataProviderCreateWithURL(url), 0u);
  CFRelease(url);
}

}  // namespace
