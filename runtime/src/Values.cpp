// Strings, arrays and the Value type.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "Internal.h"

namespace qorrt {

// Implements the runtime's values: strings and arrays as counted heap records, handle classes over
// them and over objects, and Value, which holds one of these, a plain scalar or a reference to
// another Value. The handles count through the same lock and unlock functions as raw pointers do,
// so both share one count per record. Creating a string or array raises a live tally in the shared
// Counters, and the unlock that brings its count to zero lowers the tally and frees it. Typed
// reads of a Value go through held, which raises an error on the wrong kind; toNumber is the
// reader that converts.
Counters &counters() {
  static Counters c;
  return c;
}

std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = asciiLower(c);
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // Besides being quick, this keeps b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// ---- strings: one allocation holds the record, a pad byte, the text and its terminator, so
// that the record's text pointer points one byte before the text.

abi::StringRecord *buildString(const char *bytes, size_t length, uint32_t encoding) {
  // The two extra bytes are the pad and the terminator: a text of 5 bytes needs the record plus 7.
  void *block = std::malloc(sizeof(abi::StringRecord) + 1 + length + 1);
  if (!block) throw std::bad_alloc();
  auto *r = static_cast<abi::StringRecord *>(block);
  char *pad = static_cast<char *>(block) + sizeof(abi::StringRecord);
  // Longer texts saturate, so 300 bytes store 255 here; the full count is in r->length.
  pad[0] = static_cast<char>(length < 256 ? length : 255);  // a Pascal-style length byte
  // An empty string may come with a null pointer, which must not reach memcpy.
  if (length) std::memcpy(pad + 1, bytes, length);
  pad[1 + length] = 0;
  // The new record belongs to the caller, who owes one unlockString.
  r->refCount = 1;
  r->textMinusOne = pad;
  r->encoding = encoding;
  r->length = length;
  ++counters().strings;
  return r;
}

void lockString(void *s) {
  if (s) ++static_cast<abi::StringRecord *>(s)->refCount;
}

void unlockString(void *s) {
  if (!s) return;
  auto *r = static_cast<abi::StringRecord *>(s);
  // The text lives in the same block as the record, so one free releases both; any pointer into
  // the text dies with it.
  if (--r->refCount == 0) {
    --counters().strings;
    std::free(r);
  }
}

String String::fromBytes(std::string_view bytes, uint32_t encoding) {
  // The reference made by buildString passes to the handle; a further lock would keep the record
  // from ever being freed.
  return adopt(buildString(bytes.data(), bytes.size(), encoding));
}
void StringCounts::lock(void *record) { lockString(record); }
void StringCounts::unlock(void *record) { unlockString(record); }
std::string_view String::bytes() const { return stringBytes(record_); }
uint32_t String::encoding() const {
  return record_ ? static_cast<uint32_t>(static_cast<abi::StringRecord *>(record_)->encoding)
                 : kEncodingNone;
}

// ---- objects

void ObjectCounts::lock(void *object) { lockObject(object); }
void ObjectCounts::unlock(void *object) { unlockObject(object); }
const Class *Object::cls() const { return record_ ? classOf(record_) : nullptr; }
// A class counts as itself, its superclasses are tried in turn, and a nil object is no class at
// all.
bool Object::isA(std::string_view className) const {
  for (const Class *c = cls(); c; c = c->superclass())
    if (equalsNoCase(c->name(), className)) return true;
  return false;
}
uint8_t *Object::data(const Class *owner) const {
  return record_ ? classData(record_, owner) : nullptr;
}
intptr_t Object::refCount() const { return record_ ? header(record_)->refCount : 0; }
void *Object::scriptData() const {
  if (!record_ || !header(record_)->extra) return nullptr;
  return extraOf(record_).scriptData;
}
void Object::setScriptData(void *data, void (*destroy)(void *)) {
  if (!record_) raiseCallError("setScriptData on a nil object", CallError::Kind::NilObject);
  ObjectExtra &x = extraOf(record_);
  // The old data is released by the function stored with it, before both are replaced. Setting the
  // same pointer again must not destroy it, since it stays in use; only the destroy function
  // changes then.
  if (x.scriptData && x.destroyScriptData && x.scriptData != data)
    x.destroyScriptData(x.scriptData);
  x.scriptData = data;
  x.destroyScriptData = destroy;
}

// ---- arrays

void lockArray(void *a) {
  if (a) ++static_cast<HostArray *>(a)->refCount;
}
void unlockArray(void *a) {
  if (!a) return;
  auto *h = static_cast<HostArray *>(a);
  if (--h->refCount == 0) {
    --counters().arrays;
    // Destroying the items drops the references they hold, so one unlock can free nested strings,
    // objects and arrays as well.
    delete h;
  }
}

void ArrayCounts::lock(void *array) { lockArray(array); }
void ArrayCounts::unlock(void *array) { unlockArray(array); }

Array Array::make(Type elementType) {
  auto *h = new HostArray;
  h->elementType = std::move(elementType);
  // The flag describes the array, not its elements. Left set, an Integer array's typeName would
  // read "Integer()()".
  h->elementType.isArray = false;
  ++counters().arrays;
  return Array(h);
}
static HostArray &arrayOf(void *a) {
  if (!a) raiseCallError("nil array");
  return *static_cast<HostArray *>(a);
}
const Type &Array::elementType() const { return arrayOf(record_).elementType; }
// A nil array has size 0, while elementType, at, set, append and resize raise an error on one.
int32_t Array::size() const {
  return record_ ? static_cast<int32_t>(arrayOf(record_).items.size()) : 0;
}
// The reference points into the array's storage, so a later append or resize may leave it
// dangling.
const Value &Array::at(int32_t index) const {
  HostArray &h = arrayOf(record_);
  if (index < 0 || size_t(index) >= h.items.size())
    throw std::out_of_range("array index out of bounds");
  return h.items[size_t(index)];
}
// The value's kind is not compared with elementType; keeping the two in step is up to the caller,
// as it is for append.
void Array::set(int32_t index, Value v) {
  HostArray &h = arrayOf(record_);
  if (index < 0 || size_t(index) >= h.items.size())
    throw std::out_of_range("array index out of bounds");
  h.items[size_t(index)] = std::move(v);
}
void Array::append(Value v) { arrayOf(record_).items.push_back(std::move(v)); }
void Array::resize(int32_t count) {
  HostArray &h = arrayOf(record_);
  // A negative count empties the array. Growing fills with the element type's zero: an Integer
  // array taken from 2 to 4 items gains two zeros.
  h.items.resize(count < 0 ? 0 : size_t(count), Value::zero(h.elementType));
}

// ---- types

bool Type::isAnyObject() const {
  // isArray is not consulted, so an array of "object" also answers true.
  return kind == TypeKind::Object && equalsNoCase(className, "object");
}

std::string Type::name() const {
  // In TypeKind's order, up to Object (which is named by its class).
  static constexpr const char *kNames[] = {"none",    "Integer", "Single", "Double",
                                           "Boolean", "Color",   "String"};
  // Stops the build if a kind is added before Object without a name here, which would shift the
  // later names.
  static_assert(std::size(kNames) == size_t(TypeKind::Object));
  std::string n = kind == TypeKind::Object ? className : kNames[size_t(kind)];
  if (isArray) n += "()";
  return n;
}

bool Type::operator==(const Type &o) const {
  // The class name is compared for every kind, so two Integer types with different class names are
  // unequal.
  return kind == o.kind && isArray == o.isArray && equalsNoCase(className, o.className);
}

// ---- values

Value Value::zero(const Type &t) {
  // An array's zero is nil, not an array of no items. Objects likewise start as nil, through the
  // default case.
  if (t.isArray) return Value();
  switch (t.kind) {
    case TypeKind::Integer:
      return Value(int32_t(0));
    case TypeKind::Single:
      // The literal's type picks the kind: 0.0f makes a Single, whereas 0.0 below makes a Double.
      return Value(0.0f);
    case TypeKind::Double:
      return Value(0.0);
    case TypeKind::Boolean:
      return Value(false);
    case TypeKind::Color:
      return Value::color(0);
    case TypeKind::String:
      // fromBytes allocates a real record, so a String's zero is not nil.
      return Value(String::fromBytes(""));
    default:
      return Value();
  }
}

// Both an untyped Nil and a typed value whose handle is empty count as nil. A Ref is not followed,
// so it answers false even when its target is nil.
bool Value::isNil() const {
  switch (kind()) {
    case ValueKind::Nil:
      return true;
    case ValueKind::String:
      return std::get<String>(v_).isNil();
    case ValueKind::Object:
      return std::get<Object>(v_).isNil();
    case ValueKind::Array:
      return std::get<Array>(v_).isNil();
    default:
      return false;
  }
}

// Boolean and Color are left out, although toNumber accepts them.
bool Value::isNumber() const {
  ValueKind k = kind();
  return k == ValueKind::Integer || k == ValueKind::Single || k == ValueKind::Double;
}

[[noreturn]] static void wrongKind(const Value &v, const char *wanted) {
  // An Integer read of the string abc reports: expected Integer, got String "abc".
  raiseCallError(std::string("expected ") + wanted + ", got " + v.typeName() + " " + v.describe(),
                 CallError::Kind::TypeMismatch);
}

// T and k must name the same alternative, or std::get throws its own exception in place of the
// type mismatch. The result refers into this Value and lasts no longer than the value it holds.
template <class T>
const T &Value::held(ValueKind k, const char *wanted) const {
  if (kind() != k) wrongKind(*this, wanted);
  return std::get<T>(v_);
}

int32_t Value::asInteger() const { return held<int32_t>(ValueKind::Integer, "Integer"); }
float Value::asSingle() const { return held<float>(ValueKind::Single, "Single"); }
// Nothing is widened: an Integer raises an error here, and toNumber is the way to read it as a
// double.
double Value::asDouble() const { return held<double>(ValueKind::Double, "Double"); }
bool Value::asBoolean() const { return held<bool>(ValueKind::Boolean, "Boolean"); }
uint32_t Value::asColor() const { return held<Color>(ValueKind::Color, "Color").rgb; }
// Nil reads as the nil reference of each counted kind.
const String &Value::asString() const {
  // Static because a reference is returned, and a local would be gone by then.
  static const String nil;
  return kind() == ValueKind::Nil ? nil : held<String>(ValueKind::String, "String");
}
const Object &Value::asObject() const {
  static const Object nil;
  return kind() == ValueKind::Nil ? nil : held<Object>(ValueKind::Object, "an object");
}
const Array &Value::asArray() const {
  static const Array nil;
  return kind() == ValueKind::Nil ? nil : held<Array>(ValueKind::Array, "an array");
}
// The Value holds a bare pointer, so the variable it refers to must outlive it.
Value *Value::refTarget() const { return held<Value *>(ValueKind::Ref, "a variable reference"); }

double Value::toNumber() const {
  switch (kind()) {
    case ValueKind::Integer:
      return std::get<int32_t>(v_);
    case ValueKind::Single:
      return std::get<float>(v_);
    case ValueKind::Double:
      return std::get<double>(v_);
    case ValueKind::Boolean:
      // True gives 1 and false 0; a Color below gives its rgb as an integer, so &h0000FF becomes
      // 255. Strings, objects, arrays, references and Nil raise a type mismatch.
      return std::get<bool>(v_) ? 1 : 0;
    case ValueKind::Color:
      return std::get<Color>(v_).rgb;
    default:
      wrongKind(*this, "a number");
  }
}

std::string Value::describe() const {
  char buf[64];
  switch (kind()) {
    case ValueKind::Nil:
      return "nil";
    case ValueKind::Integer:
      return std::to_string(std::get<int32_t>(v_));
    case ValueKind::Single:
      // Nine significant digits are enough to read the same float back; 0.1 shows as 0.100000001.
      // A double needs the seventeen used below.
      std::snprintf(buf, sizeof buf, "%.9g", double(std::get<float>(v_)));
      return buf;
    case ValueKind::Double:
      std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
      return buf;
    case ValueKind::Boolean:
      return std::get<bool>(v_) ? "true" : "false";
    case ValueKind::Color:
      std::snprintf(buf, sizeof buf, "&h%06X", std::get<Color>(v_).rgb);
      return buf;
    case ValueKind::String: {
      const String &s = std::get<String>(v_);
      if (s.isNil()) return "nil";
      std::string text = "\"";
      // The text goes in as it is, so quotes inside it are not escaped.
      text += s.str();
      return text += '"';
    }
    case ValueKind::Object: {
      const Object &o = std::get<Object>(v_);
      if (o.isNil()) return "nil";
      std::string text = "<";
      text += o.cls()->name();
      return text += '>';
    }
    case ValueKind::Array: {
      const Array &a = std::get<Array>(v_);
      if (a.isNil()) return "nil";
      std::string text = "<";
      // Only the element type and count are shown, as in <Integer() of 3>.
      text += a.elementType().name();
      text += "() of ";
      text += std::to_string(a.size());
      return text += '>';
    }
    case ValueKind::Ref:
      return "byref " + std::get<Value *>(v_)->describe();
  }
  return "?";
}

// An object is named by its actual class. A nil object or array reads "Nil", but a nil string
// still reads "String".
std::string Value::typeName() const {
  switch (kind()) {
    case ValueKind::Nil:
      return "Nil";
    case ValueKind::Integer:
      return "Integer";
    case ValueKind::Single:
      return "Single";
    case ValueKind::Double:
      return "Double";
    case ValueKind::Boolean:
      return "Boolean";
    case ValueKind::Color:
      return "Color";
    case ValueKind::String:
      return "String";
    case ValueKind::Object: {
      const Object &o = std::get<Object>(v_);
      return o.isNil() ? "Nil" : o.cls()->name();
    }
    case ValueKind::Array: {
      const Array &a = std::get<Array>(v_);
      return a.isNil() ? "Nil" : a.elementType().name() + "()";
    }
    case ValueKind::Ref:
      // Names the target's type with no mark of the reference, unlike describe, which puts byref
      // in front.
      return std::get<Value *>(v_)->typeName();
  }
  return "?";
}

}  // namespace qorrt
