// Transparency interleaving: an interleaf sheet of another medium
// (interleafMediaStr) after every printed page.
//
// With transparencyinterleavingCode 2 the interleaf carries a second copy of
// the page just printed; with any other code but 0 it is blank. Each
// interleaf goes right before the next page's comment, the last one right
// before the trailer comment "%%Tr" — and the trailer gets one interleaf at
// most. In the printer n-up style pages advance a sheet (nup input pages) at
// a time.
//
// A printed copy is not held: it is recorded as the stretch of the staged
// job the page takes, and read back when its chunk is written. Each page
// that gets a copy runs in a save of its own, restored right before its
// interleaf, and the copy runs in one too, so the copy starts from the state
// the page started from and leaves nothing behind (pages that define what
// cannot be defined twice print again).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/publishing/chunk_edits.h"
#include "convert/publishing/marker_search.h"
#include "convert/publishing/publishing_pass.h"

namespace velfilter::publishing {

class Interleave {
 public:
  /// startText is page-stream text written before the pass began: the
  /// beginning of the first page's printed copy. job must outlive this.
  Interleave(const PublishingJob& job, std::string_view startText);

  /// The interleaving step for one chunk, which begins at byte chunkOffset
  /// of the staged job; nextChunk supplies the look-ahead.
  void placeInChunk(std::string_view chunk, std::uint64_t chunkOffset, std::string_view nextChunk,
                    ChunkEdits& edits);

  PageNumber pageCounter() const { return pageCounter_; }
  /// True once the trailer has its interleaf: nothing more is placed.
  bool done() const { return done_; }

 private:
  void placeBlank(std::string_view chunk, std::string_view nextChunk, ChunkEdits& edits);
  void placePrinted(std::string_view chunk, std::uint64_t chunkOffset, std::string_view nextChunk,
                    ChunkEdits& edits);
  /// Moves the target on after an interleaf.
  void advance();

  const PublishingJob& job_;
  const std::string blankText_;    // a blank interleaf
  const std::string printedOpen_;  // what precedes a page's printed copy
  PageNumber step_;            // the page comments' count per sheet
  PageNumber lastSheetStart_;  // the first page of the last sheet
  PageNumber pageCounter_ = 1;
  PageMarker nextPage_;
  bool done_ = false;
  // Printed interleaves: text written before the pass, the start of the
  // first copy; where in the staged job the page being printed begins, once
  // the first chunk of this branch has come.
  std::string startText_;
  std::optional<std::uint64_t> pageStart_;
  SearchText boundary_;   // a chunk and its look-ahead, for a comment cut by the chunk's end
};

}  // namespace velfilter::publishing
