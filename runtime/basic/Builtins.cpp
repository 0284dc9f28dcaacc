/*
 * Implements the built-in functions of a BASIC interpreter as free functions that take the
 * interpreter and a span of argument values and return one value. The table near the end ties each
 * name to its argument limits, result type and function, and FindBuiltin resolves a name to its
 * entry. The functions index the span without checking its length, so a caller must enforce the
 * table's limits first. Arguments pass through ArgInteger, ArgDouble, ArgString or ArgArray, which
 * throw a HostError on a wrong kind. Positions in text count characters while strings are stored
 * as bytes, so CharCount and ByteOffset translate between the two. State that outlives a call,
 * such as the output stream, start time, random state and application object, sits in Interp.
 */
#include "Builtins.h"

#include <math.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "Interp.h"

namespace qorbasic {

namespace {

// Being noreturn lets functions that return a value end in a call to this without a return
// statement after it.
[[noreturn]] void Fault(const char *cls, const std::string &msg) { throw HostError(cls, msg); }

// Supplies the last part of type error messages: the class name for an object that has one,
// otherwise the name of the kind.
std::string Describe(const Value &v) {
  if (v.kind == Kind::Object) return v.object()->cls ? v.object()->cls->name : "Object";
  return KindName(v.kind);
}

// Characters of UTF-8 text; a byte that does not start a valid sequence counts as one character.
size_t CharLen(const std::string &s, size_t at) {
  unsigned char c = static_cast<unsigned char>(s[at]);
  // The high bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A stray
  // continuation byte matches no pattern and counts as one.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the string counts as a single byte. The result is at least 1,
  // so loops that step by it move forward.
  if (at + n > s.size()) return 1;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 1;
  return n;
}

size_t CharCount(const std::string &s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += CharLen(s, i)) ++n;
  return n;
}

// Byte offset of character index (0-based); s.size() when past the end.
size_t ByteOffset(const std::string &s, size_t chars) {
  // Walks from the start, since character widths vary. In "aéb", index 2 steps over one byte and
  // then two, giving offset 3.
  size_t i = 0;
  while (chars > 0 && i < s.size()) {
    i += CharLen(s, i);
    --chars;
  }
  return i;
}

std::string Encode(int32_t cp) {
  // Four bytes is the longest UTF-8 form of a character.
  uint8_t buf[4];
  ssize_t n = utf8proc_encode_char(cp, buf);
  return std::string(reinterpret_cast<char *>(buf), size_t(n));
}

int32_t Decode(const std::string &s, size_t at, size_t *len) {
  utf8proc_int32_t cp = -1;
  ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(s.data() + at),
                               ssize_t(s.size() - at), &cp);
  // An invalid byte is reported as its own value with length 1. Callers that must tell it from a
  // real character check for length 1 and a byte of 0x80 or more, because a valid one-byte
  // sequence is below 0x80.
  if (n <= 0) {
    *len = 1;
    return static_cast<unsigned char>(s[at]);
  }
  *len = size_t(n);
  return cp;
}

std::string MapCase(const std::string &s, bool upper) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n;
    int32_t cp = Decode(s, i, &n);
    // Bytes that are not valid UTF-8 are copied through unchanged; encoding their value would turn
    // one byte into a two-byte character.
    if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80)
      out += s[i];
    else if (upper && cp == 0xDF)
      out += Encode(cp);  // no capital sharp s in upper case
    else
      out += Encode(upper ? utf8proc_toupper(cp) : utf8proc_tolower(cp));
    i += n;
  }
  return out;
}

// Returns a byte offset, not a character index. A match spans exactly as many bytes as the needle,
// which lets callers continue at the offset plus needle.size().
size_t FindNoCase(const std::string &hay, const std::string &needle, size_t from) {
  if (needle.empty()) return from <= hay.size() ? from : std::string::npos;
  // Adding the needle's size to i, instead of subtracting it from the text's size, avoids unsigned
  // wraparound when the needle is longer than the text.
  for (size_t i = from; i + needle.size() <= hay.size(); ++i)
    if (CompareText(std::string_view(hay).substr(i, needle.size()), needle) == 0) return i;
  return std::string::npos;
}

// Shared by the functions that turn a value into text. Kinds outside the listed cases, Nil, arrays
// and objects among them, raise a type mismatch under the name given in fn.
Value Str(const Value &v, const char *fn) {
  switch (v.kind) {
    case Kind::Boolean:
    case Kind::Integer:
    case Kind::Single:
    case Kind::Double:
    case Kind::Color:
    case Kind::String:
      return Value::String(ToStr(v));
    default:
      Fault("TypeMismatchException",
            std::string(fn) + " needs a number, Boolean, Color or String, not " + Describe(v));
  }
}

