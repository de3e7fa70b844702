/*
 * Splits a UTF-8 reference into views of its five parts, checks each part for the characters and
 * shapes it may have, and resolves one reference against another. Both checks split first and hand
 * the parts to check_parts, which stops at the first failure and returns its message. The resolver
 * also starts from the split but checks no characters, so malformed text passes through into its
 * result. The quick test for plain IRIs walks the raw text without splitting, and reads a table
 * derived from the one behind the full check, so both admit the same ASCII bytes. The parts point
 * into the caller's text, which must outlive them.
 */
#include "rdf/iri.hpp"

#include <array>
#include <cstdint>

#include "text/hex.hpp"

namespace brintel::rdf::iri {

namespace {

using Check = std::expected<void, std::string>;

constexpr bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(unsigned char c) { return text::hex_digit_value(static_cast<char>(c)) >= 0; }
constexpr bool is_unreserved(unsigned char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
constexpr bool is_sub_delim(unsigned char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

bool is_ucschar(char32_t c) {
  if (c >= 0xA0 && c <= 0xD7FF) return true;
  if (c >= 0xF900 && c <= 0xFDCF) return true;
  if (c >= 0xFDF0 && c <= 0xFFEF) return true;
  // The mask drops the plane number, so one comparison serves all these planes: 0x1FFFD gives
  // 0xFFFD and passes, 0x1FFFE gives 0xFFFE and is refused.
  if (c >= 0x10000 && c <= 0xEFFFD) return (c & 0xFFFF) <= 0xFFFD;  // not the last two of each plane
  return false;
}

// Private-use characters are kept apart from is_ucschar because check_chars admits them in the
// query alone.
bool is_iprivate(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

// Decodes one well-formed UTF-8 sequence at s[i] (s[i] >= 0x80); returns
// false for ill-formed bytes.
bool decode_utf8(std::string_view s, std::size_t& i, char32_t& out) {
  auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  char32_t c = 0;
  // The smallest code point that needs this sequence length; a smaller result means an overlong
  // encoding. E0 80 80 decodes to 0, below 0x800, and is refused.
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
    min = 0x10000;
  } else
    return false;
  if (i + len > s.size()) return false;
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  // The lead byte ranges alone do not exclude everything: F4 90 80 80 decodes to 0x110000, and ED
  // A0 80 to the surrogate 0xD800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  // The index moves only on success, and then past the whole sequence, so the loop in check_chars
  // must not advance it again.
  i += len;
  out = c;
  return true;
}

std::string describe_char(unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Only visible ASCII is quoted as itself. A space or control character is given by number, so a
  // tab reads as U+0009 and cannot garble the message.
  if (c >= 0x21 && c < 0x7F) return std::string("character '") + static_cast<char>(c) + "' is not allowed";
  std::string s = "character U+00";
  s += kHex[c >> 4];
  s += kHex[c & 15];
  s += c == ' ' ? " (space) is not allowed" : " is not allowed";
  return s;
}

// Which extra ASCII characters a component admits beyond iunreserved,
// pct-encoded and sub-delims.
enum class Component { UserInfo, RegName, Path, Query, Fragment };

// Bit k of kAsciiAllowed[c] says whether ASCII byte c may stand as itself in
// component k ('%' is handled apart).
constexpr std::array<std::uint8_t, 128> make_ascii_allowed() {
  std::array<std::uint8_t, 128> t{};
  // One bit for each of the five Component values, bits 0 to 4. A new component needs this mask
  // widened, and the eight-bit entries leave room for three more.
  constexpr std::uint8_t all = 0x1F;
  for (int c = 0; c < 128; ++c) {
    auto u = static_cast<unsigned char>(c);
    if (is_unreserved(u) || is_sub_delim(u)) t[c] = all;
  }
  auto bit = [](Component k) { return static_cast<std::uint8_t>(1u << static_cast<int>(k)); };
  // RegName is left out because check_authority cuts the host at its first colon. The entry
  // becomes 1 + 4 + 8 + 16 = 29.
  t[':'] |= bit(Component::UserInfo) | bit(Component::Path) | bit(Component::Query) | bit(Component::Fragment);
  for (char c : {'@', '/'})
    t[static_cast<unsigned char>(c)] |= bit(Component::Path) | bit(Component::Query) | bit(Component::Fragment);
  // A '?' may recur inside a query or fragment, since split cuts at the first one only. '#' gets
  // no bit at all, so a second '#' is refused as a fragment character.
  t['?'] |= bit(Component::Query) | bit(Component::Fragment);
  return t;
}
constexpr std::array<std::uint8_t, 128> kAsciiAllowed = make_ascii_allowed();

// kAsciiAllowed over all byte values, zero past ASCII: the bytes that stand
// as themselves, without percent-encoding or UTF-8 decoding.
constexpr std::array<std::uint8_t, 256> make_plain_allowed() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 128; ++c) t[c] = kAsciiAllowed[c];
  return t;
}
constexpr std::array<std::uint8_t, 256> kPlainAllowed = make_plain_allowed();

const char* component_name(Component comp) {
  switch (comp) {
    case Component::UserInfo:
      return "user information";
    case Component::RegName:
      return "host";
    case Component::Path:
      return "path";
    case Component::Query:
      return "query";
    case Component::Fragment:
      return "fragment";
  }
  return "";
}

// Walks the text by whole units: a percent triplet, one ASCII byte or one UTF-8 sequence. An empty
// component passes.
Check check_chars(std::string_view s, Component comp) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '%') {
        // The size test comes first so that both digits exist before they are read: "%4" has size
        // 2, and 0 + 2 >= 2 fails it.
        if (i + 2 >= s.size() || !is_hex(static_cast<unsigned char>(s[i + 1])) ||
            !is_hex(static_cast<unsigned char>(s[i + 2])))
          return std::unexpected(std::string("bad percent-encoding in the ") + component_name(comp));
        i += 3;
        continue;
      }
      if (!(kAsciiAllowed[c] & (1u << static_cast<int>(comp))))
        return std::unexpected(describe_char(c) + " in the " + component_name(comp));
      ++i;
      continue;
    }
    char32_t cp = 0;
    if (!decode_utf8(s, i, cp)) return std::unexpected(std::string("ill-formed UTF-8"));
    if (is_ucschar(cp)) continue;
    if (comp == Component::Query && is_iprivate(cp)) continue;
    return std::unexpected(std::string("character outside the IRI character set in the ") + component_name(comp));
  }
  return {};
}

