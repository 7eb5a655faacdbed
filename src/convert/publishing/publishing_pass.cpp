// The publishing pass reads the page stream in chunks of 4096 bytes, one
// chunk ahead so that a page comment cut by a chunk boundary is read whole
// through the next chunk's first bytes. One scanner walks the chunks and
// hands each one's page boundaries (page and trailer comments at line
// starts, outside embedded documents and data) to the branch the chunk goes
// through: covers and page inserts while any of them is still to be placed,
// else transparency interleaving (or an unchanged copy when that is off).
// The chunk in which the last cover is placed goes on interleaving from the
// front cover's end. The branches record their texts as edits at those
// comments, so every text begins a line, and each chunk is written once,
// with its edits, straight to the output. A printed interleaf is copied
// from the staged job by byte range as its chunk is written, so memory
// stays bounded by the reader's two blocks and the output block, whatever
// the size of a page. Long unchanged stretches and the printed copies go
// from the staged job's descriptor to the output inside the kernel where
// it can move them.

#include "convert/publishing/publishing_pass.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "convert/publishing/chunk_edits.h"
#include "convert/publishing/covers.h"
#include "convert/publishing/interleave.h"
#include "convert/publishing/marker_search.h"
#include "convert/publishing/page_inserts.h"

namespace velfilter {

namespace {

// The page stream is read in large blocks and cut into the 4096-byte chunks
// whose boundaries the marker search depends on; the output goes out in
// large writes. Neither changes a byte of the output, only the number of
// system calls.
constexpr std::size_t kReadBlock = 256 * 1024;
constexpr std::size_t kWriteBlock = 256 * 1024;
// A stretch of the chunks' bytes is moved by the kernel once it is this
// long: a move hands the output the staged job's pages without copying them,
// which outweighs its call from a few pages on (a page of a job is often a
// few dozen KiB). A shorter stretch is written with the texts around it.
constexpr std::size_t kLongRun = 16 * 1024;

class ChunkReader {
 public:
  explicit ChunkReader(FileParser& input) : input_(input) {}

  /// The next 4096 bytes, fewer only at the end; empty at the end. The
  /// bytes stay valid until the call after next: the chunks are read in
  /// blocks, two in turn, so the chunk before stays where it was read.
  std::string_view next() {
    Block* block = &blocks_[current_];
    if (block->size - pos_ < FileParser::kChunkSize) {
      // The bytes left move to the front of the other block, which fills up.
      Block& other = blocks_[current_ ^ 1];
      other.size = block->size - pos_;
      std::copy_n(block->bytes.get() + pos_, other.size, other.bytes.get());
      for (std::size_t got = 1; got > 0 && other.size < FileParser::kChunkSize;) {
        got = fill(other.bytes.get() + other.size, readSize_ - other.size);
        other.size += got;
      }
      readSize_ = std::min(2 * readSize_, kReadBlock);
      current_ ^= 1;
      pos_ = 0;
      block = &other;
    }
    const std::size_t take = std::min(FileParser::kChunkSize, block->size - pos_);
    std::string_view chunk(block->bytes.get() + pos_, take);
    pos_ += take;
    return chunk;
  }

  /// Drops what was read ahead and goes on from byte `offset` (> 0) of the
  /// staged job, read by offset from now on: a few chunks at first, as the
  /// pass may soon pass over bytes again, then blocks that grow back to
  /// kReadBlock. Returns the byte before `offset`, read with those that
  /// follow it; none when it cannot be read (the reader keeps the error).
  std::optional<char> restartAt(std::uint64_t offset) {
    byOffset_ = true;
    readFrom_ = offset - 1;
    readSize_ = 2 * FileParser::kChunkSize;
    blocks_[1].size = 0;
    current_ = 0;
    Block& block = blocks_[0];
    block.size = fill(block.bytes.get(), readSize_ + 1);
    pos_ = block.size > 0 ? 1 : 0;
    if (block.size == 0) return std::nullopt;
    return block.bytes[0];
  }

 private:
  struct Block {
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kReadBlock);
    std::size_t size = 0;
  };

  std::size_t fill(char* dst, std::size_t n) {
    if (!byOffset_) return input_.readRaw(dst, n);
    const std::size_t got = input_.readAt(readFrom_, dst, n);
    readFrom_ += got;
    return got;
  }

