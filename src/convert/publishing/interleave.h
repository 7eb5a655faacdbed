// Transparency interleaving: an interleaf sheet of another medium
// (timediaStr) after every printed page.
//
// With transparencyinterleavingCode 2 the interleaf carries a second copy of
// the page just printed; with any other code but 0 it is blank. Each
// interleaf goes right before the next page's comment, the last one right
// before the trailer comment "%%Tr" — and the trailer gets one interleaf at
// most. In the printer n-up style pages advance a sheet (nup input pages) at
// a time. For printed interleaves the text of the page being printed is held
// until its copy is written, and nothing else is kept across chunks.
#pragma once

#include <string>
#include <string_view>

#include "convert/converter.h"
#include "convert/publishing/chunk_edits.h"
#include "convert/publishing/marker_search.h"

namespace velfilter::publishing {

class Interleave {
 public:
  /// startText is page-stream text written before the pass began: the
  /// beginning of the first page's printed copy. conv must outlive this.
  Interleave(const PrintableDataConverter& conv, std::string_view startText);

  /// The interleaving step for one chunk; nextChunk supplies the look-ahead.
  void placeInChunk(std::string_view chunk, std::string_view nextChunk, ChunkEdits& edits);

  PageNumber pageCounter() const { return pageCounter_; }
  /// True once the trailer has its interleaf: nothing more is placed.
  bool done() const { return done_; }

 private:
  void placeBlank(std::string_view chunk, std::string_view nextChunk, ChunkEdits& edits);
  void placePrinted(std::string_view chunk, std::string_view nextChunk, ChunkEdits& edits);
  /// Moves the target on after an interleaf.
  void advance();

  const PrintableDataConverter& conv_;
  const std::string blankText_;    // a blank interleaf
  const std::string printedOpen_;  // what precedes a page's printed copy
  PageNumber step_;            // input pages per sheet in the printer n-up style, else 1
  PageNumber lastSheetStart_;  // the first page of the last sheet
  PageNumber pageCounter_ = 1;
  PageMarker nextPage_;
  bool done_ = false;
  std::string pageText_;  // printed interleaves: the page being printed so far
  SearchText boundary_;   // a chunk and its look-ahead, for a comment cut by the chunk's end
};

}  // namespace velfilter::publishing
