// The process-wide table of 32-bit references. Internal to platform/: every platform object
// (CF objects, Quartz objects, GWorlds, windows...) derives from RefObject and is named by the
// reference the table issued for it.
//
// A reference is (generation << kIndexBits) | slot. Generations run from 1 to kMaxGeneration and
// advance each time a slot is freed, so a reference is never 0 and a stale one never matches.
// Freed slots are reused oldest first, which keeps a slot's generation from coming round again
// for as long as possible.
//
// An object has two counts. Its retain count counts the references given out: the one its
// creator returned, and each CFRetain (or Copy that hands back the same object); CFRelease gives
// one back. Its hold count counts the platform objects that keep it alive (Hold below). It is
// freed when both are zero. Host code may write any Handle and Release, so it can give back more
// references than it was given; such a release is refused rather than allowed to eat a hold, so
// host code can lose its own reference or leak, never free an object another one still uses.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "corefoundation/CFBase.h"
#include "corefoundation/Refuse.h"

namespace qor {

// Type IDs of every platform object type, all in this one list so that no two types can share an
// ID; a typed lookup compares them. The values are this process's own (CFGetTypeID answers them),
// never stored or exchanged.
enum TypeID : CFTypeID {
  kTypeNone = 0,
  // CoreFoundation
  kTypeString,
  kTypeURL,
  kTypeData,
  kTypeNumber,
  kTypeBoolean,
  kTypeArray,
  kTypeDictionary,
  kTypeFirstNonCF = 64,
  // Carbon
  kTypeGWorld = kTypeFirstNonCF,
  kTypePixMap,
  kTypeColorSyncProfile,
  kTypeWindow,
  kTypeWindowGroup,
  kTypeEventHandler,
  kTypeEvent,
  kTypeEventTarget,
  kTypeRegion,
  // Quartz
  kTypeContext,
  kTypeColorSpace,
  kTypeColor,
  kTypePath,
  kTypeDataProvider,
  kTypeDataConsumer,
  kTypeImage,
  kTypeFunction,
  kTypeShading,
  kTypePDFDocument,
  kTypePDFPage,
  kTypePDFObject,
  kTypePSConverter,
  kTypeFont,
  kTypeDisplayFrameBuffer,
  // Types made outside the platform (tests) number from here.
  kTypeEnd,
};

class RefObject {
 public:
  explicit RefObject(CFTypeID type) : type_(type) {}
  virtual ~RefObject() = default;
  RefObject(const RefObject &) = delete;
  RefObject &operator=(const RefObject &) = delete;

  CFTypeID type() const { return type_; }
  uint32_t ref() const { return ref_; }
  // References given out (CFRetain, CFRelease).
  CFIndex retainCount() const { return retainCount_; }
  CFIndex &retainCountRef() { return retainCount_; }
  // Holds of other platform objects on this one (Hold, Unhold).
  CFIndex holdCount() const { return holdCount_; }
  // Immortal objects (constant strings, the booleans) ignore retain and release and are not
  // counted among the live objects.
  bool immortal() const { return immortal_; }

  // Value equality and hash, as CFEqual and CFHash see them; identity by default.
  virtual bool equals(const RefObject &other) const { return this == &other; }
  virtual CFHashCode hash() const { return static_cast<CFHashCode>(ref_); }
  // Whether the object may change (the mutable CF kinds).
  virtual bool mutableObject() const { return false; }
  // The text CFShow prints after the type name.
  virtual std::string describe() const { return {}; }
  virtual const char *typeName() const = 0;

 private:
  friend class RefTable;
  friend CFTypeRef Issue(RefObject *);
  friend CFTypeRef Hold(CFTypeRef, CFTypeID);
  friend CFTypeRef HoldInPlaceOf(CFTypeRef);
  friend void Unhold(CFTypeRef);
  CFTypeID type_;
  uint32_t ref_ = 0;
  CFIndex retainCount_ = 1;
  CFIndex holdCount_ = 0;
  bool immortal_ = false;
  friend void MakeImmortal(RefObject *);
};

// Puts a new object (retain count 1) into the table and returns its reference; 0 if the table is
// full, in which case the object is deleted.
QOR_API CFTypeRef Issue(RefObject *object);
// The live object a reference names, or nullptr.
QOR_API RefObject *Lookup(CFTypeRef ref);
// As Lookup, and nullptr when the object is not of the given type.
QOR_API RefObject *Lookup(CFTypeRef ref, CFTypeID type);

// Holds: what a platform object takes on another that it keeps (a context its colour spaces, a
// colour its space, a data provider its CFData, a collection its values), in place of a retain.
// Takes a hold on the object ref names, if it is of the given type (any, for kTypeNone); ref, or
// 0 (nothing held) when it names none.
QOR_API CFTypeRef Hold(CFTypeRef ref, CFTypeID type = kTypeNone);
// Turns the reference the caller owns (what a Create or Copy call returned) into a hold: for an
// object made to be kept by another, so that host code that is handed it by a Get function
// cannot release it away. ref, or 0 for none.
QOR_API CFTypeRef HoldInPlaceOf(CFTypeRef owned);
// Lets go of one hold; the object goes when it was the last hold and no reference is out.
QOR_API void Unhold(CFTypeRef ref);
// Frees an object that nothing keeps any more (no reference out, no hold).
void FreeIfUnkept(RefObject *object);

// Makes an issued object immortal: it is never freed and leaves the live count.
QOR_API void MakeImmortal(RefObject *object);

template <class T>
T *LookupAs(CFTypeRef ref) {
  return static_cast<T *>(Lookup(ref, T::kType));
}

// The object of type T that ref names; otherwise nullptr, refused in `layer` for `notOne`.
template <class T>
T *ObjectFor(CFTypeRef ref, const char *layer, const char *notOne) {
  T *object = LookupAs<T>(ref);
  if (!object) Refuse(layer, notOne);
  return object;
}

// As ObjectFor, for an object about to change: one that was made immutable (whose isMutable is
// false) is refused as well.
template <class T>
T *MutableObjectFor(CFTypeRef ref, const char *layer, const char *notOne, const char *immutable) {
  T *object = ObjectFor<T>(ref, layer, notOne);
  if (object && !object->isMutable) return RefuseWith<T *>(nullptr, layer, immutable);
  return object;
}

// Issues a new object and hands back its reference.
template <class T, class... Args>
CFTypeRef Make(Args &&...args) {
  return Issue(new T(static_cast<Args &&>(args)...));
}

}  // namespace qor
