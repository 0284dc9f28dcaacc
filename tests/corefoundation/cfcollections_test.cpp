#include <gtest/gtest.h>

#include <vector>

#include "CFTestSupport.h"

using namespace cftest;

namespace {

TEST(CFDictionary, LooksUpByAnEqualButDistinctStringKey) {
  CFStringRef key = Str("Width"), value = Str("640");
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(0, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(d, key, value);
  CFStringRef probe =
      CFStringCreateWithCharacters(0, reinterpret_cast<const UniChar *>(u"Width"), 5);
  ASSERT_NE(probe, key);
  EXPECT_EQ(CFDictionaryGetValue(d, probe), value);
  EXPECT_TRUE(CFDictionaryContainsKey(d, CFSTR("Width")));
  EXPECT_FALSE(CFDictionaryContainsKey(d, CFSTR("width")));
  // Setting through the equal key replaces, it does not add.
  CFDictionarySetValue(d, probe, CFSTR("800"));
  EXPECT_EQ(CFDictionaryGetCount(d), 1);
  EXPECT_EQ(CFDictionaryGetValue(d, key), CFSTR("800"));
  CFRelease(probe);
  CFRelease(d);
  CFRelease(key);
  CFRelease(value);
}

TEST(CFDictionary, ReleasesEachKeyAndValueExactlyOnceWhenDestroyed) {
  int destroyed = 0;
  CFIndex live = QorCFLiveObjectCount();
  {
    CFTypeRef keys[] = {Str("a"), Str("b"), Str("a")};  // the third replaces the first
    CFTypeRef values[] = {NewProbe(&destroyed), NewProbe(&destroyed), NewProbe(&destroyed)};
    CFDictionaryRef d = CFDictionaryCreate(0, keys, values, 3, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks);
    EXPECT_EQ(CFDictionaryGetCount(d), 2);
    EXPECT_EQ(destroyed, 0);
    for (CFTypeRef r : keys) CFRelease(r);
    for (CFTypeRef r : values) CFRelease(r);
    EXPECT_EQ(destroyed, 1);  // the replaced value, at once
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(0, 0, d);
    CFRelease(d);
    EXPECT_EQ(destroyed, 1);  // the copy holds them
    CFDictionaryRemoveValue(copy, CFSTR("b"));
    EXPECT_EQ(destroyed, 2);
    CFRelease(copy);
    EXPECT_EQ(destroyed, 3);
  }
  EXPECT_EQ(QorCFLiveObjectCount(), live);
}

TEST(CFDictionary, NullCallbacksHoldPlainValues) {
  int destroyed = 0;
  CFTypeRef probe = NewProbe(&destroyed);
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(0, 0, nullptr, nullptr);
  CFDictionarySetValue(d, 7, probe);
  EXPECT_EQ(CFGetRetainCount(probe), 1);
  EXPECT_EQ(CFDictionaryGetValue(d, 7), probe);
  CFRelease(d);
  EXPECT_EQ(destroyed, 0);
  CFRelease(probe);
  EXPECT_EQ(destroyed, 1);
}

TEST(CFDictionary, AddReplaceAndWalkKeepInsertionOrder) {
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(0, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  CFDictionaryAddValue(d, CFSTR("x"), CFSTR("1"));
  CFDictionaryAddValue(d, CFSTR("y"), CFSTR("2"));
  CFDictionaryAddValue(d, CFSTR("x"), CFSTR("ignored"));
  CFDictionaryReplaceValue(d, CFSTR("z"), CFSTR("ignored"));
  CFDictionaryReplaceValue(d, CFSTR("y"), CFSTR("3"));
  std::string walked;
  CFDictionaryApplyFunction(
      d,
      [](CFTypeRef k, CFTypeRef v, void *context) {
        *static_cast<std::string *>(context) += Text(k) + "=" + Text(v) + ";";
      },
      &walked);
  EXPECT_EQ(walked, "x=1;y=3;");
  CFTypeRef keys[2], values[2];
  CFDictionaryGetKeysAndValues(d, keys, values);
  EXPECT_EQ(keys[1], CFSTR("y"));
  EXPECT_EQ(values[1], CFSTR("3"));
  CFDictionaryRemoveAllValues(d);
  EXPECT_EQ(CFDictionaryGetCount(d), 0);
  CFRelease(d);
}

TEST(CFDictionary, ImmutableOnesRefuseChange) {
  CFTypeRef k = CFSTR("k"), v = CFSTR("v");
  CFDictionaryRef d = CFDictionaryCreate(0, &k, &v, 1, &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(d, CFSTR("other"), v);
  CFDictionaryRemoveValue(d, k);
  EXPECT_EQ(CFDictionaryGetCount(d), 1);
  EXPECT_EQ(CFDictionaryCreateCopy(0, d), d);  // an immutable copy is the same object
  CFRelease(d);
  CFRelease(d);
}

TEST(CFDictionary, EqualityComparesEntries) {
  CFTypeRef k[] = {CFSTR("a"), CFSTR("b")}, v[] = {CFSTR("1"), CFSTR("2")};
  CFTypeRef kr[] = {CFSTR("b"), CFSTR("a")}, vr[] = {CFSTR("2"), CFSTR("1")};
  CFDictionaryRef a = CFDictionaryCreate(0, k, v, 2, &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks);
  CFDictionaryRef b = CFDictionaryCreate(0, kr, vr, 2, &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks);
  CFDictionaryRef c = CFDictionaryCreate(0, k, vr, 2, &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks);
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_FALSE(CFEqual(a, c));
  for (CFTypeRef r : {a, b, c}) CFRelease(r);
}

TEST(CFArray, RetainsWhatItHoldsAndReleasesOnRemoval) {
  int destroyed = 0;
  CFTypeRef p1 = NewProbe(&destroyed), p2 = NewProbe(&destroyed);
  CFMutableArrayRef a = CFArrayCreateMutable(0, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(a, p1);
  CFArrayAppendValue(a, p2);
  CFArrayAppendValue(a, p1);
  EXPECT_EQ(CFGetRetainCount(p1), 3);
  CFRelease(p1);
  CFRelease(p2);
  CFRelease(p1);  // one more than the test was given: refused, the array's holds stay
  EXPECT_EQ(destroyed, 0);
  CFArraySetValueAtIndex(a, 1, p1);  // p2 replaced by p1
  EXPECT_EQ(destroyed, 1);
  CFArraySetValueAtIndex(a, 0, CFArrayGetValueAtIndex(a, 0));  // itself: kept alive
  EXPECT_EQ(destroyed, 1);
  CFArrayRemoveValueAtIndex(a, 0);
  CFArrayRemoveValueAtIndex(a, 5);  // out of range: nothing
  EXPECT_EQ(CFArrayGetCount(a), 2);
  CFArrayRef copy = CFArrayCreateCopy(0, a);
  CFRelease(a);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(CFArrayGetCount(copy), 2);
  CFRelease(copy);
  EXPECT_EQ(destroyed, 2);
}

TEST(CFArray, CreateApplyAndSearch) {
  CFTypeRef values[] = {CFSTR("a"), CFSTR("b"), CFSTR("c")};
  CFArrayRef a = CFArrayCreate(0, values, 3, &kCFTypeArrayCallBacks);
  std::string seen;
  CFArrayApplyFunction(
      a, CFRangeMake(1, 2), [](CFTypeRef v, void *c) { *static_cast<std::string *>(c) += Text(v); },
      &seen);
  EXPECT_EQ(seen, "bc");
  CFStringRef b = Str("b");  // equal, not identical
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(a, CFRangeMake(0, 3), b), 1);
  EXPECT_FALSE(CFArrayContainsValue(a, CFRangeMake(2, 1), b));
  EXPECT_EQ(CFArrayGetValueAtIndex(a, 3), 0u);
  EXPECT_EQ(CFArrayGetValueAtIndex(a, -1), 0u);
  CFArrayAppendValue(a, b);  // immutable: nothing
  EXPECT_EQ(CFArrayGetCount(a), 3);
  CFRelease(b);
  CFRelease(a);
}

TEST(CFArray, ShowGivesTheCount) {
  CFTypeRef values[] = {CFSTR("a"), CFSTR("b")};
  CFArrayRef a = CFArrayCreate(0, values, 2, &kCFTypeArrayCallBacks);
  testing::internal::CaptureStderr();
  CFShow(a);
  std::string line = testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find("count = 2"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  CFRelease(a);
}

TEST(CFData, HoldsBytesAndMutableOnesGrow) {
  const UInt8 bytes[] = {1, 2, 3};
  CFDataRef d = CFDataCreate(0, bytes, 3);
  EXPECT_EQ(CFDataGetLength(d), 3);
  EXPECT_EQ(CFDataGetBytePtr(d)[2], 3);
  EXPECT_EQ(CFDataGetMutableBytePtr(d), nullptr);
  CFMutableDataRef m = CFDataCreateMutableCopy(0, 0, d);
  CFDataAppendBytes(m, CFDataGetBytePtr(m), 3);  // from itself
  UInt8 out[4] = {};
  CFDataGetBytes(m, CFRangeMake(2, 4), out);
  EXPECT_EQ(std::vector<UInt8>(out, out + 4), (std::vector<UInt8>{3, 1, 2, 3}));
  CFDataSetLength(m, -1);
  EXPECT_EQ(CFDataGetLength(m), 6);
  CFDataDeleteBytes(m, CFRangeMake(0, 5));
  EXPECT_EQ(CFDataGetLength(m), 1);
  EXPECT_FALSE(CFEqual(d, m));
  CFRelease(m);
  CFRelease(d);
}

TEST(CFNumber, ValuesConvertAndReportLoss) {
  int32_t i32 = 300;
  CFNumberRef n = CFNumberCreate(0, kCFNumberIntType, &i32);
  EXPECT_EQ(CFNumberGetType(n), kCFNumberSInt32Type);
  int8_t i8;
  EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt8Type, &i8));  // does not fit
  double d;
  EXPECT_TRUE(CFNumberGetValue(n, kCFNumberDoubleType, &d));
  EXPECT_EQ(d, 300.0);
  double half = 2.5;
  CFNumberRef f = CFNumberCreate(0, kCFNumberFloat64Type, &half);
  int64_t i64;
  EXPECT_FALSE(CFNumberGetValue(f, kCFNumberSInt64Type, &i64));
  EXPECT_EQ(i64, 2);
  float f32;
  EXPECT_TRUE(CFNumberGetValue(f, kCFNumberFloat32Type, &f32));
  EXPECT_TRUE(CFNumberIsFloatType(f));
  double three = 300.0;
  CFNumberRef g = CFNumberCreate(0, kCFNumberDoubleType, &three);
  EXPECT_TRUE(CFEqual(n, g));
  EXPECT_EQ(CFHash(n), CFHash(g));
  EXPECT_EQ(CFNumberCreate(0, 99, &i32), 0u);
  for (CFTypeRef r : {n, f, g}) CFRelease(r);
}

TEST(CFBoolean, TheTwoBooleansAreImmortal) {
  CFIndex live = QorCFLiveObjectCount();
  CFBooleanRef t = kCFBooleanTrue, f = kCFBooleanFalse;
  EXPECT_EQ(QorCFLiveObjectCount(), live);
  EXPECT_TRUE(CFBooleanGetValue(t));
  EXPECT_FALSE(CFBooleanGetValue(f));
  EXPECT_EQ(CFGetTypeID(t), CFBooleanGetTypeID());
  CFRelease(t);
  CFRelease(t);
  EXPECT_EQ(t, kCFBooleanTrue);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
}

}  // namespace
