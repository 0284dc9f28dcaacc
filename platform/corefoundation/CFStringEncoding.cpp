// Conversions between the UTF-16 text of CFStrings and the encodings this platform knows: the
// Unicode forms, coded here, and single-byte encodings, whose tables are read once from iconv.
#include <iconv.h>

#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "corefoundation/CFInternal.h"

namespace qor::text {
namespace {

constexpr char32_t kNoChar = 0xFFFFFFFF;
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

enum class Form { Unknown, UTF8, UTF16, UTF32, SingleByte };

struct SingleByteTable {
  std::array<char32_t, 256> toUnicode;
  std::unordered_map<char16_t, UInt8> fromUnicode;
};

struct EncodingInfo {
  Form form = Form::Unknown;
  bool bigEndian = false;
  bool byteOrderMark = false;  // the unmarked UTF-16/32: a mark is read and written
  const SingleByteTable *table = nullptr;
};

// Decodes each byte on its own; bytes iconv refuses stay unmapped.
std::unique_ptr<SingleByteTable> ReadTable(const char *iconvName) {
  iconv_t cd = iconv_open("UTF-32LE", iconvName);
  if (cd == (iconv_t)-1) return nullptr;
  auto table = std::make_unique<SingleByteTable>();
  for (unsigned b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    UInt8 out[8];
    char *inp = &in, *outp = reinterpret_cast<char *>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char32_t c = kNoChar;
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != (size_t)-1 && sizeof out - outLeft == 4) {
      c = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
      if (c > 0xFFFF) c = kNoChar;
    }
    table->toUnicode[b] = c;
    if (c != kNoChar) table->fromUnicode.emplace(static_cast<char16_t>(c), b);
  }
  iconv_close(cd);
  return table;
}

std::unique_ptr<SingleByteTable> ASCIITable() {
  auto table = std::make_unique<SingleByteTable>();
  for (unsigned b = 0; b < 256; ++b) {
    table->toUnicode[b] = b < 0x80 ? b : kNoChar;
    if (b < 0x80) table->fromUnicode.emplace(static_cast<char16_t>(b), b);
  }
  return table;
}

const SingleByteTable *TableFor(CFStringEncoding encoding) {
  // Never destroyed: strings may be converted from static destructors of other libraries.
  static auto &tables = *new std::unordered_map<CFStringEncoding, std::unique_ptr<SingleByteTable>>;
  auto found = tables.find(encoding);
  if (found != tables.end()) return found->second.get();
  std::unique_ptr<SingleByteTable> table;
  switch (encoding) {
    case kCFStringEncodingASCII:
      table = ASCIITable();
      break;
    case kCFStringEncodingMacRoman:
      table = ReadTable("MACINTOSH");
      // The Apple logo, which iconv puts elsewhere in the private use area.
      if (table && table->toUnicode[0xF0] != kNoChar) {
        table->fromUnicode.erase(static_cast<char16_t>(table->toUnicode[0xF0]));
        table->toUnicode[0xF0] = 0xF8FF;
        table->fromUnicode[0xF8FF] = 0xF0;
      }
      break;
    case kCFStringEncodingWindowsLatin1:
      table = ReadTable("CP1252");
      break;
    case kCFStringEncodingISOLatin1:
      table = ReadTable("ISO-8859-1");
      break;
    default:
      return nullptr;
  }
  return (tables[encoding] = std::move(table)).get();
}

EncodingInfo Info(CFStringEncoding encoding) {
  EncodingInfo info;
  switch (encoding) {
    case kCFStringEncodingUTF8:
      info.form = Form::UTF8;
      break;
    case kCFStringEncodingUTF16:
      info = {Form::UTF16, !kLittleEndianHost, true, nullptr};
      break;
    case kCFStringEncodingUTF16BE:
      info = {Form::UTF16, true, false, nullptr};
      break;
    case kCFStringEncodingUTF16LE:
      info = {Form::UTF16, false, false, nullptr};
      break;
    case kCFStringEncodingUTF32:
      info = {Form::UTF32, !kLittleEndianHost, true, nullptr};
      break;
    case kCFStringEncodingUTF32BE:
      info = {Form::UTF32, true, false, nullptr};
      break;
    case kCFStringEncodingUTF32LE:
      info = {Form::UTF32, false, false, nullptr};
      break;
    default:
      if ((info.table = TableFor(encoding))) info.form = Form::SingleByte;
      break;
  }
  return info;
}

bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendCodePoint(std::u16string &out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// utf8-char = one of the shortest forms of a scalar value (no surrogates, nothing past 10FFFF)
bool DecodeUTF8(const UInt8 *p, size_t n, std::u16string &out) {
  size_t i = 0;
  while (i < n) {
    UInt8 b = p[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    int extra;
    char32_t c, min;
    if ((b & 0xE0) == 0xC0)
      extra = 1, c = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0)
      extra = 2, c = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0)
      extra = 3, c = b & 0x07, min = 0x10000;
    else
      return false;
    if (n - i <= static_cast<size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      UInt8 t = p[i + k];
      if ((t & 0xC0) != 0x80) return false;
      c = c << 6 | (t & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    AppendCodePoint(out, c);
    i += extra + 1;
  }
  return true;
}

uint32_t ReadUnit(const UInt8 *p, int size, bool bigEndian) {
  uint32_t v = 0;
  for (int k = 0; k < size; ++k)
    v |= static_cast<uint32_t>(p[bigEndian ? size - 1 - k : k]) << (8 * k);
  return v;
}

void WriteUnit(UInt8 *p, uint32_t v, int size, bool bigEndian) {
  for (int k = 0; k < size; ++k) p[bigEndian ? size - 1 - k : k] = static_cast<UInt8>(v >> (8 * k));
}

// A leading mark decides the byte order of the unmarked forms and is dropped.
size_t ReadByteOrderMark(const UInt8 *p, size_t n, int size, EncodingInfo &info) {
  if (!info.byteOrderMark || n < static_cast<size_t>(size)) return 0;
  if (ReadUnit(p, size, true) == 0xFEFF) return info.bigEndian = true, size;
  if (ReadUnit(p, size, false) == 0xFEFF) return info.bigEndian = false, size;
  return 0;
}

// Bytes one character (or surrogate pair) takes; 0 when it cannot be represented.
int EncodedUnit(const EncodingInfo &info, const char16_t *u, CFIndex left, UInt8 *out,
                int &consumed) {
  consumed = 1;
  char32_t c = u[0];
  if (IsHigh(c) && left > 1 && IsLow(u[1])) {
    c = 0x10000 + ((c - 0xD800) << 10) + (u[1] - 0xDC00);
    consumed = 2;
  }
  bool lone = IsHigh(c) || IsLow(c);
  switch (info.form) {
    case Form::UTF16:
      // UTF-16 carries any code unit, paired or not, as the string holds it.
      WriteUnit(out, u[0], 2, info.bigEndian);
      if (consumed == 2) WriteUnit(out + 2, u[1], 2, info.bigEndian);
      return 2 * consumed;
    case Form::UTF32:
      if (lone) return 0;
      WriteUnit(out, c, 4, info.bigEndian);
      return 4;
    case Form::UTF8:
      if (lone) return 0;
      if (c < 0x80) return out[0] = static_cast<UInt8>(c), 1;
      if (c < 0x800) {
        out[0] = static_cast<UInt8>(0xC0 | c >> 6);
        out[1] = static_cast<UInt8>(0x80 | (c & 0x3F));
        return 2;
      }
      if (c < 0x10000) {
        out[0] = static_cast<UInt8>(0xE0 | c >> 12);
        out[1] = static_cast<UInt8>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<UInt8>(0x80 | (c & 0x3F));
        return 3;
      }
      out[0] = static_cast<UInt8>(0xF0 | c >> 18);
      out[1] = static_cast<UInt8>(0x80 | (c >> 12 & 0x3F));
      out[2] = static_cast<UInt8>(0x80 | (c >> 6 & 0x3F));
      out[3] = static_cast<UInt8>(0x80 | (c & 0x3F));
      return 4;
    case Form::SingleByte: {
      if (c > 0xFFFF) return 0;
      auto found = info.table->fromUnicode.find(static_cast<char16_t>(c));
      if (found == info.table->fromUnicode.end()) return 0;
      out[0] = found->second;
      return 1;
    }
    case Form::Unknown:
      break;
  }
  return 0;
}

}  // namespace

bool Known(CFStringEncoding encoding) { return Info(encoding).form != Form::Unknown; }

int UnitSize(CFStringEncoding encoding) {
  switch (Info(encoding).form) {
    case Form::UTF16:
      return 2;
    case Form::UTF32:
      return 4;
    default:
      return 1;
  }
}

CFIndex MaximumSize(CFIndex length, CFStringEncoding encoding) {
  if (length < 0) return kCFNotFound;
  CFIndex per;
  switch (Info(encoding).form) {
    case Form::UTF8:
      per = 3;
      break;  // a surrogate pair (2 units) takes 4 bytes
    case Form::UTF16:
      per = 2;
      break;
    case Form::UTF32:
      per = 4;
      break;
    case Form::SingleByte:
      per = 1;
      break;
    default:
      return kCFNotFound;
  }
  if (length > (static_cast<CFIndex>(1) << 60)) return kCFNotFound;
  return length * per;
}

bool Decode(const UInt8 *bytes, size_t length, CFStringEncoding encoding, bool external,
            std::u16string &out) {
  out.clear();
  EncodingInfo info = Info(encoding);
  if (length && !bytes) return false;
  switch (info.form) {
    case Form::UTF8:
      if (external && length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
        bytes += 3, length -= 3;
      return DecodeUTF8(bytes, length, out);
    case Form::UTF16: {
      size_t start = ReadByteOrderMark(bytes, length, 2, info);
      if ((length - start) % 2) return false;
      out.reserve((length - start) / 2);
      for (size_t i = start; i < length; i += 2)
        out += static_cast<char16_t>(ReadUnit(bytes + i, 2, info.bigEndian));
      // Bytes in UTF-16 are text only when every surrogate has its other half.
      for (size_t i = 0; i < out.size(); ++i) {
        if (IsHigh(out[i]) && i + 1 < out.size() && IsLow(out[i + 1]))
          ++i;
        else if (IsHigh(out[i]) || IsLow(out[i]))
          return false;
      }
      return true;
    }
    case Form::UTF32: {
      size_t start = ReadByteOrderMark(bytes, length, 4, info);
      if ((length - start) % 4) return false;
      for (size_t i = start; i < length; i += 4) {
        char32_t c = ReadUnit(bytes + i, 4, info.bigEndian);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        AppendCodePoint(out, c);
      }
      return true;
    }
    case Form::SingleByte:
      out.reserve(length);
      for (size_t i = 0; i < length; ++i) {
        char32_t c = info.table->toUnicode[bytes[i]];
        if (c == kNoChar) return false;
        out += static_cast<char16_t>(c);
      }
      return true;
    case Form::Unknown:
      break;
  }
  return false;
}

CFIndex Encode(const char16_t *units, CFIndex count, CFStringEncoding encoding, UInt8 lossByte,
               bool external, UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen) {
  if (usedBufLen) *usedBufLen = 0;
  EncodingInfo info = Info(encoding);
  if (info.form == Form::Unknown) return 0;
  if (buffer && maxBufLen < 0) return 0;
  CFIndex used = 0, converted = 0;
  if (external && info.byteOrderMark) {
    int size = info.form == Form::UTF16 ? 2 : 4;
    if (buffer) {
      if (maxBufLen < size) return 0;
      WriteUnit(buffer, 0xFEFF, size, info.bigEndian);
    }
    used = size;
  }
  while (converted < count) {
    UInt8 encoded[8];
    int consumed;
    int size = EncodedUnit(info, units + converted, count - converted, encoded, consumed);
    if (size == 0) {
      if (lossByte == 0) break;
      encoded[0] = lossByte;
      size = 1;
    }
    if (buffer) {
      if (size > maxBufLen - used) break;
      std::memcpy(buffer + used, encoded, size);
    }
    used += size;
    converted += consumed;
  }
  if (usedBufLen) *usedBufLen = used;
  return converted;
}

std::string ToUTF8Lossy(const std::u16string &units) {
  std::string out;
  out.reserve(units.size());
  EncodingInfo info = Info(kCFStringEncodingUTF8);
  CFIndex n = static_cast<CFIndex>(units.size());
  for (CFIndex i = 0; i < n;) {
    UInt8 encoded[8];
    int consumed;
    int size = EncodedUnit(info, units.data() + i, n - i, encoded, consumed);
    if (size == 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(reinterpret_cast<char *>(encoded), size);
    i += consumed;
  }
  return out;
}

bool FromUTF8(const char *bytes, size_t length, std::u16string &out) {
  out.clear();
  return DecodeUTF8(reinterpret_cast<const UInt8 *>(bytes), length, out);
}

bool ToUTF8(const std::u16string &units, std::string &out) {
  CFIndex n = static_cast<CFIndex>(units.size()), used = 0;
  out.assign(static_cast<size_t>(n) * 3, '\0');
  CFIndex converted = Encode(units.data(), n, kCFStringEncodingUTF8, 0, false,
                             reinterpret_cast<UInt8 *>(out.data()), n * 3, &used);
  out.resize(used);
  return converted == n;
}

}  // namespace qor::text
