// Small helpers on lines and texts.
//
// A line is what FileParser delivers: the line's bytes and its line end. A
// NUL byte inside a line ends what the line tests see, as it would for a C
// string. Texts (names, option values) are held as UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velfilter {

inline constexpr std::int32_t kNoNumberHigh = 2147483647;
inline constexpr std::int32_t kNoNumberLow = -2147483647 - 1;

/// False for the two limit values, which stand for no number (or overflow)
/// where a number must be valid.
inline bool isNumber(std::int32_t value) { return value != kNoNumberHigh && value != kNoNumberLow; }

/// True when the first prefix.size() bytes of line equal prefix exactly.
/// An empty prefix matches every line.
bool hasPrefix(std::string_view line, std::string_view prefix);

/// The line up to its first NUL byte: the part a C string would see.
std::string_view cstring(std::string_view line);

/// True when needle occurs in the line's bytes before its first NUL.
bool lineContains(std::string_view line, std::string_view needle);

/// The first decimal number in the line: a minus sign directly in front of
/// the digits counts unless it is the line's first byte. Returns 2147483647
/// when there are no digits, and 2147483647 / -2147483648 when the value
/// overflows.
std::int32_t firstDecimalNumber(std::string_view line);

/// The integer value of a text: leading white space, an optional sign, the
/// decimal digits up to the first non-digit; 0 without digits; clamped to
/// the 32-bit range.
std::int32_t integerValue(std::string_view text);

/// The number integerValue reads from the text (leading white space, a sign,
/// digits; what follows the digits is not read); none when the text does
/// not begin with a number, which integerValue reads as 0, or when the
/// number overflows.
std::optional<std::int32_t> leadingNumber(std::string_view text);

/// Composes decomposed Japanese kana: a kana that has a voiced (or
/// semi-voiced) form, followed by U+3099 (U+309A), becomes that precomposed
/// form. Every other pair stays as it is. Returns none for an empty text.
std::optional<std::string> cleanUpJapaneseText(std::string_view utf8);

/// True when bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

/// Bytes read as ISO-8859-1, returned as UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

/// Command-line text as UTF-8: unchanged when it is valid UTF-8, otherwise
/// read as ISO-8859-1, so a stray byte never loses a value.
std::string decodeArgument(std::string_view bytes);

/// The text with each backslash escape replaced by the character it escapes
/// (a character of several UTF-8 bytes is kept whole); a lone backslash at
/// the end is dropped.
std::string removeBackslashEscapes(std::string_view text);

/// tmpl with its first "%@" replaced by arg. Templates hold no other
/// directive: their percent signs are the output's own.
std::string fillTemplate(std::string_view tmpl, std::string_view arg);

/// Appends the code point cp to out as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace velfilter
