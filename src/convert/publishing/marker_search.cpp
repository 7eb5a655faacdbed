#include "convert/publishing/marker_search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "support/text_helpers.h"

namespace velfilter::publishing {

namespace {

// A page comment's label and ordinal are read from this many bytes.
constexpr std::size_t kProbeSize = 11;
// Structuring comment lines are at most 255 bytes long; a data comment's
// count is read from that much of its line.
constexpr std::size_t kMaxCommentLine = 255;

constexpr std::string_view kBeginDocument = "%%BeginDocument";
constexpr std::string_view kEndDocument = "%%EndDocument";
constexpr std::string_view kBeginData = "%%BeginData:";
constexpr std::string_view kEndData = "%%EndData";
constexpr std::string_view kBeginBinary = "%%BeginBinary:";
constexpr std::string_view kEndBinary = "%%EndBinary";

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Copies up to n bytes from chunk[pos...] and on into next; with toLineEnd
// the copy stops before the first CR or LF. Returns the number copied.
std::size_t copyAcross(std::string_view chunk, std::string_view next, std::size_t pos, char* dst,
                       std::size_t n, bool toLineEnd) {
  std::size_t copied = 0;
  for (std::string_view part : {chunk.substr(pos), next}) {
    for (char c : part) {
      if (copied == n || (toLineEnd && isLineEnd(c))) return copied;
      dst[copied++] = c;
    }
  }
  return copied;
}

// Whether the bytes from chunk[pos] on, read on into next, begin with prefix.
bool startsWithAcross(std::string_view chunk, std::string_view next, std::size_t pos,
                      std::string_view prefix) {
  std::string_view here = chunk.substr(pos);
  if (here.size() >= prefix.size()) return here.substr(0, prefix.size()) == prefix;
  return prefix.substr(0, here.size()) == here &&
         next.substr(0, prefix.size() - here.size()) == prefix.substr(here.size());
}

// The decimal number at the start of text (after blanks), which it then
// drops; none when there are no digits. Too large a count stands for all the
// rest of the job.
std::optional<std::uint64_t> takeCount(std::string_view& text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  const std::size_t digits = i;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  if (i == digits) return std::nullopt;
  text.remove_prefix(i);
  return value;
}

// The next blank-delimited token of text, which it then drops.
std::string_view takeToken(std::string_view& text) {
  std::size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !isBlank(text[end])) ++end;
  std::string_view token = text.substr(start, end - start);
  text.remove_prefix(end);
  return token;
}

}  // namespace

