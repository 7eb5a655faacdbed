// Covers in the page stream: where the front cover ends and the back cover
// begins.
//
// The cover plan decides which covers the job has and what each text is;
// CoverPlacement finds the pages. Built once when the publishing pass
// starts, it has the plan settle itself for the page stream. Then, for every
// chunk of the cover and insert branch, placeInChunk inserts the front
// cover's end (the return to the job's own medium) at the first body page and
// the back cover at the first back-cover page — or before the trailer for a
// back cover appended after the last page — and tells the plan as each cover
// is placed.
#pragma once

#include <optional>

#include "convert/cover_plan.h"
#include "convert/publishing/chunk_edits.h"
#include "convert/publishing/marker_search.h"
#include "convert/publishing/publishing_pass.h"

namespace velfilter::publishing {

class CoverPlacement {
 public:
  /// Settles the plan for the page stream. job and plan must outlive this.
  CoverPlacement(const PublishingJob& job, CoverPlan& plan);

  /// The cover step for one chunk. lastInsertPage is where the last page
  /// insert ended (for the duplex parity of the back cover).
  void placeInChunk(const ChunkComments& comments, PageNumber lastInsertPage, ChunkEdits& edits);

  bool backCoverAtTrailer() const { return settled_.backCoverAtTrailer; }
  /// Input pages the front cover has taken so far.
  PageNumber frontCoverPagesUsed() const { return frontCoverPagesUsed_; }
  /// Pages at the end of the job that go on the back cover.
  PageNumber backCoverPageCount() const { return settled_.backCoverPageCount; }
  bool frontCoverPending() const { return settled_.frontCoverPending; }

  /// Where the front cover ended in the chunk just handled, unless a back
  /// cover was placed after it there: the first body page's comment and its
  /// number.
  struct PageStart {
    std::size_t pos;
    PageNumber page;
  };
  const std::optional<PageStart>& frontCoverEndInChunk() const { return frontCoverEnd_; }

 private:
  /// Returns whether the back cover step follows.
  bool placeFrontCover(const ChunkComments& comments, ChunkEdits& edits);
  void placeBackCover(const ChunkComments& comments, PageNumber lastInsertPage, ChunkEdits& edits);

  const PublishingJob& job_;
  CoverPlan& plan_;
  const NupStyle style_;
  const bool duplexFlag_;
  const PageNumber step_;       // the page comments' count per sheet
  const PageNumber lastSheet_;  // M: the sheet count

  PageStreamCovers settled_;  // what is still to place
  PageNumber frontCoverPagesUsed_ = 0;
  std::optional<PageStart> frontCoverEnd_;

  PageMarker secondPage_;
  PageMarker thirdPage_;
  PageMarker lastPage_;
  PageMarker nextToLastPage_;
};

}  // namespace velfilter::publishing
