// CGFunctionQor: a Quartz function whose values the object's Evaluate event computes, with the
// input and output arrays handed to host code as memory blocks viewing the function's own
// arrays (the platform registers them, so the views know their size and keep the function).
//
// The callbacks name the object by a callback token, which the destructor revokes. The object
// keeps itself alive (a lock) while shadings use its function: they can call Evaluate for as
// long as they live, after host code has dropped the object. The lock is taken when the first
// shading is made and dropped when the last one goes; a lock held from Create until the
// function is destroyed would never be dropped, since the object's own reference keeps the
// function until the object's destructor runs.
#include "core/CallbackToken.h"
#include "core/Conversions.h"
#include "core/TypedRecords.h"
#include "host/HostServices.h"
#include "shading/Shading.h"

namespace {

EventRecord kFunctionEvents[] = {
    {"Evaluate(Input as memoryblock, Output as memoryblock)"},
};
EventRecord &kEvaluateEvent = kFunctionEvents[0];

using EvaluateHandler = void (*)(REALobject, REALmemoryBlock, REALmemoryBlock);

CGFunctionCallbacks gFunctionCallbacks = {0, nullptr, nullptr};

void EvaluateInObject(void *info, const CGFloat *in, CGFloat *out) {
  REALobject object = CallbackTokenObject(CallbackTokenOfInfo(info));
  if (!object) return;
  auto handler = reinterpret_cast<EvaluateHandler>(GetEventInstancePPC(object, &kEvaluateEvent));
  if (!handler) return;
  REALmemoryBlock input = PtrToMemoryBlock(const_cast<CGFloat *>(in));
  REALmemoryBlock output = PtrToMemoryBlock(out);
  handler(object, input, output);
  if (input) REALUnlockObject(input);
  if (output) REALUnlockObject(output);
  // An exception host code raised waits for the drawing to return: the drawing stops here.
  if (RuntimeExceptionPending()) QorFunctionStopEvaluating();
}

void KeepObjectWhileUsed(void *info, bool used) {
  REALobject object = CallbackTokenObject(CallbackTokenOfInfo(info));
  if (!object) return;
  if (used)
    REALLockObject(object);
  else
    REALUnlockObject(object);
}

void CGFunctionQor_Destructor(REALobject self) {
  FunctionWrapper::Close(self);
  FunctionData *data = FunctionWrapper::DataOf(self);
  RevokeCallbackToken(data->token);
  data->token = 0;
}

// The domain and range blocks hold a minimum and a maximum per dimension: an owned block too
// short for that makes no function, and a nil block clips nothing.
void CGFunctionQor_Create(REALobject self, int32_t domainDimension, REALmemoryBlock domain,
                          int32_t rangeDimension, REALmemoryBlock range) {
  FunctionData *data = FunctionWrapper::DataOf(self);
  if (data->wrapper.release && data->wrapper.handle) CGFunctionRelease(data->wrapper.handle);
  data->wrapper.handle = 0;
  if (domainDimension <= 0 || rangeDimension <= 0) return;
  if (domainDimension > kQorMaxFunctionDimension || rangeDimension > kQorMaxFunctionDimension)
    return;
  const void *domainBytes = nullptr, *rangeBytes = nullptr;
  if (domain && !(domainBytes = BlockBytes(domain, 2 * size_t(domainDimension) * sizeof(CGFloat))))
    return;
  if (range && !(rangeBytes = BlockBytes(range, 2 * size_t(rangeDimension) * sizeof(CGFloat))))
    return;
  if (!CallbackTokenObject(data->token)) data->token = IssueCallbackToken(self);
  if (!data->token) return;
  CGFunctionRef function =
      CGFunctionCreate(CallbackTokenInfo(data->token), size_t(domainDimension),
                       static_cast<const CGFloat *>(domainBytes), size_t(rangeDimension),
                       static_cast<const CGFloat *>(rangeBytes), &gFunctionCallbacks);
  if (!function) return;
  QorFunctionSetUsersCallback(function, KeepObjectWhileUsed);
  data->wrapper.handle = function;
  data->wrapper.release = 1;
}

MethodRecord kFunctionMethods[] = {
    Method<CGFunctionQor_Create>("Create(domainDimension as integer, domain as memoryblock, "
                                 "rangeDimenstion as integer, range as memoryblock)"),
};

}  // namespace

ClassRecord CGFunctionQorClass = FunctionWrapper::MakeRecord({
    .name = "CGFunctionQor",
    .destructor = CGFunctionQor_Destructor,
    .methods = kFunctionMethods,
    .events = kFunctionEvents,
});

// The release callback has nothing to give back: the object's lock follows the function's
// users, and the users are gone before the function is.
void SetFunctionCallbacks() { gFunctionCallbacks = {0, EvaluateInObject, nullptr}; }