bool check_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s)
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

bool check_dec_octet(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  for (unsigned char c : s)
    if (!is_digit(c)) return false;
  // A leading zero is refused, so "0" passes and "01" does not. With at most three digits the sum
  // below cannot exceed 999.
  if (s.size() > 1 && s[0] == '0') return false;
  int v = 0;
  for (unsigned char c : s) v = v * 10 + (c - '0');
  return v <= 255;
}

bool check_ipv4(std::string_view s) {
  for (int part = 0; part < 4; ++part) {
    std::size_t dot = s.find('.');
    // The last octet takes all the remaining text, so a fifth part fails as a non-digit:
    // "1.2.3.4.5" leaves "4.5" here.
    std::string_view octet = part < 3 ? s.substr(0, dot) : s;
    if (part < 3 && dot == std::string_view::npos) return false;
    if (!check_dec_octet(octet)) return false;
    if (part < 3) s.remove_prefix(dot + 1);
  }
  return true;
}

bool check_ipv6(std::string_view s) {
  // Up to eight 16-bit groups, one "::" standing for one or more zero groups,
  // and an optional dotted IPv4 address in place of the last two groups.
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (s.starts_with("::")) {
    compressed = true;
    i = 2;
    // "::" alone is the all-zero address and has no groups left to count.
    if (i == s.size()) return true;
  } else if (s.starts_with(":")) {
    return false;
  }
  while (i < s.size()) {
    // The scan below stops after five hex digits, one more than a group may have, which is enough
    // for the length test to refuse "12345". A '.' right after the digits means they began an IPv4
    // address, which is then read again from i.
    std::size_t j = i;
    while (j < s.size() && is_hex(static_cast<unsigned char>(s[j])) && j - i < 5) ++j;
    if (j < s.size() && s[j] == '.') {
      // Trailing IPv4 address: counts as two groups.
      if (!check_ipv4(s.substr(i))) return false;
      groups += 2;
      i = s.size();
      break;
    }
    if (j == i || j - i > 4) return false;
    ++groups;
    i = j;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      // A second "::" would make the number of zero groups ambiguous.
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == s.size()) break;
    } else if (i == s.size()) {
      return false;  // a single trailing colon
    }
  }
  return compressed ? groups <= 7 : groups == 8;
}

bool check_ipvfuture(std::string_view s) {
  // "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
  if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) return false;
  std::size_t i = 1;
  while (i < s.size() && is_hex(static_cast<unsigned char>(s[i]))) ++i;
  // At least one hex digit must follow the "v", and the loop must have stopped at a dot; "v1.a" is
  // the shortest form that passes.
  if (i == 1 || i >= s.size() || s[i] != '.') return false;
  ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (!is_unreserved(c) && !is_sub_delim(c) && c != ':') return false;
  }
  return true;
}

