#include "convert/publishing/covers.h"

#include <gtest/gtest.h>

#include "pass_fixture.h"

namespace velfilter::testing {
namespace {

// Covers placed in whole small jobs (every page in the first chunk).
TEST(Covers, PlacedAtTheirPages) {
  const std::string cv = "CV\n";
  const std::string bc = "BC\n";
  struct Case {
    const char* name;
    std::int32_t code;
    std::int32_t buttonState;
    int pages;
    std::vector<Placement> placed;
  } cases[] = {
      {"front cover with page 1", 1, 0, 4, {{2, cv}}},
      {"two front cover pages", 3, 0, 4, {{3, cv}}},
      {"back cover with the last page", 8, 0, 4, {{4, bc}}},
      {"two back cover pages", 12, 0, 4, {{3, bc}}},
      {"front and back in one chunk", 9, 0, 4, {{2, cv}, {4, bc}}},
      {"three pages, two front and one back", 11, 0, 3, {{3, bc}}},
      {"all four bits on three pages", 15, 0, 3, {{3, bc}}},
      {"two pages, front and back sheet", 5, 0, 2, {{2, bc}}},
      {"two pages, front page kept", 13, 0, 2, {{2, cv}}},
      {"trailer back cover", 32, 0, 4, {{0, bc}}},
      {"front cover and trailer back cover", 1 | 32, 0, 4, {{2, cv}, {0, bc}}},
      {"button state asks for the trailer back cover", 1, 2, 4, {{2, cv}, {0, bc}}},
      {"blank covers written before the page stream", 16, 0, 4, {}},
      {"one page loses its cover", 1, 0, 1, {}},
      {"one page keeps a trailer back cover", 1, 2, 1, {{0, bc}}},
  };
  for (const Case& k : cases) {
    PassSettings s;
    s.covermodeCode = k.code;
    s.covermodeButtonState = k.buttonState;
    s.pageCount = static_cast<std::uint32_t>(k.pages);
    PassRun run = runPass(s, assemble(k.pages, {}));
    EXPECT_EQ(run.out, assemble(k.pages, k.placed)) << k.name;
  }
}

TEST(Covers, DuplexBlankPagesInEachStyle) {
  const std::string cv = "CV\n";
  const std::string bc = "BC\n";
  const std::string startNup = "\nuserdict/showpage/nupshowpage load put\nstartnup\n";
  struct Case {
    const char* name;
    std::int32_t code;
    int pages;
    std::int32_t nup;
    bool pdf;
    std::vector<Placement> placed;
  } cases[] = {
      // Plain: a one-page front cover keeps its back blank; an odd body
      // puts a blank page before the back cover.
      {"plain, front page, even body", 9, 4, 1, false, {{2, "\nshowpage\n" + cv}, {4, bc}}},
      {"plain, back page, odd body", 8, 4, 1, false, {{4, "\nshowpage\n" + bc}}},
      {"plain, two front sheets", 3, 5, 1, false, {{3, cv}}},
      {"plain, trailer back cover, odd body", 32, 3, 1, false, {{0, "\nshowpage\n" + bc}}},
      {"plain, trailer back cover, even body", 32, 4, 1, false, {{0, bc}}},
      // Wrapped: the page comments count the wrapper's sheets.
      {"wrapped, odd body", 9, 5, 2, false,
       {{2, "\nESPshowpage\n" + cv}, {5, "\nESPshowpage\n" + bc}}},
      {"wrapped, trailer", 32, 3, 2, false, {{0, "\nESPshowpage\n" + bc}}},
      // Printer n-up: page comments count input pages, covers count sheets.
      {"printer n-up, even body", 9, 8, 2, true, {{3, "\n" + cv + "\nshowpage\n"}, {7, bc}}},
      {"printer n-up, odd body", 9, 10, 2, true,
       {{3, "\n" + cv + "\nshowpage\n"}, {9, "\nfinalpage\nshowpage\n" + bc}}},
      {"printer n-up, trailer", 32, 5, 2, true,
       {{0, "\nfinalpage\nshowpage\n" + bc + startNup}}},
  };
  for (const Case& k : cases) {
    PassSettings s;
    s.covermodeCode = k.code;
    s.pageCount = static_cast<std::uint32_t>(k.pages);
    s.nup = k.nup;
    s.printerComposesNup = k.pdf;
    s.duplexFlag = true;
    PassRun run = runPass(s, assemble(k.pages, {}));
    EXPECT_EQ(run.out, assemble(k.pages, k.placed)) << k.name;
  }
}

// The spooler's n-up wrapper numbers its sheets "%%Page: (k) k"; N counts
// them, so the back cover goes on the last sheet (and the next-to-last one)
// however many pages each sheet holds.
TEST(Covers, WrappedSheetsAreThePagesCounted) {
  auto sheet = [](int k) {
    const std::string n = std::to_string(k);
    return "%%Page: (" + n + ") " + n + "\n(sheet " + n + ") show\nESPshowpage\n";
  };
  struct Case {
    std::int32_t code;
    std::int32_t nup;
    std::vector<Placement> placed;
  } cases[] = {
      {9, 2, {{2, "CV\n"}, {4, "BC\n"}}},
      {9, 4, {{2, "CV\n"}, {4, "BC\n"}}},
      {12, 2, {{3, "BC\n"}}},
  };
  for (const Case& k : cases) {
    PassSettings s;
    s.covermodeCode = k.code;
    s.pageCount = 4;
    s.nup = k.nup;
    PassRun run = runPass(s, assemble(4, {}, sheet));
    EXPECT_EQ(run.out, assemble(4, k.placed, sheet)) << k.code << " " << k.nup << " up";
  }
}

TEST(Covers, MarkerCutByTheChunkBoundary) {
  // Page 2's comment starts 5 bytes before the end of the first chunk.
  std::string first = page(1);
  const std::size_t pad = 4096 - 5 - first.size() - 2;
  first.append("%").append(pad, 'x').append("\n");
  const std::string rest = page(2) + page(3) + page(4) + kTrailer;
  ASSERT_EQ(first.size(), 4096u - 5);
  PassSettings s;
  s.covermodeCode = 9;
  s.pageCount = 4;
  PassRun run = runPass(s, first + rest);
  EXPECT_EQ(run.out, first + "CV\n" + page(2) + page(3) + "BC\n" + page(4) + kTrailer);
}

TEST(Covers, FoundInALaterChunk) {
  // Page 2 lies far beyond the first chunk; the front cover waits for it.
  std::string first = page(1);
  first.append("%").append(10000, 'y').append("\n");
  PassSettings s;
  s.covermodeCode = 1 | 8;
  s.pageCount = 3;
  PassRun run = runPass(s, first + page(2) + page(3) + kTrailer);
  EXPECT_EQ(run.out, first + "CV\n" + page(2) + "BC\n" + page(3) + kTrailer);
  EXPECT_EQ(run.covermodeCodeAfter, 0);
}

}  // namespace
}  // namespace velfilter::testing
