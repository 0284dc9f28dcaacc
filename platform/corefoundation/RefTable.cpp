#include "corefoundation/RefTable.h"

#include <cstdio>
#include <deque>
#include <memory>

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

// Slots live in fixed chunks that never move, so a lookup is two loads and a compare.
struct Table {
  std::unique_ptr<Slot[]> chunks[kChunkCount];
  uint32_t nextFresh = 0;
  std::deque<uint32_t> freed;
  CFIndex live = 0;

  Slot *slot(uint32_t index) {
    Slot *chunk = chunks[index >> kChunkBits].get();
    return chunk ? &chunk[index & (kChunkSize - 1)] : nullptr;
  }
};

Table &table() {
  // Never destroyed: objects may be released from static destructors of other libraries.
  static Table *t = new Table;
  return *t;
}

void tableError(const char *what) { std::fprintf(stderr, "qor reference table: %s\n", what); }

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
    auto &chunk = t.chunks[index >> kChunkBits];
    if (!chunk) chunk.reset(new Slot[kChunkSize]);
  } else {
    tableError("full");
    delete object;
    return 0;
  }
  Slot *s = t.slot(index);
  s->object = object;
  object->ref_ = (s->generation << kIndexBits) | index;
  object->retainCount_ = 1;
  ++t.live;
  return object->ref_;
}

RefObject *Lookup(CFTypeRef ref) {
  Slot *s = table().slot(ref & kIndexMask);
  if (!s || s->generation != (ref >> kIndexBits) || !s->object) return nullptr;
  return s->object;
}

RefObject *Lookup(CFTypeRef ref, CFTypeID type) {
  RefObject *o = Lookup(ref);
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

CFIndex LiveObjectCount() { return table().live; }

}  // namespace qor
