// Byte sources and sinks: the only code on the job path that touches file
// descriptors. Tests substitute in-memory versions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/status.h"

namespace velfilter {

/// Where the job's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to n bytes into dst, fewer only at the end of input.
  /// Returns the number read (0 at the end), or -1 with errno set on a read error.
  virtual long read(char* dst, std::size_t n) = 0;
  /// Reads up to n bytes from byte `offset` of the source on, without moving
  /// the position read() goes on from; fewer only at the end. Returns the
  /// number read, or -1 with errno set. A source that cannot go back
  /// (a pipe) fails with ESPIPE.
  virtual long readAt(std::uint64_t offset, char* dst, std::size_t n);
};

/// Where the converted job goes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes the n bytes at data. Returns how many were written: n on success,
  /// fewer (errno set) when the sink failed after writing that many.
  virtual std::size_t write(const char* data, std::size_t n) = 0;
};

/// Reads a file descriptor, looping over short reads, EINTR and a
/// non-blocking descriptor's waits, so that a read returns fewer bytes only
/// at the end of input. Does not own the descriptor.
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long read(char* dst, std::size_t n) override;
  long readAt(std::uint64_t offset, char* dst, std::size_t n) override;

 private:
  int fd_;
};

/// Writes a file descriptor, looping over partial writes, EINTR and a
/// non-blocking descriptor's waits. Does not own the descriptor.
class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  std::size_t write(const char* data, std::size_t n) override;

 private:
  int fd_;
};

/// Reads exactly what a single read(2) gives, retrying on EINTR and waiting
/// (poll) while a non-blocking descriptor has nothing to read.
/// Returns bytes read, 0 at the end, -1 with errno set on error.
long readSome(int fd, char* dst, std::size_t n);

/// Writes all n bytes to fd, looping over partial writes and EINTR and
/// waiting (poll) while a non-blocking descriptor cannot take more.
/// Returns the number of bytes written (n on success; fewer with errno set).
std::size_t writeAll(int fd, const char* data, std::size_t n);

}  // namespace velfilter
