// PageLayout: what the header and prolog passes find out about the job's
// pages — how many there are, how many go on a sheet, and whether the
// printer composes the sheets — and so which form every page-end text takes.
#pragma once

#include <cstdint>

#include "convert/nup_style.h"

namespace velfilter {

struct PageLayout {
  /// The count the job states: its "/Pages" definition, else the staged
  /// job's tail or header comments; 0 when none.
  std::uint32_t originalPageCount = 0;
  /// Pages per sheet, fixed at "%%BeginProlog"; 0 when the job has none.
  std::int32_t nup = 0;
  /// Set by the prolog pass when the prolog ends its pages with a procedure
  /// of the "/endp" or "/pgrs" shape, whether or not the watermark is on:
  /// the printer composes the sheets.
  bool printerComposesNup = false;

  NupStyle style() const { return nupStyle(printerComposesNup, nup); }
  bool printerNup() const { return style() == NupStyle::kPrinterNup; }
  /// How far the page comments' count moves per sheet: where the printer
  /// composes the sheets its page comments count input pages, nup a sheet;
  /// the spooler's n-up wrapper numbers sheets, one a sheet.
  std::int32_t pageStep() const { return printerNup() ? nup : 1; }
  /// The sheets the job's pages fill: the page count over nup, rounded up,
  /// where the printer composes them; else the page count, which already
  /// counts sheets.
  std::int64_t sheetCount() const {
    const std::int64_t pages = originalPageCount;
    return printerNup() ? (pages + nup - 1) / nup : pages;
  }
};

}  // namespace velfilter
