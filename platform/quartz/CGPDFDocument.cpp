// PDF documents and pages over qpdf: opening, encryption, the page tree and its boxes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <unordered_set>

#include "corefoundation/Holders.h"
#include "corefoundation/LocalFiles.h"
#include "quartz/CGPDFInternal.h"

namespace qor {
namespace {

// Opens a PDF held in memory with qpdf, flattens its page tree into a list of leaves with ready
// boxes and rotation, and hands out pages and objects through a C interface. open() tries the
// empty password; when that is not enough the document still exists, but has no pages until
// unlock() parses the same bytes again. readPages() fills the leaves from the current parse, and
// page numbers and box queries index them. Pages and object views are made on demand, cached in
// the document and let go by its destructor.
constexpr const char *kLayer = "quartz pdf";
// Readers look for the header this far into the file, as PDF readers commonly do.
constexpr size_t kHeaderSearchBytes = 1024;
// The media box of a page that has none of its own, inherits none, or has one that is malformed or
// without area.
constexpr CGRect kLetter = {{0, 0}, {612, 792}};

// One logger for every parse, whose every stream is discarded: qpdf's warnings about damaged
// files it repairs are no output of ours.
std::shared_ptr<QPDFLogger> SilentLogger() {
  // Built once, on the first call, then shared by each later parse.
  static std::shared_ptr<QPDFLogger> logger = [] {
    auto silent = QPDFLogger::create();
    auto discard = std::make_shared<Pl_Discard>();
    silent->setInfo(discard);
    silent->setWarn(discard);
    silent->setError(discard);
    silent->setSave(discard, false);
    return silent;
  }();
  return logger;
}

// header = "%PDF-" digit+ "." digit+, within the first kHeaderSearchBytes bytes.
bool ReadHeaderVersion(const std::vector<uint8_t> &bytes, int *major, int *minor) {
  // The five marker bytes must lie inside the searched range, but the digits after them may run
  // past it, up to the end of the data. Data shorter than five bytes never enters the loop.
  size_t searched = std::min(bytes.size(), kHeaderSearchBytes);
  const char *start = reinterpret_cast<const char *>(bytes.data());
  for (size_t at = 0; at + 5 <= searched; ++at) {
    if (std::memcmp(start + at, "%PDF-", 5) != 0) continue;
    size_t i = at + 5;
    // Reads at most four digits from i onwards and leaves i after them, so the value cannot pass
    // 9999. False means there was no digit at all.
    auto number = [&](int *out) {
      size_t first = i;
      long value = 0;
      while (i < bytes.size() && i - first < 4 && start[i] >= '0' && start[i] <= '9')
        value = value * 10 + (start[i++] - '0');
      *out = int(value);
      return i > first;
    };
    // The first marker decides: with no digit after it the search ends here, even if another
    // marker follows.
    if (!number(major)) return false;
    // The minor number is optional: "%PDF-1.7" gives 1 and 7, while "%PDF-2" and "%PDF-2." both
    // give 2 and 0.
    if (i < bytes.size() && start[i] == '.') {
      ++i;
      if (!number(minor)) *minor = 0;
    } else {
      *minor = 0;
    }
    return true;
  }
  return false;
}

// kPassword is kept apart from kRefused because it is not a failure for open(): the document is
// kept, locked, for a later unlock().
enum class Opened { kOpened, kPassword, kRefused };

// A parse of bytes with password, or why there is none.
Opened OpenParse(const std::vector<uint8_t> &bytes, const char *password,
                 std::unique_ptr<QPDF> *out) {
  auto qpdf = std::make_unique<QPDF>();
  try {
    qpdf->setLogger(SilentLogger());
    qpdf->setSuppressWarnings(true);
    // qpdf reads from this buffer without copying it, so bytes must stay alive and unchanged for
    // as long as the parse does. PDFDocument keeps both as members for that reason.
    qpdf->processMemoryFile("document", reinterpret_cast<const char *>(bytes.data()), bytes.size(),
                            password);
    // Asking for the catalog here makes a file without a usable one fail inside this try, before
    // the parse is handed to the caller.
    qpdf->getRoot();
  } catch (const QPDFExc &error) {
    // Only a wrong or missing password gets its own answer; it is not reported through Refuse,
    // since the caller may try another.
    if (error.getErrorCode() == qpdf_e_password) return Opened::kPassword;
    Refuse(kLayer, "not a readable PDF", error.what());
    return Opened::kRefused;
  } catch (const std::exception &error) {
    Refuse(kLayer, "not a readable PDF", error.what());
    return Opened::kRefused;
  }
  *out = std::move(qpdf);
  return Opened::kOpened;
}

// rectangle = "[" number number number number "]", standardised; false for anything else.
bool RectOf(QPDFObjectHandle array, CGRect *rect) {
  if (!array.isArray() || array.getArrayNItems() != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = array.getArrayItem(i);
    if (!item.isNumber()) return false;
    v[i] = item.getNumericValue();
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1e9) return false;
  }
  // The corners may come in either order: [612 792 0 0] gives origin 0,0 and size 612 x 792. A
  // rectangle without area still passes, so callers that need one with area must check.
  double x0 = std::min(v[0], v[2]), x1 = std::max(v[0], v[2]);
  double y0 = std::min(v[1], v[3]), y1 = std::max(v[1], v[3]);
  *rect = CGRect{{CGFloat(x0), CGFloat(y0)}, {CGFloat(x1 - x0), CGFloat(y1 - y0)}};
  return true;
}

// The part of a inside b; false when they do not overlap.
bool Intersect(const CGRect &a, const CGRect &b, CGRect *out) {
  double x0 = std::max(a.origin.x, b.origin.x);
  double y0 = std::max(a.origin.y, b.origin.y);
  double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  // Rectangles that merely share an edge count as not overlapping. out is left untouched then,
  // which lets callers preset it with a default.
  if (x1 <= x0 || y1 <= y0) return false;
  *out = CGRect{{CGFloat(x0), CGFloat(y0)}, {CGFloat(x1 - x0), CGFloat(y1 - y0)}};
  return true;
}

// What a page inherits from the nodes above it (absent ones are uninitialised handles).
struct Inherited {
  QPDFObjectHandle mediaBox, cropBox, rotate;
};

QPDFObjectHandle OwnOrInherited(QPDFObjectHandle node, const char *key,
                                const QPDFObjectHandle &inherited) {
  // qpdf answers a missing key with a null object, so an absent entry and an explicit null both
  // fall back to the inherited value.
  QPDFObjectHandle own = node.getKey(key);
  return own.isNull() ? inherited : own;
}

// Turns the raw values into boxes that are always filled in. At the top of the tree a value may be
// an uninitialised handle, hence the isInitialized() test before each use.
PageGeometry GeometryOf(Inherited values) {
  PageGeometry g;
  CGRect media = kLetter;
  if (values.mediaBox.isInitialized()) {
    CGRect r;
    if (RectOf(values.mediaBox, &r) && r.size.width > 0 && r.size.height > 0) media = r;
  }
  CGRect crop = media;
  if (values.cropBox.isInitialized()) {
    CGRect r;
    // The crop box is cut to the media box: 0,0 to 700,500 on a 612 x 792 page becomes 612 x 500.
    // When it is malformed or lies wholly outside, crop keeps the media box set above.
    if (RectOf(values.cropBox, &r)) Intersect(r, media, &crop);
  }
  g.boxes[kCGPDFMediaBox] = media;
  g.boxes[kCGPDFCropBox] = crop;
  // Bleed, trim and art boxes start as the crop box; AddOwnBoxes() then replaces those the page
  // itself gives.
  for (int box = kCGPDFBleedBox; box <= kCGPDFArtBox; ++box) g.boxes[box] = crop;
  if (values.rotate.isInitialized() && values.rotate.isInteger()) {
    // Brings the angle into 0 to 359, as % keeps the sign in C++: -90 becomes 270 and 450 becomes
    // 90. An angle that is no multiple of 90, such as 45, counts as 0.
    long long rotate = values.rotate.getIntValue() % 360;
    if (rotate < 0) rotate += 360;
    g.rotation = rotate % 90 == 0 ? int(rotate) : 0;
  }
  return g;
}

// These three boxes are read from the page alone, not from the nodes above it. They are cut to the
// media box rather than the crop box, so they may reach beyond the crop. The keys must stay in the
// order of the CGPDFBox values, because the index is added to kCGPDFBleedBox.
void AddOwnBoxes(QPDFObjectHandle page, PageGeometry *g) {
  static const char *const kKeys[] = {"/BleedBox", "/TrimBox", "/ArtBox"};
  const CGRect media = g->boxes[kCGPDFMediaBox];
  for (int i = 0; i < 3; ++i) {
    CGRect r, cut;
    if (RectOf(page.getKey(kKeys[i]), &r) && Intersect(r, media, &cut))
      g->boxes[kCGPDFBleedBox + i] = cut;
  }
}

}  // namespace

