// Displays as host objects: CGDisplayQor (one display ID), CGDisplayListQor (a snapshot of
// display objects) and CGDisplayTransferFormulaQor (a gamma formula of nine floats).
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/HostTypes.h"
#include "quartz/CGDisplay.h"

extern ClassRecord CGDisplayTransferFormulaQorClass;
extern ClassRecord CGDisplayQorClass;
extern ClassRecord CGDisplayListQorClass;

// The instance data of CGDisplayListQor: the list's own array of display objects, one host
// reference each, and their number. The array's address is pointer-sized, so Count follows it.
struct DisplayListRecord {
  REALobject *objects;
  int32_t count;
  uint32_t unused;
};
static_assert(offsetof(DisplayListRecord, count) == sizeof(void *));

// The nine floats of a gamma formula, in the order the formula calls take them.
struct TransferFormula {
  float redMin, redMax, redGamma, greenMin, greenMax, greenGamma, blueMin, blueMax, blueGamma;
};
static_assert(sizeof(TransferFormula) == 36);

// A new display object for id: nil for 0 or when the host makes none.
REALobject NewDisplayObject(CGDirectDisplayID id);
// A new list holding a display object for each ID that gives one, in order; nil when the host
// makes no list or memory runs out.
REALobject NewDisplayListObject(const CGDirectDisplayID *ids, uint32_t count);

REALobject Global_CGGetActiveDisplayList();
REALobject Global_CGGetDisplaysWithPointQor(REALobject point);
REALobject Global_CGGetDisplaysWithRectQor(REALobject rect);
