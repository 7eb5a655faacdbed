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

// Jobs whose pages hold page comments that begin no page: an EPS figure
// with its own page and trailer comments on the first and the last page,
// an enscript listing of a PostScript job; and pages larger than a chunk
// with covers before printed interleaves. Through pstops and the filter,
// every side prints on its paper and the job runs without error.
TEST(PublishingRealCheck, PageCommentsInsideFiguresAndListings) {
  if (!haveTool("cupsfilter") || !haveTool("gs")) GTEST_SKIP() << "cupsfilter or gs missing";
  const std::string ppd = testing::sourcePath("ppd/velmora-office.ppd");
  TempDir dir;

  const std::string figure =
      "/b4 save def /showpage {} def 100 200 translate\n"
      "%%BeginDocument: fig.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
      "%%Pages: 1\n%%EndComments\n%%Page: 1 1\nsave 0 0 100 100 rectfill restore\n"
      "%%Trailer\n%%Pages: 1\n%%EOF\n%%EndDocument\nb4 restore\n";
  std::string figures = makeJob(4);
  for (const char* at : {"%%Page: 2 2", "%%Trailer\n%%EOF"}) {
    figures.insert(figures.find(at), figure);
  }
  writeFile(dir.file("figures.ps"), figures);

  bool haveListing = haveTool("enscript");
  int listingPages = 0;
  if (haveListing) {
    writeFile(dir.file("listed.ps"), makeJob(80));
    haveListing = std::system(("enscript -q -p '" + dir.file("listing.ps") + "' '" +
                               dir.file("listed.ps") + "'").c_str()) == 0;
    const std::string listing = testing::readFile(dir.file("listing.ps"));
    for (std::size_t at = listing.find("\n%%Page: "); at != std::string::npos;
         at = listing.find("\n%%Page: ", at + 1)) {
      ++listingPages;
    }
    ASSERT_NE(listing.find("(%%Page: 2 2)"), std::string::npos);
    ASSERT_GE(listingPages, 3);
  }
  writeFile(dir.file("large.ps"), makeJob(4, 5000));

  auto repeat = [](const std::string& sides, int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += (all.empty() ? "" : " ") + sides;
    return all;
  };
  struct Job {
    const char* name;
    const char* ticket;
    std::string media;
  } jobs[] = {
      {"figures.ps", "VrTransparencyinterleavingValue=1", repeat("Plain Colored", 4)},
      {"figures.ps", "VrTransparencyinterleavingValue=2", repeat("Plain Colored", 4)},
      {"figures.ps", "VrCoverModeValue=32", "Thick Plain Plain Plain Plain Thick"},
      {"figures.ps", "VrCoverModeValue=1 VrCovermodeRadioButtonState=2",
       "Thick Plain Plain Plain Thick"},
      {"listing.ps", "VrTransparencyinterleavingValue=1", repeat("Plain Colored", listingPages)},
      {"listing.ps", "VrTransparencyinterleavingValue=2", repeat("Plain Colored", listingPages)},
      {"listing.ps", "VrPageinsertState=On VrPageinsertValue=1 VrPageinsertNums=2",
       "Plain Colored" + std::string(listingPages > 2 ? " " : "") + repeat("Plain", listingPages - 2)},
      // A blank side and page 1 on the cover, then each page and its copy.
      {"large.ps", "VrCoverModeValue=2 VrTransparencyinterleavingValue=2",
       "Thick Thick " + repeat("Plain Colored", 3)},
  };
  for (const Job& job : jobs) {
    if (std::string(job.name) == "listing.ps" && !haveListing) continue;
    const std::string spooled = dir.file("spooled.ps");
    const std::string pstops = "cupsfilter -p '" + ppd +
                               "' -m application/vnd.cups-postscript -o CoverMediaType=Thick "
                               "-o PageMediaType=Colored -o TransMediaType=Colored '" +
                               dir.file(job.name) + "' > '" + spooled + "' 2>/dev/null";
    ASSERT_EQ(std::system(pstops.c_str()), 0) << job.name;
    testing::RunResult run =
        testing::runVelfilter({"1", "alice", "publishing", "1", job.ticket, spooled}, "");
    ASSERT_EQ(run.exitCode, 0) << job.name << " " << job.ticket;
    const std::string printed = dir.file("printed.ps");
    writeFile(printed, run.out);
    EXPECT_EQ(mediaOfSides(printed, dir), job.media) << job.name << " " << job.ticket;
  }
}

}  // namespace
}  // namespace velfilter
