// CGDataConsumerQor: a Quartz data consumer for host code, which either hands every chunk of
// bytes to the object's Put event (made by Create) or writes a file (made from a URL). PDF
// output and PostScript conversion pass its Handle to Quartz.
#pragma once
#include "core/Wrapper.h"
#include "host/HostTypes.h"
#include "quartz/CGDataConsumer.h"

extern ClassRecord CGDataConsumerQorClass;

// The consumer record: the wrapper record, then the token the consumer's callbacks name this
// object by (0 until the first Create; revoked by the destructor).
struct DataConsumerData {
  WrapperData wrapper;
  uint32_t token;
};

using DataConsumerWrapper = WrapperClass<CGDataConsumerQorClass, CGDataConsumerRetain,
                                         CGDataConsumerRelease, DataConsumerData>;

// Fills the process-wide callback record of consumers made by Create. Runs once while the
// plug-in loads, before any class is registered.
void SetDataConsumerCallbacks();

// The Handle of a CGDataConsumerQor object; 0 for nil.
CGDataConsumerRef DataConsumerFromObject(REALobject object);

// Global methods.
REALobject Global_CGCreateDataConsumerWithCFURLQor(REALobject url);
