// convertHeader: the PJL job header and the job's identity.
//
// Writes the PJL job header in front of the PostScript, drops the job's own
// PJL lines of the kinds written here, puts the cleaned job and user names
// into the title and owner comments and definitions, picks up the page count
// and, at "%%BeginProlog", fixes nup and writes the watermark definitions.
// Stops on "%%BeginProlog" (after "%%EndComments") without writing it.
//
// Names, the box password and the watermark text come from outside: they are escaped for the
// place they go (PJL quoted value, DSC comment text, PostScript string), so
// they cannot start a PJL command, a DSC line or a PostScript token.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "convert/converter.h"
#include "convert/watermark_procset.h"
#include "support/escaping.h"
#include "support/text_helpers.h"

namespace velfilter {

namespace {

constexpr std::string_view kUniversalExit = "\x1B%-12345X";

constexpr std::string_view kJobNameLine = "\x1B%-12345X@PJL JOB NAME=\"%@\"\n";
constexpr std::string_view kVersionComment = "@PJL COMMENT Filter Version 2.1.1522\n";
constexpr std::string_view kJobNameSetting = "@PJL JOBNAME=\"%@\"\n";
constexpr std::string_view kUserNameSetting = "@PJL USERNAME=\"%@\"\n";
constexpr std::string_view kHoldSetting = "@PJL SET HOLD=VUSERBOX\n";
constexpr std::string_view kBoxIdSetting = "@PJL SET VUSERBOXID=\"%@\"\n";
constexpr std::string_view kBoxPasswordSetting = "@PJL SET VUSERBOXPASSWORD=\"%@\"\n";
constexpr std::string_view kEnterPostScript = "@PJL ENTER LANGUAGE=POSTSCRIPT\n";
constexpr std::string_view kTitleComment = "%%Title: %@\n";
constexpr std::string_view kOwnerComment = "%%For: %@\n";
constexpr std::string_view kTitleDefinition = "/Title(%@)def\n";
constexpr std::string_view kOwnerDefinition = "/For(%@)def\n";

// Lines acted on at their first occurrence only.
struct CommentSectionSeen {
  bool pjlJobName = false;
  bool readyMessage = false;
  bool languageSwitch = false;
  bool postScriptHeader = false;
  bool title = false;
  bool owner = false;
};

struct AfterCommentsSeen {
  bool title = false;
  bool owner = false;
  bool pages = false;
};

/// The PJL settings that go right in front of the "%!PS-Adobe" line.
std::string jobSettings(const PrintableDataConverter& converter) {
  const JobInfo& info = converter.jobInfo;
  std::string text = fillTemplate(kJobNameSetting, pjlQuotedValue(info.jobName));
  text += fillTemplate(kUserNameSetting, pjlQuotedValue(info.userName));
  if (info.jobSpooling == kCustomBoxCode) {
    text += kHoldSetting;
    std::int32_t box = integerValue(converter.ticketValue(ticket::kBoxNumberValue));
    // An overflowing box number names no box: no identifier line then.
    if (isNumber(box)) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(box));
      text += fillTemplate(kBoxIdSetting, digits);
    }
    text += fillTemplate(kBoxPasswordSetting,
                         pjlQuotedValue(converter.ticketValue(ticket::kBoxPasswordValue)));
  }
  text += kEnterPostScript;
  return text;
}

/// Pages per sheet: "number-up", else layout rows times columns. The product
/// is taken in 64 bits and held to the 32-bit range, so absurd layout values
/// cannot overflow.
std::int32_t pagesPerSheet(const PrintableDataConverter& converter) {
  std::int32_t numberUp = integerValue(converter.ticketValue(ticket::kNumberUp));
  if (numberUp != 0) return numberUp;
  std::int64_t product =
      static_cast<std::int64_t>(integerValue(converter.ticketValue(ticket::kLayoutRows))) *
      integerValue(converter.ticketValue(ticket::kLayoutColumns));
  if (product > kNoNumberHigh) return kNoNumberHigh;
  if (product < kNoNumberLow) return kNoNumberLow;
  return static_cast<std::int32_t>(product);
}

}  // namespace

void PrintableDataConverter::convertHeader() {
  queueToWriteData(fillTemplate(kJobNameLine, pjlQuotedValue(jobInfo.jobName)));
  queueToWriteData(kVersionComment);

  const std::string* line = printableData.nextLine();
  if (line != nullptr && hasPrefix(*line, kUniversalExit)) line = printableData.nextLine();

  // The comment section, up to "%%EndComments".
  CommentSectionSeen seen;
  bool commentsEnded = false;
  for (; line != nullptr; line = printableData.nextLine()) {
    if (!seen.pjlJobName && hasPrefix(*line, "@PJL JOB NAME")) {
      seen.pjlJobName = true;
    } else if (!seen.readyMessage && hasPrefix(*line, "@PJL RDYMSG")) {
      seen.readyMessage = true;
    } else if (!seen.languageSwitch && hasPrefix(*line, "@PJL ENTER LANGUAGE=POSTSCRIPT")) {
      seen.languageSwitch = true;
    } else if (!seen.postScriptHeader && hasPrefix(*line, "%!PS-Adobe")) {
      queueToWriteData(jobSettings(*this));
      queueLine(*line);
      seen.postScriptHeader = true;
    } else if (!seen.title && hasPrefix(*line, "%%Title: ")) {
      queueToWriteData(fillTemplate(kTitleComment, dscCommentText(jobInfo.jobName)));
      seen.title = true;
    } else if (!seen.owner && hasPrefix(*line, "%%For: ")) {
      queueToWriteData(fillTemplate(kOwnerComment, dscCommentText(jobInfo.userName)));
      seen.owner = true;
    } else if (hasPrefix(*line, "%%EndComments")) {
      queueLine(*line);
      line = printableData.nextLine();
      commentsEnded = true;
      break;
    } else {
      queueLine(*line);
    }
  }

  // After the comments, up to "%%BeginProlog".
  AfterCommentsSeen defined;
  for (; commentsEnded && line != nullptr; line = printableData.nextLine()) {
    if (!defined.title && hasPrefix(*line, "/Title")) {
      queueToWriteData(fillTemplate(kTitleDefinition, postscriptStringBody(jobInfo.jobName)));
      defined.title = true;
    } else if (!defined.owner && hasPrefix(*line, "/For")) {
      queueToWriteData(fillTemplate(kOwnerDefinition, postscriptStringBody(jobInfo.userName)));
      defined.owner = true;
    } else if (!defined.pages && hasPrefix(*line, "/Pages ")) {
      std::int32_t pages = firstDecimalNumber(*line);
      jobInfo.originalPageCount = isNumber(pages) ? static_cast<std::uint32_t>(pages) : 0;
      queueLine(*line);
      defined.pages = true;
    } else if (hasPrefix(*line, "%%BeginProlog")) {
      nup = pagesPerSheet(*this);
      if (watermarkOn()) {
        queueToWriteData(kWatermarkDefaults);
        // The user's values take the defaults' place; the job's own come later.
        queueToWriteData(watermarkValues);
        queueToWriteData(watermarkProcSet(nup));
      }
      break;
    } else {
      queueLine(*line);
    }
  }

  if (jobInfo.originalPageCount == 0) {
    jobInfo.originalPageCount = static_cast<std::uint32_t>(context.totalPageNum);
  }
}

}  // namespace velfilter
