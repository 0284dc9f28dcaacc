// PDF contexts on cairo's PDF surface. cairo writes through a stream callback into the context,
// which hands the bytes to its data consumer a page at a time (gathered, since cairo writes in
// pieces of a few bytes). What cairo cannot write is added afterwards: the document information
// with our Producer and both dates as an incremental update appended to cairo's document (so
// pages still stream), and encryption and page boxes by writing the whole document again with
// qpdf, which is the only case where the bytes are kept until the end.
#include "quartz/CGPDFContext.h"

#include <cairo-pdf.h>
#include <sys/random.h>

#define POINTERHOLDER_TRANSITION 4

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <string>
#include <vector>

#include "corefoundation/CFData.h"
#include "corefoundation/CFNumber.h"
#include "corefoundation/Holders.h"
#include "corefoundation/Refuse.h"
#include "quartz/CGContextInternal.h"

namespace qor {
namespace {

constexpr const char *kLayer = "quartz pdf context";
constexpr CGRect kDefaultMediaBox = {{0, 0}, {612, 792}};
// Bytes gathered before they go to the consumer in one piece (a page's end sends them sooner).
constexpr size_t kPutChunk = 64 << 10;
// What is kept of the end of cairo's document to find its trailer in.
constexpr size_t kTailBytes = 4096;
constexpr const char *kProducer = "QorCG";

// Text that must not outlive its use in memory: a password.
class SecretText {
 public:
  SecretText() = default;
  SecretText(const SecretText &) = delete;
  SecretText &operator=(const SecretText &) = delete;
  ~SecretText() { clear(); }
  void assign(std::string text) {
    clear();
    text_ = std::move(text);
  }
  void clear() {
    if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
    text_.clear();
  }
  const std::string &text() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

// A CFString as UTF-8 and as UTF-16, or nothing for a value that is no CFString.
struct Text {
  std::string utf8;
  std::u16string utf16;
};

std::optional<Text> TextOf(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
  Text text;
  CFIndex length = CFStringGetLength(value);
  text.utf16.resize(size_t(length));
  CFStringGetCharacters(value, CFRangeMake(0, length),
                        reinterpret_cast<UniChar *>(text.utf16.data()));
  CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
  std::string utf8(size_t(size), '\0');
  if (!CFStringGetCString(value, utf8.data(), size, kCFStringEncodingUTF8)) return std::nullopt;
  utf8.resize(std::strlen(utf8.c_str()));
  text.utf8 = std::move(utf8);
  return text;
}

// A box the PDF can take: finite, not empty, at most kQorMaxPDFPageSide a side (standardised).
std::optional<CGRect> UsableBox(CGRect box) {
  double x = box.origin.x, y = box.origin.y, w = box.size.width, h = box.size.height;
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h)))
    return std::nullopt;
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  if (!(w > 0 && h > 0 && w <= kQorMaxPDFPageSide && h <= kQorMaxPDFPageSide) ||
      std::fabs(x) > 1e7 || std::fabs(y) > 1e7)
    return std::nullopt;
  return CGRect{{CGFloat(x), CGFloat(y)}, {CGFloat(w), CGFloat(h)}};
}

std::optional<CGRect> BoxOf(CFTypeRef value) {
  if (!value || CFGetTypeID(value) != CFDataGetTypeID() ||
      CFDataGetLength(value) < CFIndex(sizeof(CGRect)))
    return std::nullopt;
  CGRect box;
  std::memcpy(&box, CFDataGetBytePtr(value), sizeof box);
  return UsableBox(box);
}

std::optional<bool> BooleanOf(CFTypeRef value) {
  if (value && CFGetTypeID(value) == CFBooleanGetTypeID()) return CFBooleanGetValue(value) != 0;
  return std::nullopt;
}

// What the auxiliary-information dictionary asks for.
struct DocumentOptions {
  static constexpr int kTextKeys = 5;
  static constexpr const char *kTextKeyNames[kTextKeys] = {"Title", "Author", "Subject", "Keywords",
                                                           "Creator"};
  std::optional<Text> texts[kTextKeys];
  SecretText ownerPassword, userPassword;
  long keyLength = 0;  // 0: none given
  bool allowsPrinting = true, allowsCopying = true;
  std::optional<CGRect> mediaBox;
  static constexpr int kPageBoxes = 4;
  static constexpr const char *kPageBoxNames[kPageBoxes] = {"CropBox", "BleedBox", "TrimBox",
                                                            "ArtBox"};
  std::optional<CGRect> pageBoxes[kPageBoxes];

