/*
 * Drives convertHeader directly, over an in-memory source and sink, with a ticket and a closing
 * page count kept by the fixture. Each test sets ticket keys or converter settings, runs the pass
 * once, and checks the written bytes, the line the reader stopped on, and the n-up and page count
 * the pass worked out. The pass writes the filter's own PJL head first, then the job's remaining
 * PJL lines, then the settings block just before "%!PS-Adobe". It rewrites the title and owner,
 * and stops at the first "%%BeginProlog" after "%%EndComments", leaving that line unwritten.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "convert/converter.h"
#include "convert/watermark_procset.h"
#include "test_util.h"

namespace velfilter {
namespace {

using testing::StringSink;
using testing::StringSource;

// Written first by every run, even for empty input.
constexpr std::string_view kOwnHead =
    "\x1B%-12345X@PJL JOB NAME=\"Report\"\n"
    "@PJL COMMENT Filter Version 2.1.1522\n";
// Written just before the "%!PS-Adobe" line, and only when the job has one.
constexpr std::string_view kSettings =
    "@PJL JOBNAME=\"Report\"\n"
    "@PJL USERNAME=\"alice\"\n"
    "@PJL ENTER LANGUAGE=POSTSCRIPT\n";

struct HeaderRun {
  std::string out;
  std::string currentLine;  // without the reader's NUL; "<none>" at the end of input
  std::int32_t nup = 0;
  std::uint32_t pages = 0;
};

class HeaderPass : public ::testing::Test {
 protected:
  // Overwrites the ticket's value for the key in place.
  void set(std::string_view name, std::string value) { *ticket.find(name) = std::move(value); }

  // Each run builds a new converter, so only the ticket and totalPageNum carry over between runs
  // of one test.
  HeaderRun run(std::string input,
                const std::function<void(PrintableDataConverter&)>& setup = {}) {
    StringSource source(std::move(input));
    StringSink sink;
    PrintableDataConverter converter(&source, &sink, JobContext{&ticket, {}, totalPageNum});
    // The box, password and n-up keys as the ticket holds them; the names fixed.
    converter.settings = readJobSettings(ticket, {});
    converter.settings.jobInfo.jobName = "Report";
    converter.settings.jobInfo.userName = "alice";
    converter.settings.watermarkCode = "Off";
    if (setup) setup(converter);
    converter.convertHeader();
    converter.flushWriteBuffer();
    HeaderRun result;
    result.out = sink.text;
    const std::string* line = converter.printableData.currentLine();
    // Drops the last character, the reader's NUL, when a line is left.
    result.currentLine = line ? line->substr(0, line->size() - 1) : "<none>";
    result.nup = converter.layout.nup;
    result.pages = converter.layout.originalPageCount;
    return result;
  }

  TicketVariables ticket;
  std::int32_t totalPageNum = 0;
};

TEST_F(HeaderPass, PlainJobDropsOwnPjlKindsOnceAndRewritesIdentity) {
  HeaderRun r = run(
      "\x1B%-12345X@PJL JOB NAME=\"spooler\"\n"
      "@PJL JOB NAME=\"again\"\n"
      "@PJL RDYMSG DISPLAY=\"hi\"\n"
      "@PJL SET RESOLUTION=600\n"
      "@PJL ENTER LANGUAGE=POSTSCRIPT\n"
      "@PJL RDYMSG DISPLAY=\"second\"\n"
      "@PJL ENTER LANGUAGE=POSTSCRIPT\n"
      "%!PS-Adobe-3.0\n"
      "%%Title:NoBlank\n"
      "%%Title: old title\n"
      "%%Title: second title\n"
      "%%For: bob\n"
      "%%For: carol\n"
      "%%BeginProlog\n"
      "%%EndComments\n"
      "/Title (old) def\n"
      "/Title (kept) def\n"
      "/FormType 1 def\n"
      "/For (bob) def\n"
      "/Pages 7 def\n"
      "/Pages 9 def\n"
      "%%BeginProlog\n"
      "/x 1 def\n");
  // Both JOB lines go, while the first RDYMSG and ENTER LANGUAGE lines are dropped and their
  // repeats kept along with RESOLUTION; only the first "%%Title: " and "%%For: " lines are
  // rewritten, "%%Title:NoBlank" being no match; the first /Pages gives the count 7.
  std::string expected(kOwnHead);
  expected +=
      "@PJL SET RESOLUTION=600\n"
      "@PJL RDYMSG DISPLAY=\"second\"\n"
      "@PJL ENTER LANGUAGE=POSTSCRIPT\n";
  expected += kSettings;
  expected +=
      "%!PS-Adobe-3.0\n"
      "%%Title:NoBlank\n"
      "%%Title: Report\n"
      "%%Title: second title\n"
      "%%For: alice\n"
      "%%For: carol\n"
      "%%BeginProlog\n"
      "%%EndComments\n"
      "/Title(Report)def\n"
      "/Title (kept) def\n"
      "/For(alice)def\n"
      "/For (bob) def\n"
      "/Pages 7 def\n"
      "/Pages 9 def\n";
  EXPECT_EQ(r.out, expected);
  // The pass stops at the "%%BeginProlog" after "%%EndComments", not the earlier one, and leaves
  // it unwritten.
  EXPECT_EQ(r.currentLine, "%%BeginProlog\n");
  EXPECT_EQ(r.pages, 7u);
}

TEST_F(HeaderPass, OnlyTheFirstLineIsTestedForTheExitSequence) {
  // The exit sequence on a later line is copied like any other text, and with no "%%BeginProlog"
  // the reader runs to the end.
  HeaderRun r = run("%!PS-Adobe-3.0\n\x1B%-12345X\n%%EndComments\n");
  EXPECT_EQ(r.out, std::string(kOwnHead) + std::string(kSettings) +
                       "%!PS-Adobe-3.0\n\x1B%-12345X\n%%EndComments\n");
  EXPECT_EQ(r.currentLine, "<none>");
}

TEST_F(HeaderPass, CustomBoxLines) {
  struct Case {
    const char* box;
    const char* password;
    const char* expected;
  };
  // The box number is read as a leading integer, with blanks and a sign allowed: " +12x" gives 12,
  // padded to 0012, and 12345 keeps all five digits. Negative, non-numeric or overflowing values
  // give 0000 while the password still goes out, with its quote turned to a single quote and its
  // newline to a blank.
  const Case kCases[] = {
      {"42", "", "@PJL SET VUSERBOXID=\"0042\"\n@PJL SET VUSERBOXPASSWORD=\"\"\n"},
      {"12345", "x", "@PJL SET VUSERBOXID=\"12345\"\n@PJL SET VUSERBOXPASSWORD=\"x\"\n"},
      {" +12x", "", "@PJL SET VUSERBOXID=\"0012\"\n@PJL SET VUSERBOXPASSWORD=\"\"\n"},
      {"", "", "@PJL SET VUSERBOXID=\"0000\"\n@PJL SET VUSERBOXPASSWORD=\"\"\n"},
      // A value the filter warns about is ignored: the printer's default box.
      {"-5", "1234", "@PJL SET VUSERBOXID=\"0000\"\n@PJL SET VUSERBOXPASSWORD=\"1234\"\n"},
      {"abc", "", "@PJL SET VUSERBOXID=\"0000\"\n@PJL SET VUSERBOXPASSWORD=\"\"\n"},
      {"99999999999", "", "@PJL SET VUSERBOXID=\"0000\"\n@PJL SET VUSERBOXPASSWORD=\"\"\n"},
      {"-99999999999", "", "@PJL SET VUSERBOXID=\"0000\"\n@PJL SET VUSERBOXPASSWORD=\"\"\n"},
      {"7", "a\"b\nc", "@PJL SET VUSERBOXID=\"0007\"\n@PJL SET VUSERBOXPASSWORD=\"a'b c\"\n"},
  };
  for (const Case& c : kCases) {
    set(ticket::kBoxNumberValue, c.box);
    set(ticket::kBoxPasswordValue, c.password);
    HeaderRun r = run("%!PS-Adobe-3.0\n%%EndComments\n",
                      [](PrintableDataConverter& p) { p.settings.jobInfo.storageModeCode = kCustomBoxCode; });
    std::string expected(kOwnHead);
    expected += "@PJL JOBNAME=\"Report\"\n@PJL USERNAME=\"alice\"\n@PJL SET HOLD=VUSERBOX\n";
    expected += c.expected;
    expected += "@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n%%EndComments\n";
    EXPECT_EQ(r.out, expected) << c.box << " " << c.password;
  }
}

TEST_F(HeaderPass, OtherStorageModesWriteNoBoxLines) {
  set(ticket::kBoxNumberValue, "42");
  HeaderRun r = run("%!PS-Adobe-3.0\n",
                    [](PrintableDataConverter& p) { p.settings.jobInfo.storageModeCode = 6; });
  EXPECT_EQ(r.out, std::string(kOwnHead) + std::string(kSettings) + "%!PS-Adobe-3.0\n");
}

TEST_F(HeaderPass, HostileNamesStayInsideTheirValues) {
  // Each name tries to end its value and start a PJL command, a DSC line or
  // a PostScript token of its own.
  const std::string name = "a\"\n@PJL SET HOLD=ON\r(x)\\";
  const std::string user = "u\x1B%-12345X\"\n%%EndComments\n) pop (";
  HeaderRun r = run(
      "%!PS-Adobe-3.0\n%%Title: t\n%%For: f\n%%EndComments\n/Title (t) def\n/For (f) def\n"
      "%%BeginProlog\n",
      [&](PrintableDataConverter& p) {
        p.settings.jobInfo.jobName = name;
        p.settings.jobInfo.userName = user;
      });
  // In PJL values, quotes become single quotes and CR, LF and ESC become blanks. The DSC lines
  // keep quotes but blank the control characters. The PostScript strings escape parentheses and
  // backslashes and write control characters as octal escapes.
  const std::string expected =
      "\x1B%-12345X@PJL JOB NAME=\"a' @PJL SET HOLD=ON (x)\\\"\n"
      "@PJL COMMENT Filter Version 2.1.1522\n"
      "@PJL JOBNAME=\"a' @PJL SET HOLD=ON (x)\\\"\n"
      "@PJL USERNAME=\"u %-12345X' %%EndComments ) pop (\"\n"
      "@PJL ENTER LANGUAGE=POSTSCRIPT\n"
      "%!PS-Adobe-3.0\n"
      "%%Title: a\" @PJL SET HOLD=ON (x)\\\n"
      "%%For: u %-12345X\" %%EndComments ) pop (\n"
      "%%EndComments\n"
      "/Title(a\"\\012@PJL SET HOLD=ON\\015\\(x\\)\\\\)def\n"
      "/For(u\\033%-12345X\"\\012%%EndComments\\012\\) pop \\()def\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(HeaderPass, PageCount) {
  struct Case {
    const char* line;
    std::int32_t totalPageNum;
    std::uint32_t expected;
  };
  // A zero count also falls back to the closing count: "/Pages 0 def" with 4 gives 4; with
  // neither, the result is 0.
  const Case kCases[] = {
      {"/Pages 12 def\n", 3, 12},
      {"/Pages def\n", 3, 3},             // no number: the job's closing count
      {"/Pages 99999999999 def\n", 5, 5},  // overflow counts as no number
      {"/Pages 0 def\n", 4, 4},
      {"/PagesX 8 def\n", 2, 2},          // "/Pages " needs its blank
      {"%%Comment\n", 0, 0},
  };
  for (const Case& c : kCases) {
    totalPageNum = c.totalPageNum;
    HeaderRun r = run(std::string("%%EndComments\n") + c.line + "%%BeginProlog\n");
    EXPECT_EQ(r.pages, c.expected) << c.line;
  }
}

TEST_F(HeaderPass, PagesPerSheet) {
  struct Case {
    const char* numberUp;
    const char* rows;
    const char* columns;
    std::int32_t nup;
  };
  // number-up wins when it is above zero; "0" or empty falls back to rows times columns (2 by 3
  // gives 6), and columns alone give 0.
  const Case kCases[] = {
      {"", "", "", 0},       {"", "2", "2", 4},  {"6", "2", "2", 6},
      {"0", "2", "3", 6},    {"", "", "3", 0},   {"1", "", "", 1},
      {"", "100000", "100000", 2147483647},  // held to the 32-bit range
  };
  for (const Case& c : kCases) {
    set(ticket::kNumberUp, c.numberUp);
    set(ticket::kLayoutRows, c.rows);
    set(ticket::kLayoutColumns, c.columns);
    EXPECT_EQ(run("%%EndComments\n%%BeginProlog\n").nup, c.nup)
        << c.numberUp << " " << c.rows << "x" << c.columns;
  }
  // Without "%%BeginProlog" after "%%EndComments" nup is never worked out.
  set(ticket::kNumberUp, "4");
  EXPECT_EQ(run("%%BeginProlog\n%%EndComments\n").nup, 0);
}

TEST_F(HeaderPass, WatermarkDefinitionsStandInFrontOfTheProlog) {
  struct Case {
    const char* numberUp;
    bool fullSheet;
  };
  // number-up 1, empty or -2 gives the one-page procset, the one holding initgraphics; 2 and 4
  // give the n-up 2 procset.
  const Case kCases[] = {{"1", true}, {"", true}, {"-2", true}, {"2", false}, {"4", false}};
  for (const Case& c : kCases) {
    set(ticket::kNumberUp, c.numberUp);
    HeaderRun r = run("%%EndComments\n%%BeginProlog\n/x 1 def\n",
                      [](PrintableDataConverter& p) { p.settings.watermarkCode = "On"; });
    // With no "%!PS-Adobe" line no settings block is written, so the definitions follow
    // "%%EndComments" directly.
    const std::string head = std::string(kOwnHead) + "%%EndComments\n";
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    std::string defs = r.out.substr(head.size());
    ASSERT_EQ(defs.substr(0, kWatermarkDefaults.size()), kWatermarkDefaults);
    std::string procs = defs.substr(kWatermarkDefaults.size());
    EXPECT_EQ(procs.substr(0, 3), "%% ");
    EXPECT_EQ(procs, watermarkProcSet(c.fullSheet ? 1 : 2));
    EXPECT_EQ(procs.find("\ninitgraphics\n") != std::string::npos, c.fullSheet) << c.numberUp;
    EXPECT_EQ(r.currentLine, "%%BeginProlog\n");
  }
  // "on" is not "On".
  HeaderRun off = run("%%EndComments\n%%BeginProlog\n",
                      [](PrintableDataConverter& p) { p.settings.watermarkCode = "on"; });
  // The comparison is exact, so "on" adds nothing after the comments.
  EXPECT_EQ(off.out, std::string(kOwnHead) + "%%EndComments\n");
}

TEST_F(HeaderPass, IncompleteJobs) {
  struct Case {
    const char* input;
    const char* written;  // after the pass's own two lines
  };
  const Case kCases[] = {
      {"", ""},
      // No "%!PS-Adobe": the job's PJL settings never go out.
      {"@PJL SET X=1\n%%EndComments\n", "@PJL SET X=1\n%%EndComments\n"},
      // No "%%EndComments": the comment rules run to the end of the job.
      {"%%Title: a\n/Title (a) def\n%%BeginProlog\nx\n",
       "%%Title: Report\n/Title (a) def\n%%BeginProlog\nx\n"},
      // No "%%BeginProlog" after the comments: everything is written.
      {"%%EndComments\n/For (f) def\n/For (g) def\nlast",
       "%%EndComments\n/For(alice)def\n/For (g) def\nlast"},
  };
  for (const Case& c : kCases) {
    set(ticket::kNumberUp, "2");
    HeaderRun r = run(c.input, [](PrintableDataConverter& p) { p.settings.watermarkCode = "On"; });
    EXPECT_EQ(r.out, std::string(kOwnHead) + c.written) << c.input;
    EXPECT_EQ(r.currentLine, "<none>") << c.input;
    EXPECT_EQ(r.nup, 0) << c.input;
  }
}

}  // namespace
}  // namespace velfilter
