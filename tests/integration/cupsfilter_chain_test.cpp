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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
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
        "%%BeginFeature: *VRCollate CustomBox\nsystemdict begin {end\n"
        "<</JobStorage (CustomBox) /HoldType 1 /Destination [0012]>>\n"
        "dup /HoldKey (4711) put\nsetpagedevice\n} bind exec\n%%EndFeature\n} stopped cleartomark\n"},
       {"pop pop pop"}},
      {"private print with an access code",
       {"VRCollate=PrivatePrint", "AccessCodeValue=1234"},
       {"systemdict begin {end\n<</JobStorage (PrivatePrint) /HoldType 1 /Destination [0000]>>\n"
        "dup /HoldKey (1234) put\nsetpagedevice\n} bind exec\n"},
       {"SET HOLD", "pop pop pop"}},
      {"storage mode alone keeps the block as written",
       {"VRCollate=QuickCopy"},
       {"/JobStorage (QuickCopy) /HoldType 0 /Destination [0000]>>\n"
        "dup /HoldKey (6283) pop pop pop\nsetpagedevice\n%%EndFeature\n"},
       {"SET HOLD"}},
      {"management code",
       {"ManagementCodeValue=77"},
       {"%%BeginFeature: *ManagementCodeValue Default\n"
        "systemdict begin {end (77) statusdict /setmanagementnumber get exec} bind exec\n"
        "%%EndFeature\n"},
       {"known pop"}},
      {"user box from the text fields",
       {"VRCollate=CustomBox", "BoxNumberValue=Custom.12", "BoxPasswordValue=Custom.4711"},
       {"@PJL USERNAME=\"alice\"\n@PJL SET HOLD=VUSERBOX\n@PJL SET VUSERBOXID=\"0012\"\n"
        "@PJL SET VUSERBOXPASSWORD=\"4711\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n",
        "%%BeginFeature: *VRCollate CustomBox\nsystemdict begin {end\n"
        "<</JobStorage (CustomBox) /HoldType 1 /Destination [0012]>>\n"
        "dup /HoldKey (4711) put\nsetpagedevice\n} bind exec\n%%EndFeature\n} stopped cleartomark\n",
        "%%BeginFeature: *CustomBoxNumberValue True\n12\npop\n%%EndFeature\n",
        "%%BeginFeature: *CustomBoxPasswordValue True\n(4711)\npop\n%%EndFeature\n"},
       {"pop pop pop", "Custom."}},
      {"access code from the text field holds the job",
       {"AccessCodeValue=Custom.1234"},
       {"%%BeginFeature: *VRCollate PrnDef\nsystemdict begin {end\n"
        "<</JobStorage (PrnDef) /HoldType 1 /Destination [0000]>>\n"
        "dup /HoldKey (1234) put\nsetpagedevice\n} bind exec\n%%EndFeature\n} stopped cleartomark\n",
        "%%BeginFeature: *CustomAccessCodeValue True\n(1234)\npop\n%%EndFeature\n"},
       {"SET HOLD", "pop pop pop", "Custom."}},
      {"management code from the text field",
       {"ManagementCodeValue=Custom.77"},
       {"%%BeginFeature: *CustomManagementCodeValue True\n(77)\npop\n"
        "systemdict begin {end (77) statusdict /setmanagementnumber get exec} bind exec\n"
        "%%EndFeature\n"},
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
        "<</JobStorage (PrnDef) /HoldType 0 /Destination [0000]>>\n"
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
        "%%BeginFeature: *VRCollate CustomBox\nsystemdict begin {end\n"
        "<</JobStorage (CustomBox) /HoldType 0 /Destination [0000]>>\n"
        "dup /HoldKey (6283) pop pop pop\nsetpagedevice\n} bind exec\n%%EndFeature\n"
        "} stopped cleartomark\n"},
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

