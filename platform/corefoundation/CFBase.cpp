#include <cstdio>
#include <string>

#include "corefoundation/RefTable.h"

namespace qor {
void RevokeReference(RefObject *object);
CFIndex LiveObjectCount();
}  // namespace qor

using qor::Lookup;
using qor::RefObject;

extern "C" {

CFTypeRef CFRetain(CFTypeRef cf) {
  RefObject *o = Lookup(cf);
  if (!o) return 0;
  ++o->retainCountRef();
  return cf;
}

void CFRelease(CFTypeRef cf) {
  RefObject *o = Lookup(cf);
  if (!o) return;
  if (--o->retainCountRef() > 0) return;
  // Revoke first: while the object releases what it holds, its own reference is already dead.
  qor::RevokeReference(o);
  delete o;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  RefObject *o = Lookup(cf);
  return o ? o->retainCount() : 0;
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
  std::string line = std::string("<") + o->typeName() + " 0x";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", o->ref());
  line += hex;
  line += ">";
  std::string text = o->describe();
  if (!text.empty()) line += " " + text;
  line += "\n";
  std::fputs(line.c_str(), stderr);
}

CFIndex QorCFLiveObjectCount(void) { return qor::LiveObjectCount(); }

}  // extern "C"
