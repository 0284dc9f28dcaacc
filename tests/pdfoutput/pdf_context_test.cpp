// PDF contexts, checked by what outside readers make of the documents: qpdf --check passes on
// every one, pdfinfo reads back pages, sizes, boxes and the information dictionary, qpdf shows the
// encryption, pdftoppm's raster of a page matches the same drawing in a bitmap context, and
// pdftotext and pdfimages find text and images kept as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "PDFTestSupport.h"
#include "ReferenceImage.h"
#include "corefoundation/CFData.h"
#include "corefoundation/CFNumber.h"
#include "quartz/CoreGraphics.h"

namespace {

using pdftest::Quoted;
using pdftest::Shell;

// A callback consumer's record of what it was given.
struct Gathered {
  // The consumer holds this struct by address, so it must outlive both consumer and context. Tests
  // read it between drawing calls to see what has left the context so far.
  std::string bytes;
  // A put counts even when nothing of it is taken, which lets a test tell a refused offer from no
  // offer at all.
  int puts = 0, releases = 0;
  size_t accept = SIZE_MAX;  // bytes taken in all before it refuses the rest
};

// Returning less than count is how the callback refuses data. With accept at 100 and 60 bytes
// held, an offer of 70 has room for 40, so 40 are appended and 40 returned; the next offer finds
// no room and gets 0.
size_t GatherPut(void *info, const void *buffer, size_t count) {
  auto *g = static_cast<Gathered *>(info);
  ++g->puts;
  // The comparison comes before the subtraction because both sides are unsigned: a limit set below
  // the bytes already held would otherwise wrap to a huge room.
  size_t room = g->accept > g->bytes.size() ? g->accept - g->bytes.size() : 0;
  size_t taken = std::min(room, count);
  g->bytes.append(static_cast<const char *>(buffer), taken);
  return taken;
}
// Counts and frees nothing, since the record belongs to the test, which reads the count after the
// last reference has gone.
void GatherRelease(void *info) { ++static_cast<Gathered *>(info)->releases; }

// The caller owns the returned consumer and releases it once a context has been made. The callback
// table is static, so it stays valid after this returns, and g comes back to both callbacks as
// their info pointer.
CGDataConsumerRef GatheringConsumer(Gathered *g) {
  static const CGDataConsumerCallbacks callbacks = {GatherPut, GatherRelease};
  return CGDataConsumerCreate(g, &callbacks);
}

// The caller owns the result and has to release it, or pass it to Info::set, which does so.
CFStringRef String(const char *utf8) {
  return CFStringCreateWithCString(kCFAllocatorDefault, utf8, kCFStringEncodingUTF8);
}

// An auxiliary-information dictionary; the values given are taken over.
class Info {
 public:
  // The CFType callbacks make the dictionary retain its keys and values, and set() depends on that
  // when it gives up its own references.
  Info()
      : dict_(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                        &kCFTypeDictionaryValueCallBacks)) {}
  ~Info() { CFRelease(dict_); }
  // The dictionary takes its own references to key and value, then the two held here are dropped,
  // which leaves the dictionary as their owner. The value must not be null, as CFRelease does not
  // accept that. Returning the object allows calls to be chained.
  Info &set(const char *key, CFTypeRef owned) {
    CFStringRef k = String(key);
    CFDictionarySetValue(dict_, k, owned);
    CFRelease(k);
    CFRelease(owned);
    return *this;
  }
  Info &text(const char *key, const char *utf8) { return set(key, String(utf8)); }
  // A box travels as the raw bytes of a CGRect inside a CFData, so its layout is that of this
  // build's CGRect. CFDataCreate copies the bytes, so the address of the parameter is not kept.
  Info &box(const char *key, CGRect r) {
    return set(key,
               CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(&r), sizeof r));
  }
  Info &number(const char *key, int value) {
    return set(key, CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &value));
  }
  Info &flag(const char *key, bool value) {
    // The boolean constants are shared objects that this code does not own. The retain gives set()
    // a reference to release, keeping the count balanced.
    return set(key, CFRetain(value ? kCFBooleanTrue : kCFBooleanFalse));
  }
  // A borrowed reference: it is good as long as this Info lives and the caller must not release
  // it.
  CFDictionaryRef get() const { return dict_; }

 private:
  CFMutableDictionaryRef dict_;
};

// One page of red and blue squares.
void DrawSquares(CGContextRef c) {
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextFillRect(c, CGRectMake(10, 10, 40, 40));
  CGContextSetRGBFillColor(c, 0, 0, 1, 1);
  CGContextFillRect(c, CGRectMake(60, 10, 40, 40));
}

