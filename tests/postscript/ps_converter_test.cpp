// The PostScript converter of the platform: PDF that outside tools read as Ghostscript's own,
// the events in order, EPS pages, and hostile programs stopped by the limits or by -dSAFER
// while this process goes on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PSFixtures.h"
#include "corefoundation/CFData.h"
#include "corefoundation/CFDictionary.h"
#include "corefoundation/CFNumber.h"
#include "corefoundation/CFString.h"
#include "corefoundation/Holders.h"
#include "quartz/CGPSConverter.h"

namespace fs = std::filesystem;
using qor::CFHolder;

namespace {

// What the callbacks saw, in order, and what a test does inside them.
struct Recorder {
  // Messages appear here as the bare word "Message", at their place among the other events; their
  // text goes to the list below.
  std::vector<std::string> events;
  std::vector<std::string> messages;
  std::string pdf;
  int released = 0;
  // The fixture's reference to the converter. It is 0 once a test has given that reference up,
  // which keeps TearDown from releasing it twice.
  CGPSConverterRef converter = 0;
  // Runs inside the callback, after the event has been recorded, so a test can abort, release or
  // convert again in the middle of a conversion.
  std::function<void(const std::string &)> onEvent;
  // The largest size_t means that Put takes everything.
  size_t refuseAfterBytes = SIZE_MAX;

  void note(const std::string &event) {
    events.push_back(event);
    if (onEvent) onEvent(event);
  }
  // Leaves out one kind of event by its exact name. With the default, a program that prints shows
  // "Message" among its pages; those tests skip "Message" instead and see the Progress ticks.
  std::string joined(const char *skip = "Progress") const {
    std::string text;
    for (const std::string &e : events)
      if (e != skip) text += (text.empty() ? "" : " ") + e;
    return text;
  }
  std::string allMessages() const {
    std::string text;
    for (const std::string &m : messages) text += m + "\n";
    return text;
  }
  bool said(const std::string &part) const {
    for (const std::string &m : messages)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
};

// The same Recorder is the info pointer of both the converter's callbacks and the data consumer.
Recorder *Of(void *info) { return static_cast<Recorder *>(info); }

std::string Text(CFStringRef string) {
  // The length counts UTF-16 units, and none of them needs more than three bytes in UTF-8, so four
  // each plus the terminator is enough: 21 bytes for a text of 5.
  std::vector<char> buffer(size_t(CFStringGetLength(string)) * 4 + 1);
  CFStringGetCString(string, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8);
  return buffer.data();
}

double Number(CFDictionaryRef info, const char *key) {
  // A missing key leaves -1, which shows up in the event text as a size no page can have.
  double value = -1;
  CFTypeRef number = CFDictionaryGetValue(info, QorCFStringMakeConstant(key));
  if (number) CFNumberGetValue(number, kCFNumberDoubleType, &value);
  return value;
}

std::string PageText(const char *kind, size_t number, CFDictionaryRef info) {
  char text[96];
  // %g drops the fraction of whole sizes, so kind "B", number 1 and 300.0 by 200.0 give
  // "B1(300x200)".
  std::snprintf(text, sizeof text, "%s%zu(%gx%g)", kind, number,
                Number(info, kQorPSConverterPageWidthKey),
                Number(info, kQorPSConverterPageHeightKey));
  return text;
}

// The entries are positional and start with the version, 0. The lambdas capture nothing, as plain
// function pointers require, so all state is reached through info.
const CGPSConverterCallbacks kCallbacks = {
    0,
    [](void *info) { Of(info)->note("BeginDocument"); },
    [](void *info, bool ok) { Of(info)->note(ok ? "EndDocument(true)" : "EndDocument(false)"); },
    [](void *info, size_t n, CFDictionaryRef page) { Of(info)->note(PageText("B", n, page)); },
    [](void *info, size_t n, CFDictionaryRef page) { Of(info)->note(PageText("E", n, page)); },
    [](void *info) { Of(info)->note("Progress"); },
    [](void *info, CFStringRef message) {
      // The text is stored before the event is noted, so that onEvent already finds it in
      // messages.
      Of(info)->messages.push_back(Text(message));
      Of(info)->note("Message");
    },
    [](void *info) { ++Of(info)->released; },
};

size_t Put(void *info, const void *bytes, size_t count) {
  Recorder *r = Of(info);
  // A chunk that would pass the limit is refused whole and pdf stays as it was. With a limit of
  // 100, a first chunk of 101 bytes already gets 0.
  if (r->pdf.size() + count > r->refuseAfterBytes) return 0;
  r->pdf.append(static_cast<const char *>(bytes), count);
  return count;
}

CFDictionaryRef Options(std::initializer_list<std::pair<const char *, double>> entries) {
  CFMutableDictionaryRef options = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (auto &[key, value] : entries) {
    CFHolder number(CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &value));
    // The dictionary retains the number, so the holder may drop its own reference at the end of
    // each round.
    CFDictionarySetValue(options, QorCFStringMakeConstant(key), number.get());
  }
  return options;
}

// Runs the platform functions directly, with one converter per test. Convert wraps a program in a
// provider, collects the PDF through Put and leaves it in out.pdf for the outside tools, while the
// callbacks fill the same recorder. The converter and the consumer both hold the recorder's
// address, so it has to stay where it is for the whole test.
class PSConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("qorps_test_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder of the same name can remain from an earlier process that had this id.
    fs::remove_all(folder);
    fs::create_directories(folder / "tmp");
    // The converter's working folders go here, so that a test sees them all removed.
    setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    recorder.converter = CGPSConverterCreate(&recorder, &kCallbacks, 0);
    ASSERT_NE(recorder.converter, 0u);
  }
  void TearDown() override {
    // The converter goes before the folder is checked, so anything it would remove only at its own
    // end is gone by then too.
    if (recorder.converter) CFRelease(recorder.converter);
    EXPECT_TRUE(fs::is_empty(folder / "tmp")) << "a working folder was left behind";
    unsetenv("TMPDIR");
    fs::remove_all(folder);
  }

