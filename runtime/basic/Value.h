// The interpreter's dynamic value: numbers, booleans, colours inline; strings, objects and arrays
// as reference-counted records, like the host's own objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorbasic {

// A table of names by enumerator; NamedInOrder checks at compile time that it lists every
// enumerator from the first in order, so that a name is found by index.
template <class E>
struct EnumName {
  E value;
  const char *name;
};
template <class E, size_t N>
constexpr bool NamedInOrder(const EnumName<E> (&table)[N], E last) {
  for (size_t i = 0; i < N; ++i)
    if (size_t(table[i].value) != i) return false;
  return size_t(last) + 1 == N;
}

enum class Kind : uint8_t { Nil, Boolean, Integer, Single, Double, Color, String, Object, Array };

const char *KindName(Kind kind);

struct Counted {
  mutable int32_t refs = 0;
  virtual ~Counted() = default;
};

// Text encodings use the host's codes.
constexpr uint32_t kEncodingUTF8 = 0x08000100;
constexpr uint32_t kEncodingNone = 0xFFFF;
// Strings a program builds are capped, so that a runaway loop fails instead of exhausting memory.
constexpr size_t kMaxStringBytes = size_t(1) << 28;

struct StringData : Counted {
  std::string bytes;
  uint32_t encoding = kEncodingUTF8;
  StringData(std::string b, uint32_t enc) : bytes(std::move(b)), encoding(enc) {}
};

struct ClassInfo;

struct ScriptObject;

// Every object a program can hold: instances of host-code classes and objects of the host
// runtime (plug-in and host classes) alike.
struct ObjectData : Counted {
  ClassInfo *cls = nullptr;
  bool foreign = false;  // a host object (the binding's ForeignObject)
  void *handle = nullptr;  // a host object's own handle: the word a call passes for it
  // The fields of a class written in host code (for a host object of such a class: its own).
  virtual ScriptObject *scriptPart() { return nullptr; }
};

struct VarType;
struct ArrayData;

class Value {
 public:
  Kind kind = Kind::Nil;
  union {
    bool b;
    int32_t i;
    float f;
    double d;
    uint32_t c;
    Counted *p;
  };

  Value() : d(0) {}
  static Value Boolean(bool v) { return Inline<Kind::Boolean, &Value::b>(v); }
  static Value Integer(int32_t v) { return Inline<Kind::Integer, &Value::i>(v); }
  static Value Single(float v) { return Inline<Kind::Single, &Value::f>(v); }
  static Value Double(double v) { return Inline<Kind::Double, &Value::d>(v); }
  static Value Color(uint32_t v) { return Inline<Kind::Color, &Value::c>(v & 0xFFFFFF); }
  static Value String(std::string bytes, uint32_t encoding = kEncodingUTF8);
  static Value Object(ObjectData *object);  // nullptr gives Nil
  static Value Array(ArrayData *array);

  Value(const Value &o) : kind(o.kind) {
    d = o.d;
    if (isRef()) p->refs++;
  }
  Value(Value &&o) noexcept : kind(o.kind) {
    d = o.d;
    o.kind = Kind::Nil;
  }
  Value &operator=(const Value &o) {
    if (o.isRef()) o.p->refs++;
    release();
    kind = o.kind;
    d = o.d;
    return *this;
  }
  Value &operator=(Value &&o) noexcept {
    if (this != &o) {
      release();
      kind = o.kind;
      d = o.d;
      o.kind = Kind::Nil;
    }
    return *this;
  }
  ~Value() { release(); }

  bool isRef() const { return kind >= Kind::String; }
  bool isNil() const { return kind == Kind::Nil; }
  bool isNumber() const {
    return kind == Kind::Integer || kind == Kind::Single || kind == Kind::Double;
  }

  const StringData &str() const { return *static_cast<const StringData *>(p); }
  const std::string &bytes() const { return str().bytes; }
  ObjectData *object() const {
    return kind == Kind::Object ? static_cast<ObjectData *>(p) : nullptr;
  }
  ArrayData *array() const;

  double toDouble() const;  // numbers only

 private:
  // A value held in the record itself, of kind K in the union member Field.
  template <Kind K, auto Field, class T>
  static Value Inline(T v) {
    Value r;
    r.kind = K;
    r.*Field = v;
    return r;
  }
  void release() {
    if (isRef() && --p->refs == 0) delete p;
  }
};

// A declared type: a simple kind, or a class (script or host; null class with kind Object means
// any object), optionally an array of it.
struct VarType {
  Kind kind = Kind::Nil;  // Nil: no type (a Sub's result)
  ClassInfo *cls = nullptr;
  bool array = false;
  bool operator==(const VarType &) const = default;
  std::string name() const;
};

struct ArrayData : Counted {
  VarType element;
  std::vector<Value> items;
};

inline ArrayData *Value::array() const {
  return kind == Kind::Array ? static_cast<ArrayData *>(p) : nullptr;
}

// The value a variable of this type starts with.
Value DefaultValue(const VarType &type);

// Text forms, as Str and CStr give them.
std::string FormatDouble(double v, int significant);
std::string ToStr(const Value &v);

// Case-insensitive comparison of byte strings (ASCII letters), as the language compares strings.
int CompareText(std::string_view a, std::string_view b);
std::string Lower(std::string_view s);

}  // namespace qorbasic
