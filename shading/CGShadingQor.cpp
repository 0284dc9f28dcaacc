// CGShadingQor: an axial or radial Quartz shading, made by the two global creators from a
// colour space, two points (and radii) and a function object, all read for their values only:
// the shading holds the Quartz function, whose object keeps itself alive while shadings use it.
#include "color/Color.h"
#include "core/TypedRecords.h"
#include "geometry/Geometry.h"
#include "shading/Shading.h"

ClassRecord CGShadingQorClass = ShadingWrapper::MakeRecord({.name = "CGShadingQor"});

REALobject Global_CGShadingCreateAxialQor(REALobject colorspace, REALobject startPoint,
                                          REALobject endPoint, REALobject func, uint8_t extendStart,
                                          uint8_t extendEnd) {
  CGColorSpaceRef space = ColorSpaceWrapper::Handle(colorspace);
  CGFunctionRef function = FunctionWrapper::Handle(func);
  CGPoint start, end;
  if (!PointValue::From(startPoint, &start) || !PointValue::From(endPoint, &end)) return nullptr;
  if (!space || !function) return nullptr;
  return ShadingWrapper::WrapOwned(
      CGShadingCreateAxial(space, start, end, function, extendStart != 0, extendEnd != 0));
}

REALobject Global_CGShadingCreateRadialQor(REALobject colorspace, REALobject startPoint,
                                           float startRadius, REALobject endPoint, float endRadius,
                                           REALobject func, uint8_t extendStart,
                                           uint8_t extendEnd) {
  CGColorSpaceRef space = ColorSpaceWrapper::Handle(colorspace);
  CGFunctionRef function = FunctionWrapper::Handle(func);
  CGPoint start, end;
  if (!PointValue::From(startPoint, &start) || !PointValue::From(endPoint, &end)) return nullptr;
  if (!space || !function) return nullptr;
  return ShadingWrapper::WrapOwned(CGShadingCreateRadial(
      space, start, startRadius, end, endRadius, function, extendStart != 0, extendEnd != 0));
}
