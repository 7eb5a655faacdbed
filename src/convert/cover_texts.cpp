// Cover sheet texts: the page ends that turn the captured cover media
// selections into blank cover sheets, and which cover texts go out at the
// end of the setup section.
//
// frontCoverStr and backCoverStr start as the cover medium's selection;
// cvmediaStr is the return to the job's own medium. The steps here wrap
// them in page ends of the job's n-up style (printer n-up, wrapped, plain),
// write those that belong at the end of the setup section, and leave the
// rest for the page stream. Every decoration is one row of three wrap
// templates: the text goes where the template has "%@" ("%@" alone leaves
// it unchanged, "%@X" appends X).

#include "convert/converter.h"
#include "support/text_helpers.h"

namespace velfilter {

namespace {

constexpr std::int32_t kFrontBits = kCoverFrontWithPage | kCoverFrontSheet;
constexpr std::int32_t kBackBits = kCoverBackSheet | kCoverBackWithPage;
constexpr std::int32_t kBlankBits = kCoverBlankFront | kCoverBlankFrontAndBack;

bool has(std::int32_t mode, std::int32_t bits) { return (mode & bits) != 0; }

// Closes the printer's n-up sheet around an inserted text and starts a new one.
constexpr std::string_view kFinalPageWrap =
    "\nfinalpage\n%@\nuserdict/showpage/nupshowpage load put\nstartnup\n";

constexpr StyleTexts kUnchanged = {"%@", "%@", "%@"};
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

void wrap(std::string& text, const StyleTexts& row, NupStyle style) {
  text = fillTemplate(row.pick(style), text);
}

}  // namespace

// A one-page job cannot carry both a front and a back cover page.
void PrintableDataConverter::applyOnePageCoverRule() {
  if (jobInfo.originalPageCount != 1) return;
  std::int32_t& mode = covermodeCode;
  if (has(mode, kFrontBits)) {
    if (has(mode, kCoverBackSheet)) {
      mode &= ~(kCoverBackSheet | kCoverBackWithPage);
    } else if (has(mode, kCoverBackWithPage)) {
      mode &= ~kCoverBackWithPage;
    } else if ((mode & kFrontBits) == kFrontBits) {
      mode &= ~kCoverFrontSheet;
    }
  } else if ((mode & kBackBits) == kBackBits) {
    mode &= ~kCoverBackSheet;
  }
}

void PrintableDataConverter::decorateCoversAtCapture() {
  const NupStyle style = currentNupStyle();
  const std::int32_t mode = covermodeCode;
  if (has(mode, kCoverBackSheet) && !has(mode, kCoverBackWithPage)) {
    wrap(backCoverStr, kCaptureBackOneSide, style);
  } else if (has(mode, kCoverBlankFrontAndBack)) {
    wrap(backCoverStr, duplexFlag ? kCaptureBackTwoSides : kCaptureBackOneSide, style);
  }
  const bool blankFront =
      (has(mode, kCoverFrontSheet) && !has(mode, kCoverFrontWithPage)) || has(mode, kBlankBits);
  if (blankFront) wrap(frontCoverStr, kCaptureFront, style);
}

void PrintableDataConverter::completeCoversAtEndSetup() {
  const NupStyle style = currentNupStyle();
  const std::int32_t mode = covermodeCode;
  const bool buttonBlank = covermodeButtonState == 2;
  if (mode == 0) return;

  if (has(mode, kBlankBits)) {
    // Blank front cover right after the setup section, then the job's medium.
    if (duplexFlag) wrap(frontCoverStr, kEndSetupFrontOneSide, style);
    queueToWriteData(frontCoverStr);
    wrap(cvmediaStr, kFinalPageOnPrinterNup, style);
    wrap(backCoverStr, kFinalPageOnPrinterNup, style);
    queueToWriteData(cvmediaStr);
  } else if (!has(mode, kBackBits) && buttonBlank) {
    // The back cover becomes a blank sheet; the page stream places it.
    wrap(backCoverStr, duplexFlag ? kEndSetupBackTwoSides : kEndSetupBackOneSide, style);
    wrap(frontCoverStr, kFinalPageOnPrinterNup, style);
    wrap(cvmediaStr, kFinalPageOnPrinterNup, style);
  } else if (!has(mode, kFrontBits) && buttonBlank) {
    // The front cover becomes a blank sheet, written here.
    wrap(frontCoverStr, duplexFlag ? kEndSetupFrontTwoSides : kEndSetupFrontOneSide, style);
    queueToWriteData(frontCoverStr);
    wrap(backCoverStr, kFinalPageOnPrinterNup, style);
    wrap(cvmediaStr, kFinalPageOnPrinterNup, style);
    queueToWriteData(cvmediaStr);
    // A job too short to reach the publishing pass's back-cover page gets
    // its back cover here. Only the printer composes sheets from the pages
    // counted; the spooler's n-up wrapper counts sheets itself.
    const std::uint32_t pages = jobInfo.originalPageCount;
    const bool perSheet = style == NupStyle::kPrinterNup;
    const std::uint32_t sheets = perSheet ? pages / static_cast<std::uint32_t>(nup) : 0;
    const bool bothBack = (mode & kBackBits) == kBackBits;
    if ((pages == 2 || (perSheet && sheets == 2)) && bothBack) {
      queueToWriteData(backCoverStr);
    } else if ((pages == 1 || (perSheet && sheets == 1)) && has(mode, kBackBits)) {
      queueToWriteData(backCoverStr);
    }
  } else {
    wrap(frontCoverStr, kFinalPageOnPrinterNup, style);
    wrap(backCoverStr, kFinalPageOnPrinterNup, style);
    wrap(cvmediaStr, kFinalPageOnPrinterNup, style);
  }
}

// The hand-off writes no page-stream text itself (the publishing pass reads
// the whole page stream), so the back cover is never placed here: only a
// one-page job's back cover is settled, or dropped.
void PrintableDataConverter::applyBackCoverAtHandOff() {
  const NupStyle style = currentNupStyle();
  const std::int32_t mode = covermodeCode;
  const bool onePage = jobInfo.originalPageCount == 1;
  if (onePage && has(mode, kBackBits)) {
    if (mode > 3) covermodeCode = 0;
    return;
  }
  if (!onePage || !has(mode, kFrontBits)) return;
  if (duplexFlag) {
    wrap(backCoverStr,
         mode == kCoverFrontWithPage ? kHandOffBackAfterOnlyPage : kFinalPageOnPrinterNup, style);
  } else {
    wrap(backCoverStr, kFinalPageOnPrinterNup, style);
  }
}

}  // namespace velfilter
