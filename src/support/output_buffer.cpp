#include "support/output_buffer.h"

#include <cerrno>

namespace velfilter {

OutputBuffer::OutputBuffer(ByteSink* sink) : sink_(sink) { buffer_.reserve(2 * kFlushSize); }

void OutputBuffer::queue(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushSize) flush();
}

void OutputBuffer::flush() {
  if (buffer_.empty() || sink_ == nullptr) return;
  errno = 0;
  std::size_t written = sink_->write(buffer_.data(), buffer_.size());
  if (written < buffer_.size()) lastErrno_ = errno != 0 ? errno : EIO;
  buffer_.erase(0, written);
}

bool OutputBuffer::writeDirect(std::string_view bytes) {
  flush();
  if (!buffer_.empty() || directFailed_ || sink_ == nullptr) {
    directFailed_ = true;
    return false;
  }
  if (bytes.empty()) return true;
  errno = 0;
  if (sink_->write(bytes.data(), bytes.size()) < bytes.size()) {
    lastErrno_ = errno != 0 ? errno : EIO;
    directFailed_ = true;
    return false;
  }
  return true;
}

Status OutputBuffer::status() const {
  if (!failed()) return Status::ok();
  return Status::fromErrno("cannot write output", lastErrno_ != 0 ? lastErrno_ : EIO);
}

}  // namespace velfilter