// Lets go of the holds taken in page() and viewOf(). Entries of pages_ that were never asked for
// are still zero and are skipped.
PDFDocument::~PDFDocument() {
  for (CGPDFPageRef page : pages_)
    if (page) Unhold(page);
  for (auto &view : views_) Unhold(view.second);
  std::fill(password.begin(), password.end(), '\0');
}

bool PDFDocument::open(std::vector<uint8_t> data) {
  bytes = std::move(data);
  if (bytes.empty()) return RefuseWith(false, kLayer, "no bytes");
  if (!ReadHeaderVersion(bytes, &majorVersion, &minorVersion))
    return RefuseWith(false, kLayer, "no PDF header");
  // The empty password also opens encrypted files that ask the reader for none, so these are
  // unlocked at once.
  switch (OpenParse(bytes, "", &qpdf)) {
    case Opened::kRefused:
      return false;
    case Opened::kPassword:
      encrypted = true;
      // Success, though locked: qpdf stays null and leaves stays empty, so the page count is 0
      // until unlock() succeeds.
      return true;
    case Opened::kOpened:
      break;
  }
  encrypted = qpdf->isEncrypted();
  if (!readPages()) return false;
  unlocked = true;
  // An empty owner password opens the document as its owner.
  ownerUnlocked = encrypted && qpdf->ownerPasswordMatched();
  // Must follow readPages(), which sets both flags from the file's own permissions and would
  // otherwise overwrite this.
  if (ownerUnlocked) allowsPrinting = allowsCopying = true;
  return true;
}

