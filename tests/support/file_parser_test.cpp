#include "support/file_parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <thread>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::StringSink;
using testing::StringSource;

// Every line the reader hands out.
std::vector<std::string> allLines(const std::string& input) {
  StringSource source(input);
  FileParser parser(&source);
  std::vector<std::string> lines;
  while (const std::string* line = parser.nextLine()) {
    EXPECT_EQ(parser.currentLine(), line);
    lines.push_back(*line);
  }
  EXPECT_EQ(parser.currentLine(), nullptr);
  return lines;
}

TEST(FileParser, LineEnds) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"ab\ncd\n", {std::string("ab\n"), std::string("cd\n"), std::string("")}},
      {"ab\r\ncd", {std::string("ab\r\n"), std::string("cd")}},
      {"ab\rcd\n", {std::string("ab\r"), std::string("cd\n"), std::string("")}},
      {"\n\n", {std::string("\n"), std::string("\n"), std::string("")}},
      {"x", {std::string("x")}},
      {std::string("a\0b\n", 4), {std::string("a\0b\n", 4), std::string("")}},
      {"", {}},
  };
  for (const Case& c : kCases) EXPECT_EQ(allLines(c.input), c.lines) << c.input;
}

TEST(FileParser, CrAtChunkEndFollowedByLf) {
  std::string first(FileParser::kChunkSize - 1, 'a');
  std::vector<std::string> lines = allLines(first + "\r\nnext\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], first + "\r");
  EXPECT_EQ(lines[1], std::string("\n"));
  EXPECT_EQ(lines[2], std::string("next\n"));
}

TEST(FileParser, LineLongerThanThreeChunks) {
  std::string longLine(3 * FileParser::kChunkSize + 17, 'x');
  std::vector<std::string> lines = allLines("a\n" + longLine + "\nb");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], longLine + "\n");
  EXPECT_EQ(lines[2], std::string("b"));
}

TEST(FileParser, RemainderPlusRestIsTheRestOfTheJob) {
  std::string job;
  for (int i = 0; i < 2000; ++i) job += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  for (int linesRead : {1, 5, 700, 1999}) {
    StringSource source(job);
    FileParser parser(&source);
    std::size_t consumed = 0;
    for (int i = 0; i < linesRead; ++i) consumed += parser.nextLine()->size();
    std::string rest(parser.remainder());
    EXPECT_EQ(parser.inputBuffer().substr(parser.bufferIndex()), rest);
    char block[1000];
    std::string raw;
    while (std::size_t got = parser.readRaw(block, sizeof block)) raw.append(block, got);
    EXPECT_EQ(raw, job.substr(consumed)) << linesRead;
  }
}

TEST(FileParser, ReadRawFillsWholeBlocks) {
  std::string job = "first\n" + std::string(10000, 'p');
  StringSource source(job);
  FileParser parser(&source);
  parser.nextLine();
  char block[FileParser::kChunkSize];
  EXPECT_EQ(parser.readRaw(block, sizeof block), FileParser::kChunkSize);
  EXPECT_EQ(parser.readRaw(block, sizeof block), FileParser::kChunkSize);
  EXPECT_EQ(parser.readRaw(block, sizeof block), 10000 - 2 * FileParser::kChunkSize);
  EXPECT_EQ(parser.readRaw(block, sizeof block), 0u);
}

TEST(FileParser, ReadErrorEndsInputWithoutRepeatingBytes) {
  std::string job = std::string(FileParser::kChunkSize - 3, 'a') + "\nbbbbbbbb\n";
  StringSource source(job, FileParser::kChunkSize);  // second read fails
  FileParser parser(&source);
  std::string seen;
  int count = 0;
  while (const std::string* line = parser.nextLine()) {
    seen += *line;
    ASSERT_LT(++count, 10);
  }
  EXPECT_EQ(seen, job.substr(0, FileParser::kChunkSize));
  EXPECT_TRUE(parser.readFailed());
}

// What a pass sees and what reaches the output when every delivered line is
// written unchanged, as a pass writes a line no rule matches.
struct Passed {
  std::vector<std::string> lines;
  std::string output;
};

Passed passThrough(const std::string& input) {
  StringSource source(input);
  StringSink sink;
  OutputBuffer out(&sink);
  FileParser parser(&source, &out);
  Passed seen;
  while (const std::string* line = parser.nextLine()) {
    seen.lines.push_back(*line);
    out.queue(seen.lines.back());
  }
  out.flush();
  seen.output = sink.text;
  return seen;
}

