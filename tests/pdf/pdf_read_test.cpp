// PDF reading in the platform: documents, pages and boxes against pdfinfo, the object tree and
// stream data against qpdf's own command, encryption, damaged and hostile files, views used
// after their document, and pages drawn into bitmaps against pdftoppm.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corefoundation/CFData.h"
#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "quartz/CoreGraphics.h"

namespace {

// Runs outside command-line tools, parses what they print and compares it with what the CGPDF
// calls return for the same file. OpenFile and OpenBytes hand over a document that the caller
// releases, while the pages, dictionaries, arrays, strings and streams taken from it are borrowed
// and go dead with it. The fixture compares live object counts around each test, so owned
// documents, contexts and copied data must be released before the test returns. Later tests cover
// locked files, damaged files, dead references and drawing, where pixels are compared with a
// tolerance.
std::string Fixture(const char *name) { return std::string(QOR_PDF_FIXTURE_DIR "/") + name; }

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a command prints on standard output.
std::string Output(const std::string &command) {
  // The command goes through the shell, which is why callers put paths in single quotes. Bytes are
  // appended by count, so zero bytes in stream data and rasters survive. The exit status is not
  // passed on: a tool that fails or is not installed shows up only as empty or short output, which
  // callers have to check.
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Returns 0 when the file cannot be opened as a PDF, otherwise a document that the caller must
// release. The URL is released at once, so the document cannot rely on this reference to it.
CGPDFDocumentRef OpenFile(const std::string &path) {
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(path.data()), CFIndex(path.size()),
      false);
  CGPDFDocumentRef document = CGPDFDocumentCreateWithURL(url);
  CFRelease(url);
  return document;
}

// Each object is released as soon as the next one has been made from it, leaving the document as
// the only thing to release. Callers pass temporary vectors, so the document must not depend on
// the vector's memory after the call.
CGPDFDocumentRef OpenBytes(const std::vector<uint8_t> &bytes) {
  CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CFRelease(data);
  CGPDFDocumentRef document = CGPDFDocumentCreateWithProvider(provider);
  CGDataProviderRelease(provider);
  return document;
}

// Releases the string it is given, so it fits directly around a call that returns a new string.
// Passing a borrowed string would release something the caller does not own. A null string gives a
// visible marker in place of a crash.
std::string Text(CFStringRef string) {
  if (!string) return "<none>";
  char buffer[1024] = {};
  CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8);
  CFRelease(string);
  return buffer;
}

class PDFReadTest : public ::testing::Test {
 protected:
  // Taken before a test opens anything, so a release too few or too many shows as a difference in
  // TearDown.
  void SetUp() override { live = QorCFLiveObjectCount(); }
  void TearDown() override {
    EXPECT_EQ(QorCFLiveObjectCount(), live) << "a platform object leaked";
  }
  CFIndex live = 0;
};

// pdfinfo's boxes and rotation of every page: "Page    2 CropBox:  10.00 ..." and
// "Page    3 rot:   90".
struct OutsidePage {
  // One row for each box in the order media, crop, bleed, trim, art, which is also the box number
  // passed to CGPDFPageGetBoxRect. Each row holds left, bottom, right and top edges, not a size.
  double boxes[5][4] = {};
  int rotation = 0;
};
// The result is keyed by page number, counted from 1. Box and rotation lines of a page arrive
// separately and meet in one entry, which the first of them creates. The version is written only
// if its line is found, so the caller's string otherwise stays as it was.
std::map<int, OutsidePage> PdfinfoPages(const std::string &path, std::string *version) {
  // The page range makes pdfinfo print boxes for each page. It stops at 1000, so the size of the
  // map equals the page count only for documents up to that length.
  std::string out = Output("pdfinfo -box -f 1 -l 1000 '" + path + "' 2>/dev/null");
  std::map<int, OutsidePage> pages;
  static const std::regex box(R"(Page\s+(\d+) (\w+)Box:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))");
  static const std::regex rot(R"(Page\s+(\d+) rot:\s+(\d+))");
  static const std::regex ver(R"(PDF version:\s+(\S+))");
  static const std::map<std::string, int> kBox = {
      {"Media", 0}, {"Crop", 1}, {"Bleed", 2}, {"Trim", 3}, {"Art", 4}};
  std::istringstream lines(out);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, box)) {
      // A box name outside the table makes at() throw, so an unexpected kind of line cannot be
      // filed under the wrong box.
      double *b = pages[std::stoi(m[1])].boxes[kBox.at(m[2])];
      // Groups 1 and 2 are the page number and the box name, so the four edges start at group 3.
      for (int i = 0; i < 4; ++i) b[i] = std::stod(m[3 + i]);
    } else if (std::regex_search(line, m, rot)) {
      pages[std::stoi(m[1])].rotation = std::stoi(m[2]);
    } else if (std::regex_search(line, m, ver)) {
      *version = m[1];
    }
  }
  return pages;
}

// PDFs that Debian packages install, made by other writers (TeX, with object streams and
// compressed cross-reference streams); each is tested where it is installed.
const char *const kInstalledPDFs[] = {
    "/usr/share/doc/libtasn1-doc/libtasn1.pdf",
    "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
};

// The fixtures are listed unconditionally, so one that fails to open fails the test. The installed
// files are added only where they can be read, so the number of files tested differs between
// machines.
std::vector<std::string> ReadableFiles() {
  std::vector<std::string> files;
  for (const char *name : {"basic.pdf", "rotations.pdf", "broken_xref.pdf"})
    files.push_back(Fixture(name));
  for (const char *path : kInstalledPDFs)
    if (std::ifstream(path).good()) files.push_back(path);
  return files;
}

