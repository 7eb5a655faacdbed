// Decoding of the NeXTSTEP character set, in which the feature code of the
// job's setup section is read before it is kept as text.
//
// Bytes 0x00-0x7F are ASCII; 0x80-0xFD map to the set's letters and signs;
// 0xFE and 0xFF are unassigned and become U+FFFD. Every byte decodes, so
// the result is always valid UTF-8 and never shorter than its input.
#pragma once

#include <string>
#include <string_view>

namespace velfilter {

/// The code point of one NeXTSTEP byte.
char32_t nextstepCodePoint(unsigned char byte);

/// bytes read in the NeXTSTEP character set, returned as UTF-8.
std::string nextstepToUtf8(std::string_view bytes);

}  // namespace velfilter
