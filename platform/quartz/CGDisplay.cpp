// Display services: the process-wide set of displays, their modes, capture, the cursor, the
// beam clock and the gamma transfer. Headless displays are the window server's screens, frame
// buffers it composes into; once a desktop is connected the set is the X server's monitors and
// every change is also made there (x11/X11Displays.cpp) before the model takes it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "carbon/MacWindows.h"
#include "carbon/WindowServerInternal.h"
#include "corefoundation/BufferRegistry.h"
#include "corefoundation/CFNumber.h"
#include "corefoundation/CFString.h"
#include "corefoundation/Holders.h"
#include "corefoundation/Refuse.h"
#include "quartz/CGDisplayInternal.h"

namespace qor {
namespace {

// Holds a process-wide DisplaySet that displays() builds on first use and UseDesktopDisplays can
// replace. The C functions find a display by its id, then read its current mode or change its
// state. Modes exist twice, as Mode records for the code here and as dictionaries for callers, and
// a mode switch matches one against the other. Headless displays own a frame buffer that is
// composed through DisplayCanvases and FinishDisplayCanvas. Gamma never alters that buffer; it is
// applied to image copies. For a desktop display, mode, capture, transfer and pointer changes go
// to the X server first, so a refusal leaves the model as it was.
constexpr const char *kLayer = "displays";
// The first display of a headless layout gets this id and the following ones count up from it.
constexpr CGDirectDisplayID kFirstDisplayID = 0x042C0001;
constexpr int kMinSide = 64;
constexpr int kMaxRefresh = 240;
// Limits left and top; the right and bottom edges may reach twice this, 65534.
constexpr int kMaxOffset = 32767;
// The length of the tables a gamma formula is turned into, and the length reported for an identity
// transfer, which has no table of its own.
constexpr size_t kFormulaSamples = 256;
// The beam clock of a display whose rate is unknown (0, as an LCD panel or Xvfb gives).
constexpr double kNominalRefresh = 60;

// The memory a display shows, owned apart from the display so that a view of it outlives a mode
// switch: the buffer goes when the display and the last view have let go.
class FrameBuffer : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeDisplayFrameBuffer;
  FrameBuffer() : RefObject(kType) {}
  const char *typeName() const override { return "DisplayFrameBuffer"; }

  int width = 0, height = 0, bitsPerPixel = 32;
  // Rows are packed without padding, so bytesPerRow is the width times the bytes per pixel.
  size_t bytesPerRow = 0, size = 0;
  // Members are destroyed from the last to the first, so canvas, which may draw straight into
  // memory, goes before memory does. Keep this order.
  std::unique_ptr<uint8_t[]> memory;
  // The compositor's canvas: over memory at 32 bits per pixel, its own otherwise.
  SurfaceHolder canvas;
  BufferRegistration entry;
};

// One way a display can run. CGDisplaySwitchToMode recognises a mode by number, width, height and
// bitsPerPixel together.
struct Mode {
  int width, height, bitsPerPixel, bitsPerSample;
  double refresh;
  // Counted from 1 in a headless display's list; for a desktop display it is the number
  // DesktopSwitchMode is called with.
  int number;
  uint32_t ioFlags;
  CFDictionaryRef dictionary;  // kept by the display's mode array
};

struct Gamma {
  // Minimum, maximum and exponent for red, then green, then blue. It serves only to answer
  // CGGetDisplayTransferByFormula; the pixels go by table. A transfer set by tables leaves these
  // default values.
  float formula[9] = {0, 1, 1, 0, 1, 1, 0, 1, 1};
  // Empty: the identity.
  std::vector<float> table[3];
};

struct Display {
  CGDirectDisplayID id = 0;
  // One of the desktop's: no frame buffer, and every change goes to the X server first.
  bool desktop = false;
  int left = 0, top = 0;
  // The list is fixed once makeModeObjects has run, for modeArray and the dictionary fields mirror
  // it entry by entry.
  std::vector<Mode> modes;
  // The reference that keeps every mode dictionary alive; Mode::dictionary merely borrows.
  HeldRef modeArray;
  // An index into modes. mode() does not check it, so a display must have at least one mode and a
  // valid index before it joins the set.
  size_t current = 0;
  // Empty for a desktop display. It must always match the current mode, so the two are replaced
  // together.
  HeldRef frameBuffer;
  bool captured = false;
  Gamma gamma;
  // What CGDisplayRestoreColorSyncSettings goes back to: the identity, or the transfer a
  // desktop display showed when it came.
  Gamma original;
  const Mode &mode() const { return modes[current]; }
  // Null for a display without a frame buffer, which is how callers pass over the desktop's
  // displays.
  FrameBuffer *buffer() const { return LookupAs<FrameBuffer>(frameBuffer.get()); }
  // In the global coordinates all displays share, with the main headless display at 0, 0. The
  // right and bottom edges lie outside.
  CGRect bounds() const {
    return CGRectMake(CGFloat(left), CGFloat(top), CGFloat(mode().width), CGFloat(mode().height));
  }
};

struct Layout {
  int width, height, refresh, left, top;
};

struct DisplaySet {
  // Tells displays() that the set has been built, or that building it was tried; clearing it makes
  // the next call build again.
  bool configured = false;
  // A layout was given by QorConfigureDisplays (not the environment's or the default).
  bool given = false;
  // The displays are the desktop's.
  bool desktop = false;
  std::vector<Display> displays;
  // One count for the whole process, whichever display the calls name; the cursor shows while it
  // is 0.
  int cursorHides = 0;
  // In global coordinates, not relative to a display.
  CGPoint cursor{};
  CGMouseDelta deltaX = 0, deltaY = 0;
  // The moment from which every display's beam clock is counted. A steady clock is used so that
  // setting the system time cannot make the beam jump.
  std::chrono::steady_clock::time_point clockStart = std::chrono::steady_clock::now();
};
// Declared ahead because configure() uses the set before the function is defined.
DisplaySet &displaySet();

// ---- the layout's text

struct LayoutReader {
  std::string_view text;
  size_t at = 0;
  // Moves forward only on a match, so a caller can try an optional part and go on from the same
  // place if it is absent.
  bool accept(char c) {
    if (at < text.size() && text[at] == c) return ++at, true;
    return false;
  }
  // number := digit { digit }, at most 9 digits
  bool number(int *value) {
    // Nine digits are at most 999999999, which fits an int, so the conversion below cannot
    // overflow.
    size_t start = at;
    long v = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9)
      v = v * 10 + (text[at++] - '0');
    // Fails for no digit at all, and for a tenth digit, which would otherwise be left over and
    // read as something else.
    if (at == start || (at < text.size() && text[at] >= '0' && text[at] <= '9')) return false;
    *value = int(v);
    return true;
  }
  // display := width 'x' height [ '@' refresh ] [ '+' left '+' top ]
  bool display(Layout *d, bool *placed) {
    // Reads one entry such as "1024x768@75+1280+0". Left out, the rate is 60 and the position is
    // up to readLayout. Negative positions cannot be written, as number() takes digits only.
    d->refresh = 60;
    *placed = false;
    if (!number(&d->width) || !accept('x') || !number(&d->height)) return false;
    if (accept('@') && !number(&d->refresh)) return false;
    if (accept('+')) {
      if (!number(&d->left) || !accept('+') || !number(&d->top)) return false;
      *placed = true;
    }
    return true;
  }
};

