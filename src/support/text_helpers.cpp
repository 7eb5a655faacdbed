/*
 * Line tests, number readers and UTF-8 helpers. firstDecimalNumber returns a limit value for no
 * digits or overflow; integerValue clamps to the limits; leadingNumber turns either limit into
 * none. utf8SequenceLength backs both isValidUtf8 and codePoints. cleanUpJapaneseText decodes to
 * code points, merges each kana with a following sound mark by table lookup, and encodes again.
 */
#include "support/text_helpers.h"

#include <vector>

namespace velfilter {

bool hasPrefix(std::string_view line, std::string_view prefix) {
  // substr stops at the line's end, so a line shorter than prefix compares a shorter piece and
  // fails.
  return line.substr(0, prefix.size()) == prefix;
}

std::string_view cstring(std::string_view line) {
  std::size_t nul = line.find('\0');
  return nul == std::string_view::npos ? line : line.substr(0, nul);
}

bool lineContains(std::string_view line, std::string_view needle) {
  return cstring(line).find(needle) != std::string_view::npos;
}

std::int32_t firstDecimalNumber(std::string_view line) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < line.size() && !isDigit(line[i])) ++i;
  if (i == line.size()) return kNoNumberHigh;
  // i >= 2, not 1: a minus that is the line's first byte is no sign, so "-12" gives 12 while
  // "x-12" gives -12.
  bool negative = i >= 2 && line[i - 1] == '-';
  std::int64_t value = 0;
  for (; i < line.size() && isDigit(line[i]); ++i) {
    value = value * 10 + (line[i] - '0');
    // Returns once the value passes 2147483647, long before the int64 could overflow:
    // "99999999999" stops after ten digits with 2147483647.
    if (value > kNoNumberHigh) return negative ? kNoNumberLow : kNoNumberHigh;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<std::int32_t> leadingNumber(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string_view::npos) return std::nullopt;
  if (text[i] == '+' || text[i] == '-') ++i;
  // A digit must follow the optional sign, so " +" or "-x" gives none instead of integerValue's 0.
  if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  const std::int32_t value = integerValue(text);
  // A value at either limit, whether from overflow or written out, counts as no number.
  if (!isNumber(value)) return std::nullopt;
  return value;
}

std::int32_t integerValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping just past 2147483648 bounds the int64 on long digit runs and still lets
    // "-2147483648" through unclamped.
    if (value > std::int64_t{kNoNumberHigh} + 1) break;
  }
  if (negative) value = -value;
  if (value > kNoNumberHigh) return kNoNumberHigh;
  if (value < kNoNumberLow) return kNoNumberLow;
  return static_cast<std::int32_t>(value);
}

std::string removeBackslashEscapes(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      result.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) break;  // a lone backslash at the end escapes nothing
    std::size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    result.append(text.substr(i, end - i));
    // The loop's ++i then moves to the byte after the escaped character.
    i = end - 1;
  }
  return result;
}

