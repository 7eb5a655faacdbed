// The prolog pass: one loop over the prolog's lines. Each line is matched
// against the rows below and handed to at most one handler; a handler
// consumes only the lines of its own block and returns on the first line it
// did not consume, which the loop then matches like any other.
//
// Three kinds of prolog end a page with a procedure of a known shape, and
// only a procedure of exactly that shape is hooked (so that the hook's
// replacement text stands in for what it replaces, and nothing else):
//   /ep{pgsave restore showpage}def          one line, replaced whole
//   /endp{  <one line>  pm restore           the "pm restore" line gets the mark
//   /pgrs{  //Adobe_AGM_Core/AGMCORE_save get restore
//                                            that line gets the mark
// (blanks between tokens, a brace on the name's line or not, a trailing
// comment on the "/ep" line, and CR LF line ends are all part of the shapes).
// An "/endp" or "/pgrs" shape also tells that the printer composes the
// sheets; it is recognised whether or not the watermark is on, so the page
// layout never depends on that switch. Once one is found, neither of those
// two kinds is looked for again. A prolog with no hooked page end gets the
// general page-end hook in front of its "%%EndProlog" when the watermark is
// on, so every job is marked, and marked once.
#include "convert/prolog_pass.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "convert/watermark_procset.h"
#include "support/text_helpers.h"

namespace velfilter {

namespace {

/// The PostScript tokens of a line, as far as the shapes need them: blanks
/// separate tokens, "{" and "}" are tokens of their own, "/" starts a name
/// ("//" an immediate one), and "%" starts a comment that ends the line.
std::vector<std::string_view> tokens(std::string_view line) {
  std::vector<std::string_view> result;
  std::size_t start = std::string_view::npos;
  auto close = [&](std::size_t at) {
    if (start != std::string_view::npos) result.push_back(line.substr(start, at - start));
    start = std::string_view::npos;
  };
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    switch (c) {
      case ' ': case '\t': case '\r': case '\n': case '\f': case '\0':
        close(at);
        break;
      case '%':
        close(at);
        return result;
      case '{': case '}':
        close(at);
        result.push_back(line.substr(at, 1));
        break;
      case '/':
        // A second slash right after the first makes an immediate name.
        if (start == std::string_view::npos || at != start + 1 || line[start] != '/') {
          close(at);
          start = at;
        }
        break;
      default:
        if (start == std::string_view::npos) start = at;
    }
  }
  close(line.size());
  return result;
}

bool tokensAre(std::string_view line, std::initializer_list<std::string_view> expected) {
  std::vector<std::string_view> found = tokens(line);
  return std::equal(found.begin(), found.end(), expected.begin(), expected.end());
}

/// "/name" or "/name {" and nothing more: the opening line of a procedure
/// whose body follows on the next lines.
bool opensProcedure(std::string_view line, std::string_view name) {
  return tokensAre(line, {name}) || tokensAre(line, {name, "{"});
}

bool isEpDefinition(std::string_view line) {
  return tokensAre(line, {"/ep", "{", "pgsave", "restore", "showpage", "}", "def"});
}
bool isPageRestore(std::string_view line) { return tokensAre(line, {"pm", "restore"}); }
bool isAgmRestore(std::string_view line) {
  return tokensAre(line, {"//Adobe_AGM_Core", "/AGMCORE_save", "get", "restore"});
}

// The "/ep" procedure as a whole: restore the page, mark it, output it.
constexpr std::string_view kEpHook =
    "/ep{pgsave restore //VelfilterWatermarkDict begin VelfilterPageMark end showpage }def\n";
// The mark after the page's restore, inside a page-end procedure of several lines.
constexpr std::string_view kPmRestoreHook =
    "pm restore //VelfilterWatermarkDict begin VelfilterPageMark end\n";
// In place of the restore line after "/pgrs". With several pages per sheet
// the page end runs upside down, so the coordinate system is turned back first.
constexpr std::string_view kPgrsHookOneUp =
    "//Adobe_AGM_Core/AGMCORE_save get restore save "
    "//VelfilterWatermarkDict begin VelfilterPageMark end restore\n";
constexpr std::string_view kPgrsHookNup =
    "//Adobe_AGM_Core/AGMCORE_save get restore save 0 currentpagedevice/PageSize get 1 get "
    "translate 1 -1 scale //VelfilterWatermarkDict begin VelfilterPageMark end restore\n";

enum class Row { kPlain, kBeginProlog, kEndProlog, kEp, kEndp, kPgrs };

class PrologScan {
 public:
  PrologScan(JobStream& job, bool watermarkOn, std::int32_t nup)
      : job_(job), reader_(job.printableData), watermarkOn_(watermarkOn), nup_(nup) {}