// Sharing an edge is no overlap: a display from 0 to 1280 and one starting at 1280 stand side by
// side.
bool overlaps(const Layout &a, const Layout &b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

// layout := display { ',' display }; displays placed nowhere go right of the one before.
bool readLayout(std::string_view text, std::vector<Layout> *out) {
  // Expects out to be empty, because the first entry in it is taken as the main display. After a
  // refusal out may hold the displays read so far.
  LayoutReader r{text};
  long pixels = 0;
  do {
    // Zeroed, so a display without a position starts at 0, 0 until it is placed below.
    Layout d{};
    bool placed = false;
    if (!r.display(&d, &placed)) return RefuseWith(false, kLayer, "layout does not read");
    // Checked before the size is used in sums and products, which keeps those within range.
    if (d.width < kMinSide || d.height < kMinSide || d.width > kQorMaxDisplaySide ||
        d.height > kQorMaxDisplaySide || d.refresh < 1 || d.refresh > kMaxRefresh)
      return RefuseWith(false, kLayer, "display size or refresh rate");
    // "1280x1024,1024x768" puts the second display at left 1280, top 0. The row's top is 0 even if
    // the one before was placed lower.
    if (!placed && !out->empty()) d.left = out->back().left + out->back().width, d.top = 0;
    if (out->empty() && (d.left != 0 || d.top != 0))
      return RefuseWith(false, kLayer, "the main display is not at the origin");
    // left and top are tested first, so the sums are made only with values already known to be
    // small.
    if (d.left > kMaxOffset || d.top > kMaxOffset || d.left + d.width > 2 * kMaxOffset ||
        d.top + d.height > 2 * kMaxOffset)
      return RefuseWith(false, kLayer, "display position");
    // Each new display is compared with every one accepted before it, so no pair in the finished
    // layout overlaps.
    for (const Layout &other : *out)
      if (overlaps(d, other)) return RefuseWith(false, kLayer, "displays overlap");
    // Summed over all displays in the layout, not limited for each one.
    pixels += long(d.width) * d.height;
    if (out->size() == kQorMaxDisplays || pixels > kQorMaxDisplayPixels)
      return RefuseWith(false, kLayer, "too many displays or pixels");
    out->push_back(d);
  } while (r.accept(','));
  // Text left after a complete display, such as the ";" in "640x480;", refuses the whole layout. A
  // trailing comma fails earlier, since a display must follow it.
  if (r.at != text.size()) return RefuseWith(false, kLayer, "layout does not read");
  return true;
}

// ---- modes

CFStringRef modeKey(int index) {
  // Indexed by the key enum below, so both must keep the same order.
  static const char *const kNames[] = {"Width",           "Height",       "Mode",
                                       "BitsPerPixel",    "BitsPerSample", "SamplesPerPixel",
                                       "RefreshRate",     "UsableForDesktopGUI", "IOFlags"};
  return QorCFStringMakeConstant(kNames[index]);
}
// Also the order of the values in makeModeDictionary. A new key goes into all three places before
// kKeyCount.
enum { kWidthKey, kHeightKey, kModeKey, kBitsPerPixelKey, kBitsPerSampleKey,
       kSamplesPerPixelKey, kRefreshRateKey, kUsableKey, kIOFlagsKey, kKeyCount };

// A 16-bit pixel holds five bits for each of three samples, which is what FinishDisplayCanvas
// packs.
int headlessBitsPerSample(int bitsPerPixel) { return bitsPerPixel == 32 ? 8 : 5; }

CFNumberRef intNumber(int value) {
  return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
}

// The caller owns the dictionary returned. 0 means that a key, a value or the dictionary itself
// could not be made.
CFDictionaryRef makeModeDictionary(const Mode &m) {
  double refresh = m.refresh;
  int flags = int(m.ioFlags);
  // The usable entry depends on size alone: 800 by 600 qualifies and 640 by 480 does not.
  CFTypeRef values[kKeyCount] = {
      intNumber(m.width),
      intNumber(m.height),
      intNumber(m.number),
      intNumber(m.bitsPerPixel),
      intNumber(m.bitsPerSample),
      intNumber(3),
      CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &refresh),
      m.width >= 800 && m.height >= 600 ? kCFBooleanTrue : kCFBooleanFalse,
      intNumber(flags)};
  CFTypeRef keys[kKeyCount];
  bool complete = true;
  for (int i = 0; i < kKeyCount; ++i) {
    keys[i] = modeKey(i);
    // One missing object spoils the dictionary, as a null key or value must not reach
    // CFDictionaryCreate.
    complete = complete && keys[i] && values[i];
  }
  CFDictionaryRef d = complete ? CFDictionaryCreate(kCFAllocatorDefault, keys, values, kKeyCount,
                                                    &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks)
                               : 0;
  // The dictionary has retained its values, so the references made above are given up here, also
  // when it was not made. The usable value is a shared constant that was not created here and so
  // is not released.
  for (int i = 0; i < kKeyCount; ++i)
    if (i != kUsableKey && values[i]) CFRelease(values[i]);
  return d;
}

// Declared ahead for makeModes, which ends by calling it.
bool makeModeObjects(Display &d);

// The standard sizes up to the native one and the native one itself, each at 32 and 16 bits per
// pixel, at the native refresh rate and at 60 Hz.
bool makeModes(Display &d, const Layout &native) {
  static const int kSizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1280, 720},
                                  {1280, 1024}, {1440, 900},  {1600, 1200}, {1920, 1080},
                                  {2560, 1440}, {3840, 2160}};
  std::vector<std::pair<int, int>> sizes;
  // Both sides must fit. A native 1366 by 768 takes 640x480, 800x600, 1024x768 and 1280x720, and
  // is then added itself because it is not in the table.
  for (auto &s : kSizes)
    if (s[0] <= native.width && s[1] <= native.height) sizes.push_back({s[0], s[1]});
  if (std::find(sizes.begin(), sizes.end(), std::make_pair(native.width, native.height)) ==
      sizes.end())
    sizes.push_back({native.width, native.height});
  // Ordered by width, then height, so the mode numbers run from the smallest size up.
  std::sort(sizes.begin(), sizes.end());
  // A second rate is added only if the native one is not 60, which avoids listing each mode twice.
  // A native 1024 by 768 at 75 Hz has three sizes, two depths and two rates, 12 modes.
  std::vector<double> rates{double(native.refresh)};
  if (native.refresh != 60) rates.push_back(60);
  for (auto [w, h] : sizes)
    for (int bits : {32, 16})
      for (double rate : rates) {
        // True for exactly one combination, since sizes and rates hold no duplicates; the display
        // starts in that mode.
        bool isDefault = w == native.width && h == native.height && bits == 32 &&
                         rate == native.refresh;
        uint32_t flags = kDisplayModeValidFlag | kDisplayModeSafeFlag |
                         (isDefault ? kDisplayModeDefaultFlag : 0);
        // The dictionary is left at 0 here and filled in by makeModeObjects.
        d.modes.push_back(
            {w, h, bits, headlessBitsPerSample(bits), rate, int(d.modes.size()) + 1, flags, 0});
        if (isDefault) d.current = d.modes.size() - 1;
      }
  return makeModeObjects(d);
}

