#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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


// ---------------------------------------------------------------------------
// Whole jobs through the filter.

namespace job {

/// A job of `pages` pages with the given prolog and setup section; each
/// page is begun and ended by the given procedures.
std::string make(const std::string& prolog, const std::string& setup, int pages,
                 const std::string& pageBody) {
  std::string text = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) +
                     "\n%%EndComments\n%%BeginProlog\n" + prolog + "%%EndProlog\n%%BeginSetup\n" +
                     setup + "%%EndSetup\n";
  for (int n = 1; n <= pages; ++n) {
    text += "%%Page: " + std::to_string(n) + " " + std::to_string(n) + "\n" + pageBody + "\n";
  }
  return text + "%%Trailer\n(JOB OK\\n) print\n%%EOF\n";
}

std::string run(const std::string& input, const std::string& options) {
  testing::RunResult r = testing::runVelfilter({"1", "tester", "job", "1", options}, input);
  EXPECT_EQ(r.exitCode, 0) << options << "\n" << r.err;
  return r.out;
}

/// Ghostscript's report on the job: empty when it ran cleanly to its end.
std::string gsProblems(const std::string& printed) {
  if (std::system("gs --version >/dev/null 2>&1") != 0) return "";
  testing::TempDir dir;
  testing::writeFile(dir.file("job.prn"), printed);
  std::string command =
      "timeout 120 gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=nullpage '" + dir.file("job.prn") + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run gs";
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  int status = pclose(pipe);
  if (status != 0 || output.find("Error") != std::string::npos ||
      output.find("JOB OK") == std::string::npos) {
    return output.empty() ? "gs failed" : output;
  }
  return "";
}

}  // namespace job

// A prolog whose last line only looks like a hook keeps every line: the
// setup section after it is rewritten (the job is held) and the job runs.
TEST(PrologJobs, LinesThatOnlyLookLikeHooksKeepTheJobWhole) {
  const std::string privatePrint =
      "[{\n%%BeginFeature: *VRCollate PrivatePrint\n"
      "<</Collate true /JobStorage (PrivatePrint) /HoldType 0 /Destination [0000]>>\n"
      "dup /HoldKey (6283) pop pop pop\nsetpagedevice\n%%EndFeature\n} stopped cleartomark\n";
  struct Case {
    const char* prologEnd;  // the prolog's last line
    const char* page;
  };
  const Case kCases[] = {
      {"/endp { showpage } def\n", "(x) pop endp"},
      {"/pgrs { } def\n", "pgrs (x) pop showpage"},
      {"/ep { closepath stroke } def\n", "newpath 10 10 moveto 50 50 lineto ep showpage"},
      {"/endp {\n", "showpage"},
      {"/pgrs{\n", "showpage"},
  };
  for (const Case& c : kCases) {
    std::string prolog = c.prologEnd;
    if (prolog.back() == '{' || prolog.ends_with("{\n")) prolog += "} def\n";
    for (const char* watermark : {"", " VrWatermarkState=On VrWatermarkText=X"}) {
      const std::string options = std::string("AccessCodeValue=1234") + watermark;
      std::string printed = job::run(job::make(prolog, privatePrint, 2, c.page), options);
      EXPECT_NE(printed.find("/HoldType 1 /Destination [0000]>>\ndup /HoldKey (1234)"),
                std::string::npos)
          << c.prologEnd << options;
      EXPECT_NE(printed.find(c.prologEnd), std::string::npos) << c.prologEnd << options;
      EXPECT_EQ(job::gsProblems(printed), "") << c.prologEnd << options;
    }
  }
}

// The page layout does not depend on the watermark switch: a prolog whose
// page end shows that the printer composes the sheets gives the same
// setup and pages with the watermark on and off (here the back cover of
// a 2-up job goes before the sheet of pages 3 and 4 both times).
TEST(PrologJobs, LayoutIsTheSameWithAndWithoutTheWatermark) {
  const std::string cover =
      "[{\n%%BeginFeature: *CoverMediaType Thick\n<</MediaType (Thick)>> setpagedevice\n"
      "%%EndFeature\n} stopped cleartomark\n";
  const std::string endp = "/startp {/pm save def} def\n" + kEndp;
  auto afterProlog = [](const std::string& printed) {
    std::size_t at = printed.find("%%EndProlog\n");
    return at == std::string::npos ? std::string() : printed.substr(at);
  };
  for (const std::string& prolog : {endp, kPgrs, std::string("/x 1 def\n")}) {
    std::string input = job::make(prolog, cover, 4, "(x) pop showpage");
    const std::string options = "number-up=2 VrCoverModeValue=8";
    std::string off = afterProlog(job::run(input, options));
    std::string on = afterProlog(job::run(input, options + " VrWatermarkState=On"));
    ASSERT_FALSE(off.empty()) << prolog;
    EXPECT_EQ(off, on) << prolog;
    // The printer's n-up texts exactly where the prolog says the printer
    // composes the sheets.
    EXPECT_EQ(off.find("finalpage") != std::string::npos, prolog != "/x 1 def\n") << prolog;
  }
}

}  // namespace
}  // namespace velfilter
