// The header pass. Names, the box password and the watermark text come
// from outside: they are escaped for the place they go (PJL quoted value,
// DSC comment text, PostScript string), so they cannot start a PJL command,
// a DSC line or a PostScript token.
#include "convert/header_pass.h"

#include <cstdio>
#include <string>
#include <string_view>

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
std::string jobSettings(const JobSettings& settings) {
  const JobInfo& info = settings.jobInfo;
  std::string text = fillTemplate(kJobNameSetting, pjlQuotedValue(info.jobName));
  text += fillTemplate(kUserNameSetting, pjlQuotedValue(info.userName));
  if (info.storageModeCode == kCustomBoxCode) {
    text += kHoldSetting;
    // Without a usable box number the printer's default box, 0000.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(settings.boxNumber.value_or(0)));
    text += fillTemplate(kBoxIdSetting, digits);
    text += fillTemplate(kBoxPasswordSetting, pjlQuotedValue(settings.boxPasswordValue));
  }
  text += kEnterPostScript;
  return text;
}

}  // namespace

PageLayout convertHeader(JobStream& job, const JobSettings& settings,
                         std::int32_t stagedPageCount) {
  const JobInfo& jobInfo = settings.jobInfo;
  FileParser& printableData = job.printableData;
  PageLayout layout;
  job.queueToWriteData(fillTemplate(kJobNameLine, pjlQuotedValue(jobInfo.jobName)));
  job.queueToWriteData(kVersionComment);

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
      job.queueToWriteData(jobSettings(settings));
      job.queueLine(*line);
      seen.postScriptHeader = true;
    } else if (!seen.title && hasPrefix(*line, "%%Title: ")) {
      job.queueToWriteData(fillTemplate(kTitleComment, dscCommentText(jobInfo.jobName)));
      seen.title = true;
    } else if (!seen.owner && hasPrefix(*line, "%%For: ")) {
      job.queueToWriteData(fillTemplate(kOwnerComment, dscCommentText(jobInfo.userName)));
      seen.owner = true;
    } else if (hasPrefix(*line, "%%EndComments")) {
      job.queueLine(*line);
      line = printableData.nextLine();
      commentsEnded = true;
      break;
    } else {
      job.queueLine(*line);
    }
  }

  // After the comments, up to "%%BeginProlog".
  AfterCommentsSeen defined;
  for (; commentsEnded && line != nullptr; line = printableData.nextLine()) {
    if (!defined.title && hasPrefix(*line, "/Title")) {
      job.queueToWriteData(fillTemplate(kTitleDefinition, postscriptStringBody(jobInfo.jobName)));
      defined.title = true;
    } else if (!defined.owner && hasPrefix(*line, "/For")) {
      job.queueToWriteData(fillTemplate(kOwnerDefinition, postscriptStringBody(jobInfo.userName)));
      defined.owner = true;
    } else if (!defined.pages && hasPrefix(*line, "/Pages ")) {
      std::int32_t pages = firstDecimalNumber(*line);
      layout.originalPageCount = isNumber(pages) ? static_cast<std::uint32_t>(pages) : 0;
      job.queueLine(*line);
      defined.pages = true;
    } else if (hasPrefix(*line, "%%BeginProlog")) {
      layout.nup = settings.pagesPerSheet;
      if (settings.watermarkOn()) {
        job.queueToWriteData(kWatermarkDefaults);
        job.queueToWriteData(watermarkProcSet(layout.nup));
        // The user's values go into the filter's own dictionary, where the
        // drawing finds them before any definition of the job's; the
        // defaults there stand for what the options do not set (the screen).
        if (!settings.watermarkValues.empty()) {
          job.queueToWriteData(kUserValuesBegin);
          job.queueToWriteData(kWatermarkDefaults);
          job.queueToWriteData(settings.watermarkValues);
          job.queueToWriteData(kUserValuesEnd);
        }
      }
      break;
    } else {
      job.queueLine(*line);
    }
  }

  if (layout.originalPageCount == 0) {
    layout.originalPageCount = static_cast<std::uint32_t>(stagedPageCount);
  }
  return layout;
}

}  // namespace velfilter