// The dictionaries of the display's modes and the array of them all.
bool makeModeObjects(Display &d) {
  // On false the display must be thrown away: its modes still name dictionaries that have been
  // released.
  std::vector<CFTypeRef> dictionaries;
  bool made = true;
  for (Mode &m : d.modes) {
    m.dictionary = makeModeDictionary(m);
    made = made && m.dictionary;
    // Only those that were made are collected, so the loop below releases exactly what was created
    // even after a failure.
    if (m.dictionary) dictionaries.push_back(m.dictionary);
  }
  CFArrayRef array = made ? CFArrayCreate(kCFAllocatorDefault, dictionaries.data(),
                                          CFIndex(dictionaries.size()), &kCFTypeArrayCallBacks)
                          : 0;
  // The array keeps its own references. If it was not made, this frees the dictionaries.
  for (CFTypeRef dict : dictionaries) CFRelease(dict);
  if (!array) return false;
  d.modeArray = HeldRef::InPlaceOf(array);
  return true;
}

// Gives a reference to a new zeroed buffer for the mode, or 0. The display itself is not touched,
// so a caller can fail without losing its present buffer.
CFTypeRef makeFrameBuffer(const Mode &m) {
  auto fb = std::make_unique<FrameBuffer>();
  fb->width = m.width, fb->height = m.height, fb->bitsPerPixel = m.bitsPerPixel;
  // 1024 by 768 at 32 bits has rows of 4096 bytes and 3145728 bytes in all. Four bytes per pixel
  // is also the stride cairo uses for ARGB32, so the canvas can lie directly over this memory.
  fb->bytesPerRow = size_t(m.width) * size_t(m.bitsPerPixel / 8);
  fb->size = fb->bytesPerRow * size_t(m.height);
  // The nothrow form turns a lack of memory into a null pointer, which is refused below; the
  // trailing parentheses zero the buffer.
  fb->memory.reset(new (std::nothrow) uint8_t[fb->size]());
  if (!fb->memory) return RefuseWith<CFTypeRef>(0, kLayer, "no memory for a frame buffer");
  // At 32 bits drawing on the canvas changes the memory itself. At 16 bits the canvas has its own
  // pixels, which FinishDisplayCanvas converts.
  if (m.bitsPerPixel == 32)
    fb->canvas.reset(cairo_image_surface_create_for_data(fb->memory.get(), CAIRO_FORMAT_ARGB32,
                                                         m.width, m.height,
                                                         int(fb->bytesPerRow)));
  else
    fb->canvas.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m.width, m.height));
  // cairo reports failure through the surface's status and not by a null pointer.
  if (cairo_surface_status(fb->canvas.get()) != CAIRO_STATUS_SUCCESS)
    return RefuseWith<CFTypeRef>(0, kLayer, "no canvas for a frame buffer");
  // The plain pointer is taken first because fb gives up ownership in the next call; it may be
  // used only if Issue returned a reference.
  FrameBuffer *raw = fb.get();
  CFTypeRef ref = Issue(fb.release());
  if (ref) raw->entry.handOut(raw->memory.get(), raw->size, ref);
  return ref;
}

// Display i gets the first id plus i, so the layout's first entry becomes the main display. After
// a failure out holds only part of the layout.
bool buildDisplays(const std::vector<Layout> &layout, std::vector<Display> *out) {
  for (size_t i = 0; i < layout.size(); ++i) {
    Display d;
    d.id = kFirstDisplayID + CGDirectDisplayID(i);
    d.left = layout[i].left, d.top = layout[i].top;
    if (!makeModes(d, layout[i])) return false;
    CFTypeRef fb = makeFrameBuffer(d.mode());
    if (!fb) return false;
    d.frameBuffer = HeldRef::InPlaceOf(fb);
    out->push_back(std::move(d));
  }
  return true;
}

CGError configure(const char *text) {
  std::vector<Layout> layout;
  // Null and empty text both mean one main screen of the default size at 60 Hz.
  if (!text || !*text)
    layout.push_back({kQorMainScreenWidth, kQorMainScreenHeight, 60, 0, 0});
  else if (!readLayout(text, &layout))
    return kCGErrorIllegalArgument;
  // Built apart from the live set, so a layout that is refused or cannot be allocated leaves the
  // old displays in use.
  std::vector<Display> displays;
  if (!buildDisplays(layout, &displays)) return kCGErrorCannotComplete;
  DisplaySet &s = displaySet();
  s.displays = std::move(displays);
  s.configured = true;
  s.cursorHides = 0;
  // The middle of the main display: 512, 384 for 1024 by 768. The hide count and mouse movement
  // also start afresh with a new set.
  s.cursor = CGPointMake(CGFloat(layout[0].width / 2), CGFloat(layout[0].height / 2));
  s.deltaX = s.deltaY = 0;
  return kCGErrorSuccess;
}

DisplaySet &displaySet() {
  static DisplaySet s;
  return s;
}

// The configured set, configured from the environment on first use (the default when the
// variable's layout is refused).
std::vector<Display> &displays() {
  DisplaySet &s = displaySet();
  if (!s.configured) {
    // Set before configuring, so that if even the default fails the set stays empty and is not
    // tried again on each call.
    s.configured = true;
    if (configure(std::getenv("QOR_DISPLAYS")) != kCGErrorSuccess) configure(nullptr);
  }
  return s.displays;
}

// Looks up without reporting a miss. The pointer leads into the set's vector and is good only
// until the displays are replaced.
Display *find(CGDirectDisplayID id) {
  for (Display &d : displays())
    if (d.id == id) return &d;
  return nullptr;
}

// The lookup for ids that come from callers: a miss is reported and gives null.
Display *displayFor(CGDirectDisplayID id) {
  Display *d = find(id);
  if (!d) Refuse(kLayer, "no such display");
  return d;
}