// Parses the bytes afresh with the given password, null counting as empty. The result tells
// whether the document is unlocked afterwards, not whether this password was right: a wrong one on
// an unlocked document still gives true.
bool PDFDocument::unlock(const char *given) {
  if (!encrypted) return true;
  if (ownerUnlocked) return true;
  std::unique_ptr<QPDF> parse;
  // A wrong password leaves an unlocked document unlocked.
  if (OpenParse(bytes, given ? given : "", &parse) != Opened::kOpened) return unlocked;
  bool owner = Guarded(false, "encryption", [&] { return parse->ownerPasswordMatched(); });
  if (unlocked) {
    // Pages and views stand on the parse that unlocked first; a later password can only raise
    // the permissions to the owner's.
    if (!owner) return true;
  } else {
    // The parse has to become the member first, since readPages() works on qpdf. If the tree
    // cannot be read the parse is dropped and the document stays locked.
    qpdf = std::move(parse);
    if (!readPages()) {
      qpdf.reset();
      return false;
    }
    unlocked = true;
  }
  // An already unlocked document gets here only with the owner's password, so this never takes
  // owner rights away.
  ownerUnlocked = owner;
  password = given ? given : "";
  if (owner) allowsPrinting = allowsCopying = true;
  return true;
}

// Reads the page tree into leaves, depth first in /Kids order. A node is an inner node when it
// has /Kids, a leaf when it is any other dictionary; a node met twice (a loop, or a page listed
// twice) is read once.
bool PDFDocument::readPages() {
  return Guarded(false, "page tree", [&] {
    // Permission for low resolution printing is enough to count as printing allowed.
    allowsPrinting = !encrypted || qpdf->allowPrintLowRes();
    allowsCopying = !encrypted || qpdf->allowExtractAll();
    struct Pending {
      QPDFObjectHandle node;
      Inherited inherited;
      int depth;
    };
    // An explicit stack instead of recursion, so a deep tree cannot exhaust the call stack. Each
    // entry carries the values its parent passes down.
    std::vector<Pending> stack{{qpdf->getRoot().getKey("/Pages"), {}, 0}};
    std::unordered_set<const void *> seen;
    // Reaching the page limit ends the walk without an error; the pages found so far are kept.
    while (!stack.empty() && leaves.size() < kQorPDFMaxPages) {
      Pending at = std::move(stack.back());
      stack.pop_back();
      // The type is asked first because that resolves an indirect reference, so the pointer put in
      // seen is the object's own and a second reference to it is recognised.
      if (!at.node.isDictionary() || !seen.insert(at.node.getObjectPtr()).second) continue;
      Inherited values{OwnOrInherited(at.node, "/MediaBox", at.inherited.mediaBox),
                       OwnOrInherited(at.node, "/CropBox", at.inherited.cropBox),
                       OwnOrInherited(at.node, "/Rotate", at.inherited.rotate)};
      QPDFObjectHandle kids = at.node.getKey("/Kids");
      if (kids.isArray()) {
        // Only this subtree is dropped; its siblings are still read. A leaf at this same depth is
        // still accepted.
        if (at.depth >= kQorPDFMaxTreeDepth) {
          Refuse(kLayer, "page tree too deep");
          continue;
        }
        // Pushed last to first, so that the first kid is popped first: for [A B C] the stack
        // yields A, with everything below it, then B, then C.
        for (int i = kids.getArrayNItems(); i-- > 0;)
          stack.push_back({kids.getArrayItem(i), values, at.depth + 1});
        continue;
      }
      PageLeaf leaf{at.node, GeometryOf(values)};
      AddOwnBoxes(at.node, &leaf.geometry);
      leaves.push_back(std::move(leaf));
    }
    // Runs parallel to leaves: page n sits at index n - 1 in both, and zero marks a page not yet
    // issued.
    pages_.assign(leaves.size(), 0);
    return true;
  });
}

