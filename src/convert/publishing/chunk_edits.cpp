/*
 * Collects the texts and job copies to insert into one chunk, keyed by byte positions in the chunk
 * as read. Output is built in one walk that sorts edits by position, then by kind, then by
 * insertion order, and hands out the chunk's bytes between them.
 */
#include "convert/publishing/chunk_edits.h"

#include <algorithm>

namespace velfilter::publishing {

void ChunkEdits::add(std::size_t pos, EditKind kind, std::string text) {
  edits_.push_back(Edit{pos, kind, std::move(text), ByteRange{}});
}

void ChunkEdits::addCopy(std::size_t pos, EditKind kind, ByteRange range) {
  // An empty range would write nothing, so it is not recorded.
  if (range.length == 0) return;
  edits_.push_back(Edit{pos, kind, std::string(), range});
}

std::string ChunkEdits::apply(std::string_view chunk) const {
  std::string result;
  writeTo(
      chunk,
      [&](std::string_view bytes) {
        result.append(bytes);
        return true;
      },
      [](ByteRange) { return true; });
  return result;
}

// The pointers point into edits_, so they hold only until the next add or addCopy, which may
// reallocate it.
std::vector<const ChunkEdits::Edit*> ChunkEdits::ordered() const {
  std::vector<const Edit*> order;
  order.reserve(edits_.size());
  for (const Edit& edit : edits_) order.push_back(&edit);
  // Stable: texts of one kind at one position keep the order they were made.
  std::stable_sort(order.begin(), order.end(), [](const Edit* a, const Edit* b) {
    if (a->pos != b->pos) return a->pos < b->pos;
    // Kinds compare by enum value: front cover end (0), page inserts (1), back cover (2),
    // interleaf (3).
    return a->kind < b->kind;
  });
  return order;
}

}  // namespace velfilter::publishing