PageNumber ceilDiv(PageNumber a, PageNumber b) {
  PageNumber q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

PageMarker pageMarker(PageNumber n) { return pageMarker(n, n); }

PageMarker pageMarker(PageNumber textNumber, PageNumber pageNumber) {
  char digits[48];
  std::snprintf(digits, sizeof digits, "%lld %lld", static_cast<long long>(textNumber),
                static_cast<long long>(textNumber));
  return PageMarker{std::string(kPageCommentPrefix) + digits, pageNumber};
}

PageMarker trailerMarker() { return PageMarker{std::string(kTrailerComment), std::nullopt}; }

bool isTrailer(const PageMarker& marker) { return !marker.pageNumber; }

bool matchPage(std::string_view probe, PageNumber n) {
  probe = probe.substr(0, kProbeSize);
  // Tokens as a C tokenizer cuts them: leading delimiters are skipped, and a
  // token runs to its delimiter or to the end of the probe.
  std::size_t pos = probe.find_first_not_of(' ');
  if (pos == std::string_view::npos) return false;
  std::size_t labelEnd = probe.find(' ', pos);
  if (labelEnd == std::string_view::npos) return false;  // no ordinal after the label
  pos = probe.find_first_not_of(" \n", labelEnd + 1);
  if (pos == std::string_view::npos) return false;
  std::size_t ordinalEnd = probe.find_first_of(" \n", pos);
  std::string_view ordinal = probe.substr(pos, ordinalEnd == std::string_view::npos
                                                   ? std::string_view::npos
                                                   : ordinalEnd - pos);
  return integerValue(ordinal) == n;
}

std::optional<std::size_t> ChunkComments::find(const PageMarker& target, std::size_t from) const {
  const CommentKind kind = isTrailer(target) ? CommentKind::kTrailer : CommentKind::kPage;
  for (const StructureComment& c : comments_) {
    if (c.pos >= from && c.kind == kind && c.text().substr(0, target.text.size()) == target.text) {
      return c.pos;
    }
  }
  if (kind == CommentKind::kTrailer) return std::nullopt;
  for (const StructureComment& c : comments_) {
    if (c.pos < from || c.kind != CommentKind::kPage) continue;
    // Only the job's last bytes can hold a comment this short: no ordinal.
    if (c.headSize < kPageCommentPrefix.size() + kProbeSize) return std::nullopt;
    if (matchPage(c.text().substr(kPageCommentPrefix.size(), kProbeSize), *target.pageNumber)) {
      return c.pos;
    }
  }
  return std::nullopt;
}

bool StructureScanner::lineStartAt(std::string_view chunk, std::size_t pos) const {
  return isLineEnd(pos == 0 ? prevByte_ : chunk[pos - 1]);
}

void StructureScanner::scan(std::string_view chunk, std::string_view next, ChunkComments& out) {
  out.reset(chunk.size());
  const std::size_t size = chunk.size();
  std::size_t i = 0;
  while (i < size) {
    switch (mode_) {
      case Mode::kText:
      case Mode::kUntilEnd: {
        // Comments are rare among the bytes: memchr finds the candidates.
        const void* hit = std::memchr(chunk.data() + i, '%', size - i);
        if (hit == nullptr) {
          i = size;
          break;
        }
        const auto pos = static_cast<std::size_t>(static_cast<const char*>(hit) - chunk.data());
        i = lineStartAt(chunk, pos) ? comment(chunk, next, pos, out) : pos + 1;
        break;
      }
      case Mode::kCommentLine: {
        const std::size_t end = chunk.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
          i = size;
          break;
        }
        i = end + 1;
        if (chunk[end] == '\r') {
          mode_ = Mode::kCommentLineCr;
        } else {
          enterData();
        }
        break;
      }
      case Mode::kCommentLineCr:
        if (chunk[i] == '\n') ++i;
        enterData();
        break;
      case Mode::kSkipBytes: {
        const std::uint64_t take = std::min<std::uint64_t>(left_, size - i);
        i += static_cast<std::size_t>(take);
        left_ -= take;
        if (left_ == 0) mode_ = Mode::kText;
        break;
      }
      case Mode::kSkipLines: {
        const std::size_t end = chunk.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
          i = size;
          break;
        }
        // CR LF ends one line, counted at its CR.
        const bool counts = !(chunk[end] == '\n' && (end == 0 ? prevByte_ : chunk[end - 1]) == '\r');
        i = end + 1;
        if (counts && --left_ == 0) mode_ = Mode::kText;
        break;
      }
    }
  }
  if (size == 0) return;
  // A page or trailer comment that begins the next chunk counts here too.
  if (mode_ == Mode::kText && depth_ == 0 && isLineEnd(chunk.back()) &&
      (startsWithAcross(next, {}, 0, kPageCommentPrefix) ||
       startsWithAcross(next, {}, 0, kTrailerComment))) {
    StructureComment c;
    c.pos = size;
    c.kind = next[2] == 'P' ? CommentKind::kPage : CommentKind::kTrailer;
    c.headSize = copyAcross(next, {}, 0, c.head.data(), c.head.size(), false);
    out.add(c);
  }
  prevByte_ = chunk.back();
}

std::size_t StructureScanner::comment(std::string_view chunk, std::string_view next,
                                      std::size_t pos, ChunkComments& out) {
  auto is = [&](std::string_view prefix) { return startsWithAcross(chunk, next, pos, prefix); };
  if (!is("%%")) return pos + 1;
  if (mode_ == Mode::kUntilEnd) {
    if (is(endComment_)) mode_ = Mode::kText;
    return pos + 1;
  }
  const bool page = is(kPageCommentPrefix);
  if (page || is(kTrailerComment)) {
    if (depth_ == 0) {
      StructureComment c;
      c.pos = pos;
      c.kind = page ? CommentKind::kPage : CommentKind::kTrailer;
      c.headSize = copyAcross(chunk, next, pos, c.head.data(), c.head.size(), false);
      out.add(c);
    }
  } else if (is(kBeginDocument)) {
    ++depth_;
  } else if (is(kEndDocument)) {
    if (depth_ > 0) --depth_;
  } else if (is(kBeginData) || is(kBeginBinary)) {
    const bool data = is(kBeginData);
    char line[kMaxCommentLine];
    const std::size_t length = copyAcross(chunk, next, pos, line, sizeof line, true);
    std::string_view arguments(line, length);
    arguments.remove_prefix(data ? kBeginData.size() : kBeginBinary.size());
    beginData(arguments, data, data ? kEndData : kEndBinary);
    mode_ = Mode::kCommentLine;
  }
  return pos + 1;
}

void StructureScanner::beginData(std::string_view arguments, bool typed,
                                 std::string_view endComment) {
  std::optional<std::uint64_t> count = takeCount(arguments);
  if (!count) {
    // No count: the data runs to its end comment.
    then_ = Mode::kUntilEnd;
    endComment_ = endComment;
    return;
  }
  left_ = *count;
  then_ = Mode::kSkipBytes;
  if (typed) {
    takeToken(arguments);  // Hex, Binary or ASCII
    if (takeToken(arguments) == "Lines") then_ = Mode::kSkipLines;
  }
}

void StructureScanner::enterData() {
  mode_ = then_;
  if ((mode_ == Mode::kSkipBytes || mode_ == Mode::kSkipLines) && left_ == 0) mode_ = Mode::kText;
}

}  // namespace velfilter::publishing
