#include "core/DebugMessage.h"

#include <cstring>

#include "carbon/Debugging.h"

namespace {

constexpr size_t kMaxLine = 255;

// The line being built, as the length-prefixed string DebugStr takes.
struct Line {
  Str255 text = {0};
  void append(const char *s, size_t n) {
    size_t room = kMaxLine - text[0];
    if (n > room) n = room;
    std::memcpy(text + 1 + text[0], s, n);
    text[0] = static_cast<UInt8>(text[0] + n);
  }
  void append(const char *s) { append(s, std::strlen(s)); }
  void appendDecimal(int32_t value) {
    char digits[12];
    size_t n = 0;
    // Widened so that the most negative value has a magnitude.
    int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
    do {
      digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[sizeof digits - 1 - n++] = '-';
    append(digits + sizeof digits - n, n);
  }
};

}  // namespace

void DebugMessage(const char *text, int count, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                  int32_t v5, int32_t v6, int32_t v7, int32_t v8, int32_t v9) {
  const int32_t values[] = {v1, v2, v3, v4, v5, v6, v7, v8, v9};
  constexpr int kMaxValues = sizeof values / sizeof values[0];
  Line line;
  line.append("Qor Debug: ");
  if (text) line.append(text);
  if (count > 0) {
    if (count > kMaxValues) count = kMaxValues;
    line.append(" <");
    for (int i = 0; i < count; ++i) {
      if (i > 0) line.append(", ");
      line.appendDecimal(values[i]);
    }
    line.append(">");
  }
  DebugStr(line.text);
}
