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

// A named job file is read where it lies, standard input is staged (from a
// pipe inside the kernel): the output is the same, the last interleaf too,
// which needs the page count from the job's tail.
TEST(Entry, JobFileOrStandardInput) {
  std::string threePages =
      "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
      "%%BeginSetup\n%%EndSetup\n";
  for (const char* n : {"1", "2", "3"}) {
    threePages += std::string("%%Page: ") + n + " " + n + "\nshowpage\n";
  }
  threePages += "%%Trailer\n%%Pages: 3\n%%EOF\n";
  struct Case {
    std::string job;
    const char* options;
  } cases[] = {{kJob, ""}, {threePages, "VrTransparencyinterleavingValue=1"}};
  for (const Case& c : cases) {
    TempDir dir;
    testing::writeFile(dir.file("job.ps"), c.job);
    auto counted = runVelfilter({"1", "u", "t", "1", c.options, dir.file("job.ps")}, "");
    if (c.options[0] != '\0') {
      // The count in the file's tail makes a difference to this job.
      auto withoutCount = [](std::string text) {
        return text.erase(text.rfind("%%Pages: 3\n"), 11);
      };
      testing::writeFile(dir.file("uncounted.ps"), withoutCount(c.job));
      auto noCount = runVelfilter({"1", "u", "t", "1", c.options, dir.file("uncounted.ps")}, "");
      EXPECT_NE(noCount.out, withoutCount(counted.out));
    }
    for (const char* binary : testing::kFilterBinaries) {
      RunOptions options;
      options.binary = binary;
      auto fromFile = runVelfilter({"1", "u", "t", "1", c.options, dir.file("job.ps")}, "", options);
      auto fromStdinFile = runVelfilter({"1", "u", "t", "1", c.options}, c.job, options);
      options.stdinPipe = true;
      auto fromStdinPipe = runVelfilter({"1", "u", "t", "1", c.options}, c.job, options);
      for (const auto* r : {&fromFile, &fromStdinFile, &fromStdinPipe}) {
        EXPECT_EQ(r->exitCode, 0) << binary;
        EXPECT_EQ(r->err, "") << binary;
      }
      EXPECT_NE(fromFile.out, "");
      EXPECT_EQ(fromFile.out, counted.out) << binary;
      EXPECT_EQ(fromStdinFile.out, fromFile.out) << binary;
      EXPECT_EQ(fromStdinPipe.out, fromFile.out) << binary;
    }
  }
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
  for (const char* binary : testing::kFilterBinaries) {
    RunOptions toFull;
    toFull.binary = binary;
    toFull.stdoutPath = "/dev/full";
    auto r = runVelfilter({"1", "u", "t", "1", ""}, kJob + std::string(200 * 1024, 'x'), toFull);
    EXPECT_EQ(r.exitCode, 1) << binary;
    EXPECT_EQ(r.err, "ERROR: cannot write output: No space left on device\n") << binary;
  }
}

// A disk that fills up while the job is staged, from a pipe (where the bytes
// move inside the kernel) or a file.
TEST(Entry, FailingStagingIsReported) {
  for (const char* binary : testing::kFilterBinaries) {
    for (bool fromPipe : {true, false}) {
      TempDir tmp;
      RunOptions limited;
      limited.binary = binary;
      limited.stdinPipe = fromPipe;
      limited.env = {"TMPDIR=" + tmp.path()};
      limited.fileSizeLimit = 64 * 1024;
      std::string bigJob = kJob + std::string(200 * 1024, 'x');
      auto r = runVelfilter({"1", "u", "t", "1", "BoxPasswordValue=secret"}, bigJob, limited);
      EXPECT_EQ(r.exitCode, 1) << binary << fromPipe;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "ERROR: cannot stage job: File too large\n") << binary << fromPipe;
      EXPECT_EQ(tmp.entries(), 0);
    }
  }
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
  for (const char* binary : testing::kFilterBinaries) {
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
      execl(binary, "velfilter", "1", "u", "t", "1", "", static_cast<char*>(nullptr));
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
    EXPECT_TRUE(WIFSIGNALED(status)) << binary;
    EXPECT_EQ(tmp.entries(), 0);
  }
}

}  // namespace
}  // namespace velfilter
