/*
 * Each function copies the text and rewrites only the bytes its context could misread; every other
 * byte passes through in place.
 */
#include "support/escaping.h"

namespace velfilter {

namespace {

bool isControl(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

}  // namespace

std::string pjlQuotedValue(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // A double quote would close the PJL value early; a single quote keeps the text readable.
    if (c == '"') c = '\'';
    else if (isControl(c)) c = ' ';
  }
  return out;
}

std::string dscCommentText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (isControl(c)) c = ' ';
  }
  return out;
}

std::string postscriptStringBody(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '(' || c == ')') {
      out.push_back('\\');
      out.push_back(c);
    } else if (isControl(c)) {
      unsigned char b = static_cast<unsigned char>(c);
      out.push_back('\\');
      // The byte's three octal digits, highest first: 0x0A (10) becomes \012.
      out.push_back(static_cast<char>('0' + ((b >> 6) & 7)));
      out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
      out.push_back(static_cast<char>('0' + (b & 7)));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace velfilter