// Lets the string functions hand the encoding of their input on to their result; a value that is
// not a String counts as UTF-8.
uint32_t EncodingOf(const Value &v) {
  return v.kind == Kind::String ? v.str().encoding : kEncodingUTF8;
}

// --- the functions -----------------------------------------------------------------------------

Value Print(Interp &in, std::span<Value> a) {
  std::string s = a.empty() ? "" : Str(a[0], "Print").bytes();
  s += '\n';
  // Writing by length keeps zero bytes inside the string from ending the output early.
  std::fwrite(s.data(), 1, s.size(), in.out);
  return {};
}

Value DebugLog(Interp &in, std::span<Value> a) {
  // Pushes out buffered Print output first, so that the two streams appear in program order when
  // they share a terminal.
  std::fflush(in.out);
  std::fprintf(stderr, "%s\n", Str(a[0], "DebugLog").bytes().c_str());
  return {};
}

Value StrFn(Interp &, std::span<Value> a) { return Str(a[0], "Str"); }
Value CStrFn(Interp &, std::span<Value> a) { return Str(a[0], "CStr"); }

Value Val(Interp &, std::span<Value> a) {
  const std::string &s = ArgString(a[0], "Val");
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // A prefix of &h, &b or &o in either case selects radix 16, 2 or 8. With another letter after
  // the ampersand, strtod below finds no number and gives 0.
  if (i + 1 < s.size() && s[i] == '&') {
    char b = char(std::tolower(static_cast<unsigned char>(s[i + 1])));
    int radix = b == 'h' ? 16 : b == 'b' ? 2 : b == 'o' ? 8 : 0;
    if (radix) {
      uint64_t v = 0;
      for (size_t k = i + 2; k < s.size(); ++k) {
        char c = char(std::tolower(static_cast<unsigned char>(s[k])));
        // Characters that are no digit at all become 99, which exceeds each radix and so ends the
        // number at that point.
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                                                            : 99;
        if (d >= radix) break;
        // Keeps the low 32 bits, so long input wraps instead of overflowing. For "&hFF" the value
        // goes 15, then 15 * 16 + 15 = 255.
        v = (v * uint64_t(radix) + uint64_t(d)) & 0xFFFFFFFFull;
      }
      // Reads the 32 bits as a signed integer: "&hFFFFFFFF" gives -1 and "&h7FFFFFFF" gives
      // 2147483647.
      return Value::Double(double(int32_t(uint32_t(v))));
    }
  }
  // strtod takes the longest numeric start and ignores the rest: "12abc" gives 12, and text
  // without a number gives 0.
  return Value::Double(std::strtod(s.c_str() + i, nullptr));
}

Value CDbl(Interp &in, std::span<Value> a) {
  // Numbers skip the text parser; the remaining kinds go to Val, where anything but a String
  // raises a type mismatch.
  if (a[0].isNumber()) return Value::Double(a[0].toDouble());
  return Val(in, a);
}

Value Hex(Interp &, std::span<Value> a) {
  char buf[16];
  // Negative numbers appear in two's complement, so -1 gives FFFFFFFF. That is at most eight
  // digits, well within the buffer.
  snprintf(buf, sizeof buf, "%X", uint32_t(ArgInteger(a[0], "Hex")));
  return Value::String(buf);
}

// Picks one element type that suits the arguments, then passes each argument through coerce to
// that type before storing it.
Value ArrayFn(Interp &in, std::span<Value> a) {
  auto *arr = new ArrayData;
  Value result = Value::Array(arr);
  VarType el;
  // The first argument sets the element kind, and a leading Nil stands for an object.
  el.kind = a[0].isNil() ? Kind::Object : a[0].kind;
  bool allNumbers = true, anyDouble = false, anySingle = false;
  for (auto &v : a) {
    if (!v.isNumber()) allNumbers = false;
    if (v.kind == Kind::Double) anyDouble = true;
    if (v.kind == Kind::Single) anySingle = true;
  }
  // Numbers widen to the broadest kind present, whatever their order: an Integer followed by a
  // Double makes an array of Double.
  if (allNumbers) el.kind = anyDouble ? Kind::Double : anySingle ? Kind::Single : Kind::Integer;
  if (el.kind == Kind::Object) {
    el.cls = in.classOf(a[0]);
    for (auto &v : a)
      if (!v.isNil()) {
        // Climbs from the first object's class until it covers this argument too, so two sibling
        // classes settle on their common parent. Without a common ancestor the class ends up null
        // and stays null.
        ClassInfo *c = in.classOf(v);
        while (el.cls && !(c && c->isA(el.cls))) el.cls = el.cls->super;
      }
  }
  if (el.kind == Kind::Array) Fault("TypeMismatchException", "Array cannot hold arrays");
  arr->element = el;
  for (auto &v : a) arr->items.push_back(in.coerce(v, el, {}, "Array element"));
  return result;
}

