#include "support/output_buffer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::StringSink;

TEST(OutputBuffer, FlushesAtFourKilobytes) {
  StringSink sink;
  OutputBuffer out(&sink);
  out.queue(std::string(4095, 'a'));
  EXPECT_TRUE(sink.writes.empty());
  out.queue("b");
  ASSERT_EQ(sink.writes.size(), 1u);
  EXPECT_EQ(sink.writes[0], std::string(4095, 'a') + "b");
  EXPECT_EQ(out.pendingSize(), 0u);
}

TEST(OutputBuffer, LargeBlockGoesOutWhole) {
  StringSink sink;
  OutputBuffer out(&sink);
  out.queue("head");
  out.queue(std::string(9000, 'x'));
  ASSERT_EQ(sink.writes.size(), 1u);
  EXPECT_EQ(sink.writes[0].size(), 9004u);
  EXPECT_TRUE(out.status().isOk());
}

// A dead output is not a queue: after the first failed write nothing more is
// written or kept, however much is handed over.
TEST(OutputBuffer, FirstFailedWriteEndsTheOutput) {
  StringSink sink;
  sink.failWrites = {0};
  sink.partial = 100;  // the failing write took 100 bytes
  OutputBuffer out(&sink);
  std::string first = std::string(4000, '1') + std::string(96, '2');
  out.queue(first);
  EXPECT_TRUE(out.failed());
  for (int i = 0; i < 100; ++i) out.queue(std::string(5000, 'x'));
  out.flush();
  EXPECT_FALSE(out.writeDirect("direct"));
  EXPECT_EQ(sink.writes.size(), 1u);
  EXPECT_EQ(sink.text, first.substr(0, 100));
  EXPECT_EQ(out.pendingSize(), 0u);
  EXPECT_EQ(out.status().message(), "cannot write output: No space left on device");
}

TEST(OutputBuffer, DirectWriteAfterQueuedBytes) {
  StringSink sink;
  OutputBuffer out(&sink);
  out.queue("queued ");
  EXPECT_TRUE(out.writeDirect("direct"));
  EXPECT_EQ(sink.text, "queued direct");
}

TEST(OutputBuffer, FailureIsReported) {
  StringSink sink;
  sink.failWrites = {0, 1, 2};
  OutputBuffer out(&sink);
  out.queue("lost");
  EXPECT_FALSE(out.writeDirect("never"));
  EXPECT_FALSE(out.writeDirect("never"));
  EXPECT_EQ(out.status().message(), "cannot write output: No space left on device");
  EXPECT_EQ(sink.text, "");
}

// A batch before a pipe whose reader is gone: the failure shows when the
// batch is handed on, inside the batch once it is large, else at its end,
// and nothing written after it counts.
TEST(OutputBuffer, BatchToAClosedPipeFails) {
  auto previous = signal(SIGPIPE, SIG_IGN);
  for (std::size_t total : {std::size_t{100}, 3 * OutputRelay::kBatchSize}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    FdSink sink(ends[1]);
    OutputBuffer out(&sink);
    {
      OutputBuffer::Batch batch(out);
      const std::string piece(100, 'p');
      for (std::size_t written = 0; written < total && out.writeDirect(piece);) {
        written += piece.size();
      }
    }
    EXPECT_TRUE(out.failed()) << total;
    EXPECT_EQ(out.status().message(), "cannot write output: Broken pipe") << total;
    EXPECT_FALSE(out.writeDirect("more")) << total;
    close(ends[1]);
  }
  signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace velfilter
