// Copies through the spooler's real filter chain. The PPD has the printer
// make the copies: the chain sends one copy of the document, in one PJL job,
// with the copy count and the collation in its setup section. Every copy the
// printer makes then has the document's covers, and a held job is held
// whole, with one key.
//
// Besides the paper of every side, Ghostscript records for each side what
// the job asked of the printer by then: the copy count of the page device,
// the last collation requested and the hold (the key of a held job, else
// "unheld"). Ghostscript itself prints each side once.

#include <cstdlib>
#include <string>
#include <vector>

#include "chain_fixture.h"

namespace velfilter {
namespace {

using chain::countOf;
using chain::Printed;
using velfilter::testing::readFile;
using velfilter::testing::writeFile;

// Runs after the paper trace, on what the printer received: the printer's
// own setpagedevice (systemdict's, which the filter's hold reaches whatever
// the job defined) notes the collation and the hold a job asks for, and an
// EndPage prints "COPY <copies> <collate> <hold>" for every printed side.
// systemdict is writable only while this runs (-dWRITESYSTEMDICT), and odef
// (kept by -dDELAYBIND) makes the traced procedure an operator, as the
// printer's is.
const char kCopyTrace[] =
    "%!PS\n"
    "userdict begin\n"
    "/velCollate (unset) def\n"
    "/velHold (unheld) def\n"
    "/velEndPage currentpagedevice /EndPage get def\n"
    "end\n"
    "true setglobal\n"
    "systemdict begin\n"
    "/velSetpagedevice /setpagedevice load def\n"
    "/setpagedevice {\n"
    "  dup /Collate known { dup /Collate get userdict /velCollate 3 -1 roll put } if\n"
    "  dup /HoldType known {\n"
    "    dup /HoldType get 1 eq\n"
    "    { dup /HoldKey known { dup /HoldKey get } { (nokey) } ifelse } { (unheld) } ifelse\n"
    "    userdict /velHold 3 -1 roll put\n"
    "  } if\n"
    "  //velSetpagedevice\n"
    "} odef\n"
    "end\n"
    "false setglobal\n"
    ".bindnow\n"
    "systemdict readonly pop\n"
    "<< /EndPage {\n"
    "  dup 2 ne {\n"
    "    (COPY ) print currentpagedevice /NumCopies get dup null eq { pop 1 } if\n"
    "    =string cvs print ( ) print userdict /velCollate get =string cvs print\n"
    "    ( ) print userdict /velHold get print (\\n) print flush\n"
    "  } if\n"
    "  userdict /velEndPage get exec\n"
    "} bind >> setpagedevice\n";

class Copies : public chain::Chain {
 protected:
  // Runs the job the printer received (as print left it) in Ghostscript once
  // more, with the copy trace: the "COPY" line of every printed side.
  static std::vector<std::string> copyLines() {
    writeFile(file("copies.ps"), kCopyTrace);
    const std::string gs = "gs -q -dNOSAFER -dDELAYBIND -dWRITESYSTEMDICT -dBATCH -dNOPAUSE "
                           "-sDEVICE=nullpage '" +
                           file("trace.ps") + "' '" + file("copies.ps") + "' '" +
                           file("checked.prn") + "' > '" + file("copies.txt") + "' 2>&1";
    if (std::system(gs.c_str()) != 0) return {"Ghostscript failed"};
    const std::string output = readFile(file("copies.txt"));
    std::vector<std::string> lines;
    for (std::size_t at = output.find("COPY "); at != std::string::npos;
         at = output.find("COPY ", at + 1)) {
      std::size_t end = output.find('\n', at);
      lines.push_back(output.substr(at + 5, end - at - 5));
    }
    return lines;
  }

  // The same eight pages as plain text, for the spooler's text filters.
  static std::string textJob() {
    std::string text;
    for (int page = 1; page <= 8; ++page) {
      if (page > 1) text += '\f';
      text += "Page " + std::to_string(page) + "\n";
    }
    writeFile(file("eight-text.txt"), text);
    return file("eight-text.txt");
  }
};

TEST_F(Copies, EveryCopyKeepsCoversAndHold) {
  const std::string ps = enscriptJob();
  const std::string pdf = pdfJob();
  if (ps.empty() || pdf.empty()) GTEST_SKIP() << "enscript missing";
  const std::string text = textJob();
  const std::string T = "Thick", P = "Plain";
  // Covers 9: page 1 on the front cover, page 8 on the back cover.
  const std::vector<std::string> covered = {T, P, P, P, P, P, P, T};
  const std::vector<std::string> covers = {"VrCoverModeValue=9"};
  const std::vector<std::string> heldCovers = {"VrCoverModeValue=9", "VRCollate=PrivatePrint",
                                               "AccessCodeValue=1234"};
  struct Case {
    const char* name;
    std::string job;
    std::string type;
    bool collate;
    std::vector<std::string> options;
    std::string hold;  // what every side must be held under
  };
  const Case cases[] = {
      {"PostScript, collated, covers", ps, "application/postscript", true, covers, "unheld"},
      {"PostScript, uncollated, covers", ps, "application/postscript", false, covers, "unheld"},
      {"PostScript, collated, held", ps, "application/postscript", true, heldCovers, "1234"},
      {"PostScript, uncollated, held", ps, "application/postscript", false, heldCovers, "1234"},
      {"PDF, collated, covers", pdf, "application/pdf", true, covers, "unheld"},
      {"PDF, uncollated, covers", pdf, "application/pdf", false, covers, "unheld"},
      {"PDF, collated, held", pdf, "application/pdf", true, heldCovers, "1234"},
      {"PDF, uncollated, held", pdf, "application/pdf", false, heldCovers, "1234"},
      {"text, collated, held", text, "text/plain", true, heldCovers, "1234"},
      // The spooler's collate option alone decides collation, whatever the
      // storage choice.
      {"storage On, uncollated", ps, "application/postscript", false,
       {"VrCoverModeValue=9", "VRCollate=On"}, "unheld"},
      {"storage None, collated", ps, "application/postscript", true,
       {"VrCoverModeValue=9", "VRCollate=None"}, "unheld"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = c.options;
    // As lp -n 2 asks for them.
    options.push_back("copies=2");
    options.push_back(c.collate ? "collate=true" : "collate=false");
    Printed p = print(c.job, c.type, options);
    EXPECT_PRINTS_CLEANLY(p);
    // One copy of the document, its covers on their paper, every side
    // printed twice, collated as asked, under the hold asked for.
    EXPECT_EQ(p.sides, covered) << c.name;
    const std::string expected = std::string("2 ") + (c.collate ? "true " : "false ") + c.hold;
    EXPECT_EQ(copyLines(), sides(8, expected)) << c.name;
    // One PJL job and one setup section: no second copy of the job passes
    // the filter unconverted, and the printer holds the job as a whole.
    EXPECT_EQ(countOf(p.job, "@PJL JOB NAME"), 1) << c.name;
    EXPECT_EQ(countOf(p.job, "%%BeginSetup"), 1) << c.name;
    // Collation is set once, by the Collate option's code.
    EXPECT_EQ(countOf(p.job, "/Collate "), 1) << c.name;
    if (c.hold != "unheld") {
      EXPECT_EQ(countOf(p.job, "/HoldType 0"), 0) << c.name;
      EXPECT_EQ(countOf(p.job, "/HoldKey (1234) put"), 1) << c.name;
    }
    EXPECT_EQ(countOf(p.job, "%%BeginFeature:"), countOf(p.job, "%%EndFeature")) << c.name;
  }
}

}  // namespace
}  // namespace velfilter
