/*
 * Cleans the job and user names in place, each through cleanName, which removes backslash escapes
 * before any Japanese text clean-up.
 */
#include "convert/job_info.h"

#include "support/text_helpers.h"

namespace velfilter {

std::string cleanName(std::string_view name, std::int32_t systemMinorVersion) {
  std::string result = removeBackslashEscapes(name);
  // When cleanUpJapaneseText returns nothing, the unescaped name stands as it is.
  if (systemMinorVersion <= 4 && !result.empty()) {
    if (auto composed = cleanUpJapaneseText(result)) result = std::move(*composed);
  }
  return result;
}

void JobInfo::cleanJobName(std::int32_t systemMinorVersion) {
  jobName = cleanName(jobName, systemMinorVersion);
}

void JobInfo::cleanUserName(std::int32_t systemMinorVersion) {
  userName = cleanName(userName, systemMinorVersion);
}

}  // namespace velfilter
