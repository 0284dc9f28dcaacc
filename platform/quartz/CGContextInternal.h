// Internal to platform/: the context object that every kind of context (bitmap, PDF, window)
// derives from. A context draws with one cairo_t on a target surface; the graphics state that
// cairo does not keep (colours, alpha, blend mode, line parameters, the CTM) lives in GState,
// and the current path lives here, in cairo device space (y down), so that a singular CTM and
// queries such as the bounding box with control points work as Quartz has them.
#pragma once
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "quartz/CGColorSpaceInternal.h"
#include "quartz/CGContext.h"
#include "quartz/LibraryHolders.h"
#include "quartz/PathGeometry.h"

namespace qor {

struct Font;

inline Affine AffineOf(const cairo_matrix_t &m) {
  return Affine{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// A context's current path, in cairo device space (y down).
class DevicePath : public PathElements<DevicePoint> {
 public:
  // Appends the path to cr's current path; cr's matrix must be the identity.
  void replay(cairo_t *cr) const;
};

// A colour space reference held by a graphics state (a hold, RefTable.h, while held).
class HeldSpace {
 public:
  HeldSpace() = default;
  explicit HeldSpace(CGColorSpaceRef ref);
  HeldSpace(const HeldSpace &other);
  HeldSpace &operator=(const HeldSpace &other);
  ~HeldSpace();
  CGColorSpaceRef ref() const { return ref_; }
  // The hold keeps the space alive for as long as it is held.
  ColorSpace *space() const { return space_; }

 private:
  CGColorSpaceRef ref_ = 0;
  ColorSpace *space_ = nullptr;
};

// A paint's colour as last converted into a render space, kept while the colour stays the same.
struct ConvertedPaint {
  CGColorSpaceRef from = 0;  // a reference, which is never reused for another space
  const ColorSpace *into = nullptr;
  CGFloat components[4] = {0, 0, 0, 0};
  CGColorRenderingIntent intent = kCGRenderingIntentDefault;
  bool known = false, paintable = false;
  double rgb[3] = {0, 0, 0};
};

struct Paint {
  HeldSpace space;
  CGFloat components[4] = {0, 0, 0, 0};
  CGFloat alpha = 1;
  mutable ConvertedPaint converted;
};

// A part of the graphics state that a saved state shares with the states saved from it until
// one of them changes it: saving copies a pointer, not the part (nor the holds it takes).
template <class Part>
class SharedPart {
 public:
  SharedPart() : part_(std::make_shared<Part>()) {}
  operator const Part &() const { return *part_; }
  const Part *operator->() const { return part_.get(); }
  // The part, first made this state's own when another state shares it.
  Part &edit() {
    if (part_.use_count() > 1) part_ = std::make_shared<Part>(*part_);
    return *part_;
  }

 private:
  std::shared_ptr<Part> part_;
};

// Pixels [x0, x1) x [y0, y1) of the device, row 0 at the top.
struct DeviceBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  // The pixels in both boxes (possibly empty).
  DeviceBox intersected(const DeviceBox &other) const {
    return DeviceBox{std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1),
                     std::min(y1, other.y1)};
  }
  // The smallest box holding both; an empty box adds nothing.
  DeviceBox united(const DeviceBox &other) const {
    if (other.empty()) return *this;
    if (empty()) return other;
    return DeviceBox{std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1),
                     std::max(y1, other.y1)};
  }
};

// What drawing shortcuts need to know of the clip: none, one rectangle of whole device pixels
// (its box in `box`), or any other shape (its bounds in `box` once known).
struct ClipState {
  enum Shape : uint8_t { kNone, kPixelRect, kOther } shape = kNone;
  bool boundsKnown = false;
  DeviceBox box;
};

struct GState {
  cairo_matrix_t ctm;  // user space to Quartz device space (y up)
  SharedPart<Paint> fill, stroke;
  double lineWidth = 1, miterLimit = 10;
  CGLineCap lineCap = kCGLineCapButt;
  CGLineJoin lineJoin = kCGLineJoinMiter;
  // Null: solid. Never changed in place, so saved states share one pattern however long.
  std::shared_ptr<const std::vector<double>> dash;
  double dashPhase = 0;
  double flatness = 1, alpha = 1;
  CGBlendMode blendMode = kCGBlendModeNormal;
  bool shouldAntialias = true;
  CGInterpolationQuality interpolation = kCGInterpolationDefault;
  CGColorRenderingIntent intent = kCGRenderingIntentDefault;
  // Text.
  const Font *font = nullptr;  // fonts live as long as the process
  double fontSize = 12, characterSpacing = 0;
  CGTextEncoding textEncoding = kCGEncodingMacRoman;
  CGTextDrawingMode textDrawingMode = kCGTextFill;
  bool shouldSmoothFonts = true;
  ClipState clip;  // follows cairo's clip, which cairo_save and cairo_restore keep with it
};

