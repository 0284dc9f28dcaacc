// The plug-in loaded, and a canvas: a bitmap context over a host memory block
// that a scene draws into by calling the context's methods by name, as host code does.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "PluginFixture.h"
#include "ReferenceImage.h"

using qorrt::Object;
using qorrt::Value;

constexpr float kPi = 3.14159265358979f;

// Scenes have few edges: a pixel may be off by 16 (antialiasing coverage differing between
// rasteriser builds), and 0.3% of the pixels may be off by more (a few edge pixels moving).
// A missing cap, a join of the wrong kind or a shifted dash changes far more.
constexpr qortest::Tolerance kSceneTolerance{16, 0.003};

struct Canvas {
  qorrt::Runtime &rt;
  Object context;

  Value operator()(std::string_view method, std::vector<Value> args = {}) {
    return rt.call(context, method, std::move(args));
  }
  Object Global(std::string_view name, std::vector<Value> args = {}) {
    return rt.callGlobal(name, std::move(args)).asObject();
  }
  Object Rect(float x, float y, float w, float h) { return Global("CGMakeRectQor", {x, y, w, h}); }
  Object Point(float x, float y) { return Global("CGMakePointQor", {x, y}); }
  Object Transform(float a, float b, float c, float d, float tx, float ty) {
    return Global("CGAffineTransformMake", {a, b, c, d, tx, ty});
  }
  // A memory block of 32-bit floats in the machine's order, as SetLineDash reads them.
  Object Floats(std::initializer_list<float> values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return rt.newMemoryBlock(bytes);
  }
  Object MutablePath() {
    Object path = rt.newInstance("CGMutablePathQor");
    if (rt.getProperty(path, "Handle").asInteger() == 0) rt.call(path, "CGMutablePathQor");
    return path;
  }

  void FillRect(float x, float y, float w, float h) { (*this)("FillRect", {Rect(x, y, w, h)}); }
  void Fill(float r, float g, float b, float a = 1) { (*this)("SetRGBFillColor", {r, g, b, a}); }
  void Stroke(float r, float g, float b, float a = 1) {
    (*this)("SetRGBStrokeColor", {r, g, b, a});
  }
  void Line(float x0, float y0, float x1, float y1) {
    (*this)("BeginPath");
    (*this)("MoveToPoint", {x0, y0});
    (*this)("AddLineToPoint", {x1, y1});
    (*this)("StrokePath");
  }
};

// The pixel memory a scene draws into.
enum class Backdrop { White, Clear };

struct Bitmap {
  int width, height;
  qortest::Layout layout;
  Object block;

  size_t bytesPerRow() const { return size_t(width) * (layout == qortest::Layout::Gray ? 1 : 4); }
  qortest::PixelView view() const {
    return {qorrt::Runtime::memoryBlockData(block), width, height, bytesPerRow(), layout};
  }
  // The pixel whose lower-left corner is (x, y) in user space (y up; memory row 0 is the top),
  // as 0xRRGGBBAA with colour premultiplied.
  uint32_t At(int x, int y) const {
    const uint8_t *p =
        qorrt::Runtime::memoryBlockData(block) + size_t(height - 1 - y) * bytesPerRow();
    if (layout == qortest::Layout::Gray) return uint32_t(p[x]) * 0x01010100u | 0xFF;
    p += size_t(x) * 4;
    if (layout == qortest::Layout::RGBA)
      return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    return uint32_t(p[1]) << 24 | p[2] << 16 | p[3] << 8 | p[0];
  }
};

class SceneTest : public PluginTest {
 protected:
  // A bitmap context over a new block: 8-bit RGBA (alpha premultiplied, last), ARGB (first) or
  // gray without alpha, its memory opaque white or fully transparent to start.
  Bitmap MakeBitmap(int width, int height, qortest::Layout layout, Backdrop backdrop,
                    Object *context) {
    Bitmap bitmap{width, height, layout, Object()};
    const bool gray = layout == qortest::Layout::Gray;
    bitmap.block = rt.newMemoryBlock(std::string(bitmap.bytesPerRow() * size_t(height),
                                                 backdrop == Backdrop::White ? '\xff' : '\0'));
    Object space =
        rt.callGlobal(gray ? "CGColorSpaceCreateDeviceGrayQor" : "CGColorSpaceCreateDeviceRGBQor")
            .asObject();
    const int32_t alphaInfo = gray ? 0 : layout == qortest::Layout::RGBA ? 1 : 2;
    *context = rt.callGlobal("CGBitmapContextCreateQor",
                             {bitmap.block, int32_t(width), int32_t(height), int32_t(8),
                              int32_t(bitmap.bytesPerRow()), space, alphaInfo})
                   .asObject();
    return bitmap;
  }

  static qortest::ReferenceFolders Folders() {
    return {QOR_SCENE_REFERENCE_DIR, QOR_SCENE_OUTPUT_DIR};
  }
};
