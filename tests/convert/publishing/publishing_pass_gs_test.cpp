// Ghostscript as the judge of the publishing pass: small jobs get covers,
// inserted sheets and interleaf sheets, and must then run without error,
// print the expected number of pages and leave no operands or open saves
// behind. Skipped when gs is not installed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pass_fixture.h"

namespace velfilter::testing {
namespace {

bool haveGs() {
  static const bool found = std::system("gs --version >/dev/null 2>&1") == 0;
  return found;
}

// What the job head would hold: the procedures the n-up styles call, as
// stand-ins that keep one page per sheet.
const std::string kJobHead =
    "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginProlog\n"
    "/ESPshowpage /showpage load def\n"
    "/nupshowpage /showpage load def\n"
    "/finalpage {} def\n/startnup {} def\n"
    "/Helvetica findfont 12 scalefont setfont\n"
    "%%EndProlog\n%%BeginSetup\n%%EndSetup\n";

std::string gsPage(int i) {
  return "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n72 72 moveto (page " +
         std::to_string(i) + ") show\nshowpage\n";
}

struct GsRun {
  int exitCode = -1;
  int pages = 0;
  std::string stackAndSave;  // operand count and save level after the job
  std::string output;
};

GsRun runGs(const std::string& job) {
  char dir[] = "/tmp/velfilter-pub-gs-XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string path = std::string(dir) + "/job.ps";
  std::ofstream(path, std::ios::binary) << job;
  const std::string command =
      "timeout 60 gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=bbox '" + path +
      "' -c '(AFTER ) print count =only ( ) print vmstatus pop pop =' 2>&1";
  GsRun run;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::remove(path.c_str());
  rmdir(dir);
  for (std::size_t at = run.output.find("%%BoundingBox:"); at != std::string::npos;
       at = run.output.find("%%BoundingBox:", at + 1)) {
    ++run.pages;
  }
  std::size_t after = run.output.find("AFTER ");
  if (after != std::string::npos) {
    run.stackAndSave = run.output.substr(after + 6, run.output.find('\n', after) - after - 6);
  }
  return run;
}

PassSettings gsSettings(std::uint32_t pages) {
  PassSettings s;
  s.pageCount = pages;
  s.jobMediaStr = "<< /MediaType (Plain) >> setpagedevice\n";
  s.backCoverStr = "<< /MediaType (Cover) >> setpagedevice\n";
  s.insertMediaStr = "<< /MediaType (Insert) >> setpagedevice\n";
  s.interleafMediaStr = "\n<< /MediaType (Interleaf) >> setpagedevice\n";
  return s;
}

TEST(PublishingGs, PageCounts) {
  if (!haveGs()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  struct Case {
    const char* name;
    std::function<void(PassSettings&)> set;
    int pages;
  } cases[] = {
      {"nothing inserted", [](PassSettings& s) { s.covermodeCode = 16; }, 5},
      {"blank interleaves", [](PassSettings& s) { s.transparencyinterleavingCode = 1; }, 10},
      {"printed interleaves", [](PassSettings& s) { s.transparencyinterleavingCode = 2; }, 10},
      {"wrapped blank interleaves",
       [](PassSettings& s) {
         s.transparencyinterleavingCode = 1;
         s.nup = 2;
       },
       10},
      // Printer n-up: one interleaf per sheet (pages 1-2, 3-4, 5).
      {"printer n-up blank interleaves",
       [](PassSettings& s) {
         s.transparencyinterleavingCode = 1;
         s.nup = 2;
         s.printerComposesNup = true;
       },
       8},
      {"printer n-up printed interleaves",
       [](PassSettings& s) {
         s.transparencyinterleavingCode = 2;
         s.nup = 2;
         s.printerComposesNup = true;
       },
       10},
      {"blank inserts before pages 3 and 5",
       [](PassSettings& s) {
         s.pageinsertCode = 0;
         s.pageinsertValue = "3,5";
       },
       7},
      // Duplex, page 1 on a front side: a blank back, then the two-sided insert.
      {"duplex blank insert before page 2",
       [](PassSettings& s) {
         s.pageinsertCode = 0;
         s.pageinsertValue = "2";
         s.duplexFlag = true;
       },
       8},
      {"pages 2 and 4 on the insert medium",
       [](PassSettings& s) {
         s.pageinsertCode = 1;
         s.pageinsertValue = "2,4";
       },
       5},
      // Each switch of code 3 here starts a new sheet with a blank page.
      {"duplex code 3 joins 2,3,4",
       [](PassSettings& s) {
         s.pageinsertCode = 3;
         s.pageinsertValue = "2,3,4";
         s.duplexFlag = true;
       },
       8},
      // One-sided: the same switches without a blank page.
      {"code 3 joins 2,3,4",
       [](PassSettings& s) {
         s.pageinsertCode = 3;
         s.pageinsertValue = "2,3,4";
       },
       5},
      // Duplex covers with the first and last page: blank backs for both.
      {"duplex front and back cover",
       [](PassSettings& s) {
         s.covermodeCode = 1 | 8;
         s.duplexFlag = true;
       },
       7},
      {"trailer back cover",
       [](PassSettings& s) {
         s.covermodeCode = 32;
         s.backCoverStr += "showpage\n";
       },
       6},
  };
  std::string pages;
  for (int i = 1; i <= 5; ++i) pages += gsPage(i);
  pages += "%%Trailer\n%%Pages: 5\n%%EOF\n";
  for (const Case& k : cases) {
    PassSettings s = gsSettings(5);
    k.set(s);
    GsRun run = runGs(kJobHead + runPass(s, pages).out);
    EXPECT_EQ(run.exitCode, 0) << k.name << "\n" << run.output;
    EXPECT_EQ(run.pages, k.pages) << k.name;
    EXPECT_EQ(run.stackAndSave, "0 1") << k.name << ": operands and save level left";
  }
}

// Pages as some producers write them: each defines a name that must not be
// defined twice (the second time it runs an undefined name) and leaves a
// string and a dictionary on the stack. Their printed copies must run from
// the state the page began in, and the stack must not hold what they left.
TEST(PublishingGs, PrintedInterleavesOfPagesThatCannotRunTwice) {
  if (!haveGs()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  std::string pages;
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "/once" + std::to_string(i);
    pages += gsPage(i) + "userdict " + name + " known {definedTwice} if userdict " + name +
             " true put\n(left over) 1 dict\n";
  }
  pages += "%%Trailer\n%%Pages: 5\n%%EOF\n";
  struct Case {
    const char* name;
    std::int32_t nup;
    bool printerComposesNup;
    int pages;
  } cases[] = {
      {"plain", 1, false, 10},
      {"wrapped", 2, false, 10},
      // Printer n-up stand-ins print each page: sheets 1-2, 3-4, 5 each copied.
      {"printer n-up", 2, true, 10},
  };
  for (const Case& k : cases) {
    PassSettings s = gsSettings(5);
    s.transparencyinterleavingCode = 2;
    s.nup = k.nup;
    s.printerComposesNup = k.printerComposesNup;
    GsRun run = runGs(kJobHead + runPass(s, pages).out);
    EXPECT_EQ(run.exitCode, 0) << k.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << k.name << "\n" << run.output;
    EXPECT_EQ(run.pages, k.pages) << k.name;
    EXPECT_EQ(run.stackAndSave, "0 1") << k.name << ": operands and save level left";
  }
}

// Pages that hold page and trailer comments which begin no page: an EPS
// figure with its own (placed as applications place one, inside a save),
// a listing of PostScript. Every function places its texts at the real
// page boundaries only, so each job runs cleanly and prints its pages.
// With covers before printed interleaves on pages larger than a chunk, the
// interleaving begins at the first body page.
TEST(PublishingGs, FiguresListingsAndLargePages) {
  if (!haveGs()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  const std::string figure =
      "/b4 save def /showpage {} def 100 200 translate\n"
      "%%BeginDocument: fig.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
      "%%Pages: 1\n%%EndComments\n%%Page: 1 1\nsave 0 0 100 100 rectfill restore\n"
      "%%Trailer\n%%EOF\n%%EndDocument\nb4 restore\n";
  const std::string listing = "72 100 moveto (%%Page: 2 2) show\n72 90 moveto (%%Trailer) show\n";
  auto pageWith = [&](int i) {
    std::string text = gsPage(i);
    text.insert(text.rfind("showpage"), (i == 1 || i == 5) ? figure : listing);
    return text;
  };
  auto largePage = [](int i) {
    std::string text = gsPage(i);
    std::string lines;
    for (int line = 0; line < 80; ++line) {
      lines += "72 " + std::to_string(700 - line * 8) + " moveto (page " + std::to_string(i) +
               " line " + std::to_string(line) + " the quick brown fox) show\n";
    }
    return text.insert(text.rfind("showpage"), lines);
  };
  struct Case {
    const char* name;
    std::function<std::string(int)> pageText;
    std::function<void(PassSettings&)> set;
    int pages;
  } cases[] = {
      {"blank interleaves", pageWith, [](PassSettings& s) { s.transparencyinterleavingCode = 1; },
       10},
      {"printed interleaves", pageWith,
       [](PassSettings& s) { s.transparencyinterleavingCode = 2; }, 10},
      {"trailer back cover", pageWith,
       [](PassSettings& s) {
         s.covermodeCode = 32;
         s.backCoverStr += "showpage\n";
       },
       6},
      {"front cover, back cover after the last page", pageWith,
       [](PassSettings& s) {
         s.covermodeCode = 1;
         s.covermodeButtonState = 2;
         s.backCoverStr += "showpage\n";
       },
       6},
      {"pages 2 and 4 on the insert medium", pageWith,
       [](PassSettings& s) {
         s.pageinsertCode = 1;
         s.pageinsertValue = "2,4";
       },
       5},
      // Page 1 on the cover; pages 2 to 5 each with its printed copy.
      {"front cover, then printed interleaves", largePage,
       [](PassSettings& s) {
         s.covermodeCode = 2;
         s.transparencyinterleavingCode = 2;
       },
       9},
  };
  for (const Case& k : cases) {
    std::string pages;
    for (int i = 1; i <= 5; ++i) pages += k.pageText(i);
    pages += "%%Trailer\n%%Pages: 5\n%%EOF\n";
    PassSettings s = gsSettings(5);
    k.set(s);
    GsRun run = runGs(kJobHead + runPass(s, pages).out);
    EXPECT_EQ(run.exitCode, 0) << k.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << k.name << "\n" << run.output;
    EXPECT_EQ(run.pages, k.pages) << k.name;
    EXPECT_EQ(run.stackAndSave, "0 1") << k.name << ": operands and save level left";
  }
}

}  // namespace
}  // namespace velfilter::testing
