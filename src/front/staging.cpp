#include "front/staging.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/io.h"

namespace velfilter {

namespace {

// The tail: the job's last 256 bytes. A comment is looked for in its first
// 255, so the job's very last byte never starts one.
constexpr std::size_t kTailSize = 256;
// The header comments are looked for in the job's first bytes only: a
// producer's header comments are a few kilobytes at most.
constexpr std::size_t kHeadSize = 64 * 1024;
constexpr std::string_view kPagesComment = "%%Pages:";
constexpr std::size_t kStagingBlock = 256 * 1024;
// A splice takes what the input pipe holds, up to this: a whole enlarged
// pipe (1 MiB) at once, without the bytes entering the filter's memory.
constexpr std::size_t kSpliceRequest = 4 * 1024 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A large job's staging file takes its blocks ahead of its bytes, a step at
// a time, so the file system fills blocks it holds already instead of
// finding each page a block as it is written; a job smaller than a step
// takes none, as reserving costs more than it saves there. Only speed is at
// stake: once the system refuses (no such call, a file system without it, a
// full disk), the writes find their blocks as they go, and a full disk fails
// the write as before.
constexpr std::uint64_t kReserveStep = 8 * 1024 * 1024;

void reserveAhead(int fd, std::uint64_t staged, std::uint64_t* reserved) {
#if defined(__linux__)
  if (*reserved == std::numeric_limits<std::uint64_t>::max() || staged < kReserveStep ||
      staged + kSpliceRequest <= *reserved) {
    return;
  }
  if (*reserved < staged) *reserved = staged;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(*reserved),
                  static_cast<off_t>(kReserveStep)) == 0) {
    *reserved += kReserveStep;
    return;
  }
#else
  (void)fd;
  (void)staged;
#endif
  *reserved = std::numeric_limits<std::uint64_t>::max();
}

}  // namespace

TemporaryFileManager::~TemporaryFileManager() {
  for (auto it = fds_.rbegin(); it != fds_.rend(); ++it) ::close(*it);
}

std::string TemporaryFileManager::temporaryDirectory() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir == nullptr || tmpdir[0] != '/') return "/tmp/";
  std::string dir = tmpdir;
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

Status TemporaryFileManager::newTemporaryFile(int* fd) {
  std::string path = temporaryDirectory();
#ifdef O_TMPFILE
  // A file without a name: nothing to leave behind whenever the run ends.
  // File systems without unnamed files refuse it; the named way then serves.
  int unnamed = ::open(path.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    fds_.push_back(unnamed);
    *fd = unnamed;
    return Status::ok();
  }
#endif
  path.append(kStagingFileTemplate);
  int created = ::mkstemp(path.data());  // exclusive, mode 0600
  if (created < 0) return Status::fromErrno("cannot create staging file", errno);
  ::unlink(path.c_str());
  fds_.push_back(created);
  *fd = created;
  return Status::ok();
}

