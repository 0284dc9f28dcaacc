// CFDictionaryQor: a CFDictionary for host code, read and changed by string keys.
#include <cstdio>
#include <cstring>
#include <vector>

#include "CompanionObject.h"

namespace qorcf {

namespace {

CFDictionaryRef DictionaryOf(REALobject self) {
  return RefOf(self, gDictionaryClass, CFDictionaryGetTypeID());
}

void CopyEntry(CFTypeRef key, CFTypeRef value, void *copy) {
  CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(reinterpret_cast<uintptr_t>(copy)), key,
                       value);
}

// The dictionary to change. One that cannot change (made by another module, say) is replaced
// by a mutable copy that the object owns from then on.
CFMutableDictionaryRef MutableDictionaryOf(REALobject self) {
  CFDictionaryRef dict = DictionaryOf(self);
  if (!dict || QorCFIsMutable(dict)) return dict;
  CFMutableDictionaryRef copy = CFDictionaryCreateMutable(0, 0, &kCFTypeDictionaryKeyCallBacks,
                                                          &kCFTypeDictionaryValueCallBacks);
  CFDictionaryApplyFunction(dict, CopyEntry,
                            reinterpret_cast<void *>(static_cast<uintptr_t>(copy)));
  CompanionData *data = DataOf(self, gDictionaryClass);
  if (data->release) CFRelease(dict);
  data->ref = copy;
  data->release = 1;
  return copy;
}

// The value for a host-string key, not retained; 0 when absent.
CFTypeRef ValueFor(REALobject self, REALstring key) {
  CFDictionaryRef dict = DictionaryOf(self);
  if (!dict) return 0;
  CFStringRef k = CFStringFromHost(key);
  CFTypeRef value = CFDictionaryGetValue(dict, k);
  CFRelease(k);
  return value;
}

// The value for the string a CFStringQor (or any object of the family holding a key) holds.
CFTypeRef ValueForObjectKey(REALobject self, REALobject key) {
  CompanionData *data = TaggedData(key);
  CFDictionaryRef dict = DictionaryOf(self);
  if (!dict || !data || !CFGetTypeID(data->ref)) return 0;
  return CFDictionaryGetValue(dict, data->ref);
}

void Store(REALobject self, REALstring key, CFTypeRef value) {
  CFMutableDictionaryRef dict = MutableDictionaryOf(self);
  CFStringRef k = CFStringFromHost(key);
  if (dict && k && value) CFDictionarySetValue(dict, k, value);
  CFRelease(k);
}

int32_t Count(REALobject self) {
  return static_cast<int32_t>(CFDictionaryGetCount(DictionaryOf(self)));
}

Boolean HasKey(REALobject self, REALstring key) {
  CFDictionaryRef dict = DictionaryOf(self);
  CFStringRef k = CFStringFromHost(key);
  Boolean has = dict && CFDictionaryContainsKey(dict, k);
  CFRelease(k);
  return has;
}

// Strings as their text, numbers in decimal; nil for anything else.
REALstring TextOf(CFTypeRef value) {
  if (CFGetTypeID(value) == CFStringGetTypeID()) return HostStringFromCF(value);
  if (CFGetTypeID(value) == CFNumberGetTypeID()) {
    char text[40];
    if (CFNumberIsFloatType(value)) {
      double d = 0;
      CFNumberGetValue(value, kCFNumberFloat64Type, &d);
      std::snprintf(text, sizeof text, "%.17g", d);
    } else {
      int64_t i = 0;
      CFNumberGetValue(value, kCFNumberSInt64Type, &i);
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(i));
    }
    return HostStringFromBytes(reinterpret_cast<const UInt8 *>(text),
                               static_cast<CFIndex>(std::strlen(text)), kCFStringEncodingASCII);
  }
  return nullptr;
}

int32_t IntegerOf(CFTypeRef value) {
  if (CFGetTypeID(value) == CFBooleanGetTypeID()) return CFBooleanGetValue(value);
  int32_t i = 0;
  CFNumberGetValue(value, kCFNumberSInt32Type, &i);  // the nearest value when it does not fit
  return i;
}

