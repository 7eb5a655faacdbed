// OutputBuffer: the converter's single way to its output.
//
// Queued bytes are collected and written in blocks of at least kFlushSize
// bytes; a block queued whole is never split. Direct writes (the page stream)
// go to the sink unbuffered once the queue is empty.
//
// The first write the sink does not take whole ends the output for good: the
// bytes it did not take and everything queued or written later are dropped,
// so a dead output never makes the filter hold the job in memory. The line
// reader stops reading once the output has failed, and status() reports the
// failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/io.h"
#include "support/status.h"

namespace velfilter {

class OutputBuffer {
 public:
  static constexpr std::size_t kFlushSize = 4096;

  explicit OutputBuffer(ByteSink* sink);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  /// Appends bytes whole; flushes once 4096 or more are waiting. Drops them
  /// once the output has failed.
  void queue(std::string_view bytes);
  /// Writes everything waiting in one write.
  void flush();
  /// Flushes, then writes bytes straight to the sink. Returns false (and
  /// writes nothing) once the output has failed.
  bool writeDirect(std::string_view bytes);
  /// Flushes, then moves up to n bytes from the regular file inFd (at its
  /// file position) straight to the sink's descriptor inside the kernel
  /// (sendSome). Returns the number moved, 0 at inFd's end. Returns -1,
  /// having moved nothing, when the sink has no descriptor, the output has
  /// failed, or the kernel refused or failed: the caller then writes the same
  /// bytes with writeDirect, which reports a failed output as for any write.
  long sendDirect(int inFd, std::size_t n);
  /// As sendDirect, from byte `offset` of inFd on, leaving inFd's file
  /// position where it was (sendSomeAt).
  long sendDirectAt(int inFd, std::uint64_t offset, std::size_t n);

  /// While a Batch lives, what goes to an output pipe is gathered in a pipe
  /// of the filter's own and handed on in batches (OutputRelay): for a pass
  /// that writes many short pieces, which would otherwise wake the program
  /// reading the output once a piece. When it ends, everything gathered is
  /// handed on; a failed output fails the buffer as any write does. Any
  /// other output is written as always.
  class Batch {
   public:
    explicit Batch(OutputBuffer& out);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    OutputBuffer& out_;
  };

  std::size_t pendingSize() const { return buffer_.size(); }
  /// True from the first write the sink did not take whole (or without a sink).
  bool failed() const { return failed_; }
  Status status() const;

 private:
  void fail(int errnum);
  /// Writes the n bytes at data to the sink, or into the relay while a
  /// batch lives; false (and the buffer failed) when they did not all go.
  bool put(const char* data, std::size_t n);
  /// sendDirect (offset null) or sendDirectAt: to the sink, or into the
  /// relay while a batch lives.
  long move(int inFd, const std::uint64_t* offset, std::size_t n);

  ByteSink* sink_;
  std::optional<OutputKind> sinkKind_;  // the sink's kind, asked once
  std::unique_ptr<OutputRelay> relay_;  // while a Batch lives, before a pipe
  std::string buffer_;
  int lastErrno_ = 0;
  bool failed_ = false;
};

}  // namespace velfilter
