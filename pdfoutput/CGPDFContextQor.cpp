// The PDF document creators. Each makes a CGContextQor that owns a new PDF context: host code
// begins and ends pages and draws with the context's methods, and the document is finished when
// the object goes (its destructor releases the context).
#include "context/Context.h"
#include "core/CFWrapper.h"
#include "core/Conversions.h"
#include "corefoundation/CFDictionary.h"
#include "corefoundation/Holders.h"
#include "geometry/Geometry.h"
#include "image/DataConsumer.h"
#include "pdfoutput/PDFOutput.h"
#include "quartz/CGPDFContext.h"

namespace {

// Title, author and creator as a new information dictionary, holding each that is not empty and
// converts; none when all three are empty. The strings go with the holder: only the dictionary
// keeps them.
qor::CFHolder InformationOf(REALstring title, REALstring author, REALstring creator) {
  auto empty = [](REALstring s) { return !s || HostStringLength(s) == 0; };
  if (empty(title) && empty(author) && empty(creator)) return qor::CFHolder(0);
  qor::CFHolder dict(CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  if (!dict) return dict;
  const struct {
    CFStringRef key;
    REALstring value;
  } entries[] = {
      {kCGPDFContextTitle, title}, {kCGPDFContextAuthor, author}, {kCGPDFContextCreator, creator}};
  for (const auto &entry : entries) {
    if (empty(entry.value)) continue;
    qor::CFHolder text(CFStringFromHostString(entry.value));
    if (text) CFDictionarySetValue(dict.get(), entry.key, text.get());
  }
  return dict;
}

// The media box an argument gives, or null (Quartz's default) for nil.
const CGRect *MediaBoxOf(REALobject mediaBox, CGRect *storage) {
  return RectValue::From(mediaBox, storage) ? storage : nullptr;
}

}  // namespace

REALobject Global_CGNewPDFDocumentWithFileQor(REALfolderItem file, REALobject mediaBox,
                                              REALstring title, REALstring author,
                                              REALstring creator) {
  CGRect storage;
  const CGRect *box = MediaBoxOf(mediaBox, &storage);
  if (!file) return nullptr;
  qor::CFHolder url(MakeCFURLfromFolderItem(file));
  if (!url) return nullptr;
  qor::CFHolder info = InformationOf(title, author, creator);
  return ContextWrapper::WrapOwned(CGPDFContextCreateWithURL(url.get(), box, info.get()));
}

REALobject Global_CGNewPDFDocumentWithConsumerQor(REALobject consumer, REALobject mediaBox,
                                                  REALstring title, REALstring author,
                                                  REALstring creator) {
  CGRect storage;
  const CGRect *box = MediaBoxOf(mediaBox, &storage);
  CGDataConsumerRef ref = DataConsumerFromObject(consumer);
  if (!ref) return nullptr;
  qor::CFHolder info = InformationOf(title, author, creator);
  return ContextWrapper::WrapOwned(CGPDFContextCreate(ref, box, info.get()));
}

REALobject FolderItem_NewCGPDFDocumentWithInfoQor(REALfolderItem file, REALobject mediaBox,
                                                  REALobject info) {
  CGRect storage;
  const CGRect *box = MediaBoxOf(mediaBox, &storage);
  if (!file) return nullptr;
  qor::CFHolder url(MakeCFURLfromFolderItem(file));
  if (!url) return nullptr;
  // Passed as it is, neither copied nor released: host code owns the dictionary.
  CFTypeRef dict = CFWrapperRef(info);
  if (dict && CFGetTypeID(dict) != CFDictionaryGetTypeID()) dict = 0;
  return ContextWrapper::WrapOwned(CGPDFContextCreateWithURL(url.get(), box, dict));
}
