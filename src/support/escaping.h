// Escaping of outside texts (job and user names, passwords, codes) so that
// they cannot change what the PJL, DSC or PostScript around them does.
// Texts without the characters named below come out unchanged.
#pragma once

#include <string>
#include <string_view>

namespace velfilter {

/// For a double-quoted PJL value: a double quote becomes a single quote and
/// each control byte (0x00-0x1F, 0x7F) a blank.
std::string pjlQuotedValue(std::string_view text);

/// For the text of a DSC comment line: each control byte becomes a blank,
/// so the comment stays one line.
std::string dscCommentText(std::string_view text);

/// For the inside of a PostScript string literal "(...)": backslash, "(" and
/// ")" are written "\\", "\(", "\)" and each control byte as a backslash and
/// three octal digits.
std::string postscriptStringBody(std::string_view text);

}  // namespace velfilter
