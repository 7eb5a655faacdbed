// PrintTicketParser: records the options string's name=value tokens into the
// ticket variables.
//
// Tokens are separated by blanks; a backslash takes away the meaning of the
// character after it (both stay in the text). The first occurrence of a
// variable that carries a value wins; names outside the ticket are ignored.
// An options text that is empty or begins with a blank records nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "ticket/ticket_variables.h"

namespace velfilter {

struct TokenRange {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const TokenRange&) const = default;
};

namespace PrintTicketParser {

/// Records the options string (UTF-8, else read as ISO-8859-1) into vars.
/// Returns false only when either argument is missing.
bool parseAndRecordInside(const char* options, TicketVariables* vars);

/// The range of the token that starts at the end of previous; previous
/// itself when the text ends there.
TokenRange nextTokenRangeFrom(std::string_view text, TokenRange previous);

/// The token's characters before its first unescaped "=" or blank.
std::string_view variableNameFromToken(std::string_view token);

/// Everything after the token's first unescaped "=" (or blank), or none
/// when there is no such character or nothing follows it.
std::optional<std::string_view> variableValueFromToken(std::string_view token);

}  // namespace PrintTicketParser
}  // namespace velfilter
