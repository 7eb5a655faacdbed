// Finding page boundaries in the page stream.
//
// A target is a marker text (a page comment such as "%%Page: 2 2", or the
// start of the trailer comment "%%Tr") with the page ordinal it stands for.
// The search is on bytes and ignores ASCII letter case: first the marker text
// itself, then any page comment whose ordinal is the target's, so pages whose
// labels differ from their ordinals ("%%Page: iv 4") are found too.
//
// SearchText is one chunk followed by the first bytes of the next chunk (the
// look-ahead), so a comment cut by the chunk boundary is still found. A
// result counts for the chunk only when it begins within the chunk (its very
// end included); one that begins further in the look-ahead belongs to the
// next chunk, where it is found again at the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velfilter::publishing {

/// How many bytes of the next chunk are searched with the current one.
inline constexpr std::size_t kLookAheadSize = 40;

inline constexpr std::string_view kPageCommentPrefix = "%%Page: ";
inline constexpr std::string_view kTrailerMarker = "%%Tr";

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
/// "%%Tr", which no page comment matches.
PageMarker trailerMarker();

/// True when probe (the bytes after "%%Page: ") names page n: of its first
/// 11 bytes, the first blank-delimited token is the label and the next token
/// (ended by a blank or line feed) the ordinal, read as a decimal number.
bool matchPage(std::string_view probe, PageNumber n);

/// First position of needle in text at or after from, ignoring ASCII letter
/// case; npos when absent.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle,
                             std::size_t from = 0);

/// First position of the target in text, or npos.
std::size_t findMarker(std::string_view text, const PageMarker& target);

/// A chunk followed by its look-ahead.
class SearchText {
 public:
  SearchText() = default;
  SearchText(std::string_view chunk, std::string_view nextChunk) { reset(chunk, nextChunk); }

  /// Makes this the search text of another chunk, reusing its storage so
  /// that the pass allocates nothing per chunk.
  void reset(std::string_view chunk, std::string_view nextChunk);

  /// Position of the target in the chunk (at most chunkSize()), or none
  /// when it is absent or begins past the chunk.
  std::optional<std::size_t> find(const PageMarker& target) const;

  std::size_t chunkSize() const { return chunkSize_; }

 private:
  std::string text_;
  std::size_t chunkSize_ = 0;
};

}  // namespace velfilter::publishing
