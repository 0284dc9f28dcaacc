// Reusable paths: their elements and figures come from the path geometry that contexts share
// (PathGeometry.h).
#include "quartz/CGPath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corefoundation/CFString.h"
#include "corefoundation/RefTable.h"
#include "corefoundation/Refuse.h"
#include "quartz/CGContextInternal.h"
#include "quartz/PathGeometry.h"

namespace qor {
namespace {

// A path object holds its elements and a flag saying whether building functions may change it. The
// CGPath calls turn a reference into this object through PathFor or MutablePathFor, then read its
// elements or append to them through a builder.
struct Path : RefObject {
  static constexpr CFTypeID kType = kTypePath;
  explicit Path(bool isMutable) : RefObject(kType), isMutable(isMutable) {}
  // The base is started afresh from kType and only the elements are taken from the source, so a
  // copy has its own identity and its own mutability.
  Path(const Path &source, bool isMutable)
      : RefObject(kType), elements(source.elements), isMutable(isMutable) {}

  const char *typeName() const override { return "CGPath"; }
  bool mutableObject() const override { return isMutable; }
  std::string describe() const override {
    return std::to_string(elements.kinds().size()) + " elements";
  }

  // Kinds and points are kept in separate lists. A close adds a kind but no point, so a point's
  // index follows from the kinds before it, not from the element's index.
  PathElements<CGPoint> elements;
  bool isMutable;
};

// A zero reference gives null silently; a nonzero one that does not resolve to a path is also
// reported through Refuse.
Path *PathFor(CGPathRef ref) {
  Path *path = LookupAs<Path>(ref);
  if (!path && ref) Refuse("quartz path", "not a path");
  return path;
}

Path *MutablePathFor(CGMutablePathRef ref) {
  return MutableObjectFor<Path>(ref, "quartz path", "not a path", "immutable path");
}

// Points enter a path through the caller's optional transform.
PathBuilder<CGPoint> BuilderFor(Path &path, const CGAffineTransform *m) {
  if (!m) return PathBuilder<CGPoint>(path.elements, nullptr);
  Affine mapping{m->a, m->b, m->c, m->d, m->tx, m->ty};
  return PathBuilder<CGPoint>(path.elements, &mapping);
}

// Exact comparison without tolerance: 0 and -0 match, while values that differ by a rounding error
// do not.
bool SamePoint(CGPoint a, CGPoint b) { return a.x == b.x && a.y == b.y; }

// Prints four decimals, then trims: 2.5 goes from "2.5000" to "2.5", and 100 from "100.0000"
// through "100." to "100". The decimal point stops the trimming, so zeros of the whole part
// survive. A tiny negative such as -0.00001 ends as "-0" and is turned into "0". NaN and
// infinities return early because they have no decimals to trim.
std::string Number(CGFloat value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

}  // namespace
}  // namespace qor

using qor::Path;

extern "C" {

CFTypeID CGPathGetTypeID(void) { return qor::kTypePath; }

CGMutablePathRef CGPathCreateMutable(void) { return qor::Make<Path>(true); }

CGPathRef CGPathCreateCopy(CGPathRef path) {
  Path *source = qor::PathFor(path);
  // A new object is made even when the source is already immutable.
  return source ? qor::Make<Path>(*source, false) : 0;
}

CGMutablePathRef CGPathCreateMutableCopy(CGPathRef path) {
  Path *source = qor::PathFor(path);
  return source ? qor::Make<Path>(*source, true) : 0;
}

CGPathRef CGPathRetain(CGPathRef path) {
  // The type check comes first, so a reference to another kind of object is not retained through
  // this call.
  if (!qor::PathFor(path)) return 0;
  return CFRetain(path);
}

void CGPathRelease(CGPathRef path) {
  if (qor::PathFor(path)) CFRelease(path);
}

bool CGPathEqualToPath(CGPathRef path1, CGPathRef path2) {
  Path *a = qor::PathFor(path1), *b = qor::PathFor(path2);
  if (!a || !b) return false;
  if (a == b) return true;
  const auto &pa = a->elements.points(), &pb = b->elements.points();
  // Compares the recorded elements, not the shape: the same rectangle started from another corner
  // is unequal. Kinds are compared first, and the four-iterator form of std::equal also handles
  // point lists of different lengths.
  return a->elements.kinds() == b->elements.kinds() &&
         std::equal(pa.begin(), pa.end(), pb.begin(), pb.end(), qor::SamePoint);
}

void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y) {
  if (Path *p = qor::MutablePathFor(path)) qor::BuilderFor(*p, m).moveTo(x, y);
}

void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y) {
  if (Path *p = qor::MutablePathFor(path)) qor::BuilderFor(*p, m).lineTo(x, y);
}

void CGPathAddQuadCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat cpx,
                               CGFloat cpy, CGFloat x, CGFloat y) {
  if (Path *p = qor::MutablePathFor(path)) qor::BuilderFor(*p, m).quadTo(cpx, cpy, x, y);
}

void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat cp1x,
                           CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) {
  if (Path *p = qor::MutablePathFor(path))
    qor::BuilderFor(*p, m).curveTo(cp1x, cp1y, cp2x, cp2y, x, y);
}

void CGPathCloseSubpath(CGMutablePathRef path) {
  // A close carries no point, so it needs no transform and goes straight to the elements.
  if (Path *p = qor::MutablePathFor(path)) p->elements.close();
}

void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect rect) {
  if (Path *p = qor::MutablePathFor(path))
    qor::BuilderFor(*p, m).addRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

void CGPathAddRects(CGMutablePathRef path, const CGAffineTransform *m, const CGRect *rects,
                    size_t count) {
  // Checked once up front, so an unusable path ends the call here instead of failing again for
  // each rectangle.
  if (!rects || !qor::MutablePathFor(path)) return;
  for (size_t i = 0; i < count; ++i) CGPathAddRect(path, m, rects[i]);
}

void CGPathAddLines(CGMutablePathRef path, const CGAffineTransform *m, const CGPoint *points,
                    size_t count) {
  if (Path *p = qor::MutablePathFor(path)) qor::BuilderFor(*p, m).addLines(points, count);
}

void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform *m, CGRect rect) {
  if (Path *p = qor::MutablePathFor(path))
    qor::BuilderFor(*p, m).addEllipse(rect.origin.x, rect.origin.y, rect.size.width,
                                      rect.size.height);
}

void CGPathAddArc(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x, CGFloat y,
                  CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
  if (Path *p = qor::MutablePathFor(path))
    qor::BuilderFor(*p, m).addArc(x, y, radius, startAngle, endAngle, clockwise);
}

void CGPathAddArcToPoint(CGMutablePathRef path, const CGAffineTransform *m, CGFloat x1, CGFloat y1,
                         CGFloat x2, CGFloat y2, CGFloat radius) {
  if (Path *p = qor::MutablePathFor(path))
    qor::BuilderFor(*p, m).addArcToPoint(x1, y1, x2, y2, radius);
}

void CGPathAddPath(CGMutablePathRef path1, const CGAffineTransform *m, CGPathRef path2) {
  Path *target = qor::MutablePathFor(path1);
  Path *source = qor::PathFor(path2);
  if (!target || !source) return;
  // A path added to itself adds what it held before the call.
  const qor::PathElements<CGPoint> added = source->elements;
  // m maps only the points being appended; those already in the target stay as they are.
  qor::PathBuilder<CGPoint> builder = qor::BuilderFor(*target, m);
  qor::AppendElements(builder, added);
}

bool CGPathIsEmpty(CGPathRef path) {
  Path *p = qor::PathFor(path);
  // A path holding just a move is not empty.
  return !p || p->elements.empty();
}

bool CGPathIsRect(CGPathRef path, CGRect *rect) {
  Path *p = qor::PathFor(path);
  if (!p) return false;
  const std::vector<uint8_t> &k = p->elements.kinds();
  // Counts the lines directly after the first element. Move, three lines and a close give lines =
  // 3 and used = 5, which must equal the number of kinds, so anything left over rules the path
  // out.
  size_t lines = 0;
  while (1 + lines < k.size() && k[1 + lines] == kCGPathElementAddLineToPoint) ++lines;
  size_t used = 1 + lines;
  if (used < k.size() && k[used] == kCGPathElementCloseSubpath) ++used;
  // An empty path leaves used at 1 and is turned away here, before any point is read.
  if (k.empty() || k[0] != kCGPathElementMoveToPoint || used != k.size()) return false;
  if (lines != 3 && lines != 4) return false;
  const CGPoint *q = p->elements.points().data();
  // q[4] exists only with a fourth line, so the count must be tested first.
  if (lines == 4 && !qor::SamePoint(q[4], q[0])) return false;
  // The sides must alternate between the axes. (0,0) (4,0) (4,3) (0,3) passes as horizontal first;
  // the opposite direction from the same corner passes as vertical first.
  bool horizontalFirst =
      q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y && q[3].x == q[0].x;
  bool verticalFirst = q[0].x == q[1].x && q[1].y == q[2].y && q[2].x == q[3].x && q[3].y == q[0].y;
  if (!horizontalFirst && !verticalFirst) return false;
  // q[0] and q[2] are opposite corners. Starting at (4,3) gives width -4 and height -3, which
  // standardising turns into origin (0,0) and size 4 by 3.
  if (rect) *rect = CGRectStandardize(CGRectMake(q[0].x, q[0].y, q[2].x - q[0].x, q[2].y - q[0].y));
  return true;
}