// With null ids it counts every match and ignores maxDisplays. Otherwise it stops when the array
// is full and counts the ids written: three matches with room for two give 2.
template <class Match>
CGError listDisplays(CGDisplayCount maxDisplays, CGDirectDisplayID *ids, CGDisplayCount *count,
                     Match match) {
  if (!count) return RefuseWith<CGError>(kCGErrorIllegalArgument, kLayer, "no count");
  CGDisplayCount n = 0;
  for (const Display &d : displays()) {
    if (!match(d)) continue;
    if (ids) {
      if (n == maxDisplays) break;
      ids[n] = d.id;
    }
    ++n;
  }
  *count = n;
  return kCGErrorSuccess;
}

// ---- gamma

bool unitValue(float v) { return std::isfinite(v) && v >= 0 && v <= 1; }

// Reads the table at x between 0 and 1, mixing the two nearest entries linearly. In {0, 0.5, 1}, x
// = 0.25 falls at position 0.5 and gives 0.25.
float sampleTable(const std::vector<float> &t, double x) {
  if (t.empty()) return float(x);
  double at = x * double(t.size() - 1);
  size_t i = std::min(size_t(at), t.size() - 1);
  // x = 1 lands on the last entry, which has no neighbour to mix with.
  if (i + 1 == t.size()) return t[i];
  return float(t[i] + (t[i + 1] - t[i]) * (at - double(i)));
}

// A desktop display shows the transfer through its ramps before the model takes it.
CGError setGamma(Display &d, const Gamma &g) {
  if (d.desktop)
    if (CGError e = DesktopSetTransfer(d.id, g.table)) return e;
  // Formula and tables are replaced together, so reading back by formula never shows an older
  // formula beside newer tables.
  d.gamma = g;
  return kCGErrorSuccess;
}

CGError setTables(CGDirectDisplayID display, CGTableCount count, const float *const tables[3]) {
  Display *d = displayFor(display);
  if (!d) return kCGErrorIllegalArgument;
  // Two entries are the least that span the range from 0 to 1; they also keep the divisor own - 1
  // in CGGetDisplayTransferByTable above zero.
  if (count < 2 || count > kQorMaxGammaTableCount)
    return RefuseWith<CGError>(kCGErrorIllegalArgument, kLayer, "gamma table count");
  // All three tables are checked before anything is stored, so one bad value leaves the display's
  // transfer unchanged.
  for (int c = 0; c < 3; ++c) {
    if (!tables[c]) return RefuseWith<CGError>(kCGErrorIllegalArgument, kLayer, "no gamma table");
    for (CGTableCount i = 0; i < count; ++i)
      if (!unitValue(tables[c][i]))
        return RefuseWith<CGError>(kCGErrorIllegalArgument, kLayer, "gamma value");
  }
  Gamma g;
  for (int c = 0; c < 3; ++c) g.table[c].assign(tables[c], tables[c] + count);
  return setGamma(*d, g);
}

}  // namespace

// Lists the headless displays for the compositor. The canvas pointers are borrowed from the frame
// buffers and must not be kept across a mode switch or a new layout.
std::vector<DisplayCanvas> DisplayCanvases() {
  std::vector<DisplayCanvas> out;
  for (const Display &d : displays())
    if (FrameBuffer *fb = d.buffer()) out.push_back({d.id, fb->canvas.get(), d.left, d.top, d.captured});
  return out;
}

// To be called after drawing on a display's canvas, to bring the pixels into the memory callers
// see. An unknown id is passed over silently.
void FinishDisplayCanvas(CGDirectDisplayID id) {
  Display *d = find(id);
  FrameBuffer *fb = d ? d->buffer() : nullptr;
  // At 32 bits the canvas is the memory and there is nothing to convert.
  if (!fb || fb->bitsPerPixel != 16) return;
  // Lets cairo finish pending drawing before its pixels are read directly.
  cairo_surface_flush(fb->canvas.get());
  const uint8_t *from = cairo_image_surface_get_data(fb->canvas.get());
  size_t fromStride = size_t(cairo_image_surface_get_stride(fb->canvas.get()));
  for (int y = 0; y < fb->height; ++y) {
    auto *in = reinterpret_cast<const uint32_t *>(from + size_t(y) * fromStride);
    auto *out = reinterpret_cast<uint16_t *>(fb->memory.get() + size_t(y) * fb->bytesPerRow);
    for (int x = 0; x < fb->width; ++x) {
      uint32_t p = in[x];
      // Keeps the top five bits of each colour and leaves the highest bit 0. The pixel 0x00FF8040
      // has 31, 16 and 8, which pack to 0x7E08.
      out[x] = uint16_t(((p >> 19) & 0x1F) << 10 | ((p >> 11) & 0x1F) << 5 | ((p >> 3) & 0x1F));
    }
  }
}

// Changes the surface in place, so it is given copies and not a display's canvas. The surface must
// be an image with 32-bit pixels, as the rows are read as uint32_t.
void ApplyDisplayGamma(CGDirectDisplayID id, cairo_surface_t *surface) {
  Display *d = find(id);
  // Three empty tables are the identity, and the pixels can stay as they are.
  if (!d || (d->gamma.table[0].empty() && d->gamma.table[1].empty() && d->gamma.table[2].empty()))
    return;
  // Each channel has only 256 possible values, so the interpolation is done once for each and the
  // pixel loop just looks up.
  uint8_t lut[3][256];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) {
      float v = sampleTable(d->gamma.table[c], i / 255.0);
      // Rounded to the nearest level: a table value of 0.5 gives 127.5 and becomes 128.
      lut[c][i] = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    }
  cairo_surface_flush(surface);
  uint8_t *data = cairo_image_surface_get_data(surface);
  int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  size_t stride = size_t(cairo_image_surface_get_stride(surface));
  for (int y = 0; y < height; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      uint32_t p = row[x];
      // The alpha byte is carried over; only the three colours go through the tables.
      row[x] = (p & 0xFF000000u) | uint32_t(lut[0][(p >> 16) & 0xFF]) << 16 |
               uint32_t(lut[1][(p >> 8) & 0xFF]) << 8 | lut[2][p & 0xFF];
    }
  }
  // The pixels were changed behind cairo's back, so it has to be told before the surface is drawn
  // from again.
  cairo_surface_mark_dirty(surface);
}

// Replaces the previous movement and does not add to it. A value that is not finite counts as 0
// and others are held within 65535 either way.
void NoteMouseDelta(double deltaX, double deltaY) {
  DisplaySet &s = displaySet();
  auto clampDelta = [](double v) {
    return std::isfinite(v) ? CGMouseDelta(std::clamp(std::lround(v), -65535L, 65535L)) : 0;
  };
  s.deltaX = clampDelta(deltaX);
  s.deltaY = clampDelta(deltaY);
}

// An environment layout or the default answers false; only a non-empty layout accepted by
// QorConfigureDisplays sets the flag.
bool DisplaysHaveGivenLayout() {
  displays();
  return displaySet().given;
}

