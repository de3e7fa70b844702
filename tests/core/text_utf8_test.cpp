// UTF-8 encoding of single code points and hexadecimal digit values, shared
// by the JSON reader, the UUID parser and the Unicode helpers.
#include <gtest/gtest.h>

#include <string>

#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace {

using namespace brintel;

TEST(TextUtf8, AppendsEachLengthAndRefusesNonScalars) {
  struct Case {
    char32_t c;
    std::string want;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xD800, ""},  // surrogates are not scalar values
      {0xDFFF, ""},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, ""},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    text::append_utf8(out, c.c);
    EXPECT_EQ(out, "x" + c.want) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(TextHex, DigitValues) {
  struct Case {
    char c;
    int want;
  } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
               {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'`', -1}, {'@', -1}};
  for (const Case& c : cases) EXPECT_EQ(text::hex_digit_value(c.c), c.want) << c.c;
  for (int v = 0; v < 16; ++v) EXPECT_EQ(text::hex_digit_value(text::kHexDigits[v]), v);
}

}  // namespace
