#include "corefoundation/BufferRegistry.h"

#include <map>
#include <mutex>

#include "corefoundation/QorBuffers.h"
#include "corefoundation/RefTable.h"

namespace qor {
namespace {

struct Range {
  uintptr_t end;
  CFTypeRef owner;
};

// Sorted by start. Handed-out ranges are distinct allocations, so at most one holds an address;
// memory drawn into may be drawn into by several objects at once.
struct Registry {
  std::mutex mutex;
  std::map<uintptr_t, Range> handedOut;
  std::multimap<uintptr_t, Range> drawnInto;
};

// Never destroyed: objects that outlive static destruction still leave it on their way out.
Registry &registry() {
  static Registry *const kRegistry = new Registry;
  return *kRegistry;
}

}  // namespace

void BufferRegistration::add(Kind kind, const void *start, size_t size, CFTypeRef owner) {
  reset();
  if (!start || !owner) return;
  Registry &r = registry();
  auto begin = reinterpret_cast<uintptr_t>(start);
  Range range{begin + size, owner};
  std::lock_guard<std::mutex> lock(r.mutex);
  if (kind == Kind::kHandedOut)
    r.handedOut.insert_or_assign(begin, range);  // a stale range at the same start is gone
  else
    r.drawnInto.emplace(begin, range);
  kind_ = kind, start_ = begin, owner_ = owner;
}

void BufferRegistration::handOut(const void *start, size_t size, CFTypeRef owner) {
  add(Kind::kHandedOut, start, size, owner);
}
void BufferRegistration::drawInto(const void *start, size_t size, CFTypeRef owner) {
  add(Kind::kDrawnInto, start, size, owner);
}

void BufferRegistration::reset() {
  if (!start_) return;
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (kind_ == Kind::kHandedOut) {
    auto it = r.handedOut.find(start_);
    if (it != r.handedOut.end() && it->second.owner == owner_) r.handedOut.erase(it);
  } else {
    auto [first, last] = r.drawnInto.equal_range(start_);
    for (auto it = first; it != last; ++it)
      if (it->second.owner == owner_) {
        r.drawnInto.erase(it);
        break;
      }
  }
  start_ = 0, owner_ = 0;
}

}  // namespace qor

extern "C" {

Boolean QorBufferRetainContaining(const void *address, QorBuffer *buffer) {
  if (!address || !buffer) return false;
  qor::Registry &r = qor::registry();
  auto at = reinterpret_cast<uintptr_t>(address);
  std::lock_guard<std::mutex> lock(r.mutex);
  auto after = r.handedOut.upper_bound(at);
  if (after == r.handedOut.begin()) return false;
  auto [start, range] = *std::prev(after);
  // An owner already being freed is still registered until its destructor runs, but its
  // reference is revoked: the lookup fails and the buffer counts as unknown. A view's hold is a
  // platform hold, so host code releasing the owner's Handle too often cannot free it under a view.
  if (at > range.end || !qor::Lookup(range.owner) || !qor::Hold(range.owner)) return false;
  *buffer = {reinterpret_cast<void *>(start), size_t(range.end - start), range.owner};
  return true;
}

void QorBufferRelease(CFTypeRef owner) {
  if (owner) qor::Unhold(owner);
}

Boolean QorMemoryIsDrawnInto(const void *start, size_t size) {
  if (!start) return false;
  qor::Registry &r = qor::registry();
  auto begin = reinterpret_cast<uintptr_t>(start);
  std::lock_guard<std::mutex> lock(r.mutex);
  auto first = r.drawnInto.lower_bound(begin);
  return first != r.drawnInto.end() && first->first < begin + (size ? size : 1);
}

}  // extern "C"
