/*
 * Keeps one bit per 4 KiB block, set when a '%' in that block follows CR or LF, or is the job's
 * first byte. quiet answers from these bits alone. note must get the job's bytes in order from
 * offset 0. A gap or an oversized job drops the map for good.
 */
#include "support/comment_line_map.h"

namespace velfilter {

void CommentLineMap::note(std::string_view bytes, std::uint64_t offset) {
  if (abandoned_ || bytes.empty()) return;
  const std::uint64_t end = offset + bytes.size();
  if (offset != noted_ || (end + kBlockSize - 1) / kBlockSize > kMaxBlocks) {
    abandon();
    return;
  }
  // One word holds 64 blocks, enough to reach the block that holds byte end: with end 4096 that is
  // block 1, and (1 + 64) / 64 gives 1 word.
  const std::uint64_t words = (end / kBlockSize + 64) / 64;
  if (blocks_.size() < words) blocks_.resize(words);
  for (std::size_t pos = bytes.find('%'); pos != std::string_view::npos;
       pos = bytes.find('%', pos + 1)) {
    // last_ supplies the byte before a call's first byte, so a line start split across two calls
    // is still seen.
    const char before = pos > 0 ? bytes[pos - 1] : last_;
    if (before == '\n' || before == '\r') {
      const std::uint64_t block = (offset + pos) / kBlockSize;
      blocks_[block / 64] |= std::uint64_t{1} << (block % 64);
    }
  }
  last_ = bytes.back();
  noted_ = end;
}

void CommentLineMap::abandon() {
  abandoned_ = true;
  blocks_.clear();
  blocks_.shrink_to_fit();
}

bool CommentLineMap::quiet(std::uint64_t from, std::uint64_t to) const {
  if (abandoned_ || to > noted_) return false;
  if (from >= to) return true;
  for (std::uint64_t block = from / kBlockSize; block <= (to - 1) / kBlockSize; ++block) {
    if (blocks_[block / 64] & (std::uint64_t{1} << (block % 64))) return false;
  }
  return true;
}

}  // namespace velfilter