  FileParser& input_;
  Block blocks_[2];
  std::size_t current_ = 0;
  std::size_t pos_ = 0;
  std::size_t readSize_ = kReadBlock;
  bool byOffset_ = false;
  std::uint64_t readFrom_ = 0;
};

// Whether the page stream's first byte begins a line: the line before it,
// the last one a line pass read, ended with its line end.
bool streamStartsALine(const FileParser& reader) {
  const std::string* line = reader.currentLine();
  if (line == nullptr) return true;
  std::string_view bytes = std::string_view(*line);
  return bytes.empty() || bytes.back() == '\n' || bytes.back() == '\r';
}

}  // namespace

void processPublishingFuncs(JobStream& job, const PublishingJob& publishing, CoverPlan& plan,
                            std::string_view startText) {
  using namespace velfilter::publishing;
  FileParser& printableData = job.printableData;
  OutputBuffer& out = job.out;
  // A page, a text, a page: short pieces, handed to the output in batches.
  OutputBuffer::Batch batch(out);
  // The list is read against the covers as they came, before they are
  // settled for short jobs.
  PageInserts inserts(publishing, plan.firstBodyPage());
  CoverPlacement covers(publishing, plan);
  Interleave interleave(publishing, startText);

  std::uint64_t offset = printableData.position();  // of the current chunk in the staged job
  ChunkReader reader(printableData);
  auto interleaveBranch = [&]() {
    return plan.covermodeCode() == 0 && !covers.backCoverAtTrailer() &&
           publishing.settings.pageinsertCode < 0;
  };
  StructureScanner scanner(streamStartsALine(printableData));
  ChunkComments comments;
  std::string_view current;  // the chunk being written, in the reader's block
  std::string pending;
  pending.reserve(kWriteBlock + 2 * FileParser::kChunkSize);
  // Unchanged bytes of the staged job waiting to go out, in one stretch
  // while they follow each other: the chunks' own bytes and the printed
  // copies. A short stretch of the chunks' bytes waits at the end of pending
  // (from inPendingFrom on), to go out with the texts around it; a longer
  // one, and a printed copy, goes from the staged job's descriptor to the
  // output (FileParser::copyAt), so only the scan reads its bytes. Where the
  // kernel cannot move bytes, the chunks' bytes all go through pending.
  ByteRange run;
  std::optional<std::size_t> inPendingFrom;
  // A failed output or staged-job read ends the pass; the caller reports it.
  auto writePending = [&]() {
    inPendingFrom.reset();
    run = ByteRange{};
    if (pending.empty()) return true;
    if (!out.writeDirect(pending)) return false;
    pending.clear();
    return true;
  };
  auto sendRun = [&]() {
    const ByteRange range = run;
    run = ByteRange{};
    if (inPendingFrom) {
      inPendingFrom.reset();
      return true;  // its bytes stand in pending already
    }
    if (range.length == 0) return true;
    if (!writePending()) return false;
    for (ByteRange rest = range; rest.length > 0;) {
      const std::size_t moved = printableData.copyAt(
          out, rest.offset,
          static_cast<std::size_t>(std::min<std::uint64_t>(rest.length, kWriteBlock)));
      if (moved == 0) return false;
      rest.offset += moved;
      rest.length -= moved;
    }
    return true;
  };
  auto follows = [&](std::uint64_t at) {
    return run.length != 0 && run.offset + run.length == at;
  };
  // A stretch waiting in pending becomes one to move once it is long.
  auto moveFromPending = [&]() {
    pending.resize(*inPendingFrom);
    inPendingFrom.reset();
  };
  auto appendText = [&](std::string_view bytes) {
    if (!sendRun()) return false;
    pending.append(bytes);
    return pending.size() < kWriteBlock || writePending();
  };
  auto appendCopy = [&](ByteRange range) {
    if (follows(range.offset) && (!inPendingFrom || printableData.movesInKernel())) {
      if (inPendingFrom) moveFromPending();
      run.length += range.length;
    } else {
      if (!sendRun()) return false;
      run = range;
    }
    return run.length < kWriteBlock || sendRun();
  };
  auto appendPart = [&](std::size_t pos, std::size_t length) {
    const std::uint64_t at = offset + pos;
    if (!follows(at) || !inPendingFrom) {
      if (follows(at)) {
        run.length += length;
        return run.length < kWriteBlock || sendRun();
      }
      if (!sendRun()) return false;
      inPendingFrom = pending.size();
      run = ByteRange{at, 0};
    }
    pending.append(current.substr(pos, length));
    run.length += length;
    if (run.length >= kLongRun && printableData.movesInKernel()) {
      moveFromPending();
      return run.length < kWriteBlock || sendRun();
    }
    return pending.size() < kWriteBlock || writePending();
  };
  // Bytes passed over unread go out by the kernel, after the bytes before them.
  auto appendUnread = [&](std::uint64_t at, std::uint64_t length) {
    if (inPendingFrom) moveFromPending();
    if (!follows(at)) {
      if (!sendRun()) return false;
      run = ByteRange{at, 0};
    }
    run.length += length;
    return run.length < kWriteBlock || sendRun();
  };
  // Whether every cover, insert and interleaf is placed: the rest of the
  // page stream then goes out as it is.
  auto nothingLeftToPlace = [&]() {
    if (interleaveBranch()) {
      return interleave.done() || publishing.settings.transparencyinterleavingCode == 0;
    }
    // Interleaving never begins in this branch once the covers are placed,
    // as inserts are asked for.
    return plan.covermodeCode() == 0 && !covers.backCoverAtTrailer() && inserts.done();
  };
  // The first chunk from `from` on that has to be read. A chunk is read to
  // be scanned for the comments that begin in it or at the next chunk's
  // first byte; where no line begins with '%' there, the scan would find
  // none. Once nothing is left to place, nothing is left to read.
  const CommentLineMap* commentLines = publishing.commentLines;
  const std::uint64_t staged = commentLines != nullptr ? commentLines->noted() : 0;
  auto firstChunkToRead = [&](std::uint64_t from) {
    if (from >= staged) return from;
    if (nothingLeftToPlace()) return staged;
    if (!scanner.betweenComments()) return from;
    std::uint64_t at = from;
    constexpr std::uint64_t kChunk = FileParser::kChunkSize;
    while (at < staged && commentLines->quiet(at, std::min(at + kChunk + 1, staged))) at += kChunk;
    return std::min(at, staged);
  };
  current = reader.next();
  while (!current.empty()) {
    const std::string_view next = reader.next();
    ChunkEdits edits;
    if (interleaveBranch()) {
      // Once no interleaf is left to place, the rest is copied unscanned.
      if (!interleave.done() && publishing.settings.transparencyinterleavingCode != 0) {
        scanner.scan(current, next, comments);
        interleave.placeInChunk(comments, offset, edits);
      }
    } else {
      scanner.scan(current, next, comments);
      covers.placeInChunk(comments, inserts.lastInsertPage(), edits);
      inserts.placeInChunk(
          comments, CoverFacts{covers.frontCoverPagesUsed(), covers.backCoverPageCount()}, edits);
      if (interleaveBranch()) {
        // The last cover is placed: interleaving begins at the first body
        // page if the front cover ended it here, in this very chunk, so
        // that page is isolated from its own start; after a back cover no
        // body page is left.
        if (const auto& end = covers.frontCoverEndInChunk()) {
          interleave.beginAt(end->pos, end->page, comments, offset, edits);
        } else {
          interleave.stop();
        }
      }
    }
    if (edits.empty()) {
      if (!appendPart(0, current.size())) return;
    } else if (!edits.writeParts(current.size(), appendPart, appendText, appendCopy)) {
      return;
    }
    offset += current.size();
    current = next;
    const std::uint64_t resume = firstChunkToRead(offset);
    if (resume > offset && !current.empty()) {
      if (!appendUnread(offset, resume - offset)) return;
      const std::optional<char> lastPassed = reader.restartAt(resume);
      if (!lastPassed) return;
      if (scanner.betweenComments()) scanner.passOver(*lastPassed);
      offset = resume;
      current = reader.next();
    }
  }
  if (sendRun()) out.writeDirect(pending);
}

}  // namespace velfilter