  void read(CFDictionaryRef info) {
    if (!info || CFGetTypeID(info) != CFDictionaryGetTypeID()) return;
    auto value = [&](const char *key) {
      return CFDictionaryGetValue(info, QorCFStringMakeConstant(key));
    };
    for (int i = 0; i < kTextKeys; ++i) texts[i] = TextOf(value(kTextKeyNames[i]));
    if (auto owner = TextOf(value("OwnerPassword"))) ownerPassword.assign(std::move(owner->utf8));
    if (auto user = TextOf(value("UserPassword"))) userPassword.assign(std::move(user->utf8));
    CFTypeRef length = value("EncryptionKeyLength");
    if (length && CFGetTypeID(length) == CFNumberGetTypeID()) {
      double bits = 0;
      if (CFNumberGetValue(length, kCFNumberDoubleType, &bits) && bits > 0 && bits < 1e6)
        keyLength = long(bits);
    }
    allowsPrinting = BooleanOf(value("AllowsPrinting")).value_or(true);
    allowsCopying = BooleanOf(value("AllowsCopying")).value_or(true);
    mediaBox = BoxOf(value("MediaBox"));
    for (int i = 0; i < kPageBoxes; ++i) pageBoxes[i] = BoxOf(value(kPageBoxNames[i]));
  }
  // Permissions mean something only in an encrypted document: restricting one encrypts it too.
  bool encrypts() const {
    return !ownerPassword.empty() || !userPassword.empty() || !allowsPrinting || !allowsCopying;
  }
  bool hasPageBoxes() const {
    for (const auto &box : pageBoxes)
      if (box) return true;
    return false;
  }
  bool needsRewrite() const { return encrypts() || hasPageBoxes(); }
};

// The date as a PDF date string, in UTC.
std::string PDFDate(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc);
  return text;
}

// Now, or the time SOURCE_DATE_EPOCH gives (seconds since 1970), the convention of
// reproducible builds: the same drawing then makes the same bytes.
std::time_t CreationTime() {
  if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char *end = nullptr;
    long long seconds = std::strtoll(epoch, &end, 10);
    if (end != epoch && *end == '\0' && seconds >= 0 && seconds < 253402300800LL)
      return std::time_t(seconds);
  }
  return std::time(nullptr);
}

// A PDF text string: a literal for printable ASCII, else UTF-16BE with its byte-order mark.
std::string PDFTextString(const std::u16string &text) {
  bool ascii = true;
  for (char16_t c : text) ascii = ascii && c >= 0x20 && c < 0x7F;
  std::string out;
  if (ascii) {
    out += '(';
    for (char16_t c : text) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += char(c);
    }
    return out + ')';
  }
  out = "<FEFF";
  char hex[8];
  for (char16_t c : text) {
    std::snprintf(hex, sizeof hex, "%04X", unsigned(c));
    out += hex;
  }
  return out + '>';
}

// An owner password nobody knows, for documents whose permissions are restricted without one.
std::string RandomPassword() {
  unsigned char bytes[24];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += size_t(n);
  }
  std::string text;
  char hex[4];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    text += hex;
  }
  explicit_bzero(bytes, sizeof bytes);
  return text;
}

// What an update needs of the trailer cairo ends its document with.
struct CairoTrailer {
  unsigned long size = 0;
  std::string root;                  // "7 0"
  std::string info, infoGeneration;  // empty: none
  std::string id;                    // the /ID array as written, or empty
  std::string startxref;
};

// The digits at text[at...], or empty.
std::string DigitsAt(const std::string &text, size_t at) {
  size_t end = at;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(at, end - at);
}