CGPDFObjectRef PDFDocument::viewOf(QPDFObjectHandle object) {
  return Guarded<CGPDFObjectRef>(0, "object", [&]() -> CGPDFObjectRef {
    if (!object.isInitialized()) return 0;
    // Asking the type resolves an indirect reference in place, so the key below is the object's
    // own, shared by every reference to it.
    qpdf_object_type_e type = object.getTypeCode();
    const void *key = object.getObjectPtr();
    auto found = views_.find(key);
    if (found != views_.end()) return found->second;
    // The limit stops new views only; objects that already have one were answered above.
    if (views_.size() >= kQorPDFMaxViews) return RefuseWith(0, kLayer, "too many objects");
    auto view = std::make_unique<PDFView>(this, object);
    switch (type) {
      case ::ot_boolean:
        view->type = kCGPDFObjectTypeBoolean;
        break;
      case ::ot_integer:
        view->type = kCGPDFObjectTypeInteger;
        break;
      case ::ot_real:
        view->type = kCGPDFObjectTypeReal;
        break;
      case ::ot_name:
        view->type = kCGPDFObjectTypeName;
        // qpdf returns names with their leading slash, which is cut off: "/Type" becomes "Type".
        view->text = object.getName().substr(1);
        break;
      case ::ot_string:
        view->type = kCGPDFObjectTypeString;
        view->text = object.getStringValue();
        break;
      case ::ot_array:
        view->type = kCGPDFObjectTypeArray;
        break;
      case ::ot_dictionary:
        view->type = kCGPDFObjectTypeDictionary;
        break;
      case ::ot_stream:
        view->type = kCGPDFObjectTypeStream;
        break;
      // Any other qpdf type is presented as null too.
      default:
        view->type = kCGPDFObjectTypeNull;
        break;
    }
    // The document keeps this hold until its destructor, so callers get a ref they do not own.
    // Only a ref that was really issued is cached; after a failure the next call tries again.
    CGPDFObjectRef ref = HoldInPlaceOf(Issue(std::move(view)));
    if (ref) views_.emplace(key, ref);
    return ref;
  });
}

// Numbers start at 1. The page is made on first request and the same ref is returned from then on,
// as long as the document lives.
CGPDFPageRef PDFDocument::page(size_t number) {
  if (number < 1 || number > leaves.size()) return RefuseWith(0, kLayer, "no such page");
  CGPDFPageRef &ref = pages_[number - 1];
  if (!ref) {
    const PageLeaf &leaf = leaves[number - 1];
    ref = HoldInPlaceOf(
        Issue(std::make_unique<PDFPage>(this, number, leaf.dictionary, leaf.geometry)));
  }
  return ref;
}