ArrayData *ArgArray(const Value &v, const char *what) {
  if (v.kind != Kind::Array) {
    // Nil gets its own exception class, so a program can tell a missing array from a value of the
    // wrong type.
    if (v.isNil()) Fault("NilObjectException", std::string(what) + " of a Nil array");
    Fault("TypeMismatchException", std::string(what) + " needs an array, not " + Describe(v));
  }
  return v.array();
}

Value UBound(Interp &, std::span<Value> a) {
  // The last valid index, counted from 0; an empty array gives -1, so a loop from 0 to UBound does
  // not run.
  return Value::Integer(int32_t(ArgArray(a[0], "UBound")->items.size()) - 1);
}

Value Len(Interp &, std::span<Value> a) {
  // Counts characters where LenB counts bytes: "é" in UTF-8 has Len 1 and LenB 2.
  return Value::Integer(int32_t(CharCount(ArgString(a[0], "Len"))));
}
Value LenB(Interp &, std::span<Value> a) {
  return Value::Integer(int32_t(ArgString(a[0], "LenB").size()));
}

Value Left(Interp &, std::span<Value> a) {
  const std::string &s = ArgString(a[0], "Left");
  int32_t n = ArgInteger(a[1], "Left");
  if (n <= 0) return Value::String("", EncodingOf(a[0]));
  // ByteOffset stops at the end of the string, so a count beyond the length returns the whole
  // text.
  return Value::String(s.substr(0, ByteOffset(s, size_t(n))), EncodingOf(a[0]));
}

Value Right(Interp &, std::span<Value> a) {
  const std::string &s = ArgString(a[0], "Right");
  int32_t n = ArgInteger(a[1], "Right");
  size_t count = CharCount(s);
  if (n <= 0) return Value::String("", EncodingOf(a[0]));
  // Returning early here also keeps count - n below from wrapping around as an unsigned value.
  if (size_t(n) >= count) return a[0];
  // Skips the characters in front: for "héllo" and 3, two of five are skipped, which is byte
  // offset 3, leaving "llo".
  return Value::String(s.substr(ByteOffset(s, count - size_t(n))), EncodingOf(a[0]));
}

Value Mid(Interp &, std::span<Value> a) {
  const std::string &s = ArgString(a[0], "Mid");
  int32_t start = ArgInteger(a[1], "Mid");
  // Positions start at 1, and smaller values are treated as 1. A start past the end gives an empty
  // string, because ByteOffset never exceeds the size that substr accepts.
  if (start < 1) start = 1;
  size_t from = ByteOffset(s, size_t(start - 1));
  if (a.size() < 3) return Value::String(s.substr(from), EncodingOf(a[0]));
  int32_t n = ArgInteger(a[2], "Mid");
  if (n <= 0) return Value::String("", EncodingOf(a[0]));
  // The length is counted from the start position, so it is measured on the remainder. For
  // "héllo", 2, 3 the remainder is "éllo", and three characters take four bytes, giving "éll".
  std::string rest = s.substr(from);
  return Value::String(rest.substr(0, ByteOffset(rest, size_t(n))), EncodingOf(a[0]));
}

Value InStr(Interp &, std::span<Value> a) {
  size_t base = 0;
  if (a.size() == 3) {
    int32_t start = ArgInteger(a[0], "InStr");
    base = start < 1 ? 0 : size_t(start - 1);
    // Drops the optional leading start position, so that the text and the search string sit at 0
    // and 1 in both call forms.
    a = a.subspan(1);
  }
  const std::string &s = ArgString(a[0], "InStr");
  const std::string &find = ArgString(a[1], "InStr");
  size_t from = ByteOffset(s, base);
  if (find.empty()) return Value::Integer(0);
  size_t at = FindNoCase(s, find, from);
  if (at == std::string::npos) return Value::Integer(0);
  // Turns the byte offset into a position counted from 1. Finding "l" in "héllo" matches at byte 3
  // with two characters before it, so the result is 3; 0 is left to mean not found.
  return Value::Integer(int32_t(CharCount(s.substr(0, at))) + 1);
}