TEST_F(PDFReadTest, PagesBoxesRotationAndVersionAgreeWithPdfinfo) {
  for (const std::string &path : ReadableFiles()) {
    SCOPED_TRACE(path);
    std::string outsideVersion;
    auto outside = PdfinfoPages(path, &outsideVersion);
    // Without this check, an absent pdfinfo would give no pages and the comparison loop below
    // would have nothing to compare.
    ASSERT_FALSE(outside.empty());
    CGPDFDocumentRef document = OpenFile(path);
    ASSERT_TRUE(document);
    int major = -1, minor = -1;
    CGPDFDocumentGetVersion(document, &major, &minor);
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor), outsideVersion);
    EXPECT_EQ(CGPDFDocumentGetNumberOfPages(document), outside.size());
    for (auto &[number, expected] : outside) {
      // Pages are numbered from 1 here, as in pdfinfo. The page belongs to the document and is not
      // released.
      CGPDFPageRef page = CGPDFDocumentGetPage(document, size_t(number));
      ASSERT_TRUE(page);
      EXPECT_EQ(CGPDFPageGetPageNumber(page), size_t(number));
      EXPECT_EQ(CGPDFPageGetDocument(page), document);
      EXPECT_EQ(CGPDFPageGetRotationAngle(page), expected.rotation) << "page " << number;
      EXPECT_EQ(CGPDFDocumentGetRotationAngle(document, number), expected.rotation);
      for (int b = 0; b < 5; ++b) {
        // The platform gives an origin and a size while pdfinfo gives edges, so the far edges are
        // compared as origin plus size. pdfinfo prints two decimals, which is the reason for the
        // tolerance of 0.01.
        CGRect r = CGPDFPageGetBoxRect(page, b);
        const double *e = expected.boxes[b];
        EXPECT_NEAR(r.origin.x, e[0], 0.01) << "page " << number << " box " << b;
        EXPECT_NEAR(r.origin.y, e[1], 0.01) << "page " << number << " box " << b;
        EXPECT_NEAR(r.origin.x + r.size.width, e[2], 0.01) << "page " << number << " box " << b;
        EXPECT_NEAR(r.origin.y + r.size.height, e[3], 0.01) << "page " << number << " box " << b;
      }
      // The calls that take a document and a page number must agree with those that take a page.
      CGRect media = CGPDFDocumentGetMediaBox(document, number);
      EXPECT_EQ(media.size.width, CGPDFPageGetBoxRect(page, kCGPDFMediaBox).size.width);
    }
    // Page 0 and the page after the last are both refused, and a box asked for by such a number
    // comes back with no width.
    EXPECT_EQ(CGPDFDocumentGetPage(document, 0), 0u);
    EXPECT_EQ(CGPDFDocumentGetPage(document, outside.size() + 1), 0u);
    CGRect unknown = CGPDFDocumentGetCropBox(document, int(outside.size()) + 1);
    EXPECT_EQ(unknown.size.width, 0);
    CGPDFDocumentRelease(document);
  }
}

TEST_F(PDFReadTest, FileAndProviderGiveTheSameDocument) {
  CGPDFDocumentRef fromFile = OpenFile(Fixture("basic.pdf"));
  CGPDFDocumentRef fromBytes = OpenBytes(FileBytes(Fixture("basic.pdf")));
  ASSERT_TRUE(fromFile && fromBytes);
  EXPECT_NE(fromFile, fromBytes);
  EXPECT_EQ(CGPDFDocumentGetNumberOfPages(fromFile), CGPDFDocumentGetNumberOfPages(fromBytes));
  EXPECT_FALSE(CGPDFDocumentIsEncrypted(fromBytes));
  EXPECT_TRUE(CGPDFDocumentIsUnlocked(fromBytes));
  EXPECT_TRUE(CGPDFDocumentAllowsPrinting(fromBytes) && CGPDFDocumentAllowsCopying(fromBytes));
  // A document that is not encrypted counts as unlocked, so any password is answered with yes.
  EXPECT_TRUE(CGPDFDocumentUnlockWithPassword(fromBytes, "anything"));
  CGPDFDocumentRelease(fromFile);
  CGPDFDocumentRelease(fromBytes);
}

// The keys qpdf --json shows for object n.
std::set<std::string> QpdfKeys(const std::string &path, int n) {
  std::string json = Output("qpdf --json=2 --json-key=qpdf --json-object=" + std::to_string(n) +
                            " '" + path + "' 2>/dev/null");
  std::set<std::string> keys;
  // Starting at "value" skips the wrapper objects that qpdf puts around the dictionary. If it is
  // not found, the position lies past the end and the loop does not run.
  size_t value = json.find("\"value\"");
  static const std::regex key(R"(\"/([^\"]*)\":)");
  // The top-level keys only: those at the first nesting level inside "value".
  int depth = 0;
  for (size_t i = value; i < json.size(); ++i) {
    // Depth 1 is the dictionary itself. Braces of nested dictionaries raise it, so their keys are
    // passed over, and the brace that brings it back to 0 ends the scan.
    if (json[i] == '{') ++depth;
    if (json[i] == '}' && --depth == 0) break;
    if (depth == 1 && json[i] == '"' && i + 1 < json.size() && json[i + 1] == '/') {
      // A string starting with a slash may be a key or a name used as a value, and only a key is
      // followed by a colon. For "/Type" the substring drops the quote and the slash and leaves
      // Type.
      size_t end = json.find('"', i + 1);
      if (end != std::string::npos && json[end + 1] == ':')
        keys.insert(json.substr(i + 2, end - i - 2));
      // Jumps to the closing quote, so that it is not taken for the start of another string.
      i = end;
    }
  }
  return keys;
}

