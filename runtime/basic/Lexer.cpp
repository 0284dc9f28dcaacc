/*
 * Turns source text into a token vector in a single left-to-right pass that keeps going after
 * malformed input. Lex builds a scanner over the text and runs it; each step looks at the
 * character at the shared read position, hands names, numbers, strings and '&' forms to their own
 * readers, and matches the rest against a punctuation table. Readers advance the position, append
 * through push, and may then fill in the value of the token just appended. Errors go to the
 * diagnostics object while scanning continues. TokName works the other way, from token kind to
 * message text, and shares the keyword table.
 */
#include "Lexer.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "Value.h"

namespace qorbasic {

namespace {

// Keys are lower case, so a word must be lowered before lookup. The table is built on the first
// call and then shared.
const std::unordered_map<std::string, Tok> &Keywords() {
  static const std::unordered_map<std::string, Tok> table = {
      {"and", Tok::KwAnd},
      {"as", Tok::KwAs},
      {"byref", Tok::KwByRef},
      {"byval", Tok::KwByVal},
      {"call", Tok::KwCall},
      {"case", Tok::KwCase},
      {"catch", Tok::KwCatch},
      {"class", Tok::KwClass},
      {"const", Tok::KwConst},
      {"continue", Tok::KwContinue},
      {"dim", Tok::KwDim},
      {"do", Tok::KwDo},
      {"downto", Tok::KwDownTo},
      {"each", Tok::KwEach},
      {"else", Tok::KwElse},
      {"elseif", Tok::KwElseIf},
      {"end", Tok::KwEnd},
      {"exit", Tok::KwExit},
      {"false", Tok::KwFalse},
      {"finally", Tok::KwFinally},
      {"for", Tok::KwFor},
      {"function", Tok::KwFunction},
      {"if", Tok::KwIf},
      {"in", Tok::KwIn},
      {"inherits", Tok::KwInherits},
      {"is", Tok::KwIs},
      {"isa", Tok::KwIsA},
      {"loop", Tok::KwLoop},
      {"me", Tok::KwMe},
      {"mod", Tok::KwMod},
      {"new", Tok::KwNew},
      {"next", Tok::KwNext},
      {"nil", Tok::KwNil},
      {"not", Tok::KwNot},
      {"or", Tok::KwOr},
      {"private", Tok::KwPrivate},
      {"protected", Tok::KwProtected},
      {"public", Tok::KwPublic},
      {"raise", Tok::KwRaise},
      {"redim", Tok::KwRedim},
      {"return", Tok::KwReturn},
      {"select", Tok::KwSelect},
      {"self", Tok::KwSelf},
      {"step", Tok::KwStep},
      {"sub", Tok::KwSub},
      {"super", Tok::KwSuper},
      {"then", Tok::KwThen},
      {"to", Tok::KwTo},
      {"true", Tok::KwTrue},
      {"try", Tok::KwTry},
      {"until", Tok::KwUntil},
      {"wend", Tok::KwWend},
      {"while", Tok::KwWhile},
      {"xor", Tok::KwXor},
  };
  return table;
}

// The casts matter: passing a negative char to the ctype functions is undefined. In the C locale
// bytes above 127 are not letters, so outside strings and comments each one ends up as an
// unexpected character.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The operators and separators, each longer one before its own first character.
constexpr std::pair<const char *, Tok> kPunctuation[] = {
    {":", Tok::Newline},   {"+", Tok::Plus},       {"-", Tok::Minus}, {"*", Tok::Star},
    {"/", Tok::Slash},     {"\\", Tok::Backslash}, {"^", Tok::Caret}, {"=", Tok::Equal},
    {"(", Tok::LParen},    {")", Tok::RParen},     {",", Tok::Comma}, {".", Tok::Dot},
    {"<>", Tok::NotEqual}, {"<=", Tok::LessEqual}, {"<", Tok::Less},  {">=", Tok::GreaterEqual},
    {">", Tok::Greater},
};

// Good for one run, since run() moves the tokens out. It holds references to the source and the
// diagnostics, which must outlive it.
class Lexer {
 public:
  Lexer(const std::string &src, int file, Diagnostics &diags)
      : src_(src), file_(file), diags_(diags) {}

  std::vector<Token> run() {
    while (pos_ < src_.size()) step();
    // Closes a last statement that has no line break after it; push drops it when a separator is
    // already there. Empty source therefore yields just End.
    push(Tok::Newline, here());
    push(Tok::End, here());
    return std::move(out_);
  }

 private:
  const std::string &src_;
  int file_;
  Diagnostics &diags_;
  size_t pos_ = 0;
  int line_ = 1;
  // Offset of the current line's first character; columns are counted from it in bytes, starting
  // at 1.
  size_t lineStart_ = 0;
  std::vector<Token> out_;

