// The text form that tests compare numbers in.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace qortest {

// Rounded to 4 decimals, so that rotations compare as text; -0 prints as 0.
inline std::string Num(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  float rounded = std::round(v * 10000.0f) / 10000.0f;
  if (rounded == 0) rounded = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", rounded);
  return buf;
}

}  // namespace qortest
