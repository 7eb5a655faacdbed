/*
 * Keeps one chunk of the source in inputBuffer_, with bufferIndex_ marking its first unread byte.
 * nextLine builds lines from it through scanLine and refills it as lines cross chunk ends. readRaw
 * and copyRaw drain the same remainder before turning to the source. readAt and copyAt read by
 * offset and leave the chunk alone. Once readErrno_ is set, no further source read is made.
 */
#include "support/file_parser.h"

#include <cerrno>
#include <cstring>

namespace velfilter {

FileParser::FileParser(ByteSource* source, OutputBuffer* output)
    : source_(source), output_(output) {
  inputBuffer_.reserve(kChunkSize);
}

void FileParser::fillBuffer(std::size_t size) {
  bufferIndex_ = 0;
  // After a read error or with a dead output, the chunk is left empty, and nextLine and scanLine
  // take that as the end of input.
  if (source_ == nullptr || readErrno_ != 0 || outputFailed()) {
    inputBuffer_.clear();
    return;
  }
  inputBuffer_.resize(size);
  long got = source_->read(inputBuffer_.data(), size);
  if (got < 0) {
    // An error that left errno at 0 must still count as an error, so EIO is kept then.
    readErrno_ = errno != 0 ? errno : EIO;
    got = 0;
  }
  inputBuffer_.resize(static_cast<std::size_t>(got));
  sourceRead_ += static_cast<std::uint64_t>(got);
}

FileParser::Scan FileParser::scanLine() {
  std::size_t start = bufferIndex_;
  bool passingOn = false;
  for (;;) {
    // The source ended inside the line. A chunk consumed to its end is
    // refilled below, so the line after a final line end is the empty line.
    if (inputBuffer_.empty()) return passingOn ? Scan::kEnd : Scan::kLine;
    const char* base = inputBuffer_.data();
    std::size_t size = inputBuffer_.size();
    std::size_t i = start;
    while (i < size && base[i] != '\n' && base[i] != '\r') ++i;
    const bool ended = i < size;
    std::size_t end = size;
    // A CR takes its LF along only when that LF lies in the same chunk; a CR that ends a chunk
    // ends the line by itself.
    if (ended) end = (base[i] == '\r' && i + 1 < size && base[i + 1] == '\n') ? i + 2 : i + 1;
    std::string_view part(base + start, end - start);

    // With 65,000 bytes held and a 1,000-byte part, the total of 66,000 passes 65,536, so the line
    // is no longer collected.
    if (!passingOn && line_.size() + part.size() > kMaxLineLength) {
      if (output_ == nullptr) {
        std::size_t room = kMaxLineLength - line_.size();
        line_.append(part.substr(0, room));
        // Without an output, the rest of the part stays unread and starts the next piece.
        bufferIndex_ = start + room;
        return Scan::kLine;
      }
      // The bytes already collected go out first, so the output keeps the line's order.
      output_->queue(line_);
      line_.clear();
      passingOn = true;
    }
    if (passingOn) {
      output_->queue(part);
    } else {
      line_.append(part);
    }
    if (ended) {
      bufferIndex_ = end;
      return passingOn ? Scan::kPassedOn : Scan::kLine;
    }
    // The chunk ended inside the line, so the next chunk continues it from its start.
    fillBuffer();
    start = 0;
  }
}

const std::string* FileParser::nextLine() {
  hasLine_ = false;
  line_.clear();
  for (;;) {
    if (source_ == nullptr || outputFailed()) return nullptr;
    if (inputBuffer_.empty()) fillBuffer();
    if (inputBuffer_.empty()) return nullptr;
    switch (scanLine()) {
      case Scan::kLine:
        hasLine_ = true;
        return &line_;
      case Scan::kEnd:
        return nullptr;
      case Scan::kPassedOn:
        break;  // go on with the line after it
    }
  }
}

std::size_t FileParser::readRaw(char* dst, std::size_t n) {
  if (outputFailed()) return 0;
  std::size_t done = 0;
  std::size_t buffered = inputBuffer_.size() - bufferIndex_;
  if (buffered > 0) {
    std::size_t take = buffered < n ? buffered : n;
    std::memcpy(dst, inputBuffer_.data() + bufferIndex_, take);
    bufferIndex_ += take;
    done = take;
  }
  // A read error already kept stops reads from the source, but buffered bytes are still handed
  // out.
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

std::size_t FileParser::copyRaw(OutputBuffer& out, std::size_t n) {
  if (outputFailed() || out.failed() || n == 0) return 0;
  // The source's descriptor may be used directly only once the chunk is fully consumed; otherwise
  // buffered bytes would come out after later ones.
  if (bufferIndex_ == inputBuffer_.size()) {
    if (source_ == nullptr || readErrno_ != 0) return 0;
    if (!kernelCopyRefused_) {
      long moved = out.sendDirect(source_->descriptor(), n);
      if (moved >= 0) {
        sourceRead_ += static_cast<std::uint64_t>(moved);
        return static_cast<std::size_t>(moved);
      }
      kernelCopyRefused_ = true;  // the same bytes go the ordinary way
    }
    // The block is no bigger than the request: an n of 100 reads 100 bytes, not 128 KiB.
    fillBuffer(n < kRawBlockSize ? n : kRawBlockSize);
  }
  std::string_view bytes = remainder().substr(0, n);
  // An empty block means the end or a read error; a failed writeDirect means the output failed.
  if (bytes.empty() || !out.writeDirect(bytes)) return 0;
  bufferIndex_ += bytes.size();
  return bytes.size();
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

std::size_t FileParser::copyAt(OutputBuffer& out, std::uint64_t offset, std::size_t n) {
  if (outputFailed() || out.failed() || n == 0 || source_ == nullptr || readErrno_ != 0) return 0;
  if (!kernelCopyAtRefused_) {
    long moved = out.sendDirectAt(source_->descriptor(), offset, n);
    // Nothing moved at all is left to readAt, which tells a short source
    // from the end.
    if (moved > 0) return static_cast<std::size_t>(moved);
    if (moved < 0) kernelCopyAtRefused_ = true;  // the same bytes go the ordinary way
  }
  // Memory stays bounded: with n of 1 MiB, one call writes at most 128 KiB this way.
  copyBlock_.resize(n < kRawBlockSize ? n : kRawBlockSize);
  std::size_t got = readAt(offset, copyBlock_.data(), copyBlock_.size());
  if (got == 0 || !out.writeDirect(std::string_view(copyBlock_.data(), got))) return 0;
  return got;
}

}  // namespace velfilter
