#include "convert/publishing/chunk_edits.h"

#include <algorithm>

namespace velfilter::publishing {

void ChunkEdits::add(std::size_t pos, EditKind kind, std::string text) {
  edits_.push_back(Edit{pos, kind, std::move(text)});
}

std::string ChunkEdits::apply(std::string_view chunk) const {
  std::string result;
  appendTo(chunk, result);
  return result;
}

void ChunkEdits::appendTo(std::string_view chunk, std::string& result) const {
  if (edits_.empty()) {
    result.append(chunk);
    return;
  }
  std::vector<const Edit*> order;
  order.reserve(edits_.size());
  std::size_t extra = 0;
  for (const Edit& edit : edits_) {
    order.push_back(&edit);
    extra += edit.text.size();
  }
  // Stable: texts of one kind at one position keep the order they were made.
  std::stable_sort(order.begin(), order.end(), [](const Edit* a, const Edit* b) {
    if (a->pos != b->pos) return a->pos < b->pos;
    return a->kind < b->kind;
  });
  result.reserve(result.size() + chunk.size() + extra);
  std::size_t copied = 0;
  for (const Edit* edit : order) {
    std::size_t pos = std::min(edit->pos, chunk.size());
    result.append(chunk.substr(copied, pos - copied));
    copied = pos;
    result.append(edit->text);
  }
  result.append(chunk.substr(copied));
}

}  // namespace velfilter::publishing
