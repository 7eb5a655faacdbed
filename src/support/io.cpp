#include "support/io.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

namespace velfilter {

namespace {

// Off only in tests of the path a system without kernel copies takes.
bool kernelCopiesAllowed = true;

// sendfile moves at most this much per call; a bigger request is no faster.
constexpr std::size_t kLargestMove = std::size_t{1} << 30;

bool wouldBlock(int errnum) { return errnum == EAGAIN || errnum == EWOULDBLOCK; }

// Blocks until fd is ready for events. A caller may hand the filter a
// non-blocking descriptor; its empty or full pipe is a wait, not a failure.
// An error or hang-up also counts as ready: the retried call reports it.
bool waitUntilReady(int fd, short events) {
  pollfd ready{fd, events, 0};
  for (;;) {
    if (::poll(&ready, 1, -1) > 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

long readSome(int fd, char* dst, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, dst, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    if (!wouldBlock(errno) || !waitUntilReady(fd, POLLIN)) return -1;
  }
}

std::size_t writeAll(int fd, const char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd, data + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (wouldBlock(errno) && waitUntilReady(fd, POLLOUT)) continue;
      return done;
    }
    if (put == 0) {  // a device that takes nothing will take nothing later either
      errno = EIO;
      return done;
    }
    done += static_cast<std::size_t>(put);
  }
  return done;
}

void allowKernelCopies(bool allowed) { kernelCopiesAllowed = allowed; }

#if defined(__linux__)

namespace {

// One kernel move from inFd (at *offset, or at its own position when offset
// is null) to outFd.
long moveSome(int inFd, const std::uint64_t* offset, int outFd, std::size_t n, OutputKind kind) {
  if (!kernelCopiesAllowed) {
    errno = ENOSYS;
    return -1;
  }
  if (n > kLargestMove) n = kLargestMove;
  // Between regular files copy_file_range may share or copy blocks without
  // touching the data; where the file systems refuse it, sendfile serves.
  bool betweenFiles = kind == OutputKind::kRegularFile;
  for (;;) {
    // Each call gets its own copy of the offset: a failed call moved nothing.
    off_t at = offset != nullptr ? static_cast<off_t>(*offset) : 0;
    off_t* from = offset != nullptr ? &at : nullptr;
    ssize_t moved = betweenFiles ? ::copy_file_range(inFd, from, outFd, nullptr, n, 0)
                                 : ::sendfile(outFd, inFd, from, n);
    if (moved >= 0) return static_cast<long>(moved);
    if (errno == EINTR) continue;
    if (wouldBlock(errno) && waitUntilReady(outFd, POLLOUT)) continue;
    if (betweenFiles && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                         errno == EOPNOTSUPP)) {
      betweenFiles = false;
      continue;
    }
    return -1;
  }
}

}  // namespace

long sendSome(int inFd, int outFd, std::size_t n, OutputKind kind) {
  return moveSome(inFd, nullptr, outFd, n, kind);
}

long sendSomeAt(int inFd, std::uint64_t offset, int outFd, std::size_t n, OutputKind kind) {
  return moveSome(inFd, &offset, outFd, n, kind);
}

long spliceSome(int inFd, int outFd, std::size_t n) {
  if (!kernelCopiesAllowed) {
    errno = ENOSYS;
    return -1;
  }
  if (n > kLargestMove) n = kLargestMove;
  for (;;) {
    ssize_t moved = ::splice(inFd, nullptr, outFd, nullptr, n, SPLICE_F_MOVE);
    if (moved >= 0) return static_cast<long>(moved);
    if (errno == EINTR) continue;
    if (wouldBlock(errno) && waitUntilReady(inFd, POLLIN)) continue;
    return -1;
  }
}

bool OwnPipe::open() {
  if (isOpen()) return true;
  if (::pipe2(ends_, O_CLOEXEC) != 0) {
    ends_[0] = ends_[1] = -1;
    return false;
  }
  ::fcntl(ends_[1], F_SETPIPE_SZ, 1 << 20);  // only speed is at stake
  return true;
}

OutputRelay::OutputRelay(int outFd) : outFd_(outFd) {
  struct stat out {};
  if (!kernelCopiesAllowed || ::fstat(outFd, &out) != 0 || !S_ISFIFO(out.st_mode) ||
      !pipe_.open()) {
    return;
  }
  // A full relay is the filter's to empty: its writes must not wait on it.
  ::fcntl(pipe_.writeEnd(), F_SETFL, O_NONBLOCK);
}

std::size_t OutputRelay::write(const char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n && error_ == 0) {
    ssize_t put = ::write(pipe_.writeEnd(), data + done, n - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      held_ += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && wouldBlock(errno)) {
      deliver();
    } else {
      error_ = put < 0 ? errno : EIO;
    }
  }
  if (held_ >= kBatchSize) deliver();
  errno = error_;
  return done;
}

