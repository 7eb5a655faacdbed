// ChunkEdits: the texts the publishing pass inserts into one chunk of the
// page stream.
//
// Every insertion is recorded against a position in the chunk as it was read
// (a marker's position), never against a chunk that earlier insertions have
// already grown, so no text can shift another into page content. Texts that
// share a position stand in the order of their kind (front cover end, page
// inserts, back cover, interleaf) and, within a kind, in the order they were
// added. The chunk's output is built once, from the chunk and its edits.
//
// An insertion can also be a stretch of the staged job (a page's printed
// copy): it is recorded by its place in the job and read back only when the
// chunk is written, so a page of any size costs no memory here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velfilter::publishing {

enum class EditKind { kFrontCoverEnd = 0, kPageInsert = 1, kBackCover = 2, kInterleaf = 3 };

/// Bytes [offset, offset + length) of the staged job.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

class ChunkEdits {
 public:
  /// Records text to stand right before byte pos of the chunk.
  /// REQUIRES: pos is at most the chunk's size.
  void add(std::size_t pos, EditKind kind, std::string text);
  /// Records a copy of range of the staged job to stand right before byte
  /// pos of the chunk, in the same order as texts.
  void addCopy(std::size_t pos, EditKind kind, ByteRange range);

  bool empty() const { return edits_.empty(); }

  /// The chunk with every recorded text at its position.
  /// REQUIRES: no copies recorded (they are read only by writeTo).
  std::string apply(std::string_view chunk) const;

  /// Hands out the chunk with its edits in order: bytes to text(string_view)
  /// and recorded copies to copy(ByteRange). Either returns false to stop.
  /// Returns false when one did.
  template <typename TextFn, typename CopyFn>
  bool writeTo(std::string_view chunk, TextFn&& text, CopyFn&& copy) const;
  /// As writeTo, but hands out the chunk's own bytes by place instead:
  /// part(pos, length) for bytes [pos, pos + length) of a chunk of
  /// chunkSize bytes, so that a caller can move them from where the chunk
  /// was read.
  template <typename PartFn, typename TextFn, typename CopyFn>
  bool writeParts(std::size_t chunkSize, PartFn&& part, TextFn&& text, CopyFn&& copy) const;

 private:
  struct Edit {
    std::size_t pos;
    EditKind kind;
    std::string text;
    ByteRange range;  // a copy when its length is not 0
  };
  /// The edits in the order they stand in the output.
  std::vector<const Edit*> ordered() const;

  std::vector<Edit> edits_;
};

template <typename PartFn, typename TextFn, typename CopyFn>
bool ChunkEdits::writeParts(std::size_t chunkSize, PartFn&& part, TextFn&& text,
                            CopyFn&& copy) const {
  std::size_t copied = 0;
  for (const Edit* edit : ordered()) {
    std::size_t pos = edit->pos < chunkSize ? edit->pos : chunkSize;
    if (pos > copied && !part(copied, pos - copied)) return false;
    copied = pos;
    if (!edit->text.empty() && !text(std::string_view(edit->text))) return false;
    if (edit->range.length != 0 && !copy(edit->range)) return false;
  }
  return copied >= chunkSize || part(copied, chunkSize - copied);
}

template <typename TextFn, typename CopyFn>
bool ChunkEdits::writeTo(std::string_view chunk, TextFn&& text, CopyFn&& copy) const {
  return writeParts(
      chunk.size(), [&](std::size_t pos, std::size_t length) { return text(chunk.substr(pos, length)); },
      text, copy);
}

}  // namespace velfilter::publishing
