// URLs are kept as their (ASCII, %-escaped) string and an optional base. The parts are found
// afresh from the string when needed, as the generic syntax gives them:
//   URL = [scheme ":"] ["//" authority] path ["?" query] ["#" fragment]
#include <unistd.h>

#include <climits>
#include <cstring>

#include "corefoundation/CFInternal.h"
#include "corefoundation/Holders.h"

namespace qor {
namespace {

// Members are initialised in the order of their declaration, so heldBase has to stay before base,
// and text before heldString and string. The text is widened to UTF-16 byte by byte, which is
// right only for ASCII; WellFormed and EscapePath see to that.
struct URLObject : RefObject {
  static constexpr CFTypeID kType = kTypeURL;
  URLObject(std::string text, CFURLRef base)
      : RefObject(kType),
        text(std::move(text)),
        heldBase(HeldRef::Of(base)),
        base(heldBase.get()),
        heldString(
            HeldRef::InPlaceOf(NewString(std::u16string(this->text.begin(), this->text.end())))),
        string(heldString.get()) {}
  bool equals(const RefObject &other) const override {
    auto &o = static_cast<const URLObject &>(other);
    return text == o.text && (base == o.base || CFEqual(base, o.base));
  }
  // Leaves the base out: equal URLs have equal texts and so equal hashes, and URLs that differ
  // only in their base merely share one.
  CFHashCode hash() const override { return CFHash(string); }
  std::string describe() const override {
    std::string line = text;
    if (RefObject *b = Lookup(base)) line += " (relative to " + b->describe() + ")";
    return line;
  }
  const char *typeName() const override { return "CFURL"; }

  std::string text;
  HeldRef heldBase;
  CFURLRef base;  // kept by heldBase
  HeldRef heldString;
  CFStringRef string;  // the text as a CFString, for CFURLGetString; kept by heldString
};

URLObject *URLFor(CFURLRef url) { return ObjectFor<URLObject>(url, kCFLayer, "not a CFURL"); }

CFURLRef NewURL(std::string text, CFURLRef base) {
  return Make<URLObject>(std::move(text), LookupAs<URLObject>(base) ? base : 0);
}

bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// For hex digits only. Setting bit 0x20 makes a letter lower case: 'B' (0x42) becomes 'b' (0x62),
// giving 1 + 10 = 11.
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || (c && std::strchr("-._~", c)); }
bool IsSubDelim(char c) { return c && std::strchr("!$&'()*+,;=", c); }

struct Parts {
  size_t schemeEnd = std::string::npos;  // index of the ':' after the scheme
  bool hasAuthority = false;
  size_t pathStart = 0, pathEnd = 0;
};

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
// authority, path, query and fragment as in the grammar above.
Parts Split(const std::string &s) {
  Parts p;
  if (!s.empty() && IsAlpha(s[0])) {
    size_t i = 1;
    while (i < s.size() && (IsAlpha(s[i]) || IsDigit(s[i]) || std::strchr("+-.", s[i]))) ++i;
    // Only a scan that stops at a ":" has found a scheme; in "a/b:c" it stops at the "/", so that
    // text is a relative reference.
    if (i < s.size() && s[i] == ':') p.schemeEnd = i;
  }
  size_t i = p.schemeEnd == std::string::npos ? 0 : p.schemeEnd + 1;
  if (s.compare(i, 2, "//") == 0) {
    p.hasAuthority = true;
    i = s.find_first_of("/?#", i + 2);
    if (i == std::string::npos) i = s.size();
  }
  p.pathStart = i;
  p.pathEnd = s.find_first_of("?#", i);
  if (p.pathEnd == std::string::npos) p.pathEnd = s.size();
  return p;
}

// URL-reference = *( unreserved / reserved / "%" HEXDIG HEXDIG )
bool WellFormed(const std::string &s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
      i += 2;
    } else if (!IsUnreserved(c) && !IsSubDelim(c) && (!c || !std::strchr(":/?#[]@", c))) {
      return false;
    }
  }
  return true;
}

