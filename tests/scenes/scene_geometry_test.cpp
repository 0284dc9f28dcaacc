// What the context reports of the geometry a scene builds, as text: the path's bounding box
// ("x,y,w,h", control points included, as Quartz measures it), its current point and the CTM.
#include <cmath>
#include <cstdio>

#include "SceneFixture.h"

namespace {

// Rounds to two decimals so that float noise from the trigonometry cannot break a text comparison.
// Infinities leave first, spelled the same on every platform. The cosine of kPi / 2, about -4e-8,
// times a scale of 2 rounds to -0, which compares equal to 0 and is replaced by it.
std::string Number(float value) {
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  double rounded = std::round(double(value) * 100) / 100;
  if (rounded == 0) rounded = 0;  // no "-0"
  char text[32];
  std::snprintf(text, sizeof text, "%g", rounded);
  return text;
}

class SceneGeometry : public SceneTest {
 protected:
  // The order of the names sets the order in the text. Number never returns an empty string, so an
  // empty text marks the first value, which gets no separator.
  std::string Joined(const Object &object, std::initializer_list<const char *> properties,
                     const char *separator) {
    if (object.isNil()) return "nil";
    std::string text;
    for (const char *name : properties) {
      if (!text.empty()) text += separator;
      text += Number(rt.getProperty(object, name).asSingle());
    }
    return text;
  }
  std::string BoxText(Canvas &c) {
    return Joined(c("GetPathBoundingBox").asObject(), {"Left", "Top", "Width", "Height"}, ",");
  }
  std::string PointText(Canvas &c) {
    return Joined(c("GetPathCurrentPoint").asObject(), {"X", "Y"}, ",");
  }
};

TEST_F(SceneGeometry, PathBoundingBoxAndCurrentPoint) {
  struct Case {
    const char *what;
    std::function<void(Canvas &)> build;
    // A null point leaves the current point unchecked for that case.
    const char *box, *point;
  } const cases[] = {
      {"a quarter arc counter-clockwise",
       [](Canvas &c) {
         c("MoveToPoint", {24.0f, 32.0f});
         c("AddArc", {24.0f, 32.0f, 16.0f, 0.0f, kPi / 2, false});
       },
       "24,32,16,16", "24,48"},
      {"the same angles clockwise: three quarters",
       [](Canvas &c) {
         c("MoveToPoint", {24.0f, 32.0f});
         // Runs from (40, 32) down through (24, 16) and (8, 32) to (24, 48), so the box spans 8 to
         // 40 and 16 to 48.
         c("AddArc", {24.0f, 32.0f, 16.0f, 0.0f, kPi / 2, true});
       },
       "8,16,32,32", "24,48"},
      {"an arc to a point ends on the second tangent",
       [](Canvas &c) {
         c("MoveToPoint", {16.0f, 8.0f});
         // The tangents x = 16 and y = 56 meet at a right angle, so radius 20 touches them 20 from
         // the corner, at (16, 36) and (36, 56).
         c("AddArcToPoint", {16.0f, 56.0f, 80.0f, 56.0f, 20.0f});
       },
       "16,8,20,48", "36,56"},
      {"a quadratic curve's control point counts",
       [](Canvas &c) {
         c("MoveToPoint", {8.0f, 56.0f});
         // The curve itself only dips to y 32; the control point at y 8 makes the box 48 high
         // instead of 24.
         c("AddQuadCurveToPoint", {48.0f, 8.0f, 88.0f, 56.0f});
       },
       "8,8,80,48", "88,56"},
      {"an ellipse fills its rectangle",
       [](Canvas &c) { c("AddEllipseInRect", {c.Rect(8, 8, 48, 24)}); }, "8,8,48,24", nullptr},
      {"a stroked line is as wide as the line width",
       [](Canvas &c) {
         c("SetLineWidth", {10.0f});
         c("MoveToPoint", {16.0f, 32.0f});
         c("AddLineToPoint", {80.0f, 32.0f});
         c("ReplacePathWithStrokedPath");
       },
       "16,27,64,10", nullptr},
      {"the path keeps the CTM it was built under, not the graphics state's",
       [](Canvas &c) {
         c("SaveGState");
         c("ScaleCTM", {2.0f, 1.0f});
         c("AddRect", {c.Rect(0, 0, 10, 10)});
         c("RestoreGState");
       },
       "0,0,20,10", "0,0"},
      {"clipping uses the path up",
       [](Canvas &c) {
         c("AddRect", {c.Rect(0, 0, 10, 10)});
         c("Clip");
       },
       "inf,inf,0,0", "0,0"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.what);
    // A new context for each case keeps path, line width and CTM from leaking into the next.
    Object context;
    Bitmap bitmap = MakeBitmap(96, 64, qortest::Layout::RGBA, Backdrop::White, &context);
    Canvas canvas{rt, context};
    test.build(canvas);
    EXPECT_EQ(BoxText(canvas), test.box);
    if (test.point) {
      EXPECT_EQ(PointText(canvas), test.point);
    }
  }
}

TEST_F(SceneGeometry, TransformsComposeOntoTheCTM) {
  Object context;
  Bitmap bitmap = MakeBitmap(96, 64, qortest::Layout::RGBA, Backdrop::White, &context);
  Canvas c{rt, context};
  const auto ctm = [&] {
    return Joined(c("GetCTM").asObject(), {"A", "B", "C", "D", "TX", "TY"}, " ");
  };
  EXPECT_EQ(ctm(), "1 0 0 1 0 0");  // user space of a bitmap: origin bottom left, y up
  c("TranslateCTM", {10.0f, 20.0f});
  c("RotateCTM", {kPi / 2});
  c("ScaleCTM", {2.0f, 3.0f});
  // The latest transform reaches a point first: (1, 0) scales to (2, 0), then turns to (0, 2); (0,
  // 1) becomes (-3, 0).
  EXPECT_EQ(ctm(), "0 2 -3 0 10 20");
  c("ConcatCTM", {c.Transform(1, 0, 0, 1, 1, 1)});
  // The offset (1, 1) passes through the existing matrix: 10 - 3 = 7 and 20 + 2 = 22.
  EXPECT_EQ(ctm(), "0 2 -3 0 7 22");
}

}  // namespace
