// The filter as the spooler runs it: arguments, input choice, exit status,
// ERROR lines and the staging file's life.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::runVelfilter;
using testing::RunOptions;
using testing::TempDir;

const std::string kJob =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
    "%%BeginSetup\n%%EndSetup\n%%Page: 1 1\nshowpage\n%%EOF\n";

RunOptions withTmpdir(const std::string& dir) {
  RunOptions options;
  options.env = {"TMPDIR=" + dir};
  return options;
}

TEST(Entry, TooFewArgumentsExit255Silently) {
  TempDir tmp;
  auto r = runVelfilter({"1", "user", "title", "1"}, kJob, withTmpdir(tmp.path()));
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tmp.entries(), 0);
}

TEST(Entry, JobFileOrStandardInput) {
  char path[] = "/tmp/velfilter-job-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_EQ(write(fd, kJob.data(), kJob.size()), static_cast<ssize_t>(kJob.size()));
  close(fd);
  auto fromFile = runVelfilter({"1", "u", "t", "1", "", path}, "");
  auto fromStdin = runVelfilter({"1", "u", "t", "1", ""}, kJob);
  unlink(path);
  for (const auto* r : {&fromFile, &fromStdin}) {
    EXPECT_EQ(r->exitCode, 0);
    EXPECT_EQ(r->err, "");
  }
  EXPECT_NE(fromFile.out, "");
  EXPECT_EQ(fromStdin.out, fromFile.out);
}

// A named job file that cannot be read fails the job; standard input, which
// holds a job here, is never printed in its place.
TEST(Entry, UnopenableJobFileIsAnError) {
  struct Case {
    const char* path;
    const char* err;
  } cases[] = {
      {"/nonexistent/job.ps", "ERROR: cannot open job file: No such file or directory\n"},
      {"/tmp", "ERROR: cannot open job file: Is a directory\n"},
  };
  for (const Case& c : cases) {
    auto r = runVelfilter({"1", "u", "t", "1", "", c.path}, kJob);
    EXPECT_EQ(r.exitCode, 1) << c.path;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.path;
  }
}

TEST(Entry, JobIdAndCopiesDoNotMatter) {
  auto a = runVelfilter({"1", "u", "t", "1", ""}, kJob);
  auto b = runVelfilter({"987", "u", "t", "42", ""}, kJob);
  EXPECT_EQ(a.out, b.out);
}

TEST(Entry, FailingOutputIsReported) {
  RunOptions toFull;
  toFull.stdoutPath = "/dev/full";
  auto r = runVelfilter({"1", "u", "t", "1", ""}, kJob, toFull);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ERROR: cannot write output: No space left on device\n");
}

TEST(Entry, FailingStagingIsReported) {
  TempDir tmp;
  RunOptions limited;
  limited.env = {"TMPDIR=" + tmp.path()};
  limited.fileSizeLimit = 64 * 1024;
  std::string bigJob = kJob + std::string(200 * 1024, 'x');
  auto r = runVelfilter({"1", "u", "t", "1", "BoxPasswordValue=secret"}, bigJob, limited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: cannot stage job: File too large\n");
  EXPECT_EQ(tmp.entries(), 0);
}

TEST(Entry, MissingTemporaryDirectoryIsReported) {
  auto r = runVelfilter({"1", "u", "t", "1", ""}, kJob, withTmpdir("/nonexistent-velfilter"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: cannot create staging file: No such file or directory\n");
}

TEST(Entry, NoStagingFileRemains) {
  TempDir tmp;
  auto r = runVelfilter({"1", "u", "t", "1", ""}, kJob, withTmpdir(tmp.path()));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(tmp.entries(), 0);

  // Killed while the job is still arriving: nothing is left on disk either.
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[1]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    std::string env = "TMPDIR=" + tmp.path();
    putenv(env.data());
    execl(VELFILTER_BINARY, "velfilter", "1", "u", "t", "1", "", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  ASSERT_EQ(write(in[1], kJob.data(), kJob.size()), static_cast<ssize_t>(kJob.size()));
  usleep(200 * 1000);  // the filter is now staging, waiting for more input
  EXPECT_EQ(tmp.entries(), 0);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(in[1]);
  EXPECT_EQ(tmp.entries(), 0);
}

}  // namespace
}  // namespace velfilter
