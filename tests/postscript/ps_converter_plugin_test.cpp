// CGPSConverterQor as host code uses it: the events of a conversion in order with their page
// dictionaries and messages as companion objects, Finished once when the converter goes,
// Abort and IsConverting from a handler, and an object dropped inside its own handler that
// hears nothing more.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PSFixtures.h"
#include "PluginFixture.h"
#include "quartz/CGPSConverter.h"

namespace fs = std::filesystem;
using qorrt::Object;
using qorrt::Value;

namespace {

// Drives the converter through the runtime's objects and keeps what the handlers hear in four
// logs: pdf, events, messages and pageInfos. A test takes an object from Listening, calls Create
// on it itself, then hands Convert a Provider and a Consumer. The handlers only append and nothing
// here empties the logs between conversions, so a test that converts twice must clear what it
// wants to compare.
class PSConverterPluginTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    rt.load(qorrt::Runtime::besideExecutable("libqorcf.so"));
    // The process id keeps test programs that run side by side out of each other's folder. Tests
    // of one process share the name, which works because TearDown removes the folder.
    folder = fs::temp_directory_path() / ("qorps_plugin_" + std::to_string(getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    fs::remove_all(folder);
    PluginTest::TearDown();
  }

  // A consumer whose Put keeps the PDF bytes.
  Object Consumer() {
    Object consumer = rt.newInstance("CGDataConsumerQor");
    rt.setEventHandler(consumer, "Put", [this](Object, std::vector<Value> &args) {
      std::string_view bytes = args[0].asString().bytes();
      pdf.append(bytes);
      // The result is the number of bytes taken, so the full size means that nothing was refused.
      return Value(int32_t(bytes.size()));
    });
    EXPECT_TRUE(Call(consumer, "Create").asBoolean());
    return consumer;
  }
  Object Provider(const std::string &program) {
    return GlobalObject("CGCreateDataProviderWithStringQor", {Value(program)});
  }
  // Handlers for every event, noting each in `events`.
  Object Listening() {
    Object converter = rt.newInstance("CGPSConverterQor");
    for (const char *name : {"BeginDocument", "Progress", "Finished"})
      rt.setEventHandler(converter, name, [this, name](Object, std::vector<Value> &) {
        // The lambda holds a pointer to a string literal, which outlives the loop and this method,
        // so the handler may run long after both.
        events.push_back(name);
        return Value::nil();
      });
    rt.setEventHandler(converter, "EndDocument", [this](Object, std::vector<Value> &args) {
      events.push_back(args[0].asBoolean() ? "EndDocument(true)" : "EndDocument(false)");
      return Value::nil();
    });
    for (const char *name : {"BeginPage", "EndPage"})
      rt.setEventHandler(converter, name, [this, name](Object, std::vector<Value> &args) {
        Object info = args[1].asObject();
        // Number and size are joined into one word, so the first page of kThreePages reads
        // "BeginPage1(300x200)" and one string comparison checks order, number and size together.
        events.push_back(std::string(name) + std::to_string(args[0].asInteger()) + "(" +
                         std::to_string(Call(info, "IntegerValue", {"Width"}).asInteger()) + "x" +
                         std::to_string(Call(info, "IntegerValue", {"Height"}).asInteger()) + ")");
        pageInfos.push_back(info);
        return Value::nil();
      });
    rt.setEventHandler(converter, "Message", [this](Object, std::vector<Value> &args) {
      // Messages get a log of their own and leave no trace in events, so events.back() is the end
      // of the document whether or not the program printed something.
      messages.push_back(std::string(Call(args[0].asObject(), "StringValue").asString().bytes()));
      return Value::nil();
    });
    return converter;
  }
  // Progress is left out unless asked for, so that most expectations name just the document and
  // its pages.
  std::string Events(bool withProgress = false) const {
    std::string text;
    for (const std::string &e : events)
      if (withProgress || e != "Progress") text += (text.empty() ? "" : " ") + e;
    return text;
  }

  fs::path folder;
  std::string pdf;
  std::vector<std::string> events, messages;
  std::vector<Object> pageInfos;
};

TEST_F(PSConverterPluginTest, AConversionFiresEveryEventInOrder) {
  Object converter = Listening();
  ASSERT_TRUE(Call(converter, "Create", {Value(Object())}).asBoolean());
  EXPECT_TRUE(rt.getProperty(converter, "Release").asBoolean());
  EXPECT_FALSE(Call(converter, "IsConverting").asBoolean());
  // The greeting is flushed without a line break and must still arrive as a message of its own.
  // The "%!PS" line that follows it is then an ordinary PostScript comment.
  std::string program = "(hello from the program) print flush\n" + pstest::kThreePages;
  Object provider = Provider(program), consumer = Consumer();
  ASSERT_TRUE(
      Call(converter, "Convert", {Value(provider), Value(consumer), Value(Object())}).asBoolean());
  EXPECT_EQ(Events(),
            "BeginDocument BeginPage1(300x200) EndPage1(300x200) BeginPage2(400x300) "
            "EndPage2(400x300) BeginPage3(200x250) EndPage3(200x250) EndDocument(true)");
  EXPECT_NE(Events(true).find("EndPage3(200x250) Progress"), std::string::npos);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "hello from the program");

