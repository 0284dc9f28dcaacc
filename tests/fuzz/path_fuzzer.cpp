// Paths built from arbitrary element streams: every kind of element with any coordinates
// (NaN, infinities and huge values among them) and transforms, then queried, copied, walked,
// described, and filled, stroked and dashed into a small bitmap context.
#include <cmath>
#include <limits>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"

namespace {

// Mixes small whole numbers, moderate fractions, special values and the full finite range. Once
// the input is used up, the provider returns the low end of a range, so case 0 is taken and every
// further number is -40.
CGFloat SomeNumber(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return CGFloat(in.ConsumeIntegralInRange(-40, 40));
    case 1: return in.ConsumeFloatingPointInRange<CGFloat>(-100, 100);
    case 2:
      return in.PickValueInArray<CGFloat>({std::numeric_limits<CGFloat>::quiet_NaN(),
                                           std::numeric_limits<CGFloat>::infinity(),
                                           -std::numeric_limits<CGFloat>::infinity(),
                                           std::numeric_limits<CGFloat>::max(),
                                           std::numeric_limits<CGFloat>::denorm_min(), 1e9, -1e9,
                                           1e-9, 0.0});
    // This draws between the lowest and the highest finite value, so NaN and the infinities come
    // only from the list above.
    default: return in.ConsumeFloatingPoint<CGFloat>();
  }
}

// The info pointer is the caller's size_t counter, raised once for each element that CGPathApply
// visits.
void CountElements(void *info, const CGPathElement *) { ++*static_cast<size_t *>(info); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  CGMutablePathRef path = CGPathCreateMutable();
  CGMutablePathRef other = CGPathCreateMutable();
  // The remaining bytes are checked only between elements, so an element that runs out halfway is
  // completed with the provider's fallback values. Empty input skips the loop, and the calls below
  // then work on empty paths.
  for (int element = 0; element < 64 && in.remaining_bytes() > 0; ++element) {
    CGAffineTransform m;
    // Null stands for no transform. The pointer is set only after m has been filled, so the
    // uninitialised matrix is never passed on.
    const CGAffineTransform *t = nullptr;
    if (in.ConsumeProbability<float>() < 0.2f) {
      m = CGAffineTransformMake(SomeNumber(in), SomeNumber(in), SomeNumber(in), SomeNumber(in),
                                SomeNumber(in), SomeNumber(in));
      t = &m;
    }
    // About four in five elements go to the main path, the rest to a second one that serves as a
    // source for appending and is stroked at the end.
    CGMutablePathRef p = in.ConsumeProbability<float>() < 0.8f ? path : other;
    switch (in.ConsumeIntegralInRange(0, 11)) {
      case 0: CGPathMoveToPoint(p, t, SomeNumber(in), SomeNumber(in)); break;
      case 1: CGPathAddLineToPoint(p, t, SomeNumber(in), SomeNumber(in)); break;
      case 2:
        CGPathAddQuadCurveToPoint(p, t, SomeNumber(in), SomeNumber(in), SomeNumber(in),
                                  SomeNumber(in));
        break;
      case 3:
        CGPathAddCurveToPoint(p, t, SomeNumber(in), SomeNumber(in), SomeNumber(in),
                              SomeNumber(in), SomeNumber(in), SomeNumber(in));
        break;
      case 4: CGPathCloseSubpath(p); break;
      case 5:
        CGPathAddRect(p, t, CGRectMake(SomeNumber(in), SomeNumber(in), SomeNumber(in),
                                       SomeNumber(in)));
        break;
      case 6:
        CGPathAddEllipseInRect(p, t, CGRectMake(SomeNumber(in), SomeNumber(in), SomeNumber(in),
                                                SomeNumber(in)));
        break;
      case 7:
        // The five numbers are the centre, the radius and the start and end angles, so the radius
        // can be negative or NaN; the flag picks the direction.
        CGPathAddArc(p, t, SomeNumber(in), SomeNumber(in), SomeNumber(in), SomeNumber(in),
                     SomeNumber(in), in.ConsumeBool());
        break;
      case 8:
        CGPathAddArcToPoint(p, t, SomeNumber(in), SomeNumber(in), SomeNumber(in), SomeNumber(in),
                            SomeNumber(in));
        break;
      case 9: {
        CGPoint points[4];
        // Only the first count points are filled, and just those are handed over. A count of 0
        // passes an empty list.
        size_t count = in.ConsumeIntegralInRange<size_t>(0, 4);
        for (size_t i = 0; i < count; ++i) points[i] = CGPointMake(SomeNumber(in), SomeNumber(in));
        CGPathAddLines(p, t, points, count);
        break;
      }
      case 10: {
        CGRect rects[3];
        // As with the points, the count limits the call to the rectangles that were set, and it
        // may be 0.
        size_t count = in.ConsumeIntegralInRange<size_t>(0, 3);
        for (size_t i = 0; i < count; ++i)
          rects[i] = CGRectMake(SomeNumber(in), SomeNumber(in), SomeNumber(in), SomeNumber(in));
        CGPathAddRects(p, t, rects, count);
        break;
      }
      // Reached for 11 only. The source is whichever path is not the target, so a path is never
      // appended to itself.
      default: CGPathAddPath(p, t, p == path ? other : path); break;
    }
  }
  CGRect box = CGPathGetBoundingBox(path);
  (void)box;
  CGRect rect;
  (void)CGPathIsRect(path, &rect);
  (void)CGPathGetCurrentPoint(path);
  (void)CGPathContainsPoint(path, nullptr, CGPointMake(SomeNumber(in), SomeNumber(in)),
                            in.ConsumeBool());
  size_t elements = 0;
  CGPathApply(path, &elements, CountElements);
  // The copy is what gets described, filled and stroked from here on, so the copying is exercised
  // by the drawing too.
  CGPathRef copy = CGPathCreateCopy(path);
  (void)CGPathEqualToPath(copy, path);
  if (CFStringRef description = QorPathCopyDescription(copy)) CFRelease(description);
  if (CGContextRef c = qorfuzz::SmallContext(16)) {
    // Filling uses up the context's current path, which is why the copy is added again before the
    // stroke.
    CGContextAddPath(c, copy);
    CGContextFillPath(c);
    // The width can be zero, negative or NaN. Like the dash pattern set below, it stays in the
    // graphics state and so applies both to the stroke of the copy and to the outline made from
    // the second path.
    CGContextSetLineWidth(c, SomeNumber(in));
    CGFloat dashes[2] = {SomeNumber(in), SomeNumber(in)};
    if (in.ConsumeBool()) CGContextSetLineDash(c, SomeNumber(in), dashes, 2);
    CGContextAddPath(c, copy);
    CGContextStrokePath(c);
    CGContextAddPath(c, other);
    // The current path becomes the outline of its own stroke, and the copy taken next reads that
    // outline back out of the context.
    CGContextReplacePathWithStrokedPath(c);
    if (CGPathRef stroked = CGContextCopyPath(c)) CGPathRelease(stroked);
    CGContextRelease(c);
  }
  // The copy is an object of its own, so it needs its own release besides those of the two mutable
  // paths.
  CGPathRelease(copy);
  CGPathRelease(other);
  CGPathRelease(path);
  return 0;
}
