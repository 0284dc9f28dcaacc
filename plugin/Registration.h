// What the plug-in registers with the host. The two tables are the one statement of what is
// registered and in which order: a class joins with one row in ClassTable.cpp, a global method
// with one row in GlobalMethods.cpp, each where it is to come.
#pragma once
#include <span>

#include "host/HostTypes.h"

enum class RegisterAs { Class, Extension };

struct ClassRow {
  ClassRecord *record;
  RegisterAs as = RegisterAs::Class;
  // Filled at registration: the record's own four-word method list, and the three-word copy
  // made for hosts before 5.9 (once, never freed: the host keeps it).
  void *fourWordMethods = nullptr;
  LegacyMethodRecord *threeWordMethods = nullptr;
};

// The extension of the host's folderitem class (FolderItemExtension.cpp).
extern ClassRecord FolderItemExtensionClass;

// Classes and class extensions in registration order: superclasses before their subclasses.
std::span<ClassRow> RegisteredClasses();
// Global methods in registration order.
std::span<MethodRecord> RegisteredGlobalMethods();
