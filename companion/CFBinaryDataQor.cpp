// CFBinaryDataQor: a CFData for host code.
#include <cstring>

#include "CompanionObject.h"

namespace qorcf {

namespace {

CFDataRef DataRefOf(REALobject self) { return RefOf(self, gDataClass, CFDataGetTypeID()); }

int32_t Length(REALobject self) {
  CFIndex length = CFDataGetLength(DataRefOf(self));
  return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

// The bytes as they are, in a string without a declared encoding.
REALstring StringValue(REALobject self) {
  CFDataRef data = DataRefOf(self);
  return HostStringFromBytes(CFDataGetBytePtr(data), CFDataGetLength(data), kHostEncodingNone);
}

REALmemoryBlock MemoryBlockValue(REALobject self) {
  CFDataRef data = DataRefOf(self);
  CFIndex length = CFDataGetLength(data);
  if (length <= 0 || length > INT32_MAX || !host.newMemoryBlock) return nullptr;
  REALmemoryBlock block = host.newMemoryBlock(static_cast<int32_t>(length));
  void *bytes = block && host.memoryBlockGetPtr ? host.memoryBlockGetPtr(block) : nullptr;
  if (!bytes) {
    if (block) host.REALUnlockObject(block);
    return nullptr;
  }
  std::memcpy(bytes, CFDataGetBytePtr(data), static_cast<size_t>(length));
  return block;
}

REALobject NewData(REALstring bytes) {
  auto *record = static_cast<StringRecord *>(bytes);
  const UInt8 *text = record ? reinterpret_cast<const UInt8 *>(record->textMinusOne + 1) : nullptr;
  return Wrap(CFDataCreate(0, text, record ? record->length : 0), gDataClass, true);
}

MethodRecord gMethods[] = {
    Row(Length, "Length as integer"),
    Row(StringValue, "StringValue as string"),
    Row(MemoryBlockValue, "MemoryBlockValue as memoryblock"),
};

MethodRecord gGlobals[] = {
    Row(NewData, "NewCFBinaryDataQor(bytes as string) as CFBinaryDataQor"),
};

}  // namespace

CompanionClass gDataClass = {"CFBinaryDataQor", gMethods, gGlobals};

}  // namespace qorcf
