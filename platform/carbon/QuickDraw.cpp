#include "carbon/QuickDraw.h"

#include <cstdlib>
#include <cstring>

#include "carbon/CarbonTypes.h"
#include "corefoundation/BufferRegistry.h"
#include "corefoundation/Holders.h"
#include "corefoundation/Refuse.h"
#include "quartz/PixelLayoutInternal.h"

namespace qor {
namespace {

class GWorld;

class PixMap : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypePixMap;
  explicit PixMap(GWorld *owner) : RefObject(kType), owner(owner) {}
  const char *typeName() const override { return "PixMap"; }
  GWorld *owner;
  int lockCount = 0;
};

class GWorld : public GrafPort {
 public:
  static constexpr CFTypeID kType = kTypeGWorld;
  GWorld() : GrafPort(kType) {}
  ~GWorld() override {
    // A pixel map host code retained outlives its world: it then names none.
    if (PixMap *pixMap = LookupAs<PixMap>(pixMapRef)) pixMap->owner = nullptr;
    Unhold(pixMapRef);
  }
  const char *typeName() const override { return "GWorld"; }
  Rect portBounds() const override { return bounds; }

  Rect bounds{};
  int depth = 0;
  int width = 0, height = 0;
  size_t rowBytes = 0;
  Holder<unsigned char, FreeMemory> pixels;
  // 32 and 16 bits are layouts of the pixel table; 8 and 1 bit are indexed.
  bool direct = false;
  PixelLayout layout{};
  PixMapHandle pixMapRef = 0;
  // After pixels, so that the pixels leave the registry before they are freed.
  BufferRegistration pixelsEntry;
};

PixMap *lookupPixMap(PixMapHandle pm) {
  PixMap *p = LookupAs<PixMap>(pm);
  return p && p->owner ? p : nullptr;
}

struct CurrentPort {
  CGrafPtr port = 0;
  GDHandle device = 0;
};
CurrentPort &currentPort() {
  static CurrentPort current;
  return current;
}

// The standard 8-bit system palette: the 6x6x6 cube from white down (skipping black), then
// ten-step ramps of red, green, blue and grey without the cube's levels, then black.
UInt32 paletteColor(int index) {
  if (index < 215) {
    unsigned r = 5 - index / 36, g = 5 - (index / 6) % 6, b = 5 - index % 6;
    return (r * 0x33) << 16 | (g * 0x33) << 8 | (b * 0x33);
  }
  if (index == 255) return 0;
  static const unsigned kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
  int ramp = (index - 215) / 10;
  unsigned level = kRamp[(index - 215) % 10];
  switch (ramp) {
    case 0:
      return level << 16;
    case 1:
      return level << 8;
    case 2:
      return level;
    default:
      return level << 16 | level << 8 | level;
  }
}

int nearestPaletteIndex(UInt32 rgb) {
  int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 256; ++i) {
    UInt32 c = paletteColor(i);
    long dr = r - int((c >> 16) & 0xFF), dg = g - int((c >> 8) & 0xFF), db = b - int(c & 0xFF);
    long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
      if (d == 0) break;
    }
  }
  return best;
}

// Direct depths as the pixel table describes them: big-endian A, R, G, B bytes, and x1r5g5b5.
bool describeDepth(int depth, PixelLayout *out) {
  if (depth == 32)
    return DescribePixelLayout(8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedFirst, out);
  if (depth == 16)
    return DescribePixelLayout(5, 16, kCGColorSpaceModelRGB, kCGImageAlphaNoneSkipFirst, out);
  return false;
}

unsigned char *pixelRow(GWorld *g, SInt32 x, SInt32 y) {
  if (x < 0 || y < 0 || x >= g->width || y >= g->height) return nullptr;
  return g->pixels.get() + size_t(y) * g->rowBytes;
}

}  // namespace

GrafPort *LookupPort(CGrafPtr port) { return dynamic_cast<GrafPort *>(Lookup(port)); }

}  // namespace qor

using qor::GWorld;
using qor::LookupAs;