long OutputRelay::moveFrom(int inFd, const std::uint64_t* offset, std::size_t n) {
  if (n > kLargestMove) n = kLargestMove;
  while (error_ == 0) {
    off_t at = offset != nullptr ? static_cast<off_t>(*offset) : 0;
    ssize_t moved = ::sendfile(pipe_.writeEnd(), inFd, offset != nullptr ? &at : nullptr, n);
    if (moved >= 0) {
      held_ += static_cast<std::size_t>(moved);
      if (held_ >= kBatchSize) deliver();
      return static_cast<long>(moved);
    }
    if (errno == EINTR) continue;
    if (!wouldBlock(errno)) return -1;  // refused: the caller reads and writes
    deliver();
  }
  errno = error_;
  return -1;
}

bool OutputRelay::deliver() {
  while (held_ > 0 && error_ == 0) {
    ssize_t moved = ::splice(pipe_.readEnd(), nullptr, outFd_, nullptr, held_, 0);
    if (moved > 0) {
      held_ -= static_cast<std::size_t>(moved);
    } else if (moved < 0 && errno == EINTR) {
      continue;
    } else if (moved < 0 && wouldBlock(errno) && waitUntilReady(outFd_, POLLOUT)) {
      continue;
    } else {
      error_ = moved < 0 ? errno : EIO;
    }
  }
  errno = error_;
  return error_ == 0;
}

#else  // no kernel copies: the callers read and write

long sendSome(int, int, std::size_t, OutputKind) {
  errno = ENOSYS;
  return -1;
}

long sendSomeAt(int, std::uint64_t, int, std::size_t, OutputKind) {
  errno = ENOSYS;
  return -1;
}

long spliceSome(int, int, std::size_t) {
  errno = ENOSYS;
  return -1;
}

bool OwnPipe::open() { return false; }

OutputRelay::OutputRelay(int outFd) : outFd_(outFd) {}
std::size_t OutputRelay::write(const char*, std::size_t) {
  errno = ENOSYS;
  return 0;
}
long OutputRelay::moveFrom(int, const std::uint64_t*, std::size_t) {
  errno = ENOSYS;
  return -1;
}
bool OutputRelay::deliver() { return true; }

#endif

OutputKind outputKind(int fd) {
  struct stat out {};
  return ::fstat(fd, &out) == 0 && S_ISREG(out.st_mode) ? OutputKind::kRegularFile
                                                        : OutputKind::kOther;
}

OwnPipe::~OwnPipe() {
  for (int fd : ends_) {
    if (fd >= 0) ::close(fd);
  }
}

long ByteSource::readAt(std::uint64_t, char*, std::size_t) {
  errno = ESPIPE;
  return -1;
}

long FdSource::readAt(std::uint64_t offset, char* dst, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

long FdSource::read(char* dst, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    long got = readSome(fd_, dst + done, n - done);
    if (got < 0) return done > 0 ? static_cast<long>(done) : -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

std::size_t FdSink::write(const char* data, std::size_t n) {
  return writeAll(fd_, data, n);
}

}  // namespace velfilter
