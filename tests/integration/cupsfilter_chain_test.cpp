// Whole jobs through the spooler's real filter chain, as a queue with the
// project's PPD runs them: cupsfilter takes a job made by a real producer
// (enscript, groff, Ghostscript's ps2write, poppler's pdftops, or plain
// text), runs the spooler's own filters, pstops and then velfilter, and
// Ghostscript runs what the printer would receive. An EndPage procedure in
// front of the job records the paper type of every printed side, so covers,
// inserted sheets and interleaves are checked by where their paper lands.
//
// cupsfilter finds filters in ServerBin/filter: the suite makes its own, with
// the spooler's filters linked in and a copy of the built velfilter, owned by
// the caller with mode 0755 (the spooler refuses group- or world-writable
// filters when it runs as root).
//
// Skipped when cupsfilter or Ghostscript is missing; a case whose producer is
// missing is skipped on its own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "test_util.h"

namespace velfilter {
namespace {

using chain::Chain;
using chain::countOf;
using chain::Printed;
using velfilter::testing::haveTool;
using velfilter::testing::readFile;
using velfilter::testing::sourcePath;
using velfilter::testing::writeFile;

// One PJL job: velfilter's header replaces the job name and language lines
// pstops opened the job with, and pstops' closing lines end it.
TEST_F(Chain, PlainJobIsOnePjlJob) {
  std::string job = enscriptJob();
  if (job.empty()) GTEST_SKIP() << "enscript missing";
  Printed p = print(job, "application/postscript", {});
  EXPECT_PRINTS_CLEANLY(p);

  const std::string head =
      "\x1b%-12345X@PJL JOB NAME=\"chain test\"\n@PJL COMMENT Filter Version 2.1.1522\n";
  EXPECT_EQ(p.job.compare(0, head.size(), head), 0) << p.job.substr(0, 200);
  EXPECT_NE(p.job.find("@PJL JOBNAME=\"chain test\"\n@PJL USERNAME=\"alice\"\n"
                       "@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0"),
            std::string::npos);
  EXPECT_EQ(countOf(p.job, "@PJL JOB NAME"), 1);
  EXPECT_EQ(countOf(p.job, "ENTER LANGUAGE"), 1);
  EXPECT_EQ(countOf(p.job, "\x1b%-12345X"), 3);
  const std::string tail = "@PJL EOJ\n\x1b%-12345X";
  ASSERT_GE(p.job.size(), tail.size());
  EXPECT_EQ(p.job.substr(p.job.size() - tail.size()), tail);
  EXPECT_NE(p.job.find("%%Title: chain test\n"), std::string::npos);
  EXPECT_NE(p.job.find("%%For: alice\n"), std::string::npos);

  // Setup: duplex written from the ticket; the functions that are off lose
  // their paper blocks; the job's paper type follows the setup section.
  EXPECT_NE(p.job.find("%%BeginFeature: *Duplex None\n"
                       "statusdict begin false setduplexmode false settumble end\n"),
            std::string::npos);
  EXPECT_EQ(p.job.find("%%BeginFeature: *CoverMediaType"), std::string::npos);
  EXPECT_EQ(p.job.find("%%BeginFeature: *PageMediaType"), std::string::npos);
  EXPECT_EQ(p.job.find("%%BeginFeature: *TransMediaType"), std::string::npos);
  EXPECT_NE(p.job.find("%%EndSetup\n<</MediaType (Plain)>> setpagedevice\n"), std::string::npos);

  EXPECT_EQ(p.sides, sides(countOf(readFile(job), "%%Page:"), "Plain"));
}

// Job storage and accounting reach the PJL header and the setup section,
// whether a value is given bare (lp -o NAME=VALUE) or typed into the PPD's
// text field, which the spooler sends as "Custom.VALUE". For a typed value
// pstops writes a feature block of its own: the value (a number as it is, a
// text in parentheses), then the PPD's custom code, which drops it; the
// filter takes the values from the options and leaves those blocks alone,
// apart from the management number line.
TEST_F(Chain, StorageAndManagementSettings) {
  std::string job = enscriptJob();
  if (job.empty()) GTEST_SKIP() << "enscript missing";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"user box",
       {"VRCollate=CustomBox", "BoxNumberValue=12", "BoxPasswordValue=4711"},
       {"@PJL USERNAME=\"alice\"\n@PJL SET HOLD=VUSERBOX\n@PJL SET VUSERBOXID=\"0012\"\n"
        "@PJL SET VUSERBOXPASSWORD=\"4711\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n",
        "%%BeginFeature: *VRCollate CustomBox\n"
        "<</Collate true /JobStorage (CustomBox) /HoldType 1 /Destination [0012]>>\n"
        "dup /HoldKey (4711) put\nsetpagedevice\n%%EndFeature\n} stopped cleartomark\n"},
       {"pop pop pop"}},
      {"private print with an access code",
       {"VRCollate=PrivatePrint", "AccessCodeValue=1234"},
       {"<</Collate true /JobStorage (PrivatePrint) /HoldType 1 /Destination [0000]>>\n"
        "dup /HoldKey (1234) put\nsetpagedevice\n"},
       {"SET HOLD", "pop pop pop"}},
      {"storage mode alone keeps the block as written",
       {"VRCollate=QuickCopy"},
       {"/JobStorage (QuickCopy) /HoldType 0 /Destination [0000]>>\n"
        "dup /HoldKey (6283) pop pop pop\nsetpagedevice\n%%EndFeature\n"},
       {"SET HOLD"}},
      {"management code",
       {"ManagementCodeValue=77"},
       {"%%BeginFeature: *ManagementCodeValue Default\n"
        "(77) statusdict /setmanagementnumber get exec\n%%EndFeature\n"},
       {"known pop"}},
      {"user box from the text fields",
       {"VRCollate=CustomBox", "BoxNumberValue=Custom.12", "BoxPasswordValue=Custom.4711"},
       {"@PJL USERNAME=\"alice\"\n@PJL SET HOLD=VUSERBOX\n@PJL SET VUSERBOXID=\"0012\"\n"
        "@PJL SET VUSERBOXPASSWORD=\"4711\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n",
        "%%BeginFeature: *VRCollate CustomBox\n"
        "<</Collate true /JobStorage (CustomBox) /HoldType 1 /Destination [0012]>>\n"
        "dup /HoldKey (4711) put\nsetpagedevice\n%%EndFeature\n} stopped cleartomark\n",
        "%%BeginFeature: *CustomBoxNumberValue True\n12\npop\n%%EndFeature\n",
        "%%BeginFeature: *CustomBoxPasswordValue True\n(4711)\npop\n%%EndFeature\n"},
       {"pop pop pop", "Custom."}},
      {"access code from the text field holds the job",
       {"AccessCodeValue=Custom.1234"},
       {"%%BeginFeature: *VRCollate PrnDef\n"
        "<</Collate true /JobStorage (PrnDef) /HoldType 1 /Destination [0000]>>\n"
        "dup /HoldKey (1234) put\nsetpagedevice\n%%EndFeature\n} stopped cleartomark\n",
        "%%BeginFeature: *CustomAccessCodeValue True\n(1234)\npop\n%%EndFeature\n"},
       {"SET HOLD", "pop pop pop", "Custom."}},
      {"management code from the text field",
       {"ManagementCodeValue=Custom.77"},
       {"%%BeginFeature: *CustomManagementCodeValue True\n(77)\npop\n"
        "(77) statusdict /setmanagementnumber get exec\n%%EndFeature\n"},
       {"known pop", "Custom."}},
      // "Default" is no management code, typed or chosen: the custom code
      // runs as the PPD wrote it.
      {"management code typed as Default",
       {"ManagementCodeValue=Custom.Default"},
       {"%%BeginFeature: *CustomManagementCodeValue True\n(Default)\npop\n"
        "statusdict /setmanagementnumber known pop\n%%EndFeature\n"},
       {"get exec"}},
      {"unset text fields hold nothing", {},
       {"%%BeginFeature: *VRCollate PrnDef\n"
        "<</Collate true /JobStorage (PrnDef) /HoldType 0 /Destination [0000]>>\n"
        "dup /HoldKey (6283) pop pop pop\nsetpagedevice\n%%EndFeature\n",
        "%%BeginFeature: *ManagementCodeValue Default\n"
        "statusdict /setmanagementnumber known pop\n%%EndFeature\n",
        "%%BeginFeature: *AccessCodeValue None\n%%EndFeature\n",
        "%%BeginFeature: *BoxNumberValue None\n%%EndFeature\n",
        "%%BeginFeature: *BoxPasswordValue None\n%%EndFeature\n"},
       {"SET HOLD", "VUSERBOX", "Custom", "get exec"}},
      // The user box without number and password: box 0, empty password,
      // the collate block as written.
      {"user box with the text fields chosen as None",
       {"VRCollate=CustomBox", "BoxNumberValue=None", "BoxPasswordValue=None"},
       {"@PJL SET HOLD=VUSERBOX\n@PJL SET VUSERBOXID=\"0000\"\n"
        "@PJL SET VUSERBOXPASSWORD=\"\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n",
        "%%BeginFeature: *VRCollate CustomBox\n"
        "<</Collate true /JobStorage (CustomBox) /HoldType 0 /Destination [0000]>>\n"
        "dup /HoldKey (6283) pop pop pop\nsetpagedevice\n%%EndFeature\n} stopped cleartomark\n"},
       {"None\"", "/HoldType 1"}},
  };
  for (const Case& c : cases) {
    Printed p = print(job, "application/postscript", c.options);
    EXPECT_PRINTS_CLEANLY(p);
    for (const std::string& text : c.expected) EXPECT_NE(p.job.find(text), std::string::npos) << c.name << ": " << text;
    for (const std::string& text : c.absent) EXPECT_EQ(p.job.find(text), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(countOf(p.job, "%%BeginFeature:"), countOf(p.job, "%%EndFeature")) << c.name;
    EXPECT_EQ(p.sides.size(), 8u) << c.name;
  }
}

// Paper lands where covers, inserted sheets and interleaves ask for it.
TEST_F(Chain, CoversInsertsAndInterleavesLandOnTheirPaper) {
  std::string job = enscriptJob();
  if (job.empty()) GTEST_SKIP() << "enscript missing";
  const std::string P = "Plain", T = "Thick", C = "Colored", F = "Transparency";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> sides;
  };
  const Case cases[] = {
      {"front cover with page 1, back cover with page 8", {"VrCoverModeValue=9"},
       {T, P, P, P, P, P, P, T}},
      {"front cover with pages 1 and 2", {"VrCoverModeValue=3"}, {T, T, P, P, P, P, P, P}},
      {"back cover with pages 7 and 8, on colored paper",
       {"VrCoverModeValue=12", "CoverMediaType=Colored"}, {P, P, P, P, P, P, C, C}},
      {"blank covers at the start and the end", {"VrCoverModeValue=32"},
       {T, P, P, P, P, P, P, P, P, T}},
      {"blank sheets before pages 3 and 5",
       {"VrPageinsertState=On", "VrPageinsertValue=0", "VrPageinsertNums=3,5"},
       {P, P, C, P, P, C, P, P, P, P}},
      {"blank sheets before pages 3 and 5, typed into the text field",
       {"VrPageinsertState=On", "VrPageinsertValue=0", "VrPageinsertNums=Custom.3,5"},
       {P, P, C, P, P, C, P, P, P, P}},
      {"page 4 printed on the insert paper",
       {"VrPageinsertState=On", "VrPageinsertValue=1", "VrPageinsertNums=4"},
       {P, P, P, C, P, P, P, P}},
      {"inserts off although a list is given", {"VrPageinsertNums=3"}, sides(8, P)},
  };
  for (const Case& c : cases) {
    Printed p = print(job, "application/postscript", c.options);
    EXPECT_PRINTS_CLEANLY(p);
    EXPECT_EQ(p.sides, c.sides) << c.name;
  }

