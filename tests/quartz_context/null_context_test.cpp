/*
 * Runs one long sequence of Quartz state, path, painting and query calls against references that
 * name no live context, and checks that the queries answer with empty values. One helper holds the
 * sequence and takes the reference; the test passes it zero, an arbitrary number, a context
 * already released and a colour space. Order matters in the test: the context has to be created,
 * counted and dropped before its stale reference is tried, and the colour space must still be
 * alive when its turn comes.
 */
#include "context_fixture.h"

namespace {

// Every call on a context that is not there; none may crash, getters answer zero values.
void exerciseEverything(CGContextRef c) {
  CGRect r = CGRectMake(0, 0, 4, 4);
  CGPoint points[] = {{0, 0}, {1, 1}};
  // Shared by the dash call, which takes the first two numbers as lengths, and by the colour
  // calls, which may read all four.
  CGFloat components[] = {0, 0, 0, 1};
  CGContextSaveGState(c);
  CGContextRestoreGState(c);
  CGContextScaleCTM(c, 2, 2);
  CGContextTranslateCTM(c, 1, 1);
  CGContextRotateCTM(c, 1);
  CGContextConcatCTM(c, CGAffineTransformIdentity);
  CGContextSetLineWidth(c, 2);
  CGContextSetLineCap(c, kCGLineCapRound);
  CGContextSetLineJoin(c, kCGLineJoinRound);
  CGContextSetMiterLimit(c, 2);
  CGContextSetLineDash(c, 0, components, 2);
  CGContextSetFlatness(c, 2);
  CGContextSetAlpha(c, 0.5f);
  CGContextSetBlendMode(c, kCGBlendModeMultiply);
  CGContextSetShouldAntialias(c, false);
  CGContextSetAllowsAntialiasing(c, false);
  CGContextSetInterpolationQuality(c, kCGInterpolationHigh);
  CGContextSetRenderingIntent(c, kCGRenderingIntentPerceptual);
  CGContextSetFillColorSpace(c, 0);
  CGContextSetStrokeColorSpace(c, 0);
  CGContextSetFillColor(c, components);
  CGContextSetStrokeColor(c, components);
  CGContextSetGrayFillColor(c, 0, 1);
  CGContextSetGrayStrokeColor(c, 0, 1);
  CGContextSetRGBFillColor(c, 0, 0, 0, 1);
  CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
  CGContextSetCMYKFillColor(c, 0, 0, 0, 0, 1);
  CGContextSetCMYKStrokeColor(c, 0, 0, 0, 0, 1);
  CGContextBeginPath(c);
  CGContextMoveToPoint(c, 0, 0);
  CGContextAddLineToPoint(c, 1, 1);
  CGContextAddCurveToPoint(c, 0, 0, 1, 1, 2, 2);
  CGContextAddQuadCurveToPoint(c, 0, 0, 1, 1);
  CGContextAddArc(c, 0, 0, 1, 0, 1, 0);
  CGContextAddArcToPoint(c, 0, 0, 1, 1, 1);
  CGContextAddRect(c, r);
  CGContextAddRects(c, &r, 1);
  CGContextAddLines(c, points, 2);
  CGContextAddEllipseInRect(c, r);
  CGContextClosePath(c);
  CGContextReplacePathWithStrokedPath(c);
  CGContextDrawPath(c, kCGPathFillStroke);
  CGContextFillPath(c);
  CGContextEOFillPath(c);
  CGContextStrokePath(c);
  CGContextFillRect(c, r);
  CGContextFillRects(c, &r, 1);
  CGContextStrokeRect(c, r);
  CGContextStrokeRectWithWidth(c, r, 2);
  CGContextClearRect(c, r);
  CGContextFillEllipseInRect(c, r);
  CGContextStrokeEllipseInRect(c, r);
  CGContextStrokeLineSegments(c, points, 2);
  CGContextClip(c);
  CGContextEOClip(c);
  CGContextClipToRect(c, r);
  CGContextClipToRects(c, &r, 1);
  CGContextBeginPage(c, &r);
  CGContextEndPage(c);
  CGContextFlush(c);
  CGContextSynchronize(c);

  // A zero matrix, not the identity, even though the scale, translate and rotate calls above have
  // run.
  EXPECT_EQ(text(CGContextGetCTM(c)), "0 0 0 0 0 0");
  EXPECT_TRUE(CGContextIsPathEmpty(c));
  EXPECT_EQ(text(CGContextGetPathCurrentPoint(c)), "0,0");
  // Quartz tells the null rectangle apart from a rectangle of zeros: the path bounds give the
  // former, the clip box below the latter.
  EXPECT_TRUE(CGRectIsNull(CGContextGetPathBoundingBox(c)));
  EXPECT_FALSE(CGContextPathContainsPoint(c, CGPointZero, kCGPathFill));
  EXPECT_EQ(text(CGContextGetClipBoundingBox(c)), "0 0 0 0");
  EXPECT_EQ(CGContextGetInterpolationQuality(c), kCGInterpolationDefault);
  // The answer is 0 and not the argument handed back, so a caller can tell that nothing was
  // retained.
  EXPECT_EQ(CGContextRetain(c), 0u);
  CGContextRelease(c);
  EXPECT_EQ(CGBitmapContextGetData(c), nullptr);
  // The sizes are unsigned, so one sum of zero stands for five zeros.
  EXPECT_EQ(CGBitmapContextGetWidth(c) + CGBitmapContextGetHeight(c) +
                CGBitmapContextGetBitsPerComponent(c) + CGBitmapContextGetBitsPerPixel(c) +
                CGBitmapContextGetBytesPerRow(c),
            0u);
  EXPECT_EQ(CGBitmapContextGetColorSpace(c), 0u);
  EXPECT_EQ(CGBitmapContextGetAlphaInfo(c), 0u);
  EXPECT_EQ(CGBitmapContextGetBitmapInfo(c), 0u);
}

TEST(NullContext, NullBogusStaleAndWrongTypeReferencesDoNothing) {
  exerciseEverything(0);
  exerciseEverything(0xDEADBEEF);

  unsigned char memory[16] = {};
  CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray();
  CGContextRef c = CGBitmapContextCreate(memory, 4, 4, 8, 4, gray, kCGImageAlphaNone);
  ASSERT_NE(c, 0u);
  // Counted while the context is alive, so that its destruction shows as a drop.
  CFIndex live = QorCFLiveObjectCount();
  EXPECT_EQ(CGContextRetain(c), c);
  // The first release undoes the retain, the second gives up the reference from creation and
  // destroys the context.
  CGContextRelease(c);
  CGContextRelease(c);
  EXPECT_LT(QorCFLiveObjectCount(), live);  // the context and the device spaces it made are gone
  exerciseEverything(c);
  // The sequence contains a CGContextRelease, which must leave the colour space alone: it is
  // released properly on the next line.
  exerciseEverything(gray);  // a colour space is not a context
  CGColorSpaceRelease(gray);
}

}  // namespace