// Escapes what may not stand in a path as itself; "/" separates segments and stays.
std::string EscapePath(const std::string &raw, bool escapeColon) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep both table indices within 0 to 15: 0xE9 becomes "%E9". A "%" in the raw
  // text is escaped too, as "%25".
  for (unsigned char c : raw) {
    if (IsUnreserved(c) || IsSubDelim(c) || c == '/' || c == '@' || (c == ':' && !escapeColon)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The bytes a %-escaped text stands for; false if it holds a zero byte, which no path may.
bool Unescape(const std::string &s, std::string &out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // A "%" without two hex digits after it is kept as it stands. In "%41" the digits give 4 << 4
    // | 1, which is 0x41, the letter A.
    if (c == '%' && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
      c = static_cast<char>(HexValue(s[i + 1]) << 4 | HexValue(s[i + 2]));
      i += 2;
    }
    if (c == 0) return false;
    out += c;
  }
  return true;
}

// Removes "." and ".." segments, as resolution against a base requires.
std::string RemoveDotSegments(const std::string &path) {
  // Each pass shortens in, so the loop ends. "/a/b/../c" moves "/a" and "/b" to out; then "/../c"
  // leaves "/c" in in and cuts "/b" from out, and the result is "/a/c".
  std::string in = path, out;
  while (!in.empty()) {
    if (in.starts_with("../"))
      in.erase(0, 3);
    else if (in.starts_with("./"))
      in.erase(0, 2);
    else if (in.starts_with("/./"))
      in.erase(0, 2);
    else if (in == "/.")
      in = "/";
    else if (in.starts_with("/../") || in == "/..") {
      in = in == "/.." ? "/" : in.substr(3);
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search skips a leading "/", which moves to out with its segment; the next "/" stays in
      // in, where the patterns above need it.
      size_t next = in.find('/', 1);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// The absolute form of a reference against an absolute base.
std::string Resolve(const std::string &ref, const std::string &base) {
  Parts r = Split(ref), b = Split(base);
  if (r.schemeEnd != std::string::npos) return ref;
  std::string scheme = b.schemeEnd == std::string::npos ? "" : base.substr(0, b.schemeEnd + 1);
  if (r.hasAuthority) return scheme + ref;
  std::string prefix = base.substr(0, b.pathStart);
  std::string refPath = ref.substr(0, r.pathEnd), refRest = ref.substr(r.pathEnd);
  if (refPath.empty()) {
    std::string basePathQuery = base.substr(0, base.find('#'));
    if (!refRest.empty() && refRest[0] == '#') return basePathQuery + refRest;
    return base.substr(0, b.pathEnd) + refRest;
  }
  std::string merged;
  if (refPath[0] == '/') {
    merged = refPath;
  } else {
    std::string basePath = base.substr(b.pathStart, b.pathEnd - b.pathStart);
    size_t slash = basePath.rfind('/');
    merged =
        (slash == std::string::npos ? (b.hasAuthority ? "/" : "") : basePath.substr(0, slash + 1)) +
        refPath;
  }
  return prefix + RemoveDotSegments(merged) + refRest;
}

// Resolves the base first, up its own chain of bases, then this text against the result. Past a
// depth of 16 a URL's own text is taken unresolved, which bounds the recursion.
std::string AbsoluteText(const URLObject *u, int depth = 0) {
  URLObject *b = LookupAs<URLObject>(u->base);
  if (!b || depth > 16) return u->text;
  return Resolve(u->text, AbsoluteText(b, depth + 1));
}

std::string PathOf(const std::string &text) {
  Parts p = Split(text);
  return text.substr(p.pathStart, p.pathEnd - p.pathStart);
}

// The file-system path a URL's text names, unescaped, without a trailing "/" but for the root.
bool FileSystemPath(const std::string &text, std::string &out) {
  // The path is cut out before it is unescaped, so that an escaped "?" stays part of it: "/a%3Fb"
  // names "/a?b".
  if (!Unescape(PathOf(text), out)) {
    Refuse(kCFLayer, "URL path holds a zero byte");
    return false;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return true;
}

CFURLRef URLForPath(std::string path, Boolean isDirectory) {
  if (path.empty()) {
    Refuse(kCFLayer, "empty path");
    return 0;
  }
  if (path.find('\0') != std::string::npos) {
    Refuse(kCFLayer, "path holds a zero byte");
    return 0;
  }
  // The ending decides how references resolve against this URL: Resolve drops what follows the
  // last "/", so a directory without one would lose its own name.
  if (isDirectory) {
    if (path.back() != '/') path += '/';
  } else {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
  }
  if (path[0] == '/') return NewURL("file://" + EscapePath(path, false), 0);
  // A relative path is relative to the current directory; a ":" in it must not read as a scheme.
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) {
    Refuse(kCFLayer, "no current directory");
    return 0;
  }
  // getcwd gives an absolute path, so this call goes no deeper. The new URL takes its own hold on
  // the base before the holder releases its reference.
  CFHolder base(URLForPath(cwd, true));
  return base ? NewURL(EscapePath(path, true), base.get()) : 0;
}

bool UTF8Of(CFStringRef str, std::string &out) {
  if (StringToUTF8(str, out)) return true;
  Refuse(kCFLayer, "string is not valid Unicode text");
  return false;
}

}  // namespace
}  // namespace qor

using namespace qor;

extern "C" {

CFTypeID CFURLGetTypeID(void) { return kTypeURL; }

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath,
                                       CFURLPathStyle pathStyle, Boolean isDirectory) {
  std::string path;
  if (pathStyle != kCFURLPOSIXPathStyle) {
    Refuse(kCFLayer, "only POSIX paths are supported");
    return 0;
  }
  if (!UTF8Of(filePath, path)) return 0;
  return URLForPath(std::move(path), isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8 *buffer,
                                                 CFIndex bufLen, Boolean isDirectory) {
  if (!buffer || bufLen <= 0) {
    Refuse(kCFLayer, "no path bytes");
    return 0;
  }
  return URLForPath(std::string(reinterpret_cast<const char *>(buffer), bufLen), isDirectory);
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
  std::string text;
  if (!UTF8Of(URLString, text)) return 0;
  // The bytes of non-ASCII characters are in none of the accepted sets, so what passes is ASCII,
  // as URLObject needs. An empty text passes as an empty relative reference.
  if (!WellFormed(text)) {
    Refuse(kCFLayer, "not a well-formed URL");
    return 0;
  }
  // An absolute URL needs no base.
  return NewURL(std::move(text), Split(text).schemeEnd == std::string::npos ? baseURL : 0);
}

CFURLRef CFURLCreateWithBytes(CFAllocatorRef alloc, const UInt8 *URLBytes, CFIndex length,
                              CFStringEncoding encoding, CFURLRef baseURL) {
  CFHolder str(CFStringCreateWithBytes(alloc, URLBytes, length, encoding, false));
  return str ? CFURLCreateWithString(alloc, str.get(), baseURL) : 0;
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef url) {
  URLObject *u = URLFor(url);
  if (!u) return 0;
  // The caller owns one reference either way: here a further one on the same object, below one on
  // a new URL without a base.
  if (!u->base) return CFRetain(url);
  return NewURL(AbsoluteText(u), 0);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url,
                                               CFStringRef pathComponent, Boolean isDirectory) {
  URLObject *u = URLFor(url);
  std::string component;
  if (!u || !UTF8Of(pathComponent, component)) return 0;
  const std::string &t = u->text;
  Parts p = Split(t);
  std::string path = t.substr(p.pathStart, p.pathEnd - p.pathStart);
  // An empty path after an authority needs a "/" to keep the component out of the host name; an
  // empty relative path would turn absolute with one.
  if (path.empty() ? p.hasAuthority : path.back() != '/') path += '/';
  // A ":" is escaped only where the component opens a relative reference: "a:b" would otherwise
  // read as having the scheme "a".
  bool relative = p.schemeEnd == std::string::npos && !p.hasAuthority;
  path += EscapePath(component, relative && path.empty());
  if (isDirectory && path.back() != '/') path += '/';
  return NewURL(t.substr(0, p.pathStart) + path + t.substr(p.pathEnd), u->base);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  URLObject *u = URLFor(url);
  if (!u) return 0;
  const std::string &t = u->text;
  Parts p = Split(t);
  std::string path = t.substr(p.pathStart, p.pathEnd - p.pathStart);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes are gone by now, so "/a/b/" gives "/a/" and the root gives itself. A relative
  // path of one segment, such as "b", becomes "./".
  size_t slash = path.rfind('/');
  path = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  return NewURL(t.substr(0, p.pathStart) + path + t.substr(p.pathEnd), u->base);
}

CFStringRef CFURLGetString(CFURLRef url) {
  URLObject *u = URLFor(url);
  return u ? u->string : 0;
}

CFURLRef CFURLGetBaseURL(CFURLRef url) {
  URLObject *u = URLFor(url);
  return u ? u->base : 0;
}

Boolean CFURLHasDirectoryPath(CFURLRef url) {
  URLObject *u = URLFor(url);
  if (!u) return false;
  std::string path = PathOf(u->text);
  return !path.empty() && path.back() == '/';
}

CFStringRef CFURLCopyScheme(CFURLRef url) {
  URLObject *u = URLFor(url);
  if (!u) return 0;
  // Read from the resolved text, so a relative URL reports its base's scheme, its letters in the
  // case they were written in.
  std::string text = AbsoluteText(u);
  Parts p = Split(text);
  if (p.schemeEnd == std::string::npos) return 0;
  return NewString(std::u16string(text.begin(), text.begin() + static_cast<long>(p.schemeEnd)));
}

CFStringRef CFURLCopyHostName(CFURLRef url) {
  URLObject *u = URLFor(url);
  if (!u) return 0;
  std::string text = AbsoluteText(u);
  Parts p = Split(text);
  if (!p.hasAuthority) return 0;
  // authority = [ userinfo "@" ] host [ ":" port ], host = IP-literal / reg-name
  size_t start = (p.schemeEnd == std::string::npos ? 0 : p.schemeEnd + 1) + 2;
  std::string host = text.substr(start, p.pathStart - start);
  size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  size_t colon = host.rfind(':');
  // A "]" after the last ":" means that the colon belongs to a bracketed address: "[::1]" stays
  // whole, while "[::1]:80" loses ":80".
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) host.erase(colon);
  // Unescaping waits until after the cuts, so that an escaped "@" or ":" does not count as a
  // separator.
  std::string unescaped;
  std::u16string units;
  if (host.empty() || !Unescape(host, unescaped) ||
      !text::FromUTF8(unescaped.data(), unescaped.size(), units))
    return 0;
  return NewString(std::move(units));
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle) {
  URLObject *u = URLFor(url);
  if (!u) return 0;
  if (pathStyle != kCFURLPOSIXPathStyle) {
    Refuse(kCFLayer, "only POSIX paths are supported");
    return 0;
  }
  std::string path;
  std::u16string units;
  if (!FileSystemPath(u->text, path)) return 0;
  // Escapes can spell bytes that are not UTF-8, such as "%FF", and these have no CFString form
  // here.
  if (!text::FromUTF8(path.data(), path.size(), units)) {
    Refuse(kCFLayer, "URL path is not UTF-8");
    return 0;
  }
  return NewString(std::move(units));
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  URLObject *u = URLFor(url);
  std::string path;
  std::u16string units;
  if (!u || !FileSystemPath(u->text, path)) return 0;
  // In "/a/b" the last "/" is at 2, so three characters go. Without a "/", npos + 1 wraps to 0 and
  // nothing is erased.
  if (path.size() > 1) path.erase(0, path.rfind('/') + 1);
  if (!text::FromUTF8(path.data(), path.size(), units)) {
    Refuse(kCFLayer, "URL path is not UTF-8");
    return 0;
  }
  return NewString(std::move(units));
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8 *buffer,
                                         CFIndex maxBufLen) {
  URLObject *u = URLFor(url);
  std::string path;
  if (!u || !buffer || maxBufLen <= 0) return false;
  buffer[0] = 0;
  if (!FileSystemPath(resolveAgainstBase ? AbsoluteText(u) : u->text, path)) return false;
  // The terminating zero needs a byte as well: a path of 4 bytes needs a buffer of 5.
  if (static_cast<CFIndex>(path.size()) >= maxBufLen) {
    Refuse(kCFLayer, "path does not fit the buffer");
    return false;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

}  // extern "C"
