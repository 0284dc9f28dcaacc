// CGContextQor as host code drives it: drawing lands in memory, the destructor ends each kind
// of context as its origin needs, nil arguments and odd arrays change nothing, and functions the
// platform lacks make their methods do nothing.
#include <cstring>
#include <functional>

#include "ContextFixture.h"
#include "quartz/CoreGraphics.h"
#include "quartz/QorPlatform.h"

namespace {

TEST_F(ContextTest, RegistersItsInterface) {
  const qorrt::Class *context = rt.findClass("CGContextQor");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->methods().size(), 74u);
  EXPECT_EQ(context->properties().size(), 3u);
  std::string constants;
  for (const qorrt::Constant &c : context->constants()) constants += c.name + "=" + c.value + " ";
  EXPECT_EQ(constants,
            "kCGLineJoinMiter=0 kCGLineJoinRound=1 kCGLineJoinBevel=2 kCGLineCapButt=0 "
            "kCGLineCapRound=1 kCGLineCapSquare=2 kCGPathFill=0 kCGPathEOFill=1 kCGPathStroke=2 "
            "kCGPathFillStroke=3 kCGPathEOFillStroke=4 kCGTextFill=0 kCGTextStroke=1 "
            "kCGTextFillStroke=2 kCGTextInvisible=3 kCGTextFillClip=4 kCGTextStrokeClip=5 "
            "kCGTextFillStrokeClip=6 kCGTextClip=7 kCGEncodingFontSpecific=0 kCGEncodingMacRoman=1 "
            "kCGInterpolationDefault=0 kCGInterpolationNone=1 kCGInterpolationLow=2 "
            "kCGInterpolationHigh=3 kCGBlendModeNormal=0 kCGBlendModeMultiply=1 "
            "kCGBlendModeScreen=2 kCGBlendModeOverlay=3 kCGBlendModeDarken=4 kCGBlendModeLighten=5 "
            "kCGBlendModeColorDodge=6 kCGBlendModeColorBurn=7 kCGBlendModeSoftLight=8 "
            "kCGBlendModeHardLight=9 kCGBlendModeDifference=10 kCGBlendModeExclusion=11 "
            "kCGBlendModeHue=12 kCGBlendModeSaturation=13 kCGBlendModeColor=14 "
            "kCGBlendModeLuminosity=15 ");
  const qorrt::Class *bitmap = rt.findClass("CGBitmapContextQor");
  const qorrt::Class *picture = rt.findClass("CGPictureContextQor");
  ASSERT_TRUE(bitmap && picture);
  EXPECT_EQ(bitmap->superclass(), context);
  EXPECT_EQ(picture->superclass(), bitmap);
  // Both subclasses read the context record: they add no data of their own.
  EXPECT_EQ(bitmap->dataSize() + picture->dataSize(), 0);
  EXPECT_EQ(context->dataSize(), 24);
}

TEST_F(ContextTest, FillRectAtOriginLandsInTheLastRowsOfMemory) {
  Object block = Block(4 * 4 * 4);
  Object context = Bitmap(block, 4, 4);
  ASSERT_FALSE(context.isNil());
  Call(context, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 1.0f});
  Call(context, "FillRect", {Rect(0, 0, 2, 1)});
  EXPECT_EQ(PixelRows(block, 4, 4), "..../..../..../rr..");
  // The CTM moves later drawing, not what is already there.
  Call(context, "TranslateCTM", {2.0f, 3.0f});
  Call(context, "FillRect", {Rect(0, 0, 1, 1)});
  EXPECT_EQ(PixelRows(block, 4, 4), "..r./..../..../rr..");
}

