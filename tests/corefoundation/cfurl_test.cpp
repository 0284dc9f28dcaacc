#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "CFTestSupport.h"

using namespace cftest;

namespace {

std::string URLText(CFURLRef url) { return Text(CFURLGetString(url)); }

std::string PathOf(CFURLRef url) {
  CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  std::string text = Text(path);
  CFRelease(path);
  return text;
}

TEST(CFURL, FileSystemPathsRoundTrip) {
  const struct {
    const char *path;
    bool isDirectory;
    const char *url;
    const char *pathBack;
  } cases[] = {
      {"/tmp/a.txt", false, "file:///tmp/a.txt", "/tmp/a.txt"},
      {"/tmp/dir", true, "file:///tmp/dir/", "/tmp/dir"},
      {"/tmp/dir/", true, "file:///tmp/dir/", "/tmp/dir"},
      {"/tmp/dir/", false, "file:///tmp/dir", "/tmp/dir"},
      {"/", true, "file:///", "/"},
      {"/My Files/caf\u00E9 #1?.pdf", false, "file:///My%20Files/caf%C3%A9%20%231%3F.pdf",
       "/My Files/caf\u00E9 #1?.pdf"},
      {"/100%", false, "file:///100%25", "/100%"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    CFStringRef path = Str(c.path);
    CFURLRef url = CFURLCreateWithFileSystemPath(0, path, kCFURLPOSIXPathStyle, c.isDirectory);
    ASSERT_NE(url, 0u);
    EXPECT_EQ(URLText(url), c.url);
    EXPECT_EQ(CFURLHasDirectoryPath(url), c.isDirectory || std::string(c.path) == "/");
    EXPECT_EQ(PathOf(url), c.pathBack);
    UInt8 fsr[PATH_MAX];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, fsr, sizeof fsr));
    EXPECT_STREQ(reinterpret_cast<char *>(fsr), c.pathBack);
    // The same URL from the path's bytes.
    std::string bytes = c.path;
    CFURLRef again =
        CFURLCreateFromFileSystemRepresentation(0, reinterpret_cast<const UInt8 *>(bytes.data()),
                                                static_cast<CFIndex>(bytes.size()), c.isDirectory);
    EXPECT_TRUE(CFEqual(url, again));
    CFRelease(again);
    CFRelease(url);
    CFRelease(path);
  }
}

TEST(CFURL, RelativePathIsRelativeToTheCurrentDirectory) {
  CFURLRef url = CFURLCreateWithFileSystemPath(0, CFSTR("sub/x.txt"), kCFURLPOSIXPathStyle, false);
  EXPECT_EQ(URLText(url), "sub/x.txt");
  EXPECT_EQ(PathOf(url), "sub/x.txt");
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  UInt8 fsr[PATH_MAX];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, fsr, sizeof fsr));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(fsr)), std::string(cwd) + "/sub/x.txt");
  CFRelease(url);
}

TEST(CFURL, AppendingAComponent) {
  const struct {
    const char *base;
    const char *component;
    bool isDirectory;
    const char *expected;
  } cases[] = {
      {"file:///tmp/", "a b.txt", false, "file:///tmp/a%20b.txt"},
      {"file:///tmp", "sub", true, "file:///tmp/sub/"},
      {"http://host", "x", false, "http://host/x"},
      {"http://host/dir/?q=1", "x", false, "http://host/dir/x?q=1"},
  };
  for (const auto &c : cases) {
    CFStringRef s = Str(c.base), component = Str(c.component);
    CFURLRef base = CFURLCreateWithString(0, s, 0);
    ASSERT_NE(base, 0u) << c.base;
    CFURLRef url = CFURLCreateCopyAppendingPathComponent(0, base, component, c.isDirectory);
    EXPECT_EQ(URLText(url), c.expected);
    EXPECT_EQ(CFURLHasDirectoryPath(url), c.isDirectory);
    for (CFTypeRef r : {url, base, s, component}) CFRelease(r);
  }
  // A decomposed name, as file names are kept, goes in escaped and comes back the same.
  CFURLRef folder = CFURLCreateWithFileSystemPath(0, CFSTR("/tmp"), kCFURLPOSIXPathStyle, true);
  CFStringRef name = Str("e\u0301t\u00E9");
  CFURLRef file = CFURLCreateCopyAppendingPathComponent(0, folder, name, false);
  EXPECT_EQ(PathOf(file), "/tmp/e\u0301t\u00E9");
  CFStringRef last = CFURLCopyLastPathComponent(file);
  EXPECT_TRUE(CFEqual(last, name));
  CFURLRef parent = CFURLCreateCopyDeletingLastPathComponent(0, file);
  EXPECT_TRUE(CFEqual(parent, folder));
  for (CFTypeRef r : {parent, last, file, name, folder}) CFRelease(r);
}

