// The filter under hostile conditions: a closed, failing or non-blocking
// output, a non-blocking input, and jobs with huge lines, no line ends or NUL
// bytes, with the filter's memory held to a fixed bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "convert/converter.h"
#include "ticket/print_ticket_parser.h"
#include "test_util.h"

namespace velfilter {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runVelfilter;

const std::string kUel = "\x1b%-12345X";

std::string headerFor(std::string_view name, std::string_view user) {
  return kUel + "@PJL JOB NAME=\"" + std::string(name) +
         "\"\n@PJL COMMENT Filter Version 2.1.1522\n@PJL JOBNAME=\"" + std::string(name) +
         "\"\n@PJL USERNAME=\"" + std::string(user) + "\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n";
}

const std::string kJob =
    "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n"
    "%%Page: 1 1\nshowpage\n%%EOF\n";

// A closed descriptor must not become the staging file's number.
TEST(Faults, ClosedStandardDescriptorsAreReported) {
  RunOptions noOutput;
  noOutput.closeStdout = true;
  auto r = runVelfilter({"1", "u", "t", "1", ""}, kJob, noOutput);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ERROR: cannot write output: Bad file descriptor\n");

  RunOptions noInput;
  noInput.closeStdin = true;
  r = runVelfilter({"1", "u", "t", "1", ""}, kJob, noInput);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: cannot read job: Bad file descriptor\n");
}

TEST(Faults, AwkwardJobs) {
  const std::string huge(24 * 1024 * 1024, 'h');  // tens of megabytes in one line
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
    for (const char* options : {"", "VrTransparencyinterleavingValue=1"}) {
      auto r = runVelfilter({"1", "u", "t", "1", options}, c.job);
      EXPECT_EQ(r.exitCode, 0) << c.name;
      // One page and no page count: no interleaf has a place to go.
      EXPECT_TRUE(r.out == c.expected) << c.name << " / " << options;
    }
  }
}


// The filter's memory bound, whatever the job: its whole address space is
// limited to 16 MiB, the bound it keeps, while it converts jobs of tens of
// megabytes, so a filter that held a job in memory fails (the large sizes are
// measured by bench/run). AddressSanitizer reserves terabytes of shadow
// memory up front, so no address-space limit can hold there: under it these
// tests check only that the job comes out whole, and the limit is not set.
constexpr long kMemoryLimit = 16L << 20;
constexpr std::size_t kBigJobPieces = 40;  // a piece is one mebibyte

struct Piece {
  std::string text;
  std::size_t times = 1;
};

// Writes the job to path piece by piece: the test never holds it whole.
void writeJob(const std::string& path, const std::vector<Piece>& pieces) {
  std::ofstream file(path, std::ios::binary);
  for (const Piece& p : pieces) {
    for (std::size_t i = 0; i < p.times; ++i) file << p.text;
  }
}

// Runs the filter on the job file under the memory limit; its output goes to
// outPath (when given).
RunResult runBounded(const std::string& jobPath, const char* options, RunOptions run = {},
                     const std::string& outPath = "") {
  run.stdinPath = jobPath;
  run.memoryLimit = kMemoryLimit;
  if (!outPath.empty()) {
    testing::writeFile(outPath, "");
    run.stdoutPath = outPath;
  }
  return runVelfilter({"1", "u", "t", "1", options}, "", run);
}

// True when the file at outPath holds prefix followed by the file at jobPath,
// compared a block at a time.
bool holdsPrefixAndJob(const std::string& outPath, std::string_view prefix,
                       const std::string& jobPath) {
  std::ifstream out(outPath, std::ios::binary), job(jobPath, std::ios::binary);
  std::string head(prefix.size(), '\0');
  if (!out.read(head.data(), static_cast<std::streamsize>(head.size())) || head != prefix) {
    return false;
  }
  std::vector<char> a(1 << 16), b(1 << 16);
  for (;;) {
    out.read(a.data(), static_cast<std::streamsize>(a.size()));
    job.read(b.data(), static_cast<std::streamsize>(b.size()));
    if (out.gcount() != job.gcount()) return false;
    if (out.gcount() == 0) return true;
    if (!std::equal(a.begin(), a.begin() + out.gcount(), b.begin())) return false;
  }
}

const std::string kMebibyteNoLineEnd(1 << 20, 'x');
const std::string kMebibyteOfPages = [] {
  std::string pages;
  while (pages.size() < (1u << 20)) pages += "%%Page: 1 1\n0 0 moveto (abc) show showpage\n";
  return pages;
}();

