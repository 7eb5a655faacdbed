#include "support/text_helpers.h"

#include <gtest/gtest.h>

namespace velfilter {
namespace {

TEST(TextHelpers, HasPrefix) {
  EXPECT_TRUE(hasPrefix("%%Pages: 3\n", "%%Page"));
  EXPECT_TRUE(hasPrefix("x", ""));
  EXPECT_FALSE(hasPrefix("%%Pa", "%%Pages: 3"));
  EXPECT_FALSE(hasPrefix("%%page", "%%Page"));
}

TEST(TextHelpers, FirstDecimalNumber) {
  struct Case {
    std::string line;
    std::int32_t number;
  };
  const Case kCases[] = {
      {"%%Pages: 12\n", 12},
      {"abc\n", kNoNumberHigh},
      {"%%Pages: 12", 12},  // the job's last line, without a line end
      {"Pages -3\n", -3},
      {"-3\n", 3},  // a minus sign as the first byte does not count
      {"x-5\n", -5},
      {"/Pages 2147483647 def\n", kNoNumberHigh},
      {"/Pages 2147483648 def\n", kNoNumberHigh},
      {"/Pages -99999999999\n", kNoNumberLow},
      {"/Pages 0\n", 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(firstDecimalNumber(c.line), c.number) << c.line;
}

TEST(TextHelpers, IntegerValue) {
  struct Case {
    std::string_view text;
    std::int32_t value;
  };
  const Case kCases[] = {
      {"", 0},         {"42", 42},      {"  -5x", -5},   {"+7", 7},
      {"abc", 0},      {"\t\n 3", 3},   {"2147483647", 2147483647},
      {"99999999999", kNoNumberHigh},   {"-2147483648", kNoNumberLow},
      {"-99999999999", kNoNumberLow},   {"- 5", 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(integerValue(c.text), c.value) << c.text;
}

TEST(TextHelpers, CleanUpJapaneseText) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case kCases[] = {
      {"\u304B\u3099", "\u304C"},          // KA + voiced mark: GA
      {"\u306F\u309A", "\u3071"},          // HA + semi-voiced mark: PA
      {"\u3046\u3099", "\u3094"},          // hiragana U: VU
      {"\u30A6\u3099", "\u30F4"},          // katakana U: VU
      {"\u30EF\u3099\u30F2\u3099", "\u30F7\u30FA"},
      {"\u31F7\u309A", "\u31F7\u309A"},    // small HU keeps the mark
      {"\u3099", "\u3099"},                // the first character is copied
      {"\u304B\u3099\u3099", "\u304C\u3099"},  // GA has no voiced form of its own
      {"\u309D\u3099", "\u309E"},          // the iteration mark has one
      // Only kana with a voiced (semi-voiced) form compose; other pairs stay.
      {"A\u3099", "A\u3099"},
      {"\uD7FF\u3099", "\uD7FF\u3099"},    // never a surrogate in the output
      {"\u304B\u309A", "\u304B\u309A"},    // KA has no semi-voiced form
      {"\u30F3\u3099", "\u30F3\u3099"},    // nor has N a voiced one
      {"abc", "abc"},
  };
  for (const Case& c : kCases) EXPECT_EQ(cleanUpJapaneseText(c.in), std::string(c.out)) << c.in;
  EXPECT_EQ(cleanUpJapaneseText(""), std::nullopt);
}

TEST(TextHelpers, Utf8AndLatin1) {
  EXPECT_TRUE(isValidUtf8("plain"));
  EXPECT_TRUE(isValidUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(isValidUtf8("caf\xE9"));
  EXPECT_FALSE(isValidUtf8("\xC3"));          // cut sequence
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(decodeArgument("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(decodeArgument("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(TextHelpers, FillTemplate) {
  EXPECT_EQ(fillTemplate("\n%@\nshowpage\n", "X"), "\nX\nshowpage\n");
  EXPECT_EQ(fillTemplate("%front cover\n%@\n", "%@"), "%front cover\n%@\n");
  EXPECT_EQ(fillTemplate("none", "X"), "none");
}

}  // namespace
}  // namespace velfilter
