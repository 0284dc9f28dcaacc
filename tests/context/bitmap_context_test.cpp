// CGBitmapContextCreateQor and CGBitmapContextQor: what the creator refuses, the block it keeps
// alive, and the bitmap's properties.
#include "ContextFixture.h"

namespace {

TEST_F(ContextTest, BitmapCreatorRefusesWhatCannotBeDrawnSafely) {
  struct Case {
    const char *what;
    Object data;
    int32_t width, height, bitsPerComponent, bytesPerRow;
    Object space;
    int32_t alphaInfo;
  } const cases[] = {
      {"no memory block", Object(), 4, 4, 8, 16, RGB(), 1},
      {"no colour space", Block(64), 4, 4, 8, 16, Object(), 1},
      {"zero width", Block(64), 0, 4, 8, 16, RGB(), 1},
      {"negative height", Block(64), 4, -1, 8, 16, RGB(), 1},
      {"a block one byte short", Block(63), 4, 4, 8, 16, RGB(), 1},
      {"a block short of the rows the context picks", Block(63), 4, 4, 8, 0, RGB(), 1},
      {"rows shorter than the pixels", Block(64), 4, 4, 8, 8, RGB(), 1},
      {"a layout outside the table", Block(64), 4, 4, 5, 16, RGB(), 1},
      {"a negative row length", Block(64), 4, 4, 8, -16, RGB(), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(
        rt.callGlobal("CGBitmapContextCreateQor", {c.data, c.width, c.height, c.bitsPerComponent,
                                                   c.bytesPerRow, c.space, c.alphaInfo})
            .isNil());
    if (!c.data.isNil()) {
      EXPECT_EQ(c.data.refCount(), 1);  // not kept by a refused context
    }
  }
  // Exactly large enough is enough, also with the row length left to the context.
  EXPECT_FALSE(Global("CGBitmapContextCreateQor", {Block(64), 4, 4, 8, 0, RGB(), 1}).isNil());
}

TEST_F(ContextTest, BitmapContextKeepsItsBlockAliveUntilItGoes) {
  Object block = Block(16);
  Object context = Bitmap(block, 2, 2);
  ASSERT_FALSE(context.isNil());
  EXPECT_EQ(block.refCount(), 2);
  block = Object();  // host code drops its variable; the context still draws into the block
  Call(context, "SetRGBFillColor", {1.0f, 0.0f, 0.0f, 1.0f});
  Call(context, "FillRect", {Rect(0, 0, 2, 1)});
  Object data = rt.getProperty(context, "BitmapData").asObject();
  EXPECT_EQ(PixelRows(data, 2, 2), "../rr");
  // The view holds the block too: it goes with the last of them.
  int64_t blocksAlive = rt.liveCounts().memoryBlocks;
  context = Object();
  EXPECT_EQ(rt.liveCounts().memoryBlocks, blocksAlive);
  EXPECT_EQ(PixelRows(data, 2, 2), "../rr");
  data = Object();
  EXPECT_EQ(rt.liveCounts().memoryBlocks, blocksAlive - 2);
}

// With Release cleared the context outlives the object, and so must the memory it draws into.
TEST_F(ContextTest, BorrowedBitmapContextKeepsItsBlock) {
  Object block = Block(16);
  Object context = Bitmap(block, 2, 2);
  CGContextRef ref = CGContextRef(Int(context, "Handle"));
  rt.setProperty(context, "Release", false);
  context = Object();
  EXPECT_EQ(block.refCount(), 2);
  CGContextSetRGBFillColor(ref, 1, 0, 0, 1);
  CGContextFillRect(ref, CGRectMake(0, 0, 2, 1));
  EXPECT_EQ(PixelRows(block, 2, 2), "../rr");
  // Whoever took the context over ends it, and then the memory.
  CGContextRelease(ref);
  reinterpret_cast<void (*)(void *)>(qorrt::Runtime::service("REALUnlockObject"))(block.raw());
}

TEST_F(ContextTest, BitmapPropertiesDescribeTheBitmap) {
  Object block = Block(3 * 20);
  Object context = Global("CGBitmapContextCreateQor", {block, 4, 3, 8, 20, RGB(), 2});
  ASSERT_FALSE(context.isNil());
  std::string text;
  for (const char *name : {"BitmapWidth", "BitmapHeight", "BitmapBitsPerComponent",
                           "BitmapBitsPerPixel", "BitmapBytesPerRow", "BitmapAlphaInfo"})
    text += std::to_string(Int(context, name)) + " ";
  EXPECT_EQ(text, "4 3 8 32 20 2 ");
  EXPECT_EQ(rt.getProperty(rt.newInstance("CGBitmapContextQor"), "BitmapWidth").asInteger(), 0);

  // Read as often as wanted; each space is the object's own to drop.
  for (int i = 0; i < 3; ++i) {
    Object space = rt.getProperty(context, "BitmapColorSpace").asObject();
    ASSERT_FALSE(space.isNil());
    EXPECT_EQ(Call(space, "NumberOfComponents").asInteger(), 3);
  }
  EXPECT_TRUE(rt.getProperty(rt.newInstance("CGBitmapContextQor"), "BitmapColorSpace").isNil());
  EXPECT_TRUE(rt.getProperty(rt.newInstance("CGBitmapContextQor"), "BitmapData").isNil());

  // BitmapData views the block itself: a byte written through one is read through the other.
  Object data = rt.getProperty(context, "BitmapData").asObject();
  rt.assign(data, "Byte", {21}, Value(int32_t(0x5A)));
  EXPECT_EQ(Call(block, "Byte", {21}).asInteger(), 0x5A);
  rt.assign(block, "Byte", {59}, Value(int32_t(0xA5)));
  EXPECT_EQ(Call(data, "Byte", {59}).asInteger(), 0xA5);
  // A view has no known size: a context over it is taken at the caller's word.
  EXPECT_FALSE(Global("CGBitmapContextCreateQor", {data, 4, 3, 8, 20, RGB(), 2}).isNil());
}

TEST_F(ContextTest, DeviceColorSpaces) {
  struct Case {
    const char *creator;
    int32_t components;
  } const cases[] = {
      {"CGColorSpaceCreateDeviceGrayQor", 1},
      {"CGColorSpaceCreateDeviceRGBQor", 3},
      {"CGColorSpaceCreateDeviceCMYKQor", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.creator);
    Object space = Global(c.creator);
    ASSERT_FALSE(space.isNil());
    EXPECT_TRUE(rt.getProperty(space, "Release").asBoolean());
    EXPECT_NE(Int(space, "Handle"), 0);
    EXPECT_EQ(Call(space, "NumberOfComponents").asInteger(), c.components);
    EXPECT_NE(Global(c.creator), space);
  }
  EXPECT_EQ(Call(rt.newInstance("CGColorSpaceQor"), "NumberOfComponents").asInteger(), 0);

  // With Release cleared the object only forgets its space.
  Object space = RGB();
  CGColorSpaceRef ref = CGColorSpaceRef(Int(space, "Handle"));
  rt.setProperty(space, "Release", false);
  space = Object();
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(ref), 3u);
  CGColorSpaceRelease(ref);
}

}  // namespace
