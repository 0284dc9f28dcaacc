#include <cstdio>
#include <limits>
#include <string>

#include "corefoundation/CFInternal.h"

namespace qor {
CFIndex LiveObjectCount();
}  // namespace qor

using qor::Lookup;
using qor::RefObject;

extern "C" {

CFTypeRef CFRetain(CFTypeRef cf) {
  RefObject *o = Lookup(cf);
  if (!o) {
    if (cf) qor::Refuse(qor::kCFLayer, "CFRetain of a dead reference");
    return 0;
  }
  if (!o->immortal()) ++o->retainCountRef();
  return cf;
}

void CFRelease(CFTypeRef cf) {
  RefObject *o = Lookup(cf);
  if (!o) {
    if (cf) qor::Refuse(qor::kCFLayer, "CFRelease of a dead reference");
    return;
  }
  if (o->immortal()) return;
  // Host code may release a reference it was never given (two objects sharing one Handle,
  // both releasing): that release must not take what platform objects hold.
  if (o->retainCount() <= 0) {
    qor::Refuse(qor::kCFLayer, "CFRelease of an object with no reference given out");
    return;
  }
  --o->retainCountRef();
  qor::FreeIfUnkept(o);
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  RefObject *o = Lookup(cf);
  if (!o) return 0;
  return o->immortal() ? std::numeric_limits<CFIndex>::max() : o->retainCount() + o->holdCount();
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  RefObject *o = Lookup(cf);
  return o ? o->type() : qor::kTypeNone;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  RefObject *x = Lookup(a), *y = Lookup(b);
  if (!x || !y) return false;
  if (x == y) return true;
  return x->type() == y->type() && x->equals(*y);
}

CFHashCode CFHash(CFTypeRef cf) {
  RefObject *o = Lookup(cf);
  return o ? o->hash() : 0;
}

void CFShow(CFTypeRef cf) {
  RefObject *o = Lookup(cf);
  if (!o) {
    std::fputs("(null)\n", stderr);
    return;
  }
  // A string shows as its text alone; anything else as its type and reference, then what it
  // says of itself. Line breaks are escaped so that one object is always one line.
  std::string line;
  std::string text = o->describe();
  if (o->type() != qor::kTypeString) {
    char head[96];
    std::snprintf(head, sizeof head, "<%s 0x%08x>", o->typeName(), o->ref());
    line = head;
    if (!text.empty()) line += " ";
  }
  for (char c : text) {
    if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else
      line += c;
  }
  line += "\n";
  std::fputs(line.c_str(), stderr);
}

Boolean QorCFIsMutable(CFTypeRef cf) {
  RefObject *o = Lookup(cf);
  return o && o->mutableObject();
}

CFIndex QorCFLiveObjectCount(void) { return qor::LiveObjectCount(); }

}  // extern "C"