Value Uppercase(Interp &, std::span<Value> a) {
  return Value::String(MapCase(ArgString(a[0], "Uppercase"), true), EncodingOf(a[0]));
}
Value Lowercase(Interp &, std::span<Value> a) {
  return Value::String(MapCase(ArgString(a[0], "Lowercase"), false), EncodingOf(a[0]));
}

Value Trim(Interp &, std::span<Value> a, bool left, bool right) {
  const std::string &s = ArgString(a[0], "Trim");
  // Both ends are byte offsets, and the right scan stops at b. A string of blanks therefore ends
  // with b equal to e and yields an empty result.
  size_t b = 0, e = s.size();
  if (left)
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  if (right)
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return Value::String(s.substr(b, e - b), EncodingOf(a[0]));
}
Value TrimFn(Interp &in, std::span<Value> a) { return Trim(in, a, true, true); }
Value LTrim(Interp &in, std::span<Value> a) { return Trim(in, a, true, false); }
Value RTrim(Interp &in, std::span<Value> a) { return Trim(in, a, false, true); }

Value ReplaceImpl(std::span<Value> a, bool all) {
  const std::string &s = ArgString(a[0], "Replace");
  const std::string &find = ArgString(a[1], "Replace");
  const std::string &with = ArgString(a[2], "Replace");
  // An empty search string would match at the same position without end in the loop below.
  if (find.empty()) return a[0];
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t at = FindNoCase(s, find, pos);
    if (at == std::string::npos) break;
    out += s.substr(pos, at - pos) + with;
    // Checked after each replacement, so a growing result is stopped while the loop runs.
    if (out.size() > kMaxStringBytes) Fault("OutOfMemoryException", "string longer than 256 MB");
    // Searching resumes after the match in the source text, so inserted text is not searched
    // again: replacing all "a" by "aa" in "aba" gives "aabaa".
    pos = at + find.size();
    if (!all) break;
  }
  out += s.substr(pos);
  return Value::String(out, EncodingOf(a[0]));
}
Value Replace(Interp &, std::span<Value> a) { return ReplaceImpl(a, false); }
Value ReplaceAll(Interp &, std::span<Value> a) { return ReplaceImpl(a, true); }