// An opaque colour (or clear) that a context may write straight into its pixels: the red,
// green and blue cairo's source holds, and cairo's operator (OVER or SOURCE with an opaque
// source, or CLEAR).
struct SolidFill {
  double rgb[3];
  cairo_operator_t op;
};

class Context : public RefObject {
 public:
  static constexpr CFTypeID kType = kTypeContext;
  Context();
  ~Context() override;
  const char *typeName() const override { return "CGContext"; }

  // Makes the context draw on target (a new reference is taken), width x height device pixels;
  // false if cairo refuses.
  bool attach(cairo_surface_t *target, int width, int height);
  // Lets go of the cairo context and target; a subclass that owns the target's memory calls it
  // from its destructor before freeing that memory.
  void detach();

  GState &state() { return stack_.back(); }
  cairo_t *cairo() const { return cr_.get(); }
  DevicePath &path() { return path_; }
  int deviceWidth() const { return width_; }
  int deviceHeight() const { return height_; }
  bool allowsAntialiasing = true;
  // Text space to user space; its translation is the text position. Not part of GState.
  CGAffineTransform textMatrix = {1, 0, 0, 1, 0, 0};

  // User space to cairo device space (y down).
  cairo_matrix_t deviceMatrix();
  CGColorSpaceRef deviceSpace(CGColorSpaceModel model);

  void saveState();
  void restoreState();

  // Runs one drawing operation that may touch the pixels of box: subclasses whose memory is not
  // the cairo target bring the box in before and write it back after.
  template <class Operation>
  void draw(DeviceBox box, Operation &&operation) {
    if (!cr_) return;
    if (!box.empty()) {
      willDraw(box);
      operation();
      didDraw(box);
    }
    checkCairo();
  }
  // The clip's device box (the whole device when there is no clip).
  DeviceBox clipBox();
  // The device box of user-space extents under cr's current matrix, grown for antialiasing and
  // cut to the clip.
  DeviceBox boxOfExtents(double x0, double y0, double x1, double y1);
  // The same for device-space (cairo, y down) bounds.
  DeviceBox boxOfDeviceBounds(double minX, double minY, double maxX, double maxY);
  // Cuts cairo's clip down by cr's current path (device space, identity matrix), which is the
  // device box pixelRect when the caller knows it is that rectangle of whole pixels. Every cut
  // of the clip goes through here, never through cairo_clip itself: solid fills trust
  // GState::clip to know where they may write.
  void clipToCairoPath(const DeviceBox *pixelRect);
  // Writes fill over box (inside the device and the clip) straight into the pixels, as cairo
  // filling that rectangle would; false, touching nothing, when this context cannot.
  virtual bool fillSolid(const DeviceBox &, const SolidFill &) { return false; }
  // True when the pixels of an operation's box cost work beyond the drawing (a layout converted
  // in and out around it): then the box is worth working out exactly.
  virtual bool convertsAroundDrawing() const { return false; }
  // True for targets that keep what is drawn as vectors (PDF): shortcuts that work in pixels
  // (strokes in pieces through coverage masks, images cut to the device box) must not apply.
  virtual bool drawsVectors() const { return false; }
  // A vector target writes a page's images when the page ends: cairo copies a source freed
  // before then without the JPEG file attached to it, so such a target keeps them until then.
  virtual void keepUntilPageEnds(cairo_surface_t *) {}
  // The space whose values cairo's red, green and blue hold (gray ones as three equal values):
  // every colour is converted into it before painting. Device RGB unless a subclass says.
  virtual const ColorSpace *renderSpace();
  // paint in the render space with the state's intent, as 0..1 red, green, blue; false when
  // there is nothing to paint (a pattern space without a pattern).
  virtual bool paintColor(const Paint &paint, double rgb[3]);
  // Source, operator, antialiasing and tolerance of the state for painting with paint.
  void applyPaint(const Paint &paint);
  // The alpha painting with paint has under the state (0 when the colour is not paintable).
  double paintAlpha(const Paint &paint, bool paintable) const;
  // Operator, antialiasing and tolerance only: for sources of other kinds (images, shadings),
  // which then apply the state's alpha themselves.
  void applyCompositing();
  // True for blend modes that change pixels outside the painted shape (inside the clip).
  bool blendModeIsUnbounded() const;

