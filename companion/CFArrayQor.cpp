// CFArrayQor: a CFArray for host code, its items wrapped in the matching companion class.
#include "CompanionObject.h"

namespace qorcf {

namespace {

CFArrayRef ArrayOf(REALobject self) { return RefOf(self, gArrayClass, CFArrayGetTypeID()); }

int32_t Count(REALobject self) { return static_cast<int32_t>(CFArrayGetCount(ArrayOf(self))); }

// nil for an index outside the array or an item no companion class holds (numbers, booleans).
REALobject Item(REALobject self, int32_t index) {
  return WrapAny(CFArrayGetValueAtIndex(ArrayOf(self), index), false);
}

MethodRecord gMethods[] = {
    Row(Count, "Count as integer"),
    Row(Item, "Item(index as integer) as object"),
};

}  // namespace

CompanionClass gArrayClass = {"CFArrayQor", gMethods};

}  // namespace qorcf
