// CGPSConverterQor: Quartz's PostScript-to-PDF converter for host code, whose conversions report
// to the object's events (document and page brackets, progress, messages, and Finished when the
// converter goes).
#pragma once
#include "core/Wrapper.h"
#include "host/HostTypes.h"
#include "quartz/CGPSConverter.h"

extern ClassRecord CGPSConverterQorClass;

// The converter record: the wrapper record, then the token the converter's callbacks name this
// object by (0 until the first Create; revoked by the destructor).
struct PSConverterData {
  WrapperData wrapper;
  uint32_t token;
};

// Fills the process-wide callback record of the converters Create makes. Runs once while the
// plug-in loads, before any class is registered.
void SetPSConverterCallbacks();
