/*
 * Builds the reference-counted forms of Value, gives each declared type its starting value, and
 * turns values into text. String, Object and Array each take one reference for the Value they
 * return, which the release in Value's destructor gives back, deleting the record at zero. Text
 * comparison and lowercasing share one ASCII fold, so both treat letters alike.
 */
#include "Value.h"

#include <cmath>
#include <cstdio>

#include "Ast.h"

namespace qorbasic {

constexpr EnumName<Kind> kKindNames[] = {
    {Kind::Nil, "Nil"},       {Kind::Boolean, "Boolean"}, {Kind::Integer, "Integer"},
    {Kind::Single, "Single"}, {Kind::Double, "Double"},   {Kind::Color, "Color"},
    {Kind::String, "String"}, {Kind::Object, "Object"},   {Kind::Array, "array"},
};
static_assert(NamedInOrder(kKindNames, Kind::Array));

// Indexes without a search, which holds only while the table lists the kinds in enumerator order.
const char *KindName(Kind kind) { return kKindNames[size_t(kind)].name; }

Value Value::String(std::string bytes, uint32_t encoding) {
  Value r;
  r.kind = Kind::String;
  r.p = new StringData(std::move(bytes), encoding);
  // A new record counts zero references; without this, the first release would reach -1 and never
  // delete it.
  r.p->refs = 1;
  return r;
}

Value Value::Object(ObjectData *object) {
  Value r;
  if (!object) return r;
  r.kind = Kind::Object;
  r.p = object;
  object->refs++;
  return r;
}

Value Value::Array(ArrayData *array) {
  Value r;
  r.kind = Kind::Array;
  r.p = array;
  array->refs++;
  return r;
}

double Value::toDouble() const {
  switch (kind) {
    case Kind::Integer:
      return i;
    case Kind::Single:
      return f;
    case Kind::Double:
      return d;
    default:
      return 0;
  }
}

std::string VarType::name() const {
  std::string base = kind == Kind::Object && cls ? cls->name : KindName(kind);
  return array ? base + "()" : base;
}

Value DefaultValue(const VarType &type) {
  if (type.array) {
    auto *a = new ArrayData;
    a->element = type;
    // The type describes one item, so an Integer array gets element type Integer with the array
    // flag off.
    a->element.array = false;
    return Value::Array(a);
  }
  switch (type.kind) {
    case Kind::Boolean:
      return Value::Boolean(false);
    case Kind::Integer:
      return Value::Integer(0);
    case Kind::Single:
      return Value::Single(0);
    case Kind::Double:
      return Value::Double(0);
    case Kind::Color:
      return Value::Color(0);
    case Kind::String:
      return Value::String("");
    default:
      return Value();
  }
}

// Up to `significant` digits, no trailing zeros: 2 for 2.0, 1.5, 0.3333333.
std::string FormatDouble(double v, int significant) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  // Also catches negative zero, which %g would print as "-0".
  if (v == 0) return "0";
  char buf[64];
  snprintf(buf, sizeof buf, "%.*g", significant, v);
  return buf;
}

std::string ToStr(const Value &v) {
  switch (v.kind) {
    case Kind::Nil:
      return "";
    case Kind::Boolean:
      return v.b ? "True" : "False";
    case Kind::Integer:
      return std::to_string(v.i);
    case Kind::Single:
      // Seven digits hide the error of widening a float: 0.1f gives "0.1", not
      // "0.100000001490116".
      return FormatDouble(v.f, 7);
    case Kind::Double:
      return FormatDouble(v.d, 15);
    case Kind::Color: {
      char buf[16];
      snprintf(buf, sizeof buf, "&h00%06X", v.c);
      return buf;
    }
    case Kind::String:
      return v.bytes();
    case Kind::Object:
      return v.object()->cls ? v.object()->cls->name : "Object";
    case Kind::Array:
      return "array";
  }
  return "";
}

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay intact whatever the locale.
static char Fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
    unsigned char x = static_cast<unsigned char>(Fold(a[i])),
                  y = static_cast<unsigned char>(Fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // With a common prefix the shorter text comes first: "ab" before "ABC".
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char &c : r) c = Fold(c);
  return r;
}

ScriptObject::~ScriptObject() {
  if (cls) cls->live--;
}

}  // namespace qorbasic
