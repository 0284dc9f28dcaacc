// Folder items to file URLs. The host gives a file reference only for items that exist; for a
// file about to be made it gives the parent folder's reference and the item's name, so the URL
// is built from those. Names are appended in decomposed form, as the file system stores them.
#include "carbon/Files.h"
#include "core/Conversions.h"
#include "core/DebugMessage.h"
#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "host/HostServices.h"

namespace {

// The parent's URL with name appended as a file; the parent URL alone when the name cannot be
// made into a string. Takes over parentURL.
CFURLRef AppendItemName(CFURLRef parentURL, const HFSUniStr255 &name, CFIndex length) {
  CFStringRef itemName = CFStringCreateWithCharacters(kCFAllocatorDefault, name.unicode, length);
  CFShow(itemName);
  if (!itemName) return parentURL;
  CFMutableStringRef decomposed = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, itemName);
  if (decomposed) {
    CFStringNormalize(decomposed, kCFStringNormalizationFormD);
    CFRelease(itemName);
    itemName = decomposed;
  }
  CFShow(itemName);
  CFURLRef url =
      CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, parentURL, itemName, false);
  CFShow(url);
  CFRelease(itemName);
  CFRelease(parentURL);
  return url;
}

}  // namespace

CFURLRef MakeCFURLfromFolderItem(REALfolderItem item) {
  DebugMessage("MakeCFURLfromFolderItem");
  if (!item) return 0;

  FSRef ref = {};
  DebugMessage("REALFSRefFromFolderItem for ref");
  if (REALFSRefFromFolderItem(item, &ref, nullptr)) {
    DebugMessage("REALFSRefFromFolderItem got ref");
    return CFURLCreateFromFSRef(kCFAllocatorDefault, &ref);
  }

  HFSUniStr255 name = {};
  if (REALFSRefFromFolderItem(item, &ref, &name)) {
    DebugMessage("REALFSRefFromFolderItem got ref and name");
    CFURLRef parentURL = CFURLCreateFromFSRef(kCFAllocatorDefault, &ref);
    CFShow(parentURL);
    DebugMessage("name.length", 1, name.length);
    // The length comes from the host; the buffer holds at most 255 units.
    CFIndex length = name.length <= 255 ? name.length : 255;
    if (parentURL && length > 0) return AppendItemName(parentURL, name, length);
    return parentURL;
  }

  DebugMessage("Trying FSSpec");
  FSSpec spec = {};
  if (!REALFSSpecFromFolderItem(&spec, item)) return 0;
  OSErr status = FSpMakeFSRef(&spec, &ref);
  DebugMessage("FSpMakeFSRef", 1, status);
  if (status != noErr) return 0;
  return CFURLCreateFromFSRef(kCFAllocatorDefault, &ref);
}
