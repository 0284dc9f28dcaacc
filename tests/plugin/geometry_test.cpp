// Points, sizes, rectangles and transforms as host code uses them.
#include "PluginFixture.h"

using qorrt::Object;
using qorrt::Value;

namespace {

class GeometryTest : public PluginTest {
 protected:
  Object Point(float x, float y) { return GlobalObject("CGMakePointQor", {x, y}); }
  Object Size(float w, float h) { return GlobalObject("CGMakeSizeQor", {w, h}); }
  Object Rect(float x, float y, float w, float h) {
    return GlobalObject("CGMakeRectQor", {x, y, w, h});
  }
  Object Transform(float a, float b, float c, float d, float tx, float ty) {
    return GlobalObject("CGAffineTransformMake", {a, b, c, d, tx, ty});
  }
  Object ObjectOf(const Object &self, const char *method, std::vector<Value> args = {}) {
    return Call(self, method, std::move(args)).asObject();
  }
  bool BoolOf(const Object &self, const char *method, std::vector<Value> args = {}) {
    return Call(self, method, std::move(args)).asBoolean();
  }
};

TEST_F(GeometryTest, GlobalConstructors) {
  EXPECT_EQ(PointText(Point(1.5f, -2)), "1.5 -2");
  EXPECT_EQ(SizeText(Size(3, 4)), "3 4");
  EXPECT_EQ(RectText(Rect(10, 20, 30, 40)), "10 20 30 40");
  EXPECT_EQ(PointText(GlobalObject("CGPointZeroQor")), "0 0");
  EXPECT_EQ(SizeText(GlobalObject("CGSizeZeroQor")), "0 0");
  EXPECT_EQ(RectText(GlobalObject("CGRectZeroQor")), "0 0 0 0");
  EXPECT_EQ(RectText(GlobalObject("CGRectNullQor")), "inf inf 0 0");
  // Each call gives a new object.
  EXPECT_NE(GlobalObject("CGPointZeroQor"), GlobalObject("CGPointZeroQor"));
}

TEST_F(GeometryTest, PropertiesReadAndAssign) {
  Object p = Point(1, 2), s = Size(3, 4), r = Rect(1, 2, 3, 4);
  rt.setProperty(p, "X", 7.5f);
  rt.setProperty(p, "Y", -1.0f);
  rt.setProperty(s, "Width", 9.0f);
  rt.setProperty(s, "Height", 8.0f);
  rt.setProperty(r, "Left", 5.0f);
  rt.setProperty(r, "Top", 6.0f);
  rt.setProperty(r, "Width", 7.0f);
  rt.setProperty(r, "Height", 8.0f);
  EXPECT_EQ(PointText(p), "7.5 -1");
  EXPECT_EQ(SizeText(s), "9 8");
  EXPECT_EQ(RectText(r), "5 6 7 8");

  EXPECT_EQ(PointText(rt.getProperty(r, "Origin").asObject()), "5 6");
  EXPECT_EQ(SizeText(rt.getProperty(r, "Size").asObject()), "7 8");
  rt.setProperty(r, "Origin", p);
  rt.setProperty(r, "Size", s);
  EXPECT_EQ(RectText(r), "7.5 -1 9 8");
  rt.setProperty(r, "Origin", Value::nil());
  rt.setProperty(r, "Size", Value::nil());
  EXPECT_EQ(RectText(r), "7.5 -1 9 8");
  // The origin read is a copy: changing it leaves the rectangle alone.
  rt.setProperty(rt.getProperty(r, "Origin").asObject(), "X", 100.0f);
  EXPECT_EQ(RectText(r), "7.5 -1 9 8");
}

TEST_F(GeometryTest, BinaryIsBigEndianFloats) {
  EXPECT_EQ(BytesText(ObjectOf(Point(1, 2), "Binary")), "3F 80 00 00 40 00 00 00");
  EXPECT_EQ(BytesText(ObjectOf(Size(-2, 0.5f), "Binary")), "C0 00 00 00 3F 00 00 00");
  EXPECT_EQ(BytesText(ObjectOf(Rect(1, 2, 3, 4), "Binary")),
            "3F 80 00 00 40 00 00 00 40 40 00 00 40 80 00 00");
  EXPECT_EQ(BytesText(ObjectOf(GlobalObject("CGAffineTransformIdentity"), "Binary")),
            "3F 80 00 00 00 00 00 00 00 00 00 00 3F 80 00 00 00 00 00 00 00 00 00 00");
}

TEST_F(GeometryTest, PointAndSizeMethods) {
  Object t = Transform(2, 0, 0, 3, 10, 20);
  Object p = Point(1, 2), s = Size(1, 2);
  EXPECT_EQ(PointText(ObjectOf(p, "ApplyAffineTransform", {t})), "12 26");
  EXPECT_EQ(SizeText(ObjectOf(s, "ApplyAffineTransform", {t})), "2 6");
  EXPECT_EQ(PointText(p), "1 2");
  EXPECT_TRUE(ObjectOf(p, "ApplyAffineTransform", {Value::nil()}).isNil());
  EXPECT_TRUE(ObjectOf(s, "ApplyAffineTransform", {Value::nil()}).isNil());

  EXPECT_TRUE(BoolOf(p, "Equal", {Point(1, 2)}));
  EXPECT_FALSE(BoolOf(p, "Equal", {Point(2, 1)}));
  EXPECT_FALSE(BoolOf(p, "Equal", {Value::nil()}));
  EXPECT_TRUE(BoolOf(s, "Equal", {Size(1, 2)}));
  EXPECT_FALSE(BoolOf(s, "Equal", {Size(1, 3)}));
  EXPECT_FALSE(BoolOf(s, "Equal", {Value::nil()}));
}

TEST_F(GeometryTest, RectQueries) {
  Object r = Rect(10, 20, 30, 40), flipped = Rect(40, 60, -30, -40);
  struct Case {
    const char *method;
    float value;
  } cases[] = {{"MinX", 10}, {"MinY", 20}, {"MidX", 25}, {"MidY", 40}, {"MaxX", 40}, {"MaxY", 60}};
  for (const Case &c : cases) {
    EXPECT_EQ(Call(r, c.method).asSingle(), c.value) << c.method;
    EXPECT_EQ(Call(flipped, c.method).asSingle(), c.value) << c.method << " of flipped";
  }
  struct Flags {
    Object rect;
    bool empty, null;
  } flags[] = {{r, false, false},
               {Rect(1, 1, 0, 5), true, false},
               {GlobalObject("CGRectNullQor"), true, true},
               {GlobalObject("CGRectZeroQor"), true, false}};
  for (const Flags &f : flags) {
    EXPECT_EQ(BoolOf(f.rect, "IsEmpty"), f.empty) << RectText(f.rect);
    EXPECT_EQ(BoolOf(f.rect, "IsNull"), f.null) << RectText(f.rect);
  }
}

TEST_F(GeometryTest, RectPredicates) {
  Object r = Rect(0, 0, 10, 10);
  struct Case {
    const char *method;
    Value argument;
    bool expected;
  } cases[] = {
      {"ContainsPoint", Point(5, 5), true},         {"ContainsPoint", Point(10, 5), false},
      {"ContainsPoint", Value::nil(), false},       {"ContainsRect", Rect(1, 1, 2, 2), true},
      {"ContainsRect", Rect(5, 5, 10, 10), false},  {"ContainsRect", Value::nil(), false},
      {"IntersectsRect", Rect(5, 5, 10, 10), true}, {"IntersectsRect", Rect(20, 0, 1, 1), false},
      {"IntersectsRect", Value::nil(), false},      {"Equal", Rect(10, 10, -10, -10), true},
      {"Equal", Rect(0, 0, 10, 11), false},         {"Equal", Value::nil(), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BoolOf(r, c.method, {c.argument}), c.expected)
        << c.method << " " << c.argument.describe();
}

TEST_F(GeometryTest, RectOperationsGiveNewRects) {
  Object r = Rect(10, 20, -30, 40);
  struct Case {
    const char *method;
    std::vector<Value> args;
    const char *expected;
  } cases[] = {
      {"Standardize", {}, "-20 20 30 40"},
      {"Inset", {2.0f, 3.0f}, "-18 23 26 34"},
      {"Inset", {20.0f, 0.0f}, "inf inf 0 0"},
      {"Integral", {}, "-20 20 30 40"},
      {"Offset", {1.0f, -1.0f}, "-19 19 30 40"},
      {"Union", {Rect(0, 0, 1, 1)}, "-20 0 30 60"},
      {"Union", {GlobalObject("CGRectNullQor")}, "-20 20 30 40"},
      {"Union", {Value::nil()}, "nil"},
      {"Intersection", {Rect(0, 30, 100, 100)}, "0 30 10 30"},
      {"Intersection", {Rect(50, 50, 1, 1)}, "inf inf 0 0"},
      {"Intersection", {Value::nil()}, "nil"},
  };
  for (Case &c : cases) EXPECT_EQ(RectText(ObjectOf(r, c.method, c.args)), c.expected) << c.method;
  EXPECT_EQ(RectText(ObjectOf(Rect(0.5f, 0.5f, 1, 1), "Integral")), "0 0 2 2");
  EXPECT_EQ(RectText(r), "10 20 -30 40");
}

TEST_F(GeometryTest, DivideReplacesTheObjectsTheVariablesHeld) {
  Object r = Rect(0, 0, 100, 50);
  Object oldSlice = Rect(1, 1, 1, 1), oldRemainder = Rect(2, 2, 2, 2);
  Value slice = oldSlice, remainder = oldRemainder;
  ASSERT_EQ(oldSlice.refCount(), 2);
  Call(r, "Divide", {Value::ref(slice), Value::ref(remainder), 30.0f, int32_t(0)});
  EXPECT_EQ(RectText(slice.asObject()), "0 0 30 50");
  EXPECT_EQ(RectText(remainder.asObject()), "30 0 70 50");
  EXPECT_EQ(oldSlice.refCount(), 1);
  EXPECT_EQ(oldRemainder.refCount(), 1);
  EXPECT_EQ(slice.asObject().refCount(), 1);

  struct Case {
    float amount;
    int32_t edge;
    const char *slice, *remainder;
  } cases[] = {
      {30, 2, "70 0 30 50", "0 0 70 50"},   {20, 1, "0 0 100 20", "0 20 100 30"},
      {20, 3, "0 30 100 20", "0 0 100 30"}, {500, 0, "0 0 100 50", "100 0 0 50"},
      {-5, 0, "0 0 0 50", "0 0 100 50"},
  };
  for (const Case &c : cases) {
    Value s, rest;  // nil variables
    Call(r, "Divide", {Value::ref(s), Value::ref(rest), c.amount, c.edge});
    EXPECT_EQ(RectText(s.asObject()), c.slice) << c.amount << " from " << c.edge;
    EXPECT_EQ(RectText(rest.asObject()), c.remainder) << c.amount << " from " << c.edge;
  }
  EXPECT_EQ(RectText(r), "0 0 100 50");
}

TEST_F(GeometryTest, TransformGlobals) {
  EXPECT_EQ(TransformText(GlobalObject("CGAffineTransformIdentity")), "1 0 0 1 0 0");
  EXPECT_EQ(TransformText(Transform(1, 2, 3, 4, 5, 6)), "1 2 3 4 5 6");
  EXPECT_EQ(TransformText(GlobalObject("CGAffineTransformMakeTranslation", {5.0f, 7.0f})),
            "1 0 0 1 5 7");
  EXPECT_EQ(TransformText(GlobalObject("CGAffineTransformMakeScale", {2.0f, 3.0f})), "2 0 0 3 0 0");
  EXPECT_EQ(TransformText(GlobalObject("CGAffineTransformMakeRotation", {1.5707963f})),
            "0 1 -1 0 0 0");
}

TEST_F(GeometryTest, TransformMethods) {
  Object identity = GlobalObject("CGAffineTransformIdentity");
  Object moved = ObjectOf(identity, "Translate", {5.0f, 7.0f});
  EXPECT_EQ(TransformText(moved), "1 0 0 1 5 7");
  EXPECT_EQ(TransformText(ObjectOf(moved, "Scale", {2.0f, 3.0f})), "2 0 0 3 5 7");
  EXPECT_EQ(TransformText(ObjectOf(moved, "Rotate", {3.14159265f})), "-1 0 0 -1 5 7");
  EXPECT_EQ(TransformText(ObjectOf(Transform(2, 0, 0, 4, 10, 20), "Invert")), "0.5 0 0 0.25 -5 -5");
  EXPECT_EQ(TransformText(ObjectOf(Transform(1, 2, 2, 4, 5, 6), "Invert")), "1 2 2 4 5 6");
  EXPECT_EQ(TransformText(identity), "1 0 0 1 0 0");

  Object translate = GlobalObject("CGAffineTransformMakeTranslation", {1.0f, 0.0f});
  Object scale = GlobalObject("CGAffineTransformMakeScale", {2.0f, 2.0f});
  Object both = ObjectOf(translate, "Concat", {scale});
  EXPECT_EQ(PointText(ObjectOf(Point(0, 0), "ApplyAffineTransform", {both})), "2 0");
  EXPECT_EQ(TransformText(ObjectOf(scale, "Concat", {translate})), "2 0 0 2 1 0");
  EXPECT_TRUE(ObjectOf(translate, "Concat", {Value::nil()}).isNil());

  rt.setProperty(moved, "A", 9.0f);
  rt.setProperty(moved, "TY", -1.0f);
  EXPECT_EQ(TransformText(moved), "9 0 0 1 5 -1");
}

}  // namespace
