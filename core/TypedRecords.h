// Registration rows whose declaration text is checked against the C function they name, while
// the plug-in compiles. The host calls a function with the C types its declaration gives (self
// first for class methods), so a row whose text and function disagree would be undefined
// behaviour at the call; here it does not compile:
//
//   Method<CGContextQor_SetLineDash>("SetLineDash(phase as double, lengths as memoryblock, ...)")
//   Global<Global_CGMakePointQor>("CGMakePointQor(x as single, y as single) as CGPointQor")
//   Property<CGBitmapContextQor_Width>("BitmapWidth", "Integer")
//
// Host types and the C types they are called with: integer int32_t, single float, double double,
// boolean uint8_t (or bool), color uint32_t, string REALstring, every other name (memoryblock,
// picture, folderitem, graphics, window, object, a class) REALobject; "p() as T" REALarray;
// "byref" a pointer to the type.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "host/HostTypes.h"

namespace qor_records {

// What one host value is passed as.
// Other: a C type the host passes no value as.
enum class Pass : char { Void, Int, Single, Double, Bool, Color, String, Object, Array, Other };

struct Slot {
  Pass passing = Pass::Void;
  bool byref = false;
  constexpr bool operator==(const Slot &) const = default;
};

// The host side: the slots a declaration text gives.
struct DeclaredSlots {
  static constexpr size_t kMaxParameters = 16;
  Slot parameters[kMaxParameters];
  size_t count = 0;
  Slot result;
};

// A declaration that does not read as the host reads it, or that says other types than its
// function takes: the compiler stops at this call and names it.
void DeclarationDoesNotReadOrDoesNotMatchItsFunction();

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}
constexpr bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

struct DeclarationReader {
  std::string_view text;
  size_t at = 0;

  constexpr void SkipSpace() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  }
  constexpr bool Accept(char c) {
    SkipSpace();
    if (at < text.size() && text[at] == c) return ++at, true;
    return false;
  }
  // name := letter { letter | digit | '_' }
  constexpr std::string_view Name() {
    SkipSpace();
    size_t start = at;
    if (at < text.size() && IsNameStart(text[at]))
      while (at < text.size() && IsNameChar(text[at])) ++at;
    if (at == start) DeclarationDoesNotReadOrDoesNotMatchItsFunction();
    return text.substr(start, at - start);
  }
  // A keyword is consumed only where it stands.
  constexpr bool Keyword(std::string_view word) {
    size_t save = at;
    SkipSpace();
    if (at < text.size() && IsNameStart(text[at]) && SameWord(Name(), word)) return true;
    at = save;
    return false;
  }
  constexpr void Expect(char c) {
    if (!Accept(c)) DeclarationDoesNotReadOrDoesNotMatchItsFunction();
  }

  // type := name [ '(' ')' ]
  constexpr Slot Type() {
    std::string_view name = Name();
    Slot slot{Pass::Object};
    struct Builtin {
      std::string_view name;
      Pass passing;
    };
    constexpr Builtin kBuiltins[] = {
        {"integer", Pass::Int},  {"single", Pass::Single}, {"double", Pass::Double},
        {"boolean", Pass::Bool}, {"color", Pass::Color},   {"string", Pass::String},
    };
    for (const Builtin &builtin : kBuiltins)
      if (SameWord(name, builtin.name)) slot.passing = builtin.passing;
    if (Accept('(')) {
      Expect(')');
      slot.passing = Pass::Array;
    }
    return slot;
  }
  // parameter := [ 'byref' | 'byval' ] name [ '(' ')' ] 'as' type
  constexpr Slot Parameter() {
    bool byref = Keyword("byref");
    if (!byref) Keyword("byval");
    Name();
    bool array = Accept('(');
    if (array) Expect(')');
    if (!Keyword("as")) DeclarationDoesNotReadOrDoesNotMatchItsFunction();
    Slot slot = Type();
    if (array) slot.passing = Pass::Array;
    slot.byref = byref;
    return slot;
  }
  // declaration := name [ '(' [ parameter { ',' parameter } ] ')' ] [ 'as' type ]
  constexpr DeclaredSlots Declaration() {
    DeclaredSlots slots;
    Name();
    if (Accept('(') && !Accept(')')) {
      do {
        if (slots.count == DeclaredSlots::kMaxParameters)
          DeclarationDoesNotReadOrDoesNotMatchItsFunction();
        slots.parameters[slots.count++] = Parameter();
      } while (Accept(','));
      Expect(')');
    }
    if (Keyword("as")) slots.result = Type();
    SkipSpace();
    if (at != text.size()) DeclarationDoesNotReadOrDoesNotMatchItsFunction();
    return slots;
  }
};

// The C side: how the host passes a value of C type T; Other for a type it passes nothing as.
template <class T>
constexpr Slot SlotOf() {
  using V = std::remove_cv_t<T>;
  if constexpr (std::is_void_v<V>)
    return {Pass::Void};
  else if constexpr (std::is_same_v<V, int32_t>)
    return {Pass::Int};
  else if constexpr (std::is_same_v<V, float>)
    return {Pass::Single};
  else if constexpr (std::is_same_v<V, double>)
    return {Pass::Double};
  else if constexpr (std::is_same_v<V, uint8_t> || std::is_same_v<V, bool>)
    return {Pass::Bool};
  else if constexpr (std::is_same_v<V, uint32_t>)
    return {Pass::Color};
  else if constexpr (std::is_same_v<V, REALstring>)
    return {Pass::String};
  else if constexpr (std::is_same_v<V, REALobject>)
    return {Pass::Object};
  else if constexpr (std::is_same_v<V, REALarray>)
    return {Pass::Array};
  else if constexpr (std::is_pointer_v<V> &&
                     SlotOf<std::remove_pointer_t<V>>().passing != Pass::Other)
    return {SlotOf<std::remove_pointer_t<V>>().passing, true};
  else
    return {Pass::Other};
}

