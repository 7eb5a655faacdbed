// The preview's exit status: 0 when every page renders, 1 with the failed
// page named when the job hits a PostScript error, whether Ghostscript
// reports the error itself or the job's own error handler prints it and
// carries on (as the prologs of some producers do). The job runs through
// velfilter alone (--direct), so only Ghostscript is needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::haveTool;
using testing::readFile;
using testing::sourcePath;
using testing::TempDir;
using testing::writeFile;

// Three pages; page `bad` runs `fault` before its showpage.
std::string job(int bad, const std::string& fault) {
  std::string ps =
      "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
      "%%BeginSetup\n/Helvetica findfont 24 scalefont setfont\n%%EndSetup\n";
  for (int page = 1; page <= 3; ++page) {
    const std::string n = std::to_string(page);
    ps += "%%Page: " + n + " " + n + "\n72 700 moveto (page " + n + ") show\n";
    if (page == bad) ps += fault + "\n";
    ps += "showpage\n";
  }
  return ps + "%%EOF\n";
}

TEST(Preview, ExitStatusNamesTheFailedPage) {
  if (!haveTool("gs")) GTEST_SKIP() << "gs missing";
  struct Case {
    const char* name;
    std::string job;
    int status;
    std::string lastLine;  // the last line on standard error
  };
  const Case kCases[] = {
      {"a good job", job(0, ""), 0, ""},
      {"an undefined name on page 2", job(2, "nosuchoperator"), 1,
       "velfilter-preview: PostScript error on page 2; the printer would fail there too"},
      {"an error the job's own handler reports on page 3, going on after it",
       job(3, "{ 1 (x) add } stopped { (%%[ Error: typecheck; OffendingCommand: add ]%%\\n) print flush } if"),
       1, "velfilter-preview: PostScript error on page 3; the printer would fail there too"},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    writeFile(dir.file("job.ps"), c.job);
    const std::string cmd = "VELFILTER='" VELFILTER_BINARY "' '" + sourcePath("scripts/velfilter-preview") +
                            "' --direct -d '" + dir.file("out") + "' '" + dir.file("job.ps") + "' > '" +
                            dir.file("stdout") + "' 2> '" + dir.file("stderr") + "'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
    const std::string out = readFile(dir.file("stdout"));
    const std::string err = readFile(dir.file("stderr"));
    if (c.status == 0) {
      EXPECT_EQ(err, "") << c.name;
      EXPECT_NE(out.find("velfilter-preview: 3 pages in "), std::string::npos) << c.name << out;
    } else {
      EXPECT_NE(err.find("\n" + c.lastLine + " ("), std::string::npos) << c.name << err;
      EXPECT_EQ(out.find("pages in"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace velfilter