std::string fillTemplate(std::string_view tmpl, std::string_view arg) {
  std::size_t at = tmpl.find("%@");
  // Without "%@" the template comes back unchanged and arg is unused.
  if (at == std::string_view::npos) return std::string(tmpl);
  std::string out;
  out.reserve(tmpl.size() + arg.size());
  out.append(tmpl.substr(0, at)).append(arg).append(tmpl.substr(at + 2));
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  // E.g. U+00E9: 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | 0x29 = 0xA9.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return 1;
  std::size_t n;
  // lo and hi bound the second byte: the narrower ranges for E0, ED, F0 and F4 reject overlong
  // forms, surrogates and values above U+10FFFF; C0, C1 and F5 to FF take the else branch.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the text's end is not well-formed.
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

// Decodes valid UTF-8 into code points.
std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8SequenceLength(s, i);
    if (n == 0) {  // not expected for validated text; keep the byte as Latin-1
      out.push_back(static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    char32_t cp = static_cast<unsigned char>(s[i]);
    if (n > 1) {
      // Keeps the lead byte's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07
      // for four.
      cp &= (0x7Fu >> n);
      for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs of ASCII are the common case in PostScript.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = utf8SequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  // Each byte becomes one or two UTF-8 bytes, so twice the input size always suffices.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) appendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string decodeArgument(std::string_view bytes) {
  return isValidUtf8(bytes) ? std::string(bytes) : latin1ToUtf8(bytes);
}

namespace {

// The kana that have a voiced form, with that form and their semi-voiced form
// (0 when they have none): the whole set of letters a sound mark composes with.
struct Voicing {
  char32_t letter, voiced, semiVoiced;
};
constexpr Voicing kVoicing[] = {
    {0x3046, 0x3094, 0}, {0x304B, 0x304C, 0}, {0x304D, 0x304E, 0}, {0x304F, 0x3050, 0},
    {0x3051, 0x3052, 0}, {0x3053, 0x3054, 0}, {0x3055, 0x3056, 0}, {0x3057, 0x3058, 0},
    {0x3059, 0x305A, 0}, {0x305B, 0x305C, 0}, {0x305D, 0x305E, 0}, {0x305F, 0x3060, 0},
    {0x3061, 0x3062, 0}, {0x3064, 0x3065, 0}, {0x3066, 0x3067, 0}, {0x3068, 0x3069, 0},
    {0x306F, 0x3070, 0x3071}, {0x3072, 0x3073, 0x3074}, {0x3075, 0x3076, 0x3077},
    {0x3078, 0x3079, 0x307A}, {0x307B, 0x307C, 0x307D}, {0x309D, 0x309E, 0}, {0x30A6, 0x30F4, 0},
    {0x30AB, 0x30AC, 0}, {0x30AD, 0x30AE, 0}, {0x30AF, 0x30B0, 0}, {0x30B1, 0x30B2, 0},
    {0x30B3, 0x30B4, 0}, {0x30B5, 0x30B6, 0}, {0x30B7, 0x30B8, 0}, {0x30B9, 0x30BA, 0},
    {0x30BB, 0x30BC, 0}, {0x30BD, 0x30BE, 0}, {0x30BF, 0x30C0, 0}, {0x30C1, 0x30C2, 0},
    {0x30C4, 0x30C5, 0}, {0x30C6, 0x30C7, 0}, {0x30C8, 0x30C9, 0}, {0x30CF, 0x30D0, 0x30D1},
    {0x30D2, 0x30D3, 0x30D4}, {0x30D5, 0x30D6, 0x30D7}, {0x30D8, 0x30D9, 0x30DA},
    {0x30DB, 0x30DC, 0x30DD}, {0x30EF, 0x30F7, 0}, {0x30F0, 0x30F8, 0}, {0x30F1, 0x30F9, 0},
    {0x30F2, 0x30FA, 0}, {0x30FD, 0x30FE, 0},
};

// The precomposed form of letter followed by mark, or 0 when they do not compose.
char32_t composed(char32_t letter, char32_t mark) {
  constexpr char32_t kVoiced = 0x3099, kSemiVoiced = 0x309A;
  for (const Voicing& v : kVoicing) {
    if (v.letter != letter) continue;
    if (mark == kVoiced) return v.voiced;
    if (mark == kSemiVoiced) return v.semiVoiced;
  }
  return 0;
}

}  // namespace

std::optional<std::string> cleanUpJapaneseText(std::string_view utf8) {
  // Returning here keeps in[0] from being read on an empty vector.
  if (utf8.empty()) return std::nullopt;
  std::vector<char32_t> in = codePoints(utf8);
  std::vector<char32_t> out;
  out.reserve(in.size());
  out.push_back(in[0]);
  for (std::size_t i = 1; i < in.size(); ++i) {
    // The mark is tested against the last code point put out; a mark after a letter not in
    // kVoicing, or a semi-voiced mark where semiVoiced is 0, stays a code point of its own.
    if (char32_t letter = composed(out.back(), in[i])) {
      out.back() = letter;
    } else {
      out.push_back(in[i]);
    }
  }
  std::string result;
  result.reserve(utf8.size());
  // A byte codePoints kept as Latin-1 is encoded again here as a two-byte sequence.
  for (char32_t cp : out) appendUtf8(result, cp);
  return result;
}

}  // namespace velfilter
