// CommentLineMap: which 4 KiB blocks of the staged job hold a line that
// begins with '%', noted while the job is staged.
//
// Every structure comment is such a line, so the page stream's scan can pass
// over the blocks that hold none without reading them: the kernel moves
// them to the output unread. The map costs a bit a block (32 KiB for a 1 GB
// job); a job beyond kMaxBlocks blocks, or bytes noted out of order, leave
// no map, and every block then counts as holding such a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velfilter {

class CommentLineMap {
 public:
  static constexpr std::uint64_t kBlockSize = 4096;
  static constexpr std::uint64_t kMaxBlocks = std::uint64_t{1} << 24;  // 64 GiB of job

  /// Notes the next bytes of the job, those from byte `offset` on; each
  /// call's offset is where the call before ended (0 first).
  void note(std::string_view bytes, std::uint64_t offset);
  /// Gives up the map: no block counts as free of such lines any more.
  void abandon();

  /// How many of the job's bytes were noted (0 once abandoned).
  std::uint64_t noted() const { return abandoned_ ? 0 : noted_; }
  /// Whether no line that begins with '%' begins in the bytes [from, to),
  /// all of them noted. A byte begins a line when it is the job's first or
  /// follows a CR or LF.
  bool quiet(std::uint64_t from, std::uint64_t to) const;

 private:
  std::vector<std::uint64_t> blocks_;  // bit b: block b holds such a line start
  std::uint64_t noted_ = 0;
  char last_ = '\n';  // the last byte noted; the job's first byte begins a line
  bool abandoned_ = false;
};

}  // namespace velfilter