// Watermarks asked for in the options, through the whole chain. Each
// printed side is rendered (72 dpi, one pixel per point, so the screen's
// bits meet the pixels) with and without the watermark and compared: every
// pixel is either as it was or has exactly the mark's colour, so nothing
// of the page moves, goes or changes colour; the changed pixels sit where
// the layout puts the mark. A showpage wrapped in front of the job checks
// that the operand and dictionary stacks are as before after every side.
class WatermarkChain : public Chain {
 protected:
  struct Rgb {
    unsigned char r, g, b;
  };
  struct Sheet {
    int width = 0;
    int height = 0;
    std::string pixels;  // rows from the top, three bytes a pixel
    Rgb at(int x, int y) const {
      std::size_t i = static_cast<std::size_t>((y * width + x) * 3);
      return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
              static_cast<unsigned char>(pixels[i + 2])};
    }
  };
  struct Rendered {
    int status = -1;
    std::string output;
    std::vector<Sheet> sides;
  };

  static Sheet readPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Sheet sheet;
    std::string magic;
    int maxValue = 0;
    in >> magic;
    // Ghostscript writes a comment line after the magic number.
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 16, '\n');
    in >> sheet.width >> sheet.height >> maxValue;
    in.get();
    if (magic != "P6" || sheet.width <= 0 || sheet.height <= 0) return {};
    sheet.pixels.resize(static_cast<std::size_t>(sheet.width * sheet.height * 3));
    in.read(sheet.pixels.data(), static_cast<std::streamsize>(sheet.pixels.size()));
    return sheet;
  }

  static Rendered render(const std::string& job) {
    static const char kStackCheck[] =
        "%!PS\n"
        "statusdict /setmanagementnumber {pop} put\n"
        "userdict /showpage {\n"
        "  count countdictstack systemdict /showpage get exec\n"
        "  countdictstack ne exch count 2 sub ne or {(STACK BAD\\n) print} if\n"
        "} bind put\n";
    writeFile(file("stacks.ps"), kStackCheck);
    writeFile(file("render.prn"), job);
    std::system(("rm -f '" + file("side-") + "'*.ppm").c_str());
    Rendered r;
    std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -sOutputFile='" +
                     file("side-%03d.ppm") + "' '" + file("stacks.ps") + "' '" + file("render.prn") +
                     "' > '" + file("render.txt") + "' 2>&1";
    r.status = std::system(gs.c_str());
    r.output = readFile(file("render.txt"));
    for (int n = 1;; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "side-%03d.ppm", n);
      if (access(file(name).c_str(), R_OK) != 0) break;
      r.sides.push_back(readPpm(file(name)));
    }
    return r;
  }

  struct Change {
    long count = 0;
    long offColor = 0;  // changed pixels not of the mark's colour
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // from the top left
    long quarter[4] = {0, 0, 0, 0};
  };

  static Change compare(const Sheet& with, const Sheet& without, Rgb mark) {
    Change c;
    if (with.width != without.width || with.height != without.height) {
      c.offColor = -1;
      return c;
    }
    for (int y = 0; y < with.height; ++y) {
      for (int x = 0; x < with.width; ++x) {
        Rgb a = with.at(x, y);
        Rgb b = without.at(x, y);
        if (a.r == b.r && a.g == b.g && a.b == b.b) continue;
        ++c.count;
        if (a.r != mark.r || a.g != mark.g || a.b != mark.b) ++c.offColor;
        c.x0 = std::min(c.x0, x);
        c.y0 = std::min(c.y0, y);
        c.x1 = std::max(c.x1, x);
        c.y1 = std::max(c.y1, y);
        ++c.quarter[(2 * y >= with.height ? 2 : 0) + (2 * x >= with.width ? 1 : 0)];
      }
    }
    return c;
  }

  // A job of our own whose prolog uses names the watermark procedures use
  // inside (center, MinX, MaxY) and a name the page-end hook begins with.
  static std::string clashJob() {
    const std::string path = file("clash.ps");
    std::string text =
        "%!PS-Adobe-3.0\n%%Title: clash\n%%Pages: 2\n%%EndComments\n%%BeginProlog\n"
        "/center {dup stringwidth pop 2 div neg 0 rmoveto show} def\n"
        "/MinX 60 def\n/MaxY 760 def\n/epsilon 0.5 def\n%%EndProlog\n"
        "%%BeginSetup\n/Helvetica findfont 20 scalefont setfont\n%%EndSetup\n";
    for (int page = 1; page <= 2; ++page) {
      std::string n = std::to_string(page);
      text += "%%Page: " + n + " " + n + "\n" + "150 MaxY moveto (Page " + n + ") center\n" +
              "MinX 60 epsilon 80 mul dup rectfill\nshowpage\n";
    }
    text += "%%Trailer\n%%EOF\n";
    writeFile(path, text);
    return path;
  }
};

