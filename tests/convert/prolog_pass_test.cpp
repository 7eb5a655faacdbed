#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "convert/watermark_procset.h"
#include "test_util.h"

namespace velfilter {
namespace {

using testing::StringSink;
using testing::StringSource;

constexpr std::string_view kEpHook =
    "/ep{pgsave restore //VelfilterWatermarkDict begin VelfilterPageMark end showpage }def\n";
constexpr std::string_view kPmHook =
    "pm restore //VelfilterWatermarkDict begin VelfilterPageMark end\n";
constexpr std::string_view kPgrsOneUp =
    "//Adobe_AGM_Core/AGMCORE_save get restore save "
    "//VelfilterWatermarkDict begin VelfilterPageMark end restore\n";
constexpr std::string_view kPgrsNup =
    "//Adobe_AGM_Core/AGMCORE_save get restore save 0 currentpagedevice/PageSize get 1 get "
    "translate 1 -1 scale //VelfilterWatermarkDict begin VelfilterPageMark end restore\n";

struct PrologRun {
  std::string out;
  std::string currentLine;  // without the reader's NUL; "<none>" at the end of input
  bool printerComposesNup = false;
};

/// Runs the prolog pass as the header pass leaves it: the reader on the
/// input's first line.
PrologRun runProlog(std::string input, bool watermark, std::int32_t nup = 1) {
  StringSource source(std::move(input));
  StringSink sink;
  PrintableDataConverter converter(&source, &sink, JobContext{});
  converter.settings.watermarkCode = watermark ? "On" : "Off";
  converter.layout.nup = nup;
  converter.layout.printerComposesNup = true;  // the pass sets it afresh
  converter.printableData.nextLine();
  converter.convertProlog();
  converter.flushWriteBuffer();
  PrologRun result;
  result.out = sink.text;
  const std::string* line = converter.printableData.currentLine();
  result.currentLine = line ? line->substr(0, line->size() - 1) : "<none>";
  result.printerComposesNup = converter.layout.printerComposesNup;
  return result;
}

std::string str(std::string_view text) { return std::string(text); }

// The page ends of the three shapes as their producers write them.
const std::string kEp = "/ep{pgsave restore showpage}def\t\t% no bind\n";
const std::string kEndp = "/endp{\nuserdict begin\npm restore\nshowpage end}def\n";
const std::string kPgrs = "/pgrs{\n\t//Adobe_AGM_Core/AGMCORE_save get restore\n}def\n";

// Each prolog runs with the watermark on and off. Off, every line is written
// as it is; on, the hooked lines are replaced and a prolog with no hook gets
// the general page-end hook. Whether the printer composes the sheets comes
// from the prolog's shape alone, watermark or not.
TEST(PrologPass, Shapes) {
  struct Case {
    const char* name;
    std::string prolog;    // between "%%BeginProlog" and "%%EndProlog"
    std::int32_t nup;
    std::string hooked;    // the prolog as written with the watermark on
    bool printerComposesNup;
  };
  const std::string endpHooked = "/endp{\nuserdict begin\n" + str(kPmHook) + "showpage end}def\n";
  const std::string pgrsHooked = "/pgrs{\n" + str(kPgrsOneUp) + "}def\n";
  const std::string general = str(kPageEndHook);
  const Case kCases[] = {
      {"/ep as written by its producer", "/x 1 def\n" + kEp + "/y 2 def\n", 1,
       "/x 1 def\n" + str(kEpHook) + "/y 2 def\n", false},
      {"every /ep line, blanks and CR LF", kEp + "/ep { pgsave  restore showpage } def\r\n", 1,
       str(kEpHook) + str(kEpHook), false},
      {"/endp with pm restore two lines on", kEndp, 1, endpHooked, true},
      {"/endp with the brace on the next line", "/endp\n{\npm restore\n}def\n", 1,
       "/endp\n{\n" + str(kPmHook) + "}def\n", true},
      {"/pgrs one page per sheet", kPgrs, 1, pgrsHooked, true},
      {"/pgrs nup 0", kPgrs, 0, pgrsHooked, true},
      {"/pgrs nup 4 turns the page end upright", kPgrs, 4,
       "/pgrs{\n" + str(kPgrsNup) + "}def\n", true},
      {"after /endp neither /endp nor /pgrs again, /ep still", kEndp + kPgrs + kEndp + kEp, 4,
       endpHooked + kPgrs + kEndp + str(kEpHook), true},
      {"after /pgrs no /endp", kPgrs + kEndp, 1, pgrsHooked + kEndp, true},
      // Lines that only begin like a hook are the job's own.
      {"one-line /ep of another body", "/ep { closepath stroke } def\n/ep {a} def\n/ep\n/ep/x\n", 1,
       "/ep { closepath stroke } def\n/ep {a} def\n/ep\n/ep/x\n" + general, false},
      {"longer names", "/eparen 16#24a0\n/epsilon 0.5 def\n/endpage {\nx\npm restore\n/pgrsave {\n"
                       "//Adobe_AGM_Core/AGMCORE_save get restore\n%/ep\n",
       1,
       "/eparen 16#24a0\n/epsilon 0.5 def\n/endpage {\nx\npm restore\n/pgrsave {\n"
       "//Adobe_AGM_Core/AGMCORE_save get restore\n%/ep\n" + general,
       false},
      {"one-line /endp", "/endp { showpage } def\nx\npm restore\n", 1,
       "/endp { showpage } def\nx\npm restore\n" + general, false},
      {"/endp without pm restore", "/endp {\na\nb\nc\n", 1, "/endp {\na\nb\nc\n" + general, false},
      {"/endp whose restore line does more", "/endp {\na\npm restore showpage\n", 1,
       "/endp {\na\npm restore showpage\n" + general, false},
      {"/endp whose second line is a hook", "/endp {\n" + kEp + "pm restore\n", 1,
       "/endp {\n" + str(kEpHook) + "pm restore\n", false},
      {"/endp, a line, then a new /endp", "/endp {\na\n" + kEndp, 1, "/endp {\na\n" + endpHooked,
       true},
      {"one-line /pgrs", "/pgrs { } def\n", 1, "/pgrs { } def\n" + general, false},
      {"/pgrs with another body", "/pgrs{\nrestore\n}def\n", 1, "/pgrs{\nrestore\n}def\n" + general,
       false},
      {"/pgrs then a hook", "/pgrs{\n" + kEp, 1, "/pgrs{\n" + str(kEpHook), false},
  };
  for (const Case& c : kCases) {
    const std::string input = "%%BeginProlog\n" + c.prolog + "%%EndProlog\n%%BeginSetup\n";
    PrologRun off = runProlog(input, false, c.nup);
    EXPECT_EQ(off.out, "%%BeginProlog\n" + c.prolog + "%%EndProlog\n") << c.name;
    EXPECT_EQ(off.currentLine, "%%BeginSetup\n") << c.name;
    EXPECT_EQ(off.printerComposesNup, c.printerComposesNup) << c.name;

    PrologRun on = runProlog(input, true, c.nup);
    EXPECT_EQ(on.out, "%%BeginProlog\n" + c.hooked + "%%EndProlog\n") << c.name;
    EXPECT_EQ(on.currentLine, "%%BeginSetup\n") << c.name;
    EXPECT_EQ(on.printerComposesNup, c.printerComposesNup) << c.name;
  }
}

// Every line a hook reads is matched against "%%EndProlog": a hook cut short
// by it keeps every line, and the pass ends there with the reader on the
// next line (the setup section then gets rewritten).
TEST(PrologPass, EndPrologEndsThePassWhereverItStands) {
  struct Case {
    std::string prolog;
    std::string hooked;  // watermark on
  };
  const std::string general = str(kPageEndHook);
  const Case kCases[] = {
      {"/endp { showpage } def\n", "/endp { showpage } def\n" + general},
      {"/endp {\n", "/endp {\n" + general},
      {"/endp {\na\n", "/endp {\na\n" + general},
      {"/pgrs {\n", "/pgrs {\n" + general},
      {"/ep{pgsave restore showpage}def\n", str(kEpHook)},
      {"/endp{\nx\npm restore\n", "/endp{\nx\n" + str(kPmHook)},
  };
  for (const Case& c : kCases) {
    for (const char* eol : {"\n", "\r\n"}) {
      const std::string end = std::string("%%EndProlog") + eol;
      const std::string input = "%%BeginProlog\n" + c.prolog + end + "%%BeginSetup\n";
      PrologRun on = runProlog(input, true);
      EXPECT_EQ(on.out, "%%BeginProlog\n" + c.hooked + end) << c.prolog;
      EXPECT_EQ(on.currentLine, "%%BeginSetup\n") << c.prolog;
      PrologRun off = runProlog(input, false);
      EXPECT_EQ(off.out, "%%BeginProlog\n" + c.prolog + end) << c.prolog;
      EXPECT_EQ(off.currentLine, "%%BeginSetup\n") << c.prolog;
    }
  }
  // A second "%%EndProlog" is the setup pass's first line.
  PrologRun r = runProlog("%%BeginProlog\n" + kEp + "%%EndProlog\n/x 1 def\n%%EndProlog\n", true);
  EXPECT_EQ(r.out, "%%BeginProlog\n" + str(kEpHook) + "%%EndProlog\n");
  EXPECT_EQ(r.currentLine, "/x 1 def\n");
}

TEST(PrologPass, IncompleteInput) {
  // No "%%EndProlog": the rest of the job goes through the pass unchanged.
  PrologRun r = runProlog("%%BeginProlog\n" + kEp + "%%Page: 1 1\n/endp {\nend", true);
  EXPECT_EQ(r.out, "%%BeginProlog\n" + str(kEpHook) + "%%Page: 1 1\n/endp {\nend");
  EXPECT_EQ(r.currentLine, "<none>");
  PrologRun none = runProlog("", true);
  EXPECT_EQ(none.out, "");
  EXPECT_FALSE(none.printerComposesNup);
  // Hooks count only inside the prolog.
  PrologRun before = runProlog("/pgrs{\n//Adobe_AGM_Core/AGMCORE_save get restore\n%%BeginProlog\n"
                               "%%EndProlog\n", true);
  EXPECT_EQ(before.out, "/pgrs{\n//Adobe_AGM_Core/AGMCORE_save get restore\n%%BeginProlog\n" +
                            str(kPageEndHook) + "%%EndProlog\n");
  EXPECT_FALSE(before.printerComposesNup);
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> result;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST(WatermarkProcSet, VariantsDifferOnlyInTheThreeResetLines) {
  std::vector<std::string> full = lines(watermarkProcSet(1));
  std::vector<std::string> cell = lines(watermarkProcSet(2));
  EXPECT_EQ(watermarkProcSet(0), watermarkProcSet(-3));
  EXPECT_EQ(watermarkProcSet(4), watermarkProcSet(2));

  // The reset stands after these lines, in this order.
  const std::vector<std::string> before = {"gsave", "WMFLAG 2 eq  { %ifelse", "{%ifelse"};
  std::vector<std::string> without;
  std::vector<std::string> found;
  for (std::size_t i = 0; i < full.size(); ++i) {
    if (full[i] == "initgraphics") {
      ASSERT_GT(i, 0u);
      found.push_back(full[i - 1]);
      if (full[i - 1] == "{%ifelse") {
        EXPECT_EQ(full[i - 2], "WMFLAG 1 eq");
      }
    } else {
      without.push_back(full[i]);
    }
  }
  EXPECT_EQ(found, before);
  EXPECT_EQ(without, cell);
  EXPECT_EQ(watermarkProcSet(1).back(), '\n');
  // The first reset belongs to DrawOverlay, the other two to DrawWatermark.
  std::string_view text = watermarkProcSet(1);
  std::size_t overlay = text.find("/DrawOverlay {\ngsave\ninitgraphics\n");
  std::size_t watermark = text.find("/DrawWatermark {");
  EXPECT_LT(overlay, watermark);
  EXPECT_GT(text.find("WMFLAG 2 eq  { %ifelse\ninitgraphics\n"), watermark);

  for (const std::string& line : full) {
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    EXPECT_NE(line.back(), ' ') << line;
    if (line[0] == '%') {
      EXPECT_EQ(line.substr(0, 2), "%%") << line;
    }
  }
  EXPECT_EQ(full.front().substr(0, 2), "%%");
  EXPECT_EQ(full[1].substr(0, 2), "%%");
  EXPECT_NE(std::find(full.begin(), full.end(), "%% end of DrawWatermark"), full.end());
}

}  // namespace
}  // namespace velfilter
