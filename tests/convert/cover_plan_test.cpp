// The cover plan's texts: the page ends added at cover capture and at the end of
// the setup section, what is written there, the one-page rule, and the
// back cover at the hand-off. Expected texts are assembled from the
// captured selections and the page-end texts of each n-up style.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "convert/converter.h"
#include "test_util.h"

namespace velfilter {
namespace {

// Every captured selection starts with this text; the front, back and media texts below differ
// only in what follows it.
const std::string kSelect =
    "\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> setpagedevice\n";
// The job's media code; the setup pass writes it straight after "%%EndSetup", ahead of each case's
// written text, as the final check in CaptureAndEndOfSetup shows.
const std::string kMediaCode = "<</MediaType (Plain)>> setpagedevice\n";
// The cover media code, shared by the front and back cover texts, which differ only in their
// marker comment.
const std::string kCoverCode = "<</MediaType (Thick)>> setpagedevice\n";
// The texts as the setup pass captures them, before any page end.
const std::string kFront = kSelect + "%front cover\n" + kCoverCode + "\n";
const std::string kBack = kSelect + "%back cover\n" + kCoverCode + "\n";
// The media text has no marker comment: only the selection text and the job's media code.
const std::string kMedia = kSelect + kMediaCode + "\n";

// Wrapped: a media text switches setpagedevice, which the spooler's n-up
// wrapper turns off, on for its selection and off after it.
std::string pageDeviceOnFor(const std::string& text) {
  // Restores the real setpagedevice from CUPSsetpagedevice before the text, and afterwards
  // replaces it with a procedure that pops its argument; each step runs only where userdict knows
  // CUPSsetpagedevice.
  return "\nuserdict/CUPSsetpagedevice known{userdict/setpagedevice userdict/CUPSsetpagedevice get "
         "put}if\n" +
         text + "userdict/CUPSsetpagedevice known{userdict/setpagedevice{pop}bind put}if\n";
}
// Wrapped: written first after the setup section.
const std::string kBlankPageOperator =
    "userdict/ESPshowpage known not{userdict/ESPshowpage/showpage load put}if\n";

// The printer n-up sheet closed around a text.
std::string finalPage(const std::string& text) {
  // Ends the current n-up sheet with finalpage, runs the text on a sheet of its own, then puts
  // nupshowpage back in place of showpage and restarts n-up.
  return "\nfinalpage\n" + text + "\nuserdict/showpage/nupshowpage load put\nstartnup\n";
}

// A feature block as the setup section holds it; stopped cleartomark keeps a failing feature from
// ending the job.
std::string feature(std::string_view begin, std::string_view body) {
  return "[{\n%%BeginFeature: " + std::string(begin) + "\n" + std::string(body) +
         "%%EndFeature\n} stopped cleartomark\n";
}

// kPlainWithPdf sets printerComposesNup as kPrinterNup does, but its one case uses one page a
// sheet and expects the plain texts.
enum Style { kPlain, kWrapped, kPrinterNup, kPlainWithPdf };

// One capture run: mode and button go to covermodeCode and covermodeButtonState, and pages to the
// layout's original page count; front, back and media are the captured texts expected afterwards,
// and modeAfter is the code the pass leaves.
struct CoverCase {
  const char* name;
  std::int32_t mode;
  std::int32_t button;
  Style style;
  std::int32_t nup;
  bool duplex;
  std::uint32_t pages;
  std::string front;
  std::string back;
  std::string media;
  std::string written;  // after "%%EndSetup" and the job's media type
  std::int32_t modeAfter;
  // When true, the cover block is read before the duplex block.
  bool duplexAfterCover = false;
};

struct CoverRun {
  std::string out;
  std::string front, back, media;
  std::int32_t mode;
};

// Runs convertJobSetup over a setup section of three feature blocks (duplex, cover and media) with
// the cover plan set from the case, and returns the written bytes, the captured texts and the code
// left in the plan.
CoverRun runCoverJob(const CoverCase& c) {
  const std::string duplex = feature("*Duplex None", "<</Duplex false>> setpagedevice\n");
  const std::string cover = feature("*CoverMediaType Thick", kCoverCode);
  std::string job = "%%BeginSetup\n";
  // The order decides what capture sees: with the cover block first, the "32 plain, duplex later"
  // case expects one showpage fewer on the back cover than "32 plain duplex".
  job += c.duplexAfterCover ? cover + duplex : duplex + cover;
  job += feature("*MediaType Plain", kMediaCode) + "%%EndSetup\n%%Page: 1 1\n";

  TicketVariables ticket;
  velfilter::testing::StringSource source(job);
  velfilter::testing::StringSink sink;
  PrintableDataConverter conv(&source, &sink, JobContext{&ticket, {}, 0});
  // Fixed at -1 for every case, so only the cover settings differ between runs.
  conv.settings.pageinsertCode = -1;
  conv.settings.covermodeCode = c.mode;
  conv.settings.covermodeButtonState = c.button;
  conv.layout.nup = c.nup;
  conv.layout.printerComposesNup = c.style == kPrinterNup || c.style == kPlainWithPdf;
  conv.settings.duplexNum = c.duplex ? 2 : 1;
  conv.layout.originalPageCount = c.pages;
  // Reads the first line so that "%%BeginSetup" is the current line when convertJobSetup starts.
  conv.printableData.nextLine();
  conv.convertJobSetup();
  // Written text is buffered; without the flush the sink could lack the text after "%%EndSetup".
  conv.flushWriteBuffer();
  const CoverTexts& texts = conv.setup.covers;
  // The code is read back after the pass because capture can change it, as the one-page cases
  // show.
  return {sink.text, texts.frontCoverStr, texts.backCoverStr, texts.jobMediaStr,
          conv.coverPlan.covermodeCode()};
}

TEST(CoverPlan, CaptureAndEndOfSetup) {
  // The front cover text with a showpage after it; blankWrapped is the wrapped form, ending in
  // ESPshowpage inside the setpagedevice switch.
  const std::string blankPlain = "\n" + kFront + "\nshowpage\n";
  const std::string blankWrapped = pageDeviceOnFor("\n" + kFront + "\nESPshowpage\n");
  const std::string frontWrapped = pageDeviceOnFor(kFront);
  const std::string backWrapped = pageDeviceOnFor(kBack);
  const std::string mediaWrapped = pageDeviceOnFor(kMedia);
  // The n-up restart tail of finalPage without its leading finalpage, for texts that end a sheet
  // with a showpage of their own.
  const std::string endsNup = "\nuserdict/showpage/nupshowpage load put\nstartnup\n";
  // A worked case: "12 button 2 plain, one page" starts at 12 and leaves 8, the one-page rule's
  // result for 12 in OnePageRule, and writes the front cover, the media text and the back cover
  // after the setup section.
  const std::vector<CoverCase> cases = {
      {"1 plain", 1, 0, kPlain, 1, false, 3, kFront, kBack, kMedia, "", 1},
      {"2 plain", 2, 0, kPlain, 1, false, 3, blankPlain, kBack, kMedia, "", 2},
      {"2 with printerComposesNup but one page a sheet", 2, 0, kPlainWithPdf, 1, false, 3, blankPlain, kBack,
       kMedia, "", 2},
      {"2 wrapped", 2, 0, kWrapped, 2, false, 3, blankWrapped, backWrapped, mediaWrapped,
       kBlankPageOperator, 2},
      {"2 printer n-up", 2, 0, kPrinterNup, 2, false, 3, finalPage(kFront + "\nshowpage\n"),
       finalPage(kBack), finalPage(kMedia), "", 2},
      {"4 plain", 4, 0, kPlain, 1, false, 3, kFront, kBack + "showpage\n", kMedia, "", 4},
      {"4 wrapped duplex", 4, 0, kWrapped, 4, true, 3, frontWrapped,
       pageDeviceOnFor(kBack + "ESPshowpage\n"), mediaWrapped, kBlankPageOperator, 4},
      {"4 printer n-up", 4, 0, kPrinterNup, 2, false, 3, finalPage(kFront),
       finalPage(kBack + "\nshowpage\n"), finalPage(kMedia), "", 4},
      {"8 plain", 8, 0, kPlain, 1, false, 3, kFront, kBack, kMedia, "", 8},
      {"12 plain", 12, 0, kPlain, 1, true, 3, kFront, kBack, kMedia, "", 12},
      {"16 plain", 16, 0, kPlain, 1, false, 3, blankPlain, kBack, kMedia, blankPlain + kMedia, 16},
      {"16 plain duplex", 16, 0, kPlain, 1, true, 3, "\n" + blankPlain + "\nshowpage\n", kBack,
       kMedia, "\n" + blankPlain + "\nshowpage\n" + kMedia, 16},
      {"32 plain duplex", 32, 0, kPlain, 1, true, 3, "\n" + blankPlain + "\nshowpage\n",
       kBack + "showpage\nshowpage\n", kMedia, "\n" + blankPlain + "\nshowpage\n" + kMedia, 32},
      {"32 wrapped", 32, 0, kWrapped, 2, false, 3, blankWrapped,
       pageDeviceOnFor(kBack + "ESPshowpage\n"), mediaWrapped,
       kBlankPageOperator + blankWrapped + mediaWrapped, 32},
      {"32 printer n-up duplex", 32, 0, kPrinterNup, 2, true, 3,
       "\nfinalpage\n" + kFront + "\nshowpage\n\nshowpage" + endsNup,
       finalPage(kBack + "\nshowpage\nshowpage\n"), finalPage(kMedia),
       "\nfinalpage\n" + kFront + "\nshowpage\n\nshowpage" + endsNup + finalPage(kMedia), 32},
      // The cover block comes before the duplex block: capture sees simplex.
      {"32 plain, duplex later", 32, 0, kPlain, 1, true, 3, "\n" + blankPlain + "\nshowpage\n",
       kBack + "showpage\n", kMedia, "\n" + blankPlain + "\nshowpage\n" + kMedia, 32, true},
      {"1 button 2 wrapped duplex", 1, 2, kWrapped, 2, true, 3, frontWrapped,
       backWrapped + "ESPshowpage\nESPshowpage\n", mediaWrapped, kBlankPageOperator, 1},
      {"2 button 2 printer n-up", 2, 2, kPrinterNup, 2, false, 3,
       finalPage(kFront + "\nshowpage\n"), "\nfinalpage\n" + kBack + "\nshowpage" + endsNup,
       finalPage(kMedia), "", 2},
      {"4 button 2 plain", 4, 2, kPlain, 1, false, 3, blankPlain, kBack + "showpage\n", kMedia,
       blankPlain + kMedia, 4},
      {"4 button 2 plain, one page", 4, 2, kPlain, 1, false, 1, blankPlain, kBack + "showpage\n",
       kMedia, blankPlain + kMedia + kBack + "showpage\n", 4},
      {"12 button 2 plain duplex, two pages", 12, 2, kPlain, 1, true, 2,
       "\n" + kFront + "\nshowpage\nshowpage\n", kBack, kMedia,
       "\n" + kFront + "\nshowpage\nshowpage\n" + kMedia + kBack, 12},
      {"12 button 2 plain, three pages", 12, 2, kPlain, 1, false, 3, blankPlain, kBack, kMedia,
       blankPlain + kMedia, 12},
      {"12 button 2 plain, one page", 12, 2, kPlain, 1, false, 1, blankPlain, kBack, kMedia,
       blankPlain + kMedia + kBack, 8},
      // The wrapper's page count is a sheet count: four sheets reach the
      // page stream's back cover, two do not.
      {"12 button 2 wrapped duplex, four sheets", 12, 2, kWrapped, 2, true, 4,
       "\n" + frontWrapped + "\nESPshowpage\nESPshowpage\n", backWrapped, mediaWrapped,
       kBlankPageOperator + "\n" + frontWrapped + "\nESPshowpage\nESPshowpage\n" + mediaWrapped, 12},
      {"12 button 2 wrapped duplex, two sheets", 12, 2, kWrapped, 2, true, 2,
       "\n" + frontWrapped + "\nESPshowpage\nESPshowpage\n", backWrapped, mediaWrapped,
       kBlankPageOperator + "\n" + frontWrapped + "\nESPshowpage\nESPshowpage\n" + mediaWrapped +
           backWrapped,
       12},
      {"8 button 2 printer n-up, one sheet", 8, 2, kPrinterNup, 2, false, 2,
       "\nfinalpage\n" + kFront + "\nshowpage" + endsNup, finalPage(kBack), finalPage(kMedia),
       "\nfinalpage\n" + kFront + "\nshowpage" + endsNup + finalPage(kMedia) + finalPage(kBack), 8},
      {"3 button 2 plain, one page", 3, 2, kPlain, 1, false, 1, kFront, kBack + "showpage\n",
       kMedia, "", 1},
      {"5 plain, one page", 5, 0, kPlain, 1, false, 1, kFront, kBack, kMedia, "", 1},
  };
  for (const CoverCase& c : cases) {
    CoverRun r = runCoverJob(c);
    EXPECT_EQ(r.front, c.front) << c.name;
    EXPECT_EQ(r.back, c.back) << c.name;
    EXPECT_EQ(r.media, c.media) << c.name;
    EXPECT_EQ(r.mode, c.modeAfter) << c.name;
    // Only the output from "%%EndSetup" on is compared: the job's media code must come first, then
    // the case's written text; an ASSERT failure here ends the whole test and skips the later
    // cases.
    const std::size_t end = r.out.find("%%EndSetup\n");
    ASSERT_NE(end, std::string::npos) << c.name;
    EXPECT_EQ(r.out.substr(end), "%%EndSetup\n" + kMediaCode + c.written) << c.name;
  }
}

TEST(CoverPlan, OnePageRule) {
  struct Case {
    std::int32_t mode;
    std::uint32_t pages;
    std::int32_t after;
  };
  // Only the one-page rows change the code: for example 12 becomes 8, 3 becomes 1 and 19 becomes
  // 17, while 5 on two pages, 12 on zero pages and 3 on three pages are left as they were.
  static const Case kCases[] = {
      {1, 1, 1},   {2, 1, 2},   {3, 1, 1},   {4, 1, 4},  {5, 1, 1},  {6, 1, 2},   {7, 1, 3},
      {8, 1, 8},   {9, 1, 1},   {10, 1, 2},  {11, 1, 3}, {12, 1, 8}, {13, 1, 1},  {16, 1, 16},
      {19, 1, 17}, {36, 1, 36}, {44, 1, 40}, {0, 1, 0},  {5, 2, 5},  {12, 0, 12}, {3, 3, 3},
  };
  for (const Case& c : kCases) {
    // The button state is 0 throughout, and the plan is built fresh for each row.
    CoverPlan plan(c.mode, 0, c.pages);
    plan.applyOnePageCoverRule();
    EXPECT_EQ(plan.covermodeCode(), c.after) << c.mode << " on " << c.pages << " pages";
  }
}

// The hand-off never holds page-stream text of its own, so only a one-page
// job's back cover is settled there.
TEST(CoverPlan, BackCoverAtHandOff) {
  // A marker text, so whatever the hand-off adds around the back cover stands out.
  const std::string back = "BC";
  struct Case {
    const char* name;
    std::int32_t mode;
    std::uint32_t pages;
    bool duplex;
    Style style;
    std::string backAfter;
    std::int32_t modeAfter;
  };
  const std::string endsNup = "\nuserdict/showpage/nupshowpage load put\nstartnup\n";
  // For example, "1 duplex plain" gets a showpage in front of the back cover and a newline after
  // it, while codes 4, 8, 12 and 20 on one page drop to 0 and keep the text unchanged.
  const std::vector<Case> cases = {
      {"4, one page", 4, 1, false, kPlain, back, 0},
      {"8, one page", 8, 1, false, kPlain, back, 0},
      {"12, one page", 12, 1, true, kPrinterNup, back, 0},
      {"20, one page", 20, 1, false, kPlain, back, 0},
      {"1 duplex printer n-up", 1, 1, true, kPrinterNup, "\nfinalpage\nshowpage\n" + back + endsNup,
       1},
      {"1 duplex wrapped", 1, 1, true, kWrapped, "\nESPshowpage\n" + back + "\n", 1},
      {"1 duplex plain", 1, 1, true, kPlain, "\nshowpage\n" + back + "\n", 1},
      {"2 duplex printer n-up", 2, 1, true, kPrinterNup, finalPage(back), 2},
      {"2 duplex plain", 2, 1, true, kPlain, back, 2},
      {"3 printer n-up", 3, 1, false, kPrinterNup, finalPage(back), 3},
      {"1 wrapped", 1, 1, false, kWrapped, back, 1},
      {"1 duplex plain, two pages", 1, 2, true, kPlain, back, 1},
      {"16 duplex plain", 16, 1, true, kPlain, back, 16},
      {"0", 0, 1, true, kPrinterNup, back, 0},
  };
  for (const Case& c : cases) {
    CoverPlan plan(c.mode, 0, c.pages);
    PageLayout layout;
    // Wrapped is n-up 2 without printer composing; printer n-up is n-up 2 with it.
    layout.nup = c.style == kPlain ? 1 : 2;
    layout.printerComposesNup = c.style == kPrinterNup;
    CoverTexts texts;
    texts.backCoverStr = back;
    plan.applyBackCoverAtHandOff(texts, layout.style(), c.duplex);
    EXPECT_EQ(texts.backCoverStr, c.backAfter) << c.name;
    EXPECT_EQ(plan.covermodeCode(), c.modeAfter) << c.name;
  }
}

// The page stream's short-job table and trailer back cover.
PageLayout onePagePerSheet(std::uint32_t pages) {
  PageLayout layout;
  layout.originalPageCount = pages;
  layout.nup = 1;
  return layout;
}

// The short-job table: for each low-bit pattern, the code and whether the
// front cover is pending, for N = 1, 2, 3 and 4. -1 stands for unchanged.
struct PrePassRow {
  // The low four bits of the cover code, 1 to 15, one row each.
  std::int32_t lowBits;
  struct Cell {
    std::int32_t code;
    bool pending;
  } byPages[4];
};

// Reading the table: one page sends every code to 0 with the front cover pending, and four pages
// leave every code unchanged and pending; bits 15 on three pages, for example, become 11 with
// nothing pending.
constexpr PrePassRow kPrePassTable[] = {
    {1, {{0, true}, {1, true}, {1, true}, {-1, true}}},
    {2, {{0, true}, {2, true}, {2, true}, {-1, true}}},
    {3, {{0, true}, {0, true}, {3, true}, {-1, true}}},
    {4, {{0, true}, {-1, false}, {-1, true}, {-1, true}}},
    {5, {{0, true}, {-1, false}, {-1, true}, {-1, true}}},
    {6, {{0, true}, {-1, false}, {-1, true}, {-1, true}}},
    {7, {{0, true}, {0, true}, {7, false}, {-1, true}}},
    {8, {{0, true}, {-1, false}, {-1, true}, {-1, true}}},
    {9, {{0, true}, {-1, false}, {-1, true}, {-1, true}}},
    {10, {{0, true}, {-1, false}, {-1, true}, {-1, true}}},
    {11, {{0, true}, {0, true}, {11, false}, {-1, true}}},
    {12, {{0, true}, {-1, false}, {-1, true}, {-1, true}}},
    {13, {{0, true}, {1, true}, {13, false}, {-1, true}}},
    {14, {{0, true}, {2, true}, {14, false}, {-1, true}}},
    {15, {{0, true}, {0, true}, {11, false}, {-1, true}}},
};

TEST(CoverPlan, ShortJobsLoseCoversInThePageStream) {
  // 64 is a bit the pass does not use: it survives unless the code becomes 0.
  for (std::int32_t high : {0, 64}) {
    for (const PrePassRow& row : kPrePassTable) {
      for (std::uint32_t n = 1; n <= 4; ++n) {
        // Button state 0; the plan's page count and the layout's both equal n.
        CoverPlan plan(row.lowBits | high, 0, n);
        PageStreamCovers settled = plan.settleForPageStream(onePagePerSheet(n));
        const PrePassRow::Cell& cell = row.byPages[n - 1];
        // With high set to 64, bits 15 on three pages are expected as 11 | 64, that is 75; a code
        // that drops to 0 loses bit 64 too.
        std::int32_t expected = cell.code == -1 ? row.lowBits : cell.code;
        if (expected != 0) expected |= high;
        EXPECT_EQ(plan.covermodeCode(), expected) << "bits " << row.lowBits << " N " << n;
        EXPECT_EQ(settled.frontCoverPending, cell.pending) << "bits " << row.lowBits << " N " << n;
      }
    }
  }
}

// Each case gives the code, button state and page count, and expects the code after settling,
// whether the back cover waits for the trailer, and how many back cover pages there are.
TEST(CoverPlan, TrailerBackCoverAndCountsInThePageStream) {
  struct Case {
    std::int32_t code;
    std::int32_t buttonState;
    std::uint32_t pages;
    std::int32_t codeAfter;
    bool atTrailer;
    std::int32_t backPages;
  } cases[] = {
      {32, 0, 4, 0, true, 0},
      {16 | 32, 0, 4, 32, false, 0},  // 16 wins and only 16 is cleared
      {1 | 16, 0, 4, 1, false, 0},
      {1, 2, 4, 1, true, 0},          // button state 2 without back bits
      {1 | 8, 2, 4, 9, false, 1},     // ... but not with a back cover page
      {12, 0, 4, 12, false, 2},
      {1, 2, 1, 0, true, 0},          // a one-page job keeps a trailer back cover
      {0, 2, 4, 0, false, 0},         // no covers asked: nothing at all
  };
  for (const Case& k : cases) {
    CoverPlan plan(k.code, k.buttonState, k.pages);
    // Settling changes the plan's code in place; the returned struct carries the trailer flag and
    // the back-page count.
    PageStreamCovers settled = plan.settleForPageStream(onePagePerSheet(k.pages));
    EXPECT_EQ(plan.covermodeCode(), k.codeAfter) << k.code;
    EXPECT_EQ(settled.backCoverAtTrailer, k.atTrailer) << k.code;
    EXPECT_EQ(settled.backCoverPageCount, k.backPages) << k.code;
  }
}

}  // namespace
}  // namespace velfilter