// Each test draws into a PDF context, releases it so that the document is finished, saves the
// gathered bytes in its own scratch folder and asks outside tools about the file. The helpers
// below cover the saving and asking.
class PDFContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = pdftest::ScratchFolder();
    // Pins the clock the documents are dated by: 1700000000 seconds is 14 November 2023, 22:13:20
    // UTC, the date the information dictionary test expects. It also keeps the time of day out of
    // the byte comparison between two documents.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  }
  void TearDown() override {
    unsetenv("SOURCE_DATE_EPOCH");
    pdftest::RemoveScratchFolder(folder_);
  }
  std::string path(const std::string &name) const { return folder_ + "/" + name; }
  // Writes what a consumer gathered to a file for the outside tools.
  std::string save(const Gathered &g, const std::string &name) const {
    // An existing file is overwritten. Tests that loop over cases reuse one name, so after a
    // failure the folder holds the file of the last case that was saved.
    pdftest::WriteFile(path(name), g.bytes);
    return path(name);
  }
  // The options go to the shell unquoted so that a string such as "-f 1 -l 2" splits into separate
  // arguments; a value inside them that needs quoting must arrive quoted. The file name is quoted
  // here.
  std::string pdfinfo(const std::string &file, const std::string &options = "") const {
    return Shell("pdfinfo " + options + " " + Quoted(file)).text;
  }
  // The caller releases the URL. The final false says that the path names a file and not a
  // directory.
  CFURLRef urlOf(const std::string &file) const {
    return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault,
                                                   reinterpret_cast<const UInt8 *>(file.c_str()),
                                                   CFIndex(file.size()), false);
  }
  std::string folder_;
};

// Follows the output through a document's life: nothing while the first page is open, the header
// and more once it ends, more again after the second, and the consumer let go when the context is.
TEST_F(PDFContextTest, PagesReachTheConsumerAsTheyEndAndTheDocumentWhenReleased) {
  Gathered g;
  CGDataConsumerRef consumer = GatheringConsumer(&g);
  // The document's default page box, used by the first page because it begins with a null box. The
  // second page passes its own.
  CGRect box = CGRectMake(0, 0, 200, 100);
  CGContextRef c = CGPDFContextCreate(consumer, &box, 0);
  CGDataConsumerRelease(consumer);  // the context keeps it
  ASSERT_NE(c, 0u);
  CGContextBeginPage(c, nullptr);
  DrawSquares(c);
  EXPECT_TRUE(g.bytes.empty());
  CGContextEndPage(c);
  const size_t afterFirst = g.bytes.size();
  EXPECT_GT(afterFirst, 0u);
  EXPECT_EQ(g.bytes.compare(0, 5, "%PDF-"), 0);
  CGRect second = CGRectMake(0, 0, 300, 400);
  CGContextBeginPage(c, &second);
  DrawSquares(c);
  CGContextEndPage(c);
  EXPECT_GT(g.bytes.size(), afterFirst);
  // The test dropped its reference right after creating the context, so a release seen here would
  // mean that the context had not kept the consumer. The count must reach 1 with the context's own
  // release and not go beyond it.
  EXPECT_EQ(g.releases, 0);
  CGContextRelease(c);
  EXPECT_EQ(g.releases, 1);
  std::string file = save(g, "two.pdf");
  EXPECT_TRUE(pdftest::PassesQpdfCheck(file));
  // Asking for a page range makes pdfinfo print a size line for each page, "Page    1 size" with
  // the number padded, in place of the single "Page size" line.
  std::string info = pdfinfo(file, "-f 1 -l 2");
  EXPECT_EQ(pdftest::PdfInfoField(info, "Pages"), "2");
  EXPECT_EQ(pdftest::PdfInfoField(info, "Page    1 size"), "200 x 100 pts");
  EXPECT_EQ(pdftest::PdfInfoField(info, "Page    2 size"), "300 x 400 pts");
  EXPECT_EQ(pdftest::PdfInfoField(info, "Producer"), "QorCG");
}