// A line longer than the bound is never delivered: its bytes go to the output
// in place, so no rule can match anywhere in it, and not a byte is lost or
// moved.
TEST(FileParser, OverLongLineGoesToTheOutputUnseen) {
  const std::size_t max = FileParser::kMaxLineLength;
  const std::string longest(max - 1, 'x');  // with its LF exactly the bound
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"at the bound", "a\n" + longest + "\nb\n", {"a\n", longest + "\n", "b\n", ""}},
      {"one byte over", "a\n" + longest + "xy\nb\n", {"a\n", "b\n", ""}},
      {"a comment where a piece would start",
       "a\n" + std::string(max, 'x') + "%%EndSetup\n%%EndSetup\n", {"a\n", "%%EndSetup\n", ""}},
      {"CR at a chunk's end", std::string(3 * max - 1, 'x') + "\r\nb", {"\n", "b"}},
      {"last line, no line end", "a\r" + std::string(5 * max + 3, 'x'), {"a\r"}},
      {"two in a row", std::string(max + 1, 'x') + "\r" + std::string(max + 1, 'y') + "\n",
       {""}},
  };
  for (const Case& c : cases) {
    Passed seen = passThrough(c.input);
    EXPECT_EQ(seen.lines, c.lines) << c.name;
    EXPECT_TRUE(seen.output == c.input) << c.name;
  }
}

// Without an output the reader still holds no more than the bound: the line
// comes in pieces.
TEST(FileParser, OverLongLineWithoutOutputComesInPieces) {
  const std::size_t max = FileParser::kMaxLineLength;
  std::vector<std::string> lines = allLines(std::string(2 * max + 5, 'x') + "\nb\n");
  std::vector<std::string> expected = {std::string(max, 'x'), std::string(max, 'x'),
                                       std::string("xxxxx\n"), std::string("b\n"), std::string("")};
  EXPECT_EQ(lines, expected);
}

// Once the output has failed the job ends: nothing more is read.
TEST(FileParser, FailedOutputEndsTheInput) {
  std::string job;
  for (int i = 0; i < 5000; ++i) job += "line\n";
  StringSource source(job);
  StringSink sink;
  sink.failWrites = {0};
  OutputBuffer out(&sink);
  FileParser parser(&source, &out);
  int delivered = 0;
  while (const std::string* line = parser.nextLine()) {
    out.queue(*line);
    ++delivered;
  }
  EXPECT_EQ(delivered, 820);  // 820 lines of 5 bytes make the first flush, which fails
  char block[100];
  EXPECT_EQ(parser.readRaw(block, sizeof block), 0u);
}

// position() follows the lines and raw reads across chunks; readAt reads
// any earlier stretch again without moving on the unread rest.
TEST(FileParser, PositionAndReadAt) {
  std::string job = "line one\n" + std::string(FileParser::kChunkSize, 'x') + "\nlast\n";
  StringSource source(job);
  FileParser parser(&source);
  EXPECT_EQ(parser.position(), 0u);
  parser.nextLine();
  EXPECT_EQ(parser.position(), 9u);
  parser.nextLine();  // crosses into the second chunk
  EXPECT_EQ(parser.position(), 9u + FileParser::kChunkSize + 1);
  char block[16];
  ASSERT_EQ(parser.readAt(5, block, 3), 3u);
  EXPECT_EQ(std::string(block, 3), "one");
  EXPECT_EQ(parser.readRaw(block, 2), 2u);
  EXPECT_EQ(std::string(block, 2), "la");
  EXPECT_EQ(parser.position(), job.size() - 3);
  EXPECT_EQ(parser.readAt(job.size() - 2, block, sizeof block), 2u);
  EXPECT_FALSE(parser.readFailed());
}

// Nothing where bytes were read before means the source shrank: a read
// error, as is a failed positioned read.
TEST(FileParser, ReadAtFailures) {
  struct Shrunk : testing::StringSource {
    using StringSource::StringSource;
    long readAt(std::uint64_t, char*, std::size_t) override { return 0; }
  };
  Shrunk shrunk("abc\ndef\n");
  FileParser parser(&shrunk);
  parser.nextLine();
  char c;
  EXPECT_EQ(parser.readAt(0, &c, 1), 0u);
  EXPECT_TRUE(parser.readFailed());

  StringSource failing("abc\n");
  failing.failReadAt = true;
  FileParser other(&failing);
  other.nextLine();
  EXPECT_EQ(other.readAt(0, &c, 1), 0u);
  EXPECT_EQ(other.readErrno(), EIO);
}