// Every method, called with zero and nil arguments, on a context without a Handle and on a real
// one: nothing crashes, and nil geometry, colour spaces and arrays leave the memory alone.
TEST_F(ContextTest, EveryMethodAcceptsZeroAndNilArguments) {
  const qorrt::Class *cls = rt.findClass("CGContextQor");
  Object block = Block(4 * 4 * 4);
  for (int32_t i = 0; i < 64; ++i) rt.assign(block, "Byte", {i}, Value(int32_t(0x80)));
  const std::string before = Call(block, "StringValue", {0, 64}).asString().str();
  Object drawing = Bitmap(block, 4, 4);
  for (const Object &context : {rt.newInstance("CGContextQor"), drawing}) {
    for (const qorrt::Method &method : cls->methods()) {
      SCOPED_TRACE(method.decl.text);
      std::vector<Value> args;
      for (const qorrt::Param &p : method.decl.params) args.push_back(Value::zero(p.type));
      rt.invoke(method, context, args);
    }
  }
  EXPECT_EQ(Call(block, "StringValue", {0, 64}).asString().str(), before);
}

TEST_F(ContextTest, GeometryResultsAndNilAssignments) {
  Object context = Bitmap(Block(64), 4, 4);
  Call(context, "ScaleCTM", {2.0f, 3.0f});
  Object ctm = Call(context, "GetCTM").asObject();
  EXPECT_EQ(rt.getProperty(ctm, "A").asSingle(), 2.0f);
  EXPECT_EQ(rt.getProperty(ctm, "D").asSingle(), 3.0f);
  Call(context, "AddRect", {Rect(0, 0, 1, 1)});
  Object box = Call(context, "GetPathBoundingBox").asObject();
  EXPECT_EQ(rt.getProperty(box, "Width").asSingle(), 1.0f);
  EXPECT_EQ(rt.getProperty(box, "Height").asSingle(), 1.0f);
  EXPECT_TRUE(Call(context, "PathContainsPoint", {Point(0.5f, 0.5f), 0}).asBoolean());
  EXPECT_FALSE(Call(context, "PathContainsPoint", {Value::nil(), 0}).asBoolean());

  EXPECT_EQ(Int(context, "InterpolationQuality"), 0);
  rt.setProperty(context, "InterpolationQuality", Value(int32_t(3)));
  EXPECT_EQ(Int(context, "InterpolationQuality"), 3);
}

// Text goes as the string's bytes; nil strings draw nothing, and ShowTextAtPoint with nil does not
// even move the text position.
TEST_F(ContextTest, TextTakesTheStringsBytes) {
  Object block = Block(32 * 16 * 4);
  Object context = Bitmap(block, 32, 16);
  auto position = [&] {
    Object p = Call(context, "GetTextPosition").asObject();
    return std::to_string(int(rt.getProperty(p, "X").asSingle())) + "," +
           std::to_string(int(rt.getProperty(p, "Y").asSingle()));
  };
  const std::string blank = PixelRows(block, 32, 16);
  Call(context, "SelectFont", {Value::nil(), 12.0, 1});  // no font of that name: nothing changes
  Call(context, "ShowTextAtPoint", {"A", 2.0f, 2.0f});
  EXPECT_EQ(PixelRows(block, 32, 16), blank);

  Call(context, "SelectFont", {"DejaVu Sans", 12.0, 1});
  rt.setProperty(context, "TextPosition", Point(1, 1));
  Call(context, "ShowTextAtPoint", {Value::nil(), 5.0f, 5.0f});
  Call(context, "ShowText", {Value::nil()});
  EXPECT_EQ(position(), "1,1");
  EXPECT_EQ(PixelRows(block, 32, 16), blank);
  Call(context, "ShowTextAtPoint", {"A", 2.0f, 2.0f});
  EXPECT_NE(PixelRows(block, 32, 16), blank);
  EXPECT_NE(position(), "2,2");  // moved on by the glyph's advance

  rt.setProperty(context, "TextPosition", Point(7, 3));
  EXPECT_EQ(position(), "7,3");
  rt.setProperty(context, "TextMatrix", Global("CGAffineTransformMakeScale", {2.0f, 2.0f}));
  rt.setProperty(context, "TextMatrix", Value::nil());
  rt.setProperty(context, "TextPosition", Value::nil());
  Object matrix = Call(context, "TextMatrix").asObject();
  EXPECT_EQ(rt.getProperty(matrix, "A").asSingle(), 2.0f);
  EXPECT_EQ(position(), "0,0");  // the scale's translation: setting the matrix set the position
}

