// CFStringQor: a CFString for host code.
#include "CompanionObject.h"

namespace qorcf {

namespace {

CFStringRef StringOf(REALobject self) { return RefOf(self, gStringClass, CFStringGetTypeID()); }

REALstring StringValue(REALobject self) { return HostStringFromCF(StringOf(self)); }

int32_t Length(REALobject self) { return static_cast<int32_t>(CFStringGetLength(StringOf(self))); }

REALobject FromString(REALstring s) { return Wrap(CFStringFromHost(s), gStringClass, true); }

MethodRecord gMethods[] = {
    Row(StringValue, "StringValue as string"),
    Row(Length, "Length as integer"),
};

MethodRecord gGlobals[] = {
    Row(FromString, "CFStringQorFromString(s as string) as CFStringQor"),
};

}  // namespace

CompanionClass gStringClass = {"CFStringQor", gMethods, gGlobals};

}  // namespace qorcf
