// The plug-in loaded, with the helpers the context tests share: geometry objects, memory blocks,
// bitmaps over them, and pixel text forms.
#pragma once

#include <cstdio>
#include <string>

#include "PluginFixture.h"
#include "carbon/QuickDraw.h"
#include "quartz/CoreGraphics.h"

using qorrt::Object;
using qorrt::Value;

class ContextTest : public PluginTest {
 public:
  // The context tests take every global's result as the object it makes.
  Object Global(std::string_view name, std::vector<Value> args = {}) {
    return GlobalObject(name, std::move(args));
  }

  Object Rect(float x, float y, float w, float h) { return Global("CGMakeRectQor", {x, y, w, h}); }
  Object Point(float x, float y) { return Global("CGMakePointQor", {x, y}); }
  Object Block(int32_t size) { return rt.newInstance("MemoryBlock", {size}); }
  Object RGB() { return Global("CGColorSpaceCreateDeviceRGBQor"); }

  // A width x height bitmap of bytes R, G, B, A (alpha premultiplied, last) over block.
  Object Bitmap(const Object &block, int32_t width, int32_t height) {
    return Global("CGBitmapContextCreateQor", {block, width, height, 8, width * 4, RGB(), 1});
  }

  // Rows of the bitmap from the top, one character a pixel: '.' untouched, 'r' opaque red,
  // 'k' opaque black, '?' anything else.
  std::string PixelRows(const Object &block, int32_t width, int32_t height) {
    std::string bytes = Call(block, "StringValue", {0, width * height * 4}).asString().str();
    std::string text;
    for (int32_t y = 0; y < height; ++y) {
      if (y) text += '/';
      for (int32_t x = 0; x < width; ++x) {
        const unsigned char *p =
            reinterpret_cast<const unsigned char *>(&bytes[size_t(y * width + x) * 4]);
        uint32_t rgba = uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        text += rgba == 0 ? '.' : rgba == 0xFF0000FFu ? 'r' : rgba == 0x000000FFu ? 'k' : '?';
      }
    }
    return text;
  }

  // The bytes A, R, G, B of one offscreen pixel, as "AARRGGBB".
  static std::string OffscreenPixel(GWorldPtr world, int32_t x, int32_t y) {
    uint32_t argb = 0;
    if (!QorGetPixelARGB(world, x, y, &argb)) return "none";
    char text[9];
    std::snprintf(text, sizeof text, "%08X", argb);
    return text;
  }
};
