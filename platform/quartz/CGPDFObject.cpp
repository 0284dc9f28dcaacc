// The object tree of a PDF document: typed getters over the views of PDFDocument, dictionaries'
// walk, strings' bytes and text, and stream data decoded within the limits of CGPDFDocument.h.
#include <climits>
#include <cstring>
#include <qpdf/Pipeline.hh>
#include <qpdf/QUtil.hh>
#include <stdexcept>

#include "corefoundation/CFInternal.h"
#include "corefoundation/CFString.h"
#include "corefoundation/Holders.h"
#include "quartz/CGPDFInternal.h"

namespace qor {
namespace {

// Answers questions about objects in a PDF's tree. A reference is looked up as a PDFView, its type
// is checked, and the value is stored through the caller's pointer. Children of arrays and
// dictionaries become views through the document's viewOf, so what is handed out lasts as long as
// the document and the caller releases none of it. Work on file data runs inside Guarded, which
// turns a qpdf exception into the getter's failure result. Stream data flows through a CappedSink
// and is charged to the document's decodedBytes, which later reads share.
constexpr const char *kLayer = "quartz pdf";

// The view when it is of the given type.
PDFView *ViewOfType(uint32_t ref, CGPDFObjectType type) {
  PDFView *view = LookupPDFView(ref);
  return view && view->type == type ? view : nullptr;
}

// Stores what a getter of type gives for view into value (which may be NULL).
bool ValueOf(PDFView *view, CGPDFObjectType type, void *value) {
  // Callers pass the result of Element, Entry or LookupPDFView straight in, so a missing item ends
  // here as false. On a false result value is left untouched.
  if (!view) return false;
  const CGPDFObjectType own = view->type;
  return Guarded(false, "value", [&] {
    switch (type) {
      case kCGPDFObjectTypeNull:
        return own == kCGPDFObjectTypeNull;
      case kCGPDFObjectTypeBoolean:
        if (own != kCGPDFObjectTypeBoolean) return false;
        if (value) *static_cast<CGPDFBoolean *>(value) = view->object.getBoolValue() ? 1 : 0;
        return true;
      case kCGPDFObjectTypeInteger: {
        if (own != kCGPDFObjectTypeInteger) return false;
        long long v = view->object.getIntValue();
        // CGPDFInteger takes 32 bits here: 3000000000 is above 2147483647, so it is refused rather
        // than cut. The same object can still be read as a real.
        if (v < INT32_MIN || v > INT32_MAX) return RefuseWith(false, kLayer, "integer range");
        if (value) *static_cast<CGPDFInteger *>(value) = CGPDFInteger(v);
        return true;
      }
      case kCGPDFObjectTypeReal:
        // Numbers convert one way only: an integer 612 can be read as a real, but a real 612.0 is
        // not given out as an integer.
        if (own != kCGPDFObjectTypeReal && own != kCGPDFObjectTypeInteger) return false;
        if (value) *static_cast<CGPDFReal *>(value) = CGPDFReal(view->object.getNumericValue());
        return true;
      case kCGPDFObjectTypeName:
        if (own != kCGPDFObjectTypeName) return false;
        // The pointer lent is into the view's own text, so the caller must neither free it nor use
        // it after the document is gone.
        if (value) *static_cast<const char **>(value) = view->text.c_str();
        return true;
      case kCGPDFObjectTypeString:
      case kCGPDFObjectTypeArray:
      case kCGPDFObjectTypeDictionary:
      case kCGPDFObjectTypeStream:
        if (own != type) return false;
        // The typed reference is the view's own reference, the same number CGPDFObjectRef has for
        // it. No second object is made, and value must point to 32 bits.
        if (value) *static_cast<uint32_t *>(value) = view->ref();
        return true;
      default:
        return false;
    }
  });
}

// Element index of an array view, as a view; none outside the array.
PDFView *Element(CGPDFArrayRef array, size_t index) {
  PDFView *a = ViewOfType(array, kCGPDFObjectTypeArray);
  if (!a) return nullptr;
  return Guarded<PDFView *>(nullptr, "array", [&]() -> PDFView * {
    // The comparison is made in size_t before index is narrowed to int. Index 4294967296 would
    // otherwise turn into 0 and give the first element.
    if (index >= size_t(a->object.getArrayNItems())) return nullptr;
    // viewOf gives 0 once the document has issued its limit of views, and the element then reads
    // as absent.
    return LookupPDFView(a->document->viewOf(a->object.getArrayItem(int(index))));
  });
}

// The entry key (bytes up to a zero byte; NULL is the empty key) of a dictionary view, as a
// view; none when it is absent or null.
PDFView *Entry(CGPDFDictionaryRef dictionary, const char *key) {
  PDFView *d = ViewOfType(dictionary, kCGPDFObjectTypeDictionary);
  if (!d) return nullptr;
  return Guarded<PDFView *>(nullptr, "dictionary", [&]() -> PDFView * {
    // qpdf keeps names with their slash and callers pass them without: "Type" is looked up as
    // "/Type".
    std::string name = std::string("/") + (key ? key : "");
    if (!d->object.hasKey(name)) return nullptr;
    QPDFObjectHandle value = d->object.getKey(name);
    // PDF treats an entry whose value is null as if it were absent. Array elements differ: a null
    // there keeps its place, and CGPDFArrayGetNull reports it.
    if (value.isNull()) return nullptr;
    return LookupPDFView(d->document->viewOf(value));
  });
}

// Lets the getters pass a typed pointer without a cast. The compiler does not check that Value
// fits type, since ValueOf casts back from void *, so each getter must pair the two correctly.
template <class Value>
bool Store(PDFView *view, CGPDFObjectType type, Value *value) {
  return ValueOf(view, type, value);
}

// A pipeline keeping what it is given up to a cap, past which it throws: qpdf stops decoding
// there, so a small stream that inflates without end costs at most the cap.
class CappedSink : public Pipeline {
 public:
  // The sink is the end of its chain: the null next pipeline means that nothing is passed on.
  explicit CappedSink(size_t cap) : Pipeline("capped sink", nullptr), cap_(cap) {}
  void write(unsigned char const *data, size_t length) override {
    // Written as a subtraction so that a huge length cannot overflow a sum; bytes never grows past
    // cap_, so the difference does not wrap. With a cap of 100 and 90 bytes held, a write of 10
    // fits, while one of 11 throws and none of it is kept.
    if (length > cap_ - bytes.size()) {
      // Set before the throw, so CGPDFStreamCopyData can tell that the cap was hit however the
      // exception is handled on its way up.
      exceeded = true;
      throw std::length_error("decoded stream data over its limit");
    }
    bytes.insert(bytes.end(), data, data + length);
  }
  void finish() override {}
  size_t cap() const { return cap_; }
  std::vector<uint8_t> bytes;
  bool exceeded = false;