TEST_F(WatermarkChain, EveryProducerLayoutAndStyle) {
  std::string enscript = enscriptJob(4);
  std::string pdf = pdfJob();
  if (enscript.empty() || pdf.empty()) GTEST_SKIP() << "enscript missing";
  std::string groff;
  if (haveTool("groff")) {
    groff = file("manual.ps");
    std::string cmd = "groff -man -Tps '" + sourcePath("man/velfilter.8") + "' > '" + groff + "'";
    if (std::system(cmd.c_str()) != 0) groff.clear();
  }
  std::string text = file("plain.txt");
  writeFile(text, "A plain text job.\n");
  const std::string ps = "application/postscript";
  const std::string poppler = "pdftops-renderer=pdftops";
  const std::string duplex = "com.apple.print.PrintSettings.PMDuplexing..n.=2";
  const Rgb gray = {153, 153, 153}, red = {255, 0, 0}, blue = {0, 0, 255};
  struct Case {
    const char* name;
    std::string job;
    std::string type;
    std::vector<std::string> jobOptions;        // with and without the watermark
    std::vector<std::string> watermarkOptions;  // besides VrWatermarkState=On
    Rgb color;
    bool repeat;
    int size;     // points
    int letters;  // of the text
  };
  const Case cases[] = {
      {"enscript, the defaults", enscript, ps, {}, {"VrWatermarkText=DRAFT"}, gray, false, 72, 5},
      {"enscript, two up, repeated", enscript, ps, {"number-up=2"},
       {"VrWatermarkText=DRAFT", "VrWatermarkLayout=Repeat", "VrWatermarkColor=Red",
        "VrWatermarkSize=40"}, red, true, 40, 5},
      {"enscript, two-sided, screened", enscript, ps, {duplex},
       {"VrWatermarkText=DRAFT", "VrWatermarkTransparent=On", "VrWatermarkColor=Blue"}, blue,
       false, 72, 5},
      {"enscript, blank covers get the mark too", enscript, ps, {"VrCoverModeValue=32"},
       {"VrWatermarkText=Custom.DRAFT", "VrWatermarkColor=Red"}, red, false, 72, 5},
      {"enscript, blank interleaves get the mark too", enscript, ps,
       {"MediaType=Transparency", "VrTransparencyinterleavingValue=1"},
       {"VrWatermarkText=DRAFT", "VrWatermarkColor=Red", "VrWatermarkSize=Custom.50"}, red, false,
       50, 5},
      {"ps2write PDF, outlined", pdf, "application/pdf", {},
       {"VrWatermarkText=DRAFT", "VrWatermarkStyle=Outline", "VrWatermarkColor=Red"}, red, false,
       72, 5},
      {"ps2write PDF, two up, screened", pdf, "application/pdf", {"number-up=2"},
       {"VrWatermarkText=DRAFT", "VrWatermarkTransparent=On", "VrWatermarkColor=Red"}, red, false,
       72, 5},
      {"poppler PDF, repeated and screened", pdf, "application/pdf", {poppler},
       {"VrWatermarkText=DRAFT", "VrWatermarkLayout=Repeat", "VrWatermarkTransparent=On",
        "VrWatermarkColor=Blue", "VrWatermarkSize=36"}, blue, true, 36, 5},
      {"poppler PDF, two-sided, level", pdf, "application/pdf", {poppler, duplex},
       {"VrWatermarkText=DRAFT", "VrWatermarkAngle=0", "VrWatermarkColor=Red",
        "VrWatermarkFont=Times-Bold"}, red, false, 72, 5},
      {"text, level and smaller", text, "text/plain", {},
       {"VrWatermarkText=COPY", "VrWatermarkAngle=Custom.0", "VrWatermarkSize=48",
        "VrWatermarkColor=Red"}, red, false, 48, 4},
      {"groff, two up", groff, ps, {"number-up=2"},
       {"VrWatermarkText=DRAFT", "VrWatermarkColor=Red"}, red, false, 72, 5},
      {"groff, two-sided, repeated outlines", groff, ps, {duplex},
       {"VrWatermarkText=DRAFT", "VrWatermarkLayout=Repeat", "VrWatermarkStyle=Outline",
        "VrWatermarkColor=Red", "VrWatermarkSize=40"}, red, true, 40, 5},
      {"a prolog using center, MinX and /epsilon", clashJob(), ps, {},
       {"VrWatermarkText=DRAFT", "VrWatermarkColor=Red"}, red, false, 72, 5},
  };
  for (const Case& c : cases) {
    if (c.job.empty()) continue;  // groff missing
    Printed plain = print(c.job, c.type, c.jobOptions);
    EXPECT_PRINTS_CLEANLY(plain);
    Rendered without = render(plain.job);
    std::vector<std::string> options = c.jobOptions;
    options.push_back("VrWatermarkState=On");
    options.insert(options.end(), c.watermarkOptions.begin(), c.watermarkOptions.end());
    Printed marked = print(c.job, c.type, options);
    EXPECT_PRINTS_CLEANLY(marked);
    EXPECT_EQ(marked.sides, plain.sides) << c.name;
    Rendered with = render(marked.job);
    for (const Rendered* r : {&without, &with}) {
      EXPECT_EQ(r->status, 0) << c.name << "\n" << r->output;
      EXPECT_EQ(r->output.find("Error"), std::string::npos) << c.name << "\n" << r->output;
      EXPECT_EQ(r->output.find("BAD"), std::string::npos) << c.name << "\n" << r->output;
    }
    ASSERT_FALSE(with.sides.empty()) << c.name;
    ASSERT_EQ(with.sides.size(), without.sides.size()) << c.name;
    for (std::size_t side = 0; side < with.sides.size(); ++side) {
      const std::string what = std::string(c.name) + ", side " + std::to_string(side + 1);
      const Sheet& sheet = with.sides[side];
      Change d = compare(sheet, without.sides[side], c.color);
      EXPECT_GT(d.count, 300) << what;
      EXPECT_EQ(d.offColor, 0) << what;
      if (c.repeat) {
        for (long n : d.quarter) EXPECT_GT(n, 100) << what;
        continue;
      }
      // One mark about the sheet's centre, no farther out than half its
      // length plus its height.
      int cx = sheet.width / 2, cy = sheet.height / 2;
      EXPECT_NEAR((d.x0 + d.x1) / 2, cx, c.size / 2) << what;
      EXPECT_NEAR((d.y0 + d.y1) / 2, cy, c.size / 2) << what;
      int reach = c.size * c.letters * 4 / 10 + c.size;
      EXPECT_GE(d.x0, cx - reach) << what;
      EXPECT_LE(d.x1, cx + reach) << what;
      EXPECT_GE(d.y0, cy - reach) << what;
      EXPECT_LE(d.y1, cy + reach) << what;
    }
  }
}