extern "C" {

QDErr NewGWorld(GWorldPtr *offscreen, SInt16 pixelDepth, const Rect *bounds, CTabHandle, GDHandle,
                GWorldFlags) {
  if (!offscreen) return qor::RefuseWith<QDErr>(paramErr, "quickdraw", "paramErr");
  *offscreen = 0;
  if (!bounds) return qor::RefuseWith<QDErr>(paramErr, "quickdraw", "paramErr");
  if (pixelDepth != 1 && pixelDepth != 8 && pixelDepth != 16 && pixelDepth != 32)
    return qor::RefuseWith<QDErr>(cDepthErr, "quickdraw", "cDepthErr");
  long width = long(bounds->right) - bounds->left, height = long(bounds->bottom) - bounds->top;
  if (width <= 0 || height <= 0) return qor::RefuseWith<QDErr>(paramErr, "quickdraw", "paramErr");
  if (width * height > long(kQorMaxGWorldPixels))
    return qor::RefuseWith<QDErr>(memFullErr, "quickdraw", "memFullErr");
  size_t rowBytes = ((size_t(width) * pixelDepth + 31) / 32) * 4;
  auto g = std::make_unique<GWorld>();
  g->pixels.reset(static_cast<unsigned char *>(std::calloc(size_t(height), rowBytes)));
  if (!g->pixels) return qor::RefuseWith<QDErr>(memFullErr, "quickdraw", "memFullErr");
  g->bounds = *bounds;
  g->depth = pixelDepth;
  g->width = int(width);
  g->height = int(height);
  g->rowBytes = rowBytes;
  g->direct = qor::describeDepth(pixelDepth, &g->layout);
  GWorld *world = g.get();
  qor::CFHolder ref(qor::Issue(std::move(g)));
  if (!ref) return qor::RefuseWith<QDErr>(memFullErr, "quickdraw", "memFullErr");
  world->pixMapRef = qor::HoldInPlaceOf(qor::Make<qor::PixMap>(world));
  if (!world->pixMapRef) return qor::RefuseWith<QDErr>(memFullErr, "quickdraw", "memFullErr");
  world->pixelsEntry.handOut(world->pixels.get(), size_t(height) * rowBytes, ref.get());
  *offscreen = ref.release();
  return noErr;
}

void DisposeGWorld(GWorldPtr offscreen) {
  if (!LookupAs<GWorld>(offscreen)) return;
  CGrafPtr port;
  GDHandle device;
  GetGWorld(&port, &device);
  if (port == offscreen) SetGWorld(0, 0);
  CFRelease(offscreen);
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreen) {
  GWorld *g = LookupAs<GWorld>(offscreen);
  return g && qor::lookupPixMap(g->pixMapRef) ? g->pixMapRef : 0;
}

Boolean LockPixels(PixMapHandle pm) {
  qor::PixMap *p = qor::lookupPixMap(pm);
  if (!p) return false;
  ++p->lockCount;
  return true;
}

void UnlockPixels(PixMapHandle pm) {
  qor::PixMap *p = qor::lookupPixMap(pm);
  if (p && p->lockCount > 0) --p->lockCount;
}

Ptr GetPixBaseAddr(PixMapHandle pm) {
  qor::PixMap *p = qor::lookupPixMap(pm);
  return p ? reinterpret_cast<Ptr>(p->owner->pixels.get()) : nullptr;
}

SInt32 GetPixRowBytes(PixMapHandle pm) {
  qor::PixMap *p = qor::lookupPixMap(pm);
  return p ? SInt32(p->owner->rowBytes) : 0;
}

SInt16 GetPixDepth(PixMapHandle pm) {
  qor::PixMap *p = qor::lookupPixMap(pm);
  return p ? SInt16(p->owner->depth) : 0;
}

Rect *GetPixBounds(PixMapHandle pm, Rect *bounds) {
  if (!bounds) return nullptr;
  qor::PixMap *p = qor::lookupPixMap(pm);
  *bounds = p ? p->owner->bounds : Rect{};
  return bounds;
}

Rect *GetPortBounds(CGrafPtr port, Rect *bounds) {
  if (!bounds) return nullptr;
  qor::GrafPort *p = qor::LookupPort(port);
  *bounds = p ? p->portBounds() : Rect{};
  return bounds;
}

void GetGWorld(CGrafPtr *port, GDHandle *gdh) {
  qor::CurrentPort &current = qor::currentPort();
  bool alive = qor::LookupPort(current.port) != nullptr;
  if (port) *port = alive ? current.port : 0;
  if (gdh) *gdh = alive ? current.device : 0;
}

void SetGWorld(CGrafPtr port, GDHandle gdh) {
  qor::CurrentPort &current = qor::currentPort();
  bool known = qor::LookupPort(port) != nullptr;
  current.port = known ? port : 0;
  current.device = known ? gdh : 0;
}

Boolean QorGetPixelARGB(GWorldPtr offscreen, SInt32 x, SInt32 y, UInt32 *argb) {
  GWorld *g = LookupAs<GWorld>(offscreen);
  unsigned char *row = g ? qor::pixelRow(g, x, y) : nullptr;
  if (!row || !argb) return false;
  if (g->direct)
    *argb = qor::ImportPixel(g->layout, row + size_t(x) * size_t(g->layout.bytesPerPixel));
  else if (g->depth == 8)
    *argb = 0xFF000000u | qor::paletteColor(row[x]);
  else
    *argb = (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFF000000u : 0xFFFFFFFFu;
  return true;
}

Boolean QorSetPixelARGB(GWorldPtr offscreen, SInt32 x, SInt32 y, UInt32 argb) {
  GWorld *g = LookupAs<GWorld>(offscreen);
  unsigned char *row = g ? qor::pixelRow(g, x, y) : nullptr;
  if (!row) return false;
  if (g->direct) {
    qor::ExportPixel(g->layout, argb, row + size_t(x) * size_t(g->layout.bytesPerPixel));
  } else if (g->depth == 8) {
    row[x] = UInt8(qor::nearestPaletteIndex(argb));
  } else {
    unsigned r = (argb >> 16) & 0xFF, gr = (argb >> 8) & 0xFF, b = argb & 0xFF;
    bool black = (299 * r + 587 * gr + 114 * b) < 128 * 1000;
    unsigned char bit = 0x80 >> (x % 8);
    row[x / 8] = black ? row[x / 8] | bit : row[x / 8] & ~bit;
  }
  return true;
}

void QorPaletteColor(UInt8 index, UInt32 *rgb) {
  if (rgb) *rgb = qor::paletteColor(index);
}

}  // extern "C"
