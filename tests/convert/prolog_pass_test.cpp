#include <gtest/gtest.h>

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
    "/ep{pgsave restore WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse showpage }def\n";
constexpr std::string_view kPmHook =
    "pm restore WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse\n";
constexpr std::string_view kPgrsOneUp =
    "//Adobe_AGM_Core/AGMCORE_save get restore save WMTRANSPARENT "
    "{DrawWatermark}{DrawOverlay}ifelse restore\n";
constexpr std::string_view kPgrsNup =
    "//Adobe_AGM_Core/AGMCORE_save get restore save 0 currentpagedevice/PageSize get 1 get "
    "translate 1 -1 scale WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse restore\n";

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

TEST(PrologPass, WatermarkingOffLeavesEveryLine) {
  const std::string prolog =
      "%%BeginProlog\n/ep {pgsave restore showpage} def\n/endp {\nx\npm restore\n} def\n"
      "/pgrs {\ny\n} def\n%%EndProlog\n";
  PrologRun r = runProlog(prolog + "%%BeginSetup\n", false);
  EXPECT_EQ(r.out, prolog);
  EXPECT_EQ(r.currentLine, "%%BeginSetup\n");
  EXPECT_FALSE(r.printerComposesNup);
}

TEST(PrologPass, Hooks) {
  struct Case {
    const char* name;
    std::string input;
    std::int32_t nup;
    std::string expected;
    bool printerComposesNup;
  };
  const Case kCases[] = {
      {"every /ep line",
       "%%BeginProlog\n/ep {a} def\n/x\n/ep{b}def\n/y\n/ep\n/z\n%%EndProlog\n", 1,
       "%%BeginProlog\n" + str(kEpHook) + "/x\n" + str(kEpHook) + "/y\n" + str(kEpHook) +
           "/z\n%%EndProlog\n",
       false},
      {"the line after a hook is written untested",
       "%%BeginProlog\n/ep {a} def\n/ep {b} def\n%%EndProlog\n", 1,
       "%%BeginProlog\n" + str(kEpHook) + "/ep {b} def\n%%EndProlog\n", false},
      {"/endp with pm restore two lines on",
       "%%BeginProlog\n/endp {\nuserdict begin\npm restore\nshowpage end } def\n"
       "/endp {\na\npm restore\n/pgrs {\nb\n%%EndProlog\n",
       1,
       "%%BeginProlog\n/endp {\nuserdict begin\n" + str(kPmHook) +
           "showpage end } def\n/endp {\na\npm restore\n/pgrs {\nb\n%%EndProlog\n",
       true},
      {"/endp without pm restore drops that line and is examined again",
       "%%BeginProlog\n/endp {\na\nb\nc\n/endp {\nd\npm restore\ne\n%%EndProlog\n", 1,
       "%%BeginProlog\n/endp {\na\nc\n/endp {\nd\n" + str(kPmHook) + "e\n%%EndProlog\n", true},
      {"/pgrs one page per sheet",
       "%%BeginProlog\n/pgrs {\nold restore\n} def\n/pgrs {\nagain\n%%EndProlog\n", 1,
       "%%BeginProlog\n/pgrs {\n" + str(kPgrsOneUp) + "} def\n/pgrs {\nagain\n%%EndProlog\n",
       true},
      {"/pgrs nup 0", "%%BeginProlog\n/pgrs {\nold\n} def\n%%EndProlog\n", 0,
       "%%BeginProlog\n/pgrs {\n" + str(kPgrsOneUp) + "} def\n%%EndProlog\n", true},
      {"/pgrs nup 4 turns the page end upright",
       "%%BeginProlog\n/pgrs {\nold\n} def\n%%EndProlog\n", 4,
       "%%BeginProlog\n/pgrs {\n" + str(kPgrsNup) + "} def\n%%EndProlog\n", true},
      {"/pgrs after an installed /endp hook",
       "%%BeginProlog\n/endp {\na\npm restore\nb\n/pgrs {\nold\n%%EndProlog\n", 4,
       "%%BeginProlog\n/endp {\na\n" + str(kPmHook) + "b\n/pgrs {\nold\n%%EndProlog\n", true},
      {"%%EndProlog right after a hooked /endp still ends the pass",
       "%%BeginProlog\n/endp {\na\npm restore\n%%EndProlog\n", 1,
       "%%BeginProlog\n/endp {\na\n" + str(kPmHook) + "%%EndProlog\n", true},
      {"no %%EndProlog: the rest of the job", "%%BeginProlog\n/ep {a} def\n%%Page: 1 1\nend",
       1, "%%BeginProlog\n" + str(kEpHook) + "%%Page: 1 1\nend", false},
      {"no current line", "", 1, "", false},
  };
  for (const Case& c : kCases) {
    PrologRun r = runProlog(c.input + "%%BeginSetup\n", true, c.nup);
    bool ended = c.input.find("%%EndProlog") != std::string::npos;
    EXPECT_EQ(r.out, ended ? c.expected : c.expected + "%%BeginSetup\n") << c.name;
    EXPECT_EQ(r.currentLine, ended ? "%%BeginSetup\n" : "<none>") << c.name;
    EXPECT_EQ(r.printerComposesNup, c.printerComposesNup) << c.name;
  }
}