  virtual void beginPage(const CGRect *) {}
  virtual void endPage() {}
  virtual void flush();

 protected:
  // For targets whose size changes (a PDF page each time): the y flip follows the height.
  void setDeviceSize(int width, int height) {
    width_ = width;
    height_ = height;
    flipHeight_ = height;
    originX_ = originY_ = 0;
    forgetClipBounds();
  }
  // A page whose user space has box's origin at the device's bottom left corner; the device
  // covers the box's size rounded up to whole pixels.
  void setPageBox(double x, double y, double width, double height) {
    setDeviceSize(int(std::ceil(width)), int(std::ceil(height)));
    flipHeight_ = height;
    originX_ = x, originY_ = y;
  }
  // Back to the state a new context has (one default graphics state, no path, cairo's clip and
  // saves undone), for a new page.
  void resetGraphicsState();
  virtual void willDraw(const DeviceBox &) {}
  virtual void didDraw(const DeviceBox &) {}

 private:
  void checkCairo();
  void forgetClipBounds();
  void resetClips();

  SurfaceHolder target_;
  // The solid source last given to cairo, kept to be given again while the colour is the same.
  PatternHolder source_;
  double sourceRGBA_[4] = {0, 0, 0, 0};
  CairoHolder cr_;
  int width_ = 0, height_ = 0;
  double flipHeight_ = 0, originX_ = 0, originY_ = 0;
  std::vector<GState> stack_;
  // SaveGState calls refused at the depth limit, each owed a RestoreGState that does nothing.
  size_t refusedSaves_ = 0;
  DevicePath path_;
  CGColorSpaceRef deviceSpaces_[3] = {0, 0, 0};
};

Context *LookupContext(CGContextRef c);

// Opens every C function of a context: ctx is the context c names, or the function returns
// (with the value given, if any) for a reference that names none.
#define CONTEXT_OR_RETURN(c, ...)            \
  qor::Context *ctx = qor::LookupContext(c); \
  if (!ctx) return __VA_ARGS__

// The graphics-state setters of the C API: each sets one field of the current state, and
// ignores a value it cannot take (acceptable false) or a reference that names no context.
template <auto Field, class Value>
void SetStateField(CGContextRef c, Value value, bool acceptable = true) {
  Context *ctx = LookupContext(c);
  if (ctx && acceptable) ctx->state().*Field = value;
}
// An enumeration value host code passed is one of the constants first..last.
inline bool InRange(int64_t value, int64_t first, int64_t last) {
  return value >= first && value <= last;
}

// cairo's tolerance for the state's flatness: how far flattened curves may stray, in device
// pixels.
inline double CairoTolerance(const GState &gs) { return std::clamp(gs.flatness * 0.1, 0.01, 10.0); }
cairo_operator_t CairoOperatorOf(CGBlendMode mode);

// cairo keeps coordinates in 24.8 fixed point: a value past its range wraps around, and a path
// whose points wrap has extents that cairo's own tessellator then fails on. Every coordinate
// handed to cairo is held inside the range, far beyond any surface (32767 pixels a side), where
// moving it changes no pixel that a surface holds except along the very edges of lines that
// reach that far; a NaN becomes 0.
inline constexpr double kCairoCoordinateLimit = double(1 << 22);
inline double InCairoRange(double v) {
  return v > kCairoCoordinateLimit    ? kCairoCoordinateLimit
         : v < -kCairoCoordinateLimit ? -kCairoCoordinateLimit
         : v == v                     ? v
                                      : 0.0;
}

