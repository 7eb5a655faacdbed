// Covers, inserted sheets and interleaf sheets on whole jobs: a job goes
// through the spooler's pstops with the project's PPD, then through the
// filter, and Ghostscript reports the medium every printed side is on.
//
// Skipped when cupsfilter or Ghostscript is not installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::haveTool;
using testing::TempDir;
using testing::writeFile;

/// A job of n pages. With binaryBytes, every page also reads that many raw
/// bytes (0 to 255 over and over) from the job itself, so pages span
/// chunks and hold data that is not text.
std::string makeJob(int n, std::size_t binaryBytes = 0) {
  std::string job = "%!PS-Adobe-3.0\n%%Title: publishing\n%%Pages: " + std::to_string(n) +
                    "\n%%EndComments\n%%BeginProlog\n%%EndProlog\n";
  for (int i = 1; i <= n; ++i) {
    const std::string num = std::to_string(i);
    job += "%%Page: " + num + " " + num + "\n";
    job += "/Helvetica findfont 20 scalefont setfont 72 700 moveto (page " + num + ") show\n";
    if (binaryBytes > 0) {
      // The data begins right after the line end that ends "readstring".
      job += "currentfile " + std::to_string(binaryBytes) + " string readstring\n";
      for (std::size_t b = 0; b < binaryBytes; ++b) job += static_cast<char>(b % 256);
      job += "\npop pop\n";
    }
    job += "showpage\n";
  }
  return job + "%%Trailer\n%%EOF\n";
}

/// Runs gs over the printed job; returns the medium of every printed side,
/// blank-separated, or the gs messages when it failed.
std::string mediaOfSides(const std::string& printed, const TempDir& dir) {
  const std::string report = dir.file("media.txt");
  const std::string gs =
      "gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=nullpage -c '<< /EndPage { exch pop dup 2 ne "
      "{ currentpagedevice /MediaType get =only ( ) print } if 2 ne } >> setpagedevice' -f '" +
      printed + "' > '" + report + "' 2>&1";
  const int status = std::system(gs.c_str());
  std::string media = testing::readFile(report);
  if (status != 0) return "gs failed: " + media;
  while (!media.empty() && media.back() == ' ') media.pop_back();
  return media;
}

struct Case {
  const char* name;
  int pages;
  std::size_t binaryBytes;
  const char* ticket;
  const char* media;  // the medium of each printed side, in order
  int up = 1;         // pages pstops lays on a sheet; the ticket says the same
};

TEST(PublishingRealCheck, MediaOfEveryPrintedSide) {
  if (!haveTool("cupsfilter") || !haveTool("gs")) GTEST_SKIP() << "cupsfilter or gs missing";
  const std::string ppd = testing::sourcePath("ppd/velmora-office.ppd");
  if (access(ppd.c_str(), R_OK) != 0) GTEST_SKIP() << "no PPD";

  // The PPD's paper choices: job Plain, covers Thick, inserts and interleaves Colored.
  static const Case kCases[] = {
      {"blank interleaves", 5, 0, "VrTransparencyinterleavingValue=1",
       "Plain Colored Plain Colored Plain Colored Plain Colored Plain Colored"},
      {"printed interleaves", 3, 0, "VrTransparencyinterleavingValue=2",
       "Plain Colored Plain Colored Plain Colored"},
      {"blank interleaves, pages across chunks with binary data", 4, 3000,
       "VrTransparencyinterleavingValue=1",
       "Plain Colored Plain Colored Plain Colored Plain Colored"},
      {"printed interleaves, pages across chunks with binary data", 3, 5000,
       "VrTransparencyinterleavingValue=2", "Plain Colored Plain Colored Plain Colored"},
      {"blank inserts before pages 3 and 5", 5, 0,
       "VrPageinsertState=On VrPageinsertValue=0 VrPageinsertNums=3,5",
       "Plain Plain Colored Plain Plain Colored Plain"},
      {"pages 2 and 4 on the insert paper", 5, 0,
       "VrPageinsertState=On VrPageinsertValue=1 VrPageinsertNums=2\\ 4",
       "Plain Colored Plain Colored Plain"},
      {"eleven inserts", 12, 0,
       "VrPageinsertState=On VrPageinsertValue=0 VrPageinsertNums=2,3,4,5,6,7,8,9,10,11,12",
       "Plain Colored Plain Colored Plain Colored Plain Colored Plain Colored Plain Colored "
       "Plain Colored Plain Colored Plain Colored Plain Colored Plain Colored Plain"},
      {"front and back cover with pages", 5, 0, "VrCoverModeValue=9",
       "Thick Plain Plain Plain Thick"},
      {"front and back cover, two-sided", 5, 0,
       "VrCoverModeValue=9 com.apple.print.PrintSettings.PMDuplexing..n.=2",
       "Thick Thick Plain Plain Plain Plain Thick"},
      {"blank back cover after the last page", 3, 0,
       "VrCoverModeValue=1 VrCovermodeRadioButtonState=2", "Thick Plain Plain Thick"},
      {"insert closing at the back cover page", 4, 0,
       "VrCoverModeValue=8 VrPageinsertState=On VrPageinsertValue=1 VrPageinsertNums=3",
       "Plain Plain Colored Thick"},
      // Two pages to a sheet: pstops numbers sheets, and every paper change
      // takes whole sheets.
      {"two up: printed interleaves, sheets across chunks with binary data", 6, 5000,
       "VrTransparencyinterleavingValue=2", "Plain Colored Plain Colored Plain Colored", 2},
      {"two up: blank inserts before sheets 3 and 5", 10, 0,
       "VrPageinsertState=On VrPageinsertValue=0 VrPageinsertNums=3,5",
       "Plain Plain Colored Plain Plain Colored Plain", 2},
      {"two up: front and back cover, two-sided", 10, 0,
       "VrCoverModeValue=9 com.apple.print.PrintSettings.PMDuplexing..n.=2",
       "Thick Thick Plain Plain Plain Plain Thick", 2},
  };

  TempDir dir;
  for (const Case& c : kCases) {
    writeFile(dir.file("job.ps"), makeJob(c.pages, c.binaryBytes));
    const std::string spooled = dir.file("spooled.ps");
    const std::string up = c.up > 1 ? " number-up=" + std::to_string(c.up) : "";
    const std::string pstops =
        "cupsfilter -p '" + ppd + "' -m application/vnd.cups-postscript -o CoverMediaType=Thick " +
        "-o PageMediaType=Colored -o TransMediaType=Colored" + (up.empty() ? "" : " -o" + up) +
        " '" + dir.file("job.ps") + "' > '" + spooled + "' 2>/dev/null";
    ASSERT_EQ(std::system(pstops.c_str()), 0) << c.name;

    const std::string ticket = c.ticket + up;
    testing::RunResult run =
        testing::runVelfilter({"1", "alice", "publishing", "1", ticket, spooled}, "");
    ASSERT_EQ(run.exitCode, 0) << c.name;
    const std::string printed = dir.file("printed.ps");
    writeFile(printed, run.out);
    EXPECT_EQ(mediaOfSides(printed, dir), c.media) << c.name;
  }
}

}  // namespace
}  // namespace velfilter