// Stores a copy of the key, so the list stays valid after the callback and after the document has
// gone.
void CollectKey(const char *key, CGPDFObjectRef, void *info) {
  static_cast<std::vector<std::string> *>(info)->push_back(key);
}

TEST_F(PDFReadTest, CatalogAndPageDictionariesHoldWhatQpdfShows) {
  CGPDFDocumentRef document = OpenFile(Fixture("basic.pdf"));
  ASSERT_TRUE(document);
  CGPDFDictionaryRef catalog = CGPDFDocumentGetCatalog(document);
  EXPECT_EQ(CGPDFDocumentGetCatalog(document), catalog) << "the same object, the same view";
  std::vector<std::string> keys;
  CGPDFDictionaryApplyFunction(catalog, CollectKey, &keys);
  // The number 1 is the catalog's object number in basic.pdf, and 5 further down is that of its
  // second page. A fixture written anew with other numbers needs both changed.
  std::set<std::string> expected = QpdfKeys(Fixture("basic.pdf"), 1);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
  // The sets above compare content without regard to order. This looks at the list as it was
  // delivered, which must be sorted.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(CGPDFDictionaryGetCount(catalog), expected.size());

  CGPDFDictionaryRef pageDictionary = CGPDFPageGetDictionary(CGPDFDocumentGetPage(document, 2));
  keys.clear();
  CGPDFDictionaryApplyFunction(pageDictionary, CollectKey, &keys);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), QpdfKeys(Fixture("basic.pdf"), 5));
  const char *type = nullptr;
  EXPECT_TRUE(CGPDFDictionaryGetName(pageDictionary, "Type", &type));
  EXPECT_STREQ(type, "Page");
  CGPDFDictionaryRef parent = 0;
  ASSERT_TRUE(CGPDFDictionaryGetDictionary(pageDictionary, "Parent", &parent));
  CGPDFInteger count = 0;
  EXPECT_TRUE(CGPDFDictionaryGetInteger(parent, "Count", &count));
  // The drawing tests use three pages of this file, so a count of 2 shows that the parent is an
  // inner node of the page tree and not its root.
  EXPECT_EQ(count, 2);
  CGPDFDocumentRelease(document);
}

TEST_F(PDFReadTest, TypedValuesFollowQuartzRules) {
  CGPDFDocumentRef document = OpenFile(Fixture("basic.pdf"));
  CGPDFDictionaryRef values = 0;
  ASSERT_TRUE(CGPDFDictionaryGetDictionary(CGPDFDocumentGetCatalog(document), "QorTest", &values));
  // The value 99 occurs in none of the expected results. Setting it again before the failing calls
  // shows that a refused read leaves the output as it was.
  CGPDFInteger i = 99;
  CGPDFReal r = 0;
  CGPDFBoolean b = 0;
  EXPECT_TRUE(CGPDFDictionaryGetInteger(values, "Neg", &i));
  EXPECT_EQ(i, -12);
  EXPECT_TRUE(CGPDFDictionaryGetNumber(values, "Int", &r)) << "an integer is a number too";
  EXPECT_EQ(r, 7.0f);
  i = 99;
  EXPECT_FALSE(CGPDFDictionaryGetInteger(values, "Real", &i)) << "a real is no integer";
  EXPECT_EQ(i, 99);
  // The value 3e9 is above 2147483647, the largest 32-bit integer. It is refused and not cut down,
  // but it can still be read as a real.
  EXPECT_FALSE(CGPDFDictionaryGetInteger(values, "Big", &i)) << "beyond 32 bits";
  EXPECT_TRUE(CGPDFDictionaryGetNumber(values, "Big", &r));
  EXPECT_FLOAT_EQ(r, 3e9f);
  EXPECT_TRUE(CGPDFDictionaryGetBoolean(values, "Bool", &b));
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(CGPDFDictionaryGetBoolean(values, "False", &b));
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(CGPDFDictionaryGetBoolean(values, "Missing", &b));
  // The output pointer may be null when only the presence of a key is asked for.
  EXPECT_FALSE(CGPDFDictionaryGetObject(values, "Null", nullptr)) << "a null entry is absent";

  const char *name = nullptr;
  EXPECT_TRUE(CGPDFDictionaryGetName(values, "Name", &name));
  EXPECT_STREQ(name, "A B#c") << "escapes decoded";
  EXPECT_TRUE(CGPDFDictionaryGetName(values, "EmptyName", &name));
  EXPECT_STREQ(name, "");
  EXPECT_TRUE(CGPDFDictionaryGetName(values, "Name\0ignored", &name)) << "keys end at a zero";

  CGPDFStringRef string = 0;
  ASSERT_TRUE(CGPDFDictionaryGetString(values, "Str", &string));
  // The string has a zero byte in the middle, so its length must come from the call. Both sides of
  // the comparison below are built with an explicit length of 3, since a C string comparison would
  // stop after the a.
  ASSERT_EQ(CGPDFStringGetLength(string), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(CGPDFStringGetBytePtr(string)), 3),
            std::string("a\0b", 3));
  ASSERT_TRUE(CGPDFDictionaryGetString(values, "Empty", &string));
  EXPECT_EQ(CGPDFStringGetLength(string), 0u);
  // The expected texts are UTF-8, whatever bytes the file holds. Each text string is a new object,
  // which Text releases.
  for (auto [key, text] : {std::pair{"Text", "héllo"}, {"DocText", "café"}, {"Utf8", "café"}}) {
    ASSERT_TRUE(CGPDFDictionaryGetString(values, key, &string)) << key;
    EXPECT_EQ(Text(CGPDFStringCopyTextString(string)), text) << key;
  }

  CGPDFArrayRef array = 0;
  ASSERT_TRUE(CGPDFDictionaryGetArray(values, "Arr", &array));
  ASSERT_EQ(CGPDFArrayGetCount(array), 8u);
  EXPECT_TRUE(CGPDFArrayGetInteger(array, 0, &i) && i == 1);
  EXPECT_TRUE(CGPDFArrayGetNumber(array, 1, &r) && r == 2.5f);
  EXPECT_TRUE(CGPDFArrayGetName(array, 2, &name) && std::string(name) == "N");
  EXPECT_TRUE(CGPDFArrayGetString(array, 3, &string));
  // Inside an array a null keeps its place and can be asked for, unlike the null dictionary entry
  // above, which counts as absent.
  EXPECT_TRUE(CGPDFArrayGetNull(array, 4));
  EXPECT_FALSE(CGPDFArrayGetNull(array, 0));
  CGPDFArrayRef inner = 0;
  EXPECT_TRUE(CGPDFArrayGetArray(array, 5, &inner) && CGPDFArrayGetCount(inner) == 1);
  CGPDFDictionaryRef dictionary = 0;
  EXPECT_TRUE(CGPDFArrayGetDictionary(array, 6, &dictionary));
  CGPDFStreamRef stream = 0;
  EXPECT_TRUE(CGPDFArrayGetStream(array, 7, &stream)) << "an indirect reference, resolved";
  // The array has 8 elements, so index 8 is the first one outside it.
  EXPECT_FALSE(CGPDFArrayGetObject(array, 8, nullptr));
  // The largest size_t must be refused as out of range and not wrap round to a negative index.
  EXPECT_FALSE(CGPDFArrayGetInteger(array, size_t(-1), &i));

  CGPDFObjectRef object = 0;
  ASSERT_TRUE(CGPDFArrayGetObject(array, 5, &object));
  EXPECT_EQ(CGPDFObjectGetType(object), kCGPDFObjectTypeArray);
  CGPDFArrayRef same = 0;
  EXPECT_TRUE(CGPDFObjectGetValue(object, kCGPDFObjectTypeArray, &same));
  // The typed getter and the general object lead to the same reference, so references can be
  // compared to tell whether two values are one object.
  EXPECT_EQ(same, inner);
  EXPECT_FALSE(CGPDFObjectGetValue(object, kCGPDFObjectTypeDictionary, &dictionary));
  CGPDFDocumentRelease(document);
}