Value StrComp(Interp &, std::span<Value> a) {
  const std::string &x = ArgString(a[0], "StrComp"), &y = ArgString(a[1], "StrComp");
  int mode = a.size() > 2 ? ArgInteger(a[2], "StrComp") : 0;
  // Mode 0, the default, compares bytes exactly; any other mode uses CompareText.
  int c = mode == 0 ? x.compare(y) : CompareText(x, y);
  // Comparisons promise only the sign of their result, so it is reduced to -1, 0 or 1.
  return Value::Integer(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// Shared by Split, NthField and CountFields. A separator found n times gives n + 1 parts, empty
// ones included: "a,,b" gives "a", "" and "b". An empty separator splits into single characters.
std::vector<std::string> SplitText(const std::string &s, const std::string &sep) {
  std::vector<std::string> parts;
  if (sep.empty()) {
    for (size_t i = 0; i < s.size();) {
      size_t n = CharLen(s, i);
      parts.push_back(s.substr(i, n));
      i += n;
    }
    return parts;
  }
  size_t pos = 0;
  for (;;) {
    size_t at = FindNoCase(s, sep, pos);
    if (at == std::string::npos) break;
    parts.push_back(s.substr(pos, at - pos));
    pos = at + sep.size();
  }
  parts.push_back(s.substr(pos));
  return parts;
}

Value Split(Interp &, std::span<Value> a) {
  const std::string &s = ArgString(a[0], "Split");
  std::string sep = a.size() > 1 ? ArgString(a[1], "Split") : " ";
  auto *arr = new ArrayData;
  Value r = Value::Array(arr);
  arr->element.kind = Kind::String;
  // Empty text gives an empty array here, whereas SplitText with a non-empty separator would
  // return one empty part.
  if (s.empty()) return r;
  for (auto &p : SplitText(s, sep)) arr->items.push_back(Value::String(p, EncodingOf(a[0])));
  return r;
}

Value Join(Interp &, std::span<Value> a) {
  ArrayData *arr = ArgArray(a[0], "Join");
  std::string sep = a.size() > 1 ? ArgString(a[1], "Join") : " ";
  std::string out;
  for (size_t i = 0; i < arr->items.size(); ++i) {
    if (i) out += sep;
    // Elements are not converted, so an array holding anything but Strings raises a type mismatch.
    out += ArgString(arr->items[i], "Join");
    if (out.size() > kMaxStringBytes) Fault("OutOfMemoryException", "string longer than 256 MB");
  }
  return Value::String(out);
}

Value NthField(Interp &, std::span<Value> a) {
  auto parts = SplitText(ArgString(a[0], "NthField"), ArgString(a[1], "NthField"));
  int32_t n = ArgInteger(a[2], "NthField");
  // Fields count from 1. A number outside the range, or an empty separator, yields an empty string
  // and no exception.
  if (ArgString(a[1], "NthField").empty() || n < 1 || size_t(n) > parts.size())
    return Value::String("");
  return Value::String(parts[size_t(n - 1)], EncodingOf(a[0]));
}

Value CountFields(Interp &, std::span<Value> a) {
  const std::string &s = ArgString(a[0], "CountFields");
  // An empty separator means the text is one field, or none if it is empty. This bypasses
  // SplitText, which would count characters.
  if (ArgString(a[1], "CountFields").empty()) return Value::Integer(s.empty() ? 0 : 1);
  return Value::Integer(int32_t(SplitText(s, ArgString(a[1], "CountFields")).size()));
}

Value Chr(Interp &, std::span<Value> a) {
  int32_t cp = ArgInteger(a[0], "Chr");
  // Surrogates, 0xD800 to 0xDFFF, are refused along with values out of range because UTF-8 has no
  // valid form for them.
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    Fault("OutOfBoundsException", "Chr(" + std::to_string(cp) + ") is not a character code");
  return Value::String(Encode(cp));
}

Value Asc(Interp &, std::span<Value> a) {
  const std::string &s = ArgString(a[0], "Asc");
  if (s.empty()) return Value::Integer(0);
  size_t n;
  // For a byte that starts no valid sequence, Decode supplies the byte's own value.
  return Value::Integer(Decode(s, 0, &n));
}

Value ChrB(Interp &, std::span<Value> a) {
  int32_t b = ArgInteger(a[0], "ChrB");
  if (b < 0 || b > 255)
    Fault("OutOfBoundsException", "ChrB(" + std::to_string(b) + ") is not a byte");
  // The result is marked as having no encoding, since a lone byte above 127 is not valid UTF-8.
  return Value::String(std::string(1, char(b)), kEncodingNone);
}

Value AscB(Interp &, std::span<Value> a) {
  const std::string &s = ArgString(a[0], "AscB");
  return Value::Integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

// The C library's functions of <math.h> (addressable, unlike those of namespace std).
template <double (*F)(double)>
Value Math(Interp &, std::span<Value> a) {
  // The C function is a template argument, so each instantiation has the plain signature that the
  // table stores.
  return Value::Double(F(ArgDouble(a[0], "math function")));
}

Value Atan2(Interp &, std::span<Value> a) {
  return Value::Double(std::atan2(ArgDouble(a[0], "Atan2"), ArgDouble(a[1], "Atan2")));
}
Value Pow(Interp &, std::span<Value> a) {
  return Value::Double(std::pow(ArgDouble(a[0], "Pow"), ArgDouble(a[1], "Pow")));
}

Value MinMax(std::span<Value> a, bool max) {
  double r = ArgDouble(a[0], max ? "Max" : "Min");
  for (size_t i = 1; i < a.size(); ++i) {
    double v = ArgDouble(a[i], max ? "Max" : "Min");
    // The comparison is false for NaN, so a NaN in a later argument is passed over while one in
    // the first argument stays the result.
    r = max ? std::max(r, v) : std::min(r, v);
  }
  return Value::Double(r);
}
Value Min(Interp &, std::span<Value> a) { return MinMax(a, false); }
Value Max(Interp &, std::span<Value> a) { return MinMax(a, true); }

Value Sign(Interp &, std::span<Value> a) {
  double v = ArgDouble(a[0], "Sign");
  // Zero and NaN both give 0.
  return Value::Integer(v > 0 ? 1 : v < 0 ? -1 : 0);
}

Value Ticks(Interp &in, std::span<Value>) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  in.started)
                .count();
  // Sixtieths of a second since the interpreter's start time. Multiplying before dividing keeps
  // the fraction: 500000 microseconds give 30.
  return Value::Integer(int32_t(us * 60 / 1000000));
}

Value Microseconds(Interp &in, std::span<Value>) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  in.started)
                .count();
  return Value::Double(double(us));
}