CGPoint CGPathGetCurrentPoint(CGPathRef path) {
  Path *p = qor::PathFor(path);
  return p && p->elements.hasCurrentPoint() ? p->elements.currentPoint() : CGPointZero;
}

CGRect CGPathGetBoundingBox(CGPathRef path) {
  Path *p = qor::PathFor(path);
  return p ? qor::PathBoundingBox(p->elements, nullptr) : CGRectNull;
}

bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform *m, CGPoint point, bool eoFill) {
  Path *p = qor::PathFor(path);
  if (!p) return false;
  double px = point.x, py = point.y;
  // The point is moved, not the path: with a translation by (10,0), the point (1,2) is tested as
  // (11,2).
  if (m) qor::Affine{m->a, m->b, m->c, m->d, m->tx, m->ty}.apply(point.x, point.y, &px, &py);
  return qor::PathContainsPoint(p->elements, nullptr, px, py, eoFill);
}

void CGPathApply(CGPathRef path, void *info, CGPathApplierFunction function) {
  Path *p = qor::PathFor(path);
  if (!p || !function) return;
  // The applier sees a copy: it may change the path (or release it) without pulling the
  // storage from under the walk.
  const qor::PathElements<CGPoint> walked = p->elements;
  // Elements the applier adds to the path are not visited by this walk.
  walked.forEach([&](uint8_t kind, const CGPoint *q) {
    CGPathElement element{kind, q};
    function(info, &element);
  });
}

void CGContextAddPath(CGContextRef c, CGPathRef path) {
  qor::Context *ctx = qor::LookupContext(c);
  Path *p = qor::PathFor(path);
  if (!ctx || !p) return;
  qor::PathBuilder<qor::DevicePoint> builder = qor::UserPathBuilder(ctx);
  // No copy of the source is needed, unlike in CGPathAddPath, because the elements go into the
  // context's own path.
  qor::AppendElements(builder, p->elements);
}

CGPathRef CGContextCopyPath(CGContextRef c) {
  qor::Context *ctx = qor::LookupContext(c);
  qor::Affine toUser;
  // The context's path is held in device space, so the inverse matrix leads back to user space:
  // under a scale of 2, device (20,10) becomes (10,5). A singular matrix has no inverse, and the
  // call ends before a path is allocated.
  if (!ctx || !qor::AffineOf(ctx->deviceMatrix()).invert(&toUser)) return 0;
  // Immutable from the start, yet filled here because the builder works on the elements directly.
  // The unique_ptr owns the path until it is handed to Issue.
  auto copy = std::make_unique<Path>(false);
  qor::PathBuilder<CGPoint> builder(copy->elements, &toUser);
  qor::AppendElements(builder, ctx->path());
  return qor::Issue(copy.release());
}

CFStringRef QorPathCopyDescription(CGPathRef path) {
  Path *p = qor::PathFor(path);
  if (!p) return 0;
  static const char *const kLetters[] = {"M", "L", "Q", "C", "Z"};
  std::string text;
  p->elements.forEach([&](uint8_t kind, const CGPoint *q) {
    if (!text.empty()) text += ' ';
    // The letters are in the order of the element kinds, so the kind is the index; the clamp keeps
    // it inside the table. A move to (0,0), a line to (10,2.5) and a close give "M 0,0 L 10,2.5
    // Z".
    text += kLetters[std::min<size_t>(kind, 4)];
    for (size_t i = 0; i < qor::PathPointCount(kind); ++i)
      text += ' ' + qor::Number(q[i].x) + ',' + qor::Number(q[i].y);
  });
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

}  // extern "C"
