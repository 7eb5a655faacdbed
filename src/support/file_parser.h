// FileParser: the line reader over the staged job.
//
// Reads its source in chunks of kChunkSize bytes and hands out the job one
// line at a time as raw bytes. A delivered line holds the line's bytes with
// its own end (LF, CR, or CR LF within one chunk), nothing else; only the
// line after the last line end is empty: after the last line that ends with
// a line end, one more call returns the empty line, and the call after that
// returns none.
//
// Memory stays bounded whatever the job: a line of more than kMaxLineLength
// bytes (its line end included) is never delivered. With an output, its
// bytes go straight to that output, unchanged and in order, as they are read,
// and nextLine goes on with the line after it: no pass ever sees such a line,
// so no rule can match anywhere in it. Without an output it is delivered in
// pieces of kMaxLineLength bytes.
//
// The bytes of the current chunk that no line has consumed yet (the buffer
// remainder), followed by everything still in the source, are always the
// unread rest of the job. readRaw hands out that rest in blocks once the
// line-based passes are done; copyRaw writes it to the output unchanged,
// from descriptor to descriptor inside the kernel where both allow it.
//
// Reading stops once the output has failed: nextLine returns none and readRaw
// nothing, so a dead output ends the job at once. A read error of the source
// counts as the end of input; the error is kept and can be asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/io.h"
#include "support/output_buffer.h"

namespace velfilter {

class FileParser {
 public:
  static constexpr std::size_t kChunkSize = 4096;
  /// Far above the 255 bytes a structuring comment may have, far below the
  /// filter's memory bound.
  static constexpr std::size_t kMaxLineLength = 64 * 1024;

  /// REQUIRES: source and output (when given) outlive the reader.
  explicit FileParser(ByteSource* source, OutputBuffer* output = nullptr);
  FileParser(const FileParser&) = delete;
  FileParser& operator=(const FileParser&) = delete;

  /// The next line (bytes and line end), which also becomes the current
  /// line; nullptr at the end of input, without a source, or once the output
  /// has failed. The returned line stays valid until the next call.
  const std::string* nextLine();
  /// The line last returned by nextLine, or nullptr.
  const std::string* currentLine() const { return hasLine_ ? &line_ : nullptr; }

  /// The chunk most recently read, and the position of its first byte that
  /// no delivered line has consumed.
  const std::string& inputBuffer() const { return inputBuffer_; }
  std::size_t bufferIndex() const { return bufferIndex_; }
  /// inputBuffer from bufferIndex to its end.
  std::string_view remainder() const {
    return std::string_view(inputBuffer_).substr(bufferIndex_);
  }

  /// Reads up to n bytes of the unread rest of the job (the buffer
  /// remainder first, then the source) into dst; fewer only at the end.
  /// Returns the number of bytes, 0 at the end or once the output has failed.
  std::size_t readRaw(char* dst, std::size_t n);

  /// The largest block copyRaw reads into the reader when the kernel cannot
  /// move the bytes.
  static constexpr std::size_t kRawBlockSize = 128 * 1024;
  /// Writes up to n bytes of the unread rest of the job to out unchanged:
  /// the buffer remainder first, then the source. The source's bytes go from
  /// its descriptor to the output's inside the kernel (OutputBuffer::
  /// sendDirect); once that is refused or fails, through the reader in
  /// blocks of up to kRawBlockSize, whose read and write then tell a read
  /// error from a failed output. Returns the number written; 0 at the end,
  /// at a read error (kept as for any read) or once the output has failed.
  std::size_t copyRaw(OutputBuffer& out, std::size_t n);

  /// The offset in the source of the first unread byte (the source is read
  /// from its start).
  std::uint64_t position() const { return sourceRead_ - (inputBuffer_.size() - bufferIndex_); }
  /// Reads up to n bytes of the source from `offset` on, whether read
  /// already or not, without moving on the unread rest; fewer only at the
  /// end. A read error is kept as for any other read and gives 0; so does
  /// finding nothing where the source had bytes before.
  std::size_t readAt(std::uint64_t offset, char* dst, std::size_t n);

  /// Writes up to n bytes of the source from `offset` on to out unchanged,
  /// whether read already or not, without moving on the unread rest: from
  /// descriptor to descriptor inside the kernel (OutputBuffer::sendDirectAt)
  /// where both allow it, else read back as by readAt, in blocks of up to
  /// kRawBlockSize, and written. Returns the number written; 0 at the end,
  /// at a read error (kept as for readAt) or once the output has failed.
  std::size_t copyAt(OutputBuffer& out, std::uint64_t offset, std::size_t n);
  /// Whether copyAt may still move bytes inside the kernel: the source is a
  /// descriptor and no move has been refused yet.
  bool movesInKernel() const {
    return source_ != nullptr && source_->descriptor() >= 0 && !kernelCopyAtRefused_;
  }

  /// True when the source reported a read error (errno in readErrno()).
  bool readFailed() const { return readErrno_ != 0; }
  int readErrno() const { return readErrno_; }

 private:
  enum class Scan { kLine, kPassedOn, kEnd };

  /// Replaces the chunk with the source's next (up to) size bytes.
  void fillBuffer(std::size_t size = kChunkSize);
  bool outputFailed() const { return output_ != nullptr && output_->failed(); }
  /// Reads one line from bufferIndex_ into line_, or hands an over-long one
  /// to the output.
  Scan scanLine();

  ByteSource* source_;
  OutputBuffer* output_;
  std::string inputBuffer_;
  std::size_t bufferIndex_ = 0;
  std::string line_;
  bool hasLine_ = false;
  int readErrno_ = 0;
  std::uint64_t sourceRead_ = 0;  // bytes taken from the source so far
  bool kernelCopyRefused_ = false;
  bool kernelCopyAtRefused_ = false;
  std::string copyBlock_;  // copyAt's bytes when the kernel cannot move them
};

}  // namespace velfilter
