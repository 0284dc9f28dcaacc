// The host's Picture and Graphics classes. A picture is either a QuickDraw offscreen of depth 32,
// 16, 8 or 1 (description type 4), or a recorded picture (depth 0, description type 1) that keeps
// the list of drawing operations made on it and is rasterised when read. Each may carry a mask
// picture: black opaque, white transparent.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "HostServices.h"
#include "quartz/PixelLayout.h"

namespace qorrt {

namespace {

enum : int32_t { kOffscreen = 0, kRecorded = 1 };
enum : int32_t { kOffscreenDescription = 4, kRecordedDescription = 1 };

struct DrawOp {
  enum Kind { Fill, SetPixel, Draw } kind;
  int32_t x, y, w, h;
  uint32_t color;
  void *picture;  // Draw: the source, held with a reference
  int32_t sx, sy, sw, sh;
};

struct PictureData {
  int32_t kind;
  int32_t width, height, depth;
  GWorldPtr world;  // the offscreen; for recorded pictures the rasterised cache (or 0)
  uint8_t ownsWorld;
  uint8_t cacheValid;
  uint8_t alphaIsCoverage;  // a snapshot of a recorded picture: alpha 0 where nothing was drawn
  int32_t locks;
  void *mask;                // a Picture, held
  std::vector<DrawOp> *ops;  // recorded pictures
  uint32_t foreColor;        // the pen of every Graphics drawing into this picture
};

// Each Graphics object is a view of its picture (every read of Picture.Graphics makes one); the
// drawing state lives in the picture, so that all views share it.
struct GraphicsData {
  void *picture;  // held
};

const Class *pictureClass() { return hostClasses().picture; }
const Class *graphicsClass() { return hostClasses().graphics; }
PictureData *pictureOf(void *o) { return hostData<PictureData>(o, pictureClass()); }
GraphicsData *graphicsOf(void *o) { return hostData<GraphicsData>(o, graphicsClass()); }

GWorldPtr makeWorld(int32_t width, int32_t height, int32_t depth) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return 0;
  Rect bounds{0, 0, SInt16(height), SInt16(width)};
  GWorldPtr world = 0;
  if (NewGWorld(&world, SInt16(depth), &bounds, 0, 0, 0) != noErr) return 0;
  return world;
}

void replay(PictureData *p, GWorldPtr target);

// The offscreen holding a picture's pixels: its own, or a recorded picture's cache.
GWorldPtr pixelsOf(PictureData *p) {
  if (p->kind == kOffscreen) return p->world;
  if (!p->cacheValid) {
    if (p->world) DisposeGWorld(p->world);
    p->world = makeWorld(p->width, p->height, 32);
    p->cacheValid = 1;  // before replaying, so that a picture reached again is read as it stands
    if (p->world) replay(p, p->world);
  }
  return p->world;
}

// Pixels in the platform's pixel-layout table: ARGB words in the machine's order, premultiplied as
// offscreens give them or straight as host code sees colours, and the RGBA bytes of a PNG row.
constexpr QorPixelFormat kPremultipliedARGB = {
    8, 32, kCGColorSpaceModelRGB, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host};
constexpr QorPixelFormat kStraightARGB = {8, 32, kCGColorSpaceModelRGB,
                                          kCGImageAlphaFirst | kCGBitmapByteOrder32Host};
constexpr QorPixelFormat kPNGRow = {8, 32, kCGColorSpaceModelRGB, kCGImageAlphaLast};

uint32_t unpremultiply(uint32_t argb) {
  QorConvertPixels(&kPremultipliedARGB, &argb, &kStraightARGB, &argb, 1);
  return argb;
}

// A picture's pixel as unpremultiplied ARGB; recorded pictures read alpha 0 where nothing was
// drawn.
bool readPixel(PictureData *p, int32_t x, int32_t y, uint32_t *argb) {
  GWorldPtr w = pixelsOf(p);
  if (!w || !QorGetPixelARGB(w, x, y, argb)) return false;
  *argb = unpremultiply(*argb);
  return true;
}

uint32_t blend(uint32_t src, uint32_t dst, uint32_t coverage) {
  if (coverage >= 255) return src;
  auto ch = [&](int shift) {
    uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    return ((s * coverage + d * (255 - coverage) + 127) / 255) << shift;
  };
  return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

// Draws src's (sx, sy, sw, sh) scaled into (x, y, dw, dh) of an offscreen, nearest pixel; the
// source's mask (and a recorded picture's empty pixels) let the destination show through. Only
// the destination pixels inside the offscreen are visited, each mapped to the source pixel it
// would have had in the whole destination rectangle, so a huge rectangle costs no more than the
// offscreen.
void blit(PictureData *src, GWorldPtr target, int32_t x, int32_t y, int32_t dw, int32_t dh,
          int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (!src || !target || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  Rect bounds;
  if (!GetPortBounds(target, &bounds)) return;
  const int64_t targetWidth = bounds.right - bounds.left, targetHeight = bounds.bottom - bounds.top;
  // Columns i and rows j of the destination rectangle that land inside the offscreen.
  const int64_t i0 = std::max<int64_t>(0, -int64_t(x)), j0 = std::max<int64_t>(0, -int64_t(y));
  const int64_t i1 = std::min<int64_t>(dw, targetWidth - x),
                j1 = std::min<int64_t>(dh, targetHeight - y);
  if (i1 <= i0 || j1 <= j0) return;
  PictureData *mask = src->mask ? pictureOf(src->mask) : nullptr;
  const bool recorded = src->kind == kRecorded;
  if (!pixelsOf(src)) return;
  for (int64_t j = j0; j < j1; ++j) {
    const int64_t srcY = sy + j * sh / dh;
    const int32_t targetY = int32_t(y + j);
    for (int64_t i = i0; i < i1; ++i) {
      ++counters().picturePixelsVisited;
      const int64_t srcX = sx + i * sw / dw;
      const int32_t targetX = int32_t(x + i);
      uint32_t s;
      if (srcX > INT32_MAX || srcY > INT32_MAX || !readPixel(src, int32_t(srcX), int32_t(srcY), &s))
        continue;
      uint32_t coverage = 255;
      if (recorded || src->alphaIsCoverage) coverage = s >> 24;
      if (mask) {
        uint32_t m;
        if (readPixel(mask, int32_t(srcX), int32_t(srcY), &m))
          coverage = coverage * (255 - ((m >> 16) & 0xFF)) / 255;
      }
      if (coverage == 0) continue;
      uint32_t d = 0xFF000000u;
      if (coverage < 255) {
        if (!QorGetPixelARGB(target, targetX, targetY, &d)) continue;
        d = unpremultiply(d);
      }
      QorSetPixelARGB(target, targetX, targetY, blend(s | 0xFF000000u, d, coverage));
    }
  }
}

void fill(GWorldPtr target, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) QorSetPixelARGB(target, x + i, y + j, 0xFF000000u | rgb);
}

void replay(PictureData *p, GWorldPtr target) {
  for (const DrawOp &op : *p->ops) switch (op.kind) {
      case DrawOp::Fill:
        fill(target, op.x, op.y, op.w, op.h, op.color);
        break;
      case DrawOp::SetPixel:
        QorSetPixelARGB(target, op.x, op.y, 0xFF000000u | op.color);
        break;
      case DrawOp::Draw:
        blit(pictureOf(op.picture), target, op.x, op.y, op.w, op.h, op.sx, op.sy, op.sw, op.sh);
        break;
    }
}

void record(PictureData *p, DrawOp op) {
  p->ops->push_back(op);
  p->cacheValid = 0;
}

// ---- Picture

void pictureDestroy(void *o) {
  PictureData *p = pictureOf(o);
  if (p->world && (p->ownsWorld || p->kind == kRecorded)) DisposeGWorld(p->world);
  p->world = 0;
  if (p->ops) {
    for (DrawOp &op : *p->ops) unlockObject(op.picture);
    delete p->ops;
    p->ops = nullptr;
  }
  unlockObject(p->mask);
  p->mask = nullptr;
}

bool initPicture(void *o, int32_t width, int32_t height, int32_t depth) {
  PictureData *p = pictureOf(o);
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
  if (depth == 0) {
    p->kind = kRecorded;
    p->ops = new std::vector<DrawOp>;
  } else {
    if (depth != 32 && depth != 16 && depth != 8 && depth != 1) return false;
    p->kind = kOffscreen;
    p->world = makeWorld(width, height, depth);
    if (!p->world) return false;
    p->ownsWorld = 1;
  }
  p->width = width;
  p->height = height;
  p->depth = depth;
  return true;
}

void pictureConstructor(void *o, int32_t width, int32_t height, int32_t depth) {
  if (!initPicture(o, width, height, depth))
    nativeError("New Picture(" + std::to_string(width) + ", " + std::to_string(height) + ", " +
                std::to_string(depth) +
                "): invalid size or depth (depths 32, 16, 8, 1, or 0 for a recorded picture)");
}

int32_t pictureWidth(void *o, intptr_t) { return pictureOf(o)->width; }
int32_t pictureHeight(void *o, intptr_t) { return pictureOf(o)->height; }
int32_t pictureDepth(void *o, intptr_t) { return pictureOf(o)->depth; }
void *pictureGraphics(void *o, intptr_t) { return pluginPictureGraphicsGetter(o); }
void *pictureMask(void *o, intptr_t) { return REALGetPictureMask(o, 1); }
void pictureSetMask(void *o, intptr_t, void *mask) {
  PictureData *p = pictureOf(o);
  if (mask && !pictureOf(mask)) return nativeError("a mask must be a Picture");
  for (void *m = mask; m; m = pictureOf(m)->mask)
    if (m == o)
      return nativeError("a picture cannot be its own mask, directly or through other masks");
  lockObject(mask);
  unlockObject(p->mask);
  p->mask = mask;
}

// libpng reports errors by longjmp to here, so this frame holds nothing that needs a
// destructor: the row buffers belong to the caller.
bool writePNGRows(png_structp png, png_infop info, PictureData *p, FILE *f, uint32_t *argb,
                  uint8_t *row) {
  if (setjmp(png_jmpbuf(png))) return false;
  PictureData *mask = p->mask ? pictureOf(p->mask) : nullptr;
  GWorldPtr pixels = pixelsOf(p);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(p->width), png_uint_32(p->height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < p->height; ++y) {
    for (int32_t x = 0; x < p->width; ++x) {
      uint32_t &pixel = argb[size_t(x)];
      pixel = 0;
      bool drawn = pixels && QorGetPixelARGB(pixels, x, y, &pixel);
      // A recorded picture is white where nothing was drawn; offscreens are opaque, and the mask
      // alone gives the PNG its alpha.
      if (p->kind == kRecorded && (!drawn || (pixel >> 24) == 0)) pixel = 0xFFFFFFFFu;
    }
    QorConvertPixels(&kPremultipliedARGB, argb, &kPNGRow, row, size_t(p->width));
    for (int32_t x = 0; x < p->width; ++x) {
      uint32_t m;
      uint8_t alpha = 255;
      if (mask && readPixel(mask, x, y, &m)) alpha = uint8_t(255 - ((m >> 16) & 0xFF));
      row[size_t(x) * 4 + 3] = alpha;
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

bool writePNG(PictureData *p, FILE *f) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info) {
    std::vector<uint32_t> argb(size_t(p->width));
    std::vector<uint8_t> row(size_t(p->width) * 4);
    written = writePNGRows(png, info, p, f, argb.data(), row.data());
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return written;
}

// The PNG goes to a temporary file beside the target, renamed over it once complete: a failed
// save leaves whatever was there before, never a half-written file.
uint8_t pictureSave(void *o, void *file) {
  const std::string *path = folderItemPath(file);
  if (!path || path->empty()) return 0;
  // An offscreen picture whose offscreen was disposed by its owner has no pixels to save.
  PictureData *picture = pictureOf(o);
  if (picture->kind != kRecorded && CFGetTypeID(picture->world) == 0) return 0;
  std::string tmp = *path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return 0;
  ::fchmod(fd, 0644);
  FILE *f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return 0;
  }
  bool ok = writePNG(pictureOf(o), f);
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(tmp.c_str(), path->c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// ---- Graphics

void graphicsDestroy(void *o) {
  unlockObject(graphicsOf(o)->picture);
  graphicsOf(o)->picture = nullptr;
}

PictureData *targetOf(void *g) {
  GraphicsData *d = graphicsOf(g);
  return d && d->picture ? pictureOf(d->picture) : nullptr;
}

uint32_t graphicsForeColor(void *g, intptr_t) { return targetOf(g) ? targetOf(g)->foreColor : 0; }
void graphicsSetForeColor(void *g, intptr_t, uint32_t color) {
  if (PictureData *t = targetOf(g)) t->foreColor = color & 0xFFFFFF;
}
int32_t graphicsWidth(void *g, intptr_t) { return targetOf(g) ? targetOf(g)->width : 0; }
int32_t graphicsHeight(void *g, intptr_t) { return targetOf(g) ? targetOf(g)->height : 0; }

void graphicsFillRect(void *g, int32_t x, int32_t y, int32_t w, int32_t h) {
  PictureData *t = targetOf(g);
  if (!t || w <= 0 || h <= 0) return;
  // Clipped to the picture first, so a huge rectangle costs no more than the picture.
  int32_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
  if (x1 > t->width) x1 = t->width;
  if (y1 > t->height) y1 = t->height;
  if (x1 <= x0 || y1 <= y0) return;
  uint32_t color = t->foreColor & 0xFFFFFF;
  if (t->kind == kRecorded)
    record(t, DrawOp{DrawOp::Fill, x0, y0, int32_t(x1 - x0), int32_t(y1 - y0), color, nullptr, 0, 0,
                     0, 0});
  else
    fill(t->world, x0, y0, int32_t(x1 - x0), int32_t(y1 - y0), color);
}

uint32_t graphicsPixel(void *g, int32_t x, int32_t y) {
  PictureData *t = targetOf(g);
  uint32_t argb = 0;
  if (!t || !readPixel(t, x, y, &argb)) return 0;
  if (t->kind == kRecorded && (argb >> 24) == 0) return 0xFFFFFF;
  return argb & 0xFFFFFF;
}

void graphicsSetPixel(void *g, int32_t x, int32_t y, uint32_t color) {
  PictureData *t = targetOf(g);
  if (!t || x < 0 || y < 0 || x >= t->width || y >= t->height) return;
  if (t->kind == kRecorded)
    record(t, DrawOp{DrawOp::SetPixel, x, y, 1, 1, color & 0xFFFFFF, nullptr, 0, 0, 0, 0});
  else
    QorSetPixelARGB(t->world, x, y, 0xFF000000u | (color & 0xFFFFFF));
}

void graphicsDrawPictureScaled(void *g, void *picture, int32_t x, int32_t y, int32_t dw, int32_t dh,
                               int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  PictureData *t = targetOf(g);
  PictureData *src = pictureOf(picture);
  if (!t || !src) return;
  if (t->kind == kRecorded) {
    void *held = picture;
    if (src->kind == kRecorded) {
      // A recorded source is recorded as what it shows now, so recorded pictures never hold
      // each other (or themselves).
      held = newPicture(src->width, src->height, 32);
      if (!held) return;
      PictureData *copy = pictureOf(held);
      for (int32_t j = 0; j < src->height; ++j)
        for (int32_t i = 0; i < src->width; ++i) {
          uint32_t argb;
          if (readPixel(src, i, j, &argb)) QorSetPixelARGB(copy->world, i, j, argb);
        }
      copy->alphaIsCoverage = 1;
      if (src->mask) pictureSetMask(held, 0, src->mask);
    } else {
      lockObject(held);
    }
    record(t, DrawOp{DrawOp::Draw, x, y, dw, dh, 0, held, sx, sy, sw, sh});
  } else {
    blit(src, t->world, x, y, dw, dh, sx, sy, sw, sh);
  }
}

void graphicsDrawPicture(void *g, void *picture, int32_t x, int32_t y) {
  PictureData *src = pictureOf(picture);
  if (!src) return;
  graphicsDrawPictureScaled(g, picture, x, y, src->width, src->height, 0, 0, src->width,
                            src->height);
}

abi::PropertyRecord kPictureProperties[] = {
    {nullptr, "Width", "Integer", 0, QOR_FN(pictureWidth), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Height", "Integer", 0, QOR_FN(pictureHeight), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Depth", "Integer", 0, QOR_FN(pictureDepth), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Graphics", "Graphics", 0, QOR_FN(pictureGraphics), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Mask", "Picture", 0, QOR_FN(pictureMask), QOR_FN(pictureSetMask), 0, nullptr, 0,
     nullptr},
};
abi::MethodRecord kPictureMethods[] = {
    {QOR_FN(pictureConstructor), nullptr,
     "Constructor(width as Integer, height as Integer, depth as Integer)", 0},
    {QOR_FN(pictureSave), nullptr, "Save(f as FolderItem) as Boolean", 0},
};
abi::PropertyRecord kGraphicsProperties[] = {
    {nullptr, "ForeColor", "Color", 0, QOR_FN(graphicsForeColor), QOR_FN(graphicsSetForeColor), 0,
     nullptr, 0, nullptr},
    {nullptr, "Width", "Integer", 0, QOR_FN(graphicsWidth), nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Height", "Integer", 0, QOR_FN(graphicsHeight), nullptr, 0, nullptr, 0, nullptr},
};
abi::MethodRecord kGraphicsMethods[] = {
    {QOR_FN(graphicsFillRect), nullptr,
     "FillRect(x as Integer, y as Integer, width as Integer, height as Integer)", 0},
    {QOR_FN(graphicsPixel), QOR_FN(graphicsSetPixel), "Pixel(x as Integer, y as Integer) as Color",
     0},
    {QOR_FN(graphicsDrawPicture), nullptr, "DrawPicture(p as Picture, x as Integer, y as Integer)",
     0},
    // The plug-in finds this one by its exact text (REALLoadObjectMethod).
    {QOR_FN(graphicsDrawPictureScaled), nullptr,
     "DrawPicture( p as Picture, x as Integer, y as Integer, dw as Integer, dh as Integer, sx as "
     "Integer, sy as "
     "Integer, sw as Integer, sh as Integer )",
     0},
};

abi::ClassRecord kPictureClass = hostClassRecord(
    "Picture", nullptr, sizeof(PictureData), nullptr, QOR_FN(pictureDestroy), kPictureProperties,
    QOR_COUNT(kPictureProperties), kPictureMethods, QOR_COUNT(kPictureMethods));
abi::ClassRecord kGraphicsClass =
    hostClassRecord("Graphics", nullptr, sizeof(GraphicsData), nullptr, QOR_FN(graphicsDestroy),
                    kGraphicsProperties, QOR_COUNT(kGraphicsProperties), kGraphicsMethods,
                    QOR_COUNT(kGraphicsMethods));

}  // namespace

void *newPicture(int32_t width, int32_t height, int32_t depth) {
  const Class *cls = pictureClass();
  if (!cls) return nullptr;
  void *o = newObject(cls);
  if (!initPicture(o, width, height, depth)) {
    unlockObject(o);
    return nullptr;
  }
  return o;
}

void lockPictureDescription(void *picture, abi::PictureDescription *d) {
  PictureData *p = pictureOf(picture);
  if (!d) return;
  std::memset(d, 0, sizeof *d);
  if (!p) return;
  ++p->locks;
  d->type = p->kind == kOffscreen ? kOffscreenDescription : kRecordedDescription;
  d->pictureData = p->kind == kOffscreen ? p->world : 0;
  d->width = p->width;
  d->height = p->height;
}

void unlockPictureDescription(void *picture) {
  if (PictureData *p = pictureOf(picture); p && p->locks > 0) --p->locks;
}

void *REALBuildPictureFromGWorld(GWorldPtr world, uint8_t giveOwnership) {
  const Class *cls = pictureClass();
  PixMapHandle pm = GetGWorldPixMap(world);
  if (!cls || !pm) return nullptr;
  Rect r;
  GetPortBounds(world, &r);
  if (r.right <= r.left || r.bottom <= r.top) return nullptr;
  void *o = newObject(cls);
  PictureData *p = pictureOf(o);
  p->kind = kOffscreen;
  p->world = world;
  p->ownsWorld = giveOwnership ? 1 : 0;
  p->width = r.right - r.left;
  p->height = r.bottom - r.top;
  p->depth = GetPixDepth(pm);
  return o;
}

void *pluginPictureGraphicsGetter(void *picture) {
  if (!pictureOf(picture) || !graphicsClass()) return nullptr;
  void *g = newObject(graphicsClass());
  lockObject(picture);
  graphicsOf(g)->picture = picture;
  return g;
}

void *REALGetPictureMask(void *picture, uint8_t create) {
  PictureData *p = pictureOf(picture);
  if (!p) return nullptr;
  if (!p->mask && create) p->mask = newPicture(p->width, p->height, 32);  // all black: opaque
  lockObject(p->mask);
  return p->mask;
}

// A graphics without an offscreen (a recorded picture's) has no port: none becomes current, so
// that QuickDraw-based drawing meant for it cannot land in another port.
void SelectGraphics(void *graphics) {
  PictureData *t = targetOf(graphics);
  SetGWorld(t && t->kind == kOffscreen ? t->world : 0, 0);
}

void registerPictureClasses() {
  Runtime::State &s = *currentState();
  registerClass(&kPictureClass, false);
  registerClass(&kGraphicsClass, false);
  s.host.picture = s.classesByName["picture"];
  s.host.graphics = s.classesByName["graphics"];
}

}  // namespace qorrt
