#include "support/text_helpers.h"

#include <vector>

namespace velfilter {

bool hasPrefix(std::string_view line, std::string_view prefix) {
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
  bool negative = i >= 2 && line[i - 1] == '-';
  std::int64_t value = 0;
  for (; i < line.size() && isDigit(line[i]); ++i) {
    value = value * 10 + (line[i] - '0');
    if (value > kNoNumberHigh) return negative ? kNoNumberLow : kNoNumberHigh;
  }
  if (i == line.size()) return kNoNumberHigh;  // digits not ended by a byte
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t integerValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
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
    i = end - 1;
  }
  return result;
}

std::string fillTemplate(std::string_view tmpl, std::string_view arg) {
  std::size_t at = tmpl.find("%@");
  if (at == std::string_view::npos) return std::string(tmpl);
  std::string out;
  out.reserve(tmpl.size() + arg.size());
  out.append(tmpl.substr(0, at)).append(arg).append(tmpl.substr(at + 2));
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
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
  out.reserve(bytes.size() * 2);
  for (char c : bytes) appendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string decodeArgument(std::string_view bytes) {
  return isValidUtf8(bytes) ? std::string(bytes) : latin1ToUtf8(bytes);
}

std::optional<std::string> cleanUpJapaneseText(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  constexpr char32_t kVoiced = 0x3099, kSemiVoiced = 0x309A;
  struct Voicing {
    char32_t letter, voiced;
  };
  // Letters whose voiced form is not the next code point.
  static constexpr Voicing kIrregularVoicing[] = {
      {0x3046, 0x3094}, {0x30A6, 0x30F4}, {0x30EF, 0x30F7},
      {0x30F0, 0x30F8}, {0x30F1, 0x30F9}, {0x30F2, 0x30FA},
  };
  std::vector<char32_t> in = codePoints(utf8);
  std::vector<char32_t> out;
  out.reserve(in.size());
  out.push_back(in[0]);
  for (std::size_t i = 1; i < in.size(); ++i) {
    char32_t n = in[i];
    char32_t& w = out.back();
    if (n == kVoiced) {
      char32_t composed = w + 1;
      for (const Voicing& v : kIrregularVoicing) {
        if (v.letter == w) composed = v.voiced;
      }
      w = composed;
    } else if (n == kSemiVoiced && w != 0x31F7) {
      w = w + 2;
    } else {
      out.push_back(n);
    }
  }
  std::string result;
  result.reserve(utf8.size());
  for (char32_t cp : out) appendUtf8(result, cp);
  return result;
}

}  // namespace velfilter
