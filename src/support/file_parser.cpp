#include "support/file_parser.h"

#include <cerrno>
#include <cstring>

namespace velfilter {

FileParser::FileParser(ByteSource* source) : source_(source) {
  inputBuffer_.reserve(kChunkSize);
}

void FileParser::fillBuffer() {
  bufferIndex_ = 0;
  if (source_ == nullptr || readErrno_ != 0) {
    inputBuffer_.clear();
    return;
  }
  inputBuffer_.resize(kChunkSize);
  long got = source_->read(inputBuffer_.data(), kChunkSize);
  if (got < 0) {
    readErrno_ = errno != 0 ? errno : EIO;
    got = 0;
  }
  inputBuffer_.resize(static_cast<std::size_t>(got));
  sourceRead_ += static_cast<std::uint64_t>(got);
}

const std::string* FileParser::nextLine() {
  hasLine_ = false;
  line_.clear();
  if (source_ == nullptr) return nullptr;
  if (inputBuffer_.empty()) fillBuffer();
  if (inputBuffer_.empty()) return nullptr;

  hasLine_ = true;
  std::size_t start = bufferIndex_;
  for (;;) {
    if (inputBuffer_.empty()) {  // the source ended inside the line
      line_.push_back('\0');
      return &line_;
    }
    // A chunk consumed to its end is refilled by the tail of this loop, so
    // the line after a final line end is the NUL-only line.
    const char* base = inputBuffer_.data();
    std::size_t size = inputBuffer_.size();
    // Find the first LF or CR from bufferIndex_ on.
    std::size_t i = bufferIndex_;
    while (i < size && base[i] != '\n' && base[i] != '\r') ++i;
    if (i < size) {
      std::size_t end = i + 1;
      if (base[i] == '\r' && end < size && base[end] == '\n') ++end;
      line_.append(base + start, end - start);
      line_.push_back('\0');
      bufferIndex_ = end;
      return &line_;
    }
    line_.append(base + start, size - start);
    fillBuffer();
    start = 0;
  }
}

std::size_t FileParser::readRaw(char* dst, std::size_t n) {
  std::size_t done = 0;
  std::size_t buffered = inputBuffer_.size() - bufferIndex_;
  if (buffered > 0) {
    std::size_t take = buffered < n ? buffered : n;
    std::memcpy(dst, inputBuffer_.data() + bufferIndex_, take);
    bufferIndex_ += take;
    done = take;
  }
  if (done < n && source_ != nullptr && readErrno_ == 0) {
    long got = source_->read(dst + done, n - done);
    if (got < 0) {
      readErrno_ = errno != 0 ? errno : EIO;
    } else {
      done += static_cast<std::size_t>(got);
      sourceRead_ += static_cast<std::uint64_t>(got);
    }
  }
  return done;
}

std::size_t FileParser::readAt(std::uint64_t offset, char* dst, std::size_t n) {
  if (source_ == nullptr || readErrno_ != 0) return 0;
  long got = source_->readAt(offset, dst, n);
  if (got < 0) {
    readErrno_ = errno != 0 ? errno : EIO;
    return 0;
  }
  // Bytes read once before cannot be missing now, unless the source shrank.
  if (got == 0 && n > 0 && offset < sourceRead_) {
    readErrno_ = EIO;
    return 0;
  }
  return static_cast<std::size_t>(got);
}

}  // namespace velfilter