// The program's command line: the program file, then the arguments after it.
Value Args(Interp &in, std::span<Value>) {
  auto *arr = new ArrayData;
  Value r = Value::Array(arr);
  arr->element.kind = Kind::String;
  for (auto &s : in.args) arr->items.push_back(Value::String(s));
  return r;
}

Value EndOfLine(Interp &, std::span<Value>) { return Value::String("\n"); }

// A pseudo-random Double in [0, 1); the same sequence on every run.
Value Rnd(Interp &in, std::span<Value>) {
  in.randomState = in.randomState * 6364136223846793005ull + 1442695040888963407ull;
  // Dropping 11 of 64 bits leaves 53, as many as a Double holds exactly. Dividing by 2 to the
  // power 53 then keeps the result below 1.
  return Value::Double(double(in.randomState >> 11) / 9007199254740992.0);
}

// The application object: the host's one instance of Application.
Value App(Interp &in, std::span<Value>) {
  // The object is created on the first call and kept in the interpreter, so later calls return the
  // same one.
  if (in.application.isNil()) {
    HostClass *cls = in.host.findClass("Application");
    if (!cls) Fault("RuntimeException", "this host has no Application class");
    in.application = in.host.newInstance(cls, {});
    in.classOf(in.application);
  }
  return in.application;
}

Value RGB(Interp &, std::span<Value> a) {
  auto part = [](const Value &v, const char *name) {
    int32_t x = ArgInteger(v, name);
    // Clamping keeps a component from spilling into its neighbour's bits: RGB(300, -5, 16) becomes
    // 0xFF0010.
    return uint32_t(std::clamp(x, 0, 255));
  };
  return Value::Color(part(a[0], "RGB") << 16 | part(a[1], "RGB") << 8 | part(a[2], "RGB"));
}

// Format(number, pattern): '0' a digit always shown, '#' a digit shown when significant, '.' the
// decimal point, ',' thousands separators, '%' a percentage, "\x" a literal character, and up
// to three sections separated by ';' (positive; negative; zero). Other characters are kept.
std::string FormatNumber(double v, const std::string &pattern) {
  std::vector<std::string> sections;
  {
    std::string cur;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == '\\' && i + 1 < pattern.size()) {
        // The backslash stays with its character, so an escaped semicolon does not split the
        // pattern and the later passes still see a literal.
        cur += pattern[i];
        cur += pattern[++i];
      } else if (pattern[i] == ';') {
        sections.push_back(cur);
        cur.clear();
      } else {
        cur += pattern[i];
      }
    }
    sections.push_back(cur);
  }
  // The first section serves whenever no more specific one exists: negatives need a second
  // section, zero a third.
  std::string sec = sections[0];
  bool negativeSection = false;
  if (v < 0 && sections.size() > 1) {
    sec = sections[1];
    negativeSection = true;
  } else if (v == 0 && sections.size() > 2) {
    sec = sections[2];
  }
  bool percent = sec.find('%') != std::string::npos;
  // Only the value changes here; the sign itself is copied with the literals below. With "0%",
  // 0.256 becomes 25.6 and prints as 26%.
  if (percent) v *= 100;
  int intMin = 0, fracMin = 0, fracMax = 0;
  bool seenPoint = false, thousands = false, anyDigit = false;
  for (size_t i = 0; i < sec.size(); ++i) {
    char c = sec[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '.')
      seenPoint = true;
    else if (c == ',' && !seenPoint)
      thousands = true;
    else if (c == '0' || c == '#') {
      anyDigit = true;
      if (seenPoint) {
        ++fracMax;
        // The last '0' after the point sets how many decimals must appear, so "0.0#" shows at
        // least one and at most two.
        if (c == '0') fracMin = fracMax;
      } else if (c == '0') {
        ++intMin;
      }
    }
  }
  // A section without digit placeholders is plain text: "0;-0;none" turns zero into "none".
  if (!anyDigit) return sec;
  double mag = std::fabs(v);
  // The largest Double has 309 integer digits, which leaves room for the point and 89 decimals.
  char buf[400];
  // Rounds to the most decimals allowed; optional trailing zeros are removed next. For 1234.5 and
  // "#,##0.00" this gives "1234.50", which ends as "1,234.50".
  snprintf(buf, sizeof buf, "%.*f", fracMax, mag);
  std::string digits = buf;
  std::string ip = digits, fp;
  if (auto dot = digits.find('.'); dot != std::string::npos) {
    ip = digits.substr(0, dot);
    fp = digits.substr(dot + 1);
  }
  while (int(fp.size()) > fracMin && !fp.empty() && fp.back() == '0') fp.pop_back();
  // Without a required integer digit the lone zero goes, so 0.5 under "#.##" shows as ".5".
  if (ip == "0" && intMin == 0) ip.clear();
  while (int(ip.size()) < intMin) ip = "0" + ip;
  // Inserts from the right so that the remaining indexes stay valid: 1234567 gets a comma at 4 and
  // then at 1, giving "1,234,567".
  if (thousands)
    for (int i = int(ip.size()) - 3; i > 0; i -= 3) ip.insert(size_t(i), ",");
  std::string number = ip;
  if (!fp.empty())
    number += "." + fp;
  else if (seenPoint && fracMin > 0)
    number += ".";
  // Under "#" alone, zero has lost all its digits by now, and one is put back.
  if (number.empty()) number = "0";
  // Lay the number into the section's literal characters.
  std::string out;
  bool placed = false;
  bool explicitSign = false;
  for (size_t i = 0; i < sec.size(); ++i) {
    char c = sec[i];
    if (c == '\\' && i + 1 < sec.size()) {
      out += sec[++i];
    } else if (c == '0' || c == '#' || c == '.' || c == ',') {
      // The complete number goes in at the first placeholder and the others vanish, so literals
      // between placeholders follow the number: 12 under "0 0" gives "12" and a space.
      if (!placed) out += number;
      placed = true;
    } else if (c == '+' || c == '-') {
      // Either sign character in the pattern suppresses the automatic minus below. '+' writes the
      // actual sign, while '-' shows only for negatives that have no section of their own.
      explicitSign = true;
      if (c == '+')
        out += v < 0 ? '-' : '+';
      else if (v < 0 && !negativeSection)
        out += '-';
    } else {
      out += c;
    }
  }
  // A value that rounds to zero loses its minus: -0.001 under "0.00" gives "0.00".
  bool nonZero = number.find_first_not_of("0.,") != std::string::npos;
  if (v < 0 && !negativeSection && !explicitSign && nonZero) out = "-" + out;
  return out;
}

