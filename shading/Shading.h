// Functions whose values host code computes in an event, and the axial and radial shadings
// made from them, as host objects. Contexts draw a shading through its Handle.
#pragma once
#include "core/Wrapper.h"
#include "host/HostTypes.h"
#include "quartz/CGFunction.h"
#include "quartz/CGShading.h"

extern ClassRecord CGFunctionQorClass;
extern ClassRecord CGShadingQorClass;

// The function record: the wrapper record, then the token the function's callbacks name this
// object by (0 until the first Create; revoked by the destructor).
struct FunctionData {
  WrapperData wrapper;
  uint32_t token;
};

using FunctionWrapper =
    WrapperClass<CGFunctionQorClass, CGFunctionRetain, CGFunctionRelease, FunctionData>;
using ShadingWrapper = WrapperClass<CGShadingQorClass, CGShadingRetain, CGShadingRelease>;

// Fills the process-wide callback record of functions made by Create. Runs once while the
// plug-in loads, before any class is registered.
void SetFunctionCallbacks();

// Global methods.
REALobject Global_CGShadingCreateAxialQor(REALobject colorspace, REALobject startPoint,
                                          REALobject endPoint, REALobject func, uint8_t extendStart,
                                          uint8_t extendEnd);
REALobject Global_CGShadingCreateRadialQor(REALobject colorspace, REALobject startPoint,
                                           float startRadius, REALobject endPoint, float endRadius,
                                           REALobject func, uint8_t extendStart, uint8_t extendEnd);