 private:
  size_t cap_;
};

// The filter names of a stream dictionary, in order; false for a /Filter that is neither a name
// nor an array of names.
bool FiltersOf(QPDFObjectHandle dictionary, std::vector<std::string> *names) {
  QPDFObjectHandle filter = dictionary.getKey("/Filter");
  // No filter is a valid answer: names stays empty, which Decode and FormatOfLastFilter take as
  // unfiltered data.
  if (filter.isNull()) return true;
  if (filter.isName()) {
    names->push_back(filter.getName());
    return true;
  }
  if (!filter.isArray()) return false;
  for (int i = 0, n = filter.getArrayNItems(); i < n; ++i) {
    QPDFObjectHandle item = filter.getArrayItem(i);
    // Names read before the bad item stay in the list, so the list is to be used only when the
    // result is true.
    if (!item.isName()) return false;
    names->push_back(item.getName());
  }
  return true;
}

// Filters are listed in the order they are undone, so the last one decides what is left.
// [/FlateDecode /DCTDecode] gives JPEG data once the Flate layer is removed; [/DCTDecode
// /FlateDecode] counts as raw, and Decode then fails on the JPEG filter.
CGPDFDataFormat FormatOfLastFilter(const std::vector<std::string> &names) {
  if (names.empty()) return CGPDFDataFormatRaw;
  const std::string &last = names.back();
  if (last == "/DCTDecode" || last == "/DCT") return CGPDFDataFormatJPEGEncoded;
  if (last == "/JPXDecode") return CGPDFDataFormatJPEG2000;
  return CGPDFDataFormatRaw;
}

// Decodes stream into sink through its filters at qpdf's specialised level (every filter but
// the lossy and image ones); false when a filter cannot be decoded or the data is damaged.
bool Decode(QPDFObjectHandle stream, CappedSink *sink) {
  bool attempted = false;
  bool ok = stream.pipeStreamData(sink, &attempted, 0, qpdf_dl_specialized, true, false);
  std::vector<std::string> names;
  FiltersOf(stream.getDict(), &names);
  // When qpdf cannot apply the filters it can still pipe the stored bytes and report success, with
  // attempted false. Without this test, encoded bytes would be returned as decoded data. A stream
  // without filters needs no decoding, so it passes either way.
  return ok && (attempted || names.empty());
}

// The data of a stream whose last filter is an image codec: the filters before it decoded, the
// codec's data left as it is. The filters before it are applied through a stream made for the
// purpose, which leaves the document once read.
bool DecodeBeforeImageFilter(QPDF &qpdf, QPDFObjectHandle stream, CappedSink *sink) {
  QPDFObjectHandle dictionary = stream.getDict();
  QPDFObjectHandle filter = dictionary.getKey("/Filter");
  if (!filter.isArray() || filter.getArrayNItems() < 2) {
    // The codec alone: its data is the raw data.
    bool attempted = false;
    return stream.pipeStreamData(sink, &attempted, 0, qpdf_dl_none, true, false);
  }
  // The stored bytes are collected first, under the same cap as the result, because the shortened
  // filter list has to be applied to them separately.
  CappedSink raw(sink->cap());
  bool attempted = false;
  if (!stream.pipeStreamData(&raw, &attempted, 0, qpdf_dl_none, true, false)) return false;
  // Everything but the codec: for [/ASCII85Decode /FlateDecode /DCTDecode] before is 2, and the
  // scratch stream gets the first two filters.
  int before = filter.getArrayNItems() - 1;
  QPDFObjectHandle filters = QPDFObjectHandle::newArray();
  QPDFObjectHandle parameters = QPDFObjectHandle::newArray();
  QPDFObjectHandle given = dictionary.getKey("/DecodeParms");
  for (int i = 0; i < before; ++i) {
    filters.appendItem(filter.getArrayItem(i));
    // Parameters match filters by position, so a filter without any gets a null to keep the two
    // arrays the same length. A /DecodeParms that is not an array gives nulls throughout.
    parameters.appendItem(given.isArray() && i < given.getArrayNItems()
                              ? given.getArrayItem(i)
                              : QPDFObjectHandle::newNull());
  }
  std::string data(raw.bytes.begin(), raw.bytes.end());
  raw.bytes.clear();
  // newStream adds an indirect object to the document's QPDF. It has to be replaced by null on
  // both ways out, or every read of such a stream would leave its data behind.
  QPDFObjectHandle scratch = QPDFObjectHandle::newStream(&qpdf);
  bool ok = false;
  try {
    scratch.replaceStreamData(data, filters, parameters);
    ok = Decode(scratch, sink);
  } catch (...) {
    // The sink throws when it reaches its cap, so this path is taken for oversized data too. The
    // exception goes on to the Guarded call in CGPDFStreamCopyData.
    qpdf.replaceObject(scratch.getObjGen(), QPDFObjectHandle::newNull());
    throw;
  }
  qpdf.replaceObject(scratch.getObjGen(), QPDFObjectHandle::newNull());
  return ok;
}

}  // namespace
}  // namespace qor