std::int32_t pagesCommentCount(std::string_view afterKeyword) {
  std::size_t i = 0;
  while (i < afterKeyword.size() && isBlank(afterKeyword[i])) ++i;
  std::int64_t count = 0;
  std::size_t digits = 0;
  for (; i < afterKeyword.size() && afterKeyword[i] >= '0' && afterKeyword[i] <= '9'; ++i, ++digits) {
    count = count * 10 + (afterKeyword[i] - '0');
    if (count > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return digits > 0 ? static_cast<std::int32_t>(count) : 0;
}

std::int32_t pageCountFromTail(std::string_view tail) {
  std::string_view window = tail.substr(0, kTailSize - 1);
  window = window.substr(0, window.find('\0'));
  // The job's trailer comes last: a figure embedded in the last page may
  // bring a count of its own before it.
  std::int32_t last = 0;
  for (std::size_t at = window.find(kPagesComment); at != std::string_view::npos;
       at = window.find(kPagesComment, at + 1)) {
    if (std::int32_t count = pagesCommentCount(tail.substr(at + kPagesComment.size()))) last = count;
  }
  return last;
}

std::int32_t pageCountFromHeader(std::string_view head) {
  while (!head.empty()) {
    std::size_t end = head.find_first_of("\r\n");
    std::string_view line = head.substr(0, end);
    if (line.starts_with("%%EndComments") || line.starts_with("%%BeginProlog")) return 0;
    if (line.starts_with(kPagesComment)) return pagesCommentCount(line.substr(kPagesComment.size()));
    if (end == std::string_view::npos) break;
    head.remove_prefix(end + 1);
  }
  return 0;
}

Status jobPageCount(int fd, std::uint64_t size, std::int32_t* totalPageNum) {
  const off_t start = size >= kTailSize ? static_cast<off_t>(size - kTailSize) : 0;
  char tail[kTailSize];
  ssize_t got = ::pread(fd, tail, kTailSize, start);
  if (got < 0) return Status::fromErrno("cannot read staged job", errno);
  *totalPageNum = pageCountFromTail(std::string_view(tail, static_cast<std::size_t>(got)));
  if (*totalPageNum != 0) return Status::ok();

  std::string head(size < kHeadSize ? static_cast<std::size_t>(size) : kHeadSize, '\0');
  got = ::pread(fd, head.data(), head.size(), 0);
  if (got < 0) return Status::fromErrno("cannot read staged job", errno);
  head.resize(static_cast<std::size_t>(got));
  *totalPageNum = pageCountFromHeader(head);
  return Status::ok();
}

Status dumpRawPrintableIntoTempFile(int inputFd, int stagingFd, std::int32_t* totalPageNum,
                                   CommentLineMap* commentLines) {
  std::vector<char> block;
  // Reads up to limit bytes from `from` and writes them into the staging
  // file at its byte `at`, telling a failed read from a failed write; *got
  // is 0 at the end.
  auto readAndWrite = [&](int from, std::size_t limit, std::uint64_t at, long* got) {
    block.resize(std::min(limit, kStagingBlock));
    *got = readSome(from, block.data(), block.size());
    if (*got < 0) return Status::fromErrno("cannot read job", errno);
    const auto want = static_cast<std::size_t>(*got);
    errno = 0;
    if (writeAll(stagingFd, block.data(), want) < want) {
      return Status::fromErrno("cannot stage job", errno != 0 ? errno : EIO);
    }
    if (commentLines != nullptr) commentLines->note(std::string_view(block.data(), want), at);
    return Status::ok();
  };
  // Bytes the kernel moved into the file are noted from the file, where they
  // are still at hand; a failed read back only costs the map.
  auto noteStaged = [&](std::uint64_t at, std::size_t n) {
    if (commentLines == nullptr) return;
    block.resize(kStagingBlock);
    for (std::size_t done = 0; done < n;) {
      const std::size_t want = std::min(n - done, block.size());
      const ssize_t got = ::pread(stagingFd, block.data(), want, static_cast<off_t>(at + done));
      if (got <= 0) {
        commentLines->abandon();
        return;
      }
      commentLines->note(std::string_view(block.data(), static_cast<std::size_t>(got)), at + done);
      done += static_cast<std::size_t>(got);
    }
  };
  // From a pipe the bytes move into the file inside the kernel, through a
  // pipe of the filter's own: the input pipe is held only while its pages
  // move over, not while they are written into the file, so the job's writer
  // goes on filling it meanwhile. Once splice is refused (no pipe, no such
  // call) or fails, read and write carry the bytes, those left in the relay
  // first, and tell a failed read from a failed write.
  OwnPipe relay;
  bool splicing = relay.open();
  std::uint64_t size = 0;
  std::uint64_t reserved = 0;
  for (;;) {
    reserveAhead(stagingFd, size, &reserved);
    long got = splicing ? spliceSome(inputFd, relay.writeEnd(), kSpliceRequest) : -1;
    if (got > 0) {
      auto left = static_cast<std::size_t>(got);
      while (left > 0) {
        const long moved = spliceSome(relay.readEnd(), stagingFd, left);
        if (moved <= 0) break;
        left -= static_cast<std::size_t>(moved);
      }
      noteStaged(size, static_cast<std::size_t>(got) - left);
      if (left > 0) splicing = false;
      while (left > 0) {
        long part = 0;
        const std::uint64_t at = size + static_cast<std::uint64_t>(got) - left;
        if (Status written = readAndWrite(relay.readEnd(), left, at, &part); !written.isOk()) {
          return written;
        }
        if (part == 0) return Status::fromErrno("cannot stage job", EIO);
        left -= static_cast<std::size_t>(part);
      }
    } else if (got < 0) {
      splicing = false;
      if (Status written = readAndWrite(inputFd, kStagingBlock, size, &got); !written.isOk()) {
        return written;
      }
    }
    if (got == 0) break;
    size += static_cast<std::uint64_t>(got);
  }

  if (Status counted = jobPageCount(stagingFd, size, totalPageNum); !counted.isOk()) return counted;
  if (::lseek(stagingFd, 0, SEEK_SET) < 0) return Status::fromErrno("cannot read staged job", errno);
  return Status::ok();
}

Status openJobForReading(int inputFd, bool namedFile, TemporaryFileManager* files, int* jobFd,
                         std::int32_t* totalPageNum, CommentLineMap* commentLines) {
  struct stat info {};
  if (namedFile && ::fstat(inputFd, &info) == 0 && S_ISREG(info.st_mode)) {
    // A regular file is whole already and reads the same a second time: no copy.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (Status counted = jobPageCount(inputFd, size, totalPageNum); !counted.isOk()) return counted;
    if (::lseek(inputFd, 0, SEEK_SET) < 0) return Status::fromErrno("cannot read job", errno);
    *jobFd = inputFd;
    return Status::ok();
  }
  int stagingFd = -1;
  if (Status created = files->newTemporaryFile(&stagingFd); !created.isOk()) return created;
  *jobFd = stagingFd;
  return dumpRawPrintableIntoTempFile(inputFd, stagingFd, totalPageNum, commentLines);
}

}  // namespace velfilter
