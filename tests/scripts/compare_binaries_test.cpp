// The corpus comparison reports what a change alters and nothing else: the
// built filter against itself agrees on every pair (exit 0); against a
// wrapper that changes the output of printed-interleave jobs and the exit
// status of user-box jobs, exactly those pairs differ (exit 1), each with
// the kind of difference, and the report shows the changed line. The
// hand-written shapes alone keep it quick (no producers, no cupsfilter).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::haveTool;
using testing::readFile;
using testing::sourcePath;
using testing::TempDir;
using testing::writeFile;

int compareBinaries(const TempDir& dir, const std::string& oldBinary, const std::string& newBinary) {
  std::string cmd = sourcePath("scripts/compare-binaries");
  for (const std::string& arg : {oldBinary, newBinary}) cmd += " '" + arg + "'";
  cmd += " --no-chain --only 'wrapped|crlf-|prolog-ep|typed' --per-job 12 --corpus '" + dir.file("corpus") +
         "' --out '" + dir.file("out") + "' > '" + dir.file("stdout") + "' 2> '" + dir.file("stderr") + "'";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Row {
  std::string options;
  std::string oldStatus, newStatus, sameOutput, sameStderr;
};

// results.tsv: job, option set, options, stdin, old status, new status,
// same output, same stderr, two digests; one header line.
std::vector<Row> results(const TempDir& dir) {
  std::vector<Row> rows;
  std::istringstream in(readFile(dir.file("out/results.tsv")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() < 8) {
      ADD_FAILURE() << "short row: " << line;
      continue;
    }
    rows.push_back({f[2], f[4], f[5], f[6], f[7]});
  }
  return rows;
}

TEST(CompareBinaries, TheSameBinaryAgreesOnEveryPair) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  TempDir dir;
  ASSERT_EQ(compareBinaries(dir, VELFILTER_BINARY, VELFILTER_BINARY), 0) << readFile(dir.file("stderr"));
  const std::vector<Row> rows = results(dir);
  EXPECT_GT(rows.size(), 100u);
  for (const Row& row : rows) {
    EXPECT_EQ(row.oldStatus, row.newStatus) << row.options;
    EXPECT_EQ(row.sameOutput, "True") << row.options;
    EXPECT_EQ(row.sameStderr, "True") << row.options;
  }
  EXPECT_NE(readFile(dir.file("out/summary.txt")).find("differ:   0 pairs"), std::string::npos);
}

TEST(CompareBinaries, FindsAndGroupsEveryChangedPair) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  TempDir dir;
  const std::string changed = dir.file("changed-velfilter");
  writeFile(changed,
            "#!/bin/sh\n"
            "'" VELFILTER_BINARY "' \"$@\"; rc=$?\n"
            "case \"$5\" in *VrTransparencyinterleavingValue=2*) printf '\\n%%changed\\n';; esac\n"
            "case \"$5\" in *VRCollate=CustomBox*) exit 3;; esac\n"
            "exit $rc\n");
  ASSERT_EQ(chmod(changed.c_str(), 0755), 0);

  ASSERT_EQ(compareBinaries(dir, VELFILTER_BINARY, changed), 1) << readFile(dir.file("stderr"));
  int interleaved = 0, boxed = 0, differing = 0;
  for (const Row& row : results(dir)) {
    const bool interleave = row.options.find("VrTransparencyinterleavingValue=2") != std::string::npos;
    const bool box = row.options.find("VRCollate=CustomBox") != std::string::npos;
    interleaved += interleave;
    boxed += box;
    differing += interleave || box;
    EXPECT_EQ(row.sameOutput, interleave ? "False" : "True") << row.options;
    EXPECT_EQ(row.newStatus, box ? "3" : row.oldStatus) << row.options;
    EXPECT_EQ(row.sameStderr, "True") << row.options;
  }
  // The corpus's option sets must meet both changes for the test to mean anything.
  EXPECT_GT(interleaved, 10);
  EXPECT_GT(boxed, 10);
  const std::string summary = readFile(dir.file("out/summary.txt"));
  EXPECT_NE(summary.find("differ:   " + std::to_string(differing) + " pairs\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("DIFFERENCE GROUPS"), std::string::npos);
  EXPECT_NE(summary.find("    +%changed\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("status 0 -> 3"), std::string::npos) << summary;
}

TEST(CompareBinaries, AMissingBinaryIsAUsageError) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  TempDir dir;
  EXPECT_EQ(compareBinaries(dir, dir.file("no-such-binary"), VELFILTER_BINARY), 2);
  EXPECT_NE(readFile(dir.file("stderr")).find("not an executable"), std::string::npos);
}

}  // namespace
}  // namespace velfilter
