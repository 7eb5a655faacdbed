// The setup section as the spooler really writes it: a job goes through
// the spooler's pstops with the project's PPD (feature blocks in the setup
// section), then through the filter, and Ghostscript must run the result
// without error and print the expected number of sheet sides.
//
// Skipped when cupsfilter or Ghostscript is not installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::haveTool;
using testing::TempDir;
using testing::writeFile;

// Pages 1 and 2 of a small DSC job, drawn in the plainest PostScript.
const char kJob[] =
    "%!PS-Adobe-3.0\n%%Title: setup check\n%%Pages: 2\n%%EndComments\n"
    "%%BeginProlog\n%%EndProlog\n"
    "%%Page: 1 1\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (one) show\nshowpage\n"
    "%%Page: 2 2\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (two) show\nshowpage\n"
    "%%Trailer\n%%EOF\n";

struct RealCase {
  const char* name;
  const char* ppdOptions;   // the choices pstops writes into the setup section
  const char* ticket;       // the filter's options string
  const char* mustContain;  // a rewritten setup text that must reach the printer
  const char* mustLack;     // a setup text that must not
  int sides;                // sheet sides Ghostscript prints
};

TEST(SetupRealCheck, PstopsJobsRunInGhostscript) {
  if (!haveTool("cupsfilter") || !haveTool("gs")) GTEST_SKIP() << "cupsfilter or gs missing";
  const std::string ppd = velfilter::testing::sourcePath("ppd/velmora-office.ppd");
  if (access(ppd.c_str(), R_OK) != 0) GTEST_SKIP() << "no PPD";

  static const RealCase kCases[] = {
      {"storage, box, duplex, management, input slot",
       "-o VRCollate=CustomBox -o InputSlot=Tray2 -o Duplex=DuplexNoTumble "
       "-o ManagementCodeValue=Custom.1234",
       "VRCollate=CustomBox AccessCodeValue=4321 BoxNumberValue=12 InputSlot=Tray2 "
       "com.apple.print.PrintSettings.PMDuplexing..n.=2 ManagementCodeValue=1234",
       "/HoldType 1 /Destination [0012]>>\ndup /HoldKey (4321) put\n", "pop pop pop", 2},
      {"hold key with PostScript delimiters", "-o VRCollate=PrivatePrint",
       "VRCollate=PrivatePrint AccessCodeValue=a)b(c", "dup /HoldKey (a\\)b\\(c) put\n",
       "pop pop pop", 2},
      {"blank front cover at the start", "-o CoverMediaType=Thick",
       "VrCoverModeValue=16 CoverMediaType=Thick",
       "%front cover\n<</MediaType (Thick)>> setpagedevice\n", "%%BeginFeature: *CoverMediaType",
       3},
      {"blank covers front and back, two-sided", "-o CoverMediaType=Thick -o Duplex=DuplexNoTumble",
       "VrCoverModeValue=32 com.apple.print.PrintSettings.PMDuplexing..n.=2",
       "statusdict begin true setduplexmode false settumble end\n", "<</Duplex true", 6},
      {"functions off: media blocks removed", "-o PageMediaType=Colored -o TransMediaType=Plain",
       "", "%%BeginFeature: *MediaType Plain\n", "<</MediaType (Colored)>>", 2},
  };

  TempDir dir;
  writeFile(dir.file("job.ps"), kJob);
  for (const RealCase& c : kCases) {
    const std::string spooled = dir.file("spooled.ps");
    const std::string printed = dir.file("printed.ps");
    std::string pstops = "cupsfilter -p '" + ppd + "' -m application/vnd.cups-postscript " +
                         c.ppdOptions + " '" + dir.file("job.ps") + "' > '" + spooled +
                         "' 2>/dev/null";
    ASSERT_EQ(std::system(pstops.c_str()), 0) << c.name;

    velfilter::testing::RunResult run =
        velfilter::testing::runVelfilter({"1", "alice", "setup check", "1", c.ticket, spooled}, "");
    ASSERT_EQ(run.exitCode, 0) << c.name;
    const std::string& out = run.out;
    writeFile(printed, out);
    EXPECT_NE(out.find(c.mustContain), std::string::npos) << c.name;
    EXPECT_EQ(out.find(c.mustLack), std::string::npos) << c.name;
    EXPECT_NE(out.find("%%EndSetup"), std::string::npos) << c.name;

    // bbox reports one bounding box per printed side; gs fails on any error.
    std::string gs = "gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=bbox '" + printed + "' 2> '" +
                     dir.file("gs.txt") + "' >/dev/null";
    EXPECT_EQ(std::system(gs.c_str()), 0) << c.name;
    const std::string report = velfilter::testing::readFile(dir.file("gs.txt"));
    int sides = 0;
    for (std::size_t at = report.find("%%BoundingBox"); at != std::string::npos;
         at = report.find("%%BoundingBox", at + 1)) {
      ++sides;
    }
    EXPECT_EQ(sides, c.sides) << c.name << "\n" << report;
  }
}

}  // namespace
}  // namespace velfilter
