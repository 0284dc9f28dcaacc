// API ready
//
// Host values as the runtime hands them to C++ callers and to the host-language interpreter.
// String, Object and Array are counted handles: copying one adds a host reference, destroying it
// drops one, exactly as host code holding a variable would.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qorrt {

class Class;
class Value;

// Encoding codes of host strings.
inline constexpr uint32_t kEncodingNone = 0xFFFF;
inline constexpr uint32_t kEncodingUTF16 = 0x100;
inline constexpr uint32_t kEncodingASCII = 0x0600;
inline constexpr uint32_t kEncodingUTF8 = 0x08000100;
inline constexpr uint32_t kEncodingMacRoman = 0;

// The type of a declared parameter, result or property.
enum class TypeKind : uint8_t { Void, Integer, Single, Double, Boolean, Color, String, Object };

struct Type {
  TypeKind kind = TypeKind::Void;
  // For Object: the class name as declared ("Object" accepts any object; "MemoryBlock",
  // "Picture", "FolderItem", "Window", "Graphics" or a registered class name).
  std::string className;
  bool isArray = false;  // "p() as T"

  static Type of(TypeKind k) { return Type{k, {}, false}; }
  static Type object(std::string name) { return Type{TypeKind::Object, std::move(name), false}; }
  bool isVoid() const { return kind == TypeKind::Void && !isArray; }
  bool isAnyObject() const;  // "Object"
  // "Integer", "Single", "CGPointQor", "CGPointQor()"...
  std::string name() const;
  bool operator==(const Type &o) const;
};

// A counted reference to one kind of host record: copying one adds a host reference, destroying
// it drops one. Counts gives the kind's lock and unlock, the runtime's own counting.
template <class Counts>
class CountedRef {
 public:
  CountedRef() = default;
  CountedRef(const CountedRef &o) : record_(o.record_) { Counts::lock(record_); }
  CountedRef(CountedRef &&o) noexcept : record_(o.record_) { o.record_ = nullptr; }
  CountedRef &operator=(CountedRef o) noexcept {
    std::swap(record_, o.record_);
    return *this;
  }
  ~CountedRef() { Counts::unlock(record_); }

  bool isNil() const { return record_ == nullptr; }
  explicit operator bool() const { return record_ != nullptr; }
  void *raw() const { return record_; }
  void *detach() {  // hands the reference to the caller
    void *r = record_;
    record_ = nullptr;
    return r;
  }

 protected:
  explicit CountedRef(void *adopted) : record_(adopted) {}
  void *record_ = nullptr;
};
struct StringCounts {
  static void lock(void *record);
  static void unlock(void *record);
};
struct ObjectCounts {
  static void lock(void *object);
  static void unlock(void *object);
};
struct ArrayCounts {
  static void lock(void *array);
  static void unlock(void *array);
};

// A host string: the 4-word record of the host interface (reference count, text pointer minus
// one, encoding, byte length). Immutable.
class String : public CountedRef<StringCounts> {
 public:
  String() = default;
  static String fromBytes(std::string_view bytes, uint32_t encoding = kEncodingUTF8);
  // Takes over the reference the caller holds / adds one of its own.
  static String adopt(void *record) { return String(record); }
  static String retain(void *record) {
    StringCounts::lock(record);
    return String(record);
  }

  std::string_view bytes() const;  // empty for nil
  std::string str() const { return std::string(bytes()); }
  uint32_t encoding() const;  // kEncodingNone for nil
  bool operator==(const String &o) const { return bytes() == o.bytes(); }

 private:
  explicit String(void *adopted) : CountedRef(adopted) {}
};

// A host object: 24-byte header, then each class's data, superclass first.
class Object : public CountedRef<ObjectCounts> {
 public:
  Object() = default;
  static Object adopt(void *object) { return Object(object); }
  static Object retain(void *object) {
    ObjectCounts::lock(object);
    return Object(object);
  }