  bool run() {
    const std::string* line = reader_.currentLine();
    while (line != nullptr) {
      switch (rowOf(*line)) {
        case Row::kBeginProlog:
          begun_ = true;
          line = copy(*line);
          break;
        case Row::kEndProlog:
          if (watermarkOn_ && !hooked_) job_.queueToWriteData(kPageEndHook);
          job_.queueLine(*line);
          reader_.nextLine();
          return printerComposesNup_;
        case Row::kEp:
          line = hookEp(*line);
          break;
        case Row::kEndp:
          line = hookEndp(*line);
          break;
        case Row::kPgrs:
          line = hookPgrs(*line);
          break;
        case Row::kPlain:
          line = copy(*line);
          break;
      }
    }
    return printerComposesNup_;
  }

 private:
  Row rowOf(const std::string& line) const {
    if (!begun_) return hasPrefix(line, "%%BeginProlog") ? Row::kBeginProlog : Row::kPlain;
    if (hasPrefix(line, "%%EndProlog")) return Row::kEndProlog;
    if (isEpDefinition(line)) return Row::kEp;
    if (!printerComposesNup_ && opensProcedure(line, "/endp")) return Row::kEndp;
    if (!printerComposesNup_ && opensProcedure(line, "/pgrs")) return Row::kPgrs;
    return Row::kPlain;
  }

  /// Writes the line unchanged; returns the next one.
  const std::string* copy(const std::string& line) {
    job_.queueLine(line);
    return reader_.nextLine();
  }

  /// Writes replacement instead of the line when the watermark is on, the
  /// line itself otherwise; returns the next line.
  const std::string* replace(const std::string& line, std::string_view replacement) {
    if (watermarkOn_) {
      job_.queueToWriteData(replacement);
      hooked_ = true;
    } else {
      job_.queueLine(line);
    }
    return reader_.nextLine();
  }

  const std::string* hookEp(const std::string& line) { return replace(line, kEpHook); }

  /// "/endp", one line of the body, then "pm restore". The first two lines
  /// are written as they are in any case, so each is written before the next
  /// is read (a line too long for the reader goes out in its place).
  const std::string* hookEndp(const std::string& opening) {
    const std::string* line = copy(opening);
    if (line == nullptr || rowOf(*line) != Row::kPlain) return line;
    line = copy(*line);
    if (line == nullptr || !isPageRestore(*line)) return line;
    printerComposesNup_ = true;
    return replace(*line, kPmRestoreHook);
  }

  /// "/pgrs", then the restore of the procedure set's saved state.
  const std::string* hookPgrs(const std::string& opening) {
    const std::string* line = copy(opening);
    if (line == nullptr || !isAgmRestore(*line)) return line;
    printerComposesNup_ = true;
    return replace(*line, nup_ <= 1 ? kPgrsHookOneUp : kPgrsHookNup);
  }

  JobStream& job_;
  FileParser& reader_;
  const bool watermarkOn_;
  const std::int32_t nup_;
  bool begun_ = false;               // "%%BeginProlog" seen
  bool hooked_ = false;              // a page end of the prolog draws the mark
  bool printerComposesNup_ = false;  // an "/endp" or "/pgrs" shape was found
};

}  // namespace

bool convertProlog(JobStream& job, const JobSettings& settings, std::int32_t nup) {
  return PrologScan(job, settings.watermarkOn(), nup).run();
}

}  // namespace velfilter
