// PDF documents from outside bytes: opened (and unlocked with the empty password), every object
// reachable from the catalog and page 1 walked (each stream decoded), and page 1 drawn into a
// small bitmap context.
#include <set>

#include "FuzzSupport.h"

namespace {

// The walk keeps to a depth and a number of objects: a document's tree is a graph, and its
// cycles are the reader's to survive, not the walk's to follow.
struct Walk {
  // Addresses of the arrays, dictionaries and streams already entered. A repeated insert fails,
  // which ends a cycle such as a page's /Parent link back to its page tree.
  std::set<const void *> seen;
  // Counts calls, not distinct objects: a container met again still uses up one visit before it is
  // found in seen.
  size_t visits = 0;
};
// Declared early because the walk is mutually recursive: WalkObject calls WalkDictionary, which
// comes back here through WalkDictionaryEntry.
void WalkObject(CGPDFObjectRef object, Walk &walk, int depth);

void WalkDictionaryEntry(const char *key, CGPDFObjectRef value, void *info) {
  // This points at the pair on WalkDictionary's stack, which lives only as long as that call.
  auto *context = static_cast<std::pair<Walk *, int> *>(info);
  (void)key;
  WalkObject(value, *context->first, context->second);
}

void WalkDictionary(CGPDFDictionaryRef dictionary, Walk &walk, int depth) {
  if (!dictionary || !walk.seen.insert(reinterpret_cast<const void *>(uintptr_t(dictionary))).second)
    return;
  // Entries lie one level below their dictionary, so one at depth 64 is still entered but its
  // values, at 65, are turned away.
  std::pair<Walk *, int> context{&walk, depth + 1};
  CGPDFDictionaryApplyFunction(dictionary, WalkDictionaryEntry, &context);
}

void WalkObject(CGPDFObjectRef object, Walk &walk, int depth) {
  // The order matters: null or too deep objects return before the counter moves.
  if (!object || depth > 64 || ++walk.visits > 20000) return;
  switch (CGPDFObjectGetType(object)) {
    case kCGPDFObjectTypeArray: {
      CGPDFArrayRef array = 0;
      if (!CGPDFObjectGetValue(object, kCGPDFObjectTypeArray, &array)) return;
      if (!walk.seen.insert(reinterpret_cast<const void *>(uintptr_t(array))).second) return;
      size_t count = CGPDFArrayGetCount(array);
      for (size_t i = 0; i < count && i < 4096; ++i) {
        CGPDFObjectRef item = 0;
        if (CGPDFArrayGetObject(array, i, &item)) WalkObject(item, walk, depth + 1);
      }
      break;
    }
    case kCGPDFObjectTypeDictionary: {
      CGPDFDictionaryRef dictionary = 0;
      if (CGPDFObjectGetValue(object, kCGPDFObjectTypeDictionary, &dictionary))
        WalkDictionary(dictionary, walk, depth);
      break;
    }
    case kCGPDFObjectTypeStream: {
      CGPDFStreamRef stream = 0;
      if (!CGPDFObjectGetValue(object, kCGPDFObjectTypeStream, &stream)) return;
      if (!walk.seen.insert(reinterpret_cast<const void *>(uintptr_t(stream))).second) return;
      CGPDFDataFormat format;
      // The copy is owned here and must be released; a stream that fails to decode gives null and
      // the walk goes on to its dictionary.
      if (CFDataRef decoded = CGPDFStreamCopyData(stream, &format)) CFRelease(decoded);
      WalkDictionary(CGPDFStreamGetDictionary(stream), walk, depth);
      break;
    }
    case kCGPDFObjectTypeString: {
      CGPDFStringRef string = 0;
      if (CGPDFObjectGetValue(object, kCGPDFObjectTypeString, &string))
        if (CFStringRef text = CGPDFStringCopyTextString(string)) CFRelease(text);
      break;
    }
    // Names, numbers, booleans and nulls end here; the getter refuses any type but a name, and its
    // result is dropped.
    default: {
      const char *name = nullptr;
      CGPDFObjectGetValue(object, kCGPDFObjectTypeName, &name);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CGDataProviderRef provider = qorfuzz::ProviderOver(data, size);
  CGPDFDocumentRef document = CGPDFDocumentCreateWithProvider(provider);
  CGDataProviderRelease(provider);
  if (!document) return 0;
  // The result is not checked: a document that stays locked is still walked and drawn.
  if (CGPDFDocumentIsEncrypted(document) && !CGPDFDocumentIsUnlocked(document))
    CGPDFDocumentUnlockWithPassword(document, "");
  int major = 0, minor = 0;
  CGPDFDocumentGetVersion(document, &major, &minor);
  // One Walk serves both roots, so the 20000 visits are shared and whatever the catalog led to is
  // not walked again from page 1.
  Walk walk;
  WalkDictionary(CGPDFDocumentGetCatalog(document), walk, 0);
  if (CGPDFDocumentGetNumberOfPages(document) > 0) {
    if (CGPDFPageRef page = CGPDFDocumentGetPage(document, 1)) {
      (void)CGPDFPageGetBoxRect(page, kCGPDFCropBox);
      (void)CGPDFPageGetRotationAngle(page);
      WalkDictionary(CGPDFPageGetDictionary(page), walk, 0);
      if (CGContextRef c = qorfuzz::SmallContext(32)) {
        CGContextDrawPDFPage(c, page);
        CGContextRelease(c);
      }
    }
  }
  CGPDFDocumentRelease(document);
  return 0;
}
