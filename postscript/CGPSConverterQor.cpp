// CGPSConverterQor: converts a data provider's PostScript into PDF bytes for a data consumer,
// firing the object's events as Quartz reports the conversion.
//
// The converter's info is a callback token, not the object: host code may drop the object inside
// one of its own handlers while the conversion still holds the converter, and the destructor
// revokes the token, so every later callback (Finished included) finds no object and does
// nothing.
#include "core/CFWrapper.h"
#include "core/CallbackToken.h"
#include "core/TypedRecords.h"
#include "host/HostServices.h"
#include "image/DataConsumer.h"
#include "image/DataProvider.h"
#include "postscript/PSConverter.h"

namespace {

using PSConverterWrapper =
    WrapperClass<CGPSConverterQorClass, CFRetain, CFRelease, PSConverterData>;

EventRecord kConverterEvents[] = {
    {"BeginDocument"},
    {"EndDocument(success as boolean)"},
    {"BeginPage(PageNumber as integer, PageInfo as CFDictionaryQor)"},
    {"EndPage(PageNumber as integer, PageInfo as CFDictionaryQor)"},
    {"Progress"},
    {"Message(message as CFStringQor)"},
    {"Finished"},
};
EventRecord &kBeginDocumentEvent = kConverterEvents[0];
EventRecord &kEndDocumentEvent = kConverterEvents[1];
EventRecord &kBeginPageEvent = kConverterEvents[2];
EventRecord &kEndPageEvent = kConverterEvents[3];
EventRecord &kProgressEvent = kConverterEvents[4];
EventRecord &kMessageEvent = kConverterEvents[5];
EventRecord &kFinishedEvent = kConverterEvents[6];

using PlainHandler = void (*)(REALobject);
using SuccessHandler = void (*)(REALobject, uint8_t);
using PageHandler = void (*)(REALobject, int32_t, REALobject);
using ObjectHandler = void (*)(REALobject, REALobject);

CGPSConverterCallbacks gConverterCallbacks = {};

// The object the callback's info names and its handler of the event; both null when the object
// is gone or host code does not implement the event.
template <class Handler>
REALobject HandlerOf(void *info, EventRecord &event, Handler *handler) {
  REALobject object = CallbackTokenObject(CallbackTokenOfInfo(info));
  *handler = object ? reinterpret_cast<Handler>(GetEventInstancePPC(object, &event)) : nullptr;
  return *handler ? object : nullptr;
}

void FirePlain(void *info, EventRecord &event) {
  PlainHandler handler;
  if (REALobject object = HandlerOf(info, event, &handler)) handler(object);
}

// A companion object retaining what Quartz passed, alive as long as host code keeps it; the
// plug-in's own reference goes after the handler.
void FirePage(void *info, EventRecord &event, size_t pageNumber, CFDictionaryRef pageInfo) {
  PageHandler handler;
  REALobject object = HandlerOf(info, event, &handler);
  if (!object) return;
  REALobject companion = pageInfo ? NewCFWrapperRetaining(pageInfo, "CFDictionaryQor") : nullptr;
  handler(object, int32_t(pageNumber), companion);
  if (companion) REALUnlockObject(companion);
}

void BeginDocument(void *info) { FirePlain(info, kBeginDocumentEvent); }

void EndDocument(void *info, bool success) {
  SuccessHandler handler;
  if (REALobject object = HandlerOf(info, kEndDocumentEvent, &handler))
    handler(object, uint8_t(success));
}

void BeginPage(void *info, size_t pageNumber, CFDictionaryRef pageInfo) {
  FirePage(info, kBeginPageEvent, pageNumber, pageInfo);
}

void EndPage(void *info, size_t pageNumber, CFDictionaryRef pageInfo) {
  FirePage(info, kEndPageEvent, pageNumber, pageInfo);
}

void Progress(void *info) { FirePlain(info, kProgressEvent); }

void Message(void *info, CFStringRef message) {
  ObjectHandler handler;
  REALobject object = HandlerOf(info, kMessageEvent, &handler);
  if (!object) return;
  REALobject companion = message ? NewCFWrapperRetaining(message, "CFStringQor") : nullptr;
  handler(object, companion);
  if (companion) REALUnlockObject(companion);
}

void Finished(void *info) { FirePlain(info, kFinishedEvent); }

void CGPSConverterQor_Close(REALobject self) { PSConverterWrapper::Close(self); }

// Releasing the converter may fire Finished on this object, so the token goes only after it.
void CGPSConverterQor_Destructor(REALobject self) {
  PSConverterWrapper::Close(self);
  PSConverterData *data = PSConverterWrapper::DataOf(self);
  RevokeCallbackToken(data->token);
  data->token = 0;
}

uint8_t CGPSConverterQor_Create(REALobject self, REALobject options) {
  PSConverterWrapper::Close(self);
  PSConverterData *data = PSConverterWrapper::DataOf(self);
  if (!CallbackTokenObject(data->token)) data->token = IssueCallbackToken(self);
  if (!data->token) return false;
  CGPSConverterRef converter = CGPSConverterCreate(CallbackTokenInfo(data->token),
                                                   &gConverterCallbacks, CFWrapperRef(options));
  if (!converter) return false;
  data->wrapper.release = 1;
  data->wrapper.handle = converter;
  return true;
}

uint8_t CGPSConverterQor_Abort(REALobject self) {
  return CGPSConverterAbort(PSConverterWrapper::Handle(self));
}

uint8_t CGPSConverterQor_IsConverting(REALobject self) {
  return CGPSConverterIsConverting(PSConverterWrapper::Handle(self));
}

uint8_t CGPSConverterQor_Convert(REALobject self, REALobject provider, REALobject consumer,
                                 REALobject options) {
  CGPSConverterRef converter = PSConverterWrapper::Handle(self);
  CGDataProviderRef source = DataProviderWrapper::Handle(provider);
  CGDataConsumerRef sink = DataConsumerFromObject(consumer);
  if (!converter || !source || !sink) return false;
  return CGPSConverterConvert(converter, source, sink, CFWrapperRef(options));
}

MethodRecord kConverterMethods[] = {
    Method<CGPSConverterQor_Close>("Close"),
    Method<CGPSConverterQor_Create>("Create(options as CFDictionaryQor) as boolean"),
    Method<CGPSConverterQor_Abort>("Abort as boolean"),
    Method<CGPSConverterQor_IsConverting>("IsConverting as boolean"),
    Method<CGPSConverterQor_Convert>(
        "Convert(provider as CGDataProviderQor, consumer as CGDataConsumerQor, options as "
        "CFDictionaryQor) as boolean"),
};

}  // namespace

ClassRecord CGPSConverterQorClass = PSConverterWrapper::MakeRecord({
    .name = "CGPSConverterQor",
    .destructor = CGPSConverterQor_Destructor,
    .methods = kConverterMethods,
    .events = kConverterEvents,
});

void SetPSConverterCallbacks() {
  gConverterCallbacks = {0,       BeginDocument, EndDocument, BeginPage,
                         EndPage, Progress,      Message,     Finished};
}
