// Byte sources and sinks: the only code on the job path that touches file
// descriptors. Tests substitute in-memory versions.
//
// Where the system can, bytes that the filter passes on unchanged go from
// descriptor to descriptor inside the kernel (sendSome, spliceSome) instead of
// through the filter's memory. Either call may be refused (not Linux, a
// descriptor of a kind the call does not take, a file system without it);
// its caller then moves the same bytes with read and write, which also tell
// a failed read from a failed write.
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
  /// The descriptor read() reads at its file position, or -1 for a source
  /// that is not one (bytes in memory).
  virtual int descriptor() const { return -1; }
};

/// Where the converted job goes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes the n bytes at data. Returns how many were written: n on success,
  /// fewer (errno set) when the sink failed after writing that many.
  virtual std::size_t write(const char* data, std::size_t n) = 0;
  /// The descriptor write() writes, or -1 for a sink that is not one.
  virtual int descriptor() const { return -1; }
};

/// Reads a file descriptor, looping over short reads, EINTR and a
/// non-blocking descriptor's waits, so that a read returns fewer bytes only
/// at the end of input. Does not own the descriptor.
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long read(char* dst, std::size_t n) override;
  long readAt(std::uint64_t offset, char* dst, std::size_t n) override;
  int descriptor() const override { return fd_; }

 private:
  int fd_;
};

/// Writes a file descriptor, looping over partial writes, EINTR and a
/// non-blocking descriptor's waits. Does not own the descriptor.
class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  std::size_t write(const char* data, std::size_t n) override;
  int descriptor() const override { return fd_; }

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

/// Whether an output descriptor is a regular file, which decides the call a
/// move to it takes (see sendSome): a caller that moves to one output many
/// times asks once and hands the answer to each move.
enum class OutputKind { kRegularFile, kOther };
OutputKind outputKind(int fd);

/// Moves up to n bytes from the regular file inFd to outFd (of the given
/// kind) inside the kernel, each at its own file position (both advance by
/// what moved): copy_file_range to a regular file, else sendfile (a pipe, a
/// socket, a device). Retries on EINTR and waits (poll) while a non-blocking
/// outFd cannot take more. Returns the number moved, fewer than n when the
/// output took fewer (call again for the rest), 0 at inFd's end; -1 with
/// errno set when the system refused or the move failed, having moved
/// nothing: the caller then moves the same bytes with read and write.
long sendSome(int inFd, int outFd, std::size_t n, OutputKind kind);

/// As sendSome, but takes the bytes from byte `offset` of inFd on and leaves
/// inFd's file position where it was (outFd's advances as before).
long sendSomeAt(int inFd, std::uint64_t offset, int outFd, std::size_t n, OutputKind kind);

/// Moves up to n bytes from the pipe inFd to the file outFd at its file
/// position (advanced), or to the pipe outFd, with splice. Retries on EINTR
/// and waits (poll) while a non-blocking inFd is empty. Returns the number
/// moved, 0 at the pipe's end; -1 with errno set when inFd is no pipe, the
/// system refused or the move failed, having moved nothing: the caller then
/// reads and writes.
long spliceSome(int inFd, int outFd, std::size_t n);

/// A pipe of the filter's own between two descriptors, for splice to move
/// pages through by reference (1 MiB where the system allows). Closed until
/// opened, and where the system has no splice; both ends close with it.
class OwnPipe {
 public:
  OwnPipe() = default;
  ~OwnPipe();
  OwnPipe(const OwnPipe&) = delete;
  OwnPipe& operator=(const OwnPipe&) = delete;

  /// Opens the pipe; false when it could not be made (or on a system
  /// without splice).
  bool open();
  bool isOpen() const { return ends_[0] >= 0; }
  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }

 private:
  int ends_[2] = {-1, -1};
};

/// Gathers what goes to an output pipe in a pipe of the filter's own and
/// hands it on in large moves: many short writes and moves (a page, a text,
/// a page) then wake the program reading the output once a batch instead of
/// once a piece. The relay's own pages move on by reference, uncopied.
/// Opened only in front of a pipe, where the system has the calls (splice);
/// elsewhere isOpen() is false and the caller writes to the output itself.
class OutputRelay {
 public:
  /// What the relay gathers before it hands it on unasked.
  static constexpr std::size_t kBatchSize = 256 * 1024;

  explicit OutputRelay(int outFd);
  OutputRelay(const OutputRelay&) = delete;
  OutputRelay& operator=(const OutputRelay&) = delete;

  bool isOpen() const { return pipe_.isOpen(); }
  /// Takes the n bytes at data; returns how many were taken, fewer once the
  /// output has failed (errno set).
  std::size_t write(const char* data, std::size_t n);
  /// As sendSomeAt (offset given) or sendSome (offset null), into the relay:
  /// -1 with errno set when the system refused (the caller then reads and
  /// writes) or the output has failed.
  long moveFrom(int inFd, const std::uint64_t* offset, std::size_t n);
  /// Hands everything gathered to the output, waiting while it is full.
  /// False (errno set) once the output has failed.
  bool deliver();
  /// The output's error, 0 while it takes what it is given. The bytes the
  /// relay held then are lost, as is everything later.
  int error() const { return error_; }

 private:
  int outFd_;
  OwnPipe pipe_;
  std::size_t held_ = 0;  // bytes in the relay
  int error_ = 0;
};

/// Test hook: with false, sendSome and spliceSome refuse (ENOSYS) as on a
/// system without those calls, so that tests run the read-and-write path
/// the filter takes there. True (the default) in the filter itself.
void allowKernelCopies(bool allowed);

}  // namespace velfilter