TEST_F(ContextTest, AddPathReadsTheMutablePathsHandle) {
  Object path = rt.newInstance("CGMutablePathQor");
  Call(path, "CGMutablePathQor");
  Call(path, "AddRect", {Global("CGAffineTransformIdentity"), Rect(1, 1, 2, 2)});
  Object context = Bitmap(Block(64), 4, 4);
  Call(context, "AddPath", {Value::nil()});  // a null path adds nothing
  EXPECT_TRUE(Call(context, "IsPathEmpty").asBoolean());
  Call(context, "AddPath", {path});
  Object box = Call(context, "GetPathBoundingBox").asObject();
  EXPECT_EQ(rt.getProperty(box, "Left").asSingle(), 1.0f);
  EXPECT_EQ(rt.getProperty(box, "Width").asSingle(), 2.0f);
}

TEST_F(ContextTest, FillColorSpaceComesFromTheSpaceObject) {
  Object block = Block(16);
  Object context = Bitmap(block, 2, 2);
  Call(context, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 1.0f});
  Call(context, "SetFillColorSpace", {Value::nil()});  // a null space: the fill stays red
  Call(context, "FillRect", {Rect(0, 0, 1, 2)});
  // A new space starts at its black.
  Call(context, "SetFillColorSpace", {Global("CGColorSpaceCreateDeviceGrayQor")});
  Call(context, "FillRect", {Rect(1, 0, 1, 2)});
  EXPECT_EQ(PixelRows(block, 2, 2), "rk/rk");
}

// What the destructor does with the context and the offscreen, for each way the record can be
// filled.
TEST_F(ContextTest, DestructorEndsEachOriginItsOwnWay) {
  struct Case {
    const char *origin;
    bool release, withPort, withOffscreen;
    bool contextReleased, offscreenDisposed;
  } const cases[] = {
      {"owned context", true, false, false, true, false},
      {"borrowed context", false, false, false, false, false},
      {"QuickDraw bracket: ended, not released", true, true, false, false, false},
      {"borrowed context, owned offscreen", false, false, true, false, true},
      {"owned context and offscreen", true, false, true, true, true},
  };
  const qorrt::Class *cls = rt.findClass("CGContextQor");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.origin);
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    CGContextRef ref =
        CGBitmapContextCreate(nullptr, 2, 2, 8, 0, rgb, kCGImageAlphaPremultipliedLast);
    CGColorSpaceRelease(rgb);
    ASSERT_NE(ref, 0u);
    CFRetain(ref);  // the test's own, to watch the object's
    ::Rect bounds{0, 0, 2, 2};
    GWorldPtr offscreen = 0, port = 0;
    ASSERT_EQ(NewGWorld(&offscreen, 32, &bounds, 0, 0, 0), noErr);
    ASSERT_EQ(NewGWorld(&port, 32, &bounds, 0, 0, 0), noErr);
    {
      Object object = rt.newInstance("CGContextQor");
      uint8_t *data = object.data(cls);
      data[0] = c.release;
      std::memcpy(data + 4, &ref, 4);
      if (c.withOffscreen) std::memcpy(data + 8, &offscreen, 4);
      if (c.withPort) std::memcpy(data + 12, &port, 4);
    }
    EXPECT_EQ(CFGetRetainCount(ref), c.contextReleased ? 1 : 2);
    EXPECT_EQ(GetGWorldPixMap(offscreen) == 0, c.offscreenDisposed);
    EXPECT_NE(GetGWorldPixMap(port), 0u);
    for (CFIndex left = CFGetRetainCount(ref); left > 0; --left) CFRelease(ref);
    DisposeGWorld(offscreen);
    DisposeGWorld(port);
  }
}