  // A new record for the next conversion, on the same converter.
  void Fresh() {
    // Assigning a new Recorder in place keeps the address the converter was created with, but it
    // resets every field, so the handle is carried across. onEvent and refuseAfterBytes fall back
    // to their defaults as well.
    CGPSConverterRef converter = recorder.converter;
    recorder = Recorder{};
    recorder.converter = converter;
  }

  // Takes over the caller's reference to options and releases it after the call, so a dictionary
  // passed in must not be used again.
  bool Convert(const std::string &program, CFDictionaryRef options = 0) {
    CFHolder data(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(program.data()),
                               CFIndex(program.size())));
    CFHolder provider(CGDataProviderCreateWithCFData(data.get()));
    CGDataConsumerCallbacks put = {Put, nullptr};
    CFHolder consumer(CGDataConsumerCreate(&recorder, &put));
    bool ok = CGPSConverterConvert(recorder.converter, provider.get(), consumer.get(), options);
    if (options) CFRelease(options);
    // Written after a failure too, replacing the last file, so that Pdf() never shows the result
    // of an earlier conversion.
    WriteWhole(folder / "out.pdf", recorder.pdf);
    return ok;
  }
  void WriteWhole(const fs::path &path, const std::string &bytes) {
    pstest::WriteWhole(path, bytes);
  }
  fs::path Pdf() const { return folder / "out.pdf"; }

  fs::path folder;
  Recorder recorder;
};

TEST_F(PSConverterTest, PagesComeOutAsGhostscriptMakesThemWithTheirEventsInOrder) {
  ASSERT_TRUE(Convert(pstest::kThreePages)) << recorder.joined("");
  EXPECT_EQ(recorder.joined(),
            "BeginDocument B1(300x200) E1(300x200) B2(400x300) E2(400x300) B3(200x250) "
            "E3(200x250) EndDocument(true)");
  // A progress tick follows every page.
  std::string all = recorder.joined("");
  for (const char *after : {"E1(300x200) Progress", "E2(400x300) Progress", "E3(200x250) Progress"})
    EXPECT_NE(all.find(after), std::string::npos) << all;
  EXPECT_EQ(recorder.pdf.substr(0, 5), "%PDF-");
  EXPECT_TRUE(pstest::QpdfAccepts(Pdf()));
  EXPECT_EQ(pstest::PageSizes(Pdf()), "300x200 400x300 200x250");
  // Ghostscript's own result is compared as well as the fixed text, so both have to agree on every
  // page size.
  EXPECT_EQ(pstest::PageSizes(Pdf()),
            pstest::GhostscriptPageSizes(folder, pstest::kThreePages, false));
  pstest::Gray page = pstest::RenderFirstPage(Pdf());
  // Has to come before the pixel checks: at() gives -1 outside the picture, and a failed rendering
  // would otherwise count as black.
  ASSERT_EQ(page.width, 300);
  // At 72 dpi a pixel is one point, so program coordinates can be used directly. The bar covers x
  // 50 to 150 and y 50 to 100, with its centre at (100, 75). The second point is right of the bar
  // and below the curve, which passes x 250 at a height of about 89.
  EXPECT_LT(page.at(100, 75), 40) << "inside the black bar";
  EXPECT_GT(page.at(250, 60), 215) << "paper";
  EXPECT_EQ(recorder.released, 0);
  CFRelease(recorder.converter);
  // Set to 0 so that TearDown doesn't release the converter a second time.
  recorder.converter = 0;
  EXPECT_EQ(recorder.released, 1) << "release info once, when the converter goes";
}

