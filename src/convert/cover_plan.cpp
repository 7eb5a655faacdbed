#include "convert/cover_plan.h"

#include <bit>

#include "support/text_helpers.h"

namespace velfilter {

namespace {

using publishing::PageNumber;

constexpr std::int32_t kFrontBits = kCoverFrontBits;
constexpr std::int32_t kBackBits = kCoverBackBits;
constexpr std::int32_t kPageBits = kFrontBits | kBackBits;
constexpr std::int32_t kBlankBits = kCoverBlankFront | kCoverBlankFrontAndBack;

bool anyOf(std::int32_t mode, std::int32_t bits) { return (mode & bits) != 0; }
bool allOf(std::int32_t mode, std::int32_t bits) { return (mode & bits) == bits; }
bool isOdd(PageNumber n) { return n % 2 != 0; }

// Closes the printer's n-up sheet around an inserted text and starts a new one.
constexpr std::string_view kFinalPageWrap =
    "\nfinalpage\n%@\nuserdict/showpage/nupshowpage load put\nstartnup\n";

constexpr StyleTexts kFinalPageOnPrinterNup = {kFinalPageWrap, "%@", "%@"};

// At cover capture: blank back cover, one side and both sides.
constexpr StyleTexts kCaptureBackOneSide = {"%@\nshowpage\n", "%@ESPshowpage\n", "%@showpage\n"};
constexpr StyleTexts kCaptureBackTwoSides = {
    "%@\nshowpage\nshowpage\n", "%@ESPshowpage\nESPshowpage\n", "%@showpage\nshowpage\n"};
// At cover capture: blank front cover.
constexpr StyleTexts kCaptureFront = {"%@\nshowpage\n", "\n%@\nESPshowpage\n", "\n%@\nshowpage\n"};

// At the end of the setup section: one and two blank sides of a cover.
constexpr StyleTexts kEndSetupFrontOneSide = {
    "\nfinalpage\n%@\nshowpage\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "\n%@\nESPshowpage\n", "\n%@\nshowpage\n"};
constexpr StyleTexts kEndSetupFrontTwoSides = {
    "\nfinalpage\n%@\nshowpage\nshowpage\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "\n%@\nESPshowpage\nESPshowpage\n", "\n%@\nshowpage\nshowpage\n"};
constexpr StyleTexts kEndSetupBackOneSide = {
    "\nfinalpage\n%@\nshowpage\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "%@ESPshowpage\n", "%@showpage\n"};
constexpr StyleTexts kEndSetupBackTwoSides = {
    "\nfinalpage\n%@\nshowpage\nshowpage\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "%@ESPshowpage\nESPshowpage\n", "%@showpage\nshowpage\n"};

// At the hand-off of a one-page job whose front cover carries or precedes
// the page: the back cover of a two-sided job that only has cover mode 1.
constexpr StyleTexts kHandOffBackAfterOnlyPage = {
    "\nfinalpage\nshowpage\n%@\nuserdict/showpage/nupshowpage load put\nstartnup\n",
    "\nESPshowpage\n%@\n", "\nshowpage\n%@\n"};

// In the page stream, in a duplex job with a one-page front cover: the back
// of the cover sheet stays blank before the body begins.
constexpr StyleTexts kDuplexFrontCoverEnd = {
    "\n%@\nshowpage\n",
    "\nESPshowpage\n%@",
    "\nshowpage\n%@",
};

// In the page stream, in a duplex job whose last body page falls on the
// front of a sheet: a blank page before the back cover, so that the cover is
// a sheet of its own.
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

void wrap(std::string& text, const StyleTexts& row, NupStyle style) {
  text = fillTemplate(row.pick(style), text);
}

}  // namespace

CoverPlan::CoverPlan(std::int32_t covermodeCode, std::int32_t covermodeButtonState,
                     std::uint32_t originalPageCount)
    : covermodeCode_(covermodeCode),
      covermodeButtonState_(covermodeButtonState),
      originalPageCount_(originalPageCount) {}

void CoverPlan::applyOnePageCoverRule() {
  if (originalPageCount_ != 1) return;
  std::int32_t& mode = covermodeCode_;
  if (anyOf(mode, kFrontBits)) {
    if (anyOf(mode, kCoverBackSheet)) {
      mode &= ~(kCoverBackSheet | kCoverBackWithPage);
    } else if (anyOf(mode, kCoverBackWithPage)) {
      mode &= ~kCoverBackWithPage;
    } else if (allOf(mode, kFrontBits)) {
      mode &= ~kCoverFrontSheet;
    }
  } else if (allOf(mode, kBackBits)) {
    mode &= ~kCoverBackSheet;
  }
}

void CoverPlan::decorateCoversAtCapture(CoverTexts& texts, NupStyle style, bool duplexFlag) const {
  const std::int32_t mode = covermodeCode_;
  if (anyOf(mode, kCoverBackSheet) && !anyOf(mode, kCoverBackWithPage)) {
    wrap(texts.backCoverStr, kCaptureBackOneSide, style);
  } else if (anyOf(mode, kCoverBlankFrontAndBack)) {
    wrap(texts.backCoverStr, duplexFlag ? kCaptureBackTwoSides : kCaptureBackOneSide, style);
  }
  const bool blankFront =
      (anyOf(mode, kCoverFrontSheet) && !anyOf(mode, kCoverFrontWithPage)) || anyOf(mode, kBlankBits);
  if (blankFront) wrap(texts.frontCoverStr, kCaptureFront, style);
}

std::string CoverPlan::completeCoversAtEndSetup(CoverTexts& texts, NupStyle style, bool duplexFlag,
                                                std::int32_t nup) const {
  const std::int32_t mode = covermodeCode_;
  const bool buttonBlank = covermodeButtonState_ == 2;
  std::string written;
  if (mode == 0) return written;

  if (anyOf(mode, kBlankBits)) {
    // Blank front cover right after the setup section, then the job's medium.
    if (duplexFlag) wrap(texts.frontCoverStr, kEndSetupFrontOneSide, style);
    written += texts.frontCoverStr;
    wrap(texts.jobMediaStr, kFinalPageOnPrinterNup, style);
    wrap(texts.backCoverStr, kFinalPageOnPrinterNup, style);
    written += texts.jobMediaStr;
  } else if (!anyOf(mode, kBackBits) && buttonBlank) {
    // The back cover becomes a blank sheet; the page stream places it.
    wrap(texts.backCoverStr, duplexFlag ? kEndSetupBackTwoSides : kEndSetupBackOneSide, style);
    wrap(texts.frontCoverStr, kFinalPageOnPrinterNup, style);
    wrap(texts.jobMediaStr, kFinalPageOnPrinterNup, style);
  } else if (!anyOf(mode, kFrontBits) && buttonBlank) {
    // The front cover becomes a blank sheet, written here.
    wrap(texts.frontCoverStr, duplexFlag ? kEndSetupFrontTwoSides : kEndSetupFrontOneSide, style);
    written += texts.frontCoverStr;
    wrap(texts.backCoverStr, kFinalPageOnPrinterNup, style);
    wrap(texts.jobMediaStr, kFinalPageOnPrinterNup, style);
    written += texts.jobMediaStr;
    // A job too short to reach the publishing pass's back-cover page gets
    // its back cover here. Only the printer composes sheets from the pages
    // counted; the spooler's n-up wrapper counts sheets itself.
    const std::uint32_t pages = originalPageCount_;
    const bool perSheet = style == NupStyle::kPrinterNup;
    const std::uint32_t sheets = perSheet ? pages / static_cast<std::uint32_t>(nup) : 0;
    const bool bothBack = allOf(mode, kBackBits);
    if ((pages == 2 || (perSheet && sheets == 2)) && bothBack) {
      written += texts.backCoverStr;
    } else if ((pages == 1 || (perSheet && sheets == 1)) && anyOf(mode, kBackBits)) {
      written += texts.backCoverStr;
    }
  } else {
    wrap(texts.frontCoverStr, kFinalPageOnPrinterNup, style);
    wrap(texts.backCoverStr, kFinalPageOnPrinterNup, style);
    wrap(texts.jobMediaStr, kFinalPageOnPrinterNup, style);
  }
  return written;
}

// The hand-off writes no page-stream text itself (the publishing pass reads
// the whole page stream), so the back cover is never placed here: only a
// one-page job's back cover is settled, or dropped.
void CoverPlan::applyBackCoverAtHandOff(CoverTexts& texts, NupStyle style, bool duplexFlag) {
  const std::int32_t mode = covermodeCode_;
  const bool onePage = originalPageCount_ == 1;
  if (onePage && anyOf(mode, kBackBits)) {
    if (mode > 3) covermodeCode_ = 0;
    return;
  }
  if (!onePage || !anyOf(mode, kFrontBits)) return;
  if (duplexFlag) {
    wrap(texts.backCoverStr,
         mode == kCoverFrontWithPage ? kHandOffBackAfterOnlyPage : kFinalPageOnPrinterNup, style);
  } else {
    wrap(texts.backCoverStr, kFinalPageOnPrinterNup, style);
  }
}

PageStreamCovers CoverPlan::settleForPageStream(const PageLayout& layout) {
  PageStreamCovers plan;
  std::int32_t& code = covermodeCode_;
  if (code == 0) return plan;
  const PageNumber pageCount = layout.originalPageCount;
  const PageNumber coverPageCount = std::popcount(static_cast<std::uint32_t>(code & kPageBits));
  plan.bodyPageCount = layout.sheetCount() - coverPageCount;

  // Short jobs cannot have every cover they ask for.
  if (pageCount == 1) {
    code = 0;
  } else if (pageCount == 2) {
    if (coverPageCount == 4) {
      code = 0;
    } else if (coverPageCount == 3) {
      code &= ~kBackBits;
    }
    if (allOf(code, kFrontBits)) code = 0;
    if (code != 0) plan.frontCoverPending = !anyOf(code, kBackBits);
  } else if (pageCount == 3) {
    if (allOf(code, kPageBits)) code &= ~kCoverBackSheet;
    if ((anyOf(code, kFrontBits) && allOf(code, kBackBits)) ||
        (allOf(code, kFrontBits) && anyOf(code, kBackBits))) {
      plan.frontCoverPending = false;
    }
  }

  // The back cover appended after the last page.
  if (anyOf(code, kCoverBlankFront)) {
    code &= ~kCoverBlankFront;
  } else if (anyOf(code, kCoverBlankFrontAndBack) ||
             (covermodeButtonState_ == 2 && !anyOf(code, kBackBits))) {
    code &= ~kCoverBlankFrontAndBack;
    plan.backCoverAtTrailer = true;
  }
  plan.backCoverPageCount =
      (anyOf(code, kCoverBackWithPage) ? 1 : 0) + (anyOf(code, kCoverBackSheet) ? 1 : 0);
  return plan;
}

std::string CoverPlan::frontCoverEnd(const std::string& jobMediaStr, NupStyle style,
                                     bool duplexFlag) const {
  const std::int32_t code = covermodeCode_;
  if (duplexFlag && anyOf(code, kCoverFrontWithPage) && !anyOf(code, kCoverFrontSheet)) {
    return fillTemplate(kDuplexFrontCoverEnd.pick(style), jobMediaStr);
  }
  return jobMediaStr;
}

std::string CoverPlan::backCover(const std::string& backCoverStr, NupStyle style, bool duplexFlag,
                                 PageNumber bodySidesLeft, bool atTrailer) const {
  if (!duplexFlag || !isOdd(bodySidesLeft)) return backCoverStr;
  return fillTemplate((atTrailer ? kDuplexTrailerBackCover : kDuplexBackCover).pick(style),
                      backCoverStr);
}

}  // namespace velfilter
