#include "support/output_buffer.h"

#include <cerrno>

namespace velfilter {

OutputBuffer::OutputBuffer(ByteSink* sink) : sink_(sink) {
  buffer_.reserve(2 * kFlushSize);
  if (sink_ == nullptr) fail(EBADF);
}

void OutputBuffer::fail(int errnum) {
  failed_ = true;
  lastErrno_ = errnum != 0 ? errnum : EIO;
  // Release the memory too: nothing queued can ever go out.
  std::string().swap(buffer_);
}

void OutputBuffer::queue(std::string_view bytes) {
  if (failed_) return;
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushSize) flush();
}

void OutputBuffer::flush() {
  if (buffer_.empty() || failed_) return;
  errno = 0;
  if (sink_->write(buffer_.data(), buffer_.size()) < buffer_.size()) {
    fail(errno);
    return;
  }
  buffer_.clear();
}

bool OutputBuffer::writeDirect(std::string_view bytes) {
  flush();
  if (failed_) return false;
  if (bytes.empty()) return true;
  errno = 0;
  if (sink_->write(bytes.data(), bytes.size()) < bytes.size()) {
    fail(errno);
    return false;
  }
  return true;
}

OutputKind OutputBuffer::sinkKind() {
  if (!sinkKind_) sinkKind_ = outputKind(sink_->descriptor());
  return *sinkKind_;
}

long OutputBuffer::sendDirect(int inFd, std::size_t n) {
  flush();
  if (failed_ || inFd < 0 || sink_->descriptor() < 0) return -1;
  return sendSome(inFd, sink_->descriptor(), n, sinkKind());
}

long OutputBuffer::sendDirectAt(int inFd, std::uint64_t offset, std::size_t n) {
  flush();
  if (failed_ || inFd < 0 || sink_->descriptor() < 0) return -1;
  return sendSomeAt(inFd, offset, sink_->descriptor(), n, sinkKind());
}

Status OutputBuffer::status() const {
  if (!failed_) return Status::ok();
  return Status::fromErrno("cannot write output", lastErrno_);
}

}  // namespace velfilter