Value Format(Interp &, std::span<Value> a) {
  return Value::String(FormatNumber(ArgDouble(a[0], "Format"), ArgString(a[1], "Format")));
}

VarType T(Kind k) {
  VarType t;
  t.kind = k;
  return t;
}

VarType StringArray() {
  VarType t;
  t.kind = Kind::String;
  t.array = true;
  return t;
}

// Argument limit for functions that take a list of any practical length.
constexpr int kMany = 1 << 20;

// Each row holds the name, least and most arguments, result type and function. Nil as the result
// type covers both functions that return nothing and Array and Split, which build their array type
// at run time.
const Builtin kBuiltins[] = {
    {"Print", 0, 1, T(Kind::Nil), Print},
    {"DebugLog", 1, 1, T(Kind::Nil), DebugLog},
    {"Str", 1, 1, T(Kind::String), StrFn},
    {"CStr", 1, 1, T(Kind::String), CStrFn},
    {"Val", 1, 1, T(Kind::Double), Val},
    {"CDbl", 1, 1, T(Kind::Double), CDbl},
    {"Hex", 1, 1, T(Kind::String), Hex},
    {"Format", 2, 2, T(Kind::String), Format},
    {"Array", 1, kMany, T(Kind::Nil), ArrayFn},
    {"UBound", 1, 1, T(Kind::Integer), UBound},
    {"Len", 1, 1, T(Kind::Integer), Len},
    {"LenB", 1, 1, T(Kind::Integer), LenB},
    {"Left", 2, 2, T(Kind::String), Left},
    {"Right", 2, 2, T(Kind::String), Right},
    {"Mid", 2, 3, T(Kind::String), Mid},
    {"InStr", 2, 3, T(Kind::Integer), InStr},
    {"Uppercase", 1, 1, T(Kind::String), Uppercase},
    {"Lowercase", 1, 1, T(Kind::String), Lowercase},
    {"Trim", 1, 1, T(Kind::String), TrimFn},
    {"LTrim", 1, 1, T(Kind::String), LTrim},
    {"RTrim", 1, 1, T(Kind::String), RTrim},
    {"Replace", 3, 3, T(Kind::String), Replace},
    {"ReplaceAll", 3, 3, T(Kind::String), ReplaceAll},
    {"StrComp", 2, 3, T(Kind::Integer), StrComp},
    {"Split", 1, 2, T(Kind::Nil), Split},
    {"Join", 1, 2, T(Kind::String), Join},
    {"NthField", 3, 3, T(Kind::String), NthField},
    {"CountFields", 2, 2, T(Kind::Integer), CountFields},
    {"Chr", 1, 1, T(Kind::String), Chr},
    {"Asc", 1, 1, T(Kind::Integer), Asc},
    {"ChrB", 1, 1, T(Kind::String), ChrB},
    {"AscB", 1, 1, T(Kind::Integer), AscB},
    {"Abs", 1, 1, T(Kind::Double), Math<::fabs>},
    {"Sqrt", 1, 1, T(Kind::Double), Math<::sqrt>},
    {"Sin", 1, 1, T(Kind::Double), Math<::sin>},
    {"Cos", 1, 1, T(Kind::Double), Math<::cos>},
    {"Tan", 1, 1, T(Kind::Double), Math<::tan>},
    {"Atan", 1, 1, T(Kind::Double), Math<::atan>},
    {"Asin", 1, 1, T(Kind::Double), Math<::asin>},
    {"Acos", 1, 1, T(Kind::Double), Math<::acos>},
    {"Exp", 1, 1, T(Kind::Double), Math<::exp>},
    {"Log", 1, 1, T(Kind::Double), Math<::log>},
    {"Floor", 1, 1, T(Kind::Double), Math<::floor>},
    {"Ceil", 1, 1, T(Kind::Double), Math<::ceil>},
    {"Round", 1, 1, T(Kind::Double), Math<::round>},
    {"Atan2", 2, 2, T(Kind::Double), Atan2},
    {"Pow", 2, 2, T(Kind::Double), Pow},
    {"Min", 2, kMany, T(Kind::Double), Min},
    {"Max", 2, kMany, T(Kind::Double), Max},
    {"Sign", 1, 1, T(Kind::Integer), Sign},
    {"Ticks", 0, 0, T(Kind::Integer), Ticks},
    {"Microseconds", 0, 0, T(Kind::Double), Microseconds},
    {"RGB", 3, 3, T(Kind::Color), RGB},
    {"Args", 0, 0, StringArray(), Args},
    {"App", 0, 0, T(Kind::Object), App},
    {"EndOfLine", 0, 0, T(Kind::String), EndOfLine},
    {"Rnd", 0, 0, T(Kind::Double), Rnd},
};

}  // namespace