  // Interleaves: each transparency is followed by a sheet of the interleaf
  // paper, blank or with a copy of the page.
  std::vector<std::string> interleaved;
  for (int page = 0; page < 8; ++page) {
    interleaved.push_back(F);
    interleaved.push_back(C);
  }
  for (const char* code : {"1", "2"}) {
    Printed p = print(job, "application/postscript",
                      {"MediaType=Transparency", "TransMediaType=Colored",
                       std::string("VrTransparencyinterleavingValue=") + code});
    EXPECT_PRINTS_CLEANLY(p);
    EXPECT_EQ(p.sides, interleaved) << "interleaf code " << code;
  }
}

// Two-sided printing is written into the setup section from the ticket.
TEST_F(Chain, TwoSided) {
  std::string job = enscriptJob();
  if (job.empty()) GTEST_SKIP() << "enscript missing";
  Printed p = print(job, "application/postscript",
                    {"Duplex=DuplexTumble", "com.apple.print.PrintSettings.PMDuplexing..n.=3"});
  EXPECT_PRINTS_CLEANLY(p);
  EXPECT_NE(p.job.find("%%BeginFeature: *Duplex DuplexTumble\n"
                       "statusdict begin true setduplexmode true settumble end\n%%EndFeature\n"),
            std::string::npos);
  EXPECT_EQ(p.job.find("<</Duplex true /Tumble true>>"), std::string::npos);
  EXPECT_EQ(p.sides.size(), 8u);

  // A two-sided job with a front cover: the cover's back stays blank.
  Printed cover = print(job, "application/postscript",
                        {"VrCoverModeValue=1", "com.apple.print.PrintSettings.PMDuplexing..n.=2"});
  EXPECT_PRINTS_CLEANLY(cover);
  EXPECT_EQ(cover.sides, (std::vector<std::string>{"Thick", "Thick", "Plain", "Plain", "Plain", "Plain",
                                                   "Plain", "Plain", "Plain"}));
}

