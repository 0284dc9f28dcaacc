/*
 * Draws through a context and reads the pixels or path queries back: state stack, clips,
 * transforms, paths, strokes, colours and blending. The fixture tests start from an opaque black 8
 * x 8 bitmap; a test that needs another size must release context_ before calling make, which
 * overwrites the handle. Shapes are usually painted pure red, which picture shows as '#', with
 * antialiasing off where a partly covered edge would blur the result. The closing tests create
 * contexts of their own, to compare a stroke with its filled outline and to look for ink from
 * paths that lie off the device.
 */
#include <string>
#include <vector>

#include "context_fixture.h"

namespace {

using Drawing = RGBABitmap;

// Two rectangles of different shape in opposite corners, so a flipped axis or swapped width and
// height changes the picture.
TEST_F(Drawing, UserSpaceHasItsOriginAtTheBottomLeft) {
  CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
  CGContextFillRect(context_, CGRectMake(0, 0, 2, 1));
  // User rows 6 and 7 are the top two rows of memory, so this prints in the first two lines.
  CGContextFillRect(context_, CGRectMake(6, 6, 1, 2));
  EXPECT_EQ(picture(),
            "......#.\n"
            "......#.\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n"
            "##......\n");
}

// Changes four parts of the state inside one save and restore, then checks each by its effect or
// by a query.
TEST_F(Drawing, RestoreGStateBringsBackColourTransformLineWidthAndClip) {
  CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
  CGContextSaveGState(context_);
  CGContextSetRGBFillColor(context_, 0, 0, 1, 1);
  CGContextTranslateCTM(context_, 4, 4);
  CGContextClipToRect(context_, CGRectMake(0, 0, 1, 1));
  CGContextSetLineWidth(context_, 6);
  CGContextRestoreGState(context_);
  CGContextRestoreGState(context_);  // unbalanced: ignored

  EXPECT_EQ(text(CGContextGetCTM(context_)), "1 0 0 1 0 0");
  EXPECT_EQ(text(CGContextGetClipBoundingBox(context_)), "0 0 8 8");
  // Red across the full width needs the colour and the clip back: otherwise the fill would be
  // blue, or cut to a single pixel.
  CGContextFillRect(context_, CGRectMake(0, 0, 8, 1));
  EXPECT_EQ(at(7, 0), "FF0000FF");
  // Without antialiasing, a line of width 1 at y 4.5 covers just row 4. A leftover width of 6
  // would span y 1.5 to 7.5 and redden rows 3 and 5 too.
  CGContextSetShouldAntialias(context_, false);
  CGContextSetRGBStrokeColor(context_, 1, 0, 0, 1);
  CGContextMoveToPoint(context_, 0, 4.5);
  CGContextAddLineToPoint(context_, 8, 4.5);
  CGContextStrokePath(context_);  // width 1 again: one row
  EXPECT_EQ(at(3, 4), "FF0000FF");
  EXPECT_EQ(at(3, 5), "000000FF");
  EXPECT_EQ(at(3, 3), "000000FF");
}

// Saves beyond kQorMaxSavedGStates are refused and save nothing; the restores that match them
// restore nothing, so each bracket below the limit still brings back its own state.
TEST_F(Drawing, SavedStatesStopAtTheLimitAndTheirBracketsStayPaired) {
  // How many saves go past the limit; their matching restores are counted off first.
  constexpr int kRefused = 3;
  for (int i = 0; i < kQorMaxSavedGStates + kRefused; ++i) {
    CGContextSaveGState(context_);
    CGContextTranslateCTM(context_, 1, 0);  // the state at depth i + 1 moves by i + 1
  }
  auto tx = [&] { return int(CGContextGetCTM(context_).tx); };
  // A refused save does not stop the translation after it, so all the moves have added up.
  EXPECT_EQ(tx(), kQorMaxSavedGStates + kRefused);
  // These restores pair with the refused saves: each is used up without changing the transform.
  for (int i = 0; i < kRefused; ++i) {
    CGContextRestoreGState(context_);
    EXPECT_EQ(tx(), kQorMaxSavedGStates + kRefused);
  }
  // The first restore with a saved state behind it. The last accepted save was made before its own
  // translation, when tx was the limit minus 1.
  CGContextRestoreGState(context_);
  EXPECT_EQ(tx(), kQorMaxSavedGStates - 1);
  // Only the limit minus 1 states are left, so the last of these restores finds nothing and must
  // be ignored.
  for (int i = 0; i < kQorMaxSavedGStates; ++i) CGContextRestoreGState(context_);
  EXPECT_EQ(tx(), 0);
  // Below the limit again, saving works as before.
  CGContextSaveGState(context_);
  CGContextTranslateCTM(context_, 5, 0);
  CGContextRestoreGState(context_);
  EXPECT_EQ(tx(), 0);
}

// Saved states share the parts of the state they have in common: saving takes no further hold
// on the colour spaces of the paints, and a paint changed after a save is the current state's
// own, the saved one coming back on restore.
TEST_F(Drawing, SavedStatesShareTheirPaints) {
  CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray();
  CGContextSetFillColorSpace(context_, gray);
  CGContextSetStrokeColorSpace(context_, gray);
  const CGFloat half[] = {0.5f, 1};
  CGContextSetFillColor(context_, half);
  // A reference pixel in the grey to be saved. Comparing with it later avoids fixing the exact
  // grey the conversion gives.
  CGContextFillRect(context_, CGRectMake(2, 0, 1, 1));
  // Taken after both paints are set, so it already includes the holds they have on the space.
  const CFIndex held = CFGetRetainCount(gray);
  for (int i = 0; i < 100; ++i) CGContextSaveGState(context_);
  EXPECT_EQ(CFGetRetainCount(gray), held);
  const CGFloat white[] = {1, 1};
  // Changes the fill while a hundred saved states still share the old one. It must not write
  // through to them.
  CGContextSetFillColor(context_, white);
  CGContextFillRect(context_, CGRectMake(0, 0, 1, 1));
  for (int i = 0; i < 100; ++i) CGContextRestoreGState(context_);
  EXPECT_EQ(CFGetRetainCount(gray), held);
  CGContextFillRect(context_, CGRectMake(1, 0, 1, 1));  // the saved grey again
  EXPECT_EQ(at(0, 0), "FFFFFFFF");
  EXPECT_EQ(at(1, 0), at(2, 0));
  // Rules out that the two pixels match merely because neither was painted.
  EXPECT_NE(at(2, 0), "000000FF");
  CGColorSpaceRelease(gray);
}

// A dash pattern longer than kQorMaxLineDashCount is refused and leaves the pattern as it was;
// one of exactly that many lengths is taken.
TEST_F(Drawing, DashPatternsStopAtTheLimit) {
  // make puts a new handle in context_, so the context from SetUp has to go first.
  CGContextRelease(context_);
  make(12, 1);
  CGContextSetShouldAntialias(context_, false);
  CGContextSetRGBStrokeColor(context_, 1, 0, 0, 1);
  // Repaints the row black before stroking, so each result depends only on the dash pattern in
  // force. The fill colour it sets does not affect the red stroke.
  auto strokeRow = [&] {
    CGContextSetRGBFillColor(context_, 0, 0, 0, 1);
    CGContextFillRect(context_, CGRectMake(0, 0, 12, 1));
    CGContextMoveToPoint(context_, 0, 0.5f);
    CGContextAddLineToPoint(context_, 12, 0.5f);
    CGContextStrokePath(context_);
    return picture();
  };
  // Equal lengths give 3 on and 3 off whether the count is odd or even, so the picture does not
  // depend on the limit's value.
  std::vector<CGFloat> threes(kQorMaxLineDashCount, 3);
  CGContextSetLineDash(context_, 0, threes.data(), threes.size());
  EXPECT_EQ(strokeRow(), "###...###...\n");
  // One entry too many, with a first dash that would outlast the row. If the pattern were taken or
  // cut short, the line would be solid; if only the phase of 1 were taken, the row would read
  // "##...###...#".
  std::vector<CGFloat> longFirst(kQorMaxLineDashCount + 1, 1);
  longFirst[0] = 100;
  CGContextSetLineDash(context_, 1, longFirst.data(), longFirst.size());
  EXPECT_EQ(strokeRow(), "###...###...\n");
  // Now exactly at the limit: starting 1 into the dash of 100 leaves 99 units, more than the 12 of
  // the row, so the line is solid.
  longFirst.pop_back();
  CGContextSetLineDash(context_, 1, longFirst.data(), longFirst.size());
  EXPECT_EQ(strokeRow(), "############\n");
}

TEST_F(Drawing, ClippingToRectsPathsAndEvenOddRings) {
  CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
  CGContextSaveGState(context_);
  // Two squares in opposite corners. The clip's bounding box spans the full bitmap, but the fill
  // below may reach only the squares.
  CGRect two[] = {CGRectMake(0, 0, 2, 2), CGRectMake(6, 6, 2, 2)};
  CGContextClipToRects(context_, two, 2);
  EXPECT_EQ(text(CGContextGetClipBoundingBox(context_)), "0 0 8 8");
  CGContextFillRect(context_, CGRectMake(0, 0, 8, 8));
  CGContextRestoreGState(context_);

  // A ring: outer square with the inner one cut out by the even-odd rule.
  CGContextSaveGState(context_);
  CGContextTranslateCTM(context_, 0, 0);
  CGContextAddRect(context_, CGRectMake(2, 2, 4, 4));
  CGContextAddRect(context_, CGRectMake(3, 3, 2, 2));
  CGContextEOClip(context_);
  EXPECT_TRUE(CGContextIsPathEmpty(context_));  // clipping uses up the path
  EXPECT_EQ(text(CGContextGetClipBoundingBox(context_)), "2 2 4 4");
  // Again fills everything, and the clip reduces it to the ring. The picture then shows this and
  // the two squares from before.
  CGContextFillRect(context_, CGRectMake(0, 0, 8, 8));
  CGContextRestoreGState(context_);
  EXPECT_EQ(picture(),
            "......##\n"
            "......##\n"
            "..####..\n"
            "..#..#..\n"
            "..#..#..\n"
            "..####..\n"
            "##......\n"
            "##......\n");

  // Clipping to a rectangle keeps the path being built.
  CGContextMoveToPoint(context_, 1, 1);
  CGContextAddLineToPoint(context_, 2, 2);
  CGContextClipToRect(context_, CGRectMake(0, 0, 4, 4));
  EXPECT_FALSE(CGContextIsPathEmpty(context_));
  EXPECT_EQ(text(CGContextGetPathCurrentPoint(context_)), "2,2");
  // The ring clip went with its restore, so the new rectangle is the only limit left.
  EXPECT_EQ(text(CGContextGetClipBoundingBox(context_)), "0 0 4 4");
}

// Each new transform acts in the user space set up by the earlier ones, not in device space.
TEST_F(Drawing, TransformsComposeInUserSpaceAndPointsKeepTheirPlace) {
  CGContextTranslateCTM(context_, 5, 7);
  EXPECT_EQ(text(CGContextGetCTM(context_)), "1 0 0 1 5 7");
  CGContextScaleCTM(context_, 2, 3);
  EXPECT_EQ(text(CGContextGetCTM(context_)), "2 0 0 3 5 7");
  CGContextRotateCTM(context_, float(M_PI / 2));
  EXPECT_EQ(text(CGContextGetCTM(context_)), "0 3 -2 0 5 7");
  // A step of 1 along user x now follows (0, 3), the scaled and rotated x axis, so ty goes from 7
  // to 10.
  CGContextConcatCTM(context_, CGAffineTransformMake(1, 0, 0, 1, 1, 0));
  EXPECT_EQ(text(CGContextGetCTM(context_)), "0 3 -2 0 5 10");

  // Points are fixed in device space when added; queries answer in today's user space.
  CGContextRelease(context_);
  make(8, 8);
  CGContextMoveToPoint(context_, 1, 1);
  // The point stays at device (1, 1), which reads as (0, 1) once the origin has moved right by
  // one.
  CGContextTranslateCTM(context_, 1, 0);
  EXPECT_EQ(text(CGContextGetPathCurrentPoint(context_)), "0,1");
  // Added after the move, this point is device (4, 1). Seen from the new origin the path runs from
  // x 0 to 3 with no height.
  CGContextAddLineToPoint(context_, 3, 1);
  EXPECT_EQ(text(CGContextGetPathBoundingBox(context_)), "0 1 3 0");

  // A singular transform paints nothing and harms nothing after it is undone.
  CGContextBeginPath(context_);
  CGContextSaveGState(context_);
  // A zero scale cannot be inverted, so there is no user space to express the clip in and its box
  // is reported as zeros.
  CGContextScaleCTM(context_, 0, 0);
  CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
  CGContextFillRect(context_, CGRectMake(0, 0, 8, 8));
  CGContextStrokeRect(context_, CGRectMake(0, 0, 8, 8));
  EXPECT_EQ(text(CGContextGetClipBoundingBox(context_)), "0 0 0 0");
  CGContextRestoreGState(context_);
  EXPECT_EQ(at(0, 0), "000000FF");
  // The state restored still has the translation made before the save, so a rectangle at user x 0
  // lands in device column 1.
  CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
  CGContextFillRect(context_, CGRectMake(0, 0, 1, 1));
  EXPECT_EQ(at(1, 0), "FF0000FF");  // translated by one
}

TEST_F(Drawing, PathQueriesFollowTheSegments) {
  EXPECT_TRUE(CGContextIsPathEmpty(context_));
  // An empty path has the null rectangle as its box, which differs from an empty box at the
  // origin.
  EXPECT_TRUE(CGRectIsNull(CGContextGetPathBoundingBox(context_)));
  CGContextAddLineToPoint(context_, 5, 5);  // no current point: ignored
  EXPECT_TRUE(CGContextIsPathEmpty(context_));

  CGContextMoveToPoint(context_, 1, 1);
  // The curve starts and ends at y 1, but its control points reach 9 and -3, hence a box 12 high
  // from -3.
  CGContextAddCurveToPoint(context_, 1, 9, 5, -3, 5, 1);
  EXPECT_EQ(text(CGContextGetPathCurrentPoint(context_)), "5,1");
  // Control points count.
  EXPECT_EQ(text(CGContextGetPathBoundingBox(context_)), "1 -3 4 12");
  // The control point (7, 10) itself counts, giving -3 to 10. Raised to a cubic, the curve would
  // have control points no higher than y 7, and the height would stay 12.
  CGContextAddQuadCurveToPoint(context_, 7, 10, 7, 1);
  EXPECT_EQ(text(CGContextGetPathBoundingBox(context_)), "1 -3 6 13");
  // Closing brings the current point back to where the subpath began.
  CGContextClosePath(context_);
  EXPECT_EQ(text(CGContextGetPathCurrentPoint(context_)), "1,1");

  CGContextBeginPath(context_);
  CGPoint lines[] = {{1, 1}, {4, 1}, {4, 3}};
  // Needs no move-to: the first of the points starts the subpath.
  CGContextAddLines(context_, lines, 3);
  EXPECT_EQ(text(CGContextGetPathBoundingBox(context_)), "1 1 3 2");
  CGRect rects[] = {CGRectMake(0, 0, 1, 1), CGRectMake(5, 5, 2, 1)};
  // The rectangles join the lines already in the path, so the box grows to cover 0 to 7 across and
  // 0 to 6 up.
  CGContextAddRects(context_, rects, 2);
  EXPECT_EQ(text(CGContextGetPathBoundingBox(context_)), "0 0 7 6");
}

TEST_F(Drawing, PathContainsPointPerMode) {
  // A square with a square hole drawn the same way round (a negative size does not turn it):
  // the hole is inside by winding only.
  CGContextAddRect(context_, CGRectMake(0, 0, 8, 8));
  CGContextAddRect(context_, CGRectMake(2, 6, 4, -4));
  struct Case {
    CGPoint point;
    CGPathDrawingMode mode;
    bool inside;
  };
  // The line width is the default 1, so a stroke reaches 0.5 to each side of an edge. (2, 4) is on
  // the hole's edge and (2.2, 4) just inside the hole, so even-odd filling misses it but the
  // stroke takes it in. (4, 4) is 2 from any edge, and (9, 9) is beyond the outer stroke. A mode
  // outside the enumeration contains nothing.
  const Case cases[] = {
      {{4, 4}, kCGPathFill, true},           {{4, 4}, kCGPathEOFill, false},
      {{1, 4}, kCGPathEOFill, true},         {{4, 4}, kCGPathStroke, false},
      {{2, 4}, kCGPathStroke, true},         {{2.2f, 4}, kCGPathEOFillStroke, true},
      {{4, 4}, kCGPathEOFillStroke, false},  {{9, 9}, kCGPathFillStroke, false},
      {{4, 4}, CGPathDrawingMode(9), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CGContextPathContainsPoint(context_, c.point, c.mode), c.inside)
        << text(c.point) << " " << c.mode;
  EXPECT_FALSE(CGContextIsPathEmpty(context_));  // asking does not use up the path
}

TEST_F(Drawing, ArcsRunTheWayTheyAreAsked) {
  // Counter-clockwise from 0 to pi/2 is the short quarter; clockwise is the long way round.
  CGContextAddArc(context_, 0, 0, 4, 0, float(M_PI / 2), 0);
  // The arc ends at angle pi/2, straight above its centre.
  EXPECT_EQ(text(CGContextGetPathCurrentPoint(context_)), "0,4");
  CGRect quarter = CGContextGetPathBoundingBox(context_);
  EXPECT_NEAR(quarter.origin.x, 0, 1e-4);
  EXPECT_NEAR(quarter.size.width, 4, 1e-4);
  CGContextBeginPath(context_);
  // The same angles clockwise sweep the other three quarters, so the box reaches -4 on both axes
  // and is 8 high.
  CGContextAddArc(context_, 0, 0, 4, 0, float(M_PI / 2), 1);
  CGRect rest = CGContextGetPathBoundingBox(context_);
  EXPECT_NEAR(rest.origin.x, -4, 0.1);
  EXPECT_NEAR(rest.origin.y, -4, 0.1);
  EXPECT_NEAR(rest.size.height, 8, 0.1);

  // With a current point the arc is joined by a line; absurd angles stay one full turn.
  CGContextBeginPath(context_);
  CGContextMoveToPoint(context_, 10, 0);
  CGContextAddArc(context_, 0, 0, 1, 0, 1e30f, 0);
  // Only the first two characters are compared: the left edge must begin with -1, while the line
  // to (10, 0) decides the right side.
  EXPECT_EQ(text(CGContextGetPathBoundingBox(context_)).substr(0, 2), "-1");

  // Tangent arc in a right-angle corner ends on the second leg, radius away from the corner.
  CGContextBeginPath(context_);
  CGContextMoveToPoint(context_, 0, 0);
  // The legs meet at (4, 0) in a right angle, where the tangent points lie one radius from the
  // corner: the arc leaves the first leg at (2, 0) and ends at (4, 2).
  CGContextAddArcToPoint(context_, 4, 0, 4, 4, 2);
  CGPoint end = CGContextGetPathCurrentPoint(context_);
  EXPECT_NEAR(end.x, 4, 1e-4);
  EXPECT_NEAR(end.y, 2, 1e-4);
  CGContextAddArcToPoint(context_, 4, 8, 4, 9, 1);  // collinear: a line to the corner
  EXPECT_EQ(text(CGContextGetPathCurrentPoint(context_)), "4,8");

  CGContextBeginPath(context_);
  CGContextAddEllipseInRect(context_, CGRectMake(1, 2, 6, 4));
  EXPECT_EQ(text(CGContextGetPathBoundingBox(context_)), "1 2 6 4");
  // The ellipse starts and ends at its rightmost point, halfway up: x 1 + 6 and y 2 + 2.
  EXPECT_EQ(text(CGContextGetPathCurrentPoint(context_)), "7,4");
}

// One ring is painted in every mode and probed at three pixels that together tell the modes apart.
TEST_F(Drawing, DrawPathModesFillStrokeOrBoth) {
  struct Case {
    CGPathDrawingMode mode;
    const char *centre;   // inside the ring's hole
    const char *body;     // inside the ring itself
    const char *outline;  // on the outer edge
  };
  const Case cases[] = {
      {kCGPathFill, "FF0000FF", "FF0000FF", "000000FF"},
      {kCGPathEOFill, "000000FF", "FF0000FF", "000000FF"},
      {kCGPathStroke, "000000FF", "000000FF", "00FF00FF"},
      {kCGPathFillStroke, "FF0000FF", "FF0000FF", "00FF00FF"},
      {kCGPathEOFillStroke, "000000FF", "FF0000FF", "00FF00FF"},
  };
  for (const Case &c : cases) {
    // Each mode gets a new bitmap, so no paint or state carries over from the previous one.
    CGContextRelease(context_);
    make(16, 16);
    CGContextSetShouldAntialias(context_, false);
    CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
    CGContextSetRGBStrokeColor(context_, 0, 1, 0, 1);
    CGContextSetLineWidth(context_, 2);
    // Both squares run the same way, so winding fills the hole and even-odd leaves it. With a
    // width of 2 the outer stroke covers 1 to 3 and the inner one 5 to 7, so column 1 is outline,
    // column 4 is untouched body and column 8 is clear of both strokes.
    CGContextAddRect(context_, CGRectMake(2, 2, 12, 12));
    CGContextAddRect(context_, CGRectMake(6, 6, 4, 4));
    CGContextDrawPath(context_, c.mode);
    // Holds for every mode, including those that only stroke.
    EXPECT_TRUE(CGContextIsPathEmpty(context_));
    EXPECT_EQ(at(8, 8), c.centre) << c.mode;
    EXPECT_EQ(at(4, 8), c.body) << c.mode;
    EXPECT_EQ(at(1, 8), c.outline) << c.mode;
  }
}

// Points near the largest float are far outside what cairo's fixed point holds: the path still
// fills what it covers on the surface (this shape crashed cairo before; found by fuzzing).
TEST_F(Drawing, PointsFarPastTheSurfaceFillWhatTheyCover) {
  CGContextRelease(context_);
  make(16, 16);
  CGContextSetShouldAntialias(context_, false);
  CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
  // This rectangle is far to the right of the surface, though its height passes through it.
  // Pulling its corners in carelessly could smear it over visible pixels, which the check at (12,
  // 12) would show.
  CGContextMoveToPoint(context_, 1.3e36, -3.4e38);
  CGContextAddLineToPoint(context_, 1.9e38, -3.4e38);
  CGContextAddLineToPoint(context_, 1.9e38, 22);
  CGContextAddLineToPoint(context_, 1.3e36, 22);
  CGContextClosePath(context_);
  CGContextAddRect(context_, CGRectMake(2, 2, 4, 4));
  CGContextFillPath(context_);
  EXPECT_EQ(at(4, 4), "FF0000FF") << "the square on the surface";
  EXPECT_EQ(at(12, 12), "000000FF") << "the far rectangle covers none of it";

  // A rectangle reaching far past every side covers the whole surface, through FillRect too.
  CGContextSetRGBFillColor(context_, 0, 0, 1, 1);
  // Reaches from -1e30 to 1e30 in both directions, so both opposite corner pixels have to be
  // covered.
  CGContextFillRect(context_, CGRectMake(-1e30f, -1e30f, 2e30f, 2e30f));
  EXPECT_EQ(at(0, 0), "0000FFFF");
  EXPECT_EQ(at(15, 15), "0000FFFF");
}

TEST_F(Drawing, LineWidthCapsJoinsAndDashes) {
  CGContextRelease(context_);
  make(12, 3);
  CGContextSetShouldAntialias(context_, false);
  CGContextSetRGBStrokeColor(context_, 1, 0, 0, 1);
  // From x 2 the line is 8 long, exactly 2 on, 1 off, 2 on, 1 off, 2 on, so it ends with a full
  // dash.
  CGFloat dash[] = {2, 1};
  CGContextSetLineDash(context_, 0, dash, 2);
  CGContextMoveToPoint(context_, 2, 1.5);
  CGContextAddLineToPoint(context_, 10, 1.5);
  CGContextStrokePath(context_);
  EXPECT_EQ(picture(),
            "............\n"
            "..##.##.##..\n"
            "............\n");

  // A null pattern of length 0 turns dashing off.
  CGContextSetLineDash(context_, 0, nullptr, 0);
  CGContextSetLineCap(context_, kCGLineCapSquare);
  // A square cap adds half the width at both ends: 2.5 - 1.5 = 1 and 8.5 + 1.5 = 10, so columns 1
  // to 9 are painted in all three rows.
  CGContextSetLineWidth(context_, 3);
  CGContextSetLineWidth(context_, -1);  // ignored
  CGContextMoveToPoint(context_, 2.5f, 1.5f);
  CGContextAddLineToPoint(context_, 8.5f, 1.5f);
  CGContextStrokePath(context_);
  EXPECT_EQ(picture(),
            ".#########..\n"
            ".#########..\n"
            ".#########..\n");

  // An all-zero pattern cannot dash: the line is solid.
  CGFloat zeros[] = {0, 0};
  CGContextSetLineDash(context_, 0, zeros, 2);
  CGContextSetLineCap(context_, kCGLineCapButt);
  CGContextSetLineWidth(context_, 1);
  CGContextSetRGBStrokeColor(context_, 0, 0, 0, 1);
  // Strokes black over the red in the bottom row, so a gap left by a dash would show up as '#'.
  const CGPoint segment[] = {{0, 0.5f}, {12, 0.5f}};
  CGContextStrokeLineSegments(context_, segment, 2);
  // Each line of the picture is 12 pixels and a newline, so offset 26 is the start of the third,
  // bottom row.
  EXPECT_EQ(picture().substr(26), "............\n");
}

TEST_F(Drawing, RectangleAndEllipseShortcuts) {
  CGContextSetShouldAntialias(context_, false);
  CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
  CGContextSetRGBStrokeColor(context_, 1, 0, 0, 1);
  // Leaves a path pending, so the emptiness check after the stroke shows that the shortcut uses up
  // the path.
  CGContextMoveToPoint(context_, 1, 1);
  // Edges at 1 and 7 with a width of 2 cover 0 to 2 and 6 to 8, a frame two pixels thick.
  CGContextStrokeRectWithWidth(context_, CGRectMake(1, 1, 6, 6), 2);
  EXPECT_TRUE(CGContextIsPathEmpty(context_));
  EXPECT_EQ(picture(),
            "########\n"
            "########\n"
            "##....##\n"
            "##....##\n"
            "##....##\n"
            "##....##\n"
            "########\n"
            "########\n");
  // The width given is for that rectangle only.
  CGContextSetRGBStrokeColor(context_, 0, 0, 0, 1);
  // Back at width 1 this covers only the outermost pixels, 0 to 1, so (0, 0) turns black and (1,
  // 1) keeps the red from before.
  CGContextStrokeRect(context_, CGRectMake(0.5f, 0.5f, 7, 7));
  EXPECT_EQ(at(1, 1), "FF0000FF");
  EXPECT_EQ(at(0, 0), "000000FF");

  CGContextFillEllipseInRect(context_, CGRectMake(2, 2, 4, 4));
  EXPECT_EQ(at(4, 4), "FF0000FF");
  CGRect both[] = {CGRectMake(0, 0, 1, 1), CGRectMake(7, 7, 1, 1)};
  // Both corners were just stroked black, so red here can only come from this call.
  CGContextFillRects(context_, both, 2);
  EXPECT_EQ(at(0, 0), "FF0000FF");
  EXPECT_EQ(at(7, 7), "FF0000FF");
}

TEST_F(Drawing, ClearRectMakesTransparentAndLeavesThePath) {
  CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
  CGContextFillRect(context_, CGRectMake(0, 0, 8, 8));
  CGContextMoveToPoint(context_, 3, 3);
  // Clearing sets alpha to 0 as well as the colour, unlike painting black, and stops before pixel
  // (2, 2).
  CGContextClearRect(context_, CGRectMake(0, 0, 2, 2));
  EXPECT_EQ(at(1, 1), "00000000");
  EXPECT_EQ(at(2, 2), "FF0000FF");
  EXPECT_EQ(text(CGContextGetPathCurrentPoint(context_)), "3,3");
}

TEST_F(Drawing, ColoursInEachDeviceSpaceAlphaAndBlendModes) {
  struct Case {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and must work
    // through their argument.
    void (*set)(CGContextRef);
    const char *expected;
  };
  // Half white over black gives 0x80 with full alpha. Copy replaces the backdrop, alpha included,
  // so half red is stored premultiplied as 80000080. Red times green is black in multiply, and
  // screen turns the two into yellow.
  const Case cases[] = {
      {"gray", [](CGContextRef c) { CGContextSetGrayFillColor(c, 1, 1); }, "FFFFFFFF"},
      // CMYK shows as the press profile previews it.
      {"cmyk", [](CGContextRef c) { CGContextSetCMYKFillColor(c, 1, 0, 0, 0, 1); }, "00B0F0FF"},
      {"half alpha colour", [](CGContextRef c) { CGContextSetRGBFillColor(c, 1, 1, 1, 0.5f); },
       "808080FF"},
      {"half global alpha",
       [](CGContextRef c) {
         CGContextSetRGBFillColor(c, 1, 1, 1, 1);
         // The global alpha multiplies the colour's own: 1 * 0.5 gives the same pixel as a
         // half-transparent colour.
         CGContextSetAlpha(c, 0.5f);
       },
       "808080FF"},
      {"space and components",
       [](CGContextRef c) {
         CGColorSpaceRef cmyk = CGColorSpaceCreateDeviceCMYK();
         CGContextSetFillColorSpace(c, cmyk);
         CGColorSpaceRelease(cmyk);  // the state keeps it
         // Four components and then alpha: the array has to be one longer than the component count
         // of the space.
         const CGFloat magenta[] = {0, 1, 0, 0, 1};
         CGContextSetFillColor(c, magenta);
       },
       "ED2790FF"},
      {"new space starts black",
       [](CGContextRef c) {
         CGContextSetRGBFillColor(c, 1, 1, 1, 1);
         CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
         // Setting a space also resets the colour to its opaque black, so the white set before is
         // gone.
         CGContextSetFillColorSpace(c, rgb);
         CGColorSpaceRelease(rgb);
       },
       "000000FF"},
      {"copy",
       [](CGContextRef c) {
         CGContextSetRGBFillColor(c, 1, 0, 0, 0.5f);
         CGContextSetBlendMode(c, kCGBlendModeCopy);
       },
       "80000080"},
      {"multiply over red",
       [](CGContextRef c) {
         CGContextSetRGBFillColor(c, 0, 1, 0, 1);
         CGContextSetBlendMode(c, kCGBlendModeMultiply);
       },
       "000000FF"},
      {"screen over red",
       [](CGContextRef c) {
         CGContextSetRGBFillColor(c, 0, 1, 0, 1);
         CGContextSetBlendMode(c, kCGBlendModeScreen);
       },
       "FFFF00FF"},
  };
  for (const Case &c : cases) {
    CGContextRelease(context_);
    make(2, 2);
    // The backdrop is chosen by the case's name: a name must contain "over red" to start on red,
    // and renaming a case can change its result.
    if (std::string(c.name).find("over red") != std::string::npos) {
      CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
      CGContextFillRect(context_, CGRectMake(0, 0, 2, 2));
    }
    c.set(context_);
    CGContextFillRect(context_, CGRectMake(0, 0, 2, 2));
    EXPECT_EQ(at(0, 0), c.expected) << c.name;
  }
}

TEST_F(Drawing, AntialiasingNeedsBothSwitches) {
  CGContextSetRGBFillColor(context_, 1, 1, 1, 1);
  // Covers half of pixel 0 and half of pixel 1, so white over black comes out as 0x80.
  CGContextFillRect(context_, CGRectMake(0.5f, 0, 1, 1));
  EXPECT_EQ(at(0, 0), "808080FF");
  // Turns off only the context's permission and leaves the drawing state's own setting alone:
  // either one off is enough.
  CGContextSetAllowsAntialiasing(context_, false);
  CGContextFillRect(context_, CGRectMake(2.5f, 0, 1, 1));
  // Does not say which of the two half-covered pixels gets painted, only that neither is a half
  // tone.
  EXPECT_NE(at(2, 0).substr(0, 2), "80");
  EXPECT_NE(at(3, 0).substr(0, 2), "80");
}

TEST_F(Drawing, NonFiniteNumbersPaintNothingAndLeaveTheContextWorking) {
  const float nan = NAN, inf = INFINITY;
  CGContextSetRGBFillColor(context_, nan, 1, 0, nan);
  CGContextFillRect(context_, CGRectMake(0, 0, 8, 8));
  // The bad matrix, line width and clip that follow are set inside this save, so the restore can
  // take them away again.
  CGContextSaveGState(context_);
  CGContextScaleCTM(context_, nan, inf);
  CGContextSetLineWidth(context_, nan);
  CGContextMoveToPoint(context_, 1, 1);
  CGContextAddArc(context_, 4, 4, inf, 0, 1, 0);
  CGContextAddLineToPoint(context_, 3, 3);
  CGContextStrokePath(context_);
  CGContextFillRect(context_, CGRectMake(nan, 0, inf, 8));
  CGContextClipToRect(context_, CGRectMake(0, 0, nan, nan));
  CGContextRestoreGState(context_);
  CGContextFillRect(context_, CGRectMake(0, 0, inf, nan));
  CGContextSetRGBFillColor(context_, 1, 0, 0, 1);
  // An ordinary fill at the end: it lands only if colour, matrix and clip are all usable after the
  // calls above.
  CGContextFillRect(context_, CGRectMake(2, 2, 1, 1));
  EXPECT_EQ(at(2, 2), "FF0000FF");
}

TEST_F(Drawing, InterpolationQualityIsKeptAndBadValuesIgnored) {
  EXPECT_EQ(CGContextGetInterpolationQuality(context_), kCGInterpolationDefault);
  CGContextSetInterpolationQuality(context_, kCGInterpolationHigh);
  CGContextSaveGState(context_);
  // A value outside the enumeration must leave the high quality in place.
  CGContextSetInterpolationQuality(context_, CGInterpolationQuality(77));
  EXPECT_EQ(CGContextGetInterpolationQuality(context_), kCGInterpolationHigh);
  CGContextSetInterpolationQuality(context_, kCGInterpolationNone);
  // The quality belongs to the saved state, so high returns in place of none.
  CGContextRestoreGState(context_);
  EXPECT_EQ(CGContextGetInterpolationQuality(context_), kCGInterpolationHigh);
}

}  // namespace

namespace {

// One stroke setup for comparing the two ways of painting it. WhiteLineContext gets the dash by
// reference through LineStyle, so the vector here has to outlive that call.
struct StrokeStyle {
  const char *name;
  CGLineCap cap;
  CGLineJoin join;
  float width;
  std::vector<CGFloat> dash;
  // Closes the zigzag into a triangle, which has joins only; when false, a curve is added and the
  // line keeps two open ends with caps.
  bool closed;
};

// Strokes a zigzag (or triangle) in a fresh 32x32 RGBA bitmap, either directly or by filling
// the path that ReplacePathWithStrokedPath leaves.
std::vector<unsigned char> strokeImage(const StrokeStyle &s, bool viaOutline) {
  std::vector<unsigned char> memory;
  // The vertical scale of 0.9 also squashes the pen, so the outline has to follow the transform
  // and cannot be built from the plain width. The dash starts 1 unit into its pattern.
  CGContextRef c = WhiteLineContext(memory, 32, {s.cap, s.join, s.width, s.dash, 1}, 0.9f);
  CGContextMoveToPoint(c, 5, 6);
  CGContextAddLineToPoint(c, 26, 9);
  CGContextAddLineToPoint(c, 12, 25);
  if (s.closed)
    CGContextClosePath(c);
  else
    CGContextAddQuadCurveToPoint(c, 24, 30, 28, 20);
  if (viaOutline) {
    // The outline replaces the zigzag as the current path, so the fill paints the area the stroke
    // would have covered.
    CGContextReplacePathWithStrokedPath(c);
    CGContextFillPath(c);
  } else {
    CGContextStrokePath(c);
  }
  CGContextRelease(c);
  return memory;
}

TEST(StrokedPath, FillingTheOutlinePaintsWhatTheStrokePaints) {
  const StrokeStyle styles[] = {
      {"butt miter", kCGLineCapButt, kCGLineJoinMiter, 3, {}, false},
      {"square bevel", kCGLineCapSquare, kCGLineJoinBevel, 4, {}, false},
      {"round round", kCGLineCapRound, kCGLineJoinRound, 5, {}, false},
      {"closed miter", kCGLineCapButt, kCGLineJoinMiter, 3, {}, true},
      {"dashed round", kCGLineCapRound, kCGLineJoinRound, 2, {4, 3}, false},
      {"dashed butt closed", kCGLineCapButt, kCGLineJoinBevel, 2, {6, 2, 1, 2}, true},
  };
  for (const StrokeStyle &s : styles) {
    std::vector<unsigned char> stroked = strokeImage(s, false), filled = strokeImage(s, true);
    int worst = 0, painted = 0;
    // Looks at alpha bytes only: the paint is premultiplied white on a clear bitmap, so all four
    // channels hold the same coverage.
    for (size_t i = 3; i < stroked.size(); i += 4) {
      worst = std::max(worst, std::abs(int(stroked[i]) - int(filled[i])));
      painted += stroked[i] > 128;
    }
    // Makes sure something was painted, since two blank images would match perfectly.
    EXPECT_GT(painted, 40) << s.name;
    EXPECT_LE(worst, 40) << s.name;  // edge pixels differ only by curve flattening
  }
}

TEST(StrokedPath, ReplacedPathIsTheOutlineInUserSpace) {
  // Left uninitialised because nothing here reads pixels: the test only asks about the path.
  unsigned char memory[16 * 16 * 4];
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c =
      CGBitmapContextCreate(memory, 16, 16, 8, 64, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  CGContextSetLineWidth(c, 2);
  CGContextMoveToPoint(c, 2, 5);
  CGContextAddLineToPoint(c, 10, 5);
  CGContextReplacePathWithStrokedPath(c);
  // With butt caps the outline keeps the line's ends at x 2 and 10, and a width of 2 spreads it
  // from y 4 to 6. So (6, 5.5) is inside and (6, 6.5) is not.
  EXPECT_EQ(text(CGContextGetPathBoundingBox(c)), "2 4 8 2");
  EXPECT_TRUE(CGContextPathContainsPoint(c, CGPointMake(6, 5.5f), kCGPathFill));
  EXPECT_FALSE(CGContextPathContainsPoint(c, CGPointMake(6, 6.5f), kCGPathFill));

  // A lone move-to has no stroke; the path becomes empty.
  CGContextBeginPath(c);
  CGContextMoveToPoint(c, 3, 3);
  CGContextReplacePathWithStrokedPath(c);
  EXPECT_TRUE(CGContextIsPathEmpty(c));
  CGContextRelease(c);
}

// A stroke whose path lies wholly outside the device still paints what reaches in: a miter spike,
// a square cap, a wide line, under a stretched CTM too; in a layout cairo draws in place and in
// one converted around each drawing.
TEST(StrokeReach, InkReachingInFromAPathOutsideTheDeviceIsPainted) {
  struct Case {
    const char *name;
    CGLineCap cap;
    CGLineJoin join;
    float width, yScale;
    std::vector<CGPoint> points;
    int row, column;  // a pixel the stroke must paint (row 0 at the top)
  };
  const Case cases[] = {
      {"miter spike", kCGLineCapButt, kCGLineJoinMiter, 4, 1, {{0, 30}, {10, 21}, {20, 30}}, 0, 10},
      {"square cap", kCGLineCapSquare, kCGLineJoinRound, 6, 1, {{10, 22}, {10, 40}}, 0, 10},
      {"wide line", kCGLineCapButt, kCGLineJoinBevel, 10, 1, {{-5, 22}, {25, 22}}, 1, 4},
      {"stretched", kCGLineCapButt, kCGLineJoinBevel, 4, 2, {{-5, 11}, {25, 11}}, 0, 4},
  };
  const CGBitmapInfo layouts[] = {kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
                                  kCGImageAlphaPremultipliedLast};
  for (const Case &k : cases) {
    for (CGBitmapInfo info : layouts) {
      SCOPED_TRACE(std::string(k.name) + (info == layouts[0] ? ", in place" : ", converted"));
      std::vector<unsigned char> memory(20 * 20 * 4, 0);
      CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
      CGContextRef c = CGBitmapContextCreate(memory.data(), 20, 20, 8, 80, rgb, info);
      CGColorSpaceRelease(rgb);
      CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
      CGContextSetLineCap(c, k.cap);
      CGContextSetLineJoin(c, k.join);
      CGContextSetLineWidth(c, k.width);
      // Set before the points are added, so it stretches their positions as well as the pen.
      CGContextScaleCTM(c, 1, k.yScale);
      CGContextAddLines(c, k.points.data(), k.points.size());
      CGContextStrokePath(c);
      CGContextRelease(c);
      // Rows are 20 * 4 = 80 bytes. Offset 1 is green in both layouts, B, G, R, A and R, G, B, A,
      // so one check serves both.
      EXPECT_GT(memory[size_t(k.row) * 80 + size_t(k.column) * 4 + 1], 200);
    }
  }
}

}  // namespace