// Builds all the new displays before it touches the set, so a false return leaves the present ones
// in place.
bool UseDesktopDisplays(const std::vector<DesktopDisplay> &given, CGPoint cursor) {
  std::vector<Display> made;
  for (const DesktopDisplay &g : given) {
    Display d;
    d.id = g.id;
    d.desktop = true;
    d.left = g.left, d.top = g.top;
    // If the desktop prefers any modes, each of those is marked default; if it prefers none, the
    // current mode is.
    bool anyPreferred = false;
    for (const DesktopMode &m : g.modes) anyPreferred = anyPreferred || m.preferred;
    for (size_t i = 0; i < g.modes.size(); ++i) {
      const DesktopMode &m = g.modes[i];
      bool isDefault = anyPreferred ? m.preferred : i == g.current;
      d.modes.push_back({m.width, m.height, g.bitsPerPixel, g.bitsPerSample, m.refresh, m.number,
                         uint32_t(kDisplayModeValidFlag | kDisplayModeSafeFlag |
                                  (isDefault ? kDisplayModeDefaultFlag : 0)),
                         0});
    }
    // mode() indexes without a check, so an empty list or an index beyond it has to be refused
    // here.
    if (d.modes.empty() || g.current >= d.modes.size())
      return RefuseWith(false, kLayer, "desktop display without its mode");
    d.current = g.current;
    for (int c = 0; c < 3; ++c) d.gamma.table[c] = g.transfer[c];
    // The transfer shown on arrival is what a later restore goes back to.
    d.original = d.gamma;
    // A desktop display already in the set keeps its capture, transfer and original. The transfer
    // just read may be one this process has set, and taking it as the original would lose the one
    // to restore.
    for (const Display &old : displays())
      if (old.desktop && old.id == d.id) {
        d.captured = old.captured;
        d.gamma = old.gamma;
        d.original = old.original;
      }
    if (!makeModeObjects(d)) return false;
    made.push_back(std::move(d));
  }
  DisplaySet &s = displaySet();
  s.displays = std::move(made);
  // From now on QorConfigureDisplays refuses; UseHeadlessDisplays lifts that.
  s.desktop = true;
  s.cursor = cursor;
  return true;
}

void UseHeadlessDisplays() {
  DisplaySet &s = displaySet();
  s.displays.clear();
  // With configured cleared, the call below reads the environment's layout again. Captures,
  // transfers and mode choices of the old displays are gone.
  s.configured = s.given = s.desktop = false;
  displays();
}

}  // namespace qor

using qor::Display;
using qor::displayFor;

