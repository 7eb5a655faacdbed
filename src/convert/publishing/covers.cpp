#include "convert/publishing/covers.h"

#include <bit>
#include <string_view>

#include "support/text_helpers.h"

namespace velfilter::publishing {

namespace {

constexpr std::int32_t kFrontBits = kCoverFrontWithPage | kCoverFrontSheet;
constexpr std::int32_t kBackBits = kCoverBackSheet | kCoverBackWithPage;
constexpr std::int32_t kPageBits = kFrontBits | kBackBits;

// In a duplex job with a one-page front cover, the back of the cover sheet
// stays blank before the body begins.
constexpr StyleTexts kDuplexFrontCoverEnd = {
    "\n%@\nshowpage\n",
    "\nESPshowpage\n%@",
    "\nshowpage\n%@",
};

// In a duplex job whose last body page falls on the front of a sheet, a blank
// page comes before the back cover so that the cover is a sheet of its own.
constexpr StyleTexts kDuplexBackCover = {
    "\nfinalpage\nshowpage\n%@",
    "\nESPshowpage\n%@",
    "\nshowpage\n%@",
};

constexpr StyleTexts kDuplexTrailerBackCover = {
    "\nfinalpage\nshowpage\n%@\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "\nESPshowpage\n%@",
    "\nshowpage\n%@",
};

bool has(std::int32_t code, std::int32_t bits) { return (code & bits) != 0; }
bool hasAll(std::int32_t code, std::int32_t bits) { return (code & bits) == bits; }

bool isOdd(PageNumber n) { return n % 2 != 0; }

}  // namespace

CoverPlacement::CoverPlacement(PrintableDataConverter& conv)
    : conv_(conv),
      pageCount_(conv.jobInfo.originalPageCount),
      printerNup_(conv.currentNupStyle() == NupStyle::kPrinterNup),
      step_(printerNup_ ? conv.nup : 1) {
  const PageNumber n = pageCount_;
  const PageNumber nup = conv.nup;
  // Only the printer composes sheets from the pages counted here; the
  // spooler's n-up wrapper numbers its sheets, so there N is the sheet count.
  lastSheet_ = printerNup_ ? ceilDiv(n, nup) : n;
  if (printerNup_) {
    // Page comments count input pages; sheet k begins with page nup*(k-1)+1.
    const PageNumber sheets = ceilDiv(n, nup);
    secondPage_ = pageMarker(nup + 1);
    thirdPage_ = pageMarker(2 * nup + 1);
    lastPage_ = pageMarker(nup * (sheets - 1) + 1, nup * (lastSheet_ - 1) + 1);
    nextToLastPage_ = pageMarker(nup * (sheets - 2) + 1, nup * (lastSheet_ - 2) + 1);
  } else {
    secondPage_ = pageMarker(2);
    thirdPage_ = pageMarker(3);
    lastPage_ = pageMarker(n, lastSheet_);
    nextToLastPage_ = pageMarker(n - 1, lastSheet_ - 1);
  }
  runPrePass();
}

void CoverPlacement::runPrePass() {
  std::int32_t& code = conv_.covermodeCode;
  if (code == 0) {
    frontCoverPending_ = true;
    backCoverAtTrailer_ = false;
    bodyPageCount_ = 0;
    backCoverPageCount_ = 0;
    return;
  }
  coverPageCount_ = std::popcount(static_cast<std::uint32_t>(code & kPageBits));
  bodyPageCount_ = (printerNup_ ? ceilDiv(pageCount_, conv_.nup) : pageCount_) - coverPageCount_;

  // Short jobs cannot have every cover they ask for.
  frontCoverPending_ = true;
  if (pageCount_ == 1) {
    code = 0;
  } else if (pageCount_ == 2) {
    const int lowBits = std::popcount(static_cast<std::uint32_t>(code & kPageBits));
    if (lowBits == 4) {
      code = 0;
    } else if (lowBits == 3) {
      code &= ~kBackBits;
    }
    if (hasAll(code, kFrontBits)) code = 0;
    if (code != 0) frontCoverPending_ = !has(code, kBackBits);
  } else if (pageCount_ == 3) {
    if (hasAll(code, kPageBits)) code &= ~kCoverBackSheet;
    if ((has(code, kFrontBits) && hasAll(code, kBackBits)) ||
        (hasAll(code, kFrontBits) && has(code, kBackBits))) {
      frontCoverPending_ = false;
    }
  }

  // The back cover appended after the last page.
  if (has(code, kCoverBlankFront)) {
    code &= ~kCoverBlankFront;
    backCoverAtTrailer_ = false;
  } else if (has(code, kCoverBlankFrontAndBack) ||
             (conv_.covermodeButtonState == 2 && !has(code, kBackBits))) {
    code &= ~kCoverBlankFrontAndBack;
    backCoverAtTrailer_ = true;
  } else {
    backCoverAtTrailer_ = false;
  }
  backCoverPageCount_ = (has(code, kCoverBackWithPage) ? 1 : 0) + (has(code, kCoverBackSheet) ? 1 : 0);
}

void CoverPlacement::placeInChunk(const SearchText& search, PageNumber lastInsertPage,
                                  ChunkEdits& edits) {
  if (placeFrontCover(search, edits)) placeBackCover(search, lastInsertPage, edits);
}

bool CoverPlacement::placeFrontCover(const SearchText& search, ChunkEdits& edits) {
  std::int32_t& code = conv_.covermodeCode;
  if (!frontCoverPending_ || !has(code, kFrontBits)) {
    frontCoverPending_ = false;
    return has(code, kBackBits) || backCoverAtTrailer_;
  }
  const PageMarker& target = hasAll(code, kFrontBits) ? thirdPage_ : secondPage_;
  std::optional<std::size_t> pos = search.find(target);
  if (!pos) return backCoverAtTrailer_;

  if (conv_.duplexFlag && has(code, kCoverFrontWithPage) && !has(code, kCoverFrontSheet)) {
    conv_.cvmediaStr = fillTemplate(kDuplexFrontCoverEnd.pick(conv_.currentNupStyle()),
                                    conv_.cvmediaStr);
  }
  edits.add(*pos, EditKind::kFrontCoverEnd, conv_.cvmediaStr);
  for (std::int32_t bit : {kCoverFrontSheet, kCoverFrontWithPage}) {
    if (has(code, bit)) {
      code &= ~bit;
      frontCoverPagesUsed_ += step_;
    }
  }
  frontCoverPending_ = false;
  return true;
}

void CoverPlacement::placeBackCover(const SearchText& search, PageNumber lastInsertPage,
                                    ChunkEdits& edits) {
  std::int32_t& code = conv_.covermodeCode;
  const NupStyle style = conv_.currentNupStyle();
  if (has(code, kBackBits)) {
    const PageMarker& target =
        (lastSheet_ > 1 && hasAll(code, kBackBits)) ? nextToLastPage_ : lastPage_;
    std::optional<std::size_t> pos = search.find(target);
    if (!pos) return;
    if (conv_.duplexFlag && isOdd(bodyPageCount_ - ceilDiv(lastInsertPage, step_))) {
      conv_.backCoverStr = fillTemplate(kDuplexBackCover.pick(style), conv_.backCoverStr);
    }
    edits.add(*pos, EditKind::kBackCover, conv_.backCoverStr);
    code &= ~kBackBits;
    return;
  }
  if (frontCoverPending_ || !backCoverAtTrailer_) return;
  std::optional<std::size_t> pos = search.find(trailerMarker());
  if (!pos) return;
  if (conv_.duplexFlag && isOdd(bodyPageCount_ - lastInsertPage)) {
    conv_.backCoverStr = fillTemplate(kDuplexTrailerBackCover.pick(style), conv_.backCoverStr);
  }
  edits.add(*pos, EditKind::kBackCover, conv_.backCoverStr);
  backCoverAtTrailer_ = false;
}

}  // namespace velfilter::publishing
