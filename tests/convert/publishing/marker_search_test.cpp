#include "convert/publishing/marker_search.h"

#include <gtest/gtest.h>

namespace velfilter::publishing {
namespace {

TEST(MatchPage, ComparesTheOrdinal) {
  struct Case {
    std::string_view probe;
    PageNumber n;
    bool match;
  } cases[] = {
      {"1 1\n%%Begin", 1, true},
      {"iv 4\n%%Begi", 4, true},
      {"iv 4\n%%Begi", 5, false},
      {"ii 2 3\nxyzw", 2, true},    // the ordinal ends at a blank
      {"3\n%%BeginPa", 3, false},   // a label alone: no ordinal
      {"  7 7\n", 7, true},         // leading blanks are skipped
      {"1 \n\n", 1, false},         // nothing after the label but delimiters
      {"x y\n", 0, true},           // an ordinal that is no number reads as 0
      {"", 0, false},
      {"12345678901 1", 1, false},  // only 11 bytes are read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchPage(c.probe, c.n), c.match) << c.probe << " / " << c.n;
  }
}

TEST(FindMarker, TextFirstThenOrdinal) {
  struct Case {
    std::string_view text;
    PageMarker target;
    std::size_t pos;
  } cases[] = {
      {"abc\n%%Page: 2 2\nxxxxxxxxxxxx", pageMarker(2), 4},
      {"abc\n%%page: 2 2\nxxxxxxxxxxxx", pageMarker(2), 4},  // letter case ignored
      {"%%Page: 1 1\n%%PAGE: 2 2\n", pageMarker(2), 12},
      // Labels that differ from ordinals: found by the ordinal.
      {"%%Page: iii 3\nxxxxxxxxxxxx%%Page: iv 4\nxxxxxxxxxx", pageMarker(4), 26},
      // A comment with fewer than 11 bytes after it ends the scan.
      {"%%Page: iv 4\n", pageMarker(4), std::string_view::npos},
      {"%%Page: 2 2\n", pageMarker(3), std::string_view::npos},
      {"showpage\n%%Trailer\n", trailerMarker(), 9},
      {"showpage\n%%trailer\n", trailerMarker(), 9},
      // The trailer is never matched by an ordinal.
      {"%%Page: 1 1\nxxxxxxxxxxxxx", trailerMarker(), std::string_view::npos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findMarker(c.text, c.target), c.pos) << c.text << " / " << c.target.text;
  }
}

TEST(FindMarker, MarkerTextAndOrdinalMayDiffer) {
  // An n-up layout looks for "%%Page: 8 8" but accepts ordinal 4.
  PageMarker target = pageMarker(8, 4);
  EXPECT_EQ(target.text, "%%Page: 8 8");
  EXPECT_EQ(findMarker("%%Page: 4 4\nxxxxxxxxxxxxxxx", target), 0u);
  EXPECT_EQ(findMarker("%%Page: 4 4\nxxxxxx%%Page: 8 8\n", target), 18u);
}

TEST(FindIgnoringCase, Bytes) {
  EXPECT_EQ(findIgnoringCase("\xff\x80%%TRAILER", "%%tr"), 2u);
  EXPECT_EQ(findIgnoringCase("ab", "abc"), std::string_view::npos);
  EXPECT_EQ(findIgnoringCase("xAbxab", "ab", 2), 4u);
  // Only ASCII letters fold: 0xC4 is not 0xE4.
  EXPECT_EQ(findIgnoringCase("\xc4", "\xe4"), std::string_view::npos);
}

TEST(SearchText, ResultsCountWithinTheChunk) {
  const std::string chunk = "xxxxxxxxxx%%Pa";
  struct Case {
    std::string next;
    std::optional<std::size_t> pos;
  } cases[] = {
      {"ge: 2 2\nmore", 10},                          // cut by the boundary
      {"", std::nullopt},                             // the last chunk
      {"xx", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchText(chunk, c.next).find(pageMarker(2)), c.pos) << c.next;
  }
  // Beginning right at the next chunk counts for this one; further in, not.
  EXPECT_EQ(SearchText("abc", "%%Page: 2 2\n").find(pageMarker(2)), 3u);
  EXPECT_EQ(SearchText("abc", "x%%Page: 2 2\n").find(pageMarker(2)), std::nullopt);
  // Only 40 bytes of the next chunk are looked at.
  EXPECT_EQ(SearchText("abc", std::string(30, 'x') + "%%Page: 2 2\n").find(pageMarker(2)),
            std::nullopt);
  // A page found by ordinal needs its 11 bytes, which the look-ahead supplies.
  EXPECT_EQ(SearchText("abc%%Page: iv 4", "\nxxxxxx").find(pageMarker(9, 4)), 3u);
  // In the last chunk the same comment is found without a look-ahead.
  EXPECT_EQ(SearchText("abc%%Page: 2 2\n", "").find(pageMarker(2)), 3u);
}

}  // namespace
}  // namespace velfilter::publishing
