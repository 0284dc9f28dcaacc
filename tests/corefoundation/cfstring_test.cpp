#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CFTestSupport.h"

using namespace cftest;

namespace {

struct EncodingCase {
  const char *name;
  CFStringEncoding encoding;
  std::u16string text;
  std::vector<UInt8> bytes;  // the text in the encoding
};

// Each encoding with characters that take its non-ASCII paths.
const EncodingCase kEncodings[] = {
    {"MacRoman", kCFStringEncodingMacRoman, u"A\u00E9\u2020\u00DF", {'A', 0x8E, 0xA0, 0xA7}},
    {"WindowsLatin1",
     kCFStringEncodingWindowsLatin1,
     u"A\u00E9\u20AC\u2019",
     {'A', 0xE9, 0x80, 0x92}},
    {"ISOLatin1", kCFStringEncodingISOLatin1, u"A\u00E9\u00FF", {'A', 0xE9, 0xFF}},
    {"ASCII", kCFStringEncodingASCII, u"Az~", {'A', 'z', '~'}},
    {"UTF8",
     kCFStringEncodingUTF8,
     u"A\u00E9\u20AC\U0001F600",
     {'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
    {"UTF16BE", kCFStringEncodingUTF16BE, u"A\u00E9", {0x00, 'A', 0x00, 0xE9}},
    {"UTF16LE", kCFStringEncodingUTF16LE, u"A\u00E9", {'A', 0x00, 0xE9, 0x00}},
    {"Unicode", kCFStringEncodingUnicode, u"A\u00E9", {'A', 0x00, 0xE9, 0x00}},  // host order
    {"UTF32BE", kCFStringEncodingUTF32BE, u"A\U0001F600", {0, 0, 0, 'A', 0, 0x01, 0xF6, 0x00}},
};

class Encodings : public testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, BytesDecodeToTheTextAndEncodeBackToTheSameBytes) {
  const EncodingCase &c = GetParam();
  CFStringRef s = CFStringCreateWithBytes(0, c.bytes.data(), static_cast<CFIndex>(c.bytes.size()),
                                          c.encoding, false);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(Units(s), c.text);

  std::vector<UInt8> out(64);
  CFIndex used = -1;
  CFIndex converted = CFStringGetBytes(s, CFRangeMake(0, CFStringGetLength(s)), c.encoding, 0,
                                       false, out.data(), static_cast<CFIndex>(out.size()), &used);
  EXPECT_EQ(converted, CFStringGetLength(s));
  out.resize(static_cast<size_t>(used));
  EXPECT_EQ(out, c.bytes);
  EXPECT_GE(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), c.encoding), used);

  // The C-string path gives the same bytes and a terminator.
  if (c.encoding != kCFStringEncodingUTF16BE && c.encoding != kCFStringEncodingUTF16LE &&
      c.encoding != kCFStringEncodingUnicode && c.encoding != kCFStringEncodingUTF32BE) {
    char cstr[64];
    ASSERT_TRUE(CFStringGetCString(s, cstr, sizeof cstr, c.encoding));
    EXPECT_EQ(std::strlen(cstr), c.bytes.size());
    EXPECT_EQ(std::memcmp(cstr, c.bytes.data(), c.bytes.size()), 0);
  }
  CFRelease(s);
}

INSTANTIATE_TEST_SUITE_P(CFString, Encodings, testing::ValuesIn(kEncodings),
                         [](const auto &info) { return std::string(info.param.name); });

struct MisfitCase {
  const char *text;  // UTF-8
  CFStringEncoding encoding;
};

TEST(CFString, CharacterThatDoesNotFitTheEncodingFailsInsteadOfChangingTheBytes) {
  const MisfitCase cases[] = {
      {"caf\u00E9", kCFStringEncodingASCII},   {"\u20AC", kCFStringEncodingISOLatin1},
      {"\u0416", kCFStringEncodingMacRoman},   {"\u0416", kCFStringEncodingWindowsLatin1},
      {"a\u4E2Db", kCFStringEncodingMacRoman},
  };
  for (const MisfitCase &c : cases) {
    SCOPED_TRACE(c.text);
    CFStringRef s = Str(c.text);
    ASSERT_NE(s, 0u);
    char cstr[32] = "untouched";
    EXPECT_FALSE(CFStringGetCString(s, cstr, sizeof cstr, c.encoding));
    EXPECT_STREQ(cstr, "");

    // Byte conversion stops before the character, never writing something else for it.
    UInt8 bytes[32];
    CFIndex used = -1, length = CFStringGetLength(s);
    CFIndex converted = CFStringGetBytes(s, CFRangeMake(0, length), c.encoding, 0, false, bytes,
                                         sizeof bytes, &used);
    EXPECT_LT(converted, length);
    EXPECT_EQ(used, converted);  // the characters before it are ASCII
    EXPECT_EQ(CFStringCreateExternalRepresentation(0, s, c.encoding, 0), 0u);
    CFRelease(s);
  }
}

