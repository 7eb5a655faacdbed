// convertProlog: copies the job's prolog and, with watermarking on, hooks
// the page-end procedure of three known kinds of prolog so that every page
// end calls DrawWatermark or DrawOverlay (defined in front of the prolog by
// the header pass).
//
// A hook line is one whose first token is exactly "/ep", "/endp" or "/pgrs":
// longer names that begin with those letters (glyph names such as /eparen
// and /epsilon in real prologs, a job's own /endpage) are the job's and pass
// unchanged. A prolog with none of the three hooks gets the general
// page-end hook in front of its "%%EndProlog" instead, so every job is
// marked, and marked once.
//
// Starts on the reader's current line ("%%BeginProlog") and stops with the
// reader on the line after "%%EndProlog", not yet written. Clears pdfFlag at
// the start and sets it once an "/endp" or "/pgrs" hook is installed; after
// that neither of those two kinds is hooked again.
#include <string_view>

#include "convert/converter.h"
#include "convert/watermark_procset.h"
#include "support/text_helpers.h"

namespace velfilter {

namespace {

// The "/ep" procedure as a whole: restore the page, mark it, output it.
constexpr std::string_view kEpHook =
    "/ep{pgsave restore WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse showpage }def\n";
// The mark after the page's restore, inside a page-end procedure of several lines.
constexpr std::string_view kPmRestoreHook =
    "pm restore WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse\n";
// In place of the line after "/pgrs". With several pages per sheet the page
// end runs upside down, so the coordinate system is turned back first.
constexpr std::string_view kPgrsHookOneUp =
    "//Adobe_AGM_Core/AGMCORE_save get restore save WMTRANSPARENT "
    "{DrawWatermark}{DrawOverlay}ifelse restore\n";
constexpr std::string_view kPgrsHookNup =
    "//Adobe_AGM_Core/AGMCORE_save get restore save 0 currentpagedevice/PageSize get 1 get "
    "translate 1 -1 scale WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse restore\n";

/// True when the line's first token is exactly name: name followed by a
/// blank, "{" or the line's end.
bool firstTokenIs(const std::string& line, std::string_view name) {
  if (!hasPrefix(line, name)) return false;
  if (line.size() == name.size()) return true;
  switch (line[name.size()]) {
    case ' ': case '\t': case '{': case '\r': case '\n': case '\0': return true;
    default: return false;
  }
}

}  // namespace

void PrintableDataConverter::convertProlog() {
  pdfFlag = false;
  const std::string* line = printableData.currentLine();
  while (line != nullptr && !hasPrefix(*line, "%%BeginProlog")) {
    queueLine(*line);
    line = printableData.nextLine();
  }

  bool hooked = false;  // a page-end procedure of the prolog draws the mark
  while (line != nullptr) {
    if (hasPrefix(*line, "%%EndProlog")) {
      if (watermarkOn() && !hooked) queueToWriteData(kPageEndHook);
      queueLine(*line);
      printableData.nextLine();
      return;
    }
    // After a hook the line in hand is the one the hook read last: it is
    // written below without being tested against the hooks again. It still
    // ends the prolog when it is "%%EndProlog": otherwise the rest of the
    // job would pass as prolog and the setup section would go unrewritten.
    if (watermarkOn()) {
      if (firstTokenIs(*line, "/ep")) {
        queueToWriteData(kEpHook);
        hooked = true;
        line = printableData.nextLine();
      } else if (!pdfFlag && firstTokenIs(*line, "/endp")) {
        queueLine(*line);
        line = printableData.nextLine();
        if (line != nullptr) queueLine(*line);
        line = printableData.nextLine();
        // The page's restore is expected two lines on; any other line there is dropped.
        if (line != nullptr && hasPrefix(*line, "pm restore")) {
          queueToWriteData(kPmRestoreHook);
          pdfFlag = true;
          hooked = true;
        }
        line = printableData.nextLine();
      } else if (!pdfFlag && firstTokenIs(*line, "/pgrs")) {
        queueLine(*line);
        printableData.nextLine();  // replaced by the hook
        queueToWriteData(nup <= 1 ? kPgrsHookOneUp : kPgrsHookNup);
        pdfFlag = true;
        hooked = true;
        line = printableData.nextLine();
      }
      if (line != nullptr && hasPrefix(*line, "%%EndProlog")) continue;
    }
    if (line != nullptr) queueLine(*line);
    line = printableData.nextLine();
  }
}

}  // namespace velfilter
