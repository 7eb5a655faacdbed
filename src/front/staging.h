// Input staging: the whole job is copied into a temporary file before
// conversion, so the passes read a regular file and the page count in the
// job's last bytes is known first.
//
// Staging files are created exclusively (mode 0600) and unlinked at once:
// they live only through their descriptor, so no copy of a job stays on disk
// even when the filter is killed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/status.h"

namespace velfilter {

class TemporaryFileManager {
 public:
  TemporaryFileManager() = default;
  TemporaryFileManager(const TemporaryFileManager&) = delete;
  TemporaryFileManager& operator=(const TemporaryFileManager&) = delete;
  /// Closes every file it created.
  ~TemporaryFileManager();

  /// On success stores in *fd a descriptor open for reading and writing on a
  /// new, empty, nameless file in temporaryDirectory().
  Status newTemporaryFile(int* fd);

  /// $TMPDIR when it is an absolute path (a "/" added when missing), else "/tmp/".
  static std::string temporaryDirectory();

 private:
  std::vector<int> fds_;
};

inline constexpr std::string_view kStagingFileTemplate = "com.velmora.velfilter.tmpXXXXXX";

/// Copies everything from inputFd into stagingFd, reads the page count from
/// the staged job's tail into *totalPageNum and positions stagingFd at 0.
Status dumpRawPrintableIntoTempFile(int inputFd, int stagingFd, std::int32_t* totalPageNum);

/// The page count of a tail window: the number after its first "%%Pages: ",
/// at most five characters of it, read as atoi does; 0 when there is none.
/// The window counts only up to its first NUL byte.
std::int32_t pageCountFromTail(std::string_view window);

}  // namespace velfilter
