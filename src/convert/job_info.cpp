#include "convert/job_info.h"

#include "support/text_helpers.h"

namespace velfilter {

std::string cleanName(std::string_view name, std::int32_t systemMinorVersion) {
  std::string result;
  result.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      result.push_back(name[i]);
      continue;
    }
    if (++i == name.size()) break;  // a lone backslash at the end escapes nothing
    // The escaped character is copied whole, also when it takes several bytes.
    std::size_t end = i + 1;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
    result.append(name.substr(i, end - i));
    i = end - 1;
  }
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