extern "C" {

// Finds the shared key string by its content, so callers can use it to look into a mode
// dictionary. An unknown name is reported and gives 0.
CFStringRef QorDisplayModeKey(const char *name) {
  if (!name) return 0;
  for (int i = 0; i < qor::kKeyCount; ++i) {
    CFStringRef key = qor::modeKey(i);
    if (key && CFStringCompare(key, QorCFStringMakeConstant(name), 0) == kCFCompareEqualTo)
      return key;
  }
  return qor::RefuseWith<CFStringRef>(0, qor::kLayer, "no such mode key", name);
}

CGError QorConfigureDisplays(const char *layout) {
  qor::displays();  // the environment's layout is not read afterwards
  // Desktop displays follow the X server's monitors, so a layout cannot replace them.
  if (qor::displaySet().desktop)
    return qor::RefuseWith<CGError>(kCGErrorInvalidOperation, qor::kLayer,
                                    "the displays are the desktop's");
  // On failure both the displays and the given flag stay as they were.
  CGError status = qor::configure(layout);
  // The default (no layout) is no layout of the caller's own: a desktop may replace it.
  if (status == kCGErrorSuccess) qor::displaySet().given = layout && *layout;
  return status;
}

CGDirectDisplayID CGMainDisplayID(void) {
  auto &all = qor::displays();
  // The first display in the set is the main one; 0 means that none could be made.
  return all.empty() ? 0 : all.front().id;
}

CGError CGGetActiveDisplayList(CGDisplayCount maxDisplays, CGDirectDisplayID *ids,
                               CGDisplayCount *count) {
  return qor::listDisplays(maxDisplays, ids, count, [](const Display &) { return true; });
}

CGError CGGetOnlineDisplayList(CGDisplayCount maxDisplays, CGDirectDisplayID *ids,
                               CGDisplayCount *count) {
  // No display here is online without being active, so the two lists are the same.
  return CGGetActiveDisplayList(maxDisplays, ids, count);
}

CGError CGGetDisplaysWithPoint(CGPoint point, CGDisplayCount maxDisplays, CGDirectDisplayID *ids,
                               CGDisplayCount *count) {
  return qor::listDisplays(maxDisplays, ids, count, [&](const Display &d) {
    // The left and top edges belong to a display, the right and bottom ones do not: x = 1280 is on
    // the neighbour of a display spanning 0 to 1280, and never on both.
    CGRect b = d.bounds();
    return point.x >= b.origin.x && point.x < b.origin.x + b.size.width &&
           point.y >= b.origin.y && point.y < b.origin.y + b.size.height;
  });
}

CGError CGGetDisplaysWithRect(CGRect rect, CGDisplayCount maxDisplays, CGDirectDisplayID *ids,
                              CGDisplayCount *count) {
  // A rectangle with a negative width or height is turned into the same area with positive ones,
  // which the comparisons below need.
  CGRect r = CGRectStandardize(rect);
  return qor::listDisplays(maxDisplays, ids, count, [&](const Display &d) {
    CGRect b = d.bounds();
    // Touching an edge does not count, and a rectangle without area matches no display.
    return r.origin.x < b.origin.x + b.size.width && b.origin.x < r.origin.x + r.size.width &&
           r.origin.y < b.origin.y + b.size.height && b.origin.y < r.origin.y + r.size.height &&
           r.size.width > 0 && r.size.height > 0;
  });
}

CGRect CGDisplayBounds(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  return d ? d->bounds() : CGRectZero;
}

size_t CGDisplayPixelsWide(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  return d ? size_t(d->mode().width) : 0;
}

size_t CGDisplayPixelsHigh(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  return d ? size_t(d->mode().height) : 0;
}

size_t CGDisplayBitsPerPixel(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  return d ? size_t(d->mode().bitsPerPixel) : 0;
}

size_t CGDisplayBitsPerSample(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  return d ? size_t(d->mode().bitsPerSample) : 0;
}

size_t CGDisplaySamplesPerPixel(CGDirectDisplayID display) {
  return displayFor(display) ? 3 : 0;
}

size_t CGDisplayBytesPerRow(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  // Worked out from the mode, so it also answers for a desktop display; for a headless one it
  // equals the frame buffer's bytesPerRow.
  return d ? size_t(d->mode().width) * size_t(d->mode().bitsPerPixel / 8) : 0;
}

CFArrayRef CGDisplayAvailableModes(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  // The display keeps the array. A caller that needs it beyond a change of the display set has to
  // retain it.
  return d ? CFArrayRef(d->modeArray.get()) : 0;
}

CFDictionaryRef CGDisplayCurrentMode(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  return d ? d->mode().dictionary : 0;
}

// Considers modes at least as large as asked, preferring the right depth, then the smallest area,
// then the closest refresh rate.
CFDictionaryRef CGDisplayBestModeForParametersAndRefreshRate(CGDirectDisplayID display,
                                                             size_t bitsPerPixel, size_t width,
                                                             size_t height,
                                                             CGRefreshRate refreshRate,
                                                             boolean_t *exactMatch) {
  // Cleared first, so every early return, and the fallback to the current mode, reports no exact
  // match.
  if (exactMatch) *exactMatch = 0;
  Display *d = displayFor(display);
  if (!d) return 0;
  const qor::Mode *best = nullptr;
  auto depthRank = [&](const qor::Mode &m) {
    // The exact depth ranks first, a deeper one next and a shallower one last.
    return size_t(m.bitsPerPixel) == bitsPerPixel ? 0 : size_t(m.bitsPerPixel) > bitsPerPixel ? 1 : 2;
  };
  // Depth outweighs size: asked for 16 bits at 900 by 700, a 1024 by 768 mode at 16 bits beats one
  // at 32. Equal candidates keep the earlier mode in the list.
  auto better = [&](const qor::Mode &a, const qor::Mode &b) {
    if (depthRank(a) != depthRank(b)) return depthRank(a) < depthRank(b);
    long areaA = long(a.width) * a.height, areaB = long(b.width) * b.height;
    if (areaA != areaB) return areaA < areaB;
    return std::fabs(a.refresh - refreshRate) < std::fabs(b.refresh - refreshRate);
  };
  for (const qor::Mode &m : d->modes)
    if (size_t(m.width) >= width && size_t(m.height) >= height && (!best || better(m, *best)))
      best = &m;
  // Nothing is large enough, so the caller gets the mode already in use.
  if (!best) return d->mode().dictionary;
  if (exactMatch)
    *exactMatch = size_t(best->width) == width && size_t(best->height) == height &&
                  size_t(best->bitsPerPixel) == bitsPerPixel && best->refresh == refreshRate;
  return best->dictionary;
}

CFDictionaryRef CGDisplayBestModeForParameters(CGDirectDisplayID display, size_t bitsPerPixel,
                                               size_t width, size_t height,
                                               boolean_t *exactMatch) {
  Display *d = displayFor(display);
  if (!d) {
    if (exactMatch) *exactMatch = 0;
    return 0;
  }
  // Uses the present refresh rate as the wish, so exactMatch also requires a mode that keeps it.
  return CGDisplayBestModeForParametersAndRefreshRate(display, bitsPerPixel, width, height,
                                                      d->mode().refresh, exactMatch);
}

CGError CGDisplaySwitchToMode(CGDirectDisplayID display, CFDictionaryRef mode) {
  Display *d = displayFor(display);
  if (!d) return kCGErrorIllegalArgument;
  if (CFGetTypeID(mode) != CFDictionaryGetTypeID())
    return qor::RefuseWith<CGError>(kCGErrorIllegalArgument, qor::kLayer, "no mode dictionary");
  // False for a missing key or a value that is no number, which lets the checks below refuse an
  // incomplete dictionary before any mode is compared.
  auto intValue = [&](int key, int *value) {
    CFTypeRef v = CFDictionaryGetValue(mode, qor::modeKey(key));
    return v && CFGetTypeID(v) == CFNumberGetTypeID() &&
           CFNumberGetValue(CFNumberRef(v), kCFNumberSInt32Type, value);
  };
  int number = 0, width = 0, height = 0, bits = 0;
  if (!intValue(qor::kModeKey, &number) || !intValue(qor::kWidthKey, &width) ||
      !intValue(qor::kHeightKey, &height) || !intValue(qor::kBitsPerPixelKey, &bits))
    return qor::RefuseWith<CGError>(kCGErrorIllegalArgument, qor::kLayer, "mode dictionary");
  for (size_t i = 0; i < d->modes.size(); ++i) {
    const qor::Mode &m = d->modes[i];
    // Compared by content, so a copy of a mode dictionary works too. The size and depth must agree
    // with the number, which keeps a dictionary of another display from selecting a mode by number
    // alone.
    if (m.number != number || m.width != width || m.height != height || m.bitsPerPixel != bits)
      continue;
    if (d->desktop) {
      // Sent even for the current mode: the X server's may have changed since its notice came.
      if (CGError e = qor::DesktopSwitchMode(display, number)) return e;
      d->current = i;
      return kCGErrorSuccess;
    }
    // A headless display already in the mode keeps its frame buffer and what is drawn in it.
    if (i == d->current) return kCGErrorSuccess;
    // The new buffer is made first; if that fails the display stays in its old mode with its old
    // buffer.
    CFTypeRef fb = qor::makeFrameBuffer(m);
    if (!fb) return kCGErrorCannotComplete;
    // The display lets go of the old buffer here, and addresses handed out earlier do not lead to
    // the new one. Callers ask for the base address again after a switch.
    d->frameBuffer = qor::HeldRef::InPlaceOf(fb);
    d->current = i;
    return kCGErrorSuccess;
  }
  return qor::RefuseWith<CGError>(kCGErrorIllegalArgument, qor::kLayer, "not a mode of display");
}

namespace qor {
namespace {
CGError setCaptured(Display &d, bool captured) {
  // The X server is asked only when the state changes, so capturing twice sends one request.
  // Captures are not counted: a single release ends them.
  if (d.desktop && d.captured != captured)
    if (CGError e = DesktopSetCaptured(d.id, captured)) return e;
  d.captured = captured;
  return kCGErrorSuccess;
}
}  // namespace
}  // namespace qor

CGError CGDisplayCapture(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  return d ? qor::setCaptured(*d, true) : kCGErrorIllegalArgument;
}

CGError CGDisplayRelease(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  return d ? qor::setCaptured(*d, false) : kCGErrorIllegalArgument;
}

CGError CGCaptureAllDisplays(void) {
  CGError status = kCGErrorSuccess;
  for (Display &d : qor::displays())
    if (CGError e = qor::setCaptured(d, true); e && !status) status = e;
  return status;
}

CGError CGReleaseAllDisplays(void) {
  CGError status = kCGErrorSuccess;
  for (Display &d : qor::displays())
    if (CGError e = qor::setCaptured(d, false); e && !status) status = e;
  return status;
}

boolean_t CGDisplayIsCaptured(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  return d && d->captured;
}

int32_t CGShieldingWindowLevel(void) { return CGWindowLevelForKey(kCGMaximumWindowLevelKey); }

void *CGDisplayBaseAddress(CGDirectDisplayID display) {
  return CGDisplayAddressForPosition(display, 0, 0);
}

void *CGDisplayAddressForPosition(CGDirectDisplayID display, int32_t x, int32_t y) {
  Display *d = displayFor(display);
  if (!d) return nullptr;
  if (d->desktop) return qor::RefuseWith<void *>(nullptr, qor::kLayer, "no frame buffer on X11");
  qor::FrameBuffer *fb = d->buffer();
  // Checked against the buffer, whose size is that of the current mode. Valid x runs from 0 to
  // width - 1, and y likewise.
  if (!fb || x < 0 || y < 0 || x >= fb->width || y >= fb->height)
    return qor::RefuseWith<void *>(nullptr, qor::kLayer, "position outside the display");
  // Composes the windows first, so the memory behind the address shows the present screen.
  QorCompositeScreen();
  // At 1024 wide and 32 bits, position 10, 2 lies 2 * 4096 + 10 * 4 = 8232 bytes in.
  return fb->memory.get() + size_t(y) * fb->bytesPerRow + size_t(x) * size_t(fb->bitsPerPixel / 8);
}

CGError CGDisplayHideCursor(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  if (!d) return kCGErrorIllegalArgument;
  // Only the step from 0 to 1 reaches the desktop; further hides just raise the count, and as many
  // shows are needed to undo them.
  if (qor::displaySet().cursorHides++ == 0 && d->desktop) qor::DesktopSetCursorVisible(false);
  return kCGErrorSuccess;
}

CGError CGDisplayShowCursor(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  if (!d) return kCGErrorIllegalArgument;
  int &hides = qor::displaySet().cursorHides;
  // A show without a matching hide is ignored, so the count never falls below 0. The cursor
  // returns when the last hide is undone.
  if (hides > 0 && --hides == 0 && d->desktop) qor::DesktopSetCursorVisible(true);
  return kCGErrorSuccess;
}

boolean_t CGCursorIsVisible(void) { return qor::displaySet().cursorHides == 0; }

CGError CGDisplayMoveCursorToPoint(CGDirectDisplayID display, CGPoint point) {
  Display *d = displayFor(display);
  if (!d) return kCGErrorIllegalArgument;
  // Refused before the clamp, which cannot bring a NaN into range.
  if (!std::isfinite(point.x) || !std::isfinite(point.y))
    return qor::RefuseWith<CGError>(kCGErrorIllegalArgument, qor::kLayer, "cursor point");
  // The point is relative to the display and is held on it. On a display 1024 wide at left 1280, x
  // = 2000 becomes 1023 and the global position 2303.
  CGFloat x = std::clamp(point.x, CGFloat(0), CGFloat(d->mode().width - 1));
  CGFloat y = std::clamp(point.y, CGFloat(0), CGFloat(d->mode().height - 1));
  CGPoint global = CGPointMake(CGFloat(d->left) + x, CGFloat(d->top) + y);
  if (d->desktop)
    if (CGError e = qor::DesktopWarpPointer(global)) return e;
  qor::displaySet().cursor = global;
  return kCGErrorSuccess;
}

CGPoint QorCursorLocation(void) {
  // Builds the set if need be, so that the first answer is the middle of the main display and not
  // 0, 0.
  qor::displays();
  return qor::displaySet().cursor;
}

void CGGetLastMouseDelta(CGMouseDelta *deltaX, CGMouseDelta *deltaY) {
  // Reading does not clear the movement; it stays until NoteMouseDelta gives the next. Either
  // pointer may be null.
  if (deltaX) *deltaX = qor::displaySet().deltaX;
  if (deltaY) *deltaY = qor::displaySet().deltaY;
}

boolean_t CGDisplayCanSetPalette(CGDirectDisplayID display) {
  // Called only so that an unknown id is reported; the answer is the same for every display.
  displayFor(display);
  return 0;
}

namespace {
// The beam is computed from the time and the mode alone, for desktop displays as well; no hardware
// is asked.
struct Beam {
  double period;        // seconds per frame
  uint32_t lines;       // the visible lines and the vertical blank
  double intoFrame;     // seconds since the frame began
};
Beam beamOf(const Display &d) {
  Beam b;
  b.period = 1.0 / (d.mode().refresh > 0 ? d.mode().refresh : qor::kNominalRefresh);
  // The blank adds a twenty-fourth of the height and at least one line: 768 visible lines get 32
  // more, 800 in all.
  b.lines = uint32_t(d.mode().height) + std::max(1u, uint32_t(d.mode().height) / 24);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                 qor::displaySet().clockStart).count();
  // The remainder after whole frames, so it is at least 0 and less than period.
  b.intoFrame = std::fmod(elapsed, b.period);
  return b;
}
uint32_t lineOf(const Beam &b) {
  return std::min(b.lines - 1, uint32_t(b.intoFrame / b.period * b.lines));
}
}  // namespace

