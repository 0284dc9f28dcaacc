// The PDF document creators as host code calls them: into a CGDataConsumerQor (whose Put gets
// each page as it ends, and CloseConsumer once when the context goes), into a folder item (the
// global and the folder item's own methods, one with a CFDictionaryQor of auxiliary keys), and
// every way of getting nil.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PDFTestSupport.h"
#include "PluginFixture.h"

using qorrt::Object;
using qorrt::Value;

namespace {

using pdftest::PdfInfoField;
using pdftest::Quoted;
using pdftest::Shell;

class PDFPluginTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    rt.load(qorrt::Runtime::besideExecutable("libqorcf.so"));
    folder_ = pdftest::ScratchFolder();
  }
  void TearDown() override {
    pdftest::RemoveScratchFolder(folder_);
    PluginTest::TearDown();
  }
  std::string path(const std::string &name) const { return folder_ + "/" + name; }
  Object Rect(float x, float y, float w, float h) {
    return GlobalObject("CGMakeRectQor", {x, y, w, h});
  }
  // A consumer object gathering what Put receives (taking all of it) and counting CloseConsumer.
  Object Gathering(std::string *bytes, int *puts, int *closed) {
    Object consumer = rt.newInstance("CGDataConsumerQor");
    rt.setEventHandler(consumer, "Put", [=](Object, std::vector<Value> &args) {
      const qorrt::String &s = args[0].asString();
      bytes->append(s.bytes());
      ++*puts;
      return Value(int32_t(s.bytes().size()));
    });
    rt.setEventHandler(consumer, "CloseConsumer", [=](Object, std::vector<Value> &) {
      ++*closed;
      return Value::nil();
    });
    return consumer;
  }
  // A page with a filled square on it, bracketed by the context's own methods.
  void DrawPage(const Object &context, Value mediaBox = Value::nil()) {
    Call(context, "BeginPage", {mediaBox});
    Call(context, "SetRGBFillColor", {0.2f, 0.4f, 0.8f, 1.0f});
    Call(context, "FillRect", {Rect(10, 10, 50, 50)});
    Call(context, "EndPage");
  }
  std::string save(const std::string &bytes, const std::string &name) const {
    pdftest::WriteFile(path(name), bytes);
    return path(name);
  }
  std::string folder_;
};

TEST_F(PDFPluginTest, AConsumerGetsEachPageAsItEndsAndClosesWhenTheContextGoes) {
  std::string bytes;
  int puts = 0, closed = 0;
  Object consumer = Gathering(&bytes, &puts, &closed);
  ASSERT_TRUE(Call(consumer, "Create").asBoolean());
  // "Caf\x8E" is Mac Roman for Café.
  Object context = GlobalObject(
      "CGNewPDFDocumentQor", {consumer, Rect(0, 0, 200, 300),
                              Value(qorrt::String::fromBytes("Caf\x8E", qorrt::kEncodingMacRoman)),
                              "", "pdf_plugin_test"});
  ASSERT_FALSE(context.isNil());
  EXPECT_TRUE(context.isA("CGContextQor"));
  EXPECT_TRUE(rt.getProperty(context, "Release").asBoolean());
  Call(consumer, "Close");  // the context keeps the consumer from here on
  EXPECT_EQ(closed, 0);
  DrawPage(context);
  const size_t firstPage = bytes.size();
  EXPECT_GT(firstPage, 0u);
  DrawPage(context, Rect(0, 0, 100, 100));
  EXPECT_GT(bytes.size(), firstPage);
  context = Object();
  EXPECT_EQ(closed, 1);
  consumer = Object();
  EXPECT_EQ(closed, 1);
  std::string file = save(bytes, "consumer.pdf");
  EXPECT_TRUE(pdftest::PassesQpdfCheck(file));
  std::string info = Shell("pdfinfo -enc UTF-8 -f 1 -l 2 " + Quoted(file)).text;
  EXPECT_EQ(PdfInfoField(info, "Title"), "Caf\xC3\xA9");
  EXPECT_EQ(PdfInfoField(info, "Author"), "");
  EXPECT_EQ(PdfInfoField(info, "Creator"), "pdf_plugin_test");
  EXPECT_EQ(PdfInfoField(info, "Pages"), "2");
  EXPECT_EQ(PdfInfoField(info, "Page    1 size"), "200 x 300 pts");
  EXPECT_EQ(PdfInfoField(info, "Page    2 size"), "100 x 100 pts");
}