TEST(Faults, NoLineEndsInBoundedMemory) {
  testing::TempDir dir;
  const std::string job = dir.file("job.ps");
  writeJob(job, {{"%!PS-Adobe-3.0 "}, {kMebibyteNoLineEnd, kBigJobPieces}});
  // The job staged from a pipe or read where it lies; the bytes moved inside
  // the kernel or through the filter.
  for (const char* binary : testing::kFilterBinaries) {
    for (const char* options : {"", "VrWatermarkState=On VrTransparencyinterleavingValue=2"}) {
      for (bool named : {false, true}) {
        RunOptions run;
        run.binary = binary;
        run.stdinPipe = !named;
        run.memoryLimit = kMemoryLimit;
        run.stdinPath = named ? "/dev/null" : job;
        run.stdoutPath = dir.file("out.ps");
        testing::writeFile(run.stdoutPath, "");
        std::vector<std::string> args = {"1", "u", "t", "1", options};
        if (named) args.push_back(job);
        RunResult r = runVelfilter(args, "", run);
        EXPECT_EQ(r.exitCode, 0) << options;
        EXPECT_EQ(r.err, "") << options;
        // One line of 40 MiB is no line to the passes: it goes out as it
        // came, after the part of the header that precedes the job's first line.
        EXPECT_TRUE(holdsPrefixAndJob(
            dir.file("out.ps"),
            kUel + "@PJL JOB NAME=\"t\"\n@PJL COMMENT Filter Version 2.1.1522\n", job))
            << binary << " / " << options << " / " << named;
      }
    }
  }
}

// Huge lines in every section the line passes read, with every function on.
TEST(Faults, HugeLinesInEverySectionInBoundedMemory) {
  testing::TempDir dir;
  const std::string job = dir.file("job.ps");
  const std::size_t eighth = kBigJobPieces / 8;
  writeJob(job, {{"%!PS-Adobe-3.0\n%%Title: "}, {kMebibyteNoLineEnd, eighth},
                 {"\n%%EndComments\n/Title "}, {kMebibyteNoLineEnd, eighth},
                 {"\n%%BeginProlog\n/ep{"}, {kMebibyteNoLineEnd, eighth},
                 {"}def\n%%EndProlog\n%%BeginSetup\n[{\n%%BeginFeature: *Smoothing True\n"},
                 {kMebibyteNoLineEnd, eighth},
                 {"\n%%EndFeature\n} stopped cleartomark\n%%EndSetup\n%%Page: 1 1\n"},
                 {kMebibyteNoLineEnd, eighth}, {"\n%%Page: 2 2\nshowpage\n%%EOF\n"}});
  struct Case {
    const char* options;
    bool unchanged;
  } cases[] = {
      {"", true},
      {"VrWatermarkState=On VrCoverModeValue=3 VrPageinsertState=On VrPageinsertValue=1 "
       "VrPageinsertNums=2 VRCollate=CustomBox BoxNumberValue=7 number-up=2", false},
  };
  for (const Case& c : cases) {
    RunResult r = runBounded(job, c.options, {}, dir.file("out.ps"));
    EXPECT_EQ(r.exitCode, 0) << c.options;
    // Not one rule acts on a huge line, so without functions the job goes
    // out as it came, behind the PJL header.
    if (c.unchanged) {
      EXPECT_TRUE(holdsPrefixAndJob(dir.file("out.ps"), headerFor("t", "u"), job));
    }
  }
}

// A closed output ends the run at the first failed write: the filter neither
// reads on nor queues what it cannot write.
TEST(Faults, ClosedOutputStopsAtOnce) {
  testing::TempDir dir;
  const std::string job = dir.file("job.ps");
  writeJob(job, {{"%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"},
                 {kMebibyteOfPages, kBigJobPieces}, {"%%EOF\n"}});
  for (const char* binary : testing::kFilterBinaries) {
    RunOptions closed;
    closed.binary = binary;
    closed.stdinPipe = true;
    closed.stdoutBrokenPipe = true;
    for (const char* options : {"", "VrTransparencyinterleavingValue=1"}) {
      RunResult r = runBounded(job, options, closed);
      EXPECT_EQ(r.exitCode, 1) << binary << " / " << options;
      EXPECT_EQ(r.err, "ERROR: cannot write output: Broken pipe\n") << binary << " / " << options;
    }
  }
}

// A source that counts what it gave.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(std::string data) : data_(std::move(data)) {}
  long read(char* dst, std::size_t n) override {
    std::size_t take = std::min(n, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, take, dst);
    pos_ += take;
    return static_cast<long>(take);
  }
  std::size_t pos() const { return pos_; }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

TEST(Faults, NothingMoreIsReadAfterAFailedWrite) {
  std::string job = "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n%%EndProlog\n";
  while (job.size() < (1u << 20)) job += "%%Page: 1 1\nshowpage\n";
  for (const char* options : {"", "VrCoverModeValue=1"}) {
    TicketVariables ticket;
    PrintTicketParser::parseAndRecordInside(options, &ticket);
    JobContext context;
    context.ticket = &ticket;
    CountingSource source(job);
    testing::StringSink sink;
    sink.failWrites = {0};
    PrintableDataConverter converter(&source, &sink, context);
    Status status = converter.convertPrintable();
    EXPECT_EQ(status.message(), "cannot write output: No space left on device") << options;
    EXPECT_EQ(sink.writes.size(), 1u) << options;
    EXPECT_LE(source.pos(), 2 * OutputBuffer::kFlushSize) << options;
  }
}