TEST(CFString, LossByteStandsInForWhatDoesNotFit) {
  CFStringRef s = Str("a\u4E2Db");
  UInt8 bytes[8];
  CFIndex used = 0;
  EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 3), kCFStringEncodingMacRoman, '?', false, bytes,
                             sizeof bytes, &used),
            3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), used), "a?b");
  CFRelease(s);
}

TEST(CFString, BytesNotValidInTheEncodingGiveNone) {
  const struct {
    std::vector<UInt8> bytes;
    CFStringEncoding encoding;
  } cases[] = {
      {{'a', 0x80}, kCFStringEncodingASCII},
      {{0xC3}, kCFStringEncodingUTF8},                       // truncated
      {{0xC0, 0xAF}, kCFStringEncodingUTF8},                 // overlong
      {{0xED, 0xA0, 0x80}, kCFStringEncodingUTF8},           // a surrogate
      {{0xF4, 0x90, 0x80, 0x80}, kCFStringEncodingUTF8},     // past U+10FFFF
      {{0x81}, kCFStringEncodingWindowsLatin1},              // unassigned
      {{'a', 0, 'b'}, kCFStringEncodingUTF16LE},             // odd length
      {{0, 0x11, 0, 0}, kCFStringEncodingUTF32BE},           // past U+10FFFF
      {{0, 0, 0xD8, 0}, kCFStringEncodingUTF32BE},           // a surrogate
      {{'a'}, 0x7777},                                       // unknown encoding
      {{0xD8, 0x00}, kCFStringEncodingUTF16BE},              // a high surrogate at the end
      {{0xD8, 0x00, 0, 'a'}, kCFStringEncodingUTF16BE},      // a high surrogate without its low
      {{0x00, 0xDC, 'a', 0}, kCFStringEncodingUTF16LE},      // a low surrogate alone
      {{0xFF, 0xFE, 0x00, 0xDC}, kCFStringEncodingUnicode},  // the same after a mark
      {{'a', 0xFF}, kCFStringEncodingUTF8},                  // never a UTF-8 byte
      {{0xE2, 0x82, 'a'}, kCFStringEncodingUTF8},            // cut short by another character
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.encoding << " " << c.bytes.size());
    CFIndex length = static_cast<CFIndex>(c.bytes.size());
    EXPECT_EQ(CFStringCreateWithBytes(0, c.bytes.data(), length, c.encoding, false), 0u);
    EXPECT_EQ(CFStringCreateWithBytes(0, c.bytes.data(), length, c.encoding, true), 0u);
    CFDataRef data = CFDataCreate(0, c.bytes.data(), length);
    EXPECT_EQ(CFStringCreateFromExternalRepresentation(0, data, c.encoding), 0u);
    CFRelease(data);
    if (c.encoding == kCFStringEncodingUTF8) {
      std::string text(c.bytes.begin(), c.bytes.end());
      EXPECT_EQ(CFStringCreateWithCString(0, text.c_str(), c.encoding), 0u);
      EXPECT_EQ(QorCFStringMakeConstant(text.c_str()), 0u) << "a constant read as another encoding";
      CFMutableStringRef m = CFStringCreateMutable(0, 0);
      CFStringAppendCString(m, text.c_str(), c.encoding);
      EXPECT_EQ(CFStringGetLength(m), 0);
      CFRelease(m);
    }
  }
  // Paired surrogates are text in every Unicode form.
  const UInt8 pairBE[] = {0xD8, 0x3D, 0xDE, 0x00};
  CFStringRef pair = CFStringCreateWithBytes(0, pairBE, 4, kCFStringEncodingUTF16BE, false);
  EXPECT_EQ(Units(pair), u"\U0001F600");
  CFRelease(pair);
}

