// Every call given a reference that is none, bogus, stale or of another type behaves as for
// NULL: it returns none, 0 or false and changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "CFTestSupport.h"

using namespace cftest;

namespace {

struct BadRefs : testing::Test {
  void SetUp() override {
    CFStringRef gone = Str("gone");
    stale = gone;
    CFRelease(gone);
    number = CFNumberCreate(0, kCFNumberSInt32Type, &one);
    refs = {0u, 0xFFFFFFFFu, 0x12345678u, stale, number};
  }
  void TearDown() override { CFRelease(number); }
  int32_t one = 1;
  CFTypeRef stale = 0, number = 0;
  std::vector<CFTypeRef> refs;
};

TEST_F(BadRefs, QueriesGiveNone) {
  CFIndex live = QorCFLiveObjectCount();
  UInt8 bytes[16] = {};
  char cstr[16] = "x";
  UniChar chars[4] = {};
  CFTypeRef any = 0;
  const CFTypeRef key = CFSTR("k"), value = CFSTR("v");
  for (CFTypeRef bad : refs) {
    SCOPED_TRACE(bad);
    // Strings.
    EXPECT_EQ(CFStringGetLength(bad), 0);
    EXPECT_FALSE(CFStringGetCString(bad, cstr, sizeof cstr, kCFStringEncodingUTF8));
    EXPECT_STREQ(cstr, "");
    CFIndex used = -1;
    EXPECT_EQ(
        CFStringGetBytes(bad, CFRangeMake(0, 1), kCFStringEncodingUTF8, 0, false, bytes, 16, &used),
        0);
    EXPECT_EQ(used, 0);
    CFStringGetCharacters(bad, CFRangeMake(0, 1), chars);
    EXPECT_EQ(CFStringCreateCopy(0, bad), 0u);
    EXPECT_EQ(CFStringCreateMutableCopy(0, 0, bad), 0u);
    EXPECT_EQ(CFStringCompare(bad, CFSTR("a"), 0), kCFCompareLessThan);
    // URLs.
    EXPECT_EQ(CFURLCreateWithFileSystemPath(0, bad, kCFURLPOSIXPathStyle, false), 0u);
    EXPECT_EQ(CFURLCreateWithString(0, bad, 0), 0u);
    EXPECT_EQ(CFURLGetString(bad), 0u);
    EXPECT_EQ(CFURLCopyFileSystemPath(bad, kCFURLPOSIXPathStyle), 0u);
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(bad, true, bytes, 16));
    EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(0, bad, CFSTR("x"), false), 0u);
    // Data.
    EXPECT_EQ(CFDataGetLength(bad), 0);
    EXPECT_EQ(CFDataGetBytePtr(bad), nullptr);
    EXPECT_EQ(CFDataCreateCopy(0, bad), 0u);
    // Collections.
    EXPECT_EQ(CFArrayGetCount(bad), 0);
    EXPECT_EQ(CFArrayGetValueAtIndex(bad, 0), 0u);
    EXPECT_EQ(CFDictionaryGetCount(bad), 0);
    EXPECT_EQ(CFDictionaryGetValue(bad, key), 0u);
    EXPECT_FALSE(CFDictionaryGetValueIfPresent(bad, key, &any));
    EXPECT_EQ(CFDictionaryCreateMutableCopy(0, 0, bad), 0u);
    // Booleans (the number is not one).
    EXPECT_FALSE(CFBooleanGetValue(bad));
    (void)value;
  }
  EXPECT_EQ(QorCFLiveObjectCount(), live);
}

TEST_F(BadRefs, MutationsChangeNothing) {
  int destroyed = 0;
  CFTypeRef probe = NewProbe(&destroyed);
  for (CFTypeRef bad : refs) {
    SCOPED_TRACE(bad);
    CFStringAppend(bad, CFSTR("x"));
    CFStringAppendCString(bad, "x", kCFStringEncodingASCII);
    CFStringNormalize(bad, kCFStringNormalizationFormD);
    CFDataAppendBytes(bad, reinterpret_cast<const UInt8 *>("x"), 1);
    CFArrayAppendValue(bad, probe);
    CFArraySetValueAtIndex(bad, 0, probe);
    CFDictionarySetValue(bad, probe, probe);
    CFDictionaryAddValue(bad, probe, probe);
  }
  // Nothing was retained on the probe's behalf.
  EXPECT_EQ(CFGetRetainCount(probe), 1);
  // Bad references stored as values of a CF-type collection are held as none: retaining one
  // does nothing and releasing it later frees nothing else.
  CFMutableArrayRef a = CFArrayCreateMutable(0, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(a, stale);
  CFRelease(a);
  CFRelease(probe);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
}

TEST_F(BadRefs, ArgumentsOtherThanTheObjectAreCheckedToo) {
  CFMutableStringRef m = CFStringCreateMutable(0, 0);
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(0, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  CFURLRef folder = CFURLCreateWithFileSystemPath(0, CFSTR("/tmp"), kCFURLPOSIXPathStyle, true);
  for (CFTypeRef bad : refs) {
    CFStringAppend(m, bad);
    EXPECT_EQ(CFURLCreateCopyAppendingPathComponent(0, folder, bad, false), 0u);
    EXPECT_EQ(CFDictionaryGetValue(d, bad), 0u);
  }
  EXPECT_EQ(CFStringGetLength(m), 0);
  // A bogus base is no base.
  CFURLRef rel = CFURLCreateWithString(0, CFSTR("x"), 0x12345678u);
  EXPECT_EQ(CFURLGetBaseURL(rel), 0u);
  for (CFTypeRef r : {rel, folder, d, m}) CFRelease(r);
}

TEST(CFShow, EveryObjectIsOneLine) {
  int32_t seven = 7;
  CFNumberRef n = CFNumberCreate(0, kCFNumberSInt32Type, &seven);
  CFURLRef url = CFURLCreateWithString(0, CFSTR("file:///tmp/x"), 0);
  const struct {
    CFTypeRef object;
    const char *shows;
  } cases[] = {
      {n, "7"},
      {url, "file:///tmp/x"},
      {kCFBooleanTrue, "true"},
      {0, "(null)"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    CFShow(c.object);
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find(c.shows), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  }
  CFRelease(url);
  CFRelease(n);
}

}  // namespace
