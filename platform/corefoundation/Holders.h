// Owners for what the platform holds, internal to platform/: each resource is released by the
// holder that has it, on every way out of a scope, never by a release written at each exit.
//
//   Holder<T, release>  a T* of a C library, released with release(T*) (see quartz/LibraryHolders.h
//                       for cairo's and lcms2's)
//   CFHolder            one reference of the table (created or retained), released with CFRelease:
//                       for what a function uses while it runs
//   HeldRef             one hold (RefTable.h) of a platform object on another that it keeps:
//                       every member that keeps an object is one, never a CFHolder
//   Issue(unique_ptr)   a new platform object is a std::unique_ptr until the table issues it a
//                       reference; from then on the reference owns it
#pragma once
#include <cstdlib>
#include <memory>
#include <utility>

#include "corefoundation/RefTable.h"

namespace qor {

template <auto release>
struct ReleaseWith {
  template <class T>
  void operator()(T *resource) const {
    if (resource) release(resource);
  }
};

template <class T, auto release>
using Holder = std::unique_ptr<T, ReleaseWith<release>>;

// For memory of malloc and calloc: Holder<uint8_t, FreeMemory>.
inline void FreeMemory(void *memory) { std::free(memory); }

class CFHolder {
 public:
  CFHolder() = default;
  // Takes over a reference the caller owns (one that a Create or Copy call returned).
  explicit CFHolder(CFTypeRef owned) : ref_(owned) {}
  // Takes a reference of its own on ref.
  static CFHolder Retained(CFTypeRef ref) { return CFHolder(CFRetain(ref)); }
  CFHolder(CFHolder &&other) noexcept : ref_(other.release()) {}
  CFHolder &operator=(CFHolder &&other) noexcept {
    reset(other.release());
    return *this;
  }
  CFHolder(const CFHolder &) = delete;
  CFHolder &operator=(const CFHolder &) = delete;
  ~CFHolder() { reset(); }

  CFTypeRef get() const { return ref_; }
  explicit operator bool() const { return ref_ != 0; }
  // Hands the reference to the caller, who releases it from now on.
  CFTypeRef release() { return std::exchange(ref_, 0); }
  void reset(CFTypeRef owned = 0) {
    CFTypeRef old = std::exchange(ref_, owned);
    if (old) CFRelease(old);
  }

 private:
  CFTypeRef ref_ = 0;
};

class HeldRef {
 public:
  HeldRef() = default;
  // Takes a hold on ref, if it names an object of the type (any, for kTypeNone).
  static HeldRef Of(CFTypeRef ref, CFTypeID type = kTypeNone) { return HeldRef(Hold(ref, type)); }
  // Holds an object in place of the reference the caller owns (a Create or Copy call's).
  static HeldRef InPlaceOf(CFTypeRef owned) { return HeldRef(HoldInPlaceOf(owned)); }
  HeldRef(const HeldRef &other) : ref_(Hold(other.ref_)) {}
  HeldRef &operator=(const HeldRef &other) {
    if (this != &other) reset(Hold(other.ref_));
    return *this;
  }
  HeldRef(HeldRef &&other) noexcept : ref_(std::exchange(other.ref_, 0)) {}
  HeldRef &operator=(HeldRef &&other) noexcept {
    if (this != &other) reset(std::exchange(other.ref_, 0));
    return *this;
  }
  ~HeldRef() { reset(); }

  CFTypeRef get() const { return ref_; }
  explicit operator bool() const { return ref_ != 0; }
  // Lets go of the hold, keeping `held` (a hold the caller took) in its place.
  void reset(CFTypeRef held = 0) {
    CFTypeRef old = std::exchange(ref_, held);
    if (old) Unhold(old);
  }

 private:
  explicit HeldRef(CFTypeRef held) : ref_(held) {}
  CFTypeRef ref_ = 0;
};

// Issues a reference to an object held until now; 0, and the object gone, if the table is full.
template <class T>
CFTypeRef Issue(std::unique_ptr<T> object) {
  return Issue(static_cast<RefObject *>(object.release()));
}

}  // namespace qor
