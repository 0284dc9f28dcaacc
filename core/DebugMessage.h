// The plug-in's one trace line: "Qor Debug: text <v1, v2, ...>", through the platform's debug
// string call. Lines are cut at 255 characters.
#pragma once
#include <cstdint>

// count: how many of the values to print (at most nine); 0 prints the text alone.
void DebugMessage(const char *text, int count = 0, int32_t v1 = 0, int32_t v2 = 0, int32_t v3 = 0,
                  int32_t v4 = 0, int32_t v5 = 0, int32_t v6 = 0, int32_t v7 = 0, int32_t v8 = 0,
                  int32_t v9 = 0);