// Each case runs a different sequence of begin and end calls on a context with no box given, then
// releases the context and compares page count and first page size with the table.
TEST_F(PDFContextTest, PageBracketsFollowQuartz) {
  struct Case {
    const char *name;
    void (*draw)(CGContextRef);
    int pages;
    // Compared as a prefix, because pdfinfo may add a paper name after the size, as in "612 x 792
    // pts (letter)".
    const char *firstSize;
  } const cases[] = {
      // cairo writes a blank page into a document that has none.
      {"no pages", [](CGContextRef) {}, 1, "612 x 792 pts"},
      {"default size", [](CGContextRef c) { CGContextBeginPage(c, nullptr); }, 1, "612 x 792 pts"},
      {"a second begin ends the open page",
       [](CGContextRef c) {
         // Two begins and one end must give two pages: the second begin closes the first page, and
         // the end closes the second.
         CGContextBeginPage(c, nullptr);
         CGContextBeginPage(c, nullptr);
         CGContextEndPage(c);
       },
       2, "612 x 792 pts"},
      {"release ends the open page",
       [](CGContextRef c) {
         // The origin is off zero on purpose: the reported size has to be the width and height,
         // 100 by 50, and not the far corner at 105 by 55.
         CGRect box = CGRectMake(5, 5, 100, 50);
         CGContextBeginPage(c, &box);
         DrawSquares(c);
       },
       1, "100 x 50 pts"},
      {"an unusable box gives the document's",
       [](CGContextRef c) {
         // A NaN width cannot describe a page, so the page is expected at the document's default
         // of 612 by 792, not dropped.
         CGRect box = CGRectMake(0, 0, NAN, 50);
         CGContextBeginPage(c, &box);
         CGContextEndPage(c);
         CGContextEndPage(c);  // no page open: nothing
       },
       1, "612 x 792 pts"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Gathered g;
    CGDataConsumerRef consumer = GatheringConsumer(&g);
    CGContextRef c = CGPDFContextCreate(consumer, nullptr, 0);
    CGDataConsumerRelease(consumer);
    ASSERT_NE(c, 0u);
    k.draw(c);
    // The document is complete after this release, so the gathered bytes are saved after it and
    // not before.
    CGContextRelease(c);
    std::string file = save(g, "brackets.pdf");
    EXPECT_TRUE(pdftest::PassesQpdfCheck(file));
    std::string info = pdfinfo(file);
    EXPECT_EQ(pdftest::PdfInfoField(info, "Pages"), std::to_string(k.pages));
    if (k.pages > 0) {
      // rfind with position 0 can match at the very start alone, which makes this a "starts with"
      // test.
      EXPECT_EQ(pdftest::PdfInfoField(info, "Page size").rfind(k.firstSize, 0), 0u);
    }
  }
}

TEST_F(PDFContextTest, RefusesWhatCannotMakeADocument) {
  // One box has no width, the other is a million points wide; both must be turned down when the
  // context is created.
  CGRect empty = CGRectMake(0, 0, 0, 10), huge = CGRectMake(0, 0, 1e6, 10);
  Gathered g;
  CGDataConsumerRef consumer = GatheringConsumer(&g);
  EXPECT_EQ(CGPDFContextCreate(0, nullptr, 0), 0u);
  // A value that is not null but was never handed out as a consumer must be refused just like 0.
  EXPECT_EQ(CGPDFContextCreate(0xDEAD, nullptr, 0), 0u);
  EXPECT_EQ(CGPDFContextCreate(consumer, &empty, 0), 0u);
  EXPECT_EQ(CGPDFContextCreate(consumer, &huge, 0), 0u);
  CGDataConsumerRelease(consumer);
  // The failed creations must not have kept the consumer: once the test drops its reference, the
  // count goes straight to 1.
  EXPECT_EQ(g.releases, 1);
  EXPECT_TRUE(g.bytes.empty());
  // Nothing is left behind where no file can be made or the box is refused.
  CFURLRef missingFolder = urlOf(path("no/such/folder/x.pdf"));
  EXPECT_EQ(CGPDFContextCreateWithURL(missingFolder, nullptr, 0), 0u);
  CFRelease(missingFolder);
  CFURLRef file = urlOf(path("refused.pdf"));
  EXPECT_EQ(CGPDFContextCreateWithURL(file, &empty, 0), 0u);
  CFRelease(file);
  // Covers both refusals by URL, including any temporary file or folder they might have made on
  // the way.
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

// The same drawing and the same information dictionary go through a callback consumer and through
// a URL. With the date pinned by SetUp, the two results can be compared byte for byte.
TEST_F(PDFContextTest, AFileAndACallbackConsumerGetTheSameBytes) {
  auto draw = [](CGContextRef c) {
    CGContextBeginPage(c, nullptr);
    DrawSquares(c);
    CGContextSelectFont(c, "Helvetica", 24, kCGEncodingMacRoman);
    CGContextShowTextAtPoint(c, 20, 200, "Same bytes", 10);
    CGContextEndPage(c);
  };
  Info info;
  info.text("Title", "Twins");
  Gathered g;
  CGDataConsumerRef consumer = GatheringConsumer(&g);
  CGContextRef c = CGPDFContextCreate(consumer, nullptr, info.get());
  CGDataConsumerRelease(consumer);
  draw(c);
  CGContextRelease(c);
  std::string file = path("twin.pdf");
  CFURLRef url = urlOf(file);
  c = CGPDFContextCreateWithURL(url, nullptr, info.get());
  CFRelease(url);
  ASSERT_NE(c, 0u);
  draw(c);
  EXPECT_FALSE(std::filesystem::exists(file));  // the file appears whole, at the end
  CGContextRelease(c);
  // More than one put shows that the callback route was fed in pieces, so the comparison below
  // also checks that the pieces join up in order.
  EXPECT_GT(g.puts, 1);
  EXPECT_EQ(pdftest::ReadFile(file), g.bytes);
  EXPECT_TRUE(pdftest::PassesQpdfCheck(file));
}

TEST_F(PDFContextTest, AConsumerThatStopsTakingEndsTheDocumentThere) {
  Gathered g;
  // Low enough that the limit is reached within the three finished pages below, so the count taken
  // after them already includes the refused put.
  g.accept = 100;
  CGDataConsumerRef consumer = GatheringConsumer(&g);
  CGContextRef c = CGPDFContextCreate(consumer, nullptr, 0);
  CGDataConsumerRelease(consumer);
  for (int page = 0; page < 3; ++page) {
    CGContextBeginPage(c, nullptr);
    DrawSquares(c);
    CGContextEndPage(c);
  }
  const int puts = g.puts;
  // This page is still open when the context is released, so ending the page and finishing the
  // document both happen after the refusal. Neither may offer bytes, yet the consumer must still
  // be released once.
  CGContextBeginPage(c, nullptr);
  DrawSquares(c);
  CGContextRelease(c);
  EXPECT_EQ(g.bytes.size(), 100u);
  EXPECT_EQ(g.puts, puts);  // nothing more was offered after the refusal
  EXPECT_EQ(g.releases, 1);
}

TEST_F(PDFContextTest, InformationDictionaryInEveryEncoding) {
  // The same keys through the streaming route and through qpdf's rewrite (a crop box).
  for (bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "rewritten by qpdf" : "streamed");
    Info info;
    // Picked to strain string writing: parentheses and the backslash have meaning inside PDF
    // literal strings, é lies outside ASCII, and the euro sign lies outside Latin-1 as well. The
    // doubled backslash is a single one in the title.
    info.text("Title", "Caf\xC3\xA9 (draft) \\ \xE2\x82\xAC")
        .text("Author", "Ann \xC3\x85str\xC3\xB6m")
        .text("Subject", "Tests")
        .text("Keywords", "pdf, quartz")
        .text("Creator", "pdf_context_test");
    if (rewritten) info.box("CropBox", CGRectMake(10, 10, 100, 100));
    Gathered g;
    CGDataConsumerRef consumer = GatheringConsumer(&g);
    CGContextRef c = CGPDFContextCreate(consumer, nullptr, info.get());
    CGDataConsumerRelease(consumer);
    CGContextBeginPage(c, nullptr);
    CGContextEndPage(c);
    CGContextRelease(c);
    std::string file = save(g, "info.pdf");
    EXPECT_TRUE(pdftest::PassesQpdfCheck(file));
    // The expected values are UTF-8 bytes, so pdfinfo is told to print in that encoding whatever
    // the locale is.
    std::string out = pdfinfo(file, "-enc UTF-8");
    EXPECT_EQ(pdftest::PdfInfoField(out, "Title"), "Caf\xC3\xA9 (draft) \\ \xE2\x82\xAC");
    EXPECT_EQ(pdftest::PdfInfoField(out, "Author"), "Ann \xC3\x85str\xC3\xB6m");
    EXPECT_EQ(pdftest::PdfInfoField(out, "Subject"), "Tests");
    EXPECT_EQ(pdftest::PdfInfoField(out, "Keywords"), "pdf, quartz");
    EXPECT_EQ(pdftest::PdfInfoField(out, "Creator"), "pdf_context_test");
    EXPECT_EQ(pdftest::PdfInfoField(out, "Producer"), "QorCG");
    EXPECT_EQ(pdftest::PdfInfoField(out, "CreationDate"), "Tue Nov 14 22:13:20 2023 UTC");
    EXPECT_EQ(pdftest::PdfInfoField(out, "ModDate"), "Tue Nov 14 22:13:20 2023 UTC");
  }
}

// The boxes are given in the coordinates of the media box, whose origin is (100, 100), and the
// file must hold them moved so that the media box starts at 0 0. Drawing has to move by the same
// amount, which the raster at the end checks.
TEST_F(PDFContextTest, BoxesFromTheDictionaryInTheMediaBoxSpace) {
  Info info;
  info.box("MediaBox", CGRectMake(100, 100, 300, 200))
      .box("CropBox", CGRectMake(110, 120, 200, 150))
      .box("BleedBox", CGRectMake(105, 105, 290, 190))
      .box("TrimBox", CGRectMake(120, 130, 100, 50))
      .box("ArtBox", CGRectMake(150, 150, 20, 30));
  Gathered g;
  CGDataConsumerRef consumer = GatheringConsumer(&g);
  CGContextRef c = CGPDFContextCreate(consumer, nullptr, info.get());
  CGDataConsumerRelease(consumer);
  CGContextBeginPage(c, nullptr);
  // In the media box's space: this square is the crop box's lower left corner.
  CGContextFillRect(c, CGRectMake(110, 120, 10, 10));
  CGContextEndPage(c);
  EXPECT_TRUE(g.bytes.empty());  // kept for qpdf until the end
  CGContextRelease(c);
  std::string file = save(g, "boxes.pdf");
  EXPECT_TRUE(pdftest::PassesQpdfCheck(file));
  std::string out = pdfinfo(file, "-box");
  EXPECT_EQ(pdftest::PdfInfoField(out, "Page size"), "200 x 150 pts");  // the crop box's
  // Reads the four numbers and prints them again in short form, so column padding and trailing
  // zeros in pdfinfo's output do not matter. A field that is missing or does not hold four numbers
  // gives "?", which matches no expectation.
  auto box = [&](const char *name) {
    std::string v = pdftest::PdfInfoField(out, name);
    double x0, y0, x1, y1;
    if (std::sscanf(v.c_str(), "%lf %lf %lf %lf", &x0, &y0, &x1, &y1) != 4) return std::string("?");
    char text[64];
    std::snprintf(text, sizeof text, "%g %g %g %g", x0, y0, x1, y1);
    return std::string(text);
  };
  EXPECT_EQ(box("MediaBox"), "0 0 300 200");
  // The crop box was given at (110, 120), 200 by 150. Less the media origin of 100, it runs from
  // (10, 20) to (10 + 200, 20 + 150), that is (210, 170).
  EXPECT_EQ(box("CropBox"), "10 20 210 170");
  EXPECT_EQ(box("BleedBox"), "5 5 295 195");
  EXPECT_EQ(box("TrimBox"), "20 30 120 80");
  EXPECT_EQ(box("ArtBox"), "50 50 70 80");
  // The crop box as pdftoppm shows it, the square in its lower-left corner.
  std::string png = path("boxes");
  // At 72 dots per inch one pixel is one point, so the image must measure 200 by 150. With
  // -singlefile no page number is added, and the output is the given name plus ".png".
  ASSERT_EQ(
      Shell("pdftoppm -r 72 -png -singlefile -cropbox " + Quoted(file) + " " + Quoted(png)).status,
      0);
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(qortest::ReadPng(png + ".png", &w, &h, &pixels));
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 150);
  // Rows count from the top, so row 145 of 150 and column 5 lie inside the 10 point square at the
  // lower left and must be black. Row 135, column 15 lies just beyond it and must be white. The
  // mask drops alpha.
  EXPECT_EQ(pixels[size_t(h - 5) * w + 5] & 0xFFFFFF, 0u);
  EXPECT_EQ(pixels[size_t(h - 15) * w + 15] & 0xFFFFFF, 0xFFFFFFu);
}