size_t SkipSpace(const std::string &text, size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// trailer = "trailer" "<<" { key value } ">>" "startxref" digits "%%EOF": the last one in tail,
// with the /Size, /Root, /Info and /ID it holds. False when it is not all there.
bool ReadTrailer(const std::string &tail, CairoTrailer *out) {
  const size_t trailer = tail.rfind("trailer");
  const size_t startxref = tail.rfind("startxref");
  if (trailer == std::string::npos || startxref == std::string::npos || startxref < trailer ||
      tail.find("%%EOF", startxref) == std::string::npos)
    return false;
  const std::string fields = tail.substr(trailer, startxref - trailer);
  out->startxref = DigitsAt(tail, SkipSpace(tail, startxref + 9));
  // /Key digits [digits R]: the number, and the generation after it for references.
  auto number = [&](const char *key, std::string *value, std::string *generation) {
    size_t at = fields.find(key);
    if (at == std::string::npos) return false;
    at = SkipSpace(fields, at + std::strlen(key));
    *value = DigitsAt(fields, at);
    if (value->empty()) return false;
    if (!generation) return true;
    at = SkipSpace(fields, at + value->size());
    *generation = DigitsAt(fields, at);
    at = SkipSpace(fields, at + generation->size());
    return !generation->empty() && at < fields.size() && fields[at] == 'R';
  };
  std::string size, rootGeneration;
  if (out->startxref.empty() || !number("/Size", &size, nullptr) ||
      !number("/Root", &out->root, &rootGeneration))
    return false;
  out->size = std::strtoul(size.c_str(), nullptr, 10);
  out->root += " " + rootGeneration;
  if (!number("/Info", &out->info, &out->infoGeneration)) out->info.clear();
  size_t id = fields.find("/ID");
  if (id != std::string::npos) {
    size_t open = fields.find('[', id), close = fields.find(']', id);
    if (open != std::string::npos && close != std::string::npos && open < close)
      out->id = fields.substr(open, close - open + 1);
  }
  return true;
}

// cairo 1.16 lists an image or pattern used twice on a page twice in the page's resources
// ("/XObject << /x6 6 0 R /x6 6 0 R >>"), which readers warn of. Each repeated entry of such a
// flat dictionary of references is turned into spaces: the bytes keep their offsets, which the
// cross-reference table gives. A dictionary not whole in bytes is left as it is.
void BlankRepeatedResources(std::string &bytes) {
  for (const char *kind : {"/XObject <<", "/Pattern <<", "/Shading <<", "/Font <<"}) {
    for (size_t at = bytes.find(kind); at != std::string::npos; at = bytes.find(kind, at + 1)) {
      const size_t start = at + std::strlen(kind), end = bytes.find(">>", start);
      if (end == std::string::npos || bytes.find("<<", start) < end) continue;
      std::vector<std::string> seen;
      size_t p = start;
      // entry = "/" name number number "R"
      while (true) {
        p = SkipSpace(bytes, p);
        if (p >= end || bytes[p] != '/') break;
        const size_t entry = p;
        size_t nameEnd = p + 1;
        while (nameEnd < end && !std::isspace(static_cast<unsigned char>(bytes[nameEnd])) &&
               bytes[nameEnd] != '/')
          ++nameEnd;
        std::string name = bytes.substr(p, nameEnd - p);
        p = SkipSpace(bytes, nameEnd);
        std::string object = DigitsAt(bytes, p);
        p = SkipSpace(bytes, p + object.size());
        std::string generation = DigitsAt(bytes, p);
        p = SkipSpace(bytes, p + generation.size());
        if (object.empty() || generation.empty() || p >= end || bytes[p] != 'R') break;
        ++p;
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
          std::fill(bytes.begin() + long(entry), bytes.begin() + long(p), ' ');
        else
          seen.push_back(std::move(name));
      }
    }
  }
}

class PDFContext : public Context {
 public:
  ~PDFContext() override {
    if (surface_) finishDocument();
  }

  bool create(CGDataConsumerRef consumer, const CGRect &mediaBox, CFDictionaryRef info) {
    consumer_ = HeldRef::Of(consumer, kTypeDataConsumer);
    if (!consumer_) return RefuseWith(false, kLayer, "not a data consumer");
    options_.read(info);
    rewrite_ = options_.needsRewrite();
    defaultBox_ = mediaBox;
    surfaceSize_ = mediaBox.size;
    created_ = CreationTime();
    // Made once, before cairo's own buffers: a buffer that grows later lands at the top of the
    // heap, where each page's compression state, freed below it, is handed back to the system
    // and asked for again.
    if (!rewrite_) pending_.reserve(2 * kPutChunk);
    surface_.reset(cairo_pdf_surface_create_for_stream(WriteFromCairo, this, defaultBox_.size.width,
                                                       defaultBox_.size.height));
    if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
      surface_.reset();
      return RefuseWith(false, kLayer, "cairo refused the surface");
    }
    static const cairo_pdf_metadata_t kCairoKeys[DocumentOptions::kTextKeys] = {
        CAIRO_PDF_METADATA_TITLE, CAIRO_PDF_METADATA_AUTHOR, CAIRO_PDF_METADATA_SUBJECT,
        CAIRO_PDF_METADATA_KEYWORDS, CAIRO_PDF_METADATA_CREATOR};
    for (int i = 0; i < DocumentOptions::kTextKeys; ++i)
      if (options_.texts[i])
        cairo_pdf_surface_set_metadata(surface_.get(), kCairoKeys[i],
                                       options_.texts[i]->utf8.c_str());
    std::tm utc{};
    gmtime_r(&created_, &utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
    cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATE_DATE, date);
    // One cairo context for the whole document; between pages the device has no pixels, so
    // nothing drawn there reaches a page.
    if (!attach(surface_.get(), 0, 0)) return false;
    setDeviceSize(0, 0);
    return true;
  }

  bool drawsVectors() const override { return true; }
  void keepUntilPageEnds(cairo_surface_t *surface) override {
    if (pageOpen_) pageSurfaces_.emplace_back(cairo_surface_reference(surface));
  }

  void beginPage(const CGRect *mediaBox) override {
    if (!surface_) return;
    if (pageOpen_) endPage();
    CGRect box = defaultBox_;
    if (mediaBox) {
      if (auto usable = UsableBox(*mediaBox))
        box = *usable;
      else
        Refuse(kLayer, "unusable media box: the page gets the document's");
    }
    // Setting the size makes cairo start the page's recording afresh: only for a new size.
    if (box.size.width != surfaceSize_.width || box.size.height != surfaceSize_.height) {
      cairo_pdf_surface_set_size(surface_.get(), box.size.width, box.size.height);
      surfaceSize_ = box.size;
    }
    resetGraphicsState();
    setPageBox(box.origin.x, box.origin.y, box.size.width, box.size.height);
    pageOrigins_.push_back(box.origin);
    pageOpen_ = true;
  }

  void endPage() override {
    if (!pageOpen_) return;
    pageOpen_ = false;
    cairo_show_page(cairo());
    pageSurfaces_.clear();
    resetGraphicsState();
    setDeviceSize(0, 0);
    sendPending();
  }

 private:
  static cairo_status_t WriteFromCairo(void *closure, const unsigned char *data,
                                       unsigned int length) {
    auto *self = static_cast<PDFContext *>(closure);
    return self->take(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }

  bool take(const unsigned char *data, size_t length) {
    if (failed_) return false;
    pending_.append(reinterpret_cast<const char *>(data), length);
    if (!rewrite_ && pending_.size() >= kPutChunk) sendPending();
    return !failed_;
  }

  // Hands what cairo wrote to the consumer (kept for the end when qpdf writes it again).
  void sendPending() {
    if (rewrite_ || failed_ || pending_.empty()) return;
    BlankRepeatedResources(pending_);
    put(pending_.data(), pending_.size());
    size_t keep = std::min(pending_.size(), kTailBytes);
    tail_.append(pending_, pending_.size() - keep, keep);
    if (tail_.size() > kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
    pending_.clear();
  }

  void put(const char *bytes, size_t count) {
    if (failed_) return;
    size_t accepted = QorDataConsumerPutBytes(consumer_.get(), bytes, count);
    if (accepted != count) {
      failed_ = true;
      Refuse(kLayer, "the consumer took fewer bytes than written: the document stops here");
    }
    written_ += count;
  }

  void finishDocument() {
    endPage();
    cairo_surface_finish(surface_.get());
    bool cairoFailed = cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS;
    surface_.reset();
    detach();
    if (cairoFailed && !failed_) Refuse(kLayer, "cairo could not finish the document");
    if (failed_ || cairoFailed) return;
    if (rewrite_) {
      rewriteWithQPDF();
    } else {
      sendPending();
      appendInformation();
    }
  }

  // The information dictionary written as an update of cairo's (its object replaced): Producer
  // and dates are ours. A trailer that cannot be read leaves cairo's dictionary in place.
  void appendInformation() {
    CairoTrailer trailer;
    if (!ReadTrailer(tail_, &trailer))
      return Refuse(kLayer, "no trailer read: cairo's information dictionary stays");
    unsigned long size = trailer.size;
    std::string object = trailer.info, generation = trailer.infoGeneration;
    if (object.empty()) object = std::to_string(size++), generation = "0";
    std::string update =
        "\n" + object + " " + generation + " obj\n" + informationDictionary() + "\nendobj\n";
    const size_t objectOffset = written_ + 1;
    const size_t xrefOffset = written_ + update.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu %05lu n \n", objectOffset,
                  std::strtoul(generation.c_str(), nullptr, 10));
    update += "xref\n" + object + " 1\n" + entry + "trailer\n<< /Size " + std::to_string(size) +
              " /Root " + trailer.root + " R /Info " + object + " " + generation + " R /Prev " +
              trailer.startxref;
    if (!trailer.id.empty()) update += " /ID " + trailer.id;
    update += " >>\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    put(update.data(), update.size());
  }

  std::string informationDictionary() const {
    std::string dict = "<<";
    for (int i = 0; i < DocumentOptions::kTextKeys; ++i)
      if (options_.texts[i])
        dict += std::string(" /") + DocumentOptions::kTextKeyNames[i] + " " +
                PDFTextString(options_.texts[i]->utf16);
    std::string date = PDFDate(created_);
    dict += std::string(" /Producer (") + kProducer + ") /CreationDate (" + date + ") /ModDate (" +
            date + ") >>";
    return dict;
  }

  // Encryption and page boxes: qpdf reads cairo's document and writes it again with them.
  void rewriteWithQPDF() {
    std::string out;
    try {
      QPDF pdf;
      pdf.setSuppressWarnings(true);
      pdf.processMemoryFile("PDF context", pending_.data(), pending_.size());
      QPDFObjectHandle trailer = pdf.getTrailer();
      QPDFObjectHandle info = trailer.getKey("/Info");
      if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
      }
      for (int i = 0; i < DocumentOptions::kTextKeys; ++i)
        if (options_.texts[i])
          info.replaceKey(std::string("/") + DocumentOptions::kTextKeyNames[i],
                          QPDFObjectHandle::newUnicodeString(options_.texts[i]->utf8));
      std::string date = PDFDate(created_);
      info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(kProducer));
      info.replaceKey("/CreationDate", QPDFObjectHandle::newString(date));
      info.replaceKey("/ModDate", QPDFObjectHandle::newString(date));
      setPageBoxes(pdf);
      QPDFWriter writer(pdf);
      writer.setOutputMemory();
      if (options_.encrypts()) encrypt(writer);
      writer.write();
      std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
      out.assign(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception &) {
      // Never the document without what was asked of it (its encryption above all).
      explicit_bzero(pending_.data(), pending_.size());
      return Refuse(kLayer, "qpdf could not write the document: nothing written");
    }
    explicit_bzero(pending_.data(), pending_.size());
    pending_.clear();
    for (size_t at = 0; at < out.size() && !failed_; at += kPutChunk)
      put(out.data() + at, std::min(kPutChunk, out.size() - at));
  }

  // Boxes are in the PDF's user space, which cairo's page starts at the media box's origin.
  void setPageBoxes(QPDF &pdf) {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    for (size_t p = 0; p < pages.size() && p < pageOrigins_.size(); ++p) {
      const CGPoint origin = pageOrigins_[p];
      for (int b = 0; b < DocumentOptions::kPageBoxes; ++b) {
        const std::optional<CGRect> &box = options_.pageBoxes[b];
        if (!box) continue;
        double x = double(box->origin.x) - origin.x, y = double(box->origin.y) - origin.y;
        QPDFObjectHandle::Rectangle rect(x, y, x + box->size.width, y + box->size.height);
        pages[p].getObjectHandle().replaceKey(std::string("/") + DocumentOptions::kPageBoxNames[b],
                                              QPDFObjectHandle::newFromRectangle(rect));
      }
    }
  }

  // AES-256 unless a key length of 128 bits or less is asked for, which gets AES-128 (40-bit RC4,
  // Quartz's other choice, protects nothing). A document with permissions but no owner password
  // gets one nobody knows, so the permissions hold.
  void encrypt(QPDFWriter &writer) {
    SecretText owner, user;
    owner.assign(options_.ownerPassword.empty() ? RandomPassword() : options_.ownerPassword.text());
    user.assign(options_.userPassword.text());
    const qpdf_r3_print_e print = options_.allowsPrinting ? qpdf_r3p_full : qpdf_r3p_none;
    const bool extract = options_.allowsCopying;
    if (options_.keyLength > 0 && options_.keyLength <= 128) {
      SecretText owner4, user4;
      std::string converted;
      QUtil::utf8_to_pdf_doc(owner.text(), converted);
      owner4.assign(std::move(converted));
      converted.clear();
      QUtil::utf8_to_pdf_doc(user.text(), converted);
      user4.assign(std::move(converted));
      writer.setR4EncryptionParametersInsecure(user4.text().c_str(), owner4.text().c_str(), true,
                                               extract, true, true, true, true, print, true, true);
    } else {
      writer.setR6EncryptionParameters(user.text().c_str(), owner.text().c_str(), true, extract,
                                       true, true, true, true, print, true);
    }
  }

  HeldRef consumer_;
  DocumentOptions options_;
  bool rewrite_ = false;
  CGRect defaultBox_ = kDefaultMediaBox;
  CGSize surfaceSize_ = kDefaultMediaBox.size;  // the size cairo's next page has
  std::time_t created_ = 0;
  SurfaceHolder surface_;  // none once the document is finished
  bool pageOpen_ = false;
  std::vector<CGPoint> pageOrigins_;
  std::vector<SurfaceHolder> pageSurfaces_;  // images drawn on the open page
  std::string pending_;  // bytes cairo wrote that the consumer has not had (all of them for qpdf)
  std::string tail_;     // the last bytes the consumer had
  size_t written_ = 0;   // bytes the consumer had
  bool failed_ = false;
};

}  // namespace
}  // namespace qor

