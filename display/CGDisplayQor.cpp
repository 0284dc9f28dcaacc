// CGDisplayQor, CGDisplayListQor and CGDisplayTransferFormulaQor: the display services for host
// code. Display methods forward to the platform's display calls with the Handle as the display
// (0, the null display, included); the statuses come back unchanged.
#include <cstdlib>
#include <new>

#include "core/CFWrapper.h"
#include "core/Conversions.h"
#include "core/TypedRecords.h"
#include "core/Wrapper.h"
#include "display/Display.h"
#include "geometry/Geometry.h"
#include "host/HostServices.h"

namespace {

// What a method answers for a nil argument it needs.
constexpr int32_t kNilArgument = -1;

using FormulaValue = ValueClass<TransferFormula, CGDisplayTransferFormulaQorClass>;

// ---- CGDisplayTransferFormulaQor

PropertyRecord kFormulaProperties[] = {
    SingleField<FormulaValue>("RedMin", offsetof(TransferFormula, redMin)),
    SingleField<FormulaValue>("RedMax", offsetof(TransferFormula, redMax)),
    SingleField<FormulaValue>("RedGamma", offsetof(TransferFormula, redGamma)),
    SingleField<FormulaValue>("GreenMin", offsetof(TransferFormula, greenMin)),
    SingleField<FormulaValue>("GreenMax", offsetof(TransferFormula, greenMax)),
    SingleField<FormulaValue>("GreenGamma", offsetof(TransferFormula, greenGamma)),
    SingleField<FormulaValue>("BlueMin", offsetof(TransferFormula, blueMin)),
    SingleField<FormulaValue>("BlueMax", offsetof(TransferFormula, blueMax)),
    SingleField<FormulaValue>("BlueGamma", offsetof(TransferFormula, blueGamma)),
};

// ---- CGDisplayQor

CGDirectDisplayID DisplayOf(REALobject self) {
  // The handle is a display ID, not a counted reference, so reading it needs no retain. A nil
  // object reads as display 0, like an object whose Handle was never set.
  return self ? InstanceData<WrapperData>(self, CGDisplayQorClass)->handle : 0;
}

// The address as host code sees integers: its low 32 bits.
int32_t AddressAsInteger(const void *address) {
  // The cast through uint32_t keeps the bit pattern, so addresses from 0x80000000 up come out
  // negative: 0x80000000 becomes -2147483648. A null address becomes 0.
  return int32_t(uint32_t(reinterpret_cast<uintptr_t>(address)));
}

// The platform counts in size_t while host integers have 32 bits, hence the narrowing here and in
// the other size queries below.
int32_t Display_PixelsWide(REALobject self) { return int32_t(CGDisplayPixelsWide(DisplayOf(self))); }
int32_t Display_PixelsHigh(REALobject self) { return int32_t(CGDisplayPixelsHigh(DisplayOf(self))); }
// The rectangle is copied into a new object, so host code that changes it leaves the display as it
// was. The result is nil when the host makes no object.
REALobject Display_Bounds(REALobject self) { return RectValue::New(CGDisplayBounds(DisplayOf(self))); }

// A new CFStringQor of a mode key; the display is not used.
template <const char *Name>
REALobject Display_Key(REALobject) {
  // The key name is a template argument, so each key gets a function of its own that fits a method
  // row without parameters.
  return NewCFWrapper(QorDisplayModeKey(Name), "CFStringQor", false);
}
// Named arrays are needed because a string literal cannot be a template argument. These have
// static storage, so their addresses can be.
constexpr char kWidth[] = "Width", kHeight[] = "Height", kMode[] = "Mode",
               kBitsPerPixel[] = "BitsPerPixel", kBitsPerSample[] = "BitsPerSample",
               kSamplesPerPixel[] = "SamplesPerPixel", kRefreshRate[] = "RefreshRate",
               kUsable[] = "UsableForDesktopGUI", kIOFlags[] = "IOFlags";

// Mode arrays and dictionaries belong to the display: each companion object takes its own
// reference.
REALobject Display_AvailableModes(REALobject self) {
  // The final false goes with a reference that is only lent: the display keeps its own, and the
  // array object must not use that one up.
  return NewCFWrapper(CGDisplayAvailableModes(DisplayOf(self)), "CFArrayQor", false);
}
REALobject Display_CurrentMode(REALobject self) {
  return NewCFWrapper(CGDisplayCurrentMode(DisplayOf(self)), "CFDictionaryQor", false);
}

// Shared ending of both best-mode searches. The platform's boolean_t is reduced to 0 or 1 for the
// host's one-byte boolean, and a caller that passes no variable for it still gets the mode.
REALobject ModeResult(CFDictionaryRef mode, boolean_t exact, uint8_t *exactMatch) {
  if (exactMatch) *exactMatch = exact != 0;
  return NewCFWrapper(mode, "CFDictionaryQor", false);
}
REALobject Display_BestModeForParameters(REALobject self, int32_t bitsPerPixel, int32_t width,
                                         int32_t height, uint8_t *exactMatch) {
  // Starts as 0 so that host code reads "not exact" if the call leaves the flag unwritten.
  boolean_t exact = 0;
  CFDictionaryRef mode = CGDisplayBestModeForParameters(
      DisplayOf(self), size_t(bitsPerPixel), size_t(width), size_t(height), &exact);
  return ModeResult(mode, exact, exactMatch);
}
REALobject Display_BestModeForParametersAndRefreshRate(REALobject self, int32_t bitsPerPixel,
                                                       int32_t width, int32_t height,
                                                       int32_t refreshRate, uint8_t *exactMatch) {
  boolean_t exact = 0;
  // The host passes the rate as a whole number, which becomes the platform's floating-point rate
  // here: 60 is asked for as 60.0. The flag and the mode are then handed back just as in the
  // search without a rate.
  CFDictionaryRef mode = CGDisplayBestModeForParametersAndRefreshRate(
      DisplayOf(self), size_t(bitsPerPixel), size_t(width), size_t(height),
      CGRefreshRate(refreshRate), &exact);
  return ModeResult(mode, exact, exactMatch);
}

int32_t Display_BitsPerPixel(REALobject self) { return int32_t(CGDisplayBitsPerPixel(DisplayOf(self))); }
int32_t Display_BitsPerSample(REALobject self) {
  return int32_t(CGDisplayBitsPerSample(DisplayOf(self)));
}
int32_t Display_SamplesPerPixel(REALobject self) {
  return int32_t(CGDisplaySamplesPerPixel(DisplayOf(self)));
}
int32_t Display_BytesPerRow(REALobject self) { return int32_t(CGDisplayBytesPerRow(DisplayOf(self))); }

int32_t Display_SwitchToMode(REALobject self, REALobject mode) {
  CFTypeRef dictionary = CFWrapperRef(mode);
  // Without a dictionary the platform is not called. The answer -1 differs from kCGErrorSuccess,
  // which is 0, so host code that tests for success sees the refusal.
  if (!dictionary) return kNilArgument;
  return CGDisplaySwitchToMode(DisplayOf(self), CFDictionaryRef(dictionary));
}

int32_t Display_SetDisplayTransferFormula(REALobject self, REALobject formula) {
  // Left unset on purpose: From either fills the whole formula or returns false, and in that case
  // f is not read.
  TransferFormula f;
  if (!FormulaValue::From(formula, &f)) return kNilArgument;
  // The order is min, max, gamma for red, then green, then blue. All nine values have the same
  // type, so the compiler would not notice two of them swapped.
  return CGSetDisplayTransferByFormula(DisplayOf(self), f.redMin, f.redMax, f.redGamma,
                                       f.greenMin, f.greenMax, f.greenGamma, f.blueMin, f.blueMax,
                                       f.blueGamma);
}

// The variable gets a new formula of whatever the call left, also after a failure.
int32_t Display_GetDisplayTransferFormula(REALobject self, REALobject *formula) {
  // The variable owns a reference to the object it holds. That reference is given back before the
  // variable is overwritten, or it would leak, and the variable is cleared at once so that it does
  // not keep pointing at an object that may be gone.
  if (formula && *formula) {
    REALUnlockObject(*formula);
    *formula = nullptr;
  }
  // Zeroed so that a call that fails without writing yields a formula of nine zeros rather than
  // stray memory.
  TransferFormula f{};
  CGError status = CGGetDisplayTransferByFormula(
      DisplayOf(self), &f.redMin, &f.redMax, &f.redGamma, &f.greenMin, &f.greenMax,
      &f.greenGamma, &f.blueMin, &f.blueMax, &f.blueGamma);
  // New gives nil when the host makes no object, so the variable can be nil even though the status
  // reports success. The status speaks for the platform call alone.
  if (formula) *formula = FormulaValue::New(f);
  return status;
}

// The three tables' bytes when each block holds `bytes` (an owned block shorter is refused;
// a view of foreign memory is read as the caller says).
bool TableBlocks(REALmemoryBlock red, REALmemoryBlock green, REALmemoryBlock blue, size_t bytes,
                 void *tables[3]) {
  // The order red, green, blue is also the order of the tables handed back, and the callers index
  // them as 0, 1 and 2.
  REALmemoryBlock blocks[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    // BlockBytes gives a const pointer, but the table getter writes through these, so const is
    // cast away. After a false return the array may be partly filled, and the callers leave
    // without using it.
    tables[c] = const_cast<void *>(BlockBytes(blocks[c], bytes));
    if (!tables[c]) return false;
  }
  return true;
}

int32_t Display_SetDisplayTransferByTable(REALobject self, int32_t count, REALmemoryBlock red,
                                          REALmemoryBlock green, REALmemoryBlock blue) {
  // A nil block answers -1, while a block that is too short answers kCGErrorIllegalArgument, so
  // host code can tell the two apart.
  if (!red || !green || !blue) return kNilArgument;
  void *t[3];
  // The count is in entries and the check in bytes: 256 entries of 4 bytes need 1024 bytes in each
  // block. The count is widened to size_t before multiplying, so the product does not wrap at 32
  // bits where size_t has 64. A count of -1 turns into 4294967295 entries, far more than an
  // ordinary block holds.
  if (!TableBlocks(red, green, blue, size_t(uint32_t(count)) * sizeof(CGGammaValue), t))
    return kCGErrorIllegalArgument;
  return CGSetDisplayTransferByTable(DisplayOf(self), CGTableCount(count),
                                     static_cast<const CGGammaValue *>(t[0]),
                                     static_cast<const CGGammaValue *>(t[1]),
                                     static_cast<const CGGammaValue *>(t[2]));
}

int32_t Display_GetDisplayTransferByTable(REALobject self, int32_t capacity, REALmemoryBlock red,
                                          REALmemoryBlock green, REALmemoryBlock blue,
                                          int32_t *sampleCount) {
  // Cleared before the checks, so the early returns below leave 0 samples and not the caller's old
  // value.
  if (sampleCount) *sampleCount = 0;
  if (!red || !green || !blue) return kNilArgument;
  void *t[3];
  // Each block must have room for the full capacity, even if the platform ends up writing fewer
  // samples, because the platform is told it may fill that many.
  if (!TableBlocks(red, green, blue, size_t(uint32_t(capacity)) * sizeof(CGGammaValue), t))
    return kCGErrorIllegalArgument;
  CGTableCount count = 0;
  // The platform writes straight into the host's blocks, with no copy in between. Entries past the
  // returned count are not results.
  CGError status = CGGetDisplayTransferByTable(
      DisplayOf(self), CGTableCount(capacity), static_cast<CGGammaValue *>(t[0]),
      static_cast<CGGammaValue *>(t[1]), static_cast<CGGammaValue *>(t[2]), &count);
  // Set whatever the status is. As count starts at 0, a failed call that does not write it reports
  // no samples.
  if (sampleCount) *sampleCount = int32_t(count);
  return status;
}

int32_t Display_SetDisplayTransferByByteTable(REALobject self, int32_t count, REALmemoryBlock red,
                                              REALmemoryBlock green, REALmemoryBlock blue) {
  if (!red || !green || !blue) return kNilArgument;
  void *t[3];
  // One entry is one byte here, so the count is the byte size as it stands: 256 entries need 256
  // bytes, a quarter of what the gamma tables take.
  if (!TableBlocks(red, green, blue, size_t(uint32_t(count)), t)) return kCGErrorIllegalArgument;
  return CGSetDisplayTransferByByteTable(DisplayOf(self), CGTableCount(count),
                                         static_cast<const CGByteValue *>(t[0]),
                                         static_cast<const CGByteValue *>(t[1]),
                                         static_cast<const CGByteValue *>(t[2]));
}

// Compared with 0 so that the host's boolean byte is exactly 0 or 1.
uint8_t Display_IsCaptured(REALobject self) { return CGDisplayIsCaptured(DisplayOf(self)) != 0; }
int32_t Display_Capture(REALobject self) { return CGDisplayCapture(DisplayOf(self)); }
// Ends the capture made by Capture. It has nothing to do with references: the object keeps its
// Handle and can be used afterwards.
int32_t Display_Release(REALobject self) { return CGDisplayRelease(DisplayOf(self)); }
// This and the next method act on all displays, so the object they are called on is ignored.
int32_t Display_ReleaseAllDisplays(REALobject) { return CGReleaseAllDisplays(); }
int32_t Display_CaptureAllDisplays(REALobject) { return CGCaptureAllDisplays(); }

int32_t Display_BaseAddress(REALobject self) {
  return AddressAsInteger(CGDisplayBaseAddress(DisplayOf(self)));
}
// Views of the frame buffer, no copy: the platform registers it, so the host sizes the view to
// it and keeps it alive while the view lives.
REALmemoryBlock Display_BaseAddressAsMemoryBlock(REALobject self) {
  // A display without an address gives nil, not a block over address 0.
  void *address = CGDisplayBaseAddress(DisplayOf(self));
  return address ? PtrToMemoryBlock(address) : nullptr;
}
int32_t Display_BaseAddressForPosition(REALobject self, int32_t x, int32_t y) {
  return AddressAsInteger(CGDisplayAddressForPosition(DisplayOf(self), x, y));
}
REALmemoryBlock Display_BaseAddressForPositionAsMemoryBlock(REALobject self, int32_t x,
                                                            int32_t y) {
  // The view starts at the address of the given position, not at the start of the frame buffer. As
  // above, no address means nil.
  void *address = CGDisplayAddressForPosition(DisplayOf(self), x, y);
  return address ? PtrToMemoryBlock(address) : nullptr;
}

int32_t Display_HideCursor(REALobject self) { return CGDisplayHideCursor(DisplayOf(self)); }
int32_t Display_ShowCursor(REALobject self) { return CGDisplayShowCursor(DisplayOf(self)); }
int32_t Display_MoveCursorToPoint(REALobject self, float x, float y) {
  // Quartz takes the point relative to this display's own origin, not in the global space shared
  // by all displays.
  return CGDisplayMoveCursorToPoint(DisplayOf(self), CGPointMake(x, y));
}
void Display_GetLastMouseDelta(REALobject, int32_t *deltaX, int32_t *deltaY) {
  // The platform writes to these locals, so it gets valid pointers even when host code leaves out
  // one of the variables. The movement is not tied to one display, hence the unused object.
  CGMouseDelta x = 0, y = 0;
  if (deltaX) *deltaX = 0;
  if (deltaY) *deltaY = 0;
  CGGetLastMouseDelta(&x, &y);
  if (deltaX) *deltaX = x;
  if (deltaY) *deltaY = y;
}
uint8_t Display_CanSetPalette(REALobject self) { return CGDisplayCanSetPalette(DisplayOf(self)) != 0; }
int32_t Display_WaitForBeamPositionOutsideLines(REALobject self, int32_t upper, int32_t lower) {
  return CGDisplayWaitForBeamPositionOutsideLines(DisplayOf(self), uint32_t(upper),
                                                  uint32_t(lower));
}
int32_t Display_BeamPosition(REALobject self) {
  return int32_t(CGDisplayBeamPosition(DisplayOf(self)));
}
// Applies to all displays, and the platform call returns no status that could be passed on.
void Display_RestoreColorSyncSettings(REALobject) { CGDisplayRestoreColorSyncSettings(); }

// The setter is null, so host code can read Handle but not assign it. There is no Release row, as
// there is in the shared wrapper properties, because a display ID is not owned.
PropertyRecord kDisplayProperties[] = {
    {nullptr, "Handle", "Integer", 0, kFieldAccessor, nullptr, kHandleOffset, nullptr, 0, nullptr},
};

// Each row ties a function to the declaration the host reads. After self, the parameters must
// agree in order and type: a byref integer is an int32_t pointer, a single is a float, a boolean
// is a uint8_t and a memoryblock is a REALmemoryBlock.
MethodRecord kDisplayMethods[] = {
    Method<Display_PixelsWide>("PixelsWide as integer"),
    Method<Display_PixelsHigh>("PixelsHigh as integer"),
    Method<Display_Bounds>("Bounds as CGRectQor"),
    Method<Display_Key<kWidth>>("kCGDisplayWidth as CFStringQor"),
    Method<Display_Key<kHeight>>("kCGDisplayHeight as CFStringQor"),
    Method<Display_Key<kMode>>("kCGDisplayMode as CFStringQor"),
    Method<Display_Key<kBitsPerPixel>>("kCGDisplayBitsPerPixel as CFStringQor"),
    Method<Display_Key<kBitsPerSample>>("kCGDisplayBitsPerSample as CFStringQor"),
    Method<Display_Key<kSamplesPerPixel>>("kCGDisplaySamplesPerPixel as CFStringQor"),
    Method<Display_Key<kRefreshRate>>("kCGDisplayRefreshRate as CFStringQor"),
    Method<Display_Key<kUsable>>("kCGDisplayModeUsableForDesktopGUI as CFStringQor"),
    Method<Display_Key<kIOFlags>>("kCGDisplayIOFlags as CFStringQor"),
    Method<Display_AvailableModes>("AvailableModes as CFArrayQor"),
    Method<Display_CurrentMode>("CurrentMode as CFDictionaryQor"),
    Method<Display_BestModeForParameters>(
        "BestModeForParameters(BitsPerPixel as integer, Width as integer, Height as integer, "
        "byref ExactMatch as boolean) as CFDictionaryQor"),
    Method<Display_BestModeForParametersAndRefreshRate>(
        "BestModeForParametersAndRefreshRate(BitsPerPixel as integer, Width as integer, Height "
        "as integer, RefreshRate as integer, byref ExactMatch as boolean) as CFDictionaryQor"),
    Method<Display_BitsPerPixel>("BitsPerPixel as integer"),
    Method<Display_BitsPerSample>("BitsPerSample as integer"),
    Method<Display_SamplesPerPixel>("SamplesPerPixel as integer"),
    Method<Display_BytesPerRow>("BytesPerRow as integer"),
    Method<Display_SwitchToMode>("SwitchToMode(modecfdictionary as CFDictionaryQor) as integer"),
    Method<Display_SetDisplayTransferFormula>(
        "SetDisplayTransferFormula(formula as CGDisplayTransferFormulaQor) as integer"),
    Method<Display_GetDisplayTransferFormula>(
        "GetDisplayTransferFormula(byref formula as CGDisplayTransferFormulaQor) as integer"),
    Method<Display_SetDisplayTransferByTable>(
        "SetDisplayTransferByTable(count as integer, red as memoryblock, green as memoryblock, "
        "blue as memoryblock) as integer"),
    Method<Display_GetDisplayTransferByTable>(
        "GetDisplayTransferByTable(capacity as integer, red as memoryblock, green as "
        "memoryblock, blue as memoryblock, byref samplecount as integer) as integer"),
    Method<Display_SetDisplayTransferByByteTable>(
        "SetDisplayTransferByByteTable(count as integer, red as memoryblock, green as "
        "memoryblock, blue as memoryblock) as integer"),
    Method<Display_IsCaptured>("IsCaptured as boolean"),
    Method<Display_Capture>("Capture as integer"),
    Method<Display_Release>("Release as integer"),
    Method<Display_ReleaseAllDisplays>("ReleaseAllDisplays as integer"),
    Method<Display_CaptureAllDisplays>("CaptureAllDisplays as integer"),
    Method<Display_BaseAddress>("BaseAddress as integer"),
    Method<Display_BaseAddressAsMemoryBlock>("BaseAddressAsMemoryBlock as memoryblock"),
    Method<Display_BaseAddressForPosition>(
        "BaseAddressForPosition(x as integer, y as integer) as integer"),
    Method<Display_BaseAddressForPositionAsMemoryBlock>(
        "BaseAddressForPositionAsMemoryBlock(x as integer, y as integer) as memoryblock"),
    Method<Display_HideCursor>("HideCursor as integer"),
    Method<Display_ShowCursor>("ShowCursor as integer"),
    Method<Display_MoveCursorToPoint>("MoveCursorToPoint(x as single, y as single) as integer"),
    Method<Display_GetLastMouseDelta>(
        "GetLastMouseDelta(byref deltax as integer, byref deltay as integer)"),
    Method<Display_CanSetPalette>("CanSetPalette as boolean"),
    Method<Display_WaitForBeamPositionOutsideLines>(
        "WaitForBeamPositionOutsideLines(upperScanLine as integer, lowerScanLine as integer) as "
        "integer"),
    Method<Display_BeamPosition>("BeamPosition as integer"),
    Method<Display_RestoreColorSyncSettings>("RestoreColorSyncSettings"),
};
// Adding or removing a row stops the build until this number is changed too, so a row cannot drop
// out unnoticed.
static_assert(std::size(kDisplayMethods) == 43);

// ---- CGDisplayListQor

DisplayListRecord *ListOf(REALobject self) {
  // There is no nil check here: the caller must pass a live list object.
  return InstanceData<DisplayListRecord>(self, CGDisplayListQorClass);
}

void List_Destructor(REALobject self) {
  DisplayListRecord *list = ListOf(self);
  // The list owns one reference to each stored object as well as the array itself. A display that
  // host code got from Item survives the list, since Item took a separate reference for it.
  if (list->objects) {
    for (int32_t i = 0; i < list->count; ++i)
      if (list->objects[i]) REALUnlockObject(list->objects[i]);
    std::free(list->objects);
  }
  // With both fields cleared, a second run finds nothing to give back, and Item would answer nil.
  list->objects = nullptr;
  list->count = 0;
}

// The same object for one index every time, with a reference for the caller.
REALobject List_Item(REALobject self, int32_t index) {
  DisplayListRecord *list = ListOf(self);
  // The unsigned comparison covers both ends: with two displays, 0 and 1 pass, 2 fails, and -1
  // becomes 4294967295 and fails as well.
  if (!list->objects || uint32_t(index) >= uint32_t(list->count)) return nullptr;
  REALobject object = list->objects[index];
  // The caller gives back the reference it receives. Without this lock that would use up the
  // list's own reference, and the list would be left with a dangling pointer.
  if (object) REALLockObject(object);
  return object;
}

// The host reads count directly from the record at this offset. With no setter, host code cannot
// raise it past the end of the array.
PropertyRecord kListProperties[] = {
    {nullptr, "Count", "Integer", 0, kFieldAccessor, nullptr,
     intptr_t(offsetof(DisplayListRecord, count)), nullptr, 0, nullptr},
};

MethodRecord kListMethods[] = {
    Method<List_Item>("Item(index as integer) as CGDisplayQor"),
};

// Asks with a count query first, then fills a buffer of that size.
template <class Ask>
REALobject ListOfDisplays(Ask ask) {
  CGDisplayCount count = 0;
  // With no buffer and a maximum of 0, the platform only reports how many displays match. An error
  // gives nil, which host code can tell from an empty list.
  if (ask(0, nullptr, &count) != kCGErrorSuccess) return nullptr;
  // At least one slot is allocated, because calloc may return null for a size of zero and that
  // would look like a lack of memory. No matching display thus leads to an empty list, not nil.
  auto *ids = static_cast<CGDirectDisplayID *>(
      std::calloc(count ? count : 1, sizeof(CGDirectDisplayID)));
  if (!ids) return nullptr;
  REALobject list = nullptr;
  CGDisplayCount filled = 0;
  // Displays can come or go between the two calls. If the first counted 2 and the second reports
  // 3, only the 2 IDs that fit the buffer are used; if it reports 1, only that one is.
  if (ask(count, ids, &filled) == kCGErrorSuccess)
    list = NewDisplayListObject(ids, std::min(filled, count));
  // The list holds objects made from the IDs, not the buffer, so this runs after success and
  // failure alike.
  std::free(ids);
  return list;
}

}  // namespace

