// Points, sizes, rectangles and affine transforms as host value objects. Their instance data
// is the Quartz value itself (floats in the order x, y / width, height / origin, size /
// a, b, c, d, tx, ty), so other classes may read it in place.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Forward.h"
#include "core/Wrapper.h"
#include "host/HostTypes.h"
#include "quartz/CGGeometry.h"

extern ClassRecord CGPointQorClass;
extern ClassRecord CGSizeQorClass;
extern ClassRecord CGRectQorClass;
extern ClassRecord CGAffineTransformQorClass;

// The conversions for every class that takes or gives geometry: New gives a new object (nil
// when the host makes none), From gives false for nil and leaves the result untouched.
using PointValue = ValueClass<CGPoint, CGPointQorClass>;
using SizeValue = ValueClass<CGSize, CGSizeQorClass>;
using RectValue = ValueClass<CGRect, CGRectQorClass>;
using TransformValue = ValueClass<CGAffineTransform, CGAffineTransformQorClass>;

// The "Binary" form of a geometry value: its floats in order, each big-endian.
REALmemoryBlock BigEndianFloatBlock(const CGFloat *values, size_t count);

// The "Binary" method of a geometry class.
template <class Geometry>
REALmemoryBlock GeometryBinary(REALobject self) {
  using Value = typename Geometry::ValueType;
  static_assert(sizeof(Value) % sizeof(CGFloat) == 0);
  return BigEndianFloatBlock(reinterpret_cast<const CGFloat *>(Geometry::Of(self)),
                             sizeof(Value) / sizeof(CGFloat));
}

// A float property row of a geometry class: the field at offset, read and written in place.
template <class Geometry>
PropertyRecord SingleField(const char *name, size_t offset, uintptr_t flags = 0) {
  return {nullptr,
          name,
          "single",
          flags,
          RecordFunction(Geometry::Single),
          RecordFunction(Geometry::SetSingle),
          intptr_t(offset)};
}

// Geometry values pass between host code and the plug-in as objects of their classes: an
// argument that is nil does not convert, a result is a new object (core/Forward.h).
template <class Geometry>
struct GeometryHostValue {
  using Value = typename Geometry::ValueType;
  using Host = REALobject;
  static bool Read(REALobject object, Value *out) { return Geometry::From(object, out); }
  static REALobject Give(const Value &value) { return Geometry::New(value); }
};
template <>
struct HostValue<CGPoint> : GeometryHostValue<PointValue> {};
template <>
struct HostValue<CGSize> : GeometryHostValue<SizeValue> {};
template <>
struct HostValue<CGRect> : GeometryHostValue<RectValue> {};
template <>
struct HostValue<CGAffineTransform> : GeometryHostValue<TransformValue> {};

// Global methods.
REALobject Global_CGMakePointQor(float x, float y);
REALobject Global_CGMakeSizeQor(float width, float height);
REALobject Global_CGMakeRectQor(float left, float top, float width, float height);
REALobject Global_CGPointZeroQor();
REALobject Global_CGSizeZeroQor();
REALobject Global_CGRectZeroQor();
REALobject Global_CGRectNullQor();
REALobject Global_CGAffineTransformIdentity();
REALobject Global_CGAffineTransformMake(float a, float b, float c, float d, float tx, float ty);
REALobject Global_CGAffineTransformMakeTranslation(float tx, float ty);
REALobject Global_CGAffineTransformMakeScale(float sx, float sy);
REALobject Global_CGAffineTransformMakeRotation(float angle);