Check check_authority(std::string_view a) {
  // Cutting at the last '@' leaves an earlier one in the user information, where the character
  // table refuses it.
  std::size_t at = a.rfind('@');
  if (at != std::string_view::npos) {
    if (auto r = check_chars(a.substr(0, at), Component::UserInfo); !r) return r;
    a.remove_prefix(at + 1);
  }
  std::string_view host = a;
  std::string_view port;
  bool has_port = false;
  // An IP literal contains colons itself, so the brackets must be matched before a colon can be
  // taken as the start of the port.
  if (a.starts_with("[")) {
    std::size_t close = a.find(']');
    if (close == std::string_view::npos) return std::unexpected(std::string("unterminated IP literal in the host"));
    host = a.substr(0, close + 1);
    std::string_view rest = a.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::unexpected(std::string("unexpected text after the IP literal"));
      has_port = true;
      port = rest.substr(1);
    }
    std::string_view inner = host.substr(1, host.size() - 2);
    if (!check_ipv6(inner) && !check_ipvfuture(inner))
      return std::unexpected(std::string("invalid IP literal in the host"));
  } else {
    // The first colon ends the host, so in "a:b:1" the port is "b:1" and fails the digit test.
    std::size_t colon = a.find(':');
    if (colon != std::string_view::npos) {
      host = a.substr(0, colon);
      port = a.substr(colon + 1);
      has_port = true;
    }
    if (auto r = check_chars(host, Component::RegName); !r) return r;
  }
  // An empty port passes, as in "host:", and no upper limit is put on the number.
  if (has_port)
    for (unsigned char c : port)
      if (!is_digit(c)) return std::unexpected(std::string("invalid port"));
  return {};
}

Check check_parts(const Parts& p) {
  if (p.scheme && !check_scheme(*p.scheme)) return std::unexpected(std::string("invalid scheme"));
  if (p.authority) {
    if (auto r = check_authority(*p.authority); !r) return r;
    if (!p.path.empty() && p.path[0] != '/')
      return std::unexpected(std::string("path after an authority must start with '/'"));
  } else if (p.path.starts_with("//")) {
    return std::unexpected(std::string("path must not start with '//'"));
  }
  // After split, the first segment can hold a colon without a scheme only when the text starts
  // with one, as in ":x".
  if (!p.scheme) {
    // A relative reference's first segment must not look like a scheme.
    std::string_view first = p.path.substr(0, p.path.find('/'));
    if (first.find(':') != std::string_view::npos) return std::unexpected(std::string("invalid scheme"));
  }
  if (auto r = check_chars(p.path, Component::Path); !r) return r;
  if (p.query)
    if (auto r = check_chars(*p.query, Component::Query); !r) return r;
  if (p.fragment)
    if (auto r = check_chars(*p.fragment, Component::Fragment); !r) return r;
  return {};
}

// RFC 3986 section 5.2.4, appending the result to `out`.
void remove_dot_segments(std::string_view in, std::string& out) {
  std::size_t start = out.size();
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      // Removes two characters, not three, so the remaining slash starts the next segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      std::size_t last = out.rfind('/');
      if (last == std::string::npos || last < start) last = start;
      out.resize(last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search starts at 1 to step over the segment's own leading slash, which moves to `out`
      // with it. Each pass shortens `in`, so the loop ends.
      std::size_t next = in.find('/', 1);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
}

bool has_dot_segment(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '.') continue;
    // A dot counts only at the start of a segment, and one or two dots must then fill it: "a/../b"
    // matches, while "a/..b" and "a.b" do not.
    if (i > 0 && path[i - 1] != '/') continue;
    std::size_t j = i + 1;
    if (j < path.size() && path[j] == '.') ++j;
    if (j == path.size() || path[j] == '/') return true;
  }
  return false;
}

// The shortcut gives the same result, since a path without dot segments would be copied piece by
// piece unchanged.
void append_path(std::string& out, std::string_view path) {
  if (has_dot_segment(path))
    remove_dot_segments(path, out);
  else
    out.append(path);
}

}  // namespace

Parts split(std::string_view ref) {
  Parts p;
  std::size_t i = ref.find_first_of(":/?#");
  // A colon ends a scheme only if it comes before any '/', '?' or '#', so "a/b:c" has none. The
  // scheme's characters are not checked here.
  if (i != std::string_view::npos && ref[i] == ':' && i > 0) {
    p.scheme = ref.substr(0, i);
    ref.remove_prefix(i + 1);
  }
  if (ref.starts_with("//")) {
    std::size_t end = ref.find_first_of("/?#", 2);
    if (end == std::string_view::npos) end = ref.size();
    p.authority = ref.substr(2, end - 2);
    ref.remove_prefix(end);
  }
  // The fragment must be cut off before the query is sought: in "a#b?c" the '?' belongs to the
  // fragment.
  std::size_t hash = ref.find('#');
  if (hash != std::string_view::npos) {
    p.fragment = ref.substr(hash + 1);
    ref = ref.substr(0, hash);
  }
  std::size_t q = ref.find('?');
  if (q != std::string_view::npos) {
    p.query = ref.substr(q + 1);
    ref = ref.substr(0, q);
  }
  p.path = ref;
  return p;
}

