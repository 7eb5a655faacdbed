/*
 * Tests how print-ticket settings become watermark options and then PostScript definitions. read
 * loads the given name/value pairs into a TicketVariables and passes it to readWatermarkOptions.
 * watermarkSettings then writes the /WM… def lines, which the tests compare in full or search for
 * a single line. The tests check that accepted values come out as written, that rejected values
 * keep their default and are listed in ignored, and that the text is escaped and cut to its byte
 * limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/watermark_options.h"

namespace velfilter {
namespace {

// One ticket option, named by its ticket key, with the raw string the ticket would carry.
struct Setting {
  std::string_view name;
  std::string value;
};

WatermarkOptions read(const std::vector<Setting>& settings) {
  TicketVariables ticket;
  // Each value is written through the slot that find returns for its name, so options that are not
  // listed stay unset.
  for (const Setting& s : settings) *ticket.find(s.name) = s.value;
  return readWatermarkOptions(ticket);
}

// The definitions for DRAFT with every default.
const std::string kDefaults =
    "/WMTEXT (DRAFT) def\n/WMFONT /Helvetica-Bold def\n/WMCOLOR {0.6 0.6 0.6} def\n"
    "/WMTYPE 0 def\n/WMANGLE 45 def\n/WMSIZE 72 def\n/WMTRANSPARENT false def\n/WMFLAG 1 def\n";

TEST(WatermarkOptions, NoTextNoDefinitions) {
  EXPECT_EQ(watermarkSettings(read({})), "");
  // Size and colour without any text still write nothing: the text alone decides whether any
  // definitions appear.
  EXPECT_EQ(watermarkSettings(read({{ticket::kWatermarkSize, "50"}, {ticket::kWatermarkColor, "Red"}})),
            "");
  // Text alone fills every other definition from its default.
  EXPECT_EQ(watermarkSettings(read({{ticket::kWatermarkText, "DRAFT"}})), kDefaults);
}

TEST(WatermarkOptions, EveryChoice) {
  const std::vector<Setting> all = {
      {ticket::kWatermarkText, "Copy 2"},     {ticket::kWatermarkSize, "36.5"},
      {ticket::kWatermarkAngle, "-30"},       {ticket::kWatermarkStyle, "Outline"},
      {ticket::kWatermarkLayout, "Repeat"},   {ticket::kWatermarkTransparent, "On"},
      {ticket::kWatermarkColor, "Blue"},      {ticket::kWatermarkFont, "Times-Roman"},
  };
  WatermarkOptions options = read(all);
  // Blue becomes {0 0 1}, Outline becomes WMTYPE 1, Repeat becomes WMFLAG 2, and On becomes true;
  // size and angle are copied as written.
  EXPECT_EQ(watermarkSettings(options),
            "/WMTEXT (Copy 2) def\n/WMFONT /Times-Roman def\n/WMCOLOR {0 0 1} def\n"
            "/WMTYPE 1 def\n/WMANGLE -30 def\n/WMSIZE 36.5 def\n/WMTRANSPARENT true def\n"
            "/WMFLAG 2 def\n");
  // All eight values are accepted, so nothing is listed as ignored.
  EXPECT_TRUE(options.ignored.empty());

  struct Case {
    std::string_view name;
    std::string value;
    std::string line;  // the definition it gives with the text DRAFT
  };
  // Sizes from 0.5 to 1000 and angles from -360 to 360 are accepted. A leading plus sign and extra
  // zeros are dropped, so +144 gives 144 and 072.50 gives 72.5, and long fractions are written
  // digit by digit.
  const Case kCases[] = {
      {ticket::kWatermarkColor, "Red", "/WMCOLOR {1 0 0} def\n"},
      {ticket::kWatermarkColor, "Black", "/WMCOLOR {0 0 0} def\n"},
      {ticket::kWatermarkColor, "Gray", "/WMCOLOR {0.6 0.6 0.6} def\n"},
      {ticket::kWatermarkFont, "Courier", "/WMFONT /Courier def\n"},
      {ticket::kWatermarkFont, "Times-Bold", "/WMFONT /Times-Bold def\n"},
      {ticket::kWatermarkStyle, "Filled", "/WMTYPE 0 def\n"},
      {ticket::kWatermarkLayout, "Center", "/WMFLAG 1 def\n"},
      {ticket::kWatermarkTransparent, "Off", "/WMTRANSPARENT false def\n"},
      {ticket::kWatermarkSize, "+144", "/WMSIZE 144 def\n"},
      {ticket::kWatermarkSize, "0.5", "/WMSIZE 0.5 def\n"},
      {ticket::kWatermarkSize, "1000", "/WMSIZE 1000 def\n"},
      {ticket::kWatermarkSize, "072.50", "/WMSIZE 72.5 def\n"},
      // Written in full, however many digits its plain form takes.
      {ticket::kWatermarkSize, "0." + std::string(62, '0') + "1",
       "/WMSIZE 0." + std::string(62, '0') + "1 def\n"},
      {ticket::kWatermarkAngle, "-0." + std::string(300, '0') + "25",
       "/WMANGLE -0." + std::string(300, '0') + "25 def\n"},
      {ticket::kWatermarkAngle, "0", "/WMANGLE 0 def\n"},
      {ticket::kWatermarkAngle, "-360", "/WMANGLE -360 def\n"},
      {ticket::kWatermarkAngle, "360", "/WMANGLE 360 def\n"},
  };
  for (const Case& c : kCases) {
    WatermarkOptions o = read({{ticket::kWatermarkText, "DRAFT"}, {c.name, c.value}});
    // Only the one expected line is searched for, because every other definition keeps its
    // default.
    EXPECT_NE(watermarkSettings(o).find(c.line), std::string::npos) << c.name << "=" << c.value;
    EXPECT_TRUE(o.ignored.empty()) << c.name << "=" << c.value;
  }
}

// A value that is no choice, or no plain number in range, leaves the
// default and names the option as ignored.
TEST(WatermarkOptions, NonsenseFallsBackToTheDefault) {
  struct Case {
    std::string_view name;
    std::string value;
  };
  // Rejected cases include zero, negative or too large sizes, exponents, units, a leading blank,
  // radix notation, a point with no digit on one side, nan and inf, and values that would add
  // PostScript after def. Choices must match exactly, so "outline" and "true" fail.
  const Case kCases[] = {
      {ticket::kWatermarkSize, "0"},       {ticket::kWatermarkSize, "-12"},
      {ticket::kWatermarkSize, "1000.5"},  {ticket::kWatermarkSize, "1e2"},
      {ticket::kWatermarkSize, "72pt"},    {ticket::kWatermarkSize, " 72"},
      {ticket::kWatermarkSize, "16#48"},   {ticket::kWatermarkSize, ".5"},
      {ticket::kWatermarkSize, "5."},      {ticket::kWatermarkSize, "nan"},
      {ticket::kWatermarkSize, "72 def /WMFLAG 0"},
      {ticket::kWatermarkAngle, "361"},    {ticket::kWatermarkAngle, "-400"},
      {ticket::kWatermarkAngle, "--5"},    {ticket::kWatermarkAngle, "inf"},
      {ticket::kWatermarkStyle, "outline"}, {ticket::kWatermarkLayout, "Tile"},
      {ticket::kWatermarkTransparent, "true"}, {ticket::kWatermarkColor, "Green"},
      {ticket::kWatermarkColor, "1 0 0"},  {ticket::kWatermarkFont, "Arial"},
      {ticket::kWatermarkFont, "Helvetica-Bold def /x"},
  };
  for (const Case& c : kCases) {
    WatermarkOptions o = read({{ticket::kWatermarkText, "DRAFT"}, {c.name, c.value}});
    // The whole output must equal kDefaults, so a bad value changes no other line.
    EXPECT_EQ(watermarkSettings(o), kDefaults) << c.name << "=" << c.value;
    EXPECT_EQ(o.ignored, std::vector<std::string_view>{c.name}) << c.name << "=" << c.value;
  }
  // Several at once, in the order the options are read.
  WatermarkOptions o = read({{ticket::kWatermarkFont, "Zapf"}, {ticket::kWatermarkSize, "big"}});
  // The font was given first, yet the size is listed first, and both are recorded even though no
  // text was set.
  EXPECT_EQ(o.ignored, (std::vector<std::string_view>{ticket::kWatermarkSize, ticket::kWatermarkFont}));
}

TEST(WatermarkOptions, TextIsAnEscapedStringCutToItsLimit) {
  struct Case {
    std::string text;
    std::string literal;
  };
  // Parentheses and backslashes get a backslash, and control bytes become three-digit octal
  // escapes, so newline gives \012 and ESC gives \033. UTF-8 bytes pass through unchanged.
  const Case kCases[] = {
      {"a(b)c", "(a\\(b\\)c)"},
      {"\\back\\slash\\", "(\\\\back\\\\slash\\\\)"},
      {"x\n%%EOF\r", "(x\\012%%EOF\\015)"},
      {"\x1b%-12345X@PJL ENTER LANGUAGE=PCL", "(\\033%-12345X@PJL ENTER LANGUAGE=PCL)"},
      {") def /WMSIZE 0 def (", "(\\) def /WMSIZE 0 def \\()"},
      {"Entw\xc3\xbcrf", "(Entw\xc3\xbcrf)"},
  };
  for (const Case& c : kCases) {
    std::string settings = watermarkSettings(read({{ticket::kWatermarkText, c.text}}));
    // Only the first line, the /WMTEXT definition, is compared.
    EXPECT_EQ(settings.substr(0, settings.find('\n') + 1), "/WMTEXT " + c.literal + " def\n") << c.text;
  }
  // 254 letters and a two-byte character: the character does not fit whole.
  std::string longText(254, 'x');
  // The limit is 255 bytes. The 254 letters plus the two-byte ü would make 256, so the character
  // is dropped whole rather than split, leaving 254 bytes.
  EXPECT_EQ(read({{ticket::kWatermarkText, longText + "\xc3\xbc"}}).text, longText);
  // A text of 70000 bytes is cut to the first 255.
  EXPECT_EQ(read({{ticket::kWatermarkText, std::string(70000, 'y')}}).text, std::string(255, 'y'));
}

}  // namespace
}  // namespace velfilter