  // What handlers kept outlives the conversion.
  ASSERT_EQ(pageInfos.size(), 6u);
  // Each page adds two entries, BeginPage and then EndPage, so index 2 is the beginning of page 2,
  // the one that is 400 wide.
  EXPECT_EQ(Call(pageInfos[2], "IntegerValue", {"Width"}).asInteger(), 400);
  EXPECT_EQ(Call(pageInfos[2], "Value", {"Height"}).asString().bytes(), "300");

  pstest::WriteWhole(folder / "out.pdf", pdf);
  EXPECT_TRUE(pstest::QpdfAccepts(folder / "out.pdf"));
  EXPECT_EQ(pstest::PageSizes(folder / "out.pdf"), "300x200 400x300 200x250");

  Call(converter, "Close");
  EXPECT_EQ(events.back(), "Finished");
  EXPECT_EQ(rt.getProperty(converter, "Handle").asInteger(), 0);
  // Neither a second Close nor dropping the object may fire Finished again; the count below covers
  // both.
  Call(converter, "Close");
  converter = Object();
  EXPECT_EQ(std::count(events.begin(), events.end(), "Finished"), 1) << "released once";
  // The fixture's members live on past TearDown, so the kept dictionaries are let go here, while
  // the runtime is still set up.
  pageInfos.clear();
}

TEST_F(PSConverterPluginTest, EdgeCasesOfCreateAndConvert) {
  Object converter = Listening();
  Object provider = Provider(pstest::kEPS), consumer = Consumer();
  auto convert = [&](Object p, Object c) {
    return Call(converter, "Convert", {Value(p), Value(c), Value(Object())}).asBoolean();
  };
  EXPECT_FALSE(convert(provider, consumer)) << "never created";
  EXPECT_FALSE(Call(converter, "Abort").asBoolean());
  EXPECT_FALSE(Call(converter, "IsConverting").asBoolean());
  EXPECT_TRUE(events.empty());

  ASSERT_TRUE(Call(converter, "Create", {Value(Object())}).asBoolean());
  // An empty provider or consumer is refused before BeginDocument, so no handler hears of the
  // attempt.
  EXPECT_FALSE(convert(Object(), consumer));
  EXPECT_FALSE(convert(provider, Object()));
  EXPECT_TRUE(events.empty()) << "no conversion started";

  // A second Create lets the first converter go first; the second one is new.
  int32_t first = rt.getProperty(converter, "Handle").asInteger();
  // Starts at a value that differs from the first handle, so a Finished that never fires fails the
  // comparison below.
  int32_t handleAtFinished = -1;
  // Takes the place of the handler from Listening, which is why this one notes the event itself
  // and Events() still shows a single "Finished".
  rt.setEventHandler(converter, "Finished", [&](Object self, std::vector<Value> &) {
    events.push_back("Finished");
    handleAtFinished = rt.getProperty(self, "Handle").asInteger();
    return Value::nil();
  });
  ASSERT_TRUE(Call(converter, "Create", {Value(Object())}).asBoolean());
  EXPECT_EQ(Events(), "Finished");
  EXPECT_EQ(handleAtFinished, first) << "before the second converter exists";
  EXPECT_NE(rt.getProperty(converter, "Handle").asInteger(), first);

  // An object without handlers converts as well.
  Object quiet = rt.newInstance("CGPSConverterQor");
  ASSERT_TRUE(Call(quiet, "Create", {Value(Object())}).asBoolean());
  EXPECT_TRUE(
      Call(quiet, "Convert", {Value(provider), Value(consumer), Value(Object())}).asBoolean());
  // The refused calls above wrote nothing, so these bytes can only come from the conversion of the
  // object without handlers.
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
}

