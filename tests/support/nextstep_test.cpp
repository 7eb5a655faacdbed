/*
 * Checks nextstepToUtf8 two ways: a table pairs input bytes with their expected UTF-8, and a sweep
 * over all 256 single bytes checks that each decodes to valid UTF-8 that is one byte long exactly
 * when the byte is below 0x80.
 */
#include "support/nextstep.h"

#include <gtest/gtest.h>

#include "support/text_helpers.h"

namespace velfilter {
namespace {

struct DecodeCase {
  std::string_view in;
  std::string_view utf8;
};

TEST(Nextstep, DecodesToUtf8) {
  // ASCII, NUL included, passes through unchanged; bytes from 0x80 up become multi-byte sequences,
  // and unassigned ones become the replacement character's encoding.
  static const DecodeCase kCases[] = {
      {"<</MediaType (Plain)>> setpagedevice\r\n", "<</MediaType (Plain)>> setpagedevice\r\n"},
      {"\x80", "\xC2\xA0"},                      // no-break space
      {"\xA4", "\xE2\x81\x84"},                  // fraction slash
      {"\xAE\xB1", "\xEF\xAC\x81\xE2\x80\x93"},  // fi ligature, en dash
      {"\xD0", "\xE2\x80\x94"},                  // em dash
      {"Caf\xE1", "Caf\xC3\x86"},                // AE
      {"\xE9\xF5\xFB\xFD", "\xC3\x98\xC4\xB1\xC3\x9F\xC3\xBF"},
      {"\xFE\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // unassigned
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const DecodeCase& c : kCases) {
    EXPECT_EQ(nextstepToUtf8(c.in), c.utf8) << c.in;
  }
}

TEST(Nextstep, EveryByteDecodesToValidUtf8) {
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    std::string text = nextstepToUtf8(one);
    EXPECT_TRUE(isValidUtf8(text)) << b;
    EXPECT_EQ(text.size() == 1, b < 0x80) << b;
  }
}

}  // namespace
}  // namespace velfilter
