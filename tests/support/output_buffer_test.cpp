#include "support/output_buffer.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velfilter
