/*
 * Collects queued bytes and writes them to the sink, or into an OutputRelay while a Batch lives.
 * The first short write fails the buffer, frees its memory and turns later calls into no-ops or
 * -1. Direct writes and kernel moves flush the queue first, so bytes keep their order.
 */
#include "support/output_buffer.h"

#include <cerrno>

namespace velfilter {

OutputBuffer::OutputBuffer(ByteSink* sink) : sink_(sink) {
  buffer_.reserve(2 * kFlushSize);
  // A null sink fails at once, so later calls stop at failed_ before they reach sink_.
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

bool OutputBuffer::put(const char* data, std::size_t n) {
  // errno is cleared so that a short write without an errno still fails, with EIO by fail's rule.
  errno = 0;
  const std::size_t taken = relay_ ? relay_->write(data, n) : sink_->write(data, n);
  if (taken < n) {
    fail(errno);
    return false;
  }
  return true;
}

void OutputBuffer::flush() {
  if (buffer_.empty() || failed_) return;
  if (put(buffer_.data(), buffer_.size())) buffer_.clear();
}

bool OutputBuffer::writeDirect(std::string_view bytes) {
  flush();
  if (failed_) return false;
  return bytes.empty() || put(bytes.data(), bytes.size());
}

OutputBuffer::Batch::Batch(OutputBuffer& out) : out_(out) {
  out_.flush();
  // Without a descriptor, or when the relay cannot open (no pipe, no splice), relay_ stays null
  // and writes go to the sink as before.
  if (out_.failed_ || out_.sink_->descriptor() < 0) return;
  auto relay = std::make_unique<OutputRelay>(out_.sink_->descriptor());
  if (relay->isOpen()) out_.relay_ = std::move(relay);
}

OutputBuffer::Batch::~Batch() {
  out_.flush();
  if (out_.relay_ && !out_.failed_ && !out_.relay_->deliver()) out_.fail(out_.relay_->error());
  out_.relay_.reset();
}

long OutputBuffer::move(int inFd, const std::uint64_t* offset, std::size_t n) {
  flush();
  if (failed_ || inFd < 0 || sink_->descriptor() < 0) return -1;
  if (relay_) {
    const long moved = relay_->moveFrom(inFd, offset, n);
    // Only a relay error fails the buffer; a -1 without one just sends the caller to read and
    // write.
    if (relay_->error() != 0) fail(relay_->error());
    return moved;
  }
  if (!sinkKind_) sinkKind_ = outputKind(sink_->descriptor());
  return offset != nullptr ? sendSomeAt(inFd, *offset, sink_->descriptor(), n, *sinkKind_)
                           : sendSome(inFd, sink_->descriptor(), n, *sinkKind_);
}

long OutputBuffer::sendDirect(int inFd, std::size_t n) { return move(inFd, nullptr, n); }

long OutputBuffer::sendDirectAt(int inFd, std::uint64_t offset, std::size_t n) {
  return move(inFd, &offset, n);
}

Status OutputBuffer::status() const {
  if (!failed_) return Status::ok();
  return Status::fromErrno("cannot write output", lastErrno_);
}

}  // namespace velfilter
