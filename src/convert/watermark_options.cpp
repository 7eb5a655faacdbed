#include "convert/watermark_options.h"

#include <charconv>
#include <cstddef>
#include <optional>

#include "support/escaping.h"

namespace velfilter {

namespace {

struct Choice {
  std::string_view name;
  std::string_view postscript;
};

// The first row of each table is the default.
constexpr Choice kColors[] = {
    {"Gray", "0.6 0.6 0.6"}, {"Black", "0 0 0"}, {"Red", "1 0 0"}, {"Blue", "0 0 1"},
};
// Fonts the PPD says every printer has.
constexpr Choice kFonts[] = {
    {"Helvetica-Bold", "Helvetica-Bold"}, {"Helvetica", "Helvetica"},
    {"Times-Bold", "Times-Bold"},         {"Times-Roman", "Times-Roman"},
    {"Courier-Bold", "Courier-Bold"},     {"Courier", "Courier"},
};
constexpr Choice kStyles[] = {{"Filled", "0"}, {"Outline", "1"}};
constexpr Choice kLayouts[] = {{"Center", "1"}, {"Repeat", "2"}};
constexpr Choice kTransparency[] = {{"Off", "false"}, {"On", "true"}};

struct NumberRange {
  double low;   // excluded when lowOpen
  bool lowOpen;
  double high;
};
constexpr NumberRange kSizeRange = {0, true, 1000};
constexpr NumberRange kAngleRange = {-360, false, 360};

/// The row whose name is value; the first row for no value. Records the
/// option as ignored when the value names no row.
template <std::size_t N>
const Choice& choose(const Choice (&table)[N], const TicketVariables& ticket, std::string_view option,
                     std::vector<std::string_view>* ignored) {
  const std::string& value = ticket.value(option);
  for (const Choice& row : table) {
    if (row.name == value) return row;
  }
  if (!value.empty()) ignored->push_back(option);
  return table[0];
}

/// A plain decimal number: an optional sign, digits, and optionally a point
/// with at least one digit after it. No exponent, no blanks, no hex: only
/// what reads the same in PostScript and here.
std::optional<double> plainDecimal(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  if (digits == 0) return std::nullopt;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t fraction = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++fraction;
    if (fraction == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  if (text[0] == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double number(const TicketVariables& ticket, std::string_view option, NumberRange range,
              double fallback, std::vector<std::string_view>* ignored) {
  const std::string& value = ticket.value(option);
  if (value.empty()) return fallback;
  std::optional<double> parsed = plainDecimal(value);
  if (parsed && (range.lowOpen ? *parsed > range.low : *parsed >= range.low) &&
      *parsed <= range.high) {
    return *parsed;
  }
  ignored->push_back(option);
  return fallback;
}

/// Cuts text to at most limit bytes without splitting a UTF-8 sequence.
std::string cutText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

/// The shortest plain decimal form that reads back as value, however small
/// or large: the buffer holds any double's (at most 326 characters, for the
/// smallest subnormal).
std::string postscriptNumber(double value) {
  char digits[400];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(digits, end);
}

}  // namespace

WatermarkOptions readWatermarkOptions(const TicketVariables& ticket) {
  WatermarkOptions options;
  options.text = cutText(ticket.value(ticket::kWatermarkText), kMaxWatermarkText);
  options.size = number(ticket, ticket::kWatermarkSize, kSizeRange, options.size, &options.ignored);
  options.angle = number(ticket, ticket::kWatermarkAngle, kAngleRange, options.angle, &options.ignored);
  options.type = choose(kStyles, ticket, ticket::kWatermarkStyle, &options.ignored).postscript;
  options.flag = choose(kLayouts, ticket, ticket::kWatermarkLayout, &options.ignored).postscript;
  options.transparent =
      choose(kTransparency, ticket, ticket::kWatermarkTransparent, &options.ignored).postscript;
  options.color = choose(kColors, ticket, ticket::kWatermarkColor, &options.ignored).postscript;
  options.font = choose(kFonts, ticket, ticket::kWatermarkFont, &options.ignored).postscript;
  return options;
}

std::string watermarkSettings(const WatermarkOptions& options) {
  if (options.text.empty()) return {};
  std::string text = "/WMTEXT (" + postscriptStringBody(options.text) + ") def\n";
  text += "/WMFONT /" + std::string(options.font) + " def\n";
  text += "/WMCOLOR {" + std::string(options.color) + "} def\n";
  text += "/WMTYPE " + std::string(options.type) + " def\n";
  text += "/WMANGLE " + postscriptNumber(options.angle) + " def\n";
  text += "/WMSIZE " + postscriptNumber(options.size) + " def\n";
  text += "/WMTRANSPARENT " + std::string(options.transparent) + " def\n";
  text += "/WMFLAG " + std::string(options.flag) + " def\n";
  return text;
}

}  // namespace velfilter