// Runs the filter with non-blocking pipes for standard input and output, the
// job written late and the output read late; returns the output.
std::string runNonBlocking(const char* binary, const std::string& job, const char* options = "") {
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  EXPECT_EQ(fcntl(in[0], F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execl(binary, "velfilter", "1", "u", "t", "1", options, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A filter that gave up early must fail the test, not kill it.
  auto previous = signal(SIGPIPE, SIG_IGN);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(write(in[1], job.data(), job.size()), static_cast<ssize_t>(job.size()));
  close(in[1]);
  signal(SIGPIPE, previous);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string output;
  char block[65536];
  for (ssize_t got; (got = read(out[0], block, sizeof block)) > 0;) {
    output.append(block, static_cast<std::size_t>(got));
  }
  std::string messages;
  for (ssize_t got; (got = read(err[0], block, sizeof block)) > 0;) {
    messages.append(block, static_cast<std::size_t>(got));
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(messages, "");
  return output;
}

// Standard input and output handed over non-blocking: the job arrives late
// and the output is read late, so the filter meets an empty and a full pipe,
// and must wait for both instead of failing.
TEST(Faults, NonBlockingStandardInputAndOutput) {
  std::string job = "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n%%EndProlog\n";
  while (job.size() < (4u << 20)) job += "%%Page: 1 1\n0 0 moveto (abc) show showpage\n";
  job += "%%EOF\n";
  for (const char* binary : testing::kFilterBinaries) {
    EXPECT_EQ(runNonBlocking(binary, job), headerFor("t", "u") + job) << binary;
    // The interleaved page stream goes out in batches: the same bytes as
    // through blocking pipes.
    const char* interleaved = "VrTransparencyinterleavingValue=1";
    RunOptions blocking;
    blocking.binary = binary;
    blocking.stdinPipe = true;
    const auto expected = runVelfilter({"1", "u", "t", "1", interleaved}, job, blocking);
    ASSERT_GT(expected.out.size(), job.size()) << binary;
    EXPECT_TRUE(runNonBlocking(binary, job, interleaved) == expected.out) << binary;
  }
}

// A job that states its page count only in its header comments is converted
// as the same job with the count in its trailer: the last interleaf and a back
// cover on the last page depend on that count.
TEST(Faults, PageCountOnlyInTheHeader) {
  auto job = [](std::string_view headerCount, std::string_view trailerCount) {
    std::string text = "%!PS-Adobe-3.0\n%%Pages: " + std::string(headerCount) +
                       "\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n"
                       "[{\n%%BeginFeature: *TransMediaType Colored\n"
                       "<</MediaType (Colored)>> setpagedevice\n%%EndFeature\n"
                       "} stopped cleartomark\n"
                       "[{\n%%BeginFeature: *CoverMediaType Thick\n"
                       "<</MediaType (Thick)>> setpagedevice\n%%EndFeature\n"
                       "} stopped cleartomark\n%%EndSetup\n";
    for (const char* n : {"1", "2", "3"}) {
      text += std::string("%%Page: ") + n + " " + n + "\n(" + n + ") show showpage\n";
    }
    text += "%%Trailer\n";
    if (!trailerCount.empty()) text += "%%Pages: " + std::string(trailerCount) + "\n";
    return text + "%%EOF\n";
  };
  auto stated = [](std::string out, std::string_view from, std::string_view to) {
    out.replace(out.find(from), from.size(), to);
    return out;
  };
  for (const char* options : {"VrTransparencyinterleavingValue=1", "VrCoverModeValue=8"}) {
    RunResult inTrailer = runVelfilter({"1", "u", "t", "1", options}, job("(atend)", "3"));
    RunResult inHeader = runVelfilter({"1", "u", "t", "1", options}, job("3", ""));
    RunResult nowhere = runVelfilter({"1", "u", "t", "1", options}, job("(atend)", ""));
    EXPECT_EQ(inHeader.exitCode, 0) << options;
    // The filter leaves both comments as they are.
    std::string expected = stated(stated(inTrailer.out, "%%Pages: (atend)\n", "%%Pages: 3\n"),
                                  "%%Pages: 3\n%%EOF", "%%EOF");
    EXPECT_EQ(inHeader.out, expected) << options;
    EXPECT_NE(stated(nowhere.out, "%%Pages: (atend)\n", "%%Pages: 3\n"), inHeader.out)
        << options << ": the count makes no difference, so this shows nothing";
  }
}

}  // namespace
}  // namespace velfilter
