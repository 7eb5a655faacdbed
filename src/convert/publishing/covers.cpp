/*
 * Finds, in each chunk's page comments, where the front cover ends and the back cover begins, and
 * records the cover texts there as chunk edits. The constructor works out the target page markers
 * once and settles the plan. placeInChunk then runs the front step and, only when that returns
 * true, the back step, and updates settled_ and the plan as covers are placed.
 */
#include "convert/publishing/covers.h"

#include <string_view>

namespace velfilter::publishing {

CoverPlacement::CoverPlacement(const PublishingJob& job, CoverPlan& plan)
    : job_(job),
      plan_(plan),
      style_(job.layout.style()),
      duplexFlag_(job.setup.duplexFlag),
      step_(job.layout.pageStep()),
      lastSheet_(job.layout.sheetCount()) {
  const PageNumber n = job.layout.originalPageCount;
  const PageNumber nup = job.layout.nup;
  if (job.layout.printerNup()) {
    // Page comments count input pages; sheet k begins with page nup*(k-1)+1.
    secondPage_ = pageMarker(nup + 1);
    thirdPage_ = pageMarker(2 * nup + 1);
    // With nup 2 and 3 sheets, the last sheet begins at input page 2*2+1 = 5.
    lastPage_ = pageMarker(nup * (lastSheet_ - 1) + 1);
    nextToLastPage_ = pageMarker(nup * (lastSheet_ - 2) + 1);
  } else {
    secondPage_ = pageMarker(2);
    thirdPage_ = pageMarker(3);
    // The comment text carries page n, but the ordinal match uses lastSheet_.
    lastPage_ = pageMarker(n, lastSheet_);
    nextToLastPage_ = pageMarker(n - 1, lastSheet_ - 1);
  }
  settled_ = plan_.settleForPageStream(job.layout);
}

void CoverPlacement::placeInChunk(const ChunkComments& comments, PageNumber lastInsertPage,
                                  ChunkEdits& edits) {
  // Cleared each chunk so it reports only this chunk's front cover end.
  frontCoverEnd_.reset();
  if (placeFrontCover(comments, edits)) placeBackCover(comments, lastInsertPage, edits);
}

bool CoverPlacement::placeFrontCover(const ChunkComments& comments, ChunkEdits& edits) {
  if (!settled_.frontCoverPending || !plan_.hasAny(kCoverFrontBits)) {
    settled_.frontCoverPending = false;
    // With no front cover to place, the back step still runs for a planned back cover or one
    // waiting at the trailer.
    return plan_.hasAny(kCoverBackBits) || settled_.backCoverAtTrailer;
  }
  // Both front cover bits end the cover at the third page; one bit ends it at the second.
  const PageMarker& target = plan_.hasAll(kCoverFrontBits) ? thirdPage_ : secondPage_;
  std::optional<std::size_t> pos = comments.find(target);
  if (!pos) return settled_.backCoverAtTrailer;

  edits.add(*pos, EditKind::kFrontCoverEnd,
            plan_.frontCoverEnd(job_.setup.covers.jobMediaStr, style_, duplexFlag_));
  for (std::int32_t bit : {kCoverFrontSheet, kCoverFrontWithPage}) {
    if (plan_.hasAny(bit)) {
      plan_.coverPlaced(bit);
      // Each front cover bit that was placed takes step_ input pages.
      frontCoverPagesUsed_ += step_;
    }
  }
  settled_.frontCoverPending = false;
  frontCoverEnd_ = PageStart{*pos, *target.pageNumber};
  return true;
}

void CoverPlacement::placeBackCover(const ChunkComments& comments, PageNumber lastInsertPage,
                                    ChunkEdits& edits) {
  const std::string& backCoverStr = job_.setup.covers.backCoverStr;
  if (plan_.hasAny(kCoverBackBits)) {
    const PageMarker& target =
        (lastSheet_ > 1 && plan_.hasAll(kCoverBackBits)) ? nextToLastPage_ : lastPage_;
    std::optional<std::size_t> pos = comments.find(target);
    if (!pos) return;
    // With bodyPageCount 10, lastInsertPage 5 and step_ 2: 10 - ceilDiv(5, 2) = 7.
    const PageNumber sidesLeft = settled_.bodyPageCount - ceilDiv(lastInsertPage, step_);
    edits.add(*pos, EditKind::kBackCover,
              plan_.backCover(backCoverStr, style_, duplexFlag_, sidesLeft, false));
    plan_.coverPlaced(kCoverBackBits);
    frontCoverEnd_.reset();
    return;
  }
  // The trailer back cover waits until the front cover is no longer pending.
  if (settled_.frontCoverPending || !settled_.backCoverAtTrailer) return;
  std::optional<std::size_t> pos = comments.find(trailerMarker());
  if (!pos) return;
  // Unlike the back cover placed on a page, lastInsertPage is not divided by step_ here.
  const PageNumber sidesLeft = settled_.bodyPageCount - lastInsertPage;
  edits.add(*pos, EditKind::kBackCover,
            plan_.backCover(backCoverStr, style_, duplexFlag_, sidesLeft, true));
  settled_.backCoverAtTrailer = false;
  frontCoverEnd_.reset();
}

}  // namespace velfilter::publishing
