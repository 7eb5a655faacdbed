// Page inserts: sheets of the insert medium (insertMediaStr) at the pages the
// user lists.
//
// Built once when the publishing pass starts, PageInserts parses the list
// ("3,5", "2 3 4", "2\3"; in the printer n-up style each entry is a sheet and
// becomes the first input page of that sheet). Then, for every chunk of the
// cover and insert branch, placeInChunk finds the listed pages' comments and
// inserts, by pageinsertCode: 0 a blank insert sheet before each listed page;
// 1 the listed page printed on the insert medium; 2 the same after a blank
// side; 3 listed pages printed on the insert medium, a lone listed page
// taking the page after it along. A medium switch left open at the last page
// is closed before the trailer. In duplex jobs blank pages keep every insert
// on a sheet of its own.
#pragma once

#include <vector>

#include "convert/publishing/chunk_edits.h"
#include "convert/publishing/marker_search.h"
#include "convert/publishing/publishing_pass.h"

namespace velfilter::publishing {

/// The cover facts page inserts depend on.
struct CoverFacts {
  PageNumber frontCoverPagesUsed = 0;
  PageNumber backCoverPageCount = 0;
};

class PageInserts {
 public:
  /// Parses the list. firstBodyPage is the cover plan's, as the publishing
  /// pass found it. job must outlive this.
  PageInserts(const PublishingJob& job, PageNumber firstBodyPage);

  /// The page-insert step for one chunk.
  void placeInChunk(const ChunkComments& comments, const CoverFacts& covers, ChunkEdits& edits);

  /// Where the last insert ended, for the duplex parity of later sheets.
  PageNumber lastInsertPage() const { return lastInsertPage_; }
  /// Whether no insert is left to place: the list is used up (or empty).
  bool done() const { return insertPage_ < 0 || insertIndex_ >= insertPages_.size(); }
  const std::vector<PageNumber>& insertPages() const { return insertPages_; }

 private:
  PageMarker target() const;
  /// Applies the insert code at pos. Returns false when the code inserts
  /// nothing (and the list does not move).
  bool apply(std::size_t pos, const CoverFacts& covers, ChunkEdits& edits);
  void applyCode0(std::size_t pos, PageNumber x, PageNumber gap, ChunkEdits& edits);
  void applyCode1(std::size_t pos, PageNumber x, PageNumber gap, ChunkEdits& edits);
  void applyCode2(std::size_t pos, PageNumber x, PageNumber gap, ChunkEdits& edits);
  void applyCode3(std::size_t pos, PageNumber x, PageNumber gap, const CoverFacts& covers,
                  ChunkEdits& edits);
  void advance();
  void insert(std::size_t pos, std::string_view tmpl, ChunkEdits& edits) const;

  const PublishingJob& job_;
  PageNumber pageCount_;  // N
  bool printerNup_;
  PageNumber step_;  // the page comments' count per sheet

  std::vector<PageNumber> insertPages_;
  std::size_t insertIndex_ = 0;
  PageNumber insertPage_ = 0;  // the next target; -1 once the list is used up
  PageNumber lastInsertPage_ = 0;
  bool insertOpen_ = false;
  bool insertJoined_ = false;
  PageNumber openingPage_ = 0;  // code 3: x where the open switch began
  PageNumber firstBodyPage_;
};

}  // namespace velfilter::publishing