// The empty text passes, as a relative reference with an empty path.
Check check_reference(std::string_view ref) { return check_parts(split(ref)); }

Check check_absolute(std::string_view iri) {
  Parts p = split(iri);
  if (!p.scheme) return std::unexpected(std::string(iri.empty() ? "empty IRI" : "no scheme (relative IRI)"));
  return check_parts(p);
}

bool is_plain_absolute(std::string_view ref) {
  const std::size_t n = ref.size();
  // The scheme, up to its ':'.
  if (n == 0 || !is_alpha(static_cast<unsigned char>(ref[0]))) return false;
  std::size_t i = 1;
  while (i < n && ref[i] != ':') {
    auto c = static_cast<unsigned char>(ref[i]);
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    ++i;
  }
  if (i == n) return false;
  ++i;
  // Each component runs as far as its characters stand as themselves ('%',
  // '@', a port, an IP literal and every non-ASCII byte take the full check);
  // it must end where the next component starts.
  auto run = [&](Component comp) {
    const auto bit = static_cast<std::uint8_t>(1u << static_cast<int>(comp));
    while (i < n && (kPlainAllowed[static_cast<unsigned char>(ref[i])] & bit)) ++i;
  };
  if (ref.substr(i, 2) == "//") {
    i += 2;
    run(Component::RegName);
    // Anything but the start of the next component, such as the colon of a port, means the text is
    // not plain, and the caller must run the full check.
    if (i < n && ref[i] != '/' && ref[i] != '?' && ref[i] != '#') return false;
  }
  const std::size_t path_start = i;
  run(Component::Path);
  if (i < n && ref[i] != '?' && ref[i] != '#') return false;
  // A dot segment starts the path or follows a '/'.
  const std::string_view path = ref.substr(path_start, i - path_start);
  // The two searches are a cheap filter; has_dot_segment decides. "/.well-known" contains "/." but
  // has no dot segment, so it stays plain.
  if ((path.starts_with('.') || path.find("/.") != std::string_view::npos) && has_dot_segment(path)) return false;
  if (i < n && ref[i] == '?') {
    ++i;
    run(Component::Query);
  }
  if (i < n && ref[i] == '#') {
    ++i;
    run(Component::Fragment);
  }
  // Text left over means some run met a byte it does not admit, such as '%' or a second '#'.
  return i == n;
}

std::string_view strip_fragment(std::string_view iri) { return iri.substr(0, iri.find('#')); }

std::string resolve(std::string_view base_text, std::string_view ref_text) {
  Parts r = split(ref_text);
  std::string out;
  out.reserve(base_text.size() + ref_text.size());
  auto put_authority = [&out](std::optional<std::string_view> a) {
    if (a) {
      out += "//";
      out += *a;
    }
  };
  auto put_tail = [&out](std::optional<std::string_view> q, std::optional<std::string_view> f) {
    if (q) {
      out += '?';
      out += *q;
    }
    if (f) {
      out += '#';
      out += *f;
    }
  };
  if (r.scheme) {
    // The common case of an absolute reference without dot segments is the
    // reference itself.
    if (!has_dot_segment(r.path)) return std::string(ref_text);
    out += *r.scheme;
    out += ':';
    put_authority(r.authority);
    append_path(out, r.path);
    put_tail(r.query, r.fragment);
    return out;
  }
  Parts b = split(base_text);
  if (b.scheme) {  // always, for a base that meets the precondition
    out += *b.scheme;
    out += ':';
  }
  if (r.authority) {
    put_authority(r.authority);
    append_path(out, r.path);
    put_tail(r.query, r.fragment);
    return out;
  }
  put_authority(b.authority);
  if (r.path.empty()) {
    out += b.path;
    // A query in the reference replaces the base's even when empty, as for "?"; without one the
    // base's is kept. The base's fragment is never carried over.
    put_tail(r.query ? r.query : b.query, r.fragment);
    return out;
  }
  if (r.path[0] == '/') {
    append_path(out, r.path);
  } else {
    // Merge (section 5.2.3), then remove dot segments.
    std::string merged;
    if (b.authority && b.path.empty()) {
      merged = "/";
    } else {
      std::size_t slash = b.path.rfind('/');
      // Keeps the base path up to and including its last slash: "/b/c/d" with "../g" merges to
      // "/b/c/../g", which append_path reduces to "/b/g". A base path without a slash contributes
      // nothing.
      if (slash != std::string_view::npos) merged = b.path.substr(0, slash + 1);
    }
    merged += r.path;
    append_path(out, merged);
  }
  put_tail(r.query, r.fragment);
  return out;
}

}  // namespace brintel::rdf::iri