// How a function is called: the arguments every call of its kind starts with (self; for property
// accessors self and the row's param), then the declared parameters.
enum class Leading : uint8_t { None, Self, SelfAndParam };

template <Leading kLeading, class Result, class... Parameters>
constexpr bool Matches(const DeclaredSlots &declared, Result (*)(Parameters...)) {
  constexpr size_t kLeadingCount = kLeading == Leading::None   ? 0
                                   : kLeading == Leading::Self ? 1
                                                               : 2;
  using Types = std::tuple<Parameters..., void, void>;
  if constexpr (kLeadingCount >= 1 && !std::is_same_v<std::tuple_element_t<0, Types>, REALobject>)
    return false;
  if constexpr (kLeadingCount == 2 && !std::is_same_v<std::tuple_element_t<1, Types>, intptr_t>)
    return false;
  if (sizeof...(Parameters) != kLeadingCount + declared.count) return false;
  if (!(SlotOf<Result>() == declared.result)) return false;
  const Slot actual[] = {SlotOf<Parameters>()..., Slot{}};
  for (size_t i = 0; i < declared.count; ++i)
    if (!(actual[kLeadingCount + i] == declared.parameters[i])) return false;
  return true;
}

// A declaration text that the compiler has read and matched against Function.
template <Leading kLeading, class Function>
struct CheckedDeclaration {
  const char *text;
  consteval CheckedDeclaration(const char *declaration) : text(declaration) {
    DeclarationReader reader{declaration};
    if (!Matches<kLeading>(reader.Declaration(), static_cast<Function *>(nullptr)))
      DeclarationDoesNotReadOrDoesNotMatchItsFunction();
  }
};

// A property type with its getter (T (self, param)) and setter (void (self, param, T)).
template <class Getter>
struct CheckedPropertyType {
  const char *text;
  consteval CheckedPropertyType(const char *type) : text(type) {
    DeclarationReader reader{type};
    Slot slot = reader.Type();
    reader.SkipSpace();
    if (reader.at != reader.text.size()) DeclarationDoesNotReadOrDoesNotMatchItsFunction();
    DeclaredSlots asResult;
    asResult.result = slot;
    if (!Matches<Leading::SelfAndParam>(asResult, static_cast<Getter *>(nullptr)))
      DeclarationDoesNotReadOrDoesNotMatchItsFunction();
  }
};

}  // namespace qor_records

template <auto Function>
using FunctionTypeOf = std::remove_pointer_t<decltype(Function)>;

// A class method: called with self, then its parameters.
template <auto Function>
MethodRecord Method(
    qor_records::CheckedDeclaration<qor_records::Leading::Self, FunctionTypeOf<Function>>
        declaration,
    uintptr_t flags = 0) {
  return {RecordFunction(Function), nullptr, declaration.text, flags};
}

// A class method that host code may also assign to: the setter takes self, the method's
// parameters (here none), then the value, of the method's result type.
template <auto Function, auto Setter>
MethodRecord MethodWithSetter(
    qor_records::CheckedDeclaration<qor_records::Leading::Self, FunctionTypeOf<Function>>
        declaration,
    uintptr_t flags = 0) {
  using Value = std::invoke_result_t<decltype(Function), REALobject>;
  static_assert(std::is_same_v<decltype(Setter), void (*)(REALobject, Value)>,
                "the setter takes self and a value of the method's result type");
  MethodRecord record = Method<Function>(declaration, flags);
  record.setter = RecordFunction(Setter);
  return record;
}

// A global method: called with its parameters alone.
template <auto Function>
MethodRecord Global(
    qor_records::CheckedDeclaration<qor_records::Leading::None, FunctionTypeOf<Function>>
        declaration) {
  return {RecordFunction(Function), nullptr, declaration.text};
}

// A property read through Getter; read-only.
template <auto Getter>
PropertyRecord Property(const char *name,
                        qor_records::CheckedPropertyType<FunctionTypeOf<Getter>> type,
                        intptr_t param = 0, uintptr_t flags = 0) {
  return {nullptr, name, type.text, flags, RecordFunction(Getter), nullptr, param};
}

// A property read through Getter and assigned through Setter.
template <auto Getter, auto Setter>
PropertyRecord Property(const char *name,
                        qor_records::CheckedPropertyType<FunctionTypeOf<Getter>> type,
                        intptr_t param = 0, uintptr_t flags = 0) {
  using Value = std::invoke_result_t<decltype(Getter), REALobject, intptr_t>;
  static_assert(std::is_same_v<decltype(Setter), void (*)(REALobject, intptr_t, Value)>,
                "the setter takes self, param and a value of the getter's type");
  PropertyRecord record = Property<Getter>(name, type, param, flags);
  record.setter = RecordFunction(Setter);
  return record;
}
