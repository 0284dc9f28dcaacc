// CGDataConsumerQor: a consumer bound to its host object, whose Put and CloseConsumer events
// receive what Quartz writes and the consumer's end, and consumers writing to URLs.
//
// The consumer's info is a callback token, not the object: a PDF context may hold the consumer
// after host code has dropped the object, and the destructor revokes the token, so such late
// callbacks find no object and do nothing (a Put then accepts nothing).
#include <climits>

#include "core/CFWrapper.h"
#include "core/CallbackToken.h"
#include "core/Conversions.h"
#include "core/TypedRecords.h"
#include "corefoundation/CFURL.h"
#include "host/HostServices.h"
#include "image/DataConsumer.h"

namespace {

// The host receives the bytes as they are, with no text encoding.
constexpr uint32_t kRawBytesEncoding = 0xFFFF;

EventRecord kConsumerEvents[] = {
    {"Put(data as string) as integer"},
    {"CloseConsumer"},
};
EventRecord &kPutEvent = kConsumerEvents[0];
EventRecord &kCloseConsumerEvent = kConsumerEvents[1];

using PutHandler = int32_t (*)(REALobject, REALstring);
using CloseConsumerHandler = void (*)(REALobject);

CGDataConsumerCallbacks gConsumerCallbacks = {nullptr, nullptr};

size_t PutIntoObject(void *info, const void *buffer, size_t count) {
  REALobject object = CallbackTokenObject(CallbackTokenOfInfo(info));
  if (!object) return 0;
  auto handler = reinterpret_cast<PutHandler>(GetEventInstancePPC(object, &kPutEvent));
  if (!handler) return 0;
  // A host string holds at most INT32_MAX bytes; a larger chunk is offered that much of itself.
  int32_t length = count > size_t(INT32_MAX) ? INT32_MAX : int32_t(count);
  REALstring data = length > 0 ? HostStringFromBytes(buffer, length, kRawBytesEncoding) : nullptr;
  int32_t accepted = handler(object, data);
  if (data) REALUnlockString(data);
  // Passed on unchanged: a negative count is the producer's to judge.
  return size_t(intptr_t(accepted));
}

void CloseObjectConsumer(void *info) {
  REALobject object = CallbackTokenObject(CallbackTokenOfInfo(info));
  if (!object) return;
  auto handler =
      reinterpret_cast<CloseConsumerHandler>(GetEventInstancePPC(object, &kCloseConsumerEvent));
  if (handler) handler(object);
}

void CGDataConsumerQor_Close(REALobject self) { DataConsumerWrapper::Close(self); }

// The consumer's last release may fire CloseConsumer on this object, so the token goes only
// after it.
void CGDataConsumerQor_Destructor(REALobject self) {
  DataConsumerWrapper::Close(self);
  DataConsumerData *data = DataConsumerWrapper::DataOf(self);
  RevokeCallbackToken(data->token);
  data->token = 0;
}

uint8_t CGDataConsumerQor_Create(REALobject self) {
  DataConsumerWrapper::Close(self);
  DataConsumerData *data = DataConsumerWrapper::DataOf(self);
  if (!CallbackTokenObject(data->token)) data->token = IssueCallbackToken(self);
  if (!data->token) return false;
  CGDataConsumerRef consumer =
      CGDataConsumerCreate(CallbackTokenInfo(data->token), &gConsumerCallbacks);
  if (!consumer) return false;
  data->wrapper.release = 1;
  data->wrapper.handle = consumer;
  return true;
}

MethodRecord kConsumerMethods[] = {
    Method<CGDataConsumerQor_Close>("Close"),
    Method<CGDataConsumerQor_Create>("Create as boolean"),
};

}  // namespace

ClassRecord CGDataConsumerQorClass = DataConsumerWrapper::MakeRecord({
    .name = "CGDataConsumerQor",
    .destructor = CGDataConsumerQor_Destructor,
    .methods = kConsumerMethods,
    .events = kConsumerEvents,
});

void SetDataConsumerCallbacks() { gConsumerCallbacks = {PutIntoObject, CloseObjectConsumer}; }

CGDataConsumerRef DataConsumerFromObject(REALobject object) {
  return DataConsumerWrapper::Handle(object);
}

REALobject Global_CGCreateDataConsumerWithCFURLQor(REALobject url) {
  CFURLRef ref = CFWrapperRef(url);
  if (!ref || CFGetTypeID(ref) != CFURLGetTypeID()) return nullptr;
  return DataConsumerWrapper::WrapOwned(CGDataConsumerCreateWithURL(ref));
}
