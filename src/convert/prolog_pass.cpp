// The prolog pass. A hook line is one whose first token is exactly "/ep",
// "/endp" or "/pgrs": longer names that begin with those letters (glyph
// names such as /eparen and /epsilon in real prologs, a job's own /endpage)
// are the job's and pass unchanged. Each hook makes every page end call
// DrawWatermark or DrawOverlay (defined in front of the prolog by the header
// pass); once an "/endp" or "/pgrs" hook is in, neither of those two kinds is
// hooked again. A prolog with none of the three hooks gets the general
// page-end hook, so every job is marked, and marked once.
#include "convert/prolog_pass.h"

#include <string_view>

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

bool convertProlog(JobStream& job, const JobSettings& settings, std::int32_t nup) {
  FileParser& printableData = job.printableData;
  const bool watermarkOn = settings.watermarkOn();
  bool printerComposesNup = false;
  const std::string* line = printableData.currentLine();
  while (line != nullptr && !hasPrefix(*line, "%%BeginProlog")) {
    job.queueLine(*line);
    line = printableData.nextLine();
  }

  bool hooked = false;  // a page-end procedure of the prolog draws the mark
  while (line != nullptr) {
    if (hasPrefix(*line, "%%EndProlog")) {
      if (watermarkOn && !hooked) job.queueToWriteData(kPageEndHook);
      job.queueLine(*line);
      printableData.nextLine();
      return printerComposesNup;
    }
    // After a hook the line in hand is the one the hook read last: it is
    // written below without being tested against the hooks again. It still
    // ends the prolog when it is "%%EndProlog": otherwise the rest of the
    // job would pass as prolog and the setup section would go unrewritten.
    if (watermarkOn) {
      if (firstTokenIs(*line, "/ep")) {
        job.queueToWriteData(kEpHook);
        hooked = true;
        line = printableData.nextLine();
      } else if (!printerComposesNup && firstTokenIs(*line, "/endp")) {
        job.queueLine(*line);
        line = printableData.nextLine();
        if (line != nullptr) job.queueLine(*line);
        line = printableData.nextLine();
        // The page's restore is expected two lines on; any other line there is dropped.
        if (line != nullptr && hasPrefix(*line, "pm restore")) {
          job.queueToWriteData(kPmRestoreHook);
          printerComposesNup = true;
          hooked = true;
        }
        line = printableData.nextLine();
      } else if (!printerComposesNup && firstTokenIs(*line, "/pgrs")) {
        job.queueLine(*line);
        printableData.nextLine();  // replaced by the hook
        job.queueToWriteData(nup <= 1 ? kPgrsHookOneUp : kPgrsHookNup);
        printerComposesNup = true;
        hooked = true;
        line = printableData.nextLine();
      }
      if (line != nullptr && hasPrefix(*line, "%%EndProlog")) continue;
    }
    if (line != nullptr) job.queueLine(*line);
    line = printableData.nextLine();
  }
  return printerComposesNup;
}

}  // namespace velfilter
