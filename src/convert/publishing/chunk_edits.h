// ChunkEdits: the texts the publishing pass inserts into one chunk of the
// page stream.
//
// Every insertion is recorded against a position in the chunk as it was read
// (a marker's position), never against a chunk that earlier insertions have
// already grown, so no text can shift another into page content. Texts that
// share a position stand in the order of their kind (front cover end, page
// inserts, back cover, interleaf) and, within a kind, in the order they were
// added. The chunk's output is built once, from the chunk and its edits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velfilter::publishing {

enum class EditKind { kFrontCoverEnd = 0, kPageInsert = 1, kBackCover = 2, kInterleaf = 3 };

class ChunkEdits {
 public:
  /// Records text to stand right before byte pos of the chunk.
  /// REQUIRES: pos is at most the chunk's size.
  void add(std::size_t pos, EditKind kind, std::string text);

  bool empty() const { return edits_.empty(); }

  /// The chunk with every recorded text at its position.
  std::string apply(std::string_view chunk) const;
  /// Appends the chunk with every recorded text at its position to out.
  void appendTo(std::string_view chunk, std::string& out) const;

 private:
  struct Edit {
    std::size_t pos;
    EditKind kind;
    std::string text;
  };
  std::vector<Edit> edits_;
};

}  // namespace velfilter::publishing
