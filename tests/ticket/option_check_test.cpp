#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ticket/option_check.h"
#include "ticket/print_ticket_parser.h"
#include "ticket/ticket_variables.h"

namespace velfilter {
namespace {

// The options string as the spooler passes it, read and normalized as the
// front end does.
std::vector<std::string_view> ignoredIn(const char* options) {
  TicketVariables ticket;
  PrintTicketParser::parseAndRecordInside(options, &ticket);
  normalizeTextOptions(&ticket);
  return ignoredOptions(ticket);
}

TEST(OptionCheck, ValuesTheFilterUsesAreNotReported) {
  const char* const kCases[] = {
      "VrCoverModeValue=None VrCoverModeValue=1",
      "VrCoverModeValue=3", "VrCoverModeValue=12", "VrCoverModeValue=32", "VrCoverModeValue=63",
      "VrCoverModeValue=0",
      "VrWatermarkState=On VrCovermodeRadioButtonState=2 VrTransparencyinterleavingValue=None",
      "VrWatermarkState=Off VrCovermodeRadioButtonState=1 VrTransparencyinterleavingValue=2",
      "VrPageinsertState=On VrPageinsertValue=3 VrPageinsertNums=Custom.3,5,8",
      "VrPageinsertState=Off VrPageinsertValue=0 VrPageinsertNums=None",
      "VrPageinsertNums=2\\ 3\\ 4", "VrPageinsertNums=2\\\\3", "VrPageinsertNums=3,,5",
      // Both front cover bits: the first insert can go to page 3.
      "VrCoverModeValue=3 VrPageinsertNums=3",
      // What follows a number's digits is not read: the number is used.
      "VrPageinsertNums=3x,5 VrCoverModeValue=9x",
      "VRCollate=CustomBox BoxNumberValue=Custom.12 BoxPasswordValue=Custom.a\\ b",
      "VRCollate=PrnDef AccessCodeValue=Custom.x ManagementCodeValue=Default",
      "com.apple.print.PrintSettings.PMDuplexing..n.=3 number-up=4",
      "com.apple.print.PrintSettings.PMLayoutRows..n.=2 com.apple.print.PrintSettings.PMLayoutColumns..n.=3",
      // Free texts and the options the filter does not interpret.
      "JobNameValue=x ManagementCodeValue=?? InputSlot=Nowhere BoxNumberLength=x",
      "",
  };
  for (const char* options : kCases) EXPECT_TRUE(ignoredIn(options).empty()) << options;
}

TEST(OptionCheck, NonsenseValuesAreNamed) {
  struct Case {
    const char* options;
    std::vector<std::string_view> ignored;
  };
  const Case kCases[] = {
      {"VrCoverModeValue=abc", {"VrCoverModeValue"}},
      {"VrCoverModeValue=-1", {"VrCoverModeValue"}},
      {"VrCoverModeValue=64", {"VrCoverModeValue"}},
      {"VrCoverModeValue=99999999999", {"VrCoverModeValue"}},
      {"VrWatermarkState=on VrPageinsertState=yes", {"VrWatermarkState", "VrPageinsertState"}},
      {"VrCovermodeRadioButtonState=0", {"VrCovermodeRadioButtonState"}},
      {"VrTransparencyinterleavingValue=3", {"VrTransparencyinterleavingValue"}},
      {"VrTransparencyinterleavingValue=Blank", {"VrTransparencyinterleavingValue"}},
      {"VrPageinsertValue=4", {"VrPageinsertValue"}},
      {"VrPageinsertValue=-1", {"VrPageinsertValue"}},
      {"VrPageinsertNums=x,,9", {"VrPageinsertNums"}},
      {"VrPageinsertNums=Custom.1,5", {"VrPageinsertNums"}},   // no insert before page 1
      {"VrPageinsertNums=5,3", {"VrPageinsertNums"}},          // out of order
      {"VrPageinsertNums=3,3", {"VrPageinsertNums"}},
      {"VrPageinsertNums=Custom.,", {"VrPageinsertNums"}},     // no page at all
      {"VrCoverModeValue=3 VrPageinsertNums=2", {"VrPageinsertNums"}},
      {"BoxNumberValue=Custom.box", {"BoxNumberValue"}},
      {"BoxNumberValue=-5", {"BoxNumberValue"}},
      {"VRCollate=custombox", {"VRCollate"}},
      {"com.apple.print.PrintSettings.PMDuplexing..n.=LongEdge", {"com.apple.print.PrintSettings.PMDuplexing..n."}},
      {"number-up=two com.apple.print.PrintSettings.PMLayoutColumns..n.=x",
       {"number-up", "com.apple.print.PrintSettings.PMLayoutColumns..n."}},
      // Reported in the ticket's order, whatever the order of the options.
      {"VRCollate=x VrCoverModeValue=x VrPageinsertValue=x",
       {"VrCoverModeValue", "VrPageinsertValue", "VRCollate"}},
  };
  for (const Case& c : kCases) EXPECT_EQ(ignoredIn(c.options), c.ignored) << c.options;
}

// Each option understood but not carried out as asked, "name: text".
std::vector<std::string> notesIn(const char* options) {
  TicketVariables ticket;
  PrintTicketParser::parseAndRecordInside(options, &ticket);
  normalizeTextOptions(&ticket);
  std::vector<std::string> notes;
  for (const OptionNote& note : optionsNotAsAsked(ticket)) {
    notes.push_back(std::string(note.name) + ": " + note.text);
  }
  return notes;
}

TEST(OptionCheck, OptionsNotCarriedOutAsAsked) {
  const std::string kNoInterleaves =
      "VrTransparencyinterleavingValue: not printed with back covers or inserted sheets: the job gets "
      "no interleaves";
  const std::string kMixed = "VrCoverModeValue: blank covers mixed with other covers: ";
  const std::string kTwoBlankFronts = "two blank front covers, then page 1 on cover paper";
  const std::string kNoBlankBack = "no blank back cover after the last page";
  const std::string kBlankBeforeBack = "a blank cover sheet before the back cover's pages";
  const std::string kBackInLaterBlock =
      "no blank back cover after the last page when the trailer is in the same 4096-byte block of "
      "the job as the back cover's first page";
  struct Case {
    const char* options;
    std::vector<std::string> notes;
  };
  const Case kCases[] = {
      // Interleaves with back covers or inserts: none.
      {"VrTransparencyinterleavingValue=1 VrCoverModeValue=8", {kNoInterleaves}},
      {"VrTransparencyinterleavingValue=1 VrCoverModeValue=4", {kNoInterleaves}},
      {"VrTransparencyinterleavingValue=2 VrCoverModeValue=32", {kNoInterleaves}},
      {"VrTransparencyinterleavingValue=2 VrCoverModeValue=9x", {kNoInterleaves}},
      {"VrTransparencyinterleavingValue=1 VrCovermodeRadioButtonState=2 VrCoverModeValue=2", {kNoInterleaves}},
      {"VrTransparencyinterleavingValue=1 VrPageinsertState=On VrPageinsertValue=1 VrPageinsertNums=3",
       {kNoInterleaves}},
      // Inserts on without a kind or a page list are still on: the pass waits for them.
      {"VrTransparencyinterleavingValue=1 VrPageinsertState=On", {kNoInterleaves}},
      // A front cover alone ends before the body pages: they get interleaves.
      {"VrTransparencyinterleavingValue=1 VrCoverModeValue=1", {}},
      {"VrTransparencyinterleavingValue=2 VrCoverModeValue=3 VrCovermodeRadioButtonState=1", {}},
      {"VrTransparencyinterleavingValue=1 VrCoverModeValue=16", {}},
      {"VrTransparencyinterleavingValue=1 VrCoverModeValue=16 VrCovermodeRadioButtonState=2", {}},
      // Options that are off, or not understood, take nothing away.
      {"VrTransparencyinterleavingValue=1 VrCoverModeValue=None VrPageinsertState=Off VrPageinsertValue=1", {}},
      {"VrTransparencyinterleavingValue=1 VrCoverModeValue=64 VrPageinsertState=on", {}},
      {"VrTransparencyinterleavingValue=1 VrPageinsertState=On VrPageinsertValue=4", {}},
      {"VrTransparencyinterleavingValue=3 VrCoverModeValue=1", {}},
      {"VrTransparencyinterleavingValue=None VrCoverModeValue=1 VrPageinsertState=On", {}},
      // Blank covers with other bits: what the job gets instead of the sum.
      {"VrCoverModeValue=16", {}},
      {"VrCoverModeValue=32", {}},
      {"VrCoverModeValue=18", {kMixed + kTwoBlankFronts}},
      {"VrCoverModeValue=17", {kMixed + kTwoBlankFronts}},
      {"VrCoverModeValue=35", {kMixed + kTwoBlankFronts}},
      {"VrCoverModeValue=48", {kMixed + kNoBlankBack}},
      {"VrCoverModeValue=20", {}},  // 16 and 4, 8 or both add up
      {"VrCoverModeValue=24", {}},
      {"VrCoverModeValue=28", {}},
      {"VrCoverModeValue=36", {kMixed + kBackInLaterBlock}},
      {"VrCoverModeValue=40", {kMixed + kBlankBeforeBack + "; " + kBackInLaterBlock}},
      {"VrCoverModeValue=60", {kMixed + kNoBlankBack + "; " + kBlankBeforeBack}},
      {"VrCoverModeValue=63", {kMixed + kTwoBlankFronts + "; " + kNoBlankBack + "; " + kBlankBeforeBack}},
      // Both at once, in the ticket's order.
      {"VrTransparencyinterleavingValue=1 VrCoverModeValue=49", {kMixed + kTwoBlankFronts + "; " + kNoBlankBack,
                                                                  kNoInterleaves}},
  };
  for (const Case& c : kCases) EXPECT_EQ(notesIn(c.options), c.notes) << c.options;
}

}  // namespace
}  // namespace velfilter
