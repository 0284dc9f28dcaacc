#include "corefoundation/RefTable.h"

#include <cstdio>
#include <deque>

#include "corefoundation/Refuse.h"

namespace qor {
namespace {

constexpr unsigned kIndexBits = 22;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kMaxGeneration = (1u << (32 - kIndexBits)) - 1;
constexpr unsigned kChunkBits = 12;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kChunkCount = (kIndexMask + 1) / kChunkSize;
// A freed slot waits behind at least this many others before it is reused.
constexpr size_t kReuseDelay = 1024;

struct Slot {
  RefObject *object = nullptr;
  uint32_t generation = 1;
};

// Slots live in fixed chunks that never move, so a lookup is two loads and a compare. The chunk
// array is zero-initialised static storage, ready before any constructor runs, and lookups read
// it directly; chunks are never freed (objects may be released from static destructors).
Slot *gChunks[kChunkCount];

inline Slot *SlotAt(uint32_t index) {
  Slot *chunk = gChunks[index >> kChunkBits];
  return chunk ? &chunk[index & (kChunkSize - 1)] : nullptr;
}

inline RefObject *Find(CFTypeRef ref) {
  Slot *s = SlotAt(ref & kIndexMask);
  return s && s->generation == (ref >> kIndexBits) ? s->object : nullptr;
}

struct Table {
  uint32_t nextFresh = 0;
  std::deque<uint32_t> freed;
  CFIndex live = 0;

  Slot *slot(uint32_t index) { return SlotAt(index); }
};

Table &table() {
  // Never destroyed: objects may be released from static destructors of other libraries.
  static Table *t = new Table;
  return *t;
}

}  // namespace

CFTypeRef Issue(RefObject *object) {
  if (!object) return 0;
  Table &t = table();
  uint32_t index;
  if (t.freed.size() > kReuseDelay || (t.nextFresh > kIndexMask && !t.freed.empty())) {
    index = t.freed.front();
    t.freed.pop_front();
  } else if (t.nextFresh <= kIndexMask) {
    index = t.nextFresh++;
    Slot *&chunk = gChunks[index >> kChunkBits];
    if (!chunk) chunk = new Slot[kChunkSize];
  } else {
    Refuse("reference table", "full");
    delete object;
    return 0;
  }
  Slot *s = t.slot(index);
  s->object = object;
  object->ref_ = (s->generation << kIndexBits) | index;
  object->retainCount_ = 1;
  object->holdCount_ = 0;
  ++t.live;
  return object->ref_;
}

RefObject *Lookup(CFTypeRef ref) { return Find(ref); }

RefObject *Lookup(CFTypeRef ref, CFTypeID type) {
  RefObject *o = Find(ref);
  return o && o->type() == type ? o : nullptr;
}

// Takes the object out of the table; its reference is dead from here on.
void RevokeReference(RefObject *object) {
  Table &t = table();
  uint32_t index = object->ref() & kIndexMask;
  Slot *s = t.slot(index);
  if (!s || s->object != object) return;
  s->object = nullptr;
  s->generation = s->generation == kMaxGeneration ? 1 : s->generation + 1;
  t.freed.push_back(index);
  --t.live;
}

void FreeIfUnkept(RefObject *object) {
  if (object->immortal() || object->retainCount() > 0 || object->holdCount() > 0) return;
  // Revoke first: while the object lets go of what it holds, its own reference is already dead.
  RevokeReference(object);
  delete object;
}

CFTypeRef Hold(CFTypeRef ref, CFTypeID type) {
  RefObject *o = type == kTypeNone ? Find(ref) : Lookup(ref, type);
  if (!o) {
    if (ref) Refuse("reference table", "hold of a reference that names no such object");
    return 0;
  }
  if (!o->immortal_) ++o->holdCount_;
  return ref;
}

CFTypeRef HoldInPlaceOf(CFTypeRef owned) {
  RefObject *o = Find(owned);
  if (!o) return 0;
  if (o->immortal_) return owned;
  ++o->holdCount_;
  if (o->retainCount_ > 0)
    --o->retainCount_;
  else
    Refuse("reference table", "hold in place of a reference that was not given out");
  return owned;
}

void Unhold(CFTypeRef ref) {
  RefObject *o = Find(ref);
  if (!o) {
    if (ref) Refuse("reference table", "unhold of a dead reference");
    return;
  }
  if (o->immortal_) return;
  if (o->holdCount_ <= 0) {
    Refuse("reference table", "unhold of an object that is not held");
    return;
  }
  --o->holdCount_;
  FreeIfUnkept(o);
}

void MakeImmortal(RefObject *object) {
  if (!object || object->immortal_ || Lookup(object->ref()) != object) return;
  object->immortal_ = true;
  --table().live;
}

CFIndex LiveObjectCount() { return table().live; }

}  // namespace qor
