#include "corefoundation/CFInternal.h"

namespace qor {
namespace {

// The array's own hold on each value (RefTable.h), apart from the references given out.
CFTypeRef RetainValue(CFAllocatorRef, CFTypeRef value) { return qor::Hold(value); }
void ReleaseValue(CFAllocatorRef, CFTypeRef value) { qor::Unhold(value); }

struct ArrayObject : RefObject {
  static constexpr CFTypeID kType = kTypeArray;
  ArrayObject(const CFArrayCallBacks *callBacks, bool isMutable)
      : RefObject(kType),
        callBacks(callBacks ? *callBacks : CFArrayCallBacks{}),
        isMutable(isMutable) {}
  ~ArrayObject() override {
    std::vector<CFTypeRef> held;
    held.swap(values);
    for (CFTypeRef v : held) Drop(v);
  }

  CFTypeRef Hold(CFTypeRef v) const { return callBacks.retain ? callBacks.retain(0, v) : v; }
  void Drop(CFTypeRef v) const {
    if (callBacks.release) callBacks.release(0, v);
  }
  bool Same(CFTypeRef a, CFTypeRef b) const {
    return a == b || (callBacks.equal && callBacks.equal(a, b));
  }

  bool equals(const RefObject &other) const override {
    auto &o = static_cast<const ArrayObject &>(other);
    if (values.size() != o.values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i)
      if (!Same(values[i], o.values[i])) return false;
    return true;
  }
  CFHashCode hash() const override { return values.size(); }
  std::string describe() const override { return "count = " + std::to_string(values.size()); }
  const char *typeName() const override { return "CFArray"; }
  bool mutableObject() const override { return isMutable; }

  CFArrayCallBacks callBacks;
  bool isMutable;
  std::vector<CFTypeRef> values;
};

ArrayObject *ArrayFor(CFArrayRef array) {
  return ObjectFor<ArrayObject>(array, kCFLayer, "not a CFArray");
}

ArrayObject *MutableArrayFor(CFMutableArrayRef array) {
  return MutableObjectFor<ArrayObject>(array, kCFLayer, "not a CFArray", "CFArray is immutable");
}

bool RangeOf(const ArrayObject *a, CFRange range) {
  if (RangeInside(range, static_cast<CFIndex>(a->values.size()))) return true;
  Refuse(kCFLayer, "range outside the array");
  return false;
}

CFArrayRef NewArray(const CFArrayCallBacks *callBacks, bool isMutable,
                    const std::vector<CFTypeRef> &values) {
  auto *a = new ArrayObject(callBacks, isMutable);
  a->values.reserve(values.size());
  for (CFTypeRef v : values) a->values.push_back(a->Hold(v));
  return Issue(a);
}

}  // namespace
}  // namespace qor

using namespace qor;

extern "C" {

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, RetainValue, ReleaseValue, nullptr, CFEqual};

CFTypeID CFArrayGetTypeID(void) { return kTypeArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const CFTypeRef *values, CFIndex numValues,
                         const CFArrayCallBacks *callBacks) {
  if (numValues < 0 || (numValues > 0 && !values)) {
    Refuse(kCFLayer, "bad values for CFArray");
    return 0;
  }
  return NewArray(callBacks, false, std::vector<CFTypeRef>(values, values + numValues));
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef array) {
  ArrayObject *a = ArrayFor(array);
  return a ? NewArray(&a->callBacks, false, a->values) : 0;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks *callBacks) {
  return NewArray(callBacks, true, {});
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef array) {
  ArrayObject *a = ArrayFor(array);
  return a ? NewArray(&a->callBacks, true, a->values) : 0;
}

CFIndex CFArrayGetCount(CFArrayRef array) {
  ArrayObject *a = ArrayFor(array);
  return a ? static_cast<CFIndex>(a->values.size()) : 0;
}

CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx) {
  ArrayObject *a = ArrayFor(array);
  if (!a) return 0;
  if (idx < 0 || idx >= static_cast<CFIndex>(a->values.size())) {
    Refuse(kCFLayer, "index outside the array");
    return 0;
  }
  return a->values[idx];
}

void CFArrayGetValues(CFArrayRef array, CFRange range, CFTypeRef *values) {
  ArrayObject *a = ArrayFor(array);
  if (!a || !values || !RangeOf(a, range)) return;
  for (CFIndex i = 0; i < range.length; ++i) values[i] = a->values[range.location + i];
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef array, CFRange range, CFTypeRef value) {
  ArrayObject *a = ArrayFor(array);
  if (!a || !RangeOf(a, range)) return kCFNotFound;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    if (a->Same(a->values[i], value)) return i;
  return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, CFTypeRef value) {
  return CFArrayGetFirstIndexOfValue(array, range, value) != kCFNotFound;
}

void CFArrayApplyFunction(CFArrayRef array, CFRange range, CFArrayApplierFunction applier,
                          void *context) {
  ArrayObject *a = ArrayFor(array);
  if (!a || !applier || !RangeOf(a, range)) return;
  // A copy, so that an applier that changes the array cannot pull the values from under us; a
  // value it releases meanwhile is only a dead reference.
  std::vector<CFTypeRef> values(a->values.begin() + range.location,
                                a->values.begin() + range.location + range.length);
  for (CFTypeRef v : values) applier(v, context);
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex idx, CFTypeRef value) {
  ArrayObject *a = MutableArrayFor(array);
  if (!a) return;
  if (idx < 0 || idx > static_cast<CFIndex>(a->values.size())) {
    Refuse(kCFLayer, "index outside the array");
    return;
  }
  CFTypeRef held = a->Hold(value);
  a->values.insert(a->values.begin() + idx, held);
}

void CFArrayAppendValue(CFMutableArrayRef array, CFTypeRef value) {
  ArrayObject *a = MutableArrayFor(array);
  if (a) CFArrayInsertValueAtIndex(array, static_cast<CFIndex>(a->values.size()), value);
}

void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex idx, CFTypeRef value) {
  ArrayObject *a = MutableArrayFor(array);
  if (!a) return;
  CFIndex count = static_cast<CFIndex>(a->values.size());
  if (idx == count) return CFArrayInsertValueAtIndex(array, idx, value);
  if (idx < 0 || idx > count) {
    Refuse(kCFLayer, "index outside the array");
    return;
  }
  // Hold the new value before dropping the old: they may be the same object.
  CFTypeRef held = a->Hold(value), old = a->values[idx];
  a->values[idx] = held;
  a->Drop(old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx) {
  ArrayObject *a = MutableArrayFor(array);
  if (!a) return;
  if (idx < 0 || idx >= static_cast<CFIndex>(a->values.size())) {
    Refuse(kCFLayer, "index outside the array");
    return;
  }
  CFTypeRef old = a->values[idx];
  a->values.erase(a->values.begin() + idx);
  a->Drop(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef array) {
  ArrayObject *a = MutableArrayFor(array);
  if (!a) return;
  // A value's release may end the array itself (if only that value held it), so nothing of the
  // array is touched once the releases begin.
  std::vector<CFTypeRef> old;
  old.swap(a->values);
  CFArrayReleaseCallBack release = a->callBacks.release;
  if (release)
    for (CFTypeRef v : old) release(0, v);
}

}  // extern "C"