TEST_F(PDFPluginTest, FolderItemFormsWriteTheFileWhenTheContextGoes) {
  struct Case {
    const char *name;
    std::function<Object(const Object &file)> make;
    const char *title, *author, *pageSize;
  } const cases[] = {
      {"global",
       [this](const Object &file) {
         return GlobalObject("CGNewPDFDocumentQor",
                             {file, Rect(0, 0, 300, 200), "Global", "Ann", "tests"});
       },
       "Global", "Ann", "300 x 200 pts"},
      {"global, all three strings empty",
       [this](const Object &file) {
         return GlobalObject("CGNewPDFDocumentQor", {file, Rect(0, 0, 100, 100), "", "", ""});
       },
       "", "", "100 x 100 pts"},
      {"folder item method, only an author and no media box",
       [this](const Object &file) {
         return Call(file, "NewCGPDFDocumentQor", {Value::nil(), "", "Bo", ""}).asObject();
       },
       "", "Bo", "612 x 792 pts"},
      {"with an information dictionary",
       [this](const Object &file) {
         Object info = GlobalObject("NewCFDictionaryQor");
         Call(info, "SetValue", {"Title", "From the dictionary"});
         Call(info, "SetValue", {"Keywords", "one, two"});
         Object context =
             Call(file, "NewCGPDFDocumentWithInfoQor", {Rect(0, 0, 50, 60), info}).asObject();
         EXPECT_EQ(Call(info, "Count").asInteger(), 2);  // passed unchanged, still host code's
         return context;
       },
       "From the dictionary", "", "50 x 60 pts"},
      {"with nil for the dictionary",
       [this](const Object &file) {
         return Call(file, "NewCGPDFDocumentWithInfoQor", {Value::nil(), Value::nil()}).asObject();
       },
       "", "", "612 x 792 pts"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const std::string target = path("document.pdf");
    std::filesystem::remove(target);
    Object file = rt.folderItem(target);  // a file that does not exist yet
    Object context = k.make(file);
    ASSERT_FALSE(context.isNil());
    DrawPage(context);
    EXPECT_FALSE(std::filesystem::exists(target));
    context = Object();
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(pdftest::PassesQpdfCheck(target));
    std::string info = Shell("pdfinfo " + Quoted(target)).text;
    EXPECT_EQ(PdfInfoField(info, "Title"), k.title);
    EXPECT_EQ(PdfInfoField(info, "Author"), k.author);
    EXPECT_EQ(PdfInfoField(info, "Page size").rfind(k.pageSize, 0), 0u);
  }
}

TEST_F(PDFPluginTest, EveryFailureGivesNilAndLeavesNothingBehind) {
  Object box = Rect(0, 0, 10, 10);
  Object noConsumer = rt.newInstance("CGDataConsumerQor");  // Create never called
  EXPECT_TRUE(Global("CGNewPDFDocumentQor", {Value(noConsumer), box, "t", "a", "c"}).isNil());
  // Nil for the first argument of either form (each picked by the type it declares).
  Object someFile = rt.folderItem(path("never.pdf"));
  for (const Value &typed : {Value(noConsumer), Value(someFile)}) {
    const qorrt::Method *form =
        rt.resolveGlobal("CGNewPDFDocumentQor", std::vector<Value>{typed, box, "", "", ""});
    ASSERT_NE(form, nullptr);
    std::vector<Value> args{Value::nil(), box, "t", "a", "c"};
    EXPECT_TRUE(rt.invoke(*form, Object(), args).isNil());
  }
  // Folders that do not exist, or cannot be written.
  Object missing = rt.folderItem(path("no/such/folder/x.pdf"));
  EXPECT_TRUE(Global("CGNewPDFDocumentQor", {missing, box, "t", "", ""}).isNil());
  EXPECT_TRUE(Call(missing, "NewCGPDFDocumentQor", {box, "t", "", ""}).isNil());
  EXPECT_TRUE(Call(missing, "NewCGPDFDocumentWithInfoQor", {box, Value::nil()}).isNil());
  if (geteuid() != 0) {  // permissions do not stop root
    std::filesystem::create_directory(path("locked"));
    std::filesystem::permissions(
        path("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_TRUE(
        Global("CGNewPDFDocumentQor", {rt.folderItem(path("locked/x.pdf")), box, "", "", ""})
            .isNil());
    EXPECT_TRUE(std::filesystem::is_empty(path("locked")));
    std::filesystem::permissions(path("locked"), std::filesystem::perms::owner_all);
    std::filesystem::remove(path("locked"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(PDFPluginTest, AConsumerDroppedWhileItsDocumentIsDrawnReceivesNothingMore) {
  std::string bytes;
  int puts = 0, closed = 0;
  Object consumer = Gathering(&bytes, &puts, &closed);
  ASSERT_TRUE(Call(consumer, "Create").asBoolean());
  Object context = GlobalObject("CGNewPDFDocumentQor", {consumer, Value::nil(), "", "", ""});
  ASSERT_FALSE(context.isNil());
  DrawPage(context);
  const int putsBefore = puts;
  EXPECT_GT(putsBefore, 0);
  consumer = Object();  // host code lets go of its consumer object
  DrawPage(context);
  DrawPage(context);
  context = Object();  // the document ends into nothing
  EXPECT_EQ(puts, putsBefore);
  EXPECT_EQ(closed, 0);
}

}  // namespace