TEST_F(PSConverterTest, AnEPSIsDrawnOnItsBoundingBox) {
  // A DOS EPS binary header in front of it changes nothing.
  std::string dos = "\xC5\xD0\xD3\xC6" + std::string(26, '\0');
  uint32_t offset = 30, length = uint32_t(pstest::kEPS.size());
  std::memcpy(&dos[4], &offset, 4);
  std::memcpy(&dos[8], &length, 4);
  for (const std::string &input : {pstest::kEPS, dos + pstest::kEPS + "trailing binary\x01"}) {
    Fresh();
    ASSERT_TRUE(Convert(input)) << recorder.allMessages();
    // The page is the size of the bounding box, 300-100 by 300-200, and is reported although the
    // program has no showpage.
    EXPECT_EQ(recorder.joined(), "BeginDocument B1(200x100) E1(200x100) EndDocument(true)");
    EXPECT_TRUE(pstest::QpdfAccepts(Pdf()));
    EXPECT_EQ(pstest::PageSizes(Pdf()), pstest::GhostscriptPageSizes(folder, pstest::kEPS, true));
    pstest::Gray page = pstest::RenderFirstPage(Pdf());
    ASSERT_EQ(page.width, 200);
    // The square starts at (100, 200), the corner of the box, and so lands on 0 to 100 in both
    // directions; (50, 50) is its centre and (150, 50) lies in the empty half.
    EXPECT_LT(page.at(50, 50), 40) << "the square, moved to the page's corner";
    EXPECT_GT(page.at(150, 50), 215);
  }
}

// Each program ends with Convert false or a correct PDF, and this process carries on.
TEST_F(PSConverterTest, HostileProgramsAreStopped) {
  struct Case {
    const char *name;
    std::string program;
    std::vector<std::pair<const char *, double>> options;
    const char *message;  // a message the conversion must have passed on
  } const cases[] = {
      {"endless loop", "{ } loop", {{kQorPSConverterMaxWallClockSecondsKey, 1.5}}, "time limit"},
      {"endless loop, CPU limit", "{ } loop", {{kQorPSConverterMaxCPUSecondsKey, 1}}, nullptr},
      {"VM bomb",
       "[ { 1000000 array } loop ]",
       {{kQorPSConverterMaxAddressSpaceKey, 400e6}},
       nullptr},
      {"reads /etc/passwd",
       "(/etc/passwd) (r) file 1000 string readstring pop print showpage",
       {},
       "invalidfileaccess"},
      {"runs a pipe",
       "(%pipe%touch " + (folder / "pwned").string() + ") (w) file closefile showpage",
       {},
       "invalidfileaccess"},
      {"huge output",
       "/Helvetica findfont 8 scalefont setfont { 0 1 800 { 10 exch moveto (x) show } for showpage "
       "} loop",
       {{kQorPSConverterMaxPDFBytesKey, 200000}},
       "size limit"},
      {"message flood",
       "{ (flood flood flood) = } loop",
       {{kQorPSConverterMaxMessageBytesKey, 100000}},
       "too many messages"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Built by hand because the cases keep their options in a vector, while Options takes an
    // initializer list. Convert releases the dictionary.
    CFMutableDictionaryRef options = CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (auto &[key, value] : c.options) {
      CFHolder number(CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &value));
      CFDictionarySetValue(options, QorCFStringMakeConstant(key), number.get());
    }
    EXPECT_FALSE(Convert(c.program, options));
    // A program that is stopped still gets a complete frame: the document begins, and its end
    // reports false.
    EXPECT_EQ(recorder.events.front(), "BeginDocument");
    EXPECT_EQ(recorder.events.back(), "EndDocument(false)");
    if (c.message) {
      EXPECT_TRUE(recorder.said(c.message)) << recorder.messages.size();
    }
    EXPECT_EQ(recorder.pdf.find("root:"), std::string::npos) << "nothing of /etc/passwd read";
    EXPECT_FALSE(CGPSConverterIsConverting(recorder.converter));
  }
  EXPECT_FALSE(fs::exists(folder / "pwned")) << "no command ran";
  // The converter still converts.
  Fresh();
  // The same converter has been through all the cases above, since Fresh keeps it.
  EXPECT_TRUE(Convert(pstest::kEPS));
}

