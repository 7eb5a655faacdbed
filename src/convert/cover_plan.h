// CoverPlan: every decision about covers, in one place.
//
// The cover mode is a set of bits. The plan starts from the mode the options
// ask for and settles it as the job shows what it can carry: a one-page job
// cannot carry both a front and a back cover page; at the hand-off a
// one-page job's back cover is settled or dropped; when the page stream
// starts, short jobs lose the covers they have no pages for and the trailer
// bits become "a back cover after the last page". The passes only place
// what the plan says: the setup pass captures the cover medium into
// CoverTexts and writes what completeCoversAtEndSetup returns, the hand-off
// writes the front cover, the publishing pass finds the pages and clears
// each cover's bits as it places it.
//
// The decorations wrap a cover text in page ends of the job's n-up style
// (printer n-up, wrapped, plain). Every decoration is one row of three wrap
// templates: the text goes where the template has "%@" ("%@" alone leaves it
// unchanged, "%@X" appends X).
#pragma once

#include <cstdint>
#include <string>

#include "convert/nup_style.h"
#include "convert/page_layout.h"
#include "convert/publishing/marker_search.h"

namespace velfilter {

// Cover mode bits.
inline constexpr std::int32_t kCoverFrontWithPage = 1;
inline constexpr std::int32_t kCoverFrontSheet = 2;
inline constexpr std::int32_t kCoverBackSheet = 4;
inline constexpr std::int32_t kCoverBackWithPage = 8;
inline constexpr std::int32_t kCoverBlankFront = 16;
inline constexpr std::int32_t kCoverBlankFrontAndBack = 32;

inline constexpr std::int32_t kCoverFrontBits = kCoverFrontWithPage | kCoverFrontSheet;
inline constexpr std::int32_t kCoverBackBits = kCoverBackSheet | kCoverBackWithPage;

/// The cover texts the setup pass captures and the plan decorates.
struct CoverTexts {
  std::string frontCoverStr;  // the front cover: the cover medium's selection, then its page ends
  std::string backCoverStr;   // the back cover, likewise
  std::string jobMediaStr;     // the return to the job's own medium after the front cover
};

/// What the page stream has to place, as settled when it starts.
struct PageStreamCovers {
  bool frontCoverPending = true;
  bool backCoverAtTrailer = false;  // a back cover after the last page, before the trailer
  publishing::PageNumber bodyPageCount = 0;       // sheets (or pages) between the covers
  publishing::PageNumber backCoverPageCount = 0;  // pages at the end that go on the back cover
};

class CoverPlan {
 public:
  /// No covers.
  CoverPlan() = default;
  /// The mode as asked for.
  CoverPlan(std::int32_t covermodeCode, std::int32_t covermodeButtonState,
            std::uint32_t originalPageCount);

  /// A one-page job cannot carry both a front and a back cover page: the
  /// first step, before the setup section.
  void applyOnePageCoverRule();

  std::int32_t covermodeCode() const { return covermodeCode_; }
  /// Any of these cover bits is still in the plan.
  bool hasAny(std::int32_t bits) const { return (covermodeCode_ & bits) != 0; }
  /// All of these cover bits are still in the plan.
  bool hasAll(std::int32_t bits) const { return (covermodeCode_ & bits) == bits; }
  /// The front cover precedes or carries the first page: the hand-off writes it.
  bool frontCoverAtHandOff() const { return hasAny(kCoverFrontBits); }

  // The setup section.
  /// Blank cover sheets made from the cover medium's selection as it is captured.
  void decorateCoversAtCapture(CoverTexts& texts, NupStyle style, bool duplexFlag) const;
  /// Completes the cover texts at "%%EndSetup"; returns what goes out there.
  std::string completeCoversAtEndSetup(CoverTexts& texts, NupStyle style, bool duplexFlag,
                                       std::int32_t nup) const;

  // The hand-off to the page stream.
  /// Settles a one-page job's back cover, or drops it.
  void applyBackCoverAtHandOff(CoverTexts& texts, NupStyle style, bool duplexFlag);

  // The page stream.
  /// Drops the covers a short job has no pages for and turns the trailer
  /// bits into a back cover after the last page.
  PageStreamCovers settleForPageStream(const PageLayout& layout);
  /// The first page inserted sheets may go before: 3 when the front cover
  /// takes both a sheet and a page, else 2.
  publishing::PageNumber firstBodyPage() const { return hasAll(kCoverFrontBits) ? 3 : 2; }
  /// The front cover's end as it goes in before the first body page.
  std::string frontCoverEnd(const std::string& jobMediaStr, NupStyle style, bool duplexFlag) const;
  /// The back cover as it goes in. bodySidesLeft: the body's sides (pages,
  /// or sheets in the printer n-up style) since the last insert; when odd,
  /// the body ends on the front of a sheet and a two-sided job gets a blank
  /// side first, so that the back cover is a sheet of its own.
  std::string backCover(const std::string& backCoverStr, NupStyle style, bool duplexFlag,
                        publishing::PageNumber bodySidesLeft, bool atTrailer) const;
  /// The cover whose bits these are has been placed.
  void coverPlaced(std::int32_t bits) { covermodeCode_ &= ~bits; }

 private:
  std::int32_t covermodeCode_ = 0;
  std::int32_t covermodeButtonState_ = 0;
  std::uint32_t originalPageCount_ = 0;
};

}  // namespace velfilter
