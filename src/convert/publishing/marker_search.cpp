#include "convert/publishing/marker_search.h"

#include <cstdio>
#include <cstring>

#include "support/text_helpers.h"

namespace velfilter::publishing {

namespace {

// A page comment's label and ordinal are read from this many bytes.
constexpr std::size_t kProbeSize = 11;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

PageMarker trailerMarker() { return PageMarker{std::string(kTrailerMarker), std::nullopt}; }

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

std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (text.size() < needle.size() || from > text.size() - needle.size()) {
    return std::string_view::npos;
  }
  const char first = lowerAscii(needle[0]);
  const bool firstIsLetter = first >= 'a' && first <= 'z';
  const std::size_t last = text.size() - needle.size();  // the last possible start
  for (std::size_t i = from; i <= last; ++i) {
    if (!firstIsLetter) {
      // Markers begin with "%": memchr finds candidates at memory speed.
      const void* hit = std::memchr(text.data() + i, first, last - i + 1);
      if (hit == nullptr) return std::string_view::npos;
      i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    } else if (lowerAscii(text[i]) != first) {
      continue;
    }
    std::size_t k = 1;
    while (k < needle.size() && lowerAscii(text[i + k]) == lowerAscii(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::size_t findMarker(std::string_view text, const PageMarker& target) {
  std::size_t found = findIgnoringCase(text, target.text);
  if (found != std::string_view::npos || !target.pageNumber) return found;
  // Scan the page comments for one whose ordinal is the target's.
  std::size_t from = 0;
  for (;;) {
    std::size_t comment = findIgnoringCase(text, kPageCommentPrefix, from);
    if (comment == std::string_view::npos) return std::string_view::npos;
    std::size_t probeStart = comment + kPageCommentPrefix.size();
    if (text.size() - probeStart < kProbeSize) return std::string_view::npos;
    std::string_view probe = text.substr(probeStart, kProbeSize);
    if (matchPage(probe, *target.pageNumber)) {
      // The first comment with the same label and ordinal bytes.
      std::string whole(kPageCommentPrefix);
      whole.append(probe);
      return findIgnoringCase(text, whole);
    }
    from = probeStart;
  }
}

void SearchText::reset(std::string_view chunk, std::string_view nextChunk) {
  text_.assign(chunk).append(nextChunk.substr(0, kLookAheadSize));
  chunkSize_ = chunk.size();
}

std::optional<std::size_t> SearchText::find(const PageMarker& target) const {
  std::size_t pos = findMarker(text_, target);
  if (pos == std::string_view::npos || pos > chunkSize_) return std::nullopt;
  return pos;
}

}  // namespace velfilter::publishing