// Every case makes a one-page document with its own passwords, key length and permissions, then
// checks three things: the secrets are not readable in the raw bytes, qpdf opens it with the right
// password, and the reported cipher and permissions match the table.
TEST_F(PDFContextTest, EncryptionAndPermissions) {
  struct Case {
    const char *name;
    int keyLength;  // 0: none given
    // An empty string means that the key is left out of the dictionary altogether, not that an
    // empty password is passed.
    const char *user, *owner;
    bool printing, copying;
    const char *cipher;
  } const cases[] = {
      {"no length: AES-256", 0, "user pw", "owner pw", true, true, "AESv3"},
      {"128 bits: AES-128", 128, "user pw", "owner pw", false, true, "AESv2"},
      {"40 bits: AES-128 too", 40, "user pw", "", true, false, "AESv2"},
      {"an owner password only", 0, "", "owner pw", false, false, "AESv3"},
      // Permissions alone still hold: an owner password nobody knows, no user password.
      {"permissions without passwords", 0, "", "", false, true, "AESv3"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Info info;
    info.text("Title", "Locked");
    if (*k.user) info.text("UserPassword", k.user);
    if (*k.owner) info.text("OwnerPassword", k.owner);
    if (k.keyLength) info.number("EncryptionKeyLength", k.keyLength);
    info.flag("AllowsPrinting", k.printing).flag("AllowsCopying", k.copying);
    Gathered g;
    CGDataConsumerRef consumer = GatheringConsumer(&g);
    CGContextRef c = CGPDFContextCreate(consumer, nullptr, info.get());
    CGDataConsumerRelease(consumer);
    CGContextBeginPage(c, nullptr);
    CGContextSelectFont(c, "Helvetica", 24, kCGEncodingMacRoman);
    CGContextShowTextAtPoint(c, 20, 700, "Secret words", 12);
    CGContextEndPage(c);
    CGContextRelease(c);
    std::string file = save(g, "locked.pdf");
    // Neither password nor text is in the file as it is.
    if (*k.user) {
      EXPECT_EQ(g.bytes.find(k.user), std::string::npos);
    }
    if (*k.owner) {
      EXPECT_EQ(g.bytes.find(k.owner), std::string::npos);
    }
    // Without a user password the document opens with the empty one, even when an owner password
    // is set, so those cases are checked with no password.
    const std::string password = *k.user ? k.user : "";
    EXPECT_TRUE(pdftest::PassesQpdfCheck(file, password));
    if (*k.user) {
      // Shows that the user password is really needed: qpdf must fail with none, and below with a
      // wrong one.
      EXPECT_NE(Shell("qpdf --check " + Quoted(file)).status, 0);
    }
    if (*k.user) {
      EXPECT_NE(Shell("qpdf --check --password=wrong " + Quoted(file)).status, 0);
    }
    std::string shown =
        Shell("qpdf --show-encryption --password=" + Quoted(password) + " " + Quoted(file)).text;
    EXPECT_NE(shown.find(std::string("stream encryption method: ") + k.cipher), std::string::npos)
        << shown;
    EXPECT_NE(shown.find(std::string("print high resolution: ") +
                         (k.printing ? "allowed" : "not allowed")),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(std::string("extract for any purpose: ") +
                         (k.copying ? "allowed" : "not allowed")),
              std::string::npos)
        << shown;
    std::string text = Shell("pdftotext -upw " + Quoted(password) + " " + Quoted(file) + " -").text;
    // With copying denied, what pdftotext returns is not tested; the permission itself was checked
    // in qpdf's listing above.
    if (k.copying) {
      EXPECT_NE(text.find("Secret words"), std::string::npos);
    }
    std::string opened = pdfinfo(file, "-upw " + Quoted(password));
    EXPECT_EQ(pdftest::PdfInfoField(opened, "Title"), "Locked");
    // Compared by its first three letters because pdfinfo follows "yes" with details of the
    // permissions.
    EXPECT_EQ(pdftest::PdfInfoField(opened, "Encrypted").compare(0, 3, "yes"), 0);
  }
}

// The caller owns the image. A fixture that cannot be read gives empty bytes and no error here,
// which is why callers assert on the image before using it. A null decode leaves the samples as
// they are.
CGImageRef FixtureImage(const char *name, const CGFloat *decode = nullptr) {
  std::string bytes = pdftest::ReadFile(std::string(QOR_IMAGE_FIXTURE_DIR) + "/" + name);
  CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.data()),
                                CFIndex(bytes.size()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  // The provider was created from the data and the image from the provider, so each local
  // reference is dropped once the next object exists. The image is the one reference that leaves
  // this function.
  CFRelease(data);
  CGImageRef image =
      CGImageCreateWithJPEGDataProvider(provider, decode, true, kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);
  return image;
}

// What pdfimages -list shows of each image drawn: its size, encoding and object number.
struct ListedImage {
  size_t width = 0, height = 0;
  std::string encoding;
  int object = 0;
};

// Gives one entry for each use of an image, not for each image object, so an image drawn three
// times is listed three times with the same object number.
std::vector<ListedImage> ListImages(const std::string &file) {
  std::istringstream lines(Shell("pdfimages -list " + Quoted(file)).text);
  std::string line;
  std::vector<ListedImage> out;
  // Steps over the two heading lines, the column names and the rule under them. The work is done
  // in the loop condition, so the body is empty.
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, num, type, color, comp, bpc, interp;
    ListedImage l;
    // Reads columns by position; the unused ones are there to reach those after them. A row "1 0
    // image 19 13 rgb 3 8 jpeg no 8 0" gives 19 by 13, "jpeg" and object 8. A row that is short or
    // has text where a number belongs fails the stream and is left out.
    fields >> page >> num >> type >> l.width >> l.height >> color >> comp >> bpc >> l.encoding >>
        interp >> l.object;
    if (fields) out.push_back(l);
  }
  return out;
}