// A formula is nine plain numbers with nothing to give back, so the record names no destructor.
// MakeRecord sets the data size from the value type.
ClassRecord CGDisplayTransferFormulaQorClass = FormulaValue::MakeRecord({
    .name = "CGDisplayTransferFormulaQor",
    .properties = kFormulaProperties,
});

// Built with ClassRecordOf directly, since WrapperClass would add a releasing destructor and a
// writable Handle, and neither suits a display ID.
ClassRecord CGDisplayQorClass = ClassRecordOf({
    .name = "CGDisplayQor",
    .dataSize = kWrapperDataSize,
    .properties = kDisplayProperties,
    .methods = kDisplayMethods,
});

// This class does need a destructor, because its data owns an array and references. The record is
// not const, as the host writes the data offset into it.
ClassRecord CGDisplayListQorClass = ClassRecordOf({
    .name = "CGDisplayListQor",
    .dataSize = intptr_t(sizeof(DisplayListRecord)),
    .destructor = List_Destructor,
    .properties = kListProperties,
    .methods = kListMethods,
});

REALobject NewDisplayObject(CGDirectDisplayID id) {
  // Display 0 gets no object, so a nil result means either no display or no object from the host.
  if (id == 0) return nullptr;
  REALobject object = PluginNewInstance(CGDisplayQorClass.name);
  if (object) InstanceData<WrapperData>(object, CGDisplayQorClass)->handle = id;
  return object;
}