TEST_F(PSConverterPluginTest, OptionsLowerTheLimitsAndAbortStopsFromAHandler) {
  Object converter = Listening();
  Object options = GlobalObject("NewCFDictionaryQor");
  Call(options, "SetIntegerValue", {kQorPSConverterMaxWallClockSecondsKey, int32_t(1)});
  ASSERT_TRUE(Call(converter, "Create", {Value(options)}).asBoolean());
  // Convert gets no options of its own, so only the limit given to Create can end this loop.
  Object provider = Provider("{ } loop"), consumer = Consumer();
  EXPECT_FALSE(
      Call(converter, "Convert", {Value(provider), Value(consumer), Value(Object())}).asBoolean());
  EXPECT_EQ(events.back(), "EndDocument(false)");
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("time limit"), std::string::npos);

  // Without the limit: Abort from the first Progress (after 64 KiB of input).
  ASSERT_TRUE(Call(converter, "Create", {Value(Object())}).asBoolean());
  // Cleared after Create and not before, because Create lets the previous converter go and that
  // adds a Finished.
  events.clear();
  bool converting = false, aborted = false;
  rt.setEventHandler(converter, "Progress", [&](Object self, std::vector<Value> &) {
    events.push_back("Progress");
    converting = Call(self, "IsConverting").asBoolean();
    // Abort is called once and its first answer kept, so a later Progress could not overwrite it.
    if (!aborted) aborted = Call(self, "Abort").asBoolean();
    return Value::nil();
  });
  // The blanks bring the input to about 100,000 bytes, past 64 KiB (65,536) once but short of
  // twice that, so a Progress comes before the endless loop is reached.
  provider = Provider("%!PS\n" + std::string(100000, ' ') + "\n{ } loop\n");
  EXPECT_FALSE(
      Call(converter, "Convert", {Value(provider), Value(consumer), Value(Object())}).asBoolean());
  EXPECT_TRUE(converting);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(Events(true), "BeginDocument Progress EndDocument(false)");
  EXPECT_FALSE(Call(converter, "IsConverting").asBoolean());
}

TEST_F(PSConverterPluginTest, AnObjectDroppedInItsOwnHandlerHearsNothingMore) {
  Object converter = Listening();
  ASSERT_TRUE(Call(converter, "Create", {Value(Object())}).asBoolean());
  rt.setEventHandler(converter, "BeginDocument", [&](Object, std::vector<Value> &) {
    events.push_back("BeginDocument");
    converter = Object();  // the handler's own reference is the last one
    return Value::nil();
  });
  Object provider = Provider(pstest::kThreePages), consumer = Consumer();
  // The handle is read now because the handler empties converter during the call, after which
  // there is no object left to ask.
  auto handle = CGPSConverterRef(rt.getProperty(converter, "Handle").asInteger());
  // Called as a platform function, so that no call of the host keeps the object.
  EXPECT_TRUE(CGPSConverterConvert(handle, CGDataProviderRef(Int(provider, "Handle")),
                                   CGDataConsumerRef(Int(consumer, "Handle")), 0));
  EXPECT_EQ(Events(true), "BeginDocument") << "no page, progress, end or Finished event";
  // Losing the object silences its events but doesn't stop the work: Convert returned true and the
  // consumer still got the PDF.
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_FALSE(CGPSConverterIsConverting(handle)) << "the converter went after the conversion";
}

}  // namespace