TEST_F(ContextTest, AddLinesAndAddRectsTakeOnlyTheElementsThatConvert) {
  struct Case {
    const char *method;
    const char *elementClass;
    std::vector<Value> elements;  // nil for a nil array
    bool nilArray;
    const char *bounds;  // of the path afterwards; "empty" for no path
  };
  const Case cases[] = {
      {"AddLines", "CGPointQor", {}, true, "empty"},
      {"AddLines", "CGPointQor", {}, false, "empty"},
      {"AddLines", "CGPointQor", {Value::nil(), Value(int32_t(7)), Value::nil()}, false, "empty"},
      {"AddLines",
       "CGPointQor",
       {Point(1, 2), Value::nil(), Value(int32_t(7)), Point(5, 8), Point(3, 4)},
       false,
       "1 2 4 6"},
      {"AddRects", "CGRectQor", {Value::nil(), Value(int32_t(3))}, false, "empty"},
      {"AddRects",
       "CGRectQor",
       {Value::nil(), Rect(1, 1, 2, 2), Value(int32_t(3)), Rect(5, 5, 1, 1)},
       false,
       "1 1 5 5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.elements.size()));
    Object context = Bitmap(Block(64), 4, 4);
    qorrt::Array array;
    if (!c.nilArray) {
      array = qorrt::Array::make(qorrt::Type::object(c.elementClass));
      for (const Value &v : c.elements) array.append(v);
    }
    Call(context, c.method, {array});
    std::string bounds = "empty";
    if (!Call(context, "IsPathEmpty").asBoolean()) {
      Object box = Call(context, "GetPathBoundingBox").asObject();
      bounds.clear();
      for (const char *field : {"Left", "Top", "Width", "Height"})
        bounds += (bounds.empty() ? "" : " ") +
                  std::to_string(int(rt.getProperty(box, field).asSingle()));
    }
    EXPECT_EQ(bounds, c.bounds);
    // Each element the host handed out was given back.
    for (const Value &v : c.elements)
      if (v.kind() == qorrt::ValueKind::Object && !v.isNil()) {
        EXPECT_EQ(v.asObject().refCount(), 2);
      }
  }
  // The lines follow the array's order: the last point converted is the current point.
  Object context = Bitmap(Block(64), 4, 4);
  qorrt::Array points = qorrt::Array::make(qorrt::Type::object("CGPointQor"));
  for (const Value &v : {Value(Point(1, 1)), Value(Point(3, 1)), Value::nil(), Value(Point(2, 3))})
    points.append(v);
  Call(context, "AddLines", {points});
  Object current = Call(context, "GetPathCurrentPoint").asObject();
  EXPECT_EQ(rt.getProperty(current, "X").asSingle(), 2.0f);
  EXPECT_EQ(rt.getProperty(current, "Y").asSingle(), 3.0f);
}

// A dashed line along the single row of an 8 x 1 bitmap, for each way of handing the pattern.
TEST_F(ContextTest, SetLineDashNeverReadsPastTheBlock) {
  auto floats = [&](int32_t size, std::initializer_list<float> values) {
    Object block = Block(size);
    int32_t offset = 0;
    for (float v : values) rt.assign(block, "SingleValue", {offset}, v), offset += 4;
    return block;
  };
  struct Case {
    const char *what;
    Object lengths;
    int32_t count;
    const char *row;
  } const cases[] = {
      {"a count beyond the block is cut to its one float", floats(4, {2}), 1000, "rr..rr.."},
      {"a partial float at the end is not read", floats(7, {2}), 2, "rr..rr.."},
      {"the whole pattern", floats(8, {1, 3}), 2, "r...r..."},
      {"a negative count draws solid", floats(8, {1, 3}), -1, "rrrrrrrr"},
      {"no block draws solid", Object(), 3, "rrrrrrrr"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Object block = Block(8 * 4);
    Object context = Bitmap(block, 8, 1);
    Call(context, "SetShouldAntialias", {false});
    Call(context, "SetRGBStrokeColor", {1.0f, 0.0f, 0.0f, 1.0f});
    Call(context, "SetLineDash", {0.0, c.lengths, c.count});
    Call(context, "MoveToPoint", {0.0f, 0.5f});
    Call(context, "AddLineToPoint", {8.0f, 0.5f});
    Call(context, "StrokePath");
    EXPECT_EQ(PixelRows(block, 8, 1), c.row);
  }
}

// Each weakly linked function: what its method shows with the function there, and that with
// the function hidden the method does exactly nothing.
TEST_F(ContextTest, HiddenPlatformFunctionMakesItsMethodDoNothing) {
  using Probe =
      std::function<std::string(ContextTest &, const Object &context, const Object &block)>;
  auto pixels = [](ContextTest &t, const Object &, const Object &block) {
    return t.PixelRows(block, 4, 4);
  };
  auto drawn = [](ContextTest &t, const Object &, const Object &block) {
    return std::string(t.PixelRows(block, 4, 4) == "..../..../..../...." ? "blank" : "drawn");
  };
  auto pathState = [](ContextTest &t, const Object &context, const Object &) {
    return std::string(t.Call(context, "IsPathEmpty").asBoolean() ? "empty" : "path");
  };
  struct Case {
    const char *function;
    std::function<void(ContextTest &, const Object &)> act;
    Probe probe;
    const char *present, *hidden;
  } const cases[] = {
      {"CGContextFillEllipseInRect",
       [](ContextTest &t, const Object &c) {
         t.Call(c, "FillEllipseInRect", {t.Rect(0, 0, 4, 4)});
       },
       drawn, "drawn", "blank"},
      {"CGContextStrokeEllipseInRect",
       [](ContextTest &t, const Object &c) {
         t.Call(c, "StrokeEllipseInRect", {t.Rect(0, 0, 4, 4)});
       },
       drawn, "drawn", "blank"},
      {"CGContextAddEllipseInRect",
       [](ContextTest &t, const Object &c) { t.Call(c, "AddEllipseInRect", {t.Rect(0, 0, 4, 4)}); },
       pathState, "path", "empty"},
      {"CGContextReplacePathWithStrokedPath",
       [](ContextTest &t, const Object &c) {
         t.Call(c, "MoveToPoint", {1.0f, 2.0f});
         t.Call(c, "AddLineToPoint", {3.0f, 2.0f});
         t.Call(c, "SetLineWidth", {2.0f});
         t.Call(c, "ReplacePathWithStrokedPath");
       },
       [](ContextTest &t, const Object &c, const Object &) {
         return std::to_string(int(
             t.rt.getProperty(t.Call(c, "GetPathBoundingBox").asObject(), "Height").asSingle()));
       },
       "2", "0"},
      {"CGContextPathContainsPoint",
       [](ContextTest &t, const Object &c) { t.Call(c, "AddRect", {t.Rect(0, 0, 4, 4)}); },
       [](ContextTest &t, const Object &c, const Object &) {
         return std::string(
             t.Call(c, "PathContainsPoint", {t.Point(1, 1), 0}).asBoolean() ? "inside" : "false");
       },
       "inside", "false"},
      {"CGContextSetBlendMode",
       [](ContextTest &t, const Object &c) {
         t.Call(c, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 1.0f});
         t.Call(c, "FillRect", {t.Rect(0, 0, 4, 4)});
         t.Call(c, "SetBlendMode", {int32_t(2)});  // screen: black leaves red as it is
         t.Call(c, "SetRGBFillColor", {0.0f, 0.0f, 0.0f, 1.0f});
         t.Call(c, "FillRect", {t.Rect(0, 0, 4, 4)});
       },
       pixels, "rrrr/rrrr/rrrr/rrrr", "kkkk/kkkk/kkkk/kkkk"},
      {"CGContextSetAllowsAntialiasing",
       [](ContextTest &t, const Object &c) {
         t.Call(c, "SetAllowsAntialiasing", {false});
         t.Call(c, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 1.0f});
         t.Call(c, "FillRect", {t.Rect(0.5f, 0.5f, 2, 2)});
       },
       [](ContextTest &t, const Object &, const Object &block) {
         return std::string(t.PixelRows(block, 4, 4).find('?') == std::string::npos ? "crisp"
                                                                                    : "smooth");
       },
       "crisp", "smooth"},
  };
  for (const Case &c : cases) {
    for (bool hide : {false, true}) {
      SCOPED_TRACE(std::string(c.function) + (hide ? " hidden" : " present"));
      if (hide) QorPlatformHideFunction(c.function);
      Object block = Block(64);
      Object context = Bitmap(block, 4, 4);
      c.act(*this, context);
      EXPECT_EQ(c.probe(*this, context, block), hide ? c.hidden : c.present);
      QorPlatformHideFunction(nullptr);
    }
  }
}

}  // namespace
