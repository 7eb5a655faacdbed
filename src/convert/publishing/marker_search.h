// Finding page boundaries in the page stream.
//
// A page boundary is a structure comment: a line that begins with "%%Page: "
// or "%%Trailer", in that letter case, outside every embedded document
// (%%BeginDocument ... %%EndDocument, nested) and outside the bytes or lines
// that %%BeginData: and %%BeginBinary: say follow them. The same text
// anywhere else (inside a line, in a listing's text, in an embedded figure's
// own trailer, in binary data) is page content.
//
// StructureScanner walks the page stream once, chunk by chunk, carrying
// what it knows from one chunk to the next (whether the next byte starts a
// line, how deep in embedded documents it is, what data is still to skip).
// For each chunk it hands out the chunk's page and trailer comments
// (ChunkComments), which the covers, page inserts and interleaves query for
// their targets instead of searching the bytes.
//
// A comment cut by the chunk's end is read whole through the next chunk (the
// look-ahead) and belongs to the chunk it begins in. One that begins right
// at the next chunk's first byte counts for this chunk too (its texts then
// go at the chunk's very end) and again, at position 0, for the next one.
//
// A target is a marker text (a page comment such as "%%Page: 2 2", or the
// trailer) with the page ordinal it stands for. A page comment is the target
// when it begins with the marker text; when no comment of the chunk does,
// the first whose ordinal is the target's is, so pages whose labels differ
// from their ordinals ("%%Page: iv 4") are found too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velfilter::publishing {

inline constexpr std::string_view kPageCommentPrefix = "%%Page: ";
inline constexpr std::string_view kTrailerComment = "%%Trailer";

/// Page numbers and counts of the publishing pass. Wider than the job's own
/// 32-bit numbers so that n-up arithmetic on them cannot overflow.
using PageNumber = std::int64_t;

/// ceil(a / b) of the real quotient. REQUIRES: b > 0.
PageNumber ceilDiv(PageNumber a, PageNumber b);

struct PageMarker {
  std::string text;
  /// The ordinal a page comment must carry to match; none for the trailer.
  std::optional<PageNumber> pageNumber;
};

/// "%%Page: n n" for page n.
PageMarker pageMarker(PageNumber n);
/// The marker text of page n with another ordinal to match (text and
/// ordinal are counted differently in some n-up layouts).
PageMarker pageMarker(PageNumber textNumber, PageNumber pageNumber);
/// The trailer comment, which no page comment matches.
PageMarker trailerMarker();
bool isTrailer(const PageMarker& marker);

/// True when probe (the bytes after "%%Page: ") names page n: of its first
/// 11 bytes, the first blank-delimited token is the label and the next token
/// (ended by a blank or line feed) the ordinal, read as a decimal number.
bool matchPage(std::string_view probe, PageNumber n);

enum class CommentKind { kPage, kTrailer };

/// A page or trailer comment that marks a page boundary.
struct StructureComment {
  /// The comment's first bytes, read on into the next chunk: room for the
  /// longest page marker text and for the label and ordinal after it.
  static constexpr std::size_t kHeadSize = 64;

  std::size_t pos = 0;  // in the chunk; the chunk's size for one that begins the next chunk
  CommentKind kind = CommentKind::kPage;
  std::array<char, kHeadSize> head{};
  std::size_t headSize = 0;

  std::string_view text() const { return std::string_view(head.data(), headSize); }
};

/// The page and trailer comments of one chunk, in order.
class ChunkComments {
 public:
  /// Position of the first comment at or after `from` that is the target,
  /// or none.
  std::optional<std::size_t> find(const PageMarker& target, std::size_t from = 0) const;

  const std::vector<StructureComment>& list() const { return comments_; }
  std::size_t chunkSize() const { return chunkSize_; }

  /// For the scanner (and tests): starts the comments of a chunk of that size.
  void reset(std::size_t chunkSize) {
    comments_.clear();
    chunkSize_ = chunkSize;
  }
  void add(const StructureComment& comment) { comments_.push_back(comment); }

 private:
  std::vector<StructureComment> comments_;
  std::size_t chunkSize_ = 0;
};

class StructureScanner {
 public:
  /// startsLine: whether the stream's first byte begins a line (it does
  /// unless the bytes before it ended without a line end).
  explicit StructureScanner(bool startsLine = true) : prevByte_(startsLine ? '\n' : ' ') {}

  /// Scans the chunk that follows the one scanned last, with next (the chunk
  /// after it, empty at the end of the stream) as its look-ahead, and puts
  /// its page and trailer comments into out.
  void scan(std::string_view chunk, std::string_view next, ChunkComments& out);

  /// How deep in embedded documents the scan is, after the chunk scanned last.
  std::uint64_t documentDepth() const { return depth_; }

  /// Whether the scan is looking for comments at line starts (not counting
  /// data off, nor in a data comment's line): chunks in which no line begins
  /// with '%' then find nothing and change nothing but the byte before the
  /// next chunk.
  bool betweenComments() const { return mode_ == Mode::kText || mode_ == Mode::kUntilEnd; }
  /// Goes on as if such chunks had been scanned; lastByte is their last byte.
  /// REQUIRES: betweenComments().
  void passOver(char lastByte) { prevByte_ = lastByte; }

 private:
  enum class Mode {
    kText,           // looking for structure comments at line starts
    kCommentLine,    // the rest of a data comment's line; then `then_`
    kCommentLineCr,  // that line ended with CR: an LF right after belongs to it
    kSkipBytes,      // counted data: `left_` bytes
    kSkipLines,      // counted data: `left_` lines
    kUntilEnd,       // data without a count: up to the line that starts with `endComment_`
  };

  /// Acts on the comment at line start pos (when it is one); returns where
  /// the scan of the chunk goes on.
  std::size_t comment(std::string_view chunk, std::string_view next, std::size_t pos,
                      ChunkComments& out);
  /// Reads a data comment's count (and with typed, whether it counts
  /// lines) from the arguments on its line; the data follows the line.
  void beginData(std::string_view arguments, bool typed, std::string_view endComment);
  /// Enters `then_` once a data comment's line has ended.
  void enterData();
  bool lineStartAt(std::string_view chunk, std::size_t pos) const;

  Mode mode_ = Mode::kText;
  Mode then_ = Mode::kText;
  char prevByte_;  // the last byte of the chunk scanned last
  std::uint64_t depth_ = 0;
  std::uint64_t left_ = 0;
  std::string_view endComment_;
};

}  // namespace velfilter::publishing
