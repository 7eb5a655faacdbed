// The three forms of every page-end text the converter adds, and the one
// function that picks the form for the job in hand.
//
// Printer n-up: the prolog ends its pages with a procedure of the "/endp" or
// "/pgrs" shape (watermark or not) and several pages go on a sheet — the
// printer composes the sheet, so inserted sheets are bracketed by
// "finalpage" and "startnup".
// Wrapped: several pages on a sheet composed by the spooler's n-up wrapper —
// blank pages use "ESPshowpage", the wrapper's name for the real page
// operator. Plain: one page per sheet — "showpage".
#pragma once

#include <cstdint>
#include <string_view>

namespace velfilter {

enum class NupStyle { kPrinterNup, kWrapped, kPlain };

inline NupStyle nupStyle(bool printerComposesNup, std::int32_t nup) {
  if (nup <= 1) return NupStyle::kPlain;
  return printerComposesNup ? NupStyle::kPrinterNup : NupStyle::kWrapped;
}

/// One text per style, as one row of a three-column table.
struct StyleTexts {
  std::string_view printerNup;
  std::string_view wrapped;
  std::string_view plain;

  constexpr std::string_view pick(NupStyle style) const {
    switch (style) {
      case NupStyle::kPrinterNup: return printerNup;
      case NupStyle::kWrapped: return wrapped;
      case NupStyle::kPlain: return plain;
    }
    return plain;
  }
};

}  // namespace velfilter