using namespace qor;

extern "C" {

CGPDFObjectType CGPDFObjectGetType(CGPDFObjectRef object) {
  PDFView *view = LookupPDFView(object);
  return view ? view->type : 0;
}

// The caller's type decides what value must point to. A null value only asks whether the object
// can be read as that type.
bool CGPDFObjectGetValue(CGPDFObjectRef object, CGPDFObjectType type, void *value) {
  return ValueOf(LookupPDFView(object), type, value);
}

// 0 stands both for an empty array and for a reference that is no array.
size_t CGPDFArrayGetCount(CGPDFArrayRef array) {
  PDFView *a = ViewOfType(array, kCGPDFObjectTypeArray);
  if (!a) return 0;
  return Guarded<size_t>(0, "array", [&] { return size_t(a->object.getArrayNItems()); });
}

// Gives the element whatever its type, nulls included; CGPDFObjectGetType then tells what it is.
bool CGPDFArrayGetObject(CGPDFArrayRef array, size_t index, CGPDFObjectRef *value) {
  PDFView *element = Element(array, index);
  if (element && value) *value = element->ref();
  return element != nullptr;
}
bool CGPDFArrayGetNull(CGPDFArrayRef array, size_t index) {
  return ValueOf(Element(array, index), kCGPDFObjectTypeNull, nullptr);
}
bool CGPDFArrayGetBoolean(CGPDFArrayRef array, size_t index, CGPDFBoolean *value) {
  return Store(Element(array, index), kCGPDFObjectTypeBoolean, value);
}
bool CGPDFArrayGetInteger(CGPDFArrayRef array, size_t index, CGPDFInteger *value) {
  return Store(Element(array, index), kCGPDFObjectTypeInteger, value);
}
bool CGPDFArrayGetNumber(CGPDFArrayRef array, size_t index, CGPDFReal *value) {
  return Store(Element(array, index), kCGPDFObjectTypeReal, value);
}
bool CGPDFArrayGetName(CGPDFArrayRef array, size_t index, const char **value) {
  return Store(Element(array, index), kCGPDFObjectTypeName, value);
}
bool CGPDFArrayGetString(CGPDFArrayRef array, size_t index, CGPDFStringRef *value) {
  return Store(Element(array, index), kCGPDFObjectTypeString, value);
}
bool CGPDFArrayGetArray(CGPDFArrayRef array, size_t index, CGPDFArrayRef *value) {
  return Store(Element(array, index), kCGPDFObjectTypeArray, value);
}
bool CGPDFArrayGetDictionary(CGPDFArrayRef array, size_t index, CGPDFDictionaryRef *value) {
  return Store(Element(array, index), kCGPDFObjectTypeDictionary, value);
}
bool CGPDFArrayGetStream(CGPDFArrayRef array, size_t index, CGPDFStreamRef *value) {
  return Store(Element(array, index), kCGPDFObjectTypeStream, value);
}

size_t CGPDFDictionaryGetCount(CGPDFDictionaryRef dictionary) {
  PDFView *d = ViewOfType(dictionary, kCGPDFObjectTypeDictionary);
  if (!d) return 0;
  return Guarded<size_t>(0, "dictionary", [&] { return d->object.getKeys().size(); });
}

bool CGPDFDictionaryGetObject(CGPDFDictionaryRef dictionary, const char *key,
                              CGPDFObjectRef *value) {
  PDFView *entry = Entry(dictionary, key);
  if (entry && value) *value = entry->ref();
  return entry != nullptr;
}
bool CGPDFDictionaryGetBoolean(CGPDFDictionaryRef dictionary, const char *key,
                               CGPDFBoolean *value) {
  return Store(Entry(dictionary, key), kCGPDFObjectTypeBoolean, value);
}
bool CGPDFDictionaryGetInteger(CGPDFDictionaryRef dictionary, const char *key,
                               CGPDFInteger *value) {
  return Store(Entry(dictionary, key), kCGPDFObjectTypeInteger, value);
}
bool CGPDFDictionaryGetNumber(CGPDFDictionaryRef dictionary, const char *key, CGPDFReal *value) {
  return Store(Entry(dictionary, key), kCGPDFObjectTypeReal, value);
}
bool CGPDFDictionaryGetName(CGPDFDictionaryRef dictionary, const char *key, const char **value) {
  return Store(Entry(dictionary, key), kCGPDFObjectTypeName, value);
}
bool CGPDFDictionaryGetString(CGPDFDictionaryRef dictionary, const char *key,
                              CGPDFStringRef *value) {
  return Store(Entry(dictionary, key), kCGPDFObjectTypeString, value);
}
bool CGPDFDictionaryGetArray(CGPDFDictionaryRef dictionary, const char *key, CGPDFArrayRef *value) {
  return Store(Entry(dictionary, key), kCGPDFObjectTypeArray, value);
}
bool CGPDFDictionaryGetDictionary(CGPDFDictionaryRef dictionary, const char *key,
                                  CGPDFDictionaryRef *value) {
  return Store(Entry(dictionary, key), kCGPDFObjectTypeDictionary, value);
}
bool CGPDFDictionaryGetStream(CGPDFDictionaryRef dictionary, const char *key,
                              CGPDFStreamRef *value) {
  return Store(Entry(dictionary, key), kCGPDFObjectTypeStream, value);
}

void CGPDFDictionaryApplyFunction(CGPDFDictionaryRef dictionary,
                                  CGPDFDictionaryApplierFunction function, void *info) {
  PDFView *d = ViewOfType(dictionary, kCGPDFObjectTypeDictionary);
  if (!d || !function) return;
  // Entries are gathered before the first call, so a callback never runs while qpdf's data is
  // being walked, nor inside Guarded. The keys are copies that outlive the document but not the
  // walk, so a callback that keeps a key must copy it.
  struct Item {
    std::string key;
    CGPDFObjectRef value;
  };
  std::vector<Item> items;
  bool read = Guarded(false, "dictionary", [&] {
    for (auto &[key, value] : d->object.getDictAsMap()) {
      if (value.isNull()) continue;
      CGPDFObjectRef view = d->document->viewOf(value);
      // One entry without a view drops the whole walk: the function is not called at all, rather
      // than shown part of the dictionary.
      if (!view) return false;
      // The slash is dropped, so the key has the form that Entry expects back.
      items.push_back({key.substr(1), view});
    }
    return true;
  });
  if (!read) return;
  // The views stay valid through the calls: only the document's end frees them, and a callback
  // that ends the document ends the walk's use of them too, so each is looked up again first.
  for (const Item &item : items)
    if (LookupPDFView(item.value)) function(item.key.c_str(), item.value, info);
}

CGPDFDictionaryRef CGPDFStreamGetDictionary(CGPDFStreamRef stream) {
  PDFView *s = ViewOfType(stream, kCGPDFObjectTypeStream);
  if (!s) return 0;
  return Guarded<CGPDFDictionaryRef>(0, "stream",
                                     [&] { return s->document->viewOf(s->object.getDict()); });
}

CFDataRef CGPDFStreamCopyData(CGPDFStreamRef stream, CGPDFDataFormat *format) {
  PDFView *s = ViewOfType(stream, kCGPDFObjectTypeStream);
  // qpdf is none while the document is locked, and DecodeBeforeImageFilter below needs it.
  if (!s || !s->document->qpdf) return 0;
  PDFDocument *document = s->document;
  // Cannot wrap: each read is capped at what is left, so decodedBytes never passes the limit.
  // Sixteen reads of 2^28 bytes use up the 2^32 allowed, and the next is refused. Reading the same
  // stream again counts again.
  size_t left = kQorPDFMaxDocumentDecodedBytes - document->decodedBytes;
  if (left == 0) return RefuseWith<CFDataRef>(0, kLayer, "document decoded its limit");
  CappedSink sink(std::min<size_t>(kQorPDFMaxStreamBytes, left));
  CGPDFDataFormat found = CGPDFDataFormatRaw;
  bool ok = Guarded(false, "stream data", [&] {
    std::vector<std::string> names;
    if (!FiltersOf(s->object.getDict(), &names)) return false;
    found = FormatOfLastFilter(names);
    if (found == CGPDFDataFormatRaw) return Decode(s->object, &sink);
    return DecodeBeforeImageFilter(*document->qpdf, s->object, &sink);
  });
  // Charged before the result is checked, so failed decodings use up the allowance too. It must
  // also come before the bytes are moved out below, after which their size is lost.
  document->decodedBytes += sink.bytes.size();
  if (!ok || sink.exceeded) return RefuseWith<CFDataRef>(0, kLayer, "stream data not decoded");
  CFDataRef data = Issue(std::make_unique<DataObject>(std::move(sink.bytes), false));
  // The format is written only along with data; on failure the caller's variable keeps its value.
  if (data && format) *format = found;
  return data;
}

// The length is the way to find the end of the bytes, since a PDF string may hold zero bytes.
size_t CGPDFStringGetLength(CGPDFStringRef string) {
  PDFView *s = ViewOfType(string, kCGPDFObjectTypeString);
  return s ? s->text.size() : 0;
}

// Lent from the view, valid while the document lives. An empty string gives a pointer that is not
// null, so null means that the reference is no string.
const unsigned char *CGPDFStringGetBytePtr(CGPDFStringRef string) {
  PDFView *s = ViewOfType(string, kCGPDFObjectTypeString);
  return s ? reinterpret_cast<const unsigned char *>(s->text.data()) : nullptr;
}

CFStringRef CGPDFStringCopyTextString(CGPDFStringRef string) {
  PDFView *s = ViewOfType(string, kCGPDFObjectTypeString);
  if (!s) return 0;
  const std::string &bytes = s->text;
  auto starts = [&](const char *mark, size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), mark, length) == 0;
  };
  if (starts("\xFE\xFF", 2)) {
    // The two bytes of the mark are skipped and an odd last byte is dropped: a 7-byte string
    // leaves 5 bytes, rounded down to 4, which is two UTF-16 units.
    return CFStringCreateWithBytes(
        kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.data()) + 2,
        CFIndex((bytes.size() - 2) & ~size_t(1)), kCFStringEncodingUTF16BE, false);
  }
  if (starts("\xEF\xBB\xBF", 3)) {
    CFStringRef text = CFStringCreateWithBytes(
        kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.data()) + 3,
        CFIndex(bytes.size() - 3), kCFStringEncodingUTF8, false);
    // Bytes that make no string as UTF-8 fall through and are read as PDFDocEncoding, mark
    // included.
    if (text) return text;
  }
  // Without a mark the text is in PDFDocEncoding, which is converted to UTF-8 first. If the
  // conversion throws, the caller gets an empty string.
  std::string utf8 = Guarded(std::string(), "text", [&] { return QUtil::pdf_doc_to_utf8(bytes); });
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(utf8.data()),
                                 CFIndex(utf8.size()), kCFStringEncodingUTF8, false);
}

}  // extern "C"