  const Class *cls() const;  // nullptr for nil
  bool isA(std::string_view className) const;
  // Start of one class's data inside this object (that class must be in its chain).
  uint8_t *data(const Class *owner) const;
  intptr_t refCount() const;

  // The interpreter's per-instance slot: an opaque pointer destroyed with the object (after the
  // plug-in destructors ran).
  void *scriptData() const;
  void setScriptData(void *data, void (*destroy)(void *));

  bool operator==(const Object &o) const { return record_ == o.record_; }

 private:
  explicit Object(void *adopted) : CountedRef(adopted) {}
};

// A host array of values (REALarray). Counted; shared between copies like a host array variable.
class Array : public CountedRef<ArrayCounts> {
 public:
  Array() = default;
  static Array make(Type elementType);
  static Array retain(void *array) {
    ArrayCounts::lock(array);
    return Array(array);
  }

  const Type &elementType() const;
  int32_t size() const;
  int32_t ubound() const { return size() - 1; }
  const Value &at(int32_t index) const;  // throws std::out_of_range
  void set(int32_t index, Value v);
  void append(Value v);
  void resize(int32_t count);  // new elements nil / zero
  bool operator==(const Array &o) const { return record_ == o.record_; }

 private:
  explicit Array(void *adopted) : CountedRef(adopted) {}
};

struct Color {
  uint32_t rgb = 0;  // 0x00RRGGBB
  bool operator==(const Color &) const = default;
};

enum class ValueKind : uint8_t {
  Nil,
  Integer,
  Single,
  Double,
  Boolean,
  Color,
  String,
  Object,
  Array,
  Ref
};

// A dynamic host value. Ref is a reference to a caller's variable, used for byref arguments:
// the runtime passes the variable's address to the callee and writes the result back into it.
class Value {
 public:
  Value() = default;
  Value(int32_t v) : v_(v) {}
  Value(float v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(bool v) : v_(v) {}
  Value(Color c) : v_(c) {}
  Value(String s) : v_(std::move(s)) {}
  Value(const char *utf8) : v_(String::fromBytes(utf8)) {}
  Value(const std::string &utf8) : v_(String::fromBytes(utf8)) {}
  Value(Object o) : v_(std::move(o)) {}
  Value(Array a) : v_(std::move(a)) {}
  static Value color(uint32_t rgb) { return Value(Color{rgb}); }
  static Value ref(Value &variable) {
    Value v;
    v.v_ = &variable;
    return v;
  }
  static Value nil() { return Value(); }
  // Zero value of a type: 0, 0.0, false, nil...
  static Value zero(const Type &t);

  ValueKind kind() const { return static_cast<ValueKind>(v_.index()); }
  bool isNil() const;  // Nil, or a nil String / Object / Array
  bool isNumber() const;

  // Exact accessors: throw CallError when the kind differs.
  int32_t asInteger() const;
  float asSingle() const;
  double asDouble() const;
  bool asBoolean() const;
  uint32_t asColor() const;
  const String &asString() const;
  const Object &asObject() const;
  const Array &asArray() const;
  Value *refTarget() const;
  // The held T itself when the value is of its kind, else nullptr: for hot paths that handle
  // the exact kind inline and leave every other case to the accessors above.
  template <class T>
  const T *getIf() const {
    return std::get_if<T>(&v_);
  }

  // Numeric conversion of Integer/Single/Double/Color/Boolean; throws otherwise.
  double toNumber() const;
  // Readable form, for messages and tests: 3, 1.5, true, &hFF0000, "text", <CGPointQor>, nil.
  std::string describe() const;
  // The kind's host name: "Integer", "Single", "String", the object's class name...
  std::string typeName() const;

  bool operator==(const Value &o) const { return v_ == o.v_; }

 private:
  // The held T, or a TypeMismatch CallError naming `wanted` when the value is not of kind k.
  template <class T>
  const T &held(ValueKind k, const char *wanted) const;

  std::variant<std::monostate, int32_t, float, double, bool, Color, String, Object, Array, Value *>
      v_;
};

}  // namespace qorrt
