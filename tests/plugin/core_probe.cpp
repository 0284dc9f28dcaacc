// A test module that registers the plug-in's shared conversions as global methods, so that the
// tests reach them through the host exactly as plug-in methods do. Built from the same core/ and
// host/ sources as libqorcg.so.
#include <cstring>
#include <string>

#include "core/CFWrapper.h"
#include "core/Conversions.h"
#include "core/DebugMessage.h"
#include "core/TypedRecords.h"
#include "core/Wrapper.h"
#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "host/HostServices.h"

namespace {

REALstring HostStringFromUTF8(const std::string &text) {
  return HostStringFromBytes(text.data(), static_cast<int32_t>(text.size()), kHostEncodingUTF8);
}

std::string UTF8Of(CFStringRef string) {
  std::string buffer(static_cast<size_t>(CFStringGetLength(string)) * 4 + 1, '\0');
  if (!CFStringGetCString(string, buffer.data(), static_cast<CFIndex>(buffer.size()),
                          kCFStringEncodingUTF8))
    return "?";
  return buffer.c_str();
}

// "length:text" of the CFString made from s; nil when none was made.
REALstring ProbeCFStringFromHostString(REALstring s) {
  CFStringRef string = CFStringFromHostString(s);
  if (!string) return nullptr;
  std::string described = std::to_string(CFStringGetLength(string)) + ":" + UTF8Of(string);
  CFRelease(string);
  return HostStringFromUTF8(described);
}

REALstring ProbeHostStringFromBytes(REALstring text, int32_t length, int32_t encoding) {
  return HostStringFromBytes(HostStringText(text), length, static_cast<uint32_t>(encoding));
}

REALmemoryBlock ProbeMemoryBlockFromBytes(REALstring text, int32_t length) {
  return MemoryBlockFromBytes(HostStringText(text), length);
}

// Wraps a new CFString of text; callerCount: its retain count right after the wrapping, while
// the probe (when not handing it over) still holds its own reference.
REALobject ProbeNewCFWrapper(REALstring text, REALstring className, uint8_t owned,
                             int32_t *callerCount) {
  CFStringRef string =
      CFStringCreateWithCString(kCFAllocatorDefault, HostStringText(text), kCFStringEncodingUTF8);
  REALobject object = owned ? NewCFWrapper(string, HostStringText(className), true)
                            : NewCFWrapperRetaining(string, HostStringText(className));
  *callerCount = static_cast<int32_t>(CFGetRetainCount(string));
  if (!owned) CFRelease(string);
  return object;
}

int32_t ProbeCFWrapperRef(REALobject object) { return static_cast<int32_t>(CFWrapperRef(object)); }

REALstring ProbeMakeCFURLfromFolderItem(REALfolderItem item) {
  CFURLRef url = MakeCFURLfromFolderItem(item);
  if (!url) return nullptr;
  REALstring text = HostStringFromUTF8(UTF8Of(CFURLGetString(url)));
  CFRelease(url);
  return text;
}

void ProbeDebugMessage(REALstring text, int32_t count, int32_t v1, int32_t v2, int32_t v3,
                       int32_t v4, int32_t v5, int32_t v6, int32_t v7, int32_t v8, int32_t v9) {
  DebugMessage(HostStringText(text), count, v1, v2, v3, v4, v5, v6, v7, v8, v9);
}

// A wrapper class over CF strings, built as the plug-in's wrapper classes are.
extern ClassRecord ProbeWrapperClass;
using ProbeWrapper = WrapperClass<ProbeWrapperClass, CFRetain, CFRelease>;

// Without release the object only holds the reference, as host code may set it to.
REALobject ProbeWrapString(REALstring text, uint8_t release) {
  CFStringRef string =
      CFStringCreateWithCString(kCFAllocatorDefault, HostStringText(text), kCFStringEncodingUTF8);
  REALobject object = ProbeWrapper::WrapOwned(string);
  if (object && !release) ProbeWrapper::DataOf(object)->release = 0;
  return object;
}

MethodRecord kWrapperMethods[] = {Method<ProbeWrapper::Close>("Close")};

ClassRecord ProbeWrapperClass = ProbeWrapper::MakeRecord({
    .name = "ProbeWrapperQor",
    .methods = kWrapperMethods,
});

MethodRecord kProbeMethods[] = {
    Global<ProbeCFStringFromHostString>("ProbeCFStringFromHostString(s as string) as string"),
    Global<ProbeHostStringFromBytes>(
        "ProbeHostStringFromBytes(text as string, length as integer, encoding as integer) as "
        "string"),
    Global<ProbeMemoryBlockFromBytes>(
        "ProbeMemoryBlockFromBytes(text as string, length as integer) as memoryblock"),
    Global<ProbeNewCFWrapper>(
        "ProbeNewCFWrapper(text as string, className as string, owned as boolean, byref "
        "callerCount as integer) as object"),
    Global<ProbeCFWrapperRef>("ProbeCFWrapperRef(o as object) as integer"),
    Global<ProbeMakeCFURLfromFolderItem>("ProbeMakeCFURLfromFolderItem(f as folderitem) as string"),
    Global<ProbeDebugMessage>(
        "ProbeDebugMessage(text as string, count as integer, v1 as integer, v2 as integer, v3 as "
        "integer, v4 as integer, v5 as integer, v6 as integer, v7 as integer, v8 as integer, v9 as "
        "integer)"),
    Global<ProbeWrapString>(
        "ProbeWrapString(text as string, release as boolean) as ProbeWrapperQor"),
};

}  // namespace

extern "C" QOR_API void REALPluginMain(HostResolver resolver) {
  ConnectToHost(resolver);
  RegisterPluginVersion(9);
  PluginRegisterClass(&ProbeWrapperClass);
  for (MethodRecord &method : kProbeMethods) PluginRegisterMethod(&method);
}