TEST(CFString, SixBytesOfUTF16AreThreeCharacters) {
  const UniChar chars[] = {'a', 0x00E9, 'c'};
  CFStringRef s = CFStringCreateWithCharacters(0, chars, sizeof chars / 2);
  EXPECT_EQ(CFStringGetLength(s), 3);
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 1), 0x00E9);
  EXPECT_EQ(Text(s), "a\u00E9c");
  CFRelease(s);
}

TEST(CFString, ByteOrderMarkDecidesTheOrderOfUnmarkedUTF16) {
  const UInt8 big[] = {0xFE, 0xFF, 0x00, 'h', 0x00, 'i'};
  const UInt8 little[] = {0xFF, 0xFE, 'h', 0x00, 'i', 0x00};
  for (const UInt8 *bytes : {big, little}) {
    CFStringRef s = CFStringCreateWithBytes(0, bytes, 6, kCFStringEncodingUnicode, true);
    EXPECT_EQ(Text(s), "hi");
    CFRelease(s);
  }
  // An external representation carries a mark and reads back.
  CFStringRef s = Str("h\u00E9");
  CFDataRef data = CFStringCreateExternalRepresentation(0, s, kCFStringEncodingUnicode, 0);
  EXPECT_EQ(CFDataGetLength(data), 6);
  CFStringRef back = CFStringCreateFromExternalRepresentation(0, data, kCFStringEncodingUnicode);
  EXPECT_TRUE(CFEqual(s, back));
  CFRelease(back);
  CFRelease(data);
  CFRelease(s);
}

TEST(CFString, NormalizationForms) {
  const struct {
    std::u16string in;
    CFStringNormalizationForm form;
    std::u16string out;
  } cases[] = {
      {u"\u00E9", kCFStringNormalizationFormD, u"\u0065\u0301"},
      {u"caf\u00E9.txt", kCFStringNormalizationFormD, u"cafe\u0301.txt"},
      {u"\u0065\u0301", kCFStringNormalizationFormC, u"\u00E9"},
      {u"\uFB01", kCFStringNormalizationFormD, u"\uFB01"},  // compatibility kept in D
      {u"\uFB01", kCFStringNormalizationFormKD, u"fi"},
      {u"x\xD800y\u00E9", kCFStringNormalizationFormD, u"x\xD800ye\u0301"},  // lone surrogate
  };
  for (const auto &c : cases) {
    CFStringRef in = CFStringCreateWithCharacters(0, reinterpret_cast<const UniChar *>(c.in.data()),
                                                  static_cast<CFIndex>(c.in.size()));
    CFMutableStringRef m = CFStringCreateMutableCopy(0, 0, in);
    CFStringNormalize(m, c.form);
    EXPECT_EQ(Units(m), c.out);
    CFRelease(m);
    CFRelease(in);
  }
}

TEST(CFString, CompareHonoursItsFlags) {
  const struct {
    const char *a, *b;
    CFStringCompareFlags flags;
    CFComparisonResult expected;
  } cases[] = {
      {"abc", "abd", 0, kCFCompareLessThan},
      {"abc", "abc", 0, kCFCompareEqualTo},
      {"b", "abc", 0, kCFCompareGreaterThan},
      {"ABC", "abc", 0, kCFCompareLessThan},
      {"ABC", "abc", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"file9", "file10", 0, kCFCompareGreaterThan},
      {"file9", "file10", kCFCompareNumerically, kCFCompareLessThan},
      {"\u00E9", "e\u0301", 0, kCFCompareGreaterThan},
      {"\u00E9", "e\u0301", kCFCompareNonliteral, kCFCompareEqualTo},
      {"\u00E9t\u00E9", "ete", kCFCompareDiacriticInsensitive, kCFCompareEqualTo},
  };
  for (const auto &c : cases) {
    CFStringRef a = Str(c.a), b = Str(c.b);
    EXPECT_EQ(CFStringCompare(a, b, c.flags), c.expected) << c.a << " vs " << c.b;
    CFRelease(a);
    CFRelease(b);
  }
}

TEST(CFString, ConstantStringsAreInternedAndImmortal) {
  CFIndex live = QorCFLiveObjectCount();
  CFStringRef a = CFSTR("qor constant"), b = CFSTR("qor constant");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, CFSTR("qor other constant"));
  EXPECT_EQ(Text(a), "qor constant");
  EXPECT_EQ(QorCFLiveObjectCount(), live);  // not counted as live
  CFRelease(a);
  CFRelease(a);
  EXPECT_EQ(CFStringGetLength(a), 12);  // never freed
  // Nor can they be changed through the mutable calls.
  CFStringAppend(a, a);
  CFStringNormalize(a, kCFStringNormalizationFormD);
  EXPECT_EQ(Text(a), "qor constant");
}

