// The filter under hostile conditions: a closed output, odd job files, and
// jobs with huge lines, no line ends or NUL bytes.
#include <gtest/gtest.h>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::runVelfilter;
using testing::RunOptions;

// Every expected output starts with this escape sequence, which opens the PJL header.
const std::string kUel = "\x1b%-12345X";

// Builds the header expected before the job's first byte. The name goes into both JOB NAME and
// JOBNAME, and the user into USERNAME. The runs pass user "u" and title "t", so the tests call
// this as headerFor("t", "u").
std::string headerFor(std::string_view name, std::string_view user) {
  return kUel + "@PJL JOB NAME=\"" + std::string(name) +
         "\"\n@PJL COMMENT Filter Version 2.1.1522\n@PJL JOBNAME=\"" + std::string(name) +
         "\"\n@PJL USERNAME=\"" + std::string(user) + "\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n";
}

// A minimal one-page job with no %%Pages comment, so the filter knows no page count for it.
const std::string kJob =
    "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n"
    "%%Page: 1 1\nshowpage\n%%EOF\n";

// A closed descriptor must not become the staging file's number.
TEST(Faults, ClosedStandardDescriptorsAreReported) {
  RunOptions noOutput;
  noOutput.closeStdout = true;
  // With standard output closed, only the exit status and the ERROR line can be checked.
  auto r = runVelfilter({"1", "u", "t", "1", ""}, kJob, noOutput);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ERROR: cannot write output: Bad file descriptor\n");

  RunOptions noInput;
  noInput.closeStdin = true;
  // The read fails before anything is written, so the output must be empty, without even the PJL
  // header.
  r = runVelfilter({"1", "u", "t", "1", ""}, kJob, noInput);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: cannot read job: Bad file descriptor\n");
}

TEST(Faults, AwkwardJobs) {
  // 24 MiB is 25,165,824 bytes. It appears twice in the last case, so that job is over 48 MiB.
  const std::string huge(24 * 1024 * 1024, 'h');  // tens of megabytes in one line
  // The explicit length 5 is needed because a literal stops at its first NUL. With it, the string
  // holds a, NUL, b, NUL and a newline.
  const std::string withNul("a\0b\0\n", 5);
  struct Case {
    const char* name;
    std::string job;
    std::string expected;
  } cases[] = {
      {"no line ends at all", "%!PS-Adobe-3.0 %%EndComments showpage",
       headerFor("t", "u") + "%!PS-Adobe-3.0 %%EndComments showpage"},
      {"NUL bytes in prolog and page lines",
       "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n" + withNul + "%%EndProlog\n%%BeginSetup\n" +
           withNul + "%%EndSetup\n%%Page: 1 1\n" + withNul + "%%EOF\n",
       headerFor("t", "u") + "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n" + withNul +
           "%%EndProlog\n%%BeginSetup\n" + withNul + "%%EndSetup\n%%Page: 1 1\n" + withNul +
           "%%EOF\n"},
      {"a job ending in NUL bytes", kJob + std::string(3, '\0'),
       headerFor("t", "u") + kJob + std::string(3, '\0')},
      {"huge lines in the prolog and the pages",
       "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n" + huge + "\n%%EndProlog\n%%BeginSetup\n"
           "%%EndSetup\n%%Page: 1 1\n" + huge + "\n%%EOF\n",
       headerFor("t", "u") + "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n" + huge +
           "\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%Page: 1 1\n" + huge + "\n%%EOF\n"},
  };
  for (const Case& c : cases) {
    // Each case runs twice, once without options and once with interleaving on, and both runs
    // expect the same output.
    for (const char* options : {"", "VrTransparencyinterleavingValue=1"}) {
      auto r = runVelfilter({"1", "u", "t", "1", options}, c.job);
      EXPECT_EQ(r.exitCode, 0) << c.name;
      // One page and no page count: no interleaf has a place to go.
      EXPECT_TRUE(r.out == c.expected) << c.name << " / " << options;
    }
  }
}

}  // namespace
}  // namespace velfilter
