#include "front/staging.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/io.h"

namespace velfilter {

namespace {

// The tail window: the 255 bytes that begin 256 bytes before the end, so the
// job's very last byte is not in it.
constexpr std::size_t kTailWindowOffset = 256;
constexpr std::size_t kTailWindowSize = 255;
constexpr std::size_t kPageCountField = 5;
constexpr std::size_t kStagingBlock = 256 * 1024;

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
  path.append(kStagingFileTemplate);
  int created = ::mkstemp(path.data());  // exclusive, mode 0600
  if (created < 0) return Status::fromErrno("cannot create staging file", errno);
  ::unlink(path.c_str());
  fds_.push_back(created);
  *fd = created;
  return Status::ok();
}

std::int32_t pageCountFromTail(std::string_view window) {
  std::size_t nul = window.find('\0');
  if (nul != std::string_view::npos) window = window.substr(0, nul);
  std::size_t at = window.find("%%Pages: ");
  if (at == std::string_view::npos) return 0;
  std::string_view rest = window.substr(at + 8);  // just after "%%Pages:"
  std::size_t begin = rest.find_first_not_of(' ');
  if (begin == std::string_view::npos) return 0;
  rest = rest.substr(begin);
  std::string_view piece = rest.substr(0, rest.find(' '));
  char field[kPageCountField + 1] = {};
  piece.copy(field, kPageCountField);
  return static_cast<std::int32_t>(std::atoi(field));
}

Status dumpRawPrintableIntoTempFile(int inputFd, int stagingFd, std::int32_t* totalPageNum) {
  std::vector<char> block(kStagingBlock);
  off_t size = 0;
  for (;;) {
    long got = readSome(inputFd, block.data(), block.size());
    if (got < 0) return Status::fromErrno("cannot read job", errno);
    if (got == 0) break;
    std::size_t want = static_cast<std::size_t>(got);
    errno = 0;
    if (writeAll(stagingFd, block.data(), want) < want) {
      return Status::fromErrno("cannot stage job", errno != 0 ? errno : EIO);
    }
    size += static_cast<off_t>(want);
  }

  off_t start = size >= static_cast<off_t>(kTailWindowOffset)
                    ? size - static_cast<off_t>(kTailWindowOffset) : 0;
  char window[kTailWindowSize];
  ssize_t got = ::pread(stagingFd, window, kTailWindowSize, start);
  if (got < 0) return Status::fromErrno("cannot read staged job", errno);
  *totalPageNum = pageCountFromTail(std::string_view(window, static_cast<std::size_t>(got)));

  if (::lseek(stagingFd, 0, SEEK_SET) < 0) return Status::fromErrno("cannot read staged job", errno);
  return Status::ok();
}

}  // namespace velfilter
