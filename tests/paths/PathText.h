// Paths compared as text: "M 0,0 L 10,0 Z".
#pragma once
#include <string>

#include "corefoundation/CFString.h"
#include "quartz/CGPath.h"

inline std::string PathText(CGPathRef path) {
  CFStringRef text = QorPathCopyDescription(path);
  if (!text) return "none";
  std::string out(static_cast<size_t>(CFStringGetLength(text)) + 1, '\0');
  CFStringGetCString(text, out.data(), static_cast<CFIndex>(out.size()), kCFStringEncodingUTF8);
  CFRelease(text);
  out.resize(out.size() - 1);
  return out;
}