// In this fixture the object number is the index plus 13, for example index 6 and object 19. Index
// and object must name the same stream, or the comparison with qpdf is between different data.
struct StreamCase {
  size_t index;  // in the catalog's /QorStreams
  int object;    // its object number, for qpdf
  CGPDFDataFormat format;
};

TEST_F(PDFReadTest, StreamDataEqualsQpdfsFilteredData) {
  const StreamCase cases[] = {
      {0, 13, CGPDFDataFormatRaw},      {1, 14, CGPDFDataFormatRaw},
      {2, 15, CGPDFDataFormatRaw},      {3, 16, CGPDFDataFormatRaw},
      {4, 17, CGPDFDataFormatRaw},      {5, 18, CGPDFDataFormatRaw},
      {8, 21, CGPDFDataFormatRaw},      {6, 19, CGPDFDataFormatJPEGEncoded},
      {7, 20, CGPDFDataFormatJPEG2000},
  };
  CGPDFDocumentRef document = OpenFile(Fixture("basic.pdf"));
  CGPDFArrayRef streams = 0;
  ASSERT_TRUE(CGPDFDictionaryGetArray(CGPDFDocumentGetCatalog(document), "QorStreams", &streams));
  for (const StreamCase &c : cases) {
    SCOPED_TRACE(c.object);
    CGPDFStreamRef stream = 0;
    ASSERT_TRUE(CGPDFArrayGetStream(streams, c.index, &stream));
    // No case expects -1, so the value shows whether the call has set the format.
    CGPDFDataFormat format = -1;
    CFDataRef data = CGPDFStreamCopyData(stream, &format);
    ASSERT_TRUE(data);
    EXPECT_EQ(format, c.format);
    // The byte pointer belongs to the data object, so the bytes are copied into a string before
    // the release that follows.
    std::string ours(reinterpret_cast<const char *>(CFDataGetBytePtr(data)),
                     size_t(CFDataGetLength(data)));
    CFRelease(data);
    // For raw results all filters have been undone, which matches qpdf's filtered output. For JPEG
    // and JPEG 2000 the image coding is kept, so the data is compared with the bytes as stored.
    std::string command =
        "qpdf --show-object=" + std::to_string(c.object) +
        (c.format == CGPDFDataFormatRaw ? " --filtered-stream-data" : " --raw-stream-data") + " '" +
        Fixture("basic.pdf") + "' 2>/dev/null";
    std::string outside = Output(command);
    if (c.object == 19) {
      // qpdf shows the raw (hexadecimal) data of an image stream; ours has the hex decoded.
      std::string decoded;
      // Two hexadecimal digits make one byte, so FF becomes 255, and > marks the end of the data.
      // The loop expects the digits in unbroken pairs.
      for (size_t i = 0; i + 1 < outside.size() && outside[i] != '>'; i += 2)
        decoded += char(std::stoi(outside.substr(i, 2), nullptr, 16));
      outside = decoded;
      // FF D8 is the marker that starts a JPEG file, which shows that the hex layer is gone while
      // the image coding is still there.
      EXPECT_EQ(ours.substr(0, 2), "\xFF\xD8");
    }
    EXPECT_EQ(ours, outside);
    CGPDFDictionaryRef dictionary = CGPDFStreamGetDictionary(stream);
    // The dictionary describes the stream as stored, so it names the filter even after the data
    // has been decoded.
    EXPECT_TRUE(CGPDFDictionaryGetObject(dictionary, "Filter", nullptr));
  }
  CGPDFDocumentRelease(document);
}