PDFDocument *LookupPDFDocument(CGPDFDocumentRef document) {
  return LookupAs<PDFDocument>(document);
}
PDFPage *LookupPDFPage(CGPDFPageRef page) { return LookupAs<PDFPage>(page); }
PDFView *LookupPDFView(CGPDFObjectRef object) { return LookupAs<PDFView>(object); }

namespace {

CGPDFDocumentRef IssueDocument(std::vector<uint8_t> bytes) {
  auto document = std::make_unique<PDFDocument>();
  // A document that only lacks its password passes this test and is issued locked; on a real
  // failure it is destroyed here.
  if (!document->open(std::move(bytes))) return 0;
  return Issue(std::move(document));
}

CGRect BoxOf(PDFDocument *document, int page, CGPDFBox box) {
  // Page numbers below 1 are turned away before the cast to size_t, and the box is checked because
  // it indexes the array directly. A locked document has no leaves and so gives the empty
  // rectangle.
  if (!document || page < 1 || size_t(page) > document->leaves.size() || box < kCGPDFMediaBox ||
      box > kCGPDFArtBox)
    return CGRectZero;
  return document->leaves[page - 1].geometry.boxes[box];
}

}  // namespace
}  // namespace qor

using namespace qor;

extern "C" {

CFTypeID CGPDFDocumentGetTypeID(void) { return kTypePDFDocument; }
CFTypeID CGPDFPageGetTypeID(void) { return kTypePDFPage; }

CGPDFDocumentRef CGPDFDocumentCreateWithURL(CFURLRef url) {
  std::string path;
  if (!LocalFilePathOfURL(url, path, kLayer)) return 0;
  std::vector<uint8_t> bytes;
  if (ReadRegularFile(path.c_str(), kQorPDFMaxFileBytes, bytes, kLayer) != FileRead::kRead)
    return 0;
  return IssueDocument(std::move(bytes));
}

CGPDFDocumentRef CGPDFDocumentCreateWithProvider(CGDataProviderRef provider) {
  size_t length = 0;
  const UInt8 *bytes = QorDataProviderGetBytePtr(provider, &length);
  if (!bytes) return RefuseWith(0, kLayer, "no provider bytes");
  // Checked before the copy below, so that an oversized input is never duplicated.
  if (length > kQorPDFMaxFileBytes) return RefuseWith(0, kLayer, "too large");
  // The document gets its own copy, as it parses from these bytes for its whole life and may parse
  // them again in unlock().
  return IssueDocument(std::vector<uint8_t>(bytes, bytes + length));
}

CGPDFDocumentRef CGPDFDocumentRetain(CGPDFDocumentRef document) {
  return LookupPDFDocument(document) ? CFRetain(document) : 0;
}

void CGPDFDocumentRelease(CGPDFDocumentRef document) {
  if (LookupPDFDocument(document)) CFRelease(document);
}

// Either pointer may be null. For a ref that is no document, 0 is written, so the outputs are set
// in every case.
void CGPDFDocumentGetVersion(CGPDFDocumentRef document, int *majorVersion, int *minorVersion) {
  PDFDocument *d = LookupPDFDocument(document);
  if (majorVersion) *majorVersion = d ? d->majorVersion : 0;
  if (minorVersion) *minorVersion = d ? d->minorVersion : 0;
}

bool CGPDFDocumentIsEncrypted(CGPDFDocumentRef document) {
  PDFDocument *d = LookupPDFDocument(document);
  return d && d->encrypted;
}

bool CGPDFDocumentIsUnlocked(CGPDFDocumentRef document) {
  PDFDocument *d = LookupPDFDocument(document);
  return d && d->unlocked;
}

bool CGPDFDocumentUnlockWithPassword(CGPDFDocumentRef document, const char *password) {
  PDFDocument *d = LookupPDFDocument(document);
  return d && d->unlock(password);
}

bool CGPDFDocumentAllowsPrinting(CGPDFDocumentRef document) {
  PDFDocument *d = LookupPDFDocument(document);
  // A locked document allows nothing, whatever its flags hold, as they are read from the file only
  // once it is unlocked.
  return d && d->unlocked && d->allowsPrinting;
}

bool CGPDFDocumentAllowsCopying(CGPDFDocumentRef document) {
  PDFDocument *d = LookupPDFDocument(document);
  return d && d->unlocked && d->allowsCopying;
}

size_t CGPDFDocumentGetNumberOfPages(CGPDFDocumentRef document) {
  PDFDocument *d = LookupPDFDocument(document);
  return d ? d->leaves.size() : 0;
}

CGPDFPageRef CGPDFDocumentGetPage(CGPDFDocumentRef document, size_t pageNumber) {
  PDFDocument *d = LookupPDFDocument(document);
  return d ? d->page(pageNumber) : 0;
}

CGPDFDictionaryRef CGPDFDocumentGetCatalog(CGPDFDocumentRef document) {
  PDFDocument *d = LookupPDFDocument(document);
  // While the document is locked there is no parse, hence no catalog.
  if (!d || !d->qpdf) return 0;
  return Guarded<CGPDFDictionaryRef>(0, "catalog", [&] { return d->viewOf(d->qpdf->getRoot()); });
}

CGRect CGPDFDocumentGetMediaBox(CGPDFDocumentRef document, int page) {
  return BoxOf(LookupPDFDocument(document), page, kCGPDFMediaBox);
}
CGRect CGPDFDocumentGetCropBox(CGPDFDocumentRef document, int page) {
  return BoxOf(LookupPDFDocument(document), page, kCGPDFCropBox);
}
CGRect CGPDFDocumentGetBleedBox(CGPDFDocumentRef document, int page) {
  return BoxOf(LookupPDFDocument(document), page, kCGPDFBleedBox);
}
CGRect CGPDFDocumentGetTrimBox(CGPDFDocumentRef document, int page) {
  return BoxOf(LookupPDFDocument(document), page, kCGPDFTrimBox);
}
CGRect CGPDFDocumentGetArtBox(CGPDFDocumentRef document, int page) {
  return BoxOf(LookupPDFDocument(document), page, kCGPDFArtBox);
}

int CGPDFDocumentGetRotationAngle(CGPDFDocumentRef document, int page) {
  PDFDocument *d = LookupPDFDocument(document);
  if (!d || page < 1 || size_t(page) > d->leaves.size()) return 0;
  return d->leaves[page - 1].geometry.rotation;
}

CGPDFPageRef CGPDFPageRetain(CGPDFPageRef page) {
  PDFPage *p = LookupPDFPage(page);
  if (!p) return 0;
  // A page belongs to its document's cache, so holding a page means holding the document. Each
  // retain must be matched by CGPDFPageRelease(), which drops that same hold; if it is the last
  // one, the page goes together with the document.
  CFRetain(p->document->ref());
  return page;
}

void CGPDFPageRelease(CGPDFPageRef page) {
  PDFPage *p = LookupPDFPage(page);
  if (p) CFRelease(p->document->ref());
}

// Adds no hold: the ref is good only while the caller keeps the page or the document.
CGPDFDocumentRef CGPDFPageGetDocument(CGPDFPageRef page) {
  PDFPage *p = LookupPDFPage(page);
  return p ? p->document->ref() : 0;
}

size_t CGPDFPageGetPageNumber(CGPDFPageRef page) {
  PDFPage *p = LookupPDFPage(page);
  return p ? p->number : 0;
}

CGRect CGPDFPageGetBoxRect(CGPDFPageRef page, CGPDFBox box) {
  PDFPage *p = LookupPDFPage(page);
  if (!p || box < kCGPDFMediaBox || box > kCGPDFArtBox) return CGRectZero;
  return p->geometry.boxes[box];
}

int CGPDFPageGetRotationAngle(CGPDFPageRef page) {
  PDFPage *p = LookupPDFPage(page);
  return p ? p->geometry.rotation : 0;
}

CGPDFDictionaryRef CGPDFPageGetDictionary(CGPDFPageRef page) {
  PDFPage *p = LookupPDFPage(page);
  // Goes through the same cache as other objects, so a page dictionary also reached from the
  // catalog gives the same ref.
  return p ? p->document->viewOf(p->dictionary) : 0;
}

}  // extern "C"
