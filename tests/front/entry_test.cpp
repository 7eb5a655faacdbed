// The filter as the spooler runs it: arguments, input choice, exit status,
// ERROR lines and the staging file's life.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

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

// The user and title arguments are plain text: a backslash in them is part
// of the name (a domain user, a Windows path), never an escape. Only the
// options string escapes. Wherever a name goes it stays inside its value: a
// PJL quoted value takes a backslash as it is (PJL has no escapes), a
// PostScript string doubles it.
TEST(Entry, BackslashesInNamesFromArguments) {
  const std::string job =
      "%!PS-Adobe-3.0\n%%Title: x\n%%For: y\n%%EndComments\n/Title (x) def\n/For (y) def\n"
      "%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%Page: 1 1\nshowpage\n%%EOF\n";
  struct Case {
    const char* user;
    const char* title;
    const char* options;
    const char* head;  // the output up to "%%BeginProlog"
  };
  const Case kCases[] = {
      {"DOM\\alice", "C:\\temp\\r.txt", "",
       "\x1B%-12345X@PJL JOB NAME=\"C:\\temp\\r.txt\"\n@PJL COMMENT Filter Version 2.1.1522\n"
       "@PJL JOBNAME=\"C:\\temp\\r.txt\"\n@PJL USERNAME=\"DOM\\alice\"\n"
       "@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n%%Title: C:\\temp\\r.txt\n"
       "%%For: DOM\\alice\n%%EndComments\n/Title(C:\\\\temp\\\\r.txt)def\n/For(DOM\\\\alice)def\n"},
      // A backslash at the end, and one before a quote or a parenthesis.
      {"a\\\"b", "report\\", "",
       "\x1B%-12345X@PJL JOB NAME=\"report\\\"\n@PJL COMMENT Filter Version 2.1.1522\n"
       "@PJL JOBNAME=\"report\\\"\n@PJL USERNAME=\"a\\'b\"\n"
       "@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n%%Title: report\\\n"
       "%%For: a\\\"b\n%%EndComments\n/Title(report\\\\)def\n/For(a\\\\\"b)def\n"},
      {"u", "\\) (x", "",
       "\x1B%-12345X@PJL JOB NAME=\"\\) (x\"\n@PJL COMMENT Filter Version 2.1.1522\n"
       "@PJL JOBNAME=\"\\) (x\"\n@PJL USERNAME=\"u\"\n"
       "@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n%%Title: \\) (x\n"
       "%%For: u\n%%EndComments\n/Title(\\\\\\) \\(x)def\n/For(u)def\n"},
      // Names from the options string lose its escapes, as before.
      {"DOM\\alice", "C:\\temp",
       "JobNameValue=My\\ Report com.apple.print.JobInfo.PMJobOwner=DOM\\\\bob",
       "\x1B%-12345X@PJL JOB NAME=\"My Report\"\n@PJL COMMENT Filter Version 2.1.1522\n"
       "@PJL JOBNAME=\"My Report\"\n@PJL USERNAME=\"DOM\\bob\"\n"
       "@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n%%Title: My Report\n"
       "%%For: DOM\\bob\n%%EndComments\n/Title(My Report)def\n/For(DOM\\\\bob)def\n"},
  };
  TempDir dir;
  for (const Case& c : kCases) {
    auto r = runVelfilter({"1", c.user, c.title, "1", c.options}, job);
    EXPECT_EQ(r.exitCode, 0) << c.title;
    EXPECT_EQ(r.out.substr(0, r.out.find("%%BeginProlog")), c.head) << c.title;
    if (!testing::haveTool("gs")) continue;
    // The PostScript still runs: no name opened or closed a string.
    testing::writeFile(dir.file("out.prn"), r.out);
    EXPECT_EQ(std::system(("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=nullpage '" +
                           dir.file("out.prn") + "' >/dev/null 2>&1").c_str()),
              0)
        << c.title;
  }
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