// The ways the raw copies' bytes travel: a job read from a file and written
// to a file or to a pipe (read by a thread as it fills), or read from and
// written to memory.
enum class CopyKind { kFileToFile, kFileToPipe, kMemory };
constexpr CopyKind kCopyKinds[] = {CopyKind::kFileToFile, CopyKind::kFileToPipe, CopyKind::kMemory};

std::ostream& operator<<(std::ostream& out, CopyKind kind) { return out << static_cast<int>(kind); }

class CopyRig {
 public:
  CopyRig(CopyKind kind, const std::string& job)
      : kind_(kind), in_(testing::namelessFileWith(job)), fdSource_(in_), memorySource_(job) {
    if (kind == CopyKind::kFileToFile) out_[1] = testing::namelessFileWith("");
    if (kind == CopyKind::kFileToPipe) ready_ = pipe(out_) == 0;
    fdSink_.emplace(out_[1]);
    reader_ = std::thread([this] {
      char block[65536];
      if (kind_ != CopyKind::kFileToPipe) return;
      for (ssize_t got; (got = read(out_[0], block, sizeof block)) > 0;) {
        piped_.append(block, static_cast<std::size_t>(got));
      }
    });
  }
  ~CopyRig() {
    if (reader_.joinable()) written(0);
    if (kind_ == CopyKind::kFileToPipe) close(out_[0]);
    close(in_);
  }
  CopyRig(const CopyRig&) = delete;
  CopyRig& operator=(const CopyRig&) = delete;

  /// False when the pipe could not be made.
  bool ready() const { return ready_; }
  int in() const { return in_; }
  ByteSource* source() { return kind_ == CopyKind::kMemory ? static_cast<ByteSource*>(&memorySource_) : &fdSource_; }
  ByteSink* sink() { return kind_ == CopyKind::kMemory ? static_cast<ByteSink*>(&memorySink_) : &*fdSink_; }

  /// What was written, once the writing is done: at most `size` bytes of
  /// the output file.
  std::string written(std::size_t size) {
    if (kind_ == CopyKind::kFileToPipe) close(out_[1]);
    reader_.join();
    std::string text = kind_ == CopyKind::kMemory ? memorySink_.text : piped_;
    if (kind_ == CopyKind::kFileToFile) {
      text.resize(size + 1);
      text.resize(static_cast<std::size_t>(pread(out_[1], text.data(), text.size(), 0)));
      close(out_[1]);
    }
    return text;
  }

 private:
  CopyKind kind_;
  int in_;
  int out_[2] = {-1, -1};
  bool ready_ = true;
  FdSource fdSource_;
  StringSource memorySource_;
  std::optional<FdSink> fdSink_;
  StringSink memorySink_;
  std::string piped_;
  std::thread reader_;
};

// copyRaw writes the rest of the job after the lines the passes read, byte
// for byte, whichever way the bytes travel: from a file to a file or a pipe
// inside the kernel, through the reader when the kernel copies are off, and
// from and to memory.
TEST(FileParser, CopyRawWritesTheRestOfTheJob) {
  std::string job;
  for (int i = 0; job.size() < 600 * 1024; ++i) job += "line " + std::to_string(i) + "\n";
  for (CopyKind kind : kCopyKinds) {
    for (bool kernelCopies : {true, false}) {
      for (int linesRead : {0, 1, 3000}) {
        CopyRig rig(kind, job);
        ASSERT_TRUE(rig.ready());
        allowKernelCopies(kernelCopies);
        {
          OutputBuffer output(rig.sink());
          FileParser parser(rig.source(), &output);
          for (int i = 0; i < linesRead; ++i) output.queue(*parser.nextLine());
          while (parser.copyRaw(output, 256 * 1024) > 0) {
          }
          output.flush();
          EXPECT_TRUE(output.status().isOk());
          EXPECT_EQ(parser.position(), job.size());
        }
        allowKernelCopies(true);
        EXPECT_TRUE(rig.written(job.size()) == job) << kind << " " << kernelCopies << " " << linesRead;
      }
    }
  }
}

