// The registry of buffers the platform hands out and of memory its contexts draw into: what a
// host finds for an address, the hold it gets on the owner, and when a range leaves.
#include <gtest/gtest.h>

#include <cstdint>

#include "carbon/QuickDraw.h"
#include "corefoundation/QorBuffers.h"
#include "quartz/CGBitmapContext.h"
#include "quartz/CGColor.h"

namespace {

CGContextRef RGBABitmap(void *data, size_t width, size_t height) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c =
      CGBitmapContextCreate(data, width, height, 8, 0, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  return c;
}

// The rest of the buffer found for address, or -1 when none is.
long RestAt(const void *address) {
  QorBuffer buffer;
  if (!QorBufferRetainContaining(address, &buffer)) return -1;
  QorBufferRelease(buffer.owner);
  return long(static_cast<const uint8_t *>(buffer.start) + buffer.size -
              static_cast<const uint8_t *>(address));
}

TEST(BufferRegistry, AddressesInsideAHandedOutBufferFindTheRestOfIt) {
  CGContextRef context = RGBABitmap(nullptr, 4, 2);  // memory of its own: 2 rows of 16 bytes
  auto *data = static_cast<uint8_t *>(CGBitmapContextGetData(context));
  ASSERT_NE(data, nullptr);
  struct Case {
    long offset, rest;
  } const cases[] = {{0, 32}, {20, 12}, {32, 0}, {33, -1}, {-1, -1}};
  for (const Case &c : cases) EXPECT_EQ(RestAt(data + c.offset), c.rest) << c.offset;
  QorBuffer buffer;
  ASSERT_TRUE(QorBufferRetainContaining(data + 4, &buffer));
  EXPECT_EQ(buffer.owner, context);
  EXPECT_EQ(buffer.start, data);
  QorBufferRelease(buffer.owner);
  CGContextRelease(context);
  EXPECT_EQ(RestAt(data), -1);
  EXPECT_FALSE(QorBufferRetainContaining(nullptr, &buffer));
}

// What the platform allocated for a host to read stays while the host holds its owner, also
// after the owner's own reference is given back.
TEST(BufferRegistry, TheHoldKeepsTheOwnerAndItsMemory) {
  Rect bounds = {0, 0, 2, 2};
  GWorldPtr world = 0;
  ASSERT_EQ(NewGWorld(&world, 32, &bounds, 0, 0, 0), noErr);
  Ptr pixels = GetPixBaseAddr(GetGWorldPixMap(world));
  CGFloat values[4] = {1, 0.5f, 0, 1};
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGColorRef color = CGColorCreate(rgb, values);
  CGColorSpaceRelease(rgb);
  const CGFloat *components = CGColorGetComponents(color);

  struct Case {
    const char *what;
    const void *address;
    CFTypeRef owner;
    size_t size;
    void (*dispose)(CFTypeRef);
  } const cases[] = {
      {"offscreen pixels", pixels, world, 16, [](CFTypeRef g) { DisposeGWorld(g); }},
      {"colour components", components, color, 4 * sizeof(CGFloat),
       [](CFTypeRef c) { CGColorRelease(c); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QorBuffer buffer;
    ASSERT_TRUE(QorBufferRetainContaining(c.address, &buffer));
    EXPECT_EQ(buffer.owner, c.owner);
    EXPECT_EQ(buffer.size, c.size);
    c.dispose(c.owner);
    EXPECT_EQ(CFGetRetainCount(c.owner), 1);
    EXPECT_EQ(RestAt(c.address), long(c.size));
    QorBufferRelease(buffer.owner);
    EXPECT_EQ(CFGetRetainCount(c.owner), 0);
    EXPECT_EQ(RestAt(c.address), -1);
  }
  EXPECT_EQ(GetGWorldPixMap(world), 0u);
}

// Memory a context was given is not handed out, but is known as drawn into, for as long as any
// context over it lives.
TEST(BufferRegistry, MemoryDrawnIntoIsKnownWhileAContextLives) {
  alignas(16) static uint8_t memory[8 + 64];
  uint8_t *data = memory + 8;
  CGContextRef first = RGBABitmap(data, 4, 4), second = RGBABitmap(data, 2, 2);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(RestAt(data), -1);
  struct Case {
    const uint8_t *start;
    size_t size;
    bool drawnInto;
  } const cases[] = {{data, 64, true},
                     {memory, 9, true},
                     {memory, 8, false},
                     {data + 1, 63, false},
                     {data, 0, true}};
  for (const Case &c : cases)
    EXPECT_EQ(bool(QorMemoryIsDrawnInto(c.start, c.size)), c.drawnInto)
        << (c.start - memory) << "+" << c.size;
  CGContextRelease(first);
  EXPECT_TRUE(QorMemoryIsDrawnInto(data, 64));
  CGContextRelease(second);
  EXPECT_FALSE(QorMemoryIsDrawnInto(data, 64));
}

}  // namespace