const Builtin *FindBuiltin(std::string_view lowercaseName) {
  // Built once, on the first call. Keys are lower case, so the caller must pass the name that way;
  // an unknown name gives nullptr. The returned pointers refer to the static table and stay valid.
  static const std::unordered_map<std::string, const Builtin *> table = [] {
    std::unordered_map<std::string, const Builtin *> t;
    for (const Builtin &b : kBuiltins) t[Lower(b.name)] = &b;
    return t;
  }();
  auto it = table.find(std::string(lowercaseName));
  return it == table.end() ? nullptr : it->second;
}

// Accepts the three numeric kinds handled below and drops the fraction towards zero, so 2.9 gives
// 2 and -2.9 gives -2.
int32_t ArgInteger(const Value &v, const char *what) {
  if (v.kind == Kind::Integer) return v.i;
  if (v.kind == Kind::Single || v.kind == Kind::Double) {
    double d = v.toDouble();
    if (std::isnan(d)) return 0;
    // Converting a Double outside the int32_t range is undefined in C++, so such values are pinned
    // to the nearest limit first. NaN fails both comparisons and is handled before this.
    return d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : int32_t(d);
  }
  Fault("TypeMismatchException", std::string(what) + " needs a number, not " + Describe(v));
}

double ArgDouble(const Value &v, const char *what) {
  if (v.isNumber()) return v.toDouble();
  Fault("TypeMismatchException", std::string(what) + " needs a number, not " + Describe(v));
}

// Returns a reference to the string held by the value, with no conversion from other kinds. It
// must not be used after that value is gone.
const std::string &ArgString(const Value &v, const char *what) {
  if (v.kind == Kind::String) return v.bytes();
  Fault("TypeMismatchException", std::string(what) + " needs a String, not " + Describe(v));
}

}  // namespace qorbasic