// A failed read or write ends copyRaw; the read error is kept.
TEST(FileParser, CopyRawStopsAtAFailure) {
  const std::string job = std::string(300 * 1024, 'j');
  StringSource failingSource(job, 200 * 1024);
  StringSink sink;
  OutputBuffer out(&sink);
  FileParser parser(&failingSource, &out);
  while (parser.copyRaw(out, 1 << 20) > 0) {
  }
  EXPECT_TRUE(parser.readFailed());
  EXPECT_EQ(sink.text, job.substr(0, 200 * 1024));

  StringSource source(job);
  StringSink failingSink;
  failingSink.failWrites = {1};
  OutputBuffer failingOut(&failingSink);
  FileParser other(&source, &failingOut);
  EXPECT_EQ(other.copyRaw(failingOut, 1 << 20), FileParser::kRawBlockSize);
  EXPECT_EQ(other.copyRaw(failingOut, 1 << 20), 0u);
  EXPECT_EQ(other.copyRaw(failingOut, 1 << 20), 0u);
  EXPECT_EQ(failingOut.status().message(), "cannot write output: No space left on device");
  EXPECT_EQ(failingSink.writes.size(), 2u);
}

// copyAt writes any stretch of the job, read already or not, without moving
// the reader on, whichever way the bytes travel; the reader's file position
// stays where the lines left it.
TEST(FileParser, CopyAtWritesAStretchOfTheJob) {
  std::string job;
  for (int i = 0; job.size() < 400 * 1024; ++i) job += "line " + std::to_string(i) + "\n";
  const std::uint64_t offsets[] = {0, 7, 200 * 1024 + 3};
  for (CopyKind kind : kCopyKinds) {
    for (bool kernelCopies : {true, false}) {
      CopyRig rig(kind, job);
      ASSERT_TRUE(rig.ready());
      std::string expected;
      allowKernelCopies(kernelCopies);
      {
        OutputBuffer output(rig.sink());
        FileParser parser(rig.source(), &output);
        parser.nextLine();
        const std::uint64_t position = parser.position();
        for (std::uint64_t offset : offsets) {
          output.queue("<");
          expected += "<";
          std::uint64_t at = offset;
          for (std::size_t left = 150 * 1024; left > 0;) {
            std::size_t moved = parser.copyAt(output, at, left);
            ASSERT_GT(moved, 0u);
            at += moved;
            left -= moved;
          }
          expected += job.substr(offset, 150 * 1024);
        }
        EXPECT_EQ(parser.copyAt(output, job.size(), 10), 0u);  // the end
        EXPECT_FALSE(parser.readFailed());
        EXPECT_EQ(parser.movesInKernel(), kernelCopies && kind != CopyKind::kMemory);
        output.flush();
        EXPECT_TRUE(output.status().isOk());
        EXPECT_EQ(parser.position(), position);
        if (kind != CopyKind::kMemory) {
          EXPECT_EQ(lseek(rig.in(), 0, SEEK_CUR), static_cast<off_t>(FileParser::kChunkSize));
        }
        EXPECT_EQ(*parser.nextLine(), std::string("line 1\n"));
      }
      allowKernelCopies(true);
      EXPECT_TRUE(rig.written(expected.size()) == expected) << kind << " " << kernelCopies;
    }
  }
}

// A failed read or write ends copyAt: the read error is kept, the failed
// output reported; nothing more is written after either.
TEST(FileParser, CopyAtStopsAtAFailure) {
  const std::string job = std::string(300 * 1024, 'j');
  StringSource failingSource(job);
  failingSource.failReadAt = true;
  StringSink sink;
  OutputBuffer out(&sink);
  FileParser parser(&failingSource, &out);
  EXPECT_EQ(parser.copyAt(out, 0, 1000), 0u);
  EXPECT_EQ(parser.readErrno(), EIO);
  EXPECT_EQ(parser.copyAt(out, 0, 1000), 0u);
  EXPECT_EQ(sink.text, "");

  StringSource source(job);
  StringSink failingSink;
  failingSink.failWrites = {1};
  OutputBuffer failingOut(&failingSink);
  FileParser other(&source, &failingOut);
  EXPECT_EQ(other.copyAt(failingOut, 0, 1 << 20), FileParser::kRawBlockSize);
  EXPECT_EQ(other.copyAt(failingOut, 0, 1 << 20), 0u);
  EXPECT_EQ(other.copyAt(failingOut, 0, 1 << 20), 0u);
  EXPECT_EQ(failingOut.status().message(), "cannot write output: No space left on device");
  EXPECT_EQ(failingSink.writes.size(), 2u);
}

TEST(FileParser, WithoutSourceGivesNothing) {
  FileParser parser(nullptr);
  EXPECT_EQ(parser.nextLine(), nullptr);
  char c;
  EXPECT_EQ(parser.readRaw(&c, 1), 0u);
}

}  // namespace
}  // namespace velfilter