// The printing and copying fields are the permissions expected once password has been accepted. A
// null ownerPassword skips the last step, as in the case that unlocks with the owner's password
// from the start.
struct EncryptionCase {
  const char *file;
  bool unlockedAtOpen;
  const char *password;  // tried after a wrong one
  bool printing, copying;
  const char *ownerPassword;  // then tried: allows everything
};

TEST_F(PDFReadTest, EncryptedDocumentsLockUnlockAndReportPermissions) {
  const EncryptionCase cases[] = {
      {"rc4_user_owner.pdf", false, "user", false, false, "owner"},
      {"aes256_user_owner.pdf", false, "user", true, false, "owner"},
      {"aes256_user_owner.pdf", false, "owner", true, true, nullptr},
      {"aes128_empty_user.pdf", true, "", false, true, "owner"},
  };
  CGPDFDocumentRef plain = OpenFile(Fixture("basic.pdf"));
  // This is the plain file's catalog, borrowed from the document. That is why the plain document
  // stays open until the loop is over.
  CGPDFDictionaryRef plainInfo = CGPDFDocumentGetCatalog(plain);
  for (const EncryptionCase &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " with " + c.password);
    CGPDFDocumentRef document = OpenFile(Fixture(c.file));
    ASSERT_TRUE(document);
    EXPECT_TRUE(CGPDFDocumentIsEncrypted(document));
    EXPECT_EQ(CGPDFDocumentIsUnlocked(document), c.unlockedAtOpen);
    int major = 0, minor = 0;
    CGPDFDocumentGetVersion(document, &major, &minor);
    // The version can be read even while the document is still locked.
    EXPECT_GE(major, 1);
    if (!c.unlockedAtOpen) {
      // A locked document opens, but shows no pages and no catalog and allows nothing until a
      // password fits.
      EXPECT_EQ(CGPDFDocumentGetNumberOfPages(document), 0u);
      EXPECT_EQ(CGPDFDocumentGetCatalog(document), 0u);
      EXPECT_FALSE(CGPDFDocumentAllowsPrinting(document) || CGPDFDocumentAllowsCopying(document));
      EXPECT_FALSE(CGPDFDocumentUnlockWithPassword(document, "wrong"));
      // A null password is refused like a wrong one.
      EXPECT_FALSE(CGPDFDocumentUnlockWithPassword(document, nullptr));
      EXPECT_FALSE(CGPDFDocumentIsUnlocked(document));
    }
    EXPECT_TRUE(CGPDFDocumentUnlockWithPassword(document, c.password));
    EXPECT_TRUE(CGPDFDocumentIsUnlocked(document));
    // The answer tells whether the document is unlocked, not whether this password fits. The
    // permission checks below also show that the wrong password takes nothing away.
    EXPECT_TRUE(CGPDFDocumentUnlockWithPassword(document, "wrong")) << "stays unlocked";
    EXPECT_EQ(CGPDFDocumentGetNumberOfPages(document), 3u);
    EXPECT_EQ(CGPDFDocumentAllowsPrinting(document), c.printing);
    EXPECT_EQ(CGPDFDocumentAllowsCopying(document), c.copying);
    // Strings come decrypted: the text equals the plain file's.
    CGPDFDictionaryRef values = 0, plainValues = 0;
    CGPDFStringRef text = 0, plainText = 0;
    ASSERT_TRUE(
        CGPDFDictionaryGetDictionary(CGPDFDocumentGetCatalog(document), "QorTest", &values));
    CGPDFDictionaryGetDictionary(plainInfo, "QorTest", &plainValues);
    ASSERT_TRUE(CGPDFDictionaryGetString(values, "Text", &text));
    CGPDFDictionaryGetString(plainValues, "Text", &plainText);
    EXPECT_EQ(Text(CGPDFStringCopyTextString(text)), Text(CGPDFStringCopyTextString(plainText)));
    if (c.ownerPassword) {
      // A password is still tried on an unlocked document: the owner's lifts the limits that came
      // with the user's.
      EXPECT_TRUE(CGPDFDocumentUnlockWithPassword(document, c.ownerPassword));
      EXPECT_TRUE(CGPDFDocumentAllowsPrinting(document) && CGPDFDocumentAllowsCopying(document));
    }
    CGPDFDocumentRelease(document);
  }
  CGPDFDocumentRelease(plain);
}

// What the process writes on standard output and error while call runs.
template <class Call>
std::string Printed(Call call) {
  // Flushing first sends text that was already buffered to its real destination, so it is not
  // counted as printed by the call.
  std::fflush(stdout);
  std::fflush(stderr);
  FILE *capture = std::tmpfile();
  // Works on the file descriptors and not on the FILE objects, so output from libraries is caught
  // whichever way they write it. The duplicates remember where 1 and 2 pointed.
  int out = dup(1), err = dup(2);
  dup2(fileno(capture), 1);
  dup2(fileno(capture), 2);
  call();
  // Text still in the buffers has to go out before the descriptors are put back. Otherwise it
  // would appear in the real output and not in the capture.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  // Writing left the file position at the end, so reading has to start over from the beginning.
  std::rewind(capture);
  std::string printed;
  int c;
  while ((c = std::fgetc(capture)) != EOF) printed += char(c);
  std::fclose(capture);
  return printed;
}

