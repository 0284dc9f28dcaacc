// Reading declaration texts: methods, events, property types and constants. A small hand-written
// recursive-descent reader over the text; keywords and type names are case-insensitive.
#include <cctype>

#include "Internal.h"

namespace qorrt {

namespace {

// Turns declaration texts into Declaration, Type and Constant values. Each parse function builds
// one Reader over the caller's text, and the read functions move its pos forward as they consume
// tokens, from a whole declaration down to parameters and their types. Failure travels as a false
// return, with the first message kept in the Reader; parseDeclaration passes that message on,
// while the type and constant parsers answer with an empty optional. Declaration::signature goes
// the other way and writes a declaration back as text.
struct Reader {
  std::string_view text;
  size_t pos = 0;
  std::string error;

  void skipSpace() {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  bool atEnd() {
    skipSpace();
    return pos >= text.size();
  }
  bool accept(char c) {
    skipSpace();
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool fail(const std::string &why) {
    // The first message wins, so callers do not overwrite an inner failure. The column counts from
    // 1: "Foo(a" stops at pos 5 and reports column 6.
    if (error.empty()) error = why + " at column " + std::to_string(pos + 1);
    return false;
  }
  // identifier := letter { letter | digit | '_' }
  bool identifier(std::string &out) {
    skipSpace();
    size_t start = pos;
    if (pos < text.size() &&
        (std::isalpha(static_cast<unsigned char>(text[pos])) || text[pos] == '_')) {
      ++pos;
      while (pos < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_'))
        ++pos;
    }
    if (pos == start) return fail("expected a name");
    out.assign(text.substr(start, pos - start));
    return true;
  }
  // As identifier, leaving the caller to say what was expected.
  bool name(std::string &out) {
    size_t save = pos;
    std::string saveError = error;
    if (identifier(out)) return true;
    pos = save;
    // Without this, the "expected a name" that identifier just recorded would block the caller's
    // more exact message, since fail keeps the first.
    error = saveError;
    skipSpace();  // so that the caller's message points at what is there instead
    return false;
  }
  // keyword := identifier equal (ignoring case) to the word; consumed only when it matches
  bool keyword(std::string_view word) {
    skipSpace();
    size_t save = pos;
    std::string id;
    std::string saveError = error;
    // The whole identifier is compared, so "asset" is not taken for "as" with text after it.
    if (identifier(id) && equalsNoCase(id, word)) return true;
    pos = save;
    error = saveError;
    return false;
  }
};

// typename := identifier [ '(' ')' ]
bool readType(Reader &r, Type &out) {
  std::string id;
  if (!r.name(id)) return r.fail("expected a type name");
  static const struct {
    const char *name;
    TypeKind kind;
  } kBuiltins[] = {
      {"integer", TypeKind::Integer}, {"single", TypeKind::Single}, {"double", TypeKind::Double},
      {"boolean", TypeKind::Boolean}, {"color", TypeKind::Color},   {"string", TypeKind::String},
  };
  // A name outside the table stands for an object type; whether such a class exists is not checked
  // here.
  out = Type::object(id);
  for (const auto &b : kBuiltins)
    if (equalsNoCase(id, b.name)) out = Type::of(b.kind);
  if (r.accept('(')) {
    if (!r.accept(')')) return r.fail("expected ')' after '(' in an array type");
    out.isArray = true;
  }
  return true;
}

// param := [ 'byref' | 'byval' ] identifier [ '(' ')' ] 'as' typename
bool readParam(Reader &r, Param &out) {
  if (r.keyword("byref"))
    out.byref = true;
  else
    r.keyword("byval");
  if (!r.name(out.name)) return r.fail("expected a parameter name");
  bool array = false;
  if (r.accept('(')) {
    if (!r.accept(')')) return r.fail("expected ')' in an array parameter");
    array = true;
  }
  if (!r.keyword("as")) return r.fail("expected 'as' after parameter " + out.name);
  if (!readType(r, out.type)) return false;
  // Brackets may follow the name or the type: "a() as Integer" and "a as Integer()" give the same
  // Param, but both at once are refused.
  if (array) {
    if (out.type.isArray) return r.fail("array of arrays");
    out.type.isArray = true;
  }
  return true;
}

// declaration := identifier [ '(' [ param { ',' param } ] ')' ] [ 'as' typename ]
bool readDeclaration(Reader &r, Declaration &d) {
  if (!r.name(d.name)) return r.fail("expected the method name");
  if (r.accept('(')) {
    // "Foo()" and "Foo" both give no parameters, while "Foo(a as Integer,)" fails because a comma
    // must be followed by another parameter.
    if (!r.accept(')')) {
      do {
        Param p;
        if (!readParam(r, p)) return false;
        d.params.push_back(std::move(p));
      } while (r.accept(','));
      if (!r.accept(')')) return r.fail("expected ',' or ')'");
    }
  }
  if (r.keyword("as") && !readType(r, d.result)) return false;
  if (!r.atEnd()) return r.fail("unexpected text");
  return true;
}

}  // namespace

ParseResult parseDeclaration(std::string_view text) {
  Reader r{text, 0, {}};
  Declaration d;
  d.text = std::string(text);
  if (!readDeclaration(r, d)) return {std::nullopt, r.error};
  return {std::move(d), {}};
}

std::optional<Type> parseTypeName(std::string_view text) {
  Reader r{text, 0, {}};
  Type t;
  if (!readType(r, t) || !r.atEnd()) return std::nullopt;
  return t;
}

// constant := identifier '=' value   (value: the rest of the text, spaces around it dropped)
std::optional<Constant> parseConstant(std::string_view text) {
  Reader r{text, 0, {}};
  Constant c;
  if (!r.identifier(c.name) || !r.accept('=')) return std::nullopt;
  r.skipSpace();
  // "kMax = 10 " gives the name "kMax" and the value "10". Nothing after '=' leaves an empty
  // value, which still succeeds.
  std::string_view value = text.substr(r.pos);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
    value.remove_suffix(1);
  c.value = std::string(value);
  return c;
}

std::string Declaration::signature() const {
  std::string s = name;
  if (!params.empty()) {
    s += "(";
    for (size_t i = 0; i < params.size(); ++i) {
      if (i) s += ", ";
      const Param &p = params[i];
      if (p.byref) s += "byref ";
      s += p.name;
      // A copy, because the brackets go after the parameter's name: the array flag is cleared for
      // the type's own name while params stays unchanged.
      Type t = p.type;
      if (t.isArray) {
        s += "()";
        t.isArray = false;
      }
      s += " as " + t.name();
    }
    s += ")";
  }
  if (!result.isVoid()) s += " as " + result.name();
  return s;
}

}  // namespace qorrt
