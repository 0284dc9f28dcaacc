// CGPathQor and CGMutablePathQor as host code uses them.
#include "PathText.h"
#include "PluginFixture.h"
#include "quartz/QorPlatform.h"

using qorrt::Object;
using qorrt::Value;

namespace {

class PathPluginTest : public PluginTest {
 protected:
  void TearDown() override {
    QorPlatformHideFunction(nullptr);
    PluginTest::TearDown();
  }
  // A host program's `new CGMutablePathQor`. Hosts that know the constructor only by the class's
  // own name leave it to the caller, which then calls it by that name.
  Object NewMutablePath() {
    Object path = rt.newInstance("CGMutablePathQor");
    if (Handle(path) == 0) Call(path, "CGMutablePathQor");
    return path;
  }
  int32_t Handle(const Object &o) { return rt.getProperty(o, "Handle").asInteger(); }
  bool Release(const Object &o) { return rt.getProperty(o, "Release").asBoolean(); }
  std::string Text(const Object &path) { return PathText(CGPathRef(Handle(path))); }
  Object Rect(float x, float y, float w, float h) {
    return GlobalObject("CGMakeRectQor", {x, y, w, h});
  }
  Object Point(float x, float y) { return GlobalObject("CGMakePointQor", {x, y}); }
  Object Translation(float tx, float ty) {
    return GlobalObject("CGAffineTransformMakeTranslation", {tx, ty});
  }
  bool Bool(const Object &self, const char *method, std::vector<Value> args = {}) {
    return Call(self, method, std::move(args)).asBoolean();
  }
  Object Obj(const Object &self, const char *method, std::vector<Value> args = {}) {
    return Call(self, method, std::move(args)).asObject();
  }
};

TEST_F(PathPluginTest, NewMutablePathRunsItsConstructor) {
  Object path = rt.newInstance("CGMutablePathQor");
  EXPECT_NE(Handle(path), 0) << "the host did not run the constructor named after the class";
  EXPECT_TRUE(Release(path));
  EXPECT_TRUE(Bool(path, "IsEmpty"));
}

TEST_F(PathPluginTest, ObjectsWithoutAPath) {
  Object plain = rt.newInstance("CGPathQor");
  EXPECT_EQ(Handle(plain), 0);
  EXPECT_FALSE(Release(plain));
  EXPECT_FALSE(Bool(plain, "IsEmpty"));
  EXPECT_TRUE(Obj(plain, "BoundingBox").isNil());
  EXPECT_TRUE(Obj(plain, "CurrentPoint").isNil());
  EXPECT_TRUE(Obj(plain, "Copy").isNil());
  EXPECT_TRUE(Obj(plain, "MutableCopy").isNil());
  Object other = NewMutablePath();
  EXPECT_FALSE(Bool(plain, "EqualToPath", {other}));
  EXPECT_FALSE(Bool(other, "EqualToPath", {plain}));
  Value rect = Rect(1, 2, 3, 4);
  EXPECT_FALSE(Bool(plain, "IsRect", {Value::ref(rect)}));
  EXPECT_TRUE(rect.isNil());
  // ContainsPoint belongs to the mutable class only.
  EXPECT_THROW(Call(plain, "ContainsPoint", {Value::nil(), Point(0, 0), false}), qorrt::CallError);

  // A mutable path object whose Handle was cleared ignores every building method.
  Object empty = NewMutablePath();
  CGPathRef owned = CGPathRef(Handle(empty));
  rt.setProperty(empty, "Handle", int32_t(0));
  Call(empty, "MoveToPoint", {Value::nil(), 1.0f, 1.0f});
  Call(empty, "AddRect", {Value::nil(), Rect(0, 0, 1, 1)});
  Call(empty, "AddEllipseInRect", {Value::nil(), Rect(0, 0, 1, 1)});
  Call(empty, "AddPath", {Value::nil(), other});
  Call(empty, "CloseSubpath");
  EXPECT_FALSE(Bool(empty, "ContainsPoint", {Value::nil(), Point(0, 0), false}));
  EXPECT_EQ(Handle(empty), 0);
  CGPathRelease(owned);
}

TEST_F(PathPluginTest, BuildingMethodsForwardTheirArguments) {
  Object path = NewMutablePath();
  Object shift = Translation(10, 20);
  Call(path, "MoveToPoint", {shift, 0.0f, 0.0f});
  EXPECT_EQ(PointText(Obj(path, "CurrentPoint")), "10 20");
  Call(path, "AddLineToPoint", {Value::nil(), 1.0f, 2.0f});
  Call(path, "AddQuadCurveToPoint", {Value::nil(), 3.0f, 4.0f, 5.0f, 6.0f});
  Call(path, "AddCurveToPoint", {shift, 1.0f, 1.0f, 2.0f, 2.0f, 3.0f, 3.0f});
  Call(path, "CloseSubpath");
  Call(path, "AddRect", {shift, Rect(0, 0, 2, 1)});
  Call(path, "AddArc", {Value::nil(), 0.0f, 0.0f, 1.0f, 0.0f, 1.5707964f, false});
  Call(path, "AddArcToPoint", {Value::nil(), 5.0f, 1.0f, 5.0f, 9.0f, 2.0f});
  EXPECT_EQ(Text(path),
            "M 10,20 L 1,2 Q 3,4 5,6 C 11,21 12,22 13,23 Z "
            "M 10,20 L 12,20 L 12,21 L 10,21 Z "
            "M 10,20 L 1,0 C 1,0.5523 0.5523,1 0,1 L 3,1 C 4.1046,1 5,1.8954 5,3");
  // The transform is read in place and left as it was.
  EXPECT_EQ(TransformText(shift), "1 0 0 1 10 20");
  Call(path, "AddArc", {Value::nil(), 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, true});
  EXPECT_NE(Text(path).find("L 1,0 C 1,-"), std::string::npos) << "clockwise arrives as 1";
}

TEST_F(PathPluginTest, IsRectAlwaysLeavesANewRectangle) {
  Object path = NewMutablePath();
  Call(path, "AddRect", {Value::nil(), Rect(1, 2, 3, 4)});
  Value rect;
  EXPECT_TRUE(Bool(path, "IsRect", {Value::ref(rect)}));
  EXPECT_EQ(RectText(rect.asObject()), "1 2 3 4");

  Object previous = rect.asObject();
  Call(path, "AddQuadCurveToPoint", {Value::nil(), 0.0f, 0.0f, 1.0f, 1.0f});
  EXPECT_FALSE(Bool(path, "IsRect", {Value::ref(rect)}));
  ASSERT_FALSE(rect.isNil());
  EXPECT_FALSE(rect.asObject() == previous);
  EXPECT_EQ(RectText(rect.asObject()), "0 0 0 0");
  EXPECT_EQ(previous.refCount(), 1) << "the variable's reference to the old rectangle was dropped";
}

TEST_F(PathPluginTest, CopiesAreIndependentAndOfTheirClass) {
  Object path = NewMutablePath();
  Call(path, "AddRect", {Value::nil(), Rect(0, 0, 2, 2)});
  Object copy = Obj(path, "Copy");
  ASSERT_FALSE(copy.isNil());
  EXPECT_EQ(copy.cls()->name(), "CGPathQor");
  EXPECT_TRUE(Release(copy));
  EXPECT_NE(Handle(copy), Handle(path));
  EXPECT_TRUE(Bool(path, "EqualToPath", {copy}));
  EXPECT_FALSE(Bool(path, "EqualToPath", {Value::nil()}));

  Object extended = Obj(copy, "MutableCopy");
  ASSERT_FALSE(extended.isNil());
  EXPECT_EQ(extended.cls()->name(), "CGMutablePathQor");
  Call(extended, "AddLineToPoint", {Value::nil(), 5.0f, 5.0f});
  Call(path, "MoveToPoint", {Value::nil(), 9.0f, 9.0f});
  EXPECT_EQ(Text(copy), "M 0,0 L 2,0 L 2,2 L 0,2 Z");
  EXPECT_EQ(Text(extended), "M 0,0 L 2,0 L 2,2 L 0,2 Z M 0,0 L 5,5");
  EXPECT_EQ(Text(path), "M 0,0 L 2,0 L 2,2 L 0,2 Z M 9,9");
  EXPECT_FALSE(Bool(path, "EqualToPath", {copy}));
  // The copy is immutable: building methods reach it only through a mutable object, and do
  // nothing there.
  rt.setProperty(extended, "Release", false);
  int32_t extendedPath = Handle(extended);
  rt.setProperty(extended, "Handle", Handle(copy));
  Call(extended, "AddLineToPoint", {Value::nil(), 7.0f, 7.0f});
  EXPECT_EQ(Text(copy), "M 0,0 L 2,0 L 2,2 L 0,2 Z");
  CGPathRelease(CGPathRef(extendedPath));
}

TEST_F(PathPluginTest, GeometryQueries) {
  Object path = NewMutablePath();
  Call(path, "MoveToPoint", {Value::nil(), 0.0f, 0.0f});
  Call(path, "AddCurveToPoint", {Value::nil(), 5.0f, 40.0f, -10.0f, 20.0f, 10.0f, 0.0f});
  EXPECT_EQ(RectText(Obj(path, "BoundingBox")), "-10 0 20 40");
  Call(path, "AddLineToPoint", {Value::nil(), 10.0f, -5.0f});
  EXPECT_EQ(PointText(Obj(path, "CurrentPoint")), "10 -5");
  Call(path, "CloseSubpath");
  EXPECT_EQ(PointText(Obj(path, "CurrentPoint")), "0 0");
}

TEST_F(PathPluginTest, ContainsPointByFillRule) {
  Object path = NewMutablePath();
  Call(path, "AddRect", {Value::nil(), Rect(0, 0, 30, 30)});
  Call(path, "AddRect", {Value::nil(), Rect(10, 10, 10, 10)});
  Object centre = Point(15, 15);
  EXPECT_TRUE(Bool(path, "ContainsPoint", {Value::nil(), centre, false}));
  EXPECT_FALSE(Bool(path, "ContainsPoint", {Value::nil(), centre, true}));
  EXPECT_TRUE(Bool(path, "ContainsPoint", {Value::nil(), Point(5, 5), true}));
  EXPECT_FALSE(Bool(path, "ContainsPoint", {Value::nil(), Value::nil(), false}));
  EXPECT_TRUE(Bool(path, "ContainsPoint", {Translation(100, 0), Point(-95, 5), false}));
  EXPECT_FALSE(Bool(path, "ContainsPoint", {Translation(100, 0), Point(5, 5), false}));
}

TEST_F(PathPluginTest, AddEllipseNeedsTheFunctionAndARectangle) {
  Object path = NewMutablePath();
  Call(path, "AddEllipseInRect", {Value::nil(), Value::nil()});
  Call(path, "AddRect", {Value::nil(), Value::nil()});
  EXPECT_TRUE(Bool(path, "IsEmpty"));

  QorPlatformHideFunction("CGPathAddEllipseInRect");
  Call(path, "AddEllipseInRect", {Value::nil(), Rect(0, 0, 2, 2)});
  EXPECT_TRUE(Bool(path, "IsEmpty")) << "called a function the platform does not have";

  QorPlatformHideFunction(nullptr);
  Call(path, "AddEllipseInRect", {Translation(1, 0), Rect(0, 0, 2, 2)});
  EXPECT_EQ(Text(path),
            "M 3,1 C 3,1.5523 2.5523,2 2,2 C 1.4477,2 1,1.5523 1,1 "
            "C 1,0.4477 1.4477,0 2,0 C 2.5523,0 3,0.4477 3,1 Z");
}

TEST_F(PathPluginTest, AddPath) {
  Object path = NewMutablePath(), other = NewMutablePath();
  Call(other, "MoveToPoint", {Value::nil(), 1.0f, 1.0f});
  Call(other, "AddLineToPoint", {Value::nil(), 2.0f, 1.0f});
  Object none = rt.newInstance("CGPathQor");
  Call(path, "AddPath", {Value::nil(), Value::nil()});
  Call(path, "AddPath", {Value::nil(), none});
  EXPECT_TRUE(Bool(path, "IsEmpty"));
  Call(path, "AddPath", {Translation(0, 10), other});
  Call(path, "AddPath", {Value::nil(), path});
  EXPECT_EQ(Text(path), "M 1,11 L 2,11 M 1,11 L 2,11");
  EXPECT_EQ(Text(other), "M 1,1 L 2,1");
  // A plain CGPathQor is accepted: here a copy.
  Call(path, "AddPath", {Value::nil(), Obj(other, "Copy")});
  EXPECT_EQ(Text(path), "M 1,11 L 2,11 M 1,11 L 2,11 M 1,1 L 2,1");
}

TEST_F(PathPluginTest, DestructorReleasesOnlyWhatTheObjectOwns) {
  CGPathRef kept;
  {
    Object path = NewMutablePath();
    kept = CGPathRef(Handle(path));
    rt.setProperty(path, "Release", false);
  }
  EXPECT_TRUE(CGPathIsEmpty(kept));
  EXPECT_EQ(CFGetRetainCount(kept), 1) << "the path was released although Release was false";
  CGPathRelease(kept);
  {
    Object path = NewMutablePath();
    kept = CGPathRef(Handle(path));
    CGPathRetain(kept);
  }
  EXPECT_EQ(CFGetRetainCount(kept), 1) << "the object did not give its reference back";
  CGPathRelease(kept);
}

}  // namespace