  SourceLoc here() const { return {file_, line_, int(pos_ - lineStart_) + 1}; }
  // Gives '\0' past the end, which no digit or name test accepts, so lookahead needs no bounds
  // check.
  char peek(size_t ahead = 0) const {
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
  }
  // Only a Newline can be dropped, so after pushing any other kind out_.back() is that token; the
  // literal readers rely on this to set its value.
  void push(Tok kind, SourceLoc loc, std::string text = {}) {
    // Blank lines and repeated separators carry no meaning; keep one.
    if (kind == Tok::Newline && (out_.empty() || out_.back().kind == Tok::Newline)) return;
    Token t;
    t.kind = kind;
    t.loc = loc;
    t.text = std::move(text);
    out_.push_back(std::move(t));
  }
  // Call only with pos_ on a '\n'; it keeps line_ and lineStart_ in step with the position.
  void newline() {
    ++pos_;
    ++line_;
    lineStart_ = pos_;
  }
  // Stops on the '\n' without consuming it, so a statement followed by a comment still gets its
  // Newline.
  void skipToLineEnd() {
    while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
  }

  // Every path consumes at least one character, which is what ends the loop in run(). The order of
  // the tests matters: "//" must be seen before '/' as an operator, and a continuation before '_'
  // as the start of a name.
  void step() {
    char c = src_[pos_];
    SourceLoc loc = here();
    if (c == '\n') {
      push(Tok::Newline, loc);
      newline();
      return;
    }
    // '\r' counts as a blank, so a CRLF line end gives one Newline.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
      ++pos_;
      return;
    }
    if (c == '\'' || (c == '/' && peek(1) == '/')) {
      skipToLineEnd();
      return;
    }
    if (c == '_' && !IsNameChar(peek(1))) {
      // Continuation: "_" then only blanks or a comment up to the end of the line.
      size_t p = pos_ + 1;
      while (p < src_.size() && (src_[p] == ' ' || src_[p] == '\t' || src_[p] == '\r')) ++p;
      if (p < src_.size() &&
          (src_[p] == '\'' || (src_[p] == '/' && p + 1 < src_.size() && src_[p + 1] == '/')))
        while (p < src_.size() && src_[p] != '\n') ++p;
      // The line break is consumed without a Newline token, joining the next line to this
      // statement. If anything else follows, pos_ has not moved and '_' is read as a name.
      if (p >= src_.size() || src_[p] == '\n') {
        pos_ = p;
        if (pos_ < src_.size()) newline();
        return;
      }
    }
    if (IsNameStart(c)) return name(loc);
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))))
      return number(loc);
    if (c == '"') return string(loc);
    if (c == '&') return ampersand(loc);
    // The first match wins, so "<=" has to be tried before "<". compare() clamps at the end of the
    // source, so a two-character operator cannot read past it.
    for (auto [text, kind] : kPunctuation)
      if (src_.compare(pos_, std::strlen(text), text) == 0) {
        pos_ += std::strlen(text);
        push(kind, loc);
        return;
      }
    // The character is skipped without a token. Unprintable bytes are shown in hex, for example
    // \x07.
    ++pos_;
    std::string shown =
        std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : "\\x" + [&] {
          char buf[8];
          snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(c));
          return std::string(buf);
        }();
    diags_.error(loc, "unexpected character '" + shown + "'", true);
  }

  void name(SourceLoc loc) {
    size_t start = pos_;
    while (pos_ < src_.size() && IsNameChar(src_[pos_])) ++pos_;
    std::string text = src_.substr(start, pos_ - start);
    std::string key = Lower(text);
    // Tested on the whole word, so "remark" is still a name.
    if (key == "rem") {
      skipToLineEnd();
      return;
    }
    // Context plays no part: "End" after a dot is also KwEnd, with its spelling kept in text.
    auto it = Keywords().find(key);
    if (it != Keywords().end()) {
      push(it->second, loc, text);
      return;
    }
    push(Tok::Name, loc, text);
  }

  void number(SourceLoc loc) {
    size_t start = pos_;
    bool isDouble = false;
    while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
    // A dot belongs to the number if a digit follows ("2.5") or if no name does ("2."). In "2.abs"
    // it is left to become a Dot token.
    if (peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))) {
      isDouble = true;
      ++pos_;
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
    } else if (peek() == '.' && !IsNameStart(peek(1))) {
      isDouble = true;  // "2." is a double
      ++pos_;
    }
    // An exponent needs a digit, after an optional sign. In "3e" the 'e' stays unread and is
    // reported below as a name run into the number.
    if ((peek() == 'e' || peek() == 'E') && (std::isdigit(static_cast<unsigned char>(peek(1))) ||
                                             ((peek(1) == '+' || peek(1) == '-') &&
                                              std::isdigit(static_cast<unsigned char>(peek(2)))))) {
      isDouble = true;
      pos_ += 2;
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
    }
    std::string text = src_.substr(start, pos_ - start);
    double value = std::strtod(text.c_str(), nullptr);
    // Comparing as a double first means strtoll only sees values that fit: 2147483647 is an
    // integer, 2147483648 a double. A minus sign is a separate token and does not alter this.
    if (!isDouble && value <= 2147483647.0) {
      push(Tok::IntegerLit, loc, text);
      out_.back().integer = std::strtoll(text.c_str(), nullptr, 10);
    } else {
      // Integer literals too large for 32 bits are doubles.
      push(Tok::DoubleLit, loc, text);
      out_.back().number = value;
    }
    if (IsNameStart(peek())) diags_.error(here(), "a number must not run into a name", true);
  }

  // A doubled quote stands for one quote, so "a""b" holds a"b. An unclosed string is still pushed
  // with what was read, and its line break is left for step().
  void string(SourceLoc loc) {
    ++pos_;
    std::string text;
    for (;;) {
      if (pos_ >= src_.size() || src_[pos_] == '\n') {
        diags_.error(loc, "string not closed before the end of the line", true);
        break;
      }
      char c = src_[pos_++];
      if (c == '"') {
        if (peek() == '"') {
          text += '"';
          ++pos_;
          continue;
        }
        break;
      }
      text += c;
    }
    push(Tok::StringLit, loc, std::move(text));
  }

  // &hFF, &b101, &o17, &cRRGGBB, or the concatenation operator.
  void ampersand(SourceLoc loc) {
    char base = static_cast<char>(std::tolower(static_cast<unsigned char>(peek(1))));
    int radix = base == 'h' ? 16 : base == 'b' ? 2 : base == 'o' ? 8 : base == 'c' ? 16 : 0;
    // Without a prefix letter and a hex digit directly after it, '&' is the operator, as in "a &
    // b".
    if (radix == 0 || !std::isxdigit(static_cast<unsigned char>(peek(2)))) {
      ++pos_;
      push(Tok::Ampersand, loc);
      return;
    }
    pos_ += 2;
    size_t start = pos_;
    while (std::isxdigit(static_cast<unsigned char>(peek()))) ++pos_;
    std::string digits = src_.substr(start, pos_ - start);
    uint64_t value = 0;
    bool bad = false;
    for (char d : digits) {
      int v = std::isdigit(static_cast<unsigned char>(d))
                  ? d - '0'
                  : std::tolower(static_cast<unsigned char>(d)) - 'a' + 10;
      // bad stays set once raised. The first value over 32 bits still fits in 64, so the test
      // catches it, and later wrapping cannot hide it.
      if (v >= radix) bad = true;
      value = value * radix + v;
      if (value > 0xFFFFFFFFull) bad = true;
    }
    // A malformed literal still pushes its token before the error. With eight digits the last two
    // go: &c11223380 gives 0x112233.
    if (base == 'c') {
      if (digits.size() != 6 && digits.size() != 8) bad = true;
      push(Tok::ColorLit, loc, digits);
      // Only the RGB part is kept; an alpha byte (8 digits) is dropped.
      out_.back().integer =
          int64_t(digits.size() == 8 ? (value >> 8) & 0xFFFFFF : value & 0xFFFFFF);
    } else {
      push(Tok::IntegerLit, loc, digits);
      // Hex literals are 32-bit patterns: &hFFFFFFFF is -1.
      out_.back().integer = int32_t(uint32_t(value));
    }
    if (bad) diags_.error(loc, "malformed literal '&" + std::string(1, base) + digits + "'", true);
  }
};

}  // namespace

