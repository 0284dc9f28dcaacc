#include <unordered_map>

#include "corefoundation/CFInternal.h"

namespace qor {
namespace {

// The dictionary's own hold on each key and value (RefTable.h), apart from the references given
// out.
CFTypeRef RetainEntry(CFAllocatorRef, CFTypeRef value) { return qor::Hold(value); }
void ReleaseEntry(CFAllocatorRef, CFTypeRef value) { qor::Unhold(value); }

struct Entry {
  CFTypeRef key;
  CFTypeRef value;
};

// Entries in insertion order, found through an index from key hash to position.
struct DictionaryObject : RefObject {
  static constexpr CFTypeID kType = kTypeDictionary;
  DictionaryObject(const CFDictionaryKeyCallBacks *keyCallBacks,
                   const CFDictionaryValueCallBacks *valueCallBacks, bool isMutable)
      : RefObject(kType),
        keys(keyCallBacks ? *keyCallBacks : CFDictionaryKeyCallBacks{}),
        values(valueCallBacks ? *valueCallBacks : CFDictionaryValueCallBacks{}),
        isMutable(isMutable) {}
  ~DictionaryObject() override { DropAll(TakeAll()); }

  CFHashCode HashOf(CFTypeRef key) const { return keys.hash ? keys.hash(key) : key; }
  bool SameKey(CFTypeRef a, CFTypeRef b) const {
    return a == b || (keys.equal && keys.equal(a, b));
  }
  bool SameValue(CFTypeRef a, CFTypeRef b) const {
    return a == b || (values.equal && values.equal(a, b));
  }

  long Find(CFTypeRef key) const {
    auto [first, last] = index.equal_range(HashOf(key));
    for (auto it = first; it != last; ++it)
      if (SameKey(entries[it->second].key, key)) return static_cast<long>(it->second);
    return -1;
  }

  void Add(CFTypeRef key, CFTypeRef value) {
    Entry e{keys.retain ? keys.retain(0, key) : key,
            values.retain ? values.retain(0, value) : value};
    index.emplace(HashOf(e.key), entries.size());
    entries.push_back(e);
  }

  // Replaces the value at position; the old one is released last (see DropAll).
  void Replace(size_t position, CFTypeRef value) {
    CFTypeRef held = values.retain ? values.retain(0, value) : value;
    CFTypeRef old = entries[position].value;
    entries[position].value = held;
    if (values.release) values.release(0, old);
  }

  // Takes the entry out; the caller drops it.
  Entry Take(size_t position) {
    Entry e = entries[position];
    entries.erase(entries.begin() + static_cast<long>(position));
    index.clear();
    for (size_t i = 0; i < entries.size(); ++i) index.emplace(HashOf(entries[i].key), i);
    return e;
  }

  std::vector<Entry> TakeAll() {
    std::vector<Entry> all;
    all.swap(entries);
    index.clear();
    return all;
  }

  // Releasing an entry may end the dictionary itself (if only that entry held it), so the
  // callbacks are copied first and nothing of the dictionary is touched after.
  void DropAll(std::vector<Entry> dropped) const {
    CFDictionaryReleaseCallBack releaseKey = keys.release, releaseValue = values.release;
    for (const Entry &e : dropped) {
      if (releaseKey) releaseKey(0, e.key);
      if (releaseValue) releaseValue(0, e.value);
    }
  }

  bool equals(const RefObject &other) const override {
    auto &o = static_cast<const DictionaryObject &>(other);
    if (entries.size() != o.entries.size()) return false;
    for (const Entry &e : entries) {
      long at = o.Find(e.key);
      if (at < 0 || !SameValue(e.value, o.entries[at].value)) return false;
    }
    return true;
  }
  CFHashCode hash() const override { return entries.size(); }
  std::string describe() const override { return "count = " + std::to_string(entries.size()); }
  const char *typeName() const override { return "CFDictionary"; }
  bool mutableObject() const override { return isMutable; }

  CFDictionaryKeyCallBacks keys;
  CFDictionaryValueCallBacks values;
  bool isMutable;
  std::vector<Entry> entries;
  std::unordered_multimap<CFHashCode, size_t> index;
};

DictionaryObject *DictionaryFor(CFDictionaryRef dict) {
  return ObjectFor<DictionaryObject>(dict, kCFLayer, "not a CFDictionary");
}

DictionaryObject *MutableDictionaryFor(CFMutableDictionaryRef dict) {
  return MutableObjectFor<DictionaryObject>(dict, kCFLayer, "not a CFDictionary",
                                            "CFDictionary is immutable");
}

// Sets key to value; a later duplicate in a list of keys replaces the earlier one.
void Store(DictionaryObject *d, CFTypeRef key, CFTypeRef value) {
  long at = d->Find(key);
  if (at >= 0)
    d->Replace(static_cast<size_t>(at), value);
  else
    d->Add(key, value);
}

CFDictionaryRef CopyOf(const DictionaryObject *source, bool isMutable) {
  auto *d = new DictionaryObject(&source->keys, &source->values, isMutable);
  for (const Entry &e : source->entries) d->Add(e.key, e.value);
  return Issue(d);
}

}  // namespace
}  // namespace qor

