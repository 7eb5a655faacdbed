/*
 * Tests the fixed table of ticket variables, the lookup of option codes, the normalising of text
 * options and the parser that splits the spooler's option string into tokens. Each parse test
 * fills a fresh TicketVariables through parseAndRecordInside and then compares every variable in
 * kTicketVariableNames, not just the ones expected to change. The token helpers are exercised on
 * their own with short worked strings.
 */
#include <gtest/gtest.h>

#include "ticket/print_ticket_parser.h"
#include "ticket/ticket_variables.h"

namespace velfilter {
namespace {

// Every listed name has a slot that starts empty. Other names, including a lowercase variant of a
// listed one, have no slot, and value() returns an empty string for them, so nothing can add
// variables.
TEST(TicketVariables, StartEmptyAndNeverGrow) {
  TicketVariables vars;
  for (std::string_view name : kTicketVariableNames) {
    ASSERT_NE(vars.find(name), nullptr) << name;
    EXPECT_TRUE(vars.find(name)->empty());
  }
  EXPECT_EQ(vars.find("copies"), nullptr);
  EXPECT_EQ(vars.find("jobnamevalue"), nullptr);
  EXPECT_EQ(vars.value("copies"), "");
}

TEST(TicketVariables, OptionCodes) {
  struct Case {
    std::string_view name;
    std::int32_t code;
  };
  // Matching is exact and case-sensitive: "customBox", "Box" and the empty name all give 0, the
  // same code as "PrnDef".
  const Case kCases[] = {
      {"PrnDef", 0}, {"On", 1}, {"None", 2}, {"QuickCopy", 3}, {"ProofHold", 4},
      {"JobStorage", 5}, {"PrivatePrint", 6}, {"CustomBox", 7}, {"Default", 8},
      {"customBox", 0}, {"", 0}, {"Box", 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(optionCode(c.name), c.code) << c.name;
}

TEST(TicketVariables, TextOptionsAsTheSpoolerSendsThem) {
  struct Case {
    std::string_view name;
    std::string_view sent;
    std::string_view read;
  };
  const Case kCases[] = {
      {ticket::kAccessCodeValue, "Custom.1234", "1234"},
      {ticket::kAccessCodeValue, "None", ""},
      {ticket::kAccessCodeValue, "4711", "4711"},
      {ticket::kBoxPasswordValue, "Custom.None", "None"},  // typed, so taken as typed
      {ticket::kBoxPasswordValue, "Custom.", ""},
      {ticket::kBoxNumberValue, "Custom.12", "12"},
      {ticket::kManagementCodeValue, "None", ""},
      {ticket::kPageinsertNums, "Custom.2,5", "2,5"},
      {ticket::kPageinsertNums, "2\\ 5", "2\\ 5"},  // the list reads its own separators
      {ticket::kBoxPasswordValue, "Custom.a\\ b\\\\c", "a b\\c"},
      {ticket::kAccessCodeValue, "12\\", "12"},
      {ticket::kJobNameValue, "Custom.report", "Custom.report"},  // not a text option
      {ticket::kCollate, "None", "None"},
      {ticket::kWatermarkText, "Custom.DRAFT\\ COPY", "DRAFT COPY"},
      {ticket::kWatermarkText, "None", ""},
      {ticket::kWatermarkSize, "Custom.36.5", "36.5"},
      {ticket::kWatermarkAngle, "Custom.-30", "-30"},
      {ticket::kWatermarkStyle, "Custom.Outline", "Custom.Outline"},  // a choice, not a field
  };
  for (const Case& c : kCases) {
    // Each row gets a fresh table, so one row's value cannot carry into the next; find is non-null
    // because every name used is listed.
    TicketVariables vars;
    *vars.find(c.name) = c.sent;
    normalizeTextOptions(&vars);
    EXPECT_EQ(vars.value(c.name), c.read) << c.name << "=" << c.sent;
  }
}

struct Recorded {
  std::string_view name;
  std::string_view value;
};

struct ParseCase {
  const char* options;
  std::vector<Recorded> recorded;  // every other variable stays empty
};

TEST(PrintTicketParser, WorkedExamples) {
  // The first occurrence that carries a value wins: "number-up=2 number-up=4" keeps 2. A bare or
  // empty "number-up" does not block a later one. A leading space records nothing, and unknown
  // names are dropped. Bytes that are not valid UTF-8 are re-encoded as Latin-1, so 0xE9 becomes
  // C3 A9.
  const ParseCase kCases[] = {
      {"JobNameValue=Report number-up=2", {{"JobNameValue", "Report"}, {"number-up", "2"}}},
      {"number-up=2 number-up=4", {{"number-up", "2"}}},
      {"number-up number-up=4", {{"number-up", "4"}}},
      {"number-up= number-up=4", {{"number-up", "4"}}},
      {"JobNameValue=My\\ Report", {{"JobNameValue", "My\\ Report"}}},
      {"JobNameValue=a=b\\c", {{"JobNameValue", "a=b\\c"}}},
      {"Job\\=NameValue=x", {}},
      {"number-up=2  InputSlot=Tray1", {{"number-up", "2"}, {"InputSlot", "Tray1"}}},
      {"number-up=2 ", {{"number-up", "2"}}},
      {" number-up=2", {}},
      {"", {}},
      {"copies=3 unknown=1 VRCollate=CustomBox", {{"VRCollate", "CustomBox"}}},
      {"JobNameValue=\"quoted\ttab\"", {{"JobNameValue", "\"quoted\ttab\""}}},
      {"JobNameValue=caf\xE9", {{"JobNameValue", "caf\xC3\xA9"}}},  // Latin-1 fallback
      {"BoxPasswordValue=\xFF\xFE number-up=2",
       {{"BoxPasswordValue", "\xC3\xBF\xC3\xBE"}, {"number-up", "2"}}},
  };
  for (const ParseCase& c : kCases) {
    TicketVariables vars;
    ASSERT_TRUE(PrintTicketParser::parseAndRecordInside(c.options, &vars));
    // Checking all variables catches a value landing in the wrong slot as well as a missing one.
    for (std::string_view name : kTicketVariableNames) {
      std::string_view expected;
      for (const Recorded& r : c.recorded) {
        if (r.name == name) expected = r.value;
      }
      EXPECT_EQ(vars.value(name), expected) << c.options << " / " << name;
    }
  }
}

TEST(PrintTicketParser, MissingArguments) {
  TicketVariables vars;
  // A null options string or a null table makes the call return false.
  EXPECT_FALSE(PrintTicketParser::parseAndRecordInside(nullptr, &vars));
  EXPECT_FALSE(PrintTicketParser::parseAndRecordInside("a=b", nullptr));
}

TEST(PrintTicketParser, Tokens) {
  using PrintTicketParser::nextTokenRangeFrom;
  EXPECT_EQ(nextTokenRangeFrom("a\\ b c", {0, 0}), (TokenRange{0, 4}));
  // A range that already runs past the string's two bytes comes back unchanged.
  EXPECT_EQ(nextTokenRangeFrom("ab", {0, 3}), (TokenRange{0, 3}));
  // The name stops at the first '=' that is not escaped, so "a\=b" keeps its backslash.
  EXPECT_EQ(PrintTicketParser::variableNameFromToken("a\\=b=c"), "a\\=b");
  // A token with no '=' or with an empty value has no value; a value keeps any later '=', so
  // "n=v=w" gives "v=w".
  EXPECT_EQ(PrintTicketParser::variableValueFromToken("name"), std::nullopt);
  EXPECT_EQ(PrintTicketParser::variableValueFromToken("name="), std::nullopt);
  EXPECT_EQ(PrintTicketParser::variableValueFromToken("n=v=w"), "v=w");
}

}  // namespace
}  // namespace velfilter