REALstring Value(REALobject self, REALstring key) { return TextOf(ValueFor(self, key)); }
REALstring ValueByObject(REALobject self, REALobject key) {
  return TextOf(ValueForObjectKey(self, key));
}

REALobject ObjectValue(REALobject self, REALstring key) {
  return WrapAny(ValueFor(self, key), false);
}
REALobject ObjectValueByObject(REALobject self, REALobject key) {
  return WrapAny(ValueForObjectKey(self, key), false);
}

int32_t IntegerValue(REALobject self, REALstring key) { return IntegerOf(ValueFor(self, key)); }
int32_t IntegerValueByObject(REALobject self, REALobject key) {
  return IntegerOf(ValueForObjectKey(self, key));
}

Boolean BooleanValue(REALobject self, REALstring key) {
  return IntegerOf(ValueFor(self, key)) != 0;
}

REALobject Keys(REALobject self) {
  CFDictionaryRef dict = DictionaryOf(self);
  if (!dict) return nullptr;
  std::vector<CFTypeRef> keys(static_cast<size_t>(CFDictionaryGetCount(dict)));
  CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
  return Wrap(
      CFArrayCreate(0, keys.data(), static_cast<CFIndex>(keys.size()), &kCFTypeArrayCallBacks),
      gArrayClass, true);
}

void SetValue(REALobject self, REALstring key, REALstring value) {
  CFStringRef v = CFStringFromHost(value);
  Store(self, key, v);
  CFRelease(v);
}

void SetIntegerValue(REALobject self, REALstring key, int32_t value) {
  CFNumberRef v = CFNumberCreate(0, kCFNumberSInt32Type, &value);
  Store(self, key, v);
  CFRelease(v);
}

void SetBooleanValue(REALobject self, REALstring key, Boolean value) {
  Store(self, key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

// Any object of the family; others are ignored.
void SetObjectValue(REALobject self, REALstring key, REALobject value) {
  CompanionData *data = TaggedData(value);
  if (data && CFGetTypeID(data->ref)) Store(self, key, data->ref);
}

void RemoveValue(REALobject self, REALstring key) {
  CFMutableDictionaryRef dict = MutableDictionaryOf(self);
  CFStringRef k = CFStringFromHost(key);
  if (dict) CFDictionaryRemoveValue(dict, k);
  CFRelease(k);
}

REALobject NewDictionary() {
  return Wrap(CFDictionaryCreateMutable(0, 0, &kCFTypeDictionaryKeyCallBacks,
                                        &kCFTypeDictionaryValueCallBacks),
              gDictionaryClass, true);
}

MethodRecord gMethods[] = {
    Row(Count, "Count as integer"),
    Row(HasKey, "HasKey(key as string) as boolean"),
    Row(Value, "Value(key as string) as string"),
    Row(ValueByObject, "Value(key as CFStringQor) as string"),
    Row(ObjectValue, "ObjectValue(key as string) as object"),
    Row(ObjectValueByObject, "ObjectValue(key as CFStringQor) as object"),
    Row(IntegerValue, "IntegerValue(key as string) as integer"),
    Row(IntegerValueByObject, "IntegerValue(key as CFStringQor) as integer"),
    Row(BooleanValue, "BooleanValue(key as string) as boolean"),
    Row(Keys, "Keys as CFArrayQor"),
    Row(SetValue, "SetValue(key as string, value as string)"),
    Row(SetIntegerValue, "SetIntegerValue(key as string, value as integer)"),
    Row(SetBooleanValue, "SetBooleanValue(key as string, value as boolean)"),
    Row(SetObjectValue, "SetObjectValue(key as string, value as object)"),
    Row(RemoveValue, "RemoveValue(key as string)"),
};

MethodRecord gGlobals[] = {
    Row(NewDictionary, "NewCFDictionaryQor as CFDictionaryQor"),
};

}  // namespace

CompanionClass gDictionaryClass = {"CFDictionaryQor", gMethods, gGlobals};

}  // namespace qorcf
