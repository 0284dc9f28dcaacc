// The token table: slots of (object, generation). A token is (generation << 20) | (slot + 1), so
// a revoked slot that is reused under a new generation never answers an old token.
#include "core/CallbackToken.h"

#include <deque>
#include <vector>

namespace {

constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kGenerations = 1u << (32 - kSlotBits);

struct Slot {
  REALobject object = nullptr;
  uint32_t generation = 1;
};

struct TokenTable {
  std::vector<Slot> slots;
  std::deque<uint32_t> free;  // revoked slots, reused oldest first
};

TokenTable &Table() {
  static TokenTable table;  // lives to the end of the process, as host objects may
  return table;
}

Slot *SlotOf(uint32_t token) {
  uint32_t index = (token & kSlotMask);
  TokenTable &t = Table();
  if (index == 0 || index > t.slots.size()) return nullptr;
  Slot &slot = t.slots[index - 1];
  return slot.object && slot.generation == token >> kSlotBits ? &slot : nullptr;
}

}  // namespace

uint32_t IssueCallbackToken(REALobject object) {
  if (!object) return 0;
  TokenTable &t = Table();
  uint32_t index;
  if (!t.free.empty()) {
    index = t.free.front();
    t.free.pop_front();
  } else {
    if (t.slots.size() >= kSlotMask) return 0;
    t.slots.emplace_back();
    index = uint32_t(t.slots.size());
  }
  Slot &slot = t.slots[index - 1];
  slot.object = object;
  return slot.generation << kSlotBits | index;
}

REALobject CallbackTokenObject(uint32_t token) {
  Slot *slot = SlotOf(token);
  return slot ? slot->object : nullptr;
}

void RevokeCallbackToken(uint32_t token) {
  Slot *slot = SlotOf(token);
  if (!slot) return;
  slot->object = nullptr;
  slot->generation = slot->generation + 1 < kGenerations ? slot->generation + 1 : 1;
  Table().free.push_back(token & kSlotMask);
}