TEST_F(PSConverterTest, TheProgramReachesNeitherThePDFStreamNorThePageReports) {
  // Tries three ways in: text written to %stdout, a printed line shaped like a page report, and
  // the process's descriptor 1 opened as a file. Only the last is an error, and it makes the whole
  // conversion fail.
  std::string program =
      "(%stdout) (w) file dup (INJECTED) writestring flushfile\n"
      "(0123456789abcdef0123456789abcdef E 999 999\\n) print flush\n"
      "(/dev/fd/1) (w) file (INJECTED) writestring\n";
  program += pstest::kThreePages;
  EXPECT_FALSE(Convert(program)) << "/dev/fd/1 is refused";
  EXPECT_TRUE(recorder.said("INJECTED")) << "%stdout is a message";
  EXPECT_TRUE(recorder.said("E 999 999")) << "a printed report is only a message";
  EXPECT_TRUE(recorder.said("invalidfileaccess"));
  EXPECT_EQ(recorder.pdf.find("INJECTED"), std::string::npos);
  // Message events carry no text here, so 999 could only appear if the printed line had been taken
  // for a real page.
  EXPECT_EQ(recorder.joined().find("999"), std::string::npos) << recorder.joined();

  Fresh();
  // Without the refused file the same tricks leave the conversion successful, with three pages
  // numbered from 1 as usual.
  program = "(%stdout) (w) file (INJECTED) writestring (E 1 1\\n) print\n" + pstest::kThreePages;
  ASSERT_TRUE(Convert(program));
  EXPECT_EQ(recorder.pdf.substr(0, 5), "%PDF-");
  EXPECT_TRUE(pstest::QpdfAccepts(Pdf()));
  EXPECT_EQ(pstest::PageSizes(Pdf()), "300x200 400x300 200x250");
  EXPECT_EQ(recorder.joined("Message"),
            "BeginDocument B1(300x200) E1(300x200) Progress B2(400x300) E2(400x300) Progress "
            "B3(200x250) E3(200x250) Progress EndDocument(true)");
}

// A program's own EndPage procedure decides which pages are output; those are reported.
TEST_F(PSConverterTest, AProgramsOwnEndPageIsChainedToTheReports) {
  // PostScript calls EndPage with a page count and a reason, 0 for showpage and 2 when the device
  // is deactivated, and outputs the page if the result is true. The first procedure accepts only
  // 0: two showpages give two pages, and the change of device adds none. The second accepts 0 or
  // 2, so the last drawing is output at the end without a showpage, as page 3.
  std::string program =
      "<< /PageSize [300 200] /EndPage { (own EndPage) = exch pop 0 eq } >> setpagedevice\n"
      "showpage 10 10 moveto 90 90 lineto stroke showpage\n"
      "<< /PageSize [100 100] /EndPage { exch pop dup 0 eq exch 2 eq or } >> setpagedevice\n"
      "10 10 moveto 90 90 lineto stroke\n";
  ASSERT_TRUE(Convert(program)) << recorder.allMessages();
  EXPECT_TRUE(recorder.said("own EndPage"));
  EXPECT_EQ(recorder.joined("Message"),
            "BeginDocument B1(300x200) E1(300x200) Progress B2(300x200) E2(300x200) Progress "
            "B3(100x100) E3(100x100) Progress EndDocument(true)")
      << "the last page is output when the device goes, as its EndPage says";
  EXPECT_EQ(pstest::PageSizes(Pdf()), "300x200 300x200 100x100");
}