extern "C" {

CGContextRef CGPDFContextCreate(CGDataConsumerRef consumer, const CGRect *mediaBox,
                                CFDictionaryRef auxiliaryInfo) {
  CGRect box = qor::kDefaultMediaBox;
  if (mediaBox) {
    auto usable = qor::UsableBox(*mediaBox);
    if (!usable) return qor::RefuseWith<CGContextRef>(0, qor::kLayer, "unusable media box");
    box = *usable;
  } else if (auxiliaryInfo && CFGetTypeID(auxiliaryInfo) == CFDictionaryGetTypeID()) {
    if (auto fromInfo = qor::BoxOf(CFDictionaryGetValue(auxiliaryInfo, kCGPDFContextMediaBox)))
      box = *fromInfo;
  }
  auto context = std::make_unique<qor::PDFContext>();
  if (!context->create(consumer, box, auxiliaryInfo)) return 0;
  CGContextRef ref = qor::Issue(std::move(context));
  return ref ? ref : qor::RefuseWith<CGContextRef>(0, qor::kLayer, "reference table full");
}

CGContextRef CGPDFContextCreateWithURL(CFURLRef url, const CGRect *mediaBox,
                                       CFDictionaryRef auxiliaryInfo) {
  // Checked before the file is begun, so that a refusal leaves nothing behind.
  if (mediaBox && !qor::UsableBox(*mediaBox))
    return qor::RefuseWith<CGContextRef>(0, qor::kLayer, "unusable media box");
  qor::CFHolder consumer(CGDataConsumerCreateWithURL(url));
  if (!consumer) return 0;
  return CGPDFContextCreate(consumer.get(), mediaBox, auxiliaryInfo);
}

}  // extern "C"