// Building the current path from user-space figures: points map through the CTM to device space.
PathBuilder<DevicePoint> UserPathBuilder(Context *ctx);
// Paints the current path with mode and clears it.
void DrawPath(Context *ctx, CGPathDrawingMode mode);
// Runs build on an empty current path, paints it with mode, and puts the old path back when
// keepPath is set.
template <class Build>
void PaintShape(Context *ctx, CGPathDrawingMode mode, bool keepPath, Build build) {
  DevicePath saved;
  std::swap(saved, ctx->path());
  build();
  DrawPath(ctx, mode);
  if (keepPath) std::swap(saved, ctx->path());
}
// The box of device pixels a quadrilateral (device corners x, y in rectangle order) covers
// exactly when its sides run along the device axes and its corners fall on whole pixels as
// cairo's 24.8 fixed point sees them, or anywhere when it is drawn without antialiasing (aliased:
// cairo moves each edge to the nearest pixel edge); false otherwise.
// A device coordinate as cairo's 24.8 fixed point holds it (rounded to the nearest 1/256, ties
// to even), or false when it is out of the range where that holds. Inline with WholePixelBox:
// both sit on the rectangle fill's fast path.
inline bool ToFixed(double v, int64_t *fixed) {
  if (!(std::fabs(v) < double(1 << 22))) return false;  // also NaN
  // Adding 1.5 * 2^44 leaves 8 bits of fraction in the low bits of the double, rounded as the
  // FPU rounds (to even), as cairo converts.
  double shifted = v + 26388279066624.0;
  uint64_t bits;
  std::memcpy(&bits, &shifted, 8);
  *fixed = int32_t(uint32_t(bits));
  return true;
}

inline bool WholePixelBox(const double x[4], const double y[4], bool aliased, DeviceBox *box) {
  // Without antialiasing cairo moves each edge of a box to the nearest pixel edge, halves down.
  auto roundToPixelEdge = [](int64_t fixed) { return (fixed + 127) >> 8 << 8; };
  int64_t fx[4], fy[4];
  for (int i = 0; i < 4; ++i) {
    if (!ToFixed(x[i], &fx[i]) || !ToFixed(y[i], &fy[i])) return false;
    if (aliased) {
      fx[i] = roundToPixelEdge(fx[i]), fy[i] = roundToPixelEdge(fy[i]);
    } else if (fx[i] % 256 != 0 || fy[i] % 256 != 0) {
      return false;
    }
  }
  bool across = fy[0] == fy[1] && fx[1] == fx[2] && fy[2] == fy[3] && fx[3] == fx[0];
  bool down = fx[0] == fx[1] && fy[1] == fy[2] && fx[2] == fx[3] && fy[3] == fy[0];
  if (!across && !down) return false;
  box->x0 = int(std::min(fx[0], fx[2]) / 256), box->x1 = int(std::max(fx[0], fx[2]) / 256);
  box->y0 = int(std::min(fy[0], fy[2]) / 256), box->y1 = int(std::max(fy[0], fy[2]) / 256);
  return true;
}
// Replaces the context's path with the outline of the stroke the current state would paint.
void ReplaceWithStrokedPath(Context *ctx);
// Fills or strokes cr's current path (kept) with a blend mode cairo treats as unbounded,
// compositing under the shape only, as every other mode does.
// coverage, when given, is the shape's (to mask with under the identity matrix).
void PaintUnderShape(Context *ctx, const Paint &paint, bool stroke,
                     cairo_pattern_t *coverage = nullptr);
// Sets cr's line parameters from the state, its matrix becoming the CTM (line widths are in user
// space). With a dash, cr's current path (device space, set under the identity) is replaced by
// its dashes as open subpaths, from the one dasher that ReplaceWithStrokedPath uses too, and cairo
// strokes them solid. False, touching nothing, when the CTM is singular: nothing can be stroked.
bool ApplyStroke(Context *ctx);
// The elements of what cr strokes once ApplyStroke has set it up, curves flattened as cairo
// flattens them.
size_t SegmentsToStroke(Context *ctx);
// Strokes cr's current path (kept) as one cairo stroke of that many segments.
void StrokeWhole(Context *ctx, size_t segments);
// Strokes cr's current path over box (inside the device), as ApplyStroke set it up,
// kQorStrokePieceSegments segments at a time: paintBand is given the coverage of each band of
// the box's rows in turn (a pattern to mask with under the identity matrix, nothing outside the
// band) and the band, and paints through it. cr's path is left as it was; its matrix may not be.
void StrokeInPieces(Context *ctx, const DeviceBox &box,
                    const std::function<void(cairo_pattern_t *, const DeviceBox &)> &paintBand);

}  // namespace qor
