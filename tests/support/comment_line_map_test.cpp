// CommentLineMap: where lines that begin with '%' can be.
#include "support/comment_line_map.h"

#include <gtest/gtest.h>

#include <string>

namespace velfilter::testing {
namespace {

constexpr std::uint64_t kBlock = CommentLineMap::kBlockSize;

// Notes job in the given pieces; returns the blocks the map says may hold a
// line that begins with '%'.
std::vector<std::uint64_t> busyBlocks(const std::string& job, std::size_t piece) {
  CommentLineMap map;
  for (std::size_t at = 0; at < job.size(); at += piece) {
    map.note(std::string_view(job).substr(at, piece), at);
  }
  EXPECT_EQ(map.noted(), job.size());
  std::vector<std::uint64_t> busy;
  for (std::uint64_t b = 0; b * kBlock < job.size(); ++b) {
    if (!map.quiet(b * kBlock, std::min<std::uint64_t>((b + 1) * kBlock, job.size()))) {
      busy.push_back(b);
    }
  }
  return busy;
}

TEST(CommentLineMap, BlocksWithALineThatBeginsWithPercent) {
  // Block 0: the job's first byte. Block 1: '%' inside lines only. Block 2:
  // after a CR. Block 3: after an LF that ends block 2 (across the blocks and
  // across the pieces noted). Block 4: nothing.
  std::string job = "%!PS\n" + std::string(kBlock - 5, 'a');
  job += "x%y 50% (%%Page: 1 1)" + std::string(kBlock - 21, 'b');
  job += "\r%%Trailer" + std::string(kBlock - 11, 'c') + "\n";
  job += "%%EOF" + std::string(kBlock - 5, 'd');
  job += std::string(kBlock, 'e');
  const std::vector<std::uint64_t> expected = {0, 2, 3};
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{kBlock}, job.size()}) {
    EXPECT_EQ(busyBlocks(job, piece), expected) << piece;
  }
}

TEST(CommentLineMap, OnlyWhatWasNotedInOrderIsQuiet) {
  const std::string text(3 * kBlock, 'x');
  CommentLineMap map;
  map.note(text, 0);
  EXPECT_TRUE(map.quiet(0, text.size()));
  EXPECT_FALSE(map.quiet(0, text.size() + 1));  // beyond what was noted
  EXPECT_TRUE(map.quiet(5, 5));
  map.note(text, 1);  // not where the last bytes ended: no map any more
  EXPECT_EQ(map.noted(), 0u);
  EXPECT_FALSE(map.quiet(0, 1));
  CommentLineMap abandoned;
  abandoned.note(text, 0);
  abandoned.abandon();
  EXPECT_FALSE(abandoned.quiet(0, 1));
}

}  // namespace
}  // namespace velfilter::testing
