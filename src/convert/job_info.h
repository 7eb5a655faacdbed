// JobInfo: what the converter knows about the job itself — the cleaned job
// and user names, the storage mode, whether access and management codes are
// present, and the page count the job states.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velfilter {

struct JobInfo {
  bool accessCodeFound = false;
  std::string jobName;
  std::int32_t jobSpooling = 0;
  bool managmentCodeFound = false;
  std::uint32_t originalPageCount = 0;
  std::string userName;

  void cleanJobName(std::int32_t systemMinorVersion);
  void cleanUserName(std::int32_t systemMinorVersion);
};

/// A name as it goes into the job: each backslash escape loses its
/// backslash (a lone backslash at the end is dropped); on systems whose
/// minor version is 4 or less decomposed kana are composed.
std::string cleanName(std::string_view name, std::int32_t systemMinorVersion);

}  // namespace velfilter