TEST_F(PSConverterTest, AbortFromAnEventStopsTheChildAtOnce) {
  int progress = 0;
  recorder.onEvent = [&](const std::string &event) {
    // Checked in every event, so the converter must count as converting from BeginDocument up to
    // and including EndDocument.
    EXPECT_TRUE(CGPSConverterIsConverting(recorder.converter));
    // Every tick is counted but only the first one aborts. The input is more than three times 64
    // KiB, which leaves room for further ticks if Abort did not take hold.
    if (event == "Progress" && ++progress == 1) {
      EXPECT_TRUE(CGPSConverterAbort(recorder.converter));
    }
  };
  // Over 64 KiB of input, then a program that never ends.
  std::string program = "%!PS\n" + std::string(200000, ' ') + "\n{ } loop\n";
  EXPECT_FALSE(Convert(program));
  EXPECT_EQ(progress, 1) << "nothing after Abort but the end of the document";
  EXPECT_EQ(recorder.events.back(), "EndDocument(false)");
  EXPECT_FALSE(CGPSConverterIsConverting(recorder.converter));
  EXPECT_FALSE(CGPSConverterAbort(recorder.converter)) << "nothing runs";
}

TEST_F(PSConverterTest, AConverterReleasedDuringItsConversionFinishesFirst) {
  recorder.onEvent = [&](const std::string &event) {
    if (event == "BeginDocument") {
      // Gives up the only reference the test holds. The release callback must still wait until the
      // conversion is over.
      CFRelease(recorder.converter);
      EXPECT_EQ(recorder.released, 0);
    }
  };
  CGPSConverterRef converter = recorder.converter;
  EXPECT_TRUE(Convert(pstest::kEPS));
  // The reference was given up inside the event, so TearDown must find nothing to release.
  recorder.converter = 0;
  EXPECT_EQ(recorder.joined(), "BeginDocument B1(200x100) E1(200x100) EndDocument(true)");
  EXPECT_EQ(recorder.released, 1);
  EXPECT_FALSE(CGPSConverterIsConverting(converter)) << "gone";
}

TEST_F(PSConverterTest, RefusalsAndLimitsOfTheCaller) {
  CFHolder data(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>("showpage"), 8));
  CFHolder provider(CGDataProviderCreateWithCFData(data.get()));
  CGDataConsumerCallbacks put = {Put, nullptr};
  CFHolder consumer(CGDataConsumerCreate(&recorder, &put));
  EXPECT_FALSE(CGPSConverterConvert(recorder.converter, 0, consumer.get(), 0));
  EXPECT_FALSE(CGPSConverterConvert(recorder.converter, provider.get(), 0, 0));
  EXPECT_FALSE(CGPSConverterConvert(0, provider.get(), consumer.get(), 0));
  // A provider is a valid object of the wrong type, and it is refused just as 0 is.
  EXPECT_FALSE(CGPSConverterConvert(provider.get(), provider.get(), consumer.get(), 0));
  EXPECT_TRUE(recorder.events.empty()) << "no events without a conversion";

  CGPSConverterCallbacks otherVersion = kCallbacks;
  otherVersion.version = 1;
  EXPECT_EQ(CGPSConverterCreate(&recorder, &otherVersion, 0), 0u);
  // A Create that fails leaves info alone, so the caller still owns it.
  EXPECT_EQ(recorder.released, 0);

  // A converter inside its own conversion converts nothing more.
  bool nested = true;
  recorder.onEvent = [&](const std::string &event) {
    if (event == "BeginDocument")
      nested = CGPSConverterConvert(recorder.converter, provider.get(), consumer.get(), 0);
  };
  EXPECT_TRUE(Convert(pstest::kEPS));
  EXPECT_FALSE(nested);

  // A consumer that stops taking bytes fails the conversion.
  Fresh();
  recorder.refuseAfterBytes = 100;
  EXPECT_FALSE(Convert(pstest::kThreePages));
  EXPECT_TRUE(recorder.said("consumer"));

  // Options of Create lower the limits of every conversion; larger numbers raise nothing.
  CFRelease(recorder.converter);
  recorder = Recorder{};
  recorder.converter = CGPSConverterCreate(&recorder, &kCallbacks,
                                           Options({{kQorPSConverterMaxWallClockSecondsKey, 1}}));
  // The smaller limit wins: one second from Create against 1e9 from Convert stops the loop after
  // about a second.
  EXPECT_FALSE(Convert("{ } loop", Options({{kQorPSConverterMaxWallClockSecondsKey, 1e9}})));
  EXPECT_TRUE(recorder.said("time limit"));
}

}  // namespace