// Texts that would end the string, the line, the PostScript or the PJL job
// are drawn as text: the job holds them as one escaped string, the printer
// reads back exactly the bytes asked for, and nothing else of the job
// changes. They come as lp -o sends them, and typed into the dialog's field.
TEST_F(WatermarkChain, HostileTextsPrintAsText) {
  std::string job = enscriptJob(1);
  if (job.empty()) GTEST_SKIP() << "enscript missing";
  Printed plain = print(job, "application/postscript", {});
  Rendered without = render(plain.job);
  ASSERT_EQ(without.sides.size(), 1u);
  struct Case {
    std::string text;
    std::string literal;  // as the job holds it
    bool typed;           // sent as "Custom.<text>"
  };
  const Case cases[] = {
      {"a(b)c", "(a\\(b\\)c)", false},
      {"a(b)c(", "(a\\(b\\)c\\()", true},
      {"\\back\\slash\\", "(\\\\back\\\\slash\\\\)", false},
      {"x\n%%EOF\nshowpage", "(x\\012%%EOF\\012showpage)", false},
      {"\x1b%-12345X@PJL ENTER LANGUAGE=PCL\n", "(\\033%-12345X@PJL ENTER LANGUAGE=PCL\\012)", false},
      {"\x1b%-12345X@PJL EOJ", "(\\033%-12345X@PJL EOJ)", true},
      {") def /WMSIZE 0 def (", "(\\) def /WMSIZE 0 def \\()", false},
      // Typed in a dialog, a text that ends in a backslash.
      {"C:\\", "(C:\\\\)", true},
  };
  for (const Case& c : cases) {
    // As the option parser of lp and cupsfilter reads it: blanks, quotes,
    // backslashes and line ends keep their meaning only behind a backslash.
    std::string value = c.typed ? "Custom." : "";
    std::string hex;
    for (char ch : c.text) {
      if (std::string_view(" \t\n\r'\"\\").find(ch) != std::string_view::npos) value += '\\';
      value += ch;
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(ch));
      hex += digits;
    }
    Printed p = print(job, "application/postscript",
                      {"VrWatermarkState=On", "VrWatermarkText=" + value, "VrWatermarkColor=Red"});
    EXPECT_PRINTS_CLEANLY(p);
    EXPECT_NE(p.job.find("\n/WMTEXT " + c.literal + " def\n"), std::string::npos) << c.text;
    EXPECT_EQ(countOf(p.job, "\x1b%-12345X"), countOf(plain.job, "\x1b%-12345X")) << c.text;
    EXPECT_EQ(countOf(p.job, "\n%%EOF"), countOf(plain.job, "\n%%EOF")) << c.text;
    EXPECT_EQ(countOf(p.job, "\nshowpage"), countOf(plain.job, "\nshowpage")) << c.text;
    // The printer's string, checked at the end of the job against the bytes
    // written in hexadecimal.
    std::string checked = p.job;
    std::size_t end = checked.rfind("\x1b%-12345X@PJL");
    ASSERT_NE(end, std::string::npos) << c.text;
    checked.insert(end, "\nVelfilterWatermarkDict /WMTEXT get <" + hex + "> eq {(TEXT SAME\\n)} {(TEXT CHANGED\\n)} ifelse print\n");
    Rendered with = render(checked);
    EXPECT_NE(with.output.find("TEXT SAME"), std::string::npos) << c.text << "\n" << with.output;
    EXPECT_EQ(with.output.find("Error"), std::string::npos) << c.text << "\n" << with.output;
    ASSERT_EQ(with.sides.size(), 1u) << c.text;
    Change d = compare(with.sides[0], without.sides[0], {255, 0, 0});
    EXPECT_GT(d.count, 100) << c.text;
    EXPECT_EQ(d.offColor, 0) << c.text;
  }
}

