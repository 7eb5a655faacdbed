#include <gtest/gtest.h>

#include "pass_fixture.h"

namespace velfilter::testing {
namespace {

const std::string kPi = "PI\n";

// The insert texts with insertMediaStr in place of "%@".
std::string withPi(std::string tmpl) { return tmpl.replace(tmpl.find("%@"), 2, kPi); }

const std::string kBlankSheet = withPi("save\ncurrentpagedevice\n%@\nshowpage\nsetpagedevice\nrestore\n");
const std::string kBlankSheetDuplexEven =
    withPi("showpage\nsave\ncurrentpagedevice\n%@\nshowpage\nshowpage\nsetpagedevice\nrestore\n");
const std::string kBlankSheetDuplexOdd =
    withPi("save\ncurrentpagedevice\n%@\nshowpage\nshowpage\nsetpagedevice\nrestore\n");
const std::string kOpen = withPi("save\ncurrentpagedevice\n%@\n");
const std::string kOpenAfterBlank = withPi("showpage\nsave\ncurrentpagedevice\n%@\n");
const std::string kClose = "\nsetpagedevice\nrestore\n";
const std::string kCloseDuplex = "\nshowpage\nsetpagedevice\nrestore\n";

struct InsertCase {
  const char* name;
  std::int32_t code;
  const char* list;
  int pages;
  bool duplex;
  std::vector<Placement> placed;
};

void runInsertCases(const std::vector<InsertCase>& cases, std::int32_t nup = 1, bool pdf = false) {
  for (const InsertCase& k : cases) {
    PassSettings s;
    s.pageinsertCode = k.code;
    s.pageinsertValue = k.list;
    s.pageCount = static_cast<std::uint32_t>(k.pages);
    s.duplexFlag = k.duplex;
    s.nup = nup;
    s.printerComposesNup = pdf;
    PassRun run = runPass(s, assemble(k.pages, {}));
    EXPECT_EQ(run.out, assemble(k.pages, k.placed)) << k.name;
  }
}

TEST(PageInserts, BlankSheetsBeforeListedPages) {
  runInsertCases({
      {"3,5", 0, "3,5", 6, false, {{3, kBlankSheet}, {5, kBlankSheet}}},
      {"blanks between", 0, "3 5", 6, false, {{3, kBlankSheet}, {5, kBlankSheet}}},
      {"backslashes between", 0, "3\\5", 6, false, {{3, kBlankSheet}, {5, kBlankSheet}}},
      {"empty tokens", 0, ",3,, 5,", 6, false, {{3, kBlankSheet}, {5, kBlankSheet}}},
      {"out of order in one chunk", 0, "5,3", 6, false, {{3, kBlankSheet}, {5, kBlankSheet}}},
      {"page 1 stops every insert", 0, "1,3,5", 6, false, {}},
      {"a word stops every insert", 0, "x,3", 6, false, {}},
      {"past the last page", 0, "9", 6, false, {}},
      {"unknown code", 4, "3", 6, false, {}},
      {"duplex after a front side", 0, "2", 4, true, {{2, kBlankSheetDuplexEven}}},
      {"duplex after a back side", 0, "3", 4, true, {{3, kBlankSheetDuplexOdd}}},
      {"duplex, two in a row", 0, "2,3", 4, true,
       {{2, kBlankSheetDuplexEven}, {3, kBlankSheetDuplexEven}}},
  });
}

TEST(PageInserts, ListHasNoLengthLimit) {
  std::string list;
  std::vector<Placement> placed;
  for (int p = 2; p <= 13; ++p) {
    list += std::to_string(p) + ",";
    placed.push_back({p, kBlankSheet});
  }
  runInsertCases({{"twelve entries", 0, list.c_str(), 14, false, placed}});
}

TEST(PageInserts, ListedPagesOnTheInsertMedium) {
  runInsertCases({
      {"code 1", 1, "2", 4, false, {{2, kOpen}, {3, kClose}}},
      {"code 1 at the last page", 1, "4", 4, false, {{4, kOpen}, {0, kClose}}},
      {"code 1 duplex", 1, "2", 4, true, {{2, kOpenAfterBlank}, {3, kCloseDuplex}}},
      {"code 1 duplex, two entries", 1, "2,4", 5, true,
       {{2, kOpenAfterBlank}, {3, kCloseDuplex}, {4, kOpenAfterBlank}, {5, kCloseDuplex}}},
      {"code 1, adjacent entries", 1, "2,3", 4, false,
       {{2, kOpen}, {3, kClose + kOpen}, {4, kClose}}},
      {"code 2 after a front side", 2, "2", 4, false,
       {{2, withPi("showpage\nsave\ncurrentpagedevice\n%@\nshowpage\n")}, {3, kClose}}},
      {"code 2 after a back side", 2, "3", 4, false,
       {{3, withPi("save\ncurrentpagedevice\n%@\nshowpage\n")}, {4, kClose}}},
  });
}

TEST(PageInserts, Code3JoinsAndTakesTheNextPageAlong) {
  // 2 and 3 are listed together and joined to 4; 4 alone takes 5 along;
  // 7, the last entry, takes 8 along and closes before the trailer.
  const std::string reopen = withPi("\nsetpagedevice\nrestore\nsave\ncurrentpagedevice\n%@\n");
  runInsertCases({
      {"2,3,4,7 duplex", 3, "2,3,4,7", 8, true,
       {{2, kOpenAfterBlank},
        {3, withPi("\nshowpage\nsetpagedevice\nrestore\nsave\ncurrentpagedevice\n%@\n")},
        {4, withPi("showpage\nsetpagedevice\nrestore\nsave\ncurrentpagedevice\n%@\n")},
        {6, kClose},
        {7, kOpenAfterBlank},
        {0, kClose}}},
      // One-sided: no blank side before an insert after a front side, none
      // after the join, and none after an insert on the last page.
      {"2,3,4,7 one-sided", 3, "2,3,4,7", 8, false,
       {{2, kOpen}, {3, reopen}, {4, reopen}, {6, kClose}, {7, kOpen}, {0, kClose}}},
      {"last page duplex", 3, "6", 6, true, {{6, kOpenAfterBlank}, {0, kCloseDuplex}}},
      {"last page one-sided", 3, "6", 6, false, {{6, kOpen}, {0, kClose}}},
      // A lone page after a back side: odd gap, plain opening.
      {"3", 3, "3", 6, false, {{3, kOpen}, {5, kClose}}},
  });
}

TEST(PageInserts, NupStyles) {
  // Printer n-up: entry 3 is sheet 3, whose first input page is 5.
  runInsertCases({{"printer n-up", 0, "3", 8, false,
                   {{5, withPi("save\ncurrentpagedevice\nfinalpage\nshowpage\n%@\nshowpage\n"
                               "userdict/showpage/nupshowpage load put\nstartnup\n"
                               "setpagedevice\nrestore\n")}}}},
                 2, true);
}

// Wrapped: blank pages use ESPshowpage, and setpagedevice, which the
// spooler's n-up wrapper turns off, is switched on for the setpagedevice
// that ends each switch (the restore after it turns it off again).
TEST(PageInserts, WrappedStyleSwitchesThePageDeviceOnToEndASwitch) {
  const std::string on =
      "userdict/CUPSsetpagedevice known{userdict/setpagedevice userdict/CUPSsetpagedevice get "
      "put}if\n";
  const std::string end = on + "setpagedevice\nrestore\n";
  const std::string close = "\n" + end;
  const std::string openAfterBlank = withPi("ESPshowpage\nsave\ncurrentpagedevice\n%@\n");
  runInsertCases(
      {
          {"code 0", 0, "3", 6, false,
           {{3, withPi("save\ncurrentpagedevice\n%@\nESPshowpage\n") + end}}},
          {"code 0 duplex, after a front side and after a back side", 0, "2,4", 6, true,
           {{2, withPi("ESPshowpage\nsave\ncurrentpagedevice\n%@\nESPshowpage\nESPshowpage\n") + end},
            {4, withPi("save\ncurrentpagedevice\n%@\nESPshowpage\nESPshowpage\n") + end}}},
          {"code 1", 1, "2", 4, false, {{2, kOpen}, {3, close}}},
          {"code 1 duplex", 1, "2", 4, true,
           {{2, openAfterBlank}, {3, "\nESPshowpage\n" + end}}},
          {"code 2", 2, "3", 4, false,
           {{3, withPi("save\ncurrentpagedevice\n%@\nESPshowpage\n")}, {4, close}}},
          // Sheets 1 and 2 plain, sheet 3 (the last) on the insert paper,
          // with a blank back side only when two-sided.
          {"code 3 on the last sheet", 3, "3", 3, false, {{3, kOpen}, {0, close}}},
          {"code 3 on the last sheet, duplex", 3, "3", 3, true,
           {{3, kOpen}, {0, "\nESPshowpage\n" + end}}},
          {"code 3, joined", 3, "2,3,4,7", 8, true,
           {{2, openAfterBlank},
            {3, withPi("\nESPshowpage\n" + end + "save\ncurrentpagedevice\n%@\n")},
            {4, withPi("ESPshowpage\n" + end + "save\ncurrentpagedevice\n%@\n")},
            {6, close},
            {7, openAfterBlank},
            {0, close}}},
      },
      2, false);
}

TEST(PageInserts, WithCovers) {
  struct Case {
    const char* name;
    std::int32_t cover;
    std::int32_t code;
    const char* list;
    int pages;
    bool duplex;
    std::vector<Placement> placed;
  } cases[] = {
      // The insert's closing restores its medium before the cover medium is chosen.
      {"insert closing at the back cover page", 8, 1, "2", 3, false,
       {{2, kOpen}, {3, kClose}, {3, "BC\n"}}},
      {"insert listed on the back cover page", 8, 0, "2,3", 3, false,
       {{2, kBlankSheet}, {3, kBlankSheet}, {3, "BC\n"}}},
      // Pages of the back cover are not looked for in a new chunk.
      {"back cover page alone", 8, 0, "4", 4, false, {{4, "BC\n"}}},
      // With two front cover pages the body begins at page 3.
      {"two front cover pages", 3, 0, "2", 4, false, {{3, "CV\n"}}},
      // The front cover's page does not count for the duplex parity.
      {"front cover page, duplex", 1, 0, "3", 4, true,
       {{2, "\nshowpage\nCV\n"}, {3, kBlankSheetDuplexEven}}},
  };
  for (const Case& k : cases) {
    PassSettings s;
    s.covermodeCode = k.cover;
    s.pageinsertCode = k.code;
    s.pageinsertValue = k.list;
    s.pageCount = static_cast<std::uint32_t>(k.pages);
    s.duplexFlag = k.duplex;
    PassRun run = runPass(s, assemble(k.pages, {}));
    EXPECT_EQ(run.out, assemble(k.pages, k.placed)) << k.name;
  }
}

TEST(PageInserts, PassedEntryInAnEarlierChunkIsNotFound) {
  // Page 3 lies in the first chunk, page 5 in a later one: the list 5,3
  // inserts at 5 only.
  auto pageText = [](int i) {
    std::string text = page(i);
    if (i == 3) text.append("%").append(10000, 'z').append("\n");
    return text;
  };
  PassSettings s;
  s.pageinsertCode = 0;
  s.pageinsertValue = "5,3";
  s.pageCount = 6;
  PassRun run = runPass(s, assemble(6, {}, pageText));
  EXPECT_EQ(run.out, assemble(6, {{5, kBlankSheet}}, pageText));
}

}  // namespace
}  // namespace velfilter::testing
