// Moves inside the kernel: what they move, how they wait, and how they
// refuse, so that their callers can take the read-and-write path instead.
#include "support/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "test_util.h"

namespace velfilter {
namespace {

using namespace std::chrono_literals;

// Bytes that are not one repeated letter, so a moved block out of place shows.
const std::string kData = [] {
  std::string data;
  for (int i = 0; data.size() < 3 * 1024 * 1024; ++i) data += std::to_string(i) + ' ';
  return data;
}();

std::string fileContents(int fd) {
  std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  return text;
}

// Reads a pipe to its end on a thread of its own, after an optional delay
// (a late reader leaves a non-blocking writer facing a full pipe).
class PipeReader {
 public:
  explicit PipeReader(int fd, std::chrono::milliseconds delay = 0ms)
      : thread_([this, fd, delay] {
          std::this_thread::sleep_for(delay);
          char block[65536];
          for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) {
            text_.append(block, static_cast<std::size_t>(got));
          }
        }) {}
  std::string take() {
    thread_.join();
    return text_;
  }

 private:
  std::string text_;
  std::thread thread_;
};

// Moves everything with move(n) until it reports the end or a refusal;
// returns the total, or -1 at a refusal.
template <typename Move>
long moveAll(Move move) {
  long total = 0;
  for (;;) {
    long moved = move(std::size_t{1} << 20);
    if (moved < 0) return -1;
    if (moved == 0) return total;
    total += moved;
  }
}

TEST(Io, SendSomeMovesAFileToAFileOrAPipe) {
  for (bool nonBlocking : {false, true}) {
    int in = testing::namelessFileWith(kData);
    int outFile = testing::namelessFileWith("");
    EXPECT_EQ(moveAll([&](std::size_t n) { return sendSome(in, outFile, n, outputKind(outFile)); }),
              static_cast<long>(kData.size()));
    EXPECT_TRUE(fileContents(outFile) == kData);
    EXPECT_EQ(lseek(in, 0, SEEK_CUR), static_cast<off_t>(kData.size()));  // both positions advance
    EXPECT_EQ(lseek(outFile, 0, SEEK_CUR), static_cast<off_t>(kData.size()));
    close(outFile);

    lseek(in, 0, SEEK_SET);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    if (nonBlocking) fcntl(out[1], F_SETFL, O_NONBLOCK);
    PipeReader reader(out[0], nonBlocking ? 100ms : 0ms);
    EXPECT_EQ(moveAll([&](std::size_t n) { return sendSome(in, out[1], n, outputKind(out[1])); }),
              static_cast<long>(kData.size()));
    close(out[1]);
    EXPECT_TRUE(reader.take() == kData) << nonBlocking;
    close(out[0]);
    close(in);
  }
}

TEST(Io, SendSomeRefusesOrFailsHavingMovedNothing) {
  auto previous = signal(SIGPIPE, SIG_IGN);
  int in = testing::namelessFileWith(kData);
  int closed[2];
  ASSERT_EQ(pipe(closed), 0);
  close(closed[0]);
  errno = 0;
  EXPECT_EQ(sendSome(in, closed[1], 4096, OutputKind::kOther), -1);
  EXPECT_EQ(errno, EPIPE);
  close(closed[1]);
  signal(SIGPIPE, previous);

  int full = open("/dev/full", O_WRONLY);
  EXPECT_EQ(sendSome(in, full, 4096, outputKind(full)), -1);
  close(full);

  allowKernelCopies(false);
  int outFile = testing::namelessFileWith("");
  errno = 0;
  EXPECT_EQ(sendSome(in, outFile, 4096, outputKind(outFile)), -1);
  EXPECT_EQ(errno, ENOSYS);
  allowKernelCopies(true);
  EXPECT_EQ(fileContents(outFile), "");
  close(outFile);
  // The input is where it was: the caller moves the same bytes another way.
  EXPECT_EQ(lseek(in, 0, SEEK_CUR), 0);

  // Only a file can be sent: a pipe as input is refused.
  int pipeIn[2], out[2];
  ASSERT_EQ(pipe(pipeIn), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(write(pipeIn[1], "abc", 3), 3);
  EXPECT_EQ(sendSome(pipeIn[0], out[1], 4096, OutputKind::kOther), -1);
  char back[4] = {};
  EXPECT_EQ(read(pipeIn[0], back, sizeof back), 3);
  for (int fd : {in, pipeIn[0], pipeIn[1], out[0], out[1]}) close(fd);
}

TEST(Io, SpliceSomeMovesAPipeIntoAFile) {
  for (bool nonBlocking : {false, true}) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    if (nonBlocking) fcntl(in[0], F_SETFL, O_NONBLOCK);
    // The writer starts late: a non-blocking reader meets an empty pipe first.
    std::thread writer([&] {
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(write(in[1], kData.data(), kData.size()), static_cast<ssize_t>(kData.size()));
      close(in[1]);
    });
    int staged = testing::namelessFileWith("");
    EXPECT_EQ(moveAll([&](std::size_t n) { return spliceSome(in[0], staged, n); }),
              static_cast<long>(kData.size()));
    writer.join();
    EXPECT_TRUE(fileContents(staged) == kData) << nonBlocking;
    EXPECT_EQ(lseek(staged, 0, SEEK_CUR), static_cast<off_t>(kData.size()));
    close(staged);
    close(in[0]);
  }
}

TEST(Io, SpliceSomeRefusesAllButAPipe) {
  int file = testing::namelessFileWith(kData);
  int staged = testing::namelessFileWith("");
  errno = 0;
  EXPECT_EQ(spliceSome(file, staged, 4096), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(lseek(file, 0, SEEK_CUR), 0);

  int in[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(write(in[1], "abc", 3), 3);
  allowKernelCopies(false);
  errno = 0;
  EXPECT_EQ(spliceSome(in[0], staged, 4096), -1);
  EXPECT_EQ(errno, ENOSYS);
  allowKernelCopies(true);
  EXPECT_EQ(fileContents(staged), "");
  char back[4] = {};
  EXPECT_EQ(read(in[0], back, sizeof back), 3);  // still in the pipe
  for (int fd : {file, staged, in[0], in[1]}) close(fd);
}

}  // namespace
}  // namespace velfilter