TEST_F(PDFReadTest, RepairingADamagedFilePrintsNothing) {
  std::string printed = Printed([] {
    for (const char *name :
       {"broken_xref.pdf", "truncated.pdf", "hostile.pdf", "unknown_security_handler.pdf"}) {
      CGPDFDocumentRef document = OpenFile(Fixture(name));
      if (document) {
        CGPDFDictionaryRef catalog = CGPDFDocumentGetCatalog(document);
        std::vector<std::string> keys;
        CGPDFDictionaryApplyFunction(catalog, CollectKey, &keys);
        CGPDFStreamRef bomb = 0;
        // The returned data is not kept, because this stream yields none: the next test asserts
        // that for the same entry.
        if (CGPDFDictionaryGetStream(catalog, "Bomb", &bomb)) CGPDFStreamCopyData(bomb, nullptr);
      }
      // Stands outside the condition, so it also runs for a file that did not open. Releasing 0
      // does nothing.
      CGPDFDocumentRelease(document);
    }
  });
  EXPECT_EQ(printed, "");
}

TEST_F(PDFReadTest, DamagedAndHostileFilesGiveNoneOrWhatCanBeRead) {
  EXPECT_EQ(OpenFile(Fixture("not_a_pdf.pdf")), 0u);
  EXPECT_EQ(OpenFile(Fixture("missing.pdf")), 0u);
  EXPECT_EQ(OpenFile(QOR_PDF_FIXTURE_DIR), 0u) << "a folder";
  EXPECT_EQ(OpenBytes({}), 0u);
  std::vector<uint8_t> header{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'};
  EXPECT_EQ(OpenBytes(header), 0u) << "a header and nothing else";

  // Truncated: whatever qpdf recovers, and nothing crashes.
  if (CGPDFDocumentRef truncated = OpenFile(Fixture("truncated.pdf"))) {
    // The results are ignored on purpose. How many pages survive is up to the repair, and the loop
    // only asks that each of them can be queried.
    for (size_t n = 1; n <= CGPDFDocumentGetNumberOfPages(truncated); ++n)
      CGPDFPageGetBoxRect(CGPDFDocumentGetPage(truncated, n), kCGPDFCropBox);
    CGPDFDocumentRelease(truncated);
  }

  // Every page of what opens can be drawn (poppler reads the same damaged bytes).
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  // Given no memory and a row length of 0, the context provides its own pixels. It is reused for
  // all files, since only the drawing matters here and not the picture.
  CGContextRef context = CGBitmapContextCreate(
      nullptr, 64, 64, 8, 0, rgb, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(rgb);
  for (const char *name :
       {"broken_xref.pdf", "truncated.pdf", "hostile.pdf", "unknown_security_handler.pdf"}) {
    // This may be 0 for a file that does not open. The page count is then 0 as well, and the loop
    // is skipped.
    CGPDFDocumentRef document = OpenFile(Fixture(name));
    for (size_t n = 1; n <= CGPDFDocumentGetNumberOfPages(document); ++n)
      CGContextDrawPDFDocument(context, CGRectMake(0, 0, 64, 64), document, int(n));
    CGPDFDocumentRelease(document);
  }
  CGContextRelease(context);

  CGPDFDocumentRef hostile = OpenFile(Fixture("hostile.pdf"));
  ASSERT_TRUE(hostile);
  EXPECT_EQ(CGPDFDocumentGetNumberOfPages(hostile), 1u) << "a page tree loop is read once";
  CGPDFDictionaryRef catalog = CGPDFDocumentGetCatalog(hostile);
  // A reference loop resolves to whatever qpdf makes of it, and ends.
  CGPDFObjectRef loop = 0;
  if (CGPDFDictionaryGetObject(catalog, "Loop", &loop)) {
    // Type 0 is the answer for no object at all, so anything from 1 up means that the loop was
    // resolved to a real value.
    EXPECT_GE(CGPDFObjectGetType(loop), 1);
  }
  CGPDFDictionaryRef self = 0, again = 0;
  ASSERT_TRUE(CGPDFDictionaryGetDictionary(catalog, "Self", &self));
  ASSERT_TRUE(CGPDFDictionaryGetDictionary(self, "Me", &again));
  // Because the inner reference equals the outer one, following Me again and again makes no new
  // views.
  EXPECT_EQ(again, self) << "a dictionary holding itself is one view";
  // Nesting past qpdf's parser limit (500) reads as null; below it, every level is there.
  CGPDFArrayRef deep = 0;
  EXPECT_FALSE(CGPDFDictionaryGetArray(catalog, "Deep", &deep));
  // Counts the steps inward from the outermost array, each replacing deep with its first element.
  // The walk ends where no array is found, so 399 steps mean 400 arrays in all, below the limit of
  // 500.
  size_t depth = 0;
  ASSERT_TRUE(CGPDFDictionaryGetArray(catalog, "Shallow", &deep));
  while (CGPDFArrayGetArray(deep, 0, &deep)) ++depth;
  EXPECT_EQ(depth, 399u);
  CGPDFStreamRef bomb = 0;
  ASSERT_TRUE(CGPDFDictionaryGetStream(catalog, "Bomb", &bomb));
  CGPDFDataFormat format = -1;
  EXPECT_EQ(CGPDFStreamCopyData(bomb, &format), 0u) << "inflates to 1 GiB";
  // A refused copy leaves the format untouched, so -1 is still there.
  EXPECT_EQ(format, -1);
  CGPDFDocumentRelease(hostile);
}

TEST_F(PDFReadTest, ViewsAndPagesAnswerNoneOnceTheirDocumentIsGone) {
  CGPDFDocumentRef document = OpenFile(Fixture("basic.pdf"));
  CGPDFDictionaryRef catalog = CGPDFDocumentGetCatalog(document);
  CGPDFDictionaryRef values = 0;
  CGPDFArrayRef array = 0, streams = 0;
  CGPDFStringRef string = 0;
  CGPDFStreamRef stream = 0;
  CGPDFObjectRef object = 0;
  ASSERT_TRUE(CGPDFDictionaryGetDictionary(catalog, "QorTest", &values));
  ASSERT_TRUE(CGPDFDictionaryGetArray(values, "Arr", &array));
  ASSERT_TRUE(CGPDFDictionaryGetString(values, "Str", &string));
  ASSERT_TRUE(CGPDFDictionaryGetArray(catalog, "QorStreams", &streams));
  ASSERT_TRUE(CGPDFArrayGetStream(streams, 0, &stream));
  ASSERT_TRUE(CGPDFArrayGetObject(array, 0, &object));
  // Everything fetched above is borrowed. The references are kept in variables so that they can be
  // used after the document has gone.
  CGPDFPageRef page = CGPDFDocumentGetPage(document, 1);
  // A page kept by its caller keeps the document.
  CGPDFPageRetain(page);
  CGPDFDocumentRelease(document);
  // The page's extra reference holds the document, so the page and even the catalog still answer
  // after the caller has released the document.
  EXPECT_EQ(CGPDFPageGetPageNumber(page), 1u);
  EXPECT_EQ(CGPDFDictionaryGetCount(catalog), 6u);
  // This drops the last reference to the document. From here on each variable above names
  // something that is no longer there.
  CGPDFPageRelease(page);
  // Host code releasing more than it was given cannot free the parts.
  CFRelease(catalog);
  CFRelease(page);

  // Dead references answer like null ones: counts and lengths are 0, getters fail and pointers are
  // null. The same calls gave real values before the document went away.
  EXPECT_EQ(CGPDFPageGetPageNumber(page), 0u);
  EXPECT_EQ(CGPDFPageGetDocument(page), 0u);
  EXPECT_EQ(CGPDFPageGetDictionary(page), 0u);
  EXPECT_EQ(CGPDFDictionaryGetCount(catalog), 0u);
  EXPECT_FALSE(CGPDFDictionaryGetArray(values, "Arr", &array));
  EXPECT_EQ(CGPDFArrayGetCount(array), 0u);
  EXPECT_EQ(CGPDFStringGetLength(string), 0u);
  EXPECT_EQ(CGPDFStringGetBytePtr(string), nullptr);
  EXPECT_EQ(CGPDFStringCopyTextString(string), 0u);
  EXPECT_EQ(CGPDFStreamCopyData(stream, nullptr), 0u);
  EXPECT_EQ(CGPDFStreamGetDictionary(stream), 0u);
  EXPECT_EQ(CGPDFObjectGetType(object), 0);
  std::vector<std::string> keys;
  // With no dictionary behind the reference, the callback is not called even once.
  CGPDFDictionaryApplyFunction(catalog, CollectKey, &keys);
  EXPECT_TRUE(keys.empty());
}

// pdftoppm's raster of one page at 72 dpi (P6), as rows of RGB.
bool Pdftoppm(const std::string &path, int page, int *width, int *height,
              std::vector<uint8_t> *rgb) {
  // At 72 dpi one point becomes one pixel, so the raster has the size of the crop box. First and
  // last page are the same, which makes the output a single image.
  std::string out = Output("pdftoppm -cropbox -r 72 -f " + std::to_string(page) + " -l " +
                           std::to_string(page) + " '" + path + "' 2>/dev/null");
  std::istringstream in(out);
  std::string magic;
  int max = 0;
  in >> magic >> *width >> *height >> max;
  // Exactly one white-space byte separates the header from the pixels. It is taken with get()
  // because skipping more could swallow pixel bytes that look like white space.
  in.get();
  if (magic != "P6" || max != 255) return false;
  rgb->resize(size_t(*width) * size_t(*height) * 3);
  in.read(reinterpret_cast<char *>(rgb->data()), std::streamsize(rgb->size()));
  // False if fewer bytes came than width * height * 3. Empty output was already turned away by the
  // check of the magic.
  return bool(in);
}

// The offsets must match the bitmap info. Little-endian 32-bit pixels with alpha first lie in
// memory as blue, green, red, alpha, so red is byte 2; with alpha last and the default order, red
// is byte 0.
struct Layout {
  const char *name;
  CGBitmapInfo info;
  int r, g, b;  // byte of each channel in a pixel
};

// Built on PDFReadTest, so the check for leaked objects also runs for each layout.
class PDFDrawTest : public PDFReadTest, public ::testing::WithParamInterface<Layout> {};

// Page by page, drawn onto a white bitmap of the rotated page's size, against pdftoppm: the
// share of pixels further apart than antialiasing explains.
TEST_P(PDFDrawTest, PagesDrawnAt72DpiMatchPdftoppm) {
  const Layout layout = GetParam();
  for (auto [file, page] : {std::pair{"basic.pdf", 1},
                            {"basic.pdf", 2},
                            {"basic.pdf", 3},
                            {"rotations.pdf", 1},
                            {"rotations.pdf", 2},
                            {"rotations.pdf", 3},
                            {"rotations.pdf", 4}}) {
    SCOPED_TRACE(std::string(file) + " page " + std::to_string(page));
    int width = 0, height = 0;
    std::vector<uint8_t> outside;
    ASSERT_TRUE(Pdftoppm(Fixture(file), page, &width, &height, &outside));
    CGPDFDocumentRef document = OpenFile(Fixture(file));
    CGPDFPageRef p = CGPDFDocumentGetPage(document, size_t(page));
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    CGContextRef context =
        CGBitmapContextCreate(nullptr, size_t(width), size_t(height), 8, 0, rgb, layout.info);
    CGColorSpaceRelease(rgb);
    ASSERT_TRUE(context);
    // The platform does not paint the page's white, while pdftoppm delivers white paper. Without
    // this fill, all unpainted areas would differ.
    CGContextSetRGBFillColor(context, 1, 1, 1, 1);
    CGContextFillRect(context, CGRectMake(0, 0, width, height));
    // The crop box fills the bitmap: the media box maps onto a rectangle around it.
    CGRect crop = CGPDFPageGetBoxRect(p, kCGPDFCropBox);
    CGRect media = CGPDFPageGetBoxRect(p, kCGPDFMediaBox);
    // A turn of 90 or 270 degrees swaps width and height, and 180 leaves them as they are.
    bool turned = CGPDFPageGetRotationAngle(p) % 180 != 0;
    // The pixel loop uses pdftoppm's size for both pictures, so a different page size has to stop
    // the test here.
    ASSERT_EQ(turned ? crop.size.height : crop.size.width, width);
    CGRect rect = CGRectMake(0, 0, turned ? media.size.height : media.size.width,
                             turned ? media.size.width : media.size.height);
    // Shifts the media box so that the crop box's corner lands on the bitmap's origin. With a
    // media box at 0 and a crop box starting at 10, the origin becomes -10 and the margin falls
    // outside the bitmap.
    if (crop.size.width != media.size.width)
      rect.origin = CGPointMake(-crop.origin.x + media.origin.x, -crop.origin.y + media.origin.y);
    CGContextDrawPDFDocument(context, rect, document, page);
    const auto *pixels = static_cast<const uint8_t *>(CGBitmapContextGetData(context));
    size_t stride = CGBitmapContextGetBytesPerRow(context), off = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Both pictures start with the top row. Ours has 4 bytes a pixel and rows that may be
        // padded, hence the stride, while pdftoppm's has 3 bytes a pixel and no padding.
        const uint8_t *ours = pixels + size_t(y) * stride + size_t(x) * 4;
        const uint8_t *theirs = outside.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
        int d =
            std::max({std::abs(ours[layout.r] - theirs[0]), std::abs(ours[layout.g] - theirs[1]),
                      std::abs(ours[layout.b] - theirs[2])});
        // A pixel counts as off when its worst channel differs by more than 40 of 255, and fewer
        // than 2 percent may be off. On a page of 100 by 120 that means fewer than 240 pixels.
        if (d > 40) ++off;
      }
    EXPECT_LT(double(off), 0.02 * width * height) << off << " of " << width * height;
    CGContextRelease(context);
    CGPDFDocumentRelease(document);
  }
}

// The names become part of the test names, where gtest accepts only letters, digits and
// underscores and needs them to be unique.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PDFDrawTest,
    ::testing::Values(Layout{"native", kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
                             2, 1, 0},
                      Layout{"rgba", kCGImageAlphaPremultipliedLast, 0, 1, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PDFReadTest, DrawingHonoursTheTransformClipAndAlpha) {
  CGPDFDocumentRef document = OpenFile(Fixture("rotations.pdf"));
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(
      nullptr, 200, 240, 8, 0, rgb, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(rgb);
  // Takes y from the bottom, as in the drawing calls, while the memory starts with the top row, so
  // yUp 0 is row 239. The bytes are reordered from blue, green, red, alpha to red, green, blue,
  // alpha.
  auto pixel = [&](int x, int yUp) {
    const auto *p = static_cast<const uint8_t *>(CGBitmapContextGetData(context)) +
                    size_t(239 - yUp) * CGBitmapContextGetBytesPerRow(context) + size_t(x) * 4;
    return std::vector<int>{p[2], p[1], p[0], p[3]};
  };
  // Scaled by 2 through the CTM, clipped to the left half, at half alpha.
  CGContextSaveGState(context);
  CGContextScaleCTM(context, 2, 2);
  // Set after the scaling, so 50 units are 100 of the 200 pixels. Clipping before the scaling
  // would cover only a quarter of the width.
  CGContextClipToRect(context, CGRectMake(0, 0, 50, 120));
  CGContextSetAlpha(context, 0.5);
  CGContextDrawPDFDocument(context, CGRectMake(0, 0, 100, 120), document, 1);
  // The red bar (page 10..90 x 10..40) at device (40, 40): half red over transparent.
  std::vector<int> red = pixel(40, 40);
  // Half of 255 is about 128. Colours are premultiplied, so red drops to the same value as alpha.
  EXPECT_NEAR(red[3], 128, 2);
  EXPECT_NEAR(red[0], 128, 2);
  // Pixel 150,40 is 75,20 on the page, inside the red bar, so only the clip at pixel 100 keeps it
  // empty.
  EXPECT_EQ(pixel(150, 40)[3], 0) << "clipped";
  // Pixel 40,100 is 20,50 on the page, inside the clip but above the bar, which ends at 40.
  EXPECT_EQ(pixel(40, 100)[3], 0) << "the page's white is no paint";
  // Drawing a page that does not exist, or into a rectangle of no size, changes nothing.
  CGContextRestoreGState(context);
  CGContextDrawPDFDocument(context, CGRectMake(0, 0, 100, 120), document, 9);
  CGContextDrawPDFDocument(context, CGRectMake(0, 0, 0, 120), document, 1);
  EXPECT_EQ(pixel(150, 40)[3], 0);
  // CGContextDrawPDFPage draws in page space, unturned: page 2 (turned a quarter) lands where
  // page 1 does, its red bar at (10..90, 10..40).
  CGContextClearRect(context, CGRectMake(0, 0, 200, 240));
  // The context was cleared just before, so the red checked next can only come from this call. The
  // point 50,25 lies in the unturned bar and 50,45 lies just above it.
  CGContextDrawPDFPage(context, CGPDFDocumentGetPage(document, 2));
  EXPECT_EQ(pixel(50, 25), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(50, 45)[3], 0);
  CGContextRelease(context);
  CGPDFDocumentRelease(document);
}

}  // namespace
