// Transparency interleaving: an interleaf sheet of another medium
// (interleafMediaStr) after every printed page.
//
// With transparencyinterleavingCode 2 the interleaf carries a second copy of
// the page just printed; with any other code but 0 it is blank. Each
// interleaf goes right before the next page's comment, the last one right
// before the trailer comment — and the trailer gets one interleaf at most.
// In the printer n-up style pages advance a sheet (nup input pages) at a
// time. With covers the interleaving begins once they are all placed: at
// the first body page when the front cover was placed last (the cover pages
// get no interleaf), not at all when a back cover was.
//
// A printed copy is not held: it is recorded as the stretch of the staged
// job the page takes, and read back when its chunk is written. Each page
// that gets a copy runs in a save of its own, restored right before its
// interleaf, and the copy runs in one too, so the copy starts from the state
// the page started from and leaves nothing behind (pages that define what
// cannot be defined twice print again). What the interleaves keep lives in
// a dictionary of their own; a page whose save level or dictionaries cross
// its own section gets a blank interleaf instead of its copy, decided as the
// printer runs the page.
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
  /// of the staged job. The first chunk of a pass without covers begins the
  /// interleaving at its start.
  void placeInChunk(const ChunkComments& comments, std::uint64_t chunkOffset, ChunkEdits& edits);

  /// Begins the interleaving in a chunk of covers, at the comment at pos
  /// that starts page `page` (the first body page after the front cover):
  /// that page is the first one isolated and interleaved, and the pages
  /// before it get no interleaf.
  void beginAt(std::size_t pos, PageNumber page, const ChunkComments& comments,
               std::uint64_t chunkOffset, ChunkEdits& edits);
  /// No page gets an interleaf from here on (the covers ended where no body
  /// page is left to begin with).
  void stop() { done_ = true; }

  PageNumber pageCounter() const { return pageCounter_; }
  /// True once the trailer has its interleaf, or the interleaving stopped:
  /// nothing more is placed.
  bool done() const { return done_; }

 private:
  bool on() const;
  /// Starts with the page that begins at pos of the chunk.
  void begin(std::size_t pos, std::uint64_t chunkOffset, ChunkEdits& edits);
  /// Places the interleaves of the chunk's comments at or after from.
  void place(const ChunkComments& comments, std::uint64_t chunkOffset, std::size_t from,
             ChunkEdits& edits);
  void placeBlank(const ChunkComments& comments, std::size_t from, ChunkEdits& edits);
  void placePrinted(const ChunkComments& comments, std::uint64_t chunkOffset, std::size_t from,
                    ChunkEdits& edits);
  /// Sets the target to the page after the one now printed (pageCounter_).
  void targetNextPage();
  /// Moves the target on after an interleaf.
  void advance();

  const PublishingJob& job_;
  const std::string blankText_;    // a blank interleaf
  const std::string printedOpen_;  // what precedes a page's printed copy
  PageNumber step_;            // the page comments' count per sheet
  PageNumber lastSheetStart_;  // the first page of the last sheet
  PageNumber pageCounter_ = 1;
  PageMarker nextPage_;
  bool started_ = false;
  bool done_ = false;
  bool procsPlaced_ = false;  // blank interleaves: the procedures went with the first
  // Printed interleaves: text written before the pass, the start of the
  // first copy; where in the staged job the page being printed begins.
  std::string startText_;
  std::uint64_t pageStart_ = 0;
};

}  // namespace velfilter::publishing
