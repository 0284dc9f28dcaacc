// What `qorhost api` prints: every declaration the host and the loaded modules registered, as
// plain lines (one per member) or as a Markdown reference page.
#pragma once
#include <string>

#include "qorruntime/Runtime.h"

// One class (only) or everything: every class, then the global methods, then the constants.
std::string PlainApi(const qorrt::Runtime &rt, const qorrt::Class *only);
std::string MarkdownApi(const qorrt::Runtime &rt, const qorrt::Class *only);