uint32_t CGDisplayBeamPosition(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  return d ? lineOf(beamOf(*d)) : 0;
}

CGError CGDisplayWaitForBeamPositionOutsideLines(CGDirectDisplayID display, uint32_t upperScanLine,
                                                 uint32_t lowerScanLine) {
  Display *d = displayFor(display);
  if (!d) return kCGErrorIllegalArgument;
  Beam b = beamOf(*d);
  // A range that covers the whole frame is refused, for the beam would never be outside it.
  if (upperScanLine > lowerScanLine || (upperScanLine == 0 && lowerScanLine >= b.lines - 1))
    return qor::RefuseWith<CGError>(kCGErrorIllegalArgument, qor::kLayer, "beam lines");
  uint32_t line = lineOf(b);
  // Lines in the vertical blank count as outside too, unless the range reaches into them.
  if (line < upperScanLine || line > lowerScanLine) return kCGErrorSuccess;
  // The beam leaves the lines when it reaches the line after them (or the next frame's start).
  double leaves = lowerScanLine + 1 >= b.lines ? b.period
                                               : double(lowerScanLine + 1) / b.lines * b.period;
  // With 800 lines at 60 Hz and 399 as the lower line, the beam leaves after 8.33 ms; if 4.17 ms
  // of the frame have passed, the sleep lasts about 4.16 ms.
  std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, leaves - b.intoFrame)));
  return kCGErrorSuccess;
}

CGError CGSetDisplayTransferByFormula(CGDirectDisplayID display, CGGammaValue redMin,
                                      CGGammaValue redMax, CGGammaValue redGamma,
                                      CGGammaValue greenMin, CGGammaValue greenMax,
                                      CGGammaValue greenGamma, CGGammaValue blueMin,
                                      CGGammaValue blueMax, CGGammaValue blueGamma) {
  Display *d = displayFor(display);
  if (!d) return kCGErrorIllegalArgument;
  const float f[9] = {redMin,  redMax,  redGamma,  greenMin, greenMax,
                      greenGamma, blueMin, blueMax, blueGamma};
  // The minimum and maximum must lie in 0 to 1 and the exponent above 0. A maximum below the
  // minimum is allowed and gives a falling curve.
  for (int c = 0; c < 3; ++c)
    if (!qor::unitValue(f[3 * c]) || !qor::unitValue(f[3 * c + 1]) ||
        !std::isfinite(f[3 * c + 2]) || f[3 * c + 2] <= 0)
      return qor::RefuseWith<CGError>(kCGErrorIllegalArgument, qor::kLayer, "gamma formula");
  qor::Gamma g;
  for (int c = 0; c < 3; ++c) {
    std::vector<float> &t = g.table[c];
    t.resize(qor::kFormulaSamples);
    // Entry i is min + (max - min) * (i / 255) ^ gamma. With 0, 1 and 2, entry 51 is 0.2 squared,
    // 0.04.
    for (size_t i = 0; i < t.size(); ++i)
      t[i] = f[3 * c] + (f[3 * c + 1] - f[3 * c]) *
                            std::pow(float(i) / float(t.size() - 1), f[3 * c + 2]);
  }
  // Kept beside the tables so that the nine values can be read back as they were given.
  std::copy_n(f, 9, g.formula);
  return qor::setGamma(*d, g);
}

