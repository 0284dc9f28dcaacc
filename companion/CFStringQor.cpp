// CFStringQor: a CFString for host code.
#include "CompanionObject.h"

namespace qorcf {

ClassRecord gStringClass;

namespace {

CFStringRef StringOf(REALobject self) { return RefOf(self, gStringClass, CFStringGetTypeID()); }

void Construct(REALobject self) { ConstructCompanion(self); }
void Destroy(REALobject self) { DestroyCompanion(self, gStringClass); }

REALstring StringValue(REALobject self) { return HostStringFromCF(StringOf(self)); }

int32_t Length(REALobject self) { return static_cast<int32_t>(CFStringGetLength(StringOf(self))); }

REALobject FromString(REALstring s) { return Wrap(CFStringFromHost(s), gStringClass, true); }

MethodRecord gMethods[] = {
    {reinterpret_cast<void *>(StringValue), nullptr, "StringValue as string", 0},
    {reinterpret_cast<void *>(Length), nullptr, "Length as integer", 0},
};

MethodRecord gGlobals[] = {
    {reinterpret_cast<void *>(FromString), nullptr,
     "CFStringQorFromString(s as string) as CFStringQor", 0},
};

}  // namespace

void RegisterStringClass() {
  gStringClass.name = "CFStringQor";
  gStringClass.constructor = reinterpret_cast<void *>(Construct);
  gStringClass.destructor = reinterpret_cast<void *>(Destroy);
  gStringClass.methods = gMethods;
  gStringClass.methodCount = sizeof gMethods / sizeof gMethods[0];
  RegisterCompanionClass(gStringClass);
  for (MethodRecord &m : gGlobals) host.PluginRegisterMethod(&m);
}

}  // namespace qorcf
