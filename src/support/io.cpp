#include "support/io.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace velfilter {

namespace {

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