// Only a first token that is exactly the hook's name is a hook line; a
// prolog without one gets the page-end hook in front of "%%EndProlog".
TEST(PrologPass, HookNamesAreWholeTokens) {
  const std::string kept =
      "/eparen 16#24a0\n/epsilon 0.5 def\n/epsilontonos 16#03ad\n/ep/x\n/EP {a} def\n"
      "/endpage {\nx\ny\n} def\n/endp2 {\nx\npm restore\n/pgrsave 1 def\n x\n%/ep\n";
  PrologRun r = runProlog("%%BeginProlog\n" + kept + "%%EndProlog\n%%BeginSetup\n", true);
  EXPECT_EQ(r.out, "%%BeginProlog\n" + kept + str(kPageEndHook) + "%%EndProlog\n");
  EXPECT_FALSE(r.printerComposesNup);

  struct Case {
    const char* line;  // the hook's line; "next" and "pm restore" follow
    std::string expected;
  };
  const Case kCases[] = {
      {"/ep\r\n", str(kEpHook) + "next\npm restore\n"},
      {"/ep\t{a} def\n", str(kEpHook) + "next\npm restore\n"},
      {"/endp{\n", "/endp{\nnext\n" + str(kPmHook)},
      {"/endp\n", "/endp\nnext\n" + str(kPmHook)},
      {"/pgrs {\n", "/pgrs {\n" + str(kPgrsOneUp) + "pm restore\n"},
  };
  for (const Case& c : kCases) {
    PrologRun hooked =
        runProlog(std::string("%%BeginProlog\n") + c.line + "next\npm restore\n%%EndProlog\n", true);
    EXPECT_EQ(hooked.out, "%%BeginProlog\n" + c.expected + "%%EndProlog\n") << c.line;
  }
}

TEST(PrologPass, PageEndHookOnlyWithoutAPrologHook) {
  // With watermarking off, or with a hook installed, no general hook.
  EXPECT_EQ(runProlog("%%BeginProlog\n/x 1 def\n%%EndProlog\n", false).out,
            "%%BeginProlog\n/x 1 def\n%%EndProlog\n");
  EXPECT_EQ(runProlog("%%BeginProlog\n%%EndProlog\n", true).out,
            "%%BeginProlog\n" + str(kPageEndHook) + "%%EndProlog\n");
  // An "/endp" whose restore is missing hooks nothing: the general hook goes in.
  EXPECT_EQ(runProlog("%%BeginProlog\n/endp {\na\nb\nc\n%%EndProlog\n", true).out,
            "%%BeginProlog\n/endp {\na\nc\n" + str(kPageEndHook) + "%%EndProlog\n");
}

TEST(PrologPass, EndPrologRightAfterAReplacedLineEndsThePass) {
  PrologRun r = runProlog("%%BeginProlog\n/ep {a} def\n%%EndProlog\n/x 1 def\n%%EndProlog\n", true);
  EXPECT_EQ(r.out, "%%BeginProlog\n" + str(kEpHook) + "%%EndProlog\n");
  EXPECT_EQ(r.currentLine, "/x 1 def\n");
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
  EXPECT_EQ(full.back().substr(0, 2), "%%");
}

}  // namespace
}  // namespace velfilter
