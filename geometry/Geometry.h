// Points, sizes, rectangles and affine transforms as host value objects. Their instance data
// is the Quartz value itself (floats in the order x, y / width, height / origin, size /
// a, b, c, d, tx, ty), so other classes may read it in place.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/HostTypes.h"
#include "quartz/CGGeometry.h"

extern ClassRecord CGPointQorClass;
extern ClassRecord CGSizeQorClass;
extern ClassRecord CGRectQorClass;
extern ClassRecord CGAffineTransformQorClass;

// Conversions for every class that takes or gives geometry. New* give a new object (nil when
// the host makes none); *FromObject give false for nil and leave the result untouched.
REALobject NewPointObject(CGFloat x, CGFloat y);
bool PointFromObject(REALobject object, CGPoint *point);
REALobject NewSizeObject(CGFloat width, CGFloat height);
bool SizeFromObject(REALobject object, CGSize *size);
REALobject NewRectObject(CGFloat x, CGFloat y, CGFloat width, CGFloat height);
bool RectFromObject(REALobject object, CGRect *rect);
REALobject NewTransformObject(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty);
bool TransformFromObject(REALobject object, CGAffineTransform *transform);

inline REALobject NewPointObject(CGPoint p) { return NewPointObject(p.x, p.y); }
inline REALobject NewSizeObject(CGSize s) { return NewSizeObject(s.width, s.height); }
inline REALobject NewRectObject(CGRect r) {
  return NewRectObject(r.origin.x, r.origin.y, r.size.width, r.size.height);
}
inline REALobject NewTransformObject(CGAffineTransform t) {
  return NewTransformObject(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

// The "Binary" form of a geometry value: its floats in order, each big-endian.
REALmemoryBlock BigEndianFloatBlock(const CGFloat *values, size_t count);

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
