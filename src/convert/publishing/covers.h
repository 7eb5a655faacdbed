// Covers in the page stream: where the front cover ends and the back cover
// begins.
//
// Built once when the publishing pass starts, CoverPlacement settles which
// cover pages the job can really have (short jobs lose some, a one-page job
// all but a back cover at the trailer) and clears the trailer bits 16 and 32
// of covermodeCode. Then, for every chunk of the cover and insert branch,
// placeInChunk inserts cvmediaStr (the return to the job's own medium) at the
// first body page and backCoverStr at the first back-cover page — or before
// the trailer for a back cover appended after the last page — clearing the
// cover bits as each cover is placed. In duplex jobs a blank page is added
// where a cover would otherwise share a sheet with a body page.
#pragma once

#include "convert/converter.h"
#include "convert/publishing/chunk_edits.h"
#include "convert/publishing/marker_search.h"

namespace velfilter::publishing {

class CoverPlacement {
 public:
  /// Runs the pre-pass on conv.covermodeCode. conv must outlive this.
  explicit CoverPlacement(PrintableDataConverter& conv);

  /// The cover step for one chunk. lastInsertPage is where the last page
  /// insert ended (for the duplex parity of the back cover).
  void placeInChunk(const SearchText& search, PageNumber lastInsertPage, ChunkEdits& edits);

  bool backCoverAtTrailer() const { return backCoverAtTrailer_; }
  /// Input pages the front cover has taken so far.
  PageNumber frontCoverPagesUsed() const { return frontCoverPagesUsed_; }
  /// Pages at the end of the job that go on the back cover.
  PageNumber backCoverPageCount() const { return backCoverPageCount_; }
  bool frontCoverPending() const { return frontCoverPending_; }

 private:
  void runPrePass();
  /// Returns whether the back cover step follows.
  bool placeFrontCover(const SearchText& search, ChunkEdits& edits);
  void placeBackCover(const SearchText& search, PageNumber lastInsertPage, ChunkEdits& edits);

  PrintableDataConverter& conv_;
  PageNumber pageCount_;  // N, the job's page count
  bool printerNup_;
  PageNumber step_;  // input pages per sheet in the printer n-up style, else 1

  bool frontCoverPending_ = true;
  bool backCoverAtTrailer_ = false;
  PageNumber coverPageCount_ = 0;
  PageNumber bodyPageCount_ = 0;
  PageNumber backCoverPageCount_ = 0;
  PageNumber frontCoverPagesUsed_ = 0;

  PageNumber lastSheet_;  // M: the sheet count, N or in the printer n-up style ceil(N/nup)
  PageMarker secondPage_;
  PageMarker thirdPage_;
  PageMarker lastPage_;
  PageMarker nextToLastPage_;
};

}  // namespace velfilter::publishing