// The IDs are only read, and the caller keeps the buffer. The result is nil when memory or the
// list object cannot be had.
REALobject NewDisplayListObject(const CGDirectDisplayID *ids, uint32_t count) {
  auto *objects = static_cast<REALobject *>(std::calloc(count ? count : 1, sizeof(REALobject)));
  if (!objects) return nullptr;
  int32_t stored = 0;
  // IDs that yield no object are skipped and the rest move up: IDs 5, 0, 7 give stored = 2, with 7
  // at index 1. The list therefore has no gaps, but an index need not match the position in ids.
  for (uint32_t i = 0; i < count; ++i)
    if (REALobject object = NewDisplayObject(ids[i])) objects[stored++] = object;
  REALobject list = PluginNewInstance(CGDisplayListQorClass.name);
  if (!list) {
    // No list exists to own the display objects yet, so each one made so far is given back here,
    // and then the array.
    for (int32_t i = 0; i < stored; ++i) REALUnlockObject(objects[i]);
    std::free(objects);
    return nullptr;
  }
  // From here on the list owns the array and its references, and List_Destructor frees them. The
  // array must come from the malloc family because it is released with std::free.
  ListOf(list)->objects = objects;
  ListOf(list)->count = stored;
  return list;
}

REALobject Global_CGGetActiveDisplayList() {
  // The platform call is wrapped to fit the shape ListOfDisplays expects, which runs it twice:
  // once to count and once to fill.
  return ListOfDisplays([](CGDisplayCount max, CGDirectDisplayID *ids, CGDisplayCount *count) {
    return CGGetActiveDisplayList(max, ids, count);
  });
}

REALobject Global_CGGetDisplaysWithPointQor(REALobject point) {
  CGPoint p;
  // A nil point gives a nil list without asking the platform. Otherwise p is a copy, so both
  // queries use the same point.
  if (!PointValue::From(point, &p)) return nullptr;
  return ListOfDisplays([&](CGDisplayCount max, CGDirectDisplayID *ids, CGDisplayCount *count) {
    return CGGetDisplaysWithPoint(p, max, ids, count);
  });
}

REALobject Global_CGGetDisplaysWithRectQor(REALobject rect) {
  CGRect r;
  if (!RectValue::From(rect, &r)) return nullptr;
  // Capturing r by reference is sound because ListOfDisplays makes both calls before it returns
  // and does not keep the lambda.
  return ListOfDisplays([&](CGDisplayCount max, CGDirectDisplayID *ids, CGDisplayCount *count) {
    return CGGetDisplaysWithRect(r, max, ids, count);
  });
}
