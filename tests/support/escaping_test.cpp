/*
 * Compares pjlQuotedValue, dscCommentText and postscriptStringBody with each table row's expected
 * text.
 */
#include "support/escaping.h"

#include <gtest/gtest.h>

namespace velfilter {
namespace {

struct EscapeCase {
  std::string_view in;
  std::string_view pjl;
  std::string_view dsc;
  std::string_view ps;
};

TEST(Escaping, Table) {
  // The rows show PJL swapping double quotes for single ones, PJL and DSC replacing line ends and
  // control bytes with spaces, and PostScript octal-escaping those bytes and backslashing
  // parentheses and backslash.
  static const EscapeCase kCases[] = {
      {"Report 7", "Report 7", "Report 7", "Report 7"},
      {"say \"hi\"", "say 'hi'", "say \"hi\"", "say \"hi\""},
      {"a\nb\rc", "a b c", "a b c", "a\\012b\\015c"},
      {std::string_view("x\0y\x7F", 4), "x y ", "x y ", "x\\000y\\177"},
      {"(a)\\b", "(a)\\b", "(a)\\b", "\\(a\\)\\\\b"},
      {"\"\n@PJL RDYMSG", "' @PJL RDYMSG", "\" @PJL RDYMSG", "\"\\012@PJL RDYMSG"},
      {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const EscapeCase& c : kCases) {
    EXPECT_EQ(pjlQuotedValue(c.in), c.pjl) << c.in;
    EXPECT_EQ(dscCommentText(c.in), c.dsc) << c.in;
    EXPECT_EQ(postscriptStringBody(c.in), c.ps) << c.in;
  }
}

}  // namespace
}  // namespace velfilter