// pstops lays the pages several to a sheet; every sheet is one printed side.
TEST_F(Chain, PagesSeveralToASheet) {
  std::string job = enscriptJob();
  if (job.empty()) GTEST_SKIP() << "enscript missing";
  for (int up : {2, 4}) {
    Printed p = print(job, "application/postscript", {"number-up=" + std::to_string(up)});
    EXPECT_PRINTS_CLEANLY(p);
    EXPECT_NE(p.job.find("ESPshowpage"), std::string::npos);
    EXPECT_EQ(p.sides, sides(8 / up, "Plain")) << up << " up";
  }
}

// Several pages to a sheet: covers, inserted sheets and interleaves take
// whole sheets of their own paper, whichever filter laid the sheets out.
// pstops turns setpagedevice off for its n-up (keeping the operator as
// CUPSsetpagedevice) and counts sheets in its page comments; the filter's
// media texts switch it on around themselves. pdftopdf lays PDF pages out
// before pstops, which then defines no ESPshowpage: the filter does.
TEST_F(Chain, PaperSwitchesOnSheetsSeveralPagesEach) {
  std::string job = enscriptJob();
  std::string fourPages = enscriptJob(4);
  std::string pdf = pdfJob();
  if (job.empty() || fourPages.empty() || pdf.empty()) GTEST_SKIP() << "enscript missing";
  const std::string duplex = "com.apple.print.PrintSettings.PMDuplexing..n.=2";
  const std::string P = "Plain", T = "Thick", C = "Colored", F = "Transparency";
  struct Case {
    const char* name;
    std::string job;
    const char* type;
    std::vector<std::string> options;
    std::vector<std::string> sides;  // sheets of two pages
  };
  const Case cases[] = {
      {"pstops: front and back cover", job, "application/postscript",
       {"VrCoverModeValue=9"}, {T, P, P, T}},
      {"pstops: blank covers at the start and the end", job, "application/postscript",
       {"VrCoverModeValue=32"}, {T, P, P, P, P, T}},
      {"pstops: blank covers, two-sided", job, "application/postscript",
       {"VrCoverModeValue=32", duplex}, {T, T, P, P, P, P, T, T}},
      // Four sheets are no short job: the back cover takes sheets 3 and 4.
      {"pstops: blank front cover, back cover with the last two sheets", job,
       "application/postscript", {"VrCoverModeValue=12", "VrCovermodeRadioButtonState=2"},
       {T, P, P, T, T}},
      {"pstops: blank sheet before sheet 3", job, "application/postscript",
       {"VrPageinsertState=On", "VrPageinsertValue=0", "VrPageinsertNums=3"}, {P, P, C, P, P}},
      {"pstops: sheet 3 on the insert paper", job, "application/postscript",
       {"VrPageinsertState=On", "VrPageinsertValue=1", "VrPageinsertNums=3"}, {P, P, C, P}},
      {"pstops: sheet 3 on the insert paper after a blank side", job, "application/postscript",
       {"VrPageinsertState=On", "VrPageinsertValue=2", "VrPageinsertNums=3"}, {P, P, C, C, P}},
      {"pstops: blank interleaves", job, "application/postscript",
       {"MediaType=Transparency", "TransMediaType=Colored", "VrTransparencyinterleavingValue=1"},
       {F, C, F, C, F, C, F, C}},
      {"pstops: printed interleaves", job, "application/postscript",
       {"MediaType=Transparency", "TransMediaType=Colored", "VrTransparencyinterleavingValue=2"},
       {F, C, F, C, F, C, F, C}},
      // Two sheets of two pages each: an interleaf after each sheet.
      {"pstops: printed interleaves on two sheets", fourPages, "application/postscript",
       {"MediaType=Transparency", "TransMediaType=Colored", "VrTransparencyinterleavingValue=2"},
       {F, C, F, C}},
      {"pdftopdf: blank covers at the start and the end", pdf, "application/pdf",
       {"VrCoverModeValue=32"}, {T, P, P, P, P, T}},
      {"pdftopdf: blank sheet before sheet 3", pdf, "application/pdf",
       {"VrPageinsertState=On", "VrPageinsertValue=0", "VrPageinsertNums=3"}, {P, P, C, P, P}},
      {"pdftopdf: blank interleaves", pdf, "application/pdf",
       {"MediaType=Transparency", "TransMediaType=Colored", "VrTransparencyinterleavingValue=1"},
       {F, C, F, C, F, C, F, C}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = c.options;
    options.push_back("number-up=2");
    Printed p = print(c.job, c.type, options);
    EXPECT_PRINTS_CLEANLY(p);
    EXPECT_EQ(p.sides, c.sides) << c.name;
  }
}

// The watermark procedures go in front of the prolog; the job still runs.
TEST_F(Chain, Watermark) {
  std::string job = enscriptJob();
  if (job.empty()) GTEST_SKIP() << "enscript missing";
  Printed p = print(job, "application/postscript", {"VrWatermarkState=On"});
  EXPECT_PRINTS_CLEANLY(p);
  std::size_t defaults = p.job.find("/WMINTENSITY <55555555AAAAAAAA55555555AAAAAAAA> def\n/WMTEXT () def\n");
  std::size_t prolog = p.job.find("%%BeginProlog");
  ASSERT_NE(defaults, std::string::npos);
  EXPECT_LT(defaults, prolog);
  EXPECT_NE(p.job.find("/DrawWatermark"), std::string::npos);
  EXPECT_EQ(p.sides.size(), 8u);
}

// Other producers and other routes through the spooler's filters.
TEST_F(Chain, RealProducers) {
  struct Case {
    const char* name;
    std::string job;
    const char* type;
    int pages;  // pages the producer wrote; 0: count its %%Page comments
  };
  std::vector<Case> cases;
  if (haveTool("groff")) {
    std::string ps = file("manual.ps");
    if (std::system(("groff -man -Tps '" + sourcePath("man/velfilter.8") + "' > '" + ps + "'").c_str()) == 0) {
      cases.push_back({"groff", ps, "application/postscript", 0});
    }
  }
  std::string pdf = pdfJob();
  if (!pdf.empty()) {
    cases.push_back({"ps2write PDF through pdftopdf and pdftops", pdf, "application/pdf", 8});
    if (haveTool("pdftops")) {
      std::string ps = file("poppler.ps");
      if (std::system(("pdftops '" + pdf + "' '" + ps + "'").c_str()) == 0) {
        cases.push_back({"poppler pdftops", ps, "application/postscript", 8});
      }
    }
  }
  std::string text = file("plain.txt");
  writeFile(text, "A plain text job.\n");
  cases.push_back({"text through texttopdf", text, "text/plain", 1});
  for (const Case& c : cases) {
    int pages = c.pages != 0 ? c.pages : countOf(readFile(c.job), "%%Page:");
    ASSERT_GT(pages, 0) << c.name;
    Printed plain = print(c.job, c.type, {});
    EXPECT_PRINTS_CLEANLY(plain);
    EXPECT_EQ(plain.sides, sides(pages, "Plain")) << c.name;
    EXPECT_EQ(plain.job.compare(0, 9, "\x1b%-12345X"), 0) << c.name;

    if (pages < 3) continue;
    std::vector<std::string> covered = sides(pages, "Plain");
    covered.front() = covered.back() = "Thick";
    Printed cover = print(c.job, c.type, {"VrCoverModeValue=9"});
    EXPECT_PRINTS_CLEANLY(cover);
    EXPECT_EQ(cover.sides, covered) << c.name;
  }
}


// The preview renders every printed side and names the paper it lands on.
TEST_F(Chain, PreviewMarksEachPageWithItsPaper) {
  std::string job = enscriptJob();
  if (job.empty()) GTEST_SKIP() << "enscript missing";
  std::string out = file("preview");
  std::string cmd = "VELFILTER='" VELFILTER_BINARY "' '" + sourcePath("scripts/velfilter-preview") +
                    "' -o VrCoverModeValue=9 -o CoverMediaType=Colored -d '" + out + "' '" + job +
                    "' > '" + file("preview.txt") + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile(file("preview.txt"));
  std::string expected;
  for (int page = 1; page <= 8; ++page) {
    bool cover = page == 1 || page == 8;
    expected += "page " + std::to_string(page) + (cover ? ": Colored - cover\n" : ": Plain - job paper\n");
  }
  expected += "velfilter-preview: 8 pages in " + out + "/\n";
  EXPECT_EQ(readFile(file("preview.txt")), expected);
  for (const char* png : {"/page-001.png", "/page-008.png"}) {
    EXPECT_EQ(readFile(out + png).compare(0, 4, "\x89PNG"), 0) << png;
  }
  EXPECT_TRUE(readFile(out + "/page-009.png").empty());
}

TEST(Ppd, PassesCupstestppd) {
  if (!haveTool("cupstestppd")) GTEST_SKIP() << "cupstestppd missing";
  std::string cmd = "cupstestppd -W all '" + sourcePath("ppd/velmora-office.ppd") + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace velfilter