TEST(CFURL, StringsThatAreNotURLsGiveNone) {
  for (const char *bad : {"file:///a b", "http://x/%zz", "http://x/%4", "a\"b", "\u00E9"}) {
    CFStringRef s = Str(bad);
    EXPECT_EQ(CFURLCreateWithString(0, s, 0), 0u) << bad;
    CFRelease(s);
  }
  // An escaped zero byte can name no file.
  CFURLRef url = CFURLCreateWithString(0, CFSTR("file:///a%00b"), 0);
  ASSERT_NE(url, 0u);
  UInt8 fsr[64];
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, fsr, sizeof fsr));
  EXPECT_EQ(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle), 0u);
  CFRelease(url);
}

TEST(CFURL, RelativeStringsResolveAgainstTheirBase) {
  CFURLRef base = CFURLCreateWithString(0, CFSTR("http://h/a/b/c"), 0);
  const struct {
    const char *ref, *absolute;
  } cases[] = {
      {"d", "http://h/a/b/d"}, {"../d", "http://h/a/d"},   {"/d", "http://h/d"},
      {"//g/x", "http://g/x"}, {"?q", "http://h/a/b/c?q"}, {"ftp://o/p", "ftp://o/p"},
  };
  for (const auto &c : cases) {
    CFStringRef s = Str(c.ref);
    CFURLRef url = CFURLCreateWithString(0, s, base);
    CFURLRef absolute = CFURLCopyAbsoluteURL(url);
    EXPECT_EQ(URLText(absolute), c.absolute) << c.ref;
    for (CFTypeRef r : {absolute, url, s}) CFRelease(r);
  }
  CFStringRef scheme = CFURLCopyScheme(base);
  EXPECT_EQ(Text(scheme), "http");
  CFRelease(scheme);
  CFRelease(base);
}

TEST(CFURL, HostNameIsTheAuthorityWithoutUserAndPort) {
  const struct {
    const char *url, *host;  // "<none>": no host
  } cases[] = {
      {"file:///tmp/a", "<none>"},
      {"file://localhost/tmp/a", "localhost"},
      {"http://u:p@h.example:80/x", "h.example"},
      {"http://[::1]:8080/", "[::1]"},
      {"http://[::1]/", "[::1]"},
      {"http://h%41/", "hA"},
      {"/just/a/path", "<none>"},
      {"http://:80/", "<none>"},
  };
  for (const auto &c : cases) {
    CFStringRef s = Str(c.url);
    CFURLRef url = CFURLCreateWithString(0, s, 0);
    ASSERT_NE(url, 0u) << c.url;
    CFStringRef host = CFURLCopyHostName(url);
    EXPECT_EQ(host ? Text(host) : "<none>", c.host) << c.url;
    for (CFTypeRef r : {host, url, s})
      if (r) CFRelease(r);
  }
  // A relative URL has its base's host.
  CFURLRef base = CFURLCreateWithString(0, CFSTR("http://h/a/"), 0);
  CFURLRef relative = CFURLCreateWithString(0, CFSTR("b"), base);
  CFStringRef host = CFURLCopyHostName(relative);
  EXPECT_EQ(Text(host), "h");
  for (CFTypeRef r : {host, relative, base}) CFRelease(r);
}

TEST(CFURL, SmallBufferAndEmptyPathAreRefused) {
  CFURLRef url = CFURLCreateWithFileSystemPath(0, CFSTR("/tmp/abc"), kCFURLPOSIXPathStyle, false);
  UInt8 buffer[16] = {'x'};
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, buffer, 8));  // needs 9
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(CFURLGetFileSystemRepresentation(url, true, buffer, 9));
  CFRelease(url);
  EXPECT_EQ(CFURLCreateWithFileSystemPath(0, CFSTR(""), kCFURLPOSIXPathStyle, false), 0u);
}

}  // namespace

namespace {

// URL strings come from host code: whatever they hold, every accessor answers without harm, and
// an accepted string is kept as given.
TEST(CFURL, ArbitraryStringsNeverBreakTheAccessors) {
  const char alphabet[] = ":/?#%.@a1 [];=F+";
  uint32_t seed = 99;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  CFURLRef base = CFURLCreateWithString(0, CFSTR("http://h/a/b/"), 0);
  for (int round = 0; round < 3000; ++round) {
    std::string text(next() % 14, ' ');
    for (char &c : text) c = alphabet[next() % (sizeof alphabet - 1)];
    CFStringRef s = Str(text.c_str());
    CFURLRef url = CFURLCreateWithString(0, s, round % 2 ? base : 0);
    if (url) {
      EXPECT_EQ(URLText(url), text);
      UInt8 fsr[256];
      CFURLGetFileSystemRepresentation(url, true, fsr, sizeof fsr);
      for (CFTypeRef r :
           {CFURLCopyAbsoluteURL(url), CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle),
            CFURLCopyLastPathComponent(url), CFURLCopyScheme(url),
            CFURLCreateCopyDeletingLastPathComponent(0, url),
            CFURLCreateCopyAppendingPathComponent(0, url, CFSTR("x y"), true)})
        CFRelease(r);
      CFURLHasDirectoryPath(url);
      CFRelease(url);
    }
    CFRelease(s);
  }
  CFRelease(base);
}

}  // namespace
