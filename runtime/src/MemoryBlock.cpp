// The host's MemoryBlock class: owned, zero-filled blocks of known size, and views
// (PtrToMemoryBlock). A view of memory the runtime or the platform knows (inside an owned block,
// or a buffer the platform handed out) has the rest of that memory as its size and holds its
// owner for as long as it lives; only a view of an unknown address has no size.
#include <cstdlib>
#include <cstring>
#include <map>

#include "HostServices.h"
#include "corefoundation/QorBuffers.h"

namespace qorrt {

namespace {

struct BlockData {
  uint8_t *bytes;
  int64_t size;  // -1: a view of an address nobody here knows, size unknown
  uint8_t owned;
  uint8_t littleEndian;
  int32_t views;        // an owned block: the views into it, which it must not move under
  void *viewedBlock;    // a view into an owned block: that block, locked
  CFTypeRef heldOwner;  // a view into a platform buffer: the buffer's owner, held
};

const Class *blockClass() { return hostClasses().memoryBlock; }
BlockData *blockOf(void *o) { return hostData<BlockData>(o, blockClass()); }

// The owned blocks by the address of their memory, for views to find the block they look into.
std::map<uintptr_t, void *> &ownedBlocks() {
  static std::map<uintptr_t, void *> blocks;
  return blocks;
}
uintptr_t addressOf(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// The owned block whose memory holds ptr (its end counts, as an empty rest), or nullptr.
void *ownedBlockHolding(const void *ptr) {
  auto &blocks = ownedBlocks();
  auto after = blocks.upper_bound(addressOf(ptr));
  if (after == blocks.begin()) return nullptr;
  void *block = std::prev(after)->second;
  BlockData *b = blockOf(block);  // none for a block an earlier runtime left behind (a leak)
  return b && addressOf(ptr) <= addressOf(b->bytes) + uint64_t(b->size) ? block : nullptr;
}

// Why an owned block's memory cannot move or go now, or nullptr when it can.
const char *holderOf(const BlockData *b) {
  if (b->views > 0) return "a view of its memory exists";
  if (QorMemoryIsDrawnInto(b->bytes, size_t(b->size))) return "a context draws into the block";
  return nullptr;
}

// The one place a block gives up its memory: freed when it owns it; a view lets go of the block
// or platform buffer it looks into.
void dropBytes(BlockData *b) {
  if (b->owned) {
    ownedBlocks().erase(addressOf(b->bytes));
    std::free(b->bytes);
  }
  if (void *viewed = b->viewedBlock) {
    b->viewedBlock = nullptr;
    --blockOf(viewed)->views;
    unlockObject(viewed);
  }
  QorBufferRelease(b->heldOwner);
  b->heldOwner = 0;
  b->bytes = nullptr;
  b->owned = 0;
}

void blockInit(void *o) { blockOf(o)->littleEndian = 1; }  // the machine's order
void blockDestroy(void *o) { dropBytes(blockOf(o)); }

bool allocate(void *o, int32_t size) {
  BlockData *b = blockOf(o);
  if (size < 0) return false;
  b->bytes = static_cast<uint8_t *>(std::calloc(size_t(size) + 1, 1));
  if (!b->bytes) return false;
  b->size = size;
  b->owned = 1;
  ownedBlocks()[addressOf(b->bytes)] = o;
  return true;
}

void blockConstructor(void *o, int32_t size) {
  BlockData *b = blockOf(o);
  if (const char *holder = b->owned ? holderOf(b) : nullptr)
    return nativeError(std::string("MemoryBlock's Constructor cannot run while ") + holder,
                       CallError::Kind::Unsupported);
  dropBytes(b);
  if (!allocate(o, size))
    nativeError("New MemoryBlock(" + std::to_string(size) + "): invalid size");
}

// Where `width` bytes at offset may be touched, or nullptr (and an error) when outside the block.
uint8_t *at(void *o, int32_t offset, int64_t width) {
  BlockData *b = blockOf(o);
  if (!b || !b->bytes) {
    nativeError("MemoryBlock has no memory");
    return nullptr;
  }
  if (offset < 0 || (b->size >= 0 && offset + width > b->size)) {
    nativeError("MemoryBlock offset " + std::to_string(offset) + " out of bounds (size " +
                std::to_string(b->size) + ")");
    return nullptr;
  }
  return b->bytes + offset;
}

template <class T>
T readValue(void *o, int32_t offset) {
  T v{};
  uint8_t *p = at(o, offset, sizeof(T));
  if (!p) return v;
  uint8_t tmp[sizeof(T)];
  std::memcpy(tmp, p, sizeof(T));
  if (!blockOf(o)->littleEndian)
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(tmp[i], tmp[sizeof(T) - 1 - i]);
  std::memcpy(&v, tmp, sizeof(T));
  return v;
}

template <class T>
void writeValue(void *o, int32_t offset, T v) {
  uint8_t *p = at(o, offset, sizeof(T));
  if (!p) return;
  uint8_t tmp[sizeof(T)];
  std::memcpy(tmp, &v, sizeof(T));
  if (!blockOf(o)->littleEndian)
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(tmp[i], tmp[sizeof(T) - 1 - i]);
  std::memcpy(p, tmp, sizeof(T));
}

int32_t getSize(void *o, intptr_t) {
  BlockData *b = blockOf(o);
  return b->size < 0 ? -1 : int32_t(b->size);
}
// Memory that a context draws into or a view looks into must stay where it is: the resize is
// refused (an unsupported operation at this time, as for any object in use) and the block keeps
// its size and bytes.
void setSize(void *o, intptr_t, int32_t size) {
  BlockData *b = blockOf(o);
  if (!b->owned || size < 0) {
    nativeError("MemoryBlock.Size can only be set on an owned block, to 0 or more");
    return;
  }
  if (const char *holder = holderOf(b))
    return nativeError(std::string("MemoryBlock.Size cannot change while ") + holder,
                       CallError::Kind::Unsupported);
  auto *grown = static_cast<uint8_t *>(std::realloc(b->bytes, size_t(size) + 1));
  if (!grown) return nativeError("MemoryBlock.Size: out of memory");
  if (size > b->size) std::memset(grown + b->size, 0, size_t(size - b->size) + 1);
  ownedBlocks().erase(addressOf(b->bytes));
  ownedBlocks()[addressOf(grown)] = o;
  b->bytes = grown;
  b->size = size;
}

int32_t getByte(void *o, int32_t off) { return readValue<uint8_t>(o, off); }
void setByte(void *o, int32_t off, int32_t v) { writeValue<uint8_t>(o, off, uint8_t(v)); }
int32_t getShort(void *o, int32_t off) { return readValue<int16_t>(o, off); }
void setShort(void *o, int32_t off, int32_t v) { writeValue<int16_t>(o, off, int16_t(v)); }
int32_t getLong(void *o, int32_t off) { return readValue<int32_t>(o, off); }
void setLong(void *o, int32_t off, int32_t v) { writeValue<int32_t>(o, off, v); }
float getSingle(void *o, int32_t off) { return readValue<float>(o, off); }
void setSingle(void *o, int32_t off, float v) { writeValue<float>(o, off, v); }
double getDouble(void *o, int32_t off) { return readValue<double>(o, off); }
void setDouble(void *o, int32_t off, double v) { writeValue<double>(o, off, v); }

void *getString(void *o, int32_t off, int32_t length) {
  if (length < 0) return nativeError("MemoryBlock.StringValue: negative length"), nullptr;
  uint8_t *p = at(o, off, length);
  return p ? buildString(reinterpret_cast<char *>(p), size_t(length), kEncodingNone) : nullptr;
}
// Writes the string's bytes, at most `length` of them.
void setString(void *o, int32_t off, int32_t length, void *s) {
  std::string_view bytes = stringBytes(s);
  if (length < 0) return nativeError("MemoryBlock.StringValue: negative length");
  size_t n = bytes.size() < size_t(length) ? bytes.size() : size_t(length);
  if (uint8_t *p = at(o, off, int64_t(n))) std::memcpy(p, bytes.data(), n);
}

// Without a length: the text up to the first zero byte (or the end of an owned block).
void *getCString(void *o, int32_t off) {
  BlockData *b = blockOf(o);
  if (!at(o, off, 0)) return nullptr;
  const char *start = reinterpret_cast<const char *>(b->bytes + off);
  size_t n = b->size >= 0 ? strnlen(start, size_t(b->size - off)) : std::strlen(start);
  return buildString(start, n, kEncodingNone);
}
void setCString(void *o, int32_t off, void *s) {
  std::string_view bytes = stringBytes(s);
  if (uint8_t *p = at(o, off, int64_t(bytes.size()))) std::memcpy(p, bytes.data(), bytes.size());
}

abi::PropertyRecord kProperties[] = {
    {nullptr, "Size", "Integer", 0, QOR_FN(getSize), QOR_FN(setSize), 0, nullptr, 0, nullptr},
    fieldProperty("LittleEndian", "Boolean", offsetof(BlockData, littleEndian)),
};

abi::MethodRecord kMethods[] = {
    {QOR_FN(blockConstructor), nullptr, "Constructor(size as Integer)", 0},
    {QOR_FN(getByte), QOR_FN(setByte), "Byte(offset as Integer) as Integer", 0},
    {QOR_FN(getShort), QOR_FN(setShort), "Short(offset as Integer) as Integer", 0},
    {QOR_FN(getLong), QOR_FN(setLong), "Long(offset as Integer) as Integer", 0},
    {QOR_FN(getSingle), QOR_FN(setSingle), "SingleValue(offset as Integer) as Single", 0},
    {QOR_FN(getDouble), QOR_FN(setDouble), "DoubleValue(offset as Integer) as Double", 0},
    {QOR_FN(getString), QOR_FN(setString),
     "StringValue(offset as Integer, length as Integer) as String", 0},
    {QOR_FN(getCString), QOR_FN(setCString), "StringValue(offset as Integer) as String", 0},
};

abi::ClassRecord kClass = hostClassRecord("MemoryBlock", nullptr, sizeof(BlockData),
                                          QOR_FN(blockInit), QOR_FN(blockDestroy), kProperties,
                                          QOR_COUNT(kProperties), kMethods, QOR_COUNT(kMethods));
}  // namespace

void registerMemoryBlockClass() { currentState()->host.memoryBlock = registerHostClass(&kClass); }

void *newMemoryBlock(int32_t size) {
  const Class *cls = blockClass();
  if (!cls || size < 0) return nullptr;
  void *o = newObject(cls);
  if (!allocate(o, size)) {
    unlockObject(o);
    return nullptr;
  }
  return o;
}

void *memoryBlockView(void *ptr) {
  const Class *cls = blockClass();
  if (!cls || !ptr) return nullptr;
  void *o = newObject(cls);
  BlockData *b = blockOf(o);
  b->bytes = static_cast<uint8_t *>(ptr);
  b->size = -1;
  auto restFrom = [&](const void *start, uint64_t size) {
    uint64_t rest = addressOf(start) + size - addressOf(ptr);
    b->size = int64_t(rest < uint64_t(INT32_MAX) ? rest : uint64_t(INT32_MAX));
  };
  QorBuffer buffer;
  if (void *block = ownedBlockHolding(ptr)) {
    BlockData *owner = blockOf(block);
    restFrom(owner->bytes, uint64_t(owner->size));
    lockObject(block);
    ++owner->views;
    b->viewedBlock = block;
  } else if (QorBufferRetainContaining(ptr, &buffer)) {
    restFrom(buffer.start, buffer.size);
    b->heldOwner = buffer.owner;
  }
  return o;
}

void *memoryBlockPtr(void *block) {
  BlockData *b = blockOf(block);
  return b ? b->bytes : nullptr;
}

int32_t memoryBlockSize(void *block) {
  BlockData *b = blockOf(block);
  return b && b->size >= 0 ? int32_t(b->size) : -1;
}

void registerHostClasses() {
  Runtime::State &s = *currentState();
  double version = s.hostVersion;
  s.hostVersion = 9.0;  // the runtime's own records are 4-word records
  registerMemoryBlockClass();
  registerFolderItemClasses();
  registerPictureClasses();
  registerWindowClasses();
  registerColorSyncGlobals();
  s.hostVersion = version;
}

}  // namespace qorrt