TEST_F(PDFContextTest, JPEGImagesStayJPEGWhereDrawnAsTheFileShowsThem) {
  // A pair for each of three components, mapping the lowest sample to 1 and the highest to 0. The
  // pixels no longer match the file's, so the JPEG cannot be passed through as it is.
  const CGFloat inverted[6] = {1, 0, 1, 0, 1, 0};
  struct Case {
    const char *name, *file;
    const CGFloat *decode;
    bool embedsFile;
  } const cases[] = {
      {"rgb", "rgb.jpg", nullptr, true},
      {"gray", "gray.jpg", nullptr, true},
      {"a decode array changes the pixels", "rgb.jpg", inverted, false},
      {"cmyk goes to RGB", "cmyk.jpg", nullptr, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    CGImageRef image = FixtureImage(k.file, k.decode);
    ASSERT_NE(image, 0u);
    Gathered g;
    CGDataConsumerRef consumer = GatheringConsumer(&g);
    CGContextRef c = CGPDFContextCreate(consumer, nullptr, 0);
    CGDataConsumerRelease(consumer);
    // Drawn on two pages, part of it off the page, twice on the second: one image object,
    // whole, named once in each page's resources.
    for (int page = 0; page < 2; ++page) {
      CGContextBeginPage(c, nullptr);
      // The rectangle starts at x = -50, so a strip 50 points wide falls off the page. The
      // embedded image must still be whole and not cut to the visible part.
      CGContextDrawImage(c, CGRectMake(-50, 400, 400, 300), image);
      if (page == 1) CGContextDrawImage(c, CGRectMake(10, 10, 40, 30), image);
      CGContextEndPage(c);
    }
    CGContextRelease(c);
    std::string file = save(g, "jpeg.pdf");
    EXPECT_TRUE(pdftest::PassesQpdfCheck(file));
    std::string jpeg = pdftest::ReadFile(std::string(QOR_IMAGE_FIXTURE_DIR) + "/" + k.file);
    // Searches the PDF for the entire JPEG file, which is found when its bytes were copied in
    // unchanged. The two cases that alter the pixels must not contain it.
    EXPECT_EQ(g.bytes.find(jpeg) != std::string::npos, k.embedsFile);
    // One line per use, of one object at the image's own resolution.
    std::vector<ListedImage> listed = ListImages(file);
    // One use on the first page and two on the second.
    ASSERT_EQ(listed.size(), 3u);
    for (const ListedImage &l : listed) {
      EXPECT_EQ(l.width, CGImageGetWidth(image));
      EXPECT_EQ(l.height, CGImageGetHeight(image));
      EXPECT_EQ(l.encoding == "jpeg", k.embedsFile) << l.encoding;
      EXPECT_EQ(l.object, listed[0].object);
    }
    CGImageRelease(image);
  }
}

// A scene of what contexts draw: fills, strokes with dashes and joins, clips, transforms, alpha,
// a blend mode, a CMYK colour, text, an image, and a stroke long enough to go in pieces into
// pixels.
void DrawScene(CGContextRef c, CGImageRef image) {
  CGContextSetRGBFillColor(c, 0.9f, 0.2f, 0.1f, 1);
  CGContextFillRect(c, CGRectMake(10, 10, 60, 40));
  CGContextSetCMYKFillColor(c, 0.8f, 0.1f, 0, 0, 1);
  CGContextFillEllipseInRect(c, CGRectMake(80, 10, 60, 40));
  // The save and restore keep the move, rotation, dash and join out of what is drawn next; the
  // same is done for the clip below.
  CGContextSaveGState(c);
  CGContextTranslateCTM(c, 200, 40);
  CGContextRotateCTM(c, 0.5f);
  CGContextSetRGBStrokeColor(c, 0, 0.5f, 0, 1);
  CGContextSetLineWidth(c, 6);
  CGContextSetLineJoin(c, kCGLineJoinRound);
  const CGFloat dash[2] = {12, 6};
  CGContextSetLineDash(c, 0, dash, 2);
  CGContextStrokeRect(c, CGRectMake(-30, -20, 60, 40));
  CGContextRestoreGState(c);
  CGContextSaveGState(c);
  CGContextClipToRect(c, CGRectMake(10, 70, 100, 30));
  CGContextSetRGBFillColor(c, 0, 0, 1, 0.5f);
  CGContextFillEllipseInRect(c, CGRectMake(0, 60, 130, 60));
  CGContextRestoreGState(c);
  // Set after the red rectangle and the CMYK ellipse because multiply needs something underneath
  // to show. No saved state surrounds it, so it has to be set back to normal by hand before the
  // strokes and text.
  CGContextSetBlendMode(c, kCGBlendModeMultiply);
  CGContextSetRGBFillColor(c, 1, 1, 0, 1);
  CGContextFillRect(c, CGRectMake(40, 20, 60, 70));
  CGContextSetBlendMode(c, kCGBlendModeNormal);
  CGContextSetRGBStrokeColor(c, 0.3f, 0, 0.6f, 1);
  CGContextSetLineWidth(c, 1.5f);
  CGContextBeginPath(c);
  CGContextMoveToPoint(c, 150, 100);
  // The wave runs from x = 150 to 250 in 400 steps of a quarter point, swinging 15 points either
  // side of y = 100.
  for (int i = 1; i <= 400; ++i)
    CGContextAddLineToPoint(c, 150 + i * 0.25f, 100 + 15 * std::sin(i * 0.3f));
  CGContextStrokePath(c);
  CGContextSetRGBFillColor(c, 0, 0, 0, 1);
  CGContextSelectFont(c, "Helvetica-Bold", 20, kCGEncodingMacRoman);
  CGContextShowTextAtPoint(c, 12, 130, "Quartz PDF", 10);
  CGContextDrawImage(c, CGRectMake(160, 150, 19, 13), image);  // 1:1: no filter to differ
}

// Runs one scene through a bitmap context and a PDF context, rasterises the PDF and compares the
// two pictures. The bitmap is written as a PNG first because it serves as the reference, so no
// stored picture is needed.
TEST_F(PDFContextTest, APageRasterisedMatchesTheBitmapOfTheSameDrawing) {
  const int W = 260, H = 200;
  CGImageRef image = FixtureImage("rgb.jpg");
  ASSERT_NE(image, 0u);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  // Starts as opaque white to match the paper pdftoppm draws on; a buffer of zeros would be
  // transparent wherever the scene paints nothing.
  std::vector<uint8_t> bitmap(size_t(W) * H * 4, 0xFF);
  CGContextRef b =
      CGBitmapContextCreate(bitmap.data(), W, H, 8, W * 4, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  DrawScene(b, image);
  CGContextRelease(b);

  Gathered g;
  CGDataConsumerRef consumer = GatheringConsumer(&g);
  CGRect box = CGRectMake(0, 0, W, H);
  CGContextRef c = CGPDFContextCreate(consumer, &box, 0);
  CGDataConsumerRelease(consumer);
  CGContextBeginPage(c, nullptr);
  DrawScene(c, image);
  CGContextEndPage(c);
  CGContextRelease(c);
  CGImageRelease(image);
  std::string file = save(g, "scene.pdf");
  EXPECT_TRUE(pdftest::PassesQpdfCheck(file));

  // Vectors: the one image is the JPEG, the text is text.
  EXPECT_EQ(ListImages(file).size(), 1u);
  EXPECT_NE(Shell("pdftotext " + Quoted(file) + " -").text.find("Quartz PDF"), std::string::npos);

  qortest::ReferenceFolders folders{folder_, folder_ + "/out"};
  qortest::PixelView view{bitmap.data(), W, H, size_t(W) * 4, qortest::Layout::RGBA};
  ASSERT_TRUE(qortest::WritePng(folder_ + "/scene_bitmap.png", W, H, qortest::ToArgb(view)));
  std::string png = path("raster");
  ASSERT_EQ(Shell("pdftoppm -r 72 -png -singlefile " + Quoted(file) + " " + Quoted(png)).status, 0);
  int w = 0, h = 0;
  std::vector<uint32_t> raster;
  ASSERT_TRUE(qortest::ReadPng(png + ".png", &w, &h, &raster));
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  std::vector<uint8_t> argb(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    // Splits each packed pixel into bytes in A, R, G, B order by shifting, so the result does not
    // depend on the machine's byte order: 0xFFCC8844 becomes FF, CC, 88, 44.
    argb[4 * i] = uint8_t(raster[i] >> 24), argb[4 * i + 1] = uint8_t(raster[i] >> 16);
    argb[4 * i + 2] = uint8_t(raster[i] >> 8), argb[4 * i + 3] = uint8_t(raster[i]);
  }
  // Two rasterisers: edges differ by antialiasing, glyph edges by coverage, the image by its
  // JPEG decoder.
  qortest::PixelView rasterView{argb.data(), W, H, size_t(W) * 4, qortest::Layout::ARGB};
  EXPECT_TRUE(qortest::MatchesReference(rasterView, "scene_bitmap", folders, {32, 0.02}, false));
}

// Draws before the page begins and after it ends, and expects neither to show. Between them, one
// small black square proves that the page itself works and that the earlier red fill colour and
// translation were not carried in.
TEST_F(PDFContextTest, DrawingOutsideAPageIsIgnored) {
  Gathered g;
  CGDataConsumerRef consumer = GatheringConsumer(&g);
  CGRect box = CGRectMake(0, 0, 50, 50);
  CGContextRef c = CGPDFContextCreate(consumer, &box, 0);
  CGDataConsumerRelease(consumer);
  CGContextSetRGBFillColor(c, 1, 0, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 50, 50));
  CGContextSelectFont(c, "Helvetica", 12, kCGEncodingMacRoman);
  CGContextShowTextAtPoint(c, 5, 5, "lost", 4);
  CGContextTranslateCTM(c, 1000, 1000);  // a state set between pages does not carry into one
  CGContextBeginPage(c, nullptr);
  CGContextFillRect(c, CGRectMake(0, 0, 10, 10));  // black: the page starts with the default state
  CGContextEndPage(c);
  CGContextFillRect(c, CGRectMake(0, 0, 50, 50));
  CGContextRelease(c);
  std::string file = save(g, "outside.pdf");
  EXPECT_TRUE(pdftest::PassesQpdfCheck(file));
  EXPECT_EQ(Shell("pdftotext " + Quoted(file) + " -").text.find("lost"), std::string::npos);
  std::string png = path("outside");
  ASSERT_EQ(Shell("pdftoppm -r 72 -png -singlefile " + Quoted(file) + " " + Quoted(png)).status, 0);
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(qortest::ReadPng(png + ".png", &w, &h, &pixels));
  ASSERT_EQ(w, 50);
  // The page is 50 rows high, so row 45, column 5 is near the lower left, inside the 10 point
  // square. Row 10, column 40 is covered by both full-page fills made outside the page, so white
  // there shows that neither was kept.
  EXPECT_EQ(pixels[size_t(45) * w + 5] & 0xFFFFFF, 0u);          // the black square
  EXPECT_EQ(pixels[size_t(10) * w + 40] & 0xFFFFFF, 0xFFFFFFu);  // no red anywhere else
}

}  // namespace

