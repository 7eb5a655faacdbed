// OutputBuffer: the converter's single way to its output.
//
// Queued bytes are collected and written in blocks of at least kFlushSize
// bytes; a block queued whole is never split. When the sink fails, the bytes
// it did not take stay queued and go out first at the next flush. Direct
// writes (the page stream) go to the sink unbuffered once the queue is empty.
// status() reports whether everything handed over has reached the sink.
#pragma once

#include <cstddef>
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

  /// Appends bytes whole; flushes once 4096 or more are waiting.
  void queue(std::string_view bytes);
  /// Writes everything waiting in one write; keeps what the sink did not take.
  void flush();
  /// Flushes, then writes bytes straight to the sink. Returns false (and
  /// writes nothing) once the output has failed.
  bool writeDirect(std::string_view bytes);

  std::size_t pendingSize() const { return buffer_.size(); }
  /// Failed when bytes are still waiting after a failed write, or a direct
  /// write failed.
  bool failed() const { return directFailed_ || (!buffer_.empty() && lastErrno_ != 0); }
  Status status() const;

 private:
  ByteSink* sink_;
  std::string buffer_;
  int lastErrno_ = 0;
  bool directFailed_ = false;
};

}  // namespace velfilter