CGError CGGetDisplayTransferByFormula(CGDirectDisplayID display, CGGammaValue *redMin,
                                      CGGammaValue *redMax, CGGammaValue *redGamma,
                                      CGGammaValue *greenMin, CGGammaValue *greenMax,
                                      CGGammaValue *greenGamma, CGGammaValue *blueMin,
                                      CGGammaValue *blueMax, CGGammaValue *blueGamma) {
  Display *d = displayFor(display);
  if (!d) return kCGErrorIllegalArgument;
  CGGammaValue *out[9] = {redMin,  redMax,  redGamma,  greenMin, greenMax,
                          greenGamma, blueMin, blueMax, blueGamma};
  // All nine pointers are tested before the first is written, so a refused call changes none of
  // the caller's variables.
  for (CGGammaValue *p : out)
    if (!p) return qor::RefuseWith<CGError>(kCGErrorIllegalArgument, qor::kLayer, "no result");
  // After a transfer set by tables these are the identity's 0, 1, 1 for each colour, whatever the
  // tables hold.
  for (int i = 0; i < 9; ++i) *out[i] = d->gamma.formula[i];
  return kCGErrorSuccess;
}

CGError CGSetDisplayTransferByTable(CGDirectDisplayID display, CGTableCount count,
                                    const CGGammaValue *red, const CGGammaValue *green,
                                    const CGGammaValue *blue) {
  const float *tables[3] = {red, green, blue};
  return qor::setTables(display, count, tables);
}

CGError CGSetDisplayTransferByByteTable(CGDirectDisplayID display, CGTableCount count,
                                        const CGByteValue *red, const CGByteValue *green,
                                        const CGByteValue *blue) {
  // Has to come before the copy, which reads count bytes through each pointer. A count below 2 is
  // left for setTables to refuse.
  if (!red || !green || !blue || count > kQorMaxGammaTableCount)
    return qor::RefuseWith<CGError>(kCGErrorIllegalArgument, qor::kLayer, "byte gamma table");
  std::vector<float> values[3];
  const CGByteValue *bytes[3] = {red, green, blue};
  // Bytes 0 to 255 become 0 to 1, so the values always pass the range check in setTables.
  for (int c = 0; c < 3; ++c)
    for (CGTableCount i = 0; i < count; ++i) values[c].push_back(bytes[c][i] / 255.0f);
  const float *tables[3] = {values[0].data(), values[1].data(), values[2].data()};
  return qor::setTables(display, count, tables);
}

CGError CGGetDisplayTransferByTable(CGDirectDisplayID display, CGTableCount capacity,
                                    CGGammaValue *red, CGGammaValue *green, CGGammaValue *blue,
                                    CGTableCount *count) {
  // Cleared ahead of the checks, so a refused call reports no entries.
  if (count) *count = 0;
  Display *d = displayFor(display);
  if (!d) return kCGErrorIllegalArgument;
  // The tables may be null if capacity is 0; the call then succeeds with a count of 0.
  if (!count || (capacity > 0 && (!red || !green || !blue)))
    return qor::RefuseWith<CGError>(kCGErrorIllegalArgument, qor::kLayer, "no table");
  CGGammaValue *out[3] = {red, green, blue};
  // A desktop display answers what its ramps hold (another client may have changed them).
  std::vector<float> ramps[3];
  const std::vector<float> *tables = d->gamma.table;
  // If the ramps cannot be read, the model's own tables answer instead.
  if (d->desktop && qor::DesktopReadTransfer(display, ramps)) tables = ramps;
  // The red table's length stands for all three. An identity has no table and is answered as 256
  // evenly rising entries.
  size_t own = tables[0].empty() ? qor::kFormulaSamples : tables[0].size();
  size_t n = std::min(size_t(capacity), own);
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < n; ++i) {
      // With less room than entries, the samples are spread over the whole curve instead of
      // cutting it off: a capacity of 3 reads at 0, 0.5 and 1. A capacity of 1 reads at 0.
      double x = n == own ? double(i) / double(own - 1) : n > 1 ? double(i) / double(n - 1) : 0;
      out[c][i] = qor::sampleTable(tables[c], x);
    }
  *count = CGTableCount(n);
  return kCGErrorSuccess;
}

void CGDisplayRestoreColorSyncSettings(void) {
  bool desktop = false;
  for (Display &d : qor::displays()) {
    // Every display goes back in the model, and one call below then restores the desktop's own
    // ramps for all of them.
    d.gamma = d.original;
    desktop = desktop || d.desktop;
  }
  if (desktop) qor::DesktopRestoreTransfers();
}

// Makes a picture of the display as it looks with its gamma applied, or gives 0. Desktop pixels
// come from a snapshot and headless ones from the composed canvas.
uint32_t QorCopyDisplayImage(CGDirectDisplayID display) {
  Display *d = displayFor(display);
  if (d && d->desktop) {
    qor::SurfaceHolder shown(
        qor::DesktopSnapshot(d->left, d->top, d->mode().width, d->mode().height));
    if (!shown) return 0;
    qor::ApplyDisplayGamma(display, shown.get());
    return qor::GWorldOfSurface(shown.get());
  }
  qor::FrameBuffer *fb = d ? d->buffer() : nullptr;
  if (!fb) return 0;
  QorCompositeScreen();
  // A separate surface, because the gamma changes pixels in place and must not reach the frame
  // buffer. At 16 bits the copy is taken from the 32-bit canvas and so keeps its full colour.
  qor::SurfaceHolder copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, fb->width, fb->height));
  if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS) return 0;
  {
    // The inner block ends the drawing context before the copy's pixels are read and changed
    // directly.
    qor::CairoHolder cr(cairo_create(copy.get()));
    cairo_set_source_surface(cr.get(), fb->canvas.get(), 0, 0);
    // Copies the pixels with their alpha as they are, where the default operator would blend them
    // over the empty surface.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
  }
  cairo_surface_flush(copy.get());
  qor::ApplyDisplayGamma(display, copy.get());
  return qor::GWorldOfSurface(copy.get());
}

}  // extern "C"
