// Input staging: the passes read a regular file whose page count is known
// before the first byte goes out. A job file named on the command line that
// is a regular file is read where it lies; any other input (standard input,
// a pipe) is first copied whole into a staging file, so that nothing reaches
// the printer of a job that could not be read to its end. From a pipe the
// copy moves inside the kernel (splice), elsewhere by read and write.
//
// Staging files have no name where the system offers unnamed files
// (O_TMPFILE); elsewhere they are created exclusively (mode 0600) and
// unlinked at once. Either way they live only through their descriptor, so
// no copy of a job stays on disk, even when the filter is killed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/comment_line_map.h"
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

/// Copies everything from inputFd into stagingFd, reads the job's page
/// count into *totalPageNum (jobPageCount) and positions stagingFd at 0.
/// With commentLines, notes the job's lines that begin with '%' there too.
Status dumpRawPrintableIntoTempFile(int inputFd, int stagingFd, std::int32_t* totalPageNum,
                                   CommentLineMap* commentLines = nullptr);

/// The job as the passes read it. On success stores in *jobFd a descriptor
/// on the whole job positioned at 0, and the job's page count in
/// *totalPageNum (jobPageCount). When namedFile is true and inputFd is a
/// regular file, *jobFd is inputFd itself; otherwise a staging file that
/// `files` owns, holding a copy of inputFd's input, whose lines that begin
/// with '%' are noted in commentLines when it is given (a job read in place
/// leaves it empty).
Status openJobForReading(int inputFd, bool namedFile, TemporaryFileManager* files, int* jobFd,
                         std::int32_t* totalPageNum, CommentLineMap* commentLines = nullptr);

/// Reads the page count of the size bytes of the regular file fd into
/// *totalPageNum: the one of a "%%Pages:" comment in the job's tail
/// (pageCountFromTail), else the one of the header's "%%Pages:" comment
/// (pageCountFromHeader), else 0. Leaves fd's position alone.
Status jobPageCount(int fd, std::uint64_t size, std::int32_t* totalPageNum);

/// The count of a "%%Pages:" comment, given the text that follows "%%Pages:":
/// blanks, then the whole decimal number. 0 when there is none ("(atend)",
/// a sign, no digits) or it is beyond the 32-bit range.
std::int32_t pagesCommentCount(std::string_view afterKeyword);

/// The page count of the job's tail, its last (up to) 256 bytes: the last
/// "%%Pages:" comment that starts in the tail's first 255 bytes (up to their
/// first NUL) and gives a count; 0 when none does. The number may run on
/// into the last byte.
std::int32_t pageCountFromTail(std::string_view tail);

/// The page count of the job's header comments, given the job's first bytes:
/// the count of its first "%%Pages:" line before "%%EndComments" or
/// "%%BeginProlog"; 0 when that line gives none or there is none.
std::int32_t pageCountFromHeader(std::string_view head);

}  // namespace velfilter
