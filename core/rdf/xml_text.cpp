/*
 * Tests and escapes text that has already passed through expat, keeping no state. Only the NCName
 * check decodes whole code points, through next_utf8. The white space test, the "xml" prefix test
 * and the two escapers work byte by byte, which is sound because each character they look for is
 * ASCII and no byte of a multi-byte UTF-8 sequence is below 0x80.
 */
#include "rdf/xml_text.hpp"

#include <cstddef>

namespace brintel::rdf::xml {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// NCName (XML Namespaces 1.0 over the XML 1.0 fifth edition Name rules).
bool is_name_start(char32_t c) {
  // The ranges leave out ':', which is what makes this an NCName rule and not the plain XML Name
  // rule.
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool is_name_char(char32_t c) {
  return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The text comes from expat and is well-formed UTF-8.
char32_t next_utf8(std::string_view s, std::size_t& i) {
  // Reads a byte without a bounds check, so the caller must make sure that i is below s.size().
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  // The mask keeps the payload bits of the lead byte. For C3 A9, extra is 1 and the mask 0x1F, so
  // c starts as 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
  char32_t c = b & (0x3F >> extra);
  for (int k = 0; k < extra && i < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return c;
}

}  // namespace

bool all_xml_space(std::string_view s) {
  for (char c : s)
    if (!is_xml_space(c)) return false;
  return true;
}

bool starts_with_xml(std::string_view s) {
  return s.size() >= 3 && (s[0] == 'x' || s[0] == 'X') && (s[1] == 'm' || s[1] == 'M') && (s[2] == 'l' || s[2] == 'L');
}

bool is_ncname(std::string_view s) {
  // Besides being no name, empty text would make the first next_utf8 read past the end.
  if (s.empty()) return false;
  std::size_t i = 0;
  if (!is_name_start(next_utf8(s, i))) return false;
  while (i < s.size())
    if (!is_name_char(next_utf8(s, i))) return false;
  return true;
}

void append_c14n_text(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        // Written as a reference because an XML parser turns a literal CR into a line feed when it
        // reads the text back.
        out += "&#xD;";
        break;
      default:
        out += c;
    }
  }
}

// Tab and line feed are escaped here, but not in text content, because attribute value
// normalization would turn them into spaces on reading. '>' stays as it is.
void append_c14n_attr(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace brintel::rdf::xml
