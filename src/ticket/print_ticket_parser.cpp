/*
 * Decodes the options argument, walks its blank-separated tokens, splits each into a name and a
 * value, and stores the value only in a ticket variable that is still empty. Token edges come from
 * scanToUnescaped, which steps over a backslash together with the character after it, so an
 * escaped blank or "=" stays inside a token. The loop stops when nextTokenRangeFrom hands back its
 * previous range unchanged.
 */
#include "ticket/print_ticket_parser.h"

#include <string>

#include "support/text_helpers.h"

namespace velfilter::PrintTicketParser {

namespace {

// Position of the first unescaped character of stops in text from start on,
// or text.size().
std::size_t scanToUnescaped(std::string_view text, std::size_t start, std::string_view stops) {
  std::size_t i = start;
  while (i < text.size()) {
    // A trailing backslash moves i past the end, which ends the loop with text.size().
    if (text[i] == '\\') {
      i += 2;
    } else if (stops.find(text[i]) != std::string_view::npos) {
      return i;
    } else {
      ++i;
    }
  }
  return text.size();
}

}  // namespace

TokenRange nextTokenRangeFrom(std::string_view text, TokenRange previous) {
  std::size_t start = previous.location + previous.length;
  // Returning previous unchanged is the caller's stop signal: for "a=1 b=2", {4,4} leads to start
  // 8, past the 7 characters, so {4,4} comes back.
  if (start >= text.size()) return previous;
  std::size_t stop = scanToUnescaped(text, start, " ");
  return TokenRange{start, stop - start};
}

std::string_view variableNameFromToken(std::string_view token) {
  return token.substr(0, scanToUnescaped(token, 0, "= "));
}

std::optional<std::string_view> variableValueFromToken(std::string_view token) {
  std::size_t stop = scanToUnescaped(token, 0, "= ");
  // "a=" (stop 1, size 2) and "a" (stop 1) both give no value; the value keeps its backslashes.
  if (stop + 1 >= token.size()) return std::nullopt;
  return token.substr(stop + 1);
}

bool parseAndRecordInside(const char* options, TicketVariables* vars) {
  if (options == nullptr || vars == nullptr) return false;
  const std::string text = decodeArgument(options);
  TokenRange previous{0, 0};
  TokenRange range = nextTokenRangeFrom(text, previous);
  while (!(range == previous)) {
    std::string_view token = std::string_view(text).substr(range.location, range.length);
    std::string* value = vars->find(variableNameFromToken(token));
    // Filling only empty values keeps the first valued occurrence, and a bare "a=" leaves room for
    // a later one.
    if (value != nullptr && value->empty()) {
      if (auto found = variableValueFromToken(token)) value->assign(*found);
    }
    // The next token begins one character after this one: the blank that ended it.
    previous = TokenRange{range.location, range.length + 1};
    range = nextTokenRangeFrom(text, previous);
  }
  return true;
}

}  // namespace velfilter::PrintTicketParser