TEST(CFString, MutableStringsAppendAndCopiesStayApart) {
  CFMutableStringRef m = CFStringCreateMutable(0, 0);
  CFStringAppendCString(m, "ab", kCFStringEncodingASCII);
  CFStringAppend(m, m);  // itself
  CFStringAppendCString(m, "\x8E", kCFStringEncodingMacRoman);
  CFStringAppendCString(m, "\x80", kCFStringEncodingASCII);  // not ASCII: nothing appended
  EXPECT_EQ(Text(m), "abab\u00E9");
  CFStringRef frozen = CFStringCreateCopy(0, m);
  CFStringAppendCString(m, "!", kCFStringEncodingASCII);
  EXPECT_EQ(Text(frozen), "abab\u00E9");
  CFStringAppendCString(frozen, "!", kCFStringEncodingASCII);  // immutable: unchanged
  EXPECT_EQ(Text(frozen), "abab\u00E9");
  EXPECT_TRUE(CFStringHasPrefix(m, frozen));
  CFRelease(frozen);
  CFRelease(m);
}

TEST(CFString, BuffersTooSmallAndBadRangesAreRefused) {
  CFStringRef s = Str("hello");
  char small[5];
  EXPECT_FALSE(CFStringGetCString(s, small, sizeof small, kCFStringEncodingUTF8));
  UInt8 bytes[8];
  CFIndex used = -1;
  EXPECT_EQ(
      CFStringGetBytes(s, CFRangeMake(3, 5), kCFStringEncodingUTF8, 0, false, bytes, 8, &used), 0);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(
      CFStringGetBytes(s, CFRangeMake(0, 5), kCFStringEncodingUTF8, 0, false, bytes, 3, &used), 3);
  EXPECT_EQ(used, 3);
  // NULL buffer: counts only.
  EXPECT_EQ(
      CFStringGetBytes(s, CFRangeMake(0, 5), kCFStringEncodingUTF16BE, 0, true, nullptr, 0, &used),
      5);
  EXPECT_EQ(used, 10);
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 5), 0);
  EXPECT_EQ(CFStringCreateWithSubstring(0, s, CFRangeMake(4, 2)), 0u);
  CFRelease(s);
}

TEST(CFString, ShowPrintsTheTextOnOneLine) {
  CFStringRef s = Str("two\nlines \u00E9");
  testing::internal::CaptureStderr();
  CFShow(s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "two\\nlines \u00E9\n");
  CFRelease(s);
}

}  // namespace

namespace {

// Any bytes either decode to a string that encodes back to exactly those bytes, or decode to
// none; nothing in between, and nothing read or written out of bounds.
TEST(CFString, ArbitraryBytesDecodeExactlyOrNotAtAll) {
  const CFStringEncoding encodings[] = {kCFStringEncodingMacRoman,  kCFStringEncodingWindowsLatin1,
                                        kCFStringEncodingISOLatin1, kCFStringEncodingASCII,
                                        kCFStringEncodingUTF8,      kCFStringEncodingUTF16BE,
                                        kCFStringEncodingUTF16LE,   kCFStringEncodingUTF32LE};
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (CFStringEncoding encoding : encodings) {
    int accepted = 0;
    for (int round = 0; round < 400; ++round) {
      std::vector<UInt8> bytes(next() % 12);
      // Mostly small values, so that UTF-8 and UTF-32 see valid forms as well as invalid ones.
      for (UInt8 &b : bytes) b = static_cast<UInt8>(next() % 3 == 0 ? next() : next() % 0xC4);
      CFStringRef s = CFStringCreateWithBytes(0, bytes.data(), static_cast<CFIndex>(bytes.size()),
                                              encoding, false);
      if (!s) continue;
      ++accepted;
      std::vector<UInt8> back(bytes.size() + 8);
      CFIndex used = 0;
      EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, CFStringGetLength(s)), encoding, 0, false,
                                 back.data(), static_cast<CFIndex>(back.size()), &used),
                CFStringGetLength(s));
      back.resize(static_cast<size_t>(used));
      EXPECT_EQ(back, bytes) << std::hex << encoding;
      CFRelease(s);
    }
    EXPECT_GT(accepted, 0) << std::hex << encoding;
  }
}

}  // namespace
