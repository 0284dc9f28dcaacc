// Splits program text into tokens. Keywords and names are case-insensitive; a line ends a
// statement unless it ends with " _"; ':' also ends a statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Diagnostics.h"

namespace qorbasic {

enum class Tok : uint8_t {
  End,
  Newline,
  Name,
  IntegerLit,
  DoubleLit,
  StringLit,
  ColorLit,
  Plus,
  Minus,
  Star,
  Slash,
  Backslash,
  Caret,
  Ampersand,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  LParen,
  RParen,
  Comma,
  Dot,
  // keywords
  KwAnd,
  KwAs,
  KwByRef,
  KwByVal,
  KwCall,
  KwCase,
  KwCatch,
  KwClass,
  KwConst,
  KwContinue,
  KwDim,
  KwDo,
  KwDownTo,
  KwEach,
  KwElse,
  KwElseIf,
  KwEnd,
  KwExit,
  KwFalse,
  KwFinally,
  KwFor,
  KwFunction,
  KwIf,
  KwIn,
  KwInherits,
  KwIs,
  KwIsA,
  KwLoop,
  KwMe,
  KwMod,
  KwNew,
  KwNext,
  KwNil,
  KwNot,
  KwOr,
  KwPrivate,
  KwProtected,
  KwPublic,
  KwRaise,
  KwRedim,
  KwReturn,
  KwSelect,
  KwSelf,
  KwStep,
  KwSub,
  KwSuper,
  KwThen,
  KwTo,
  KwTrue,
  KwTry,
  KwUntil,
  KwWend,
  KwWhile,
  KwXor,
};

struct Token {
  Tok kind = Tok::End;
  SourceLoc loc;
  std::string text;  // names: as written; strings: the contents
  int64_t integer = 0;
  double number = 0;
};

const char *TokName(Tok kind);

// Appends a diagnostic for every malformed token and carries on.
std::vector<Token> Lex(const std::string &source, int fileId, Diagnostics &diags);

}  // namespace qorbasic