namespace {

// A ramp from red to blue.
void RedToBlue(void *, const CGFloat *in, CGFloat *out) {
  // One input gives three colour components: 0.25 becomes (0.75, 0, 0.25).
  out[0] = 1 - in[0], out[1] = 0, out[2] = in[0];
}

}  // namespace

// What other drawing calls make stays vector in a PDF: a shading becomes a PDF shading, a page
// of another PDF keeps its text, and neither becomes an image.
TEST_F(PDFContextTest, ShadingsAndPagesOfOtherPDFsStayVectors) {
  Gathered source;
  CGDataConsumerRef sourceConsumer = GatheringConsumer(&source);
  CGRect box = CGRectMake(0, 0, 200, 100);
  CGContextRef s = CGPDFContextCreate(sourceConsumer, &box, 0);
  CGDataConsumerRelease(sourceConsumer);
  CGContextBeginPage(s, nullptr);
  CGContextSelectFont(s, "Helvetica", 18, kCGEncodingMacRoman);
  CGContextShowTextAtPoint(s, 10, 40, "Quoted page", 11);
  CGContextEndPage(s);
  CGContextRelease(s);
  // The source context has been released by now, so the file written here is a finished document
  // that can be opened and quoted from.
  CFURLRef sourceURL = urlOf(save(source, "source.pdf"));
  CGPDFDocumentRef document = CGPDFDocumentCreateWithURL(sourceURL);
  CFRelease(sourceURL);
  ASSERT_NE(document, 0u);

  // One input running from 0 to 1 and a low and high bound for each of the three outputs, matching
  // the counts 1 and 3 passed with them.
  const CGFloat domain[2] = {0, 1}, range[6] = {0, 1, 0, 1, 0, 1};
  const CGFunctionCallbacks callbacks = {0, RedToBlue, nullptr};
  CGFunctionRef ramp = CGFunctionCreate(nullptr, 1, domain, 3, range, &callbacks);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGShadingRef shading =
      CGShadingCreateAxial(rgb, CGPointMake(0, 0), CGPointMake(200, 0), ramp, true, true);
  CGColorSpaceRelease(rgb);
  CGFunctionRelease(ramp);
  ASSERT_NE(shading, 0u);

  Gathered g;
  CGDataConsumerRef consumer = GatheringConsumer(&g);
  CGRect page = CGRectMake(0, 0, 200, 200);
  CGContextRef c = CGPDFContextCreate(consumer, &page, 0);
  CGDataConsumerRelease(consumer);
  CGContextBeginPage(c, nullptr);
  CGContextSaveGState(c);
  // A shading paints all of the current clip, so it is held to the upper half of the page, leaving
  // the lower half to the quoted page.
  CGContextClipToRect(c, CGRectMake(0, 100, 200, 100));
  CGContextDrawShading(c, shading);
  CGContextRestoreGState(c);
  CGContextDrawPDFDocument(c, CGRectMake(0, 0, 200, 100), document, 1);
  CGContextEndPage(c);
  CGContextRelease(c);
  // Released after the context, so shading and source document both stay alive until the PDF has
  // been finished.
  CGShadingRelease(shading);
  CGPDFDocumentRelease(document);

  std::string file = save(g, "vectors.pdf");
  EXPECT_TRUE(pdftest::PassesQpdfCheck(file));
  EXPECT_TRUE(ListImages(file).empty());
  // Content and dictionaries are normally compressed, so qpdf writes a plain form to standard
  // output with object streams turned off, where the shading can be found as text. Type 2 is PDF's
  // axial shading.
  std::string uncompressed = Shell("qpdf --qdf --object-streams=disable " + Quoted(file) + " -").text;
  EXPECT_NE(uncompressed.find("/ShadingType 2"), std::string::npos);
  EXPECT_NE(Shell("pdftotext " + Quoted(file) + " -").text.find("Quoted page"), std::string::npos);
}
