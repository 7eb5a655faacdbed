// JobInfo: who the job is and how it is kept — the cleaned job and user
// names, the storage mode, whether access and management codes are present.
// Part of the job's settings; the page count is the header pass's finding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velfilter {

struct JobInfo {
  bool accessCodeFound = false;
  std::string jobName;
  std::int32_t storageModeCode = 0;
  bool managementCodeFound = false;
  std::string userName;

  void cleanJobName(std::int32_t systemMinorVersion);
  void cleanUserName(std::int32_t systemMinorVersion);
};

/// A name as it goes into the job: each backslash escape loses its
/// backslash (a lone backslash at the end is dropped); on systems whose
/// minor version is 4 or less decomposed kana are composed.
std::string cleanName(std::string_view name, std::int32_t systemMinorVersion);

}  // namespace velfilter
