// CFArrayQor: a CFArray for host code, its items wrapped in the matching companion class.
#include "CompanionObject.h"

namespace qorcf {

ClassRecord gArrayClass;

namespace {

CFArrayRef ArrayOf(REALobject self) { return RefOf(self, gArrayClass, CFArrayGetTypeID()); }

void Construct(REALobject self) { ConstructCompanion(self); }
void Destroy(REALobject self) { DestroyCompanion(self, gArrayClass); }

int32_t Count(REALobject self) { return static_cast<int32_t>(CFArrayGetCount(ArrayOf(self))); }

// nil for an index outside the array or an item no companion class holds (numbers, booleans).
REALobject Item(REALobject self, int32_t index) {
  return WrapAny(CFArrayGetValueAtIndex(ArrayOf(self), index), false);
}

MethodRecord gMethods[] = {
    {reinterpret_cast<void *>(Count), nullptr, "Count as integer", 0},
    {reinterpret_cast<void *>(Item), nullptr, "Item(index as integer) as object", 0},
};

}  // namespace

void RegisterArrayClass() {
  gArrayClass.name = "CFArrayQor";
  gArrayClass.constructor = reinterpret_cast<void *>(Construct);
  gArrayClass.destructor = reinterpret_cast<void *>(Destroy);
  gArrayClass.methods = gMethods;
  gArrayClass.methodCount = sizeof gMethods / sizeof gMethods[0];
  RegisterCompanionClass(gArrayClass);
}

}  // namespace qorcf
