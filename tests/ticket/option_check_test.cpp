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

}  // namespace
}  // namespace velfilter