// The preview passes the watermark options on, through the chain and to
// the filter alone, blanks and backslashes in the text included.
TEST_F(WatermarkChain, PreviewShowsTheWatermark) {
  std::string job = enscriptJob(1);
  if (job.empty()) GTEST_SKIP() << "enscript missing";
  struct Case {
    const char* mode;
    const char* text;
    const char* expectedPage;
    std::string literal;
  };
  const Case cases[] = {
      {"", "DRAFT", "page 1: Plain - job paper\n", "(DRAFT)"},
      {"--direct", "FOR RE\\VIEW", "page 1: no paper type - other paper\n", "(FOR RE\\\\VIEW)"},
  };
  for (const Case& c : cases) {
    std::string out = file("preview-wm");
    std::string cmd = "VELFILTER='" VELFILTER_BINARY "' '" + sourcePath("scripts/velfilter-preview") +
                      "' " + c.mode + " -o VrWatermarkState=On -o 'VrWatermarkText=" + c.text +
                      "' -d '" + out + "' '" + job + "' > '" + file("preview.txt") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile(file("preview.txt"));
    EXPECT_EQ(readFile(file("preview.txt")),
              std::string(c.expectedPage) + "velfilter-preview: 1 pages in " + out + "/\n");
    EXPECT_NE(readFile(out + "/job.prn").find("\n/WMTEXT " + c.literal + " def\n"), std::string::npos)
        << c.mode;
  }
}

TEST(Ppd, PassesCupstestppd) {
  if (!haveTool("cupstestppd")) GTEST_SKIP() << "cupstestppd missing";
  std::string cmd = "cupstestppd -W all '" + sourcePath("ppd/velmora-office.ppd") + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace velfilter