// The tokens other than keywords, as messages name them.
constexpr EnumName<Tok> kTokNames[] = {
    {Tok::End, "end of file"},  {Tok::Newline, "end of line"},
    {Tok::Name, "name"},        {Tok::IntegerLit, "number"},
    {Tok::DoubleLit, "number"}, {Tok::StringLit, "string"},
    {Tok::ColorLit, "colour"},  {Tok::Plus, "'+'"},
    {Tok::Minus, "'-'"},        {Tok::Star, "'*'"},
    {Tok::Slash, "'/'"},        {Tok::Backslash, "'\\'"},
    {Tok::Caret, "'^'"},        {Tok::Ampersand, "'&'"},
    {Tok::Equal, "'='"},        {Tok::NotEqual, "'<>'"},
    {Tok::Less, "'<'"},         {Tok::Greater, "'>'"},
    {Tok::LessEqual, "'<='"},   {Tok::GreaterEqual, "'>='"},
    {Tok::LParen, "'('"},       {Tok::RParen, "')'"},
    {Tok::Comma, "','"},        {Tok::Dot, "'.'"},
};
// TokName indexes this table by the enum value, so its entries must follow Tok's order from End to
// Dot.
static_assert(NamedInOrder(kTokNames, Tok::Dot));

// Keyword names are built in a per-thread buffer, so the pointer holds only until the next keyword
// lookup on that thread; copy it before naming a second one.
const char *TokName(Tok kind) {
  if (size_t(kind) < std::size(kTokNames)) return kTokNames[size_t(kind)].name;
  for (auto &[word, tok] : Keywords())
    if (tok == kind) {
      static thread_local std::string buf;
      buf = "'" + word + "'";
      return buf.c_str();
    }
  return "token";
}

// The result always ends with End, even after errors, so callers must check diags to learn whether
// the text was well formed.
std::vector<Token> Lex(const std::string &source, int fileId, Diagnostics &diags) {
  return Lexer(source, fileId, diags).run();
}

}  // namespace qorbasic
