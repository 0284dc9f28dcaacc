// What the plug-in registers with the host, in the order it registers it. A class joins by
// defining its ClassRecord beside its code and adding one row to kRegisteredClasses
// (ClassTable.cpp); a global method by adding one row to the global method table
// (GlobalMethods.cpp).
#pragma once
#include <span>

#include "host/HostTypes.h"

enum class RegisterAs { Class, Extension };

struct ClassRow {
  ClassRecord *record;
  RegisterAs as;
  // Filled at registration: the record's own four-word method list, and the three-word copy
  // made for hosts before 5.9 (once, never freed: the host keeps it).
  void *fourWordMethods = nullptr;
  LegacyMethodRecord *threeWordMethods = nullptr;
};

// Classes and class extensions in registration order: superclasses before their subclasses.
std::span<ClassRow> RegisteredClasses();
// Global methods in registration order.
std::span<MethodRecord> RegisteredGlobalMethods();