using namespace qor;

extern "C" {

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,       RetainEntry, ReleaseEntry,
                                                                nullptr, CFEqual,     CFHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, RetainEntry, ReleaseEntry,
                                                                    nullptr, CFEqual};

CFTypeID CFDictionaryGetTypeID(void) { return kTypeDictionary; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const CFTypeRef *keys, const CFTypeRef *values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks *keyCallBacks,
                                   const CFDictionaryValueCallBacks *valueCallBacks) {
  if (numValues < 0 || (numValues > 0 && (!keys || !values))) {
    Refuse(kCFLayer, "bad entries for CFDictionary");
    return 0;
  }
  auto *d = new DictionaryObject(keyCallBacks, valueCallBacks, false);
  for (CFIndex i = 0; i < numValues; ++i) Store(d, keys[i], values[i]);
  return Issue(d);
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef dict) {
  DictionaryObject *d = DictionaryFor(dict);
  if (!d) return 0;
  if (!d->isMutable) return CFRetain(dict);
  return CopyOf(d, false);
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex,
                                                 const CFDictionaryKeyCallBacks *keyCallBacks,
                                                 const CFDictionaryValueCallBacks *valueCallBacks) {
  return Issue(new DictionaryObject(keyCallBacks, valueCallBacks, true));
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex,
                                                     CFDictionaryRef dict) {
  DictionaryObject *d = DictionaryFor(dict);
  return d ? CopyOf(d, true) : 0;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) {
  DictionaryObject *d = DictionaryFor(dict);
  return d ? static_cast<CFIndex>(d->entries.size()) : 0;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, CFTypeRef key, CFTypeRef *value) {
  DictionaryObject *d = DictionaryFor(dict);
  long at = d ? d->Find(key) : -1;
  if (at < 0) return false;
  if (value) *value = d->entries[at].value;
  return true;
}

CFTypeRef CFDictionaryGetValue(CFDictionaryRef dict, CFTypeRef key) {
  CFTypeRef value = 0;
  CFDictionaryGetValueIfPresent(dict, key, &value);
  return value;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dict, CFTypeRef key) {
  return CFDictionaryGetValueIfPresent(dict, key, nullptr);
}

Boolean CFDictionaryContainsValue(CFDictionaryRef dict, CFTypeRef value) {
  DictionaryObject *d = DictionaryFor(dict);
  if (!d) return false;
  for (const Entry &e : d->entries)
    if (d->SameValue(e.value, value)) return true;
  return false;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, CFTypeRef *keys, CFTypeRef *values) {
  DictionaryObject *d = DictionaryFor(dict);
  if (!d) return;
  for (size_t i = 0; i < d->entries.size(); ++i) {
    if (keys) keys[i] = d->entries[i].key;
    if (values) values[i] = d->entries[i].value;
  }
}

void CFDictionaryApplyFunction(CFDictionaryRef dict, CFDictionaryApplierFunction applier,
                               void *context) {
  DictionaryObject *d = DictionaryFor(dict);
  if (!d || !applier) return;
  // A copy: an applier that changes the dictionary anyway meets only dead references.
  std::vector<Entry> entries = d->entries;
  for (const Entry &e : entries) applier(e.key, e.value, context);
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value) {
  DictionaryObject *d = MutableDictionaryFor(dict);
  if (d) Store(d, key, value);
}

void CFDictionaryAddValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value) {
  DictionaryObject *d = MutableDictionaryFor(dict);
  if (d && d->Find(key) < 0) d->Add(key, value);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef dict, CFTypeRef key, CFTypeRef value) {
  DictionaryObject *d = MutableDictionaryFor(dict);
  long at = d ? d->Find(key) : -1;
  if (at >= 0) d->Replace(static_cast<size_t>(at), value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, CFTypeRef key) {
  DictionaryObject *d = MutableDictionaryFor(dict);
  long at = d ? d->Find(key) : -1;
  if (at >= 0) d->DropAll({d->Take(static_cast<size_t>(at))});
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict) {
  DictionaryObject *d = MutableDictionaryFor(dict);
  if (d) d->DropAll(d->TakeAll());
}

}  // extern "C"
