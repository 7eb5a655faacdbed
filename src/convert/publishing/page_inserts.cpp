#include "convert/publishing/page_inserts.h"

#include <string_view>

#include "convert/wrapped_media.h"
#include "support/text_helpers.h"

namespace velfilter::publishing {

namespace {

// "%@" stands for insertMediaStr in every text. A duplex insert after a page on
// the front of a sheet (an even gap) first ends that sheet with a blank page.
// In the wrapped style setpagedevice is switched on for the one that ends a
// switch; the restore after it turns it off again.

// Code 0: a blank sheet of the insert medium before the listed page.
constexpr StyleTexts kBlankSheetDuplexEven = {
    "save\ncurrentpagedevice\nfinalpage\nshowpage\n%@\nshowpage\nshowpage\n"
    "userdict/showpage/nupshowpage load put\nstartnup\nsetpagedevice\nrestore\n",
    "ESPshowpage\nsave\ncurrentpagedevice\n%@\nESPshowpage\nESPshowpage\n" VELFILTER_PAGE_DEVICE_ON
    "setpagedevice\nrestore\n",
    "showpage\nsave\ncurrentpagedevice\n%@\nshowpage\nshowpage\nsetpagedevice\nrestore\n",
};
constexpr StyleTexts kBlankSheetDuplexOdd = {
    "save\ncurrentpagedevice\nfinalpage\n%@\nshowpage\nshowpage\n"
    "userdict/showpage/nupshowpage load put\nstartnup\nsetpagedevice\nrestore\n",
    "save\ncurrentpagedevice\n%@\nESPshowpage\nESPshowpage\n" VELFILTER_PAGE_DEVICE_ON
    "setpagedevice\nrestore\n",
    "save\ncurrentpagedevice\n%@\nshowpage\nshowpage\nsetpagedevice\nrestore\n",
};
constexpr StyleTexts kBlankSheetSimplex = {
    "save\ncurrentpagedevice\nfinalpage\nshowpage\n%@\nshowpage\n"
    "userdict/showpage/nupshowpage load put\nstartnup\nsetpagedevice\nrestore\n",
    "save\ncurrentpagedevice\n%@\nESPshowpage\n" VELFILTER_PAGE_DEVICE_ON "setpagedevice\nrestore\n",
    "save\ncurrentpagedevice\n%@\nshowpage\nsetpagedevice\nrestore\n",
};

// Codes 1 and 3: switch to the insert medium, on a new sheet or not.
constexpr StyleTexts kOpenAfterBlank = {
    "save\ncurrentpagedevice\nfinalpage\nshowpage\n%@\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "ESPshowpage\nsave\ncurrentpagedevice\n%@\n",
    "showpage\nsave\ncurrentpagedevice\n%@\n",
};
constexpr StyleTexts kOpen = {
    "save\ncurrentpagedevice\nfinalpage\n%@\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "save\ncurrentpagedevice\n%@\n",
    "save\ncurrentpagedevice\n%@\n",
};

// Code 2: the listed page on the insert medium after a blank side.
constexpr StyleTexts kOpenBlankSideEven = {
    "save\ncurrentpagedevice\nfinalpage\nshowpage\n%@\nshowpage\n"
    "userdict/showpage/nupshowpage load put\nstartnup\n",
    "ESPshowpage\nsave\ncurrentpagedevice\n%@\nESPshowpage\n",
    "showpage\nsave\ncurrentpagedevice\n%@\nshowpage\n",
};
constexpr StyleTexts kOpenBlankSideOdd = {
    "save\ncurrentpagedevice\nfinalpage\n%@\nshowpage\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "save\ncurrentpagedevice\n%@\nESPshowpage\n",
    "save\ncurrentpagedevice\n%@\nshowpage\n",
};

// Back to the job's own medium.
constexpr StyleTexts kClose = {
    "\nsetpagedevice\nrestore\n",
    "\n" VELFILTER_PAGE_DEVICE_ON "setpagedevice\nrestore\n",
    "\nsetpagedevice\nrestore\n",
};
// The same in a duplex job, with a blank back side for the insert sheet.
constexpr StyleTexts kCloseDuplex = {
    "\nsave\ncurrentpagedevice\nfinalpage\nshowpage\nsetpagedevice\nrestore\nsetpagedevice\nrestore\n",
    "\nESPshowpage\n" VELFILTER_PAGE_DEVICE_ON "setpagedevice\nrestore\n",
    "\nshowpage\nsetpagedevice\nrestore\n",
};

// Code 3: close one switch and open the next at once.
constexpr StyleTexts kReopenEven = {
    "\nfinalpage\nshowpage\n%@\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "ESPshowpage\n" VELFILTER_PAGE_DEVICE_ON "setpagedevice\nrestore\nsave\ncurrentpagedevice\n%@\n",
    "showpage\nsetpagedevice\nrestore\nsave\ncurrentpagedevice\n%@\n",
};
constexpr StyleTexts kReopenOdd = {
    "\nsetpagedevice\nrestore\nsave\ncurrentpagedevice\nfinalpage\n%@\n"
    "userdict/showpage/nupshowpage load put\nstartnup\n",
    "\n" VELFILTER_PAGE_DEVICE_ON "setpagedevice\nrestore\nsave\ncurrentpagedevice\n%@\n",
    "\nsetpagedevice\nrestore\nsave\ncurrentpagedevice\n%@\n",
};
constexpr StyleTexts kJoin = {
    "\nsave\ncurrentpagedevice\nfinalpage\nshowpage\n%@\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "\nESPshowpage\n" VELFILTER_PAGE_DEVICE_ON "setpagedevice\nrestore\nsave\ncurrentpagedevice\n%@\n",
    "\nshowpage\nsetpagedevice\nrestore\nsave\ncurrentpagedevice\n%@\n",
};

bool isEven(PageNumber n) { return n % 2 == 0; }

}  // namespace

PageInserts::PageInserts(const PublishingJob& job, PageNumber firstBodyPage)
    : job_(job),
      pageCount_(job.layout.originalPageCount),
      printerNup_(job.layout.printerNup()),
      step_(job.layout.pageStep()),
      firstBodyPage_(firstBodyPage) {
  if (job.settings.pageinsertValue) {
    for (std::string_view entry : pageListEntries(*job.settings.pageinsertValue)) {
      PageNumber v = integerValue(entry);
      // In the printer n-up style an entry names a sheet: its first input page.
      if (printerNup_) v = job.layout.nup * (v - 1) + 1;
      insertPages_.push_back(v);
    }
  }
  insertPage_ = insertPages_.empty() ? 0 : insertPages_.front();
}

void PageInserts::placeInChunk(const ChunkComments& comments, const CoverFacts& covers,
                               ChunkEdits& edits) {
  const bool entry = (insertPage_ <= pageCount_ - covers.backCoverPageCount || insertOpen_) &&
                     insertPages_.size() > insertIndex_ && job_.settings.pageinsertCode >= 0 &&
                     firstBodyPage_ <= insertPage_;
  if (!entry) return;
  // Several targets can lie in one chunk; each application moves the list or
  // the open switch on, so the loop ends.
  while (insertPage_ >= 0) {
    std::optional<std::size_t> pos = comments.find(target());
    if (!pos || !apply(*pos, covers, edits)) return;
  }
}

PageMarker PageInserts::target() const {
  // A switch left open at the last page closes before the trailer.
  if (insertPage_ > pageCount_) return trailerMarker();
  return pageMarker(insertPage_);
}

bool PageInserts::apply(std::size_t pos, const CoverFacts& covers, ChunkEdits& edits) {
  const PageNumber x = insertPage_ - covers.frontCoverPagesUsed;
  const PageNumber gap = printerNup_ ? ceilDiv(x - lastInsertPage_, job_.layout.nup) : x - lastInsertPage_;
  switch (job_.settings.pageinsertCode) {
    case 0: applyCode0(pos, x, gap, edits); return true;
    case 1: applyCode1(pos, x, gap, edits); return true;
    case 2: applyCode2(pos, x, gap, edits); return true;
    case 3: applyCode3(pos, x, gap, covers, edits); return true;
    default: return false;
  }
}

void PageInserts::applyCode0(std::size_t pos, PageNumber x, PageNumber gap, ChunkEdits& edits) {
  const StyleTexts& text = !job_.setup.duplexFlag ? kBlankSheetSimplex
                           : isEven(gap)     ? kBlankSheetDuplexEven
                                             : kBlankSheetDuplexOdd;
  lastInsertPage_ = x - step_;
  insert(pos, text.pick(job_.layout.style()), edits);
  advance();
}

void PageInserts::applyCode1(std::size_t pos, PageNumber x, PageNumber gap, ChunkEdits& edits) {
  const NupStyle style = job_.layout.style();
  if (insertOpen_) {
    insert(pos, (job_.setup.duplexFlag ? kCloseDuplex : kClose).pick(style), edits);
    advance();
    insertOpen_ = false;
    return;
  }
  const StyleTexts& text = (job_.setup.duplexFlag && isEven(gap)) ? kOpenAfterBlank : kOpen;
  insert(pos, text.pick(style), edits);
  insertPage_ += step_;
  insertOpen_ = true;
  if (job_.setup.duplexFlag) lastInsertPage_ = x;
}

void PageInserts::applyCode2(std::size_t pos, PageNumber x, PageNumber gap, ChunkEdits& edits) {
  if (insertOpen_) {
    insert(pos, kClose.pick(job_.layout.style()), edits);
    advance();
    insertOpen_ = false;
    return;
  }
  const StyleTexts& text = isEven(gap) ? kOpenBlankSideEven : kOpenBlankSideOdd;
  insert(pos, text.pick(job_.layout.style()), edits);
  insertPage_ += step_;
  lastInsertPage_ = x;
  insertOpen_ = true;
}

void PageInserts::applyCode3(std::size_t pos, PageNumber x, PageNumber gap,
                             const CoverFacts& covers, ChunkEdits& edits) {
  const NupStyle style = job_.layout.style();
  // Blank sides that keep an insert on a sheet of its own matter only when
  // both sides of a sheet are printed; a one-sided job would just waste them.
  const bool parityBlanks = job_.setup.duplexFlag;
  if (!insertOpen_) {
    openingPage_ = x;
    const bool blankFirst = parityBlanks && isEven(gap);
    const StyleTexts& text = insertJoined_ ? (blankFirst ? kReopenEven : kReopenOdd)
                                           : (blankFirst ? kOpenAfterBlank : kOpen);
    const bool nextListed = insertIndex_ + 1 < insertPages_.size() &&
                            insertPages_[insertIndex_ + 1] == insertPage_ + step_;
    if (nextListed) {
      insertPage_ += step_;
      lastInsertPage_ = x;
    } else if (insertPage_ < pageCount_ - covers.backCoverPageCount) {
      // A lone listed page takes the page after it onto the insert sheet.
      lastInsertPage_ = x + 1;
      insertPage_ += 2 * step_;
    } else {
      insertPage_ += step_;
      lastInsertPage_ = x;
    }
    insert(pos, text.pick(style), edits);
    insertOpen_ = true;
    insertJoined_ = false;
    return;
  }
  if (openingPage_ != lastInsertPage_ || insertPage_ != insertPages_[insertIndex_] + step_) {
    insert(pos, kClose.pick(job_.layout.style()), edits);
    advance();
    insertOpen_ = false;
    return;
  }
  if (insertIndex_ + 2 < insertPages_.size() &&
      insertPages_[insertIndex_ + 2] == insertPages_[insertIndex_ + 1] + step_) {
    insert(pos, (parityBlanks ? kJoin : kReopenOdd).pick(style), edits);
    insertIndex_ += 2;
    insertPage_ = insertPages_[insertIndex_];
    lastInsertPage_ = openingPage_;
    insertOpen_ = false;
    insertJoined_ = true;
    return;
  }
  insert(pos, (parityBlanks ? kCloseDuplex : kClose).pick(style), edits);
  lastInsertPage_ = openingPage_;
  advance();
  insertOpen_ = false;
}

void PageInserts::advance() {
  if (insertIndex_ + 1 >= insertPages_.size()) {
    insertPage_ = -1;
  } else {
    ++insertIndex_;
    insertPage_ = insertPages_[insertIndex_];
  }
}

void PageInserts::insert(std::size_t pos, std::string_view tmpl, ChunkEdits& edits) const {
  edits.add(pos, EditKind::kPageInsert, fillTemplate(tmpl, job_.setup.insertMediaStr));
}

}  // namespace velfilter::publishing
