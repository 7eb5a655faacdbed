// readJobSettings: the job's settings read from the options, once.
#include <gtest/gtest.h>

#include "convert/job_settings.h"
#include "ticket/print_ticket_parser.h"

namespace velfilter {
namespace {

// The job's settings as the options string sets them.
JobSettings load(const char* options, std::int32_t minorVersion = 0) {
  TicketVariables ticket;
  PrintTicketParser::parseAndRecordInside(options, &ticket);
  // Only the minor part of SystemVersion comes from the caller; the other two parts are always 0
  // here.
  return readJobSettings(ticket, SystemVersion{0, minorVersion, 0});
}

TEST(LoadJobInfo, SettingsFromTheTicket) {
  // One options string sets every switch the job settings read, so each field below can be checked
  // against its own key.
  auto l = load(
      "VrWatermarkState=On VrCoverModeValue=5 VrCovermodeRadioButtonState=2 "
      "VrTransparencyinterleavingValue=1 VrPageinsertState=On VrPageinsertValue=3 "
      "VrPageinsertNums=2,5 com.apple.print.PrintSettings.PMDuplexing..n.=2 "
      "InputSlot=Tray2 VRCollate=CustomBox AccessCodeValue=99 ManagementCodeValue=M1");
  const JobSettings& c = l;
  EXPECT_TRUE(c.watermarkOn());
  EXPECT_EQ(c.covermodeCode, 5);
  EXPECT_EQ(c.covermodeButtonState, 2);
  EXPECT_EQ(c.transparencyinterleavingCode, 1);
  EXPECT_EQ(c.pageinsertCode, 3);
  // The insert code comes from VrPageinsertValue, while the page list comes from VrPageinsertNums
  // and is kept as its raw text.
  EXPECT_EQ(c.pageinsertValue, "2,5");
  EXPECT_EQ(c.duplexNum, 2);
  EXPECT_EQ(c.inputSlot, "Tray2");
  // VRCollate=CustomBox gives the storage mode kCustomBoxCode.
  EXPECT_EQ(c.jobInfo.storageModeCode, kCustomBoxCode);
  EXPECT_TRUE(c.jobInfo.accessCodeFound);
  EXPECT_TRUE(c.jobInfo.managementCodeFound);
}

// The box number is decided here once: a value the option check warns about
// (no leading number, negative, beyond 32 bits) is no box.
TEST(LoadJobInfo, BoxNumber) {
  struct Case {
    const char* options;
    std::optional<std::int32_t> box;
  };
  const Case kCases[] = {
      {"BoxNumberValue=12", 12},        {"BoxNumberValue=0", 0},
      {"BoxNumberValue=+7x", 7},        {"", std::nullopt},
      {"BoxNumberValue=-5", std::nullopt}, {"BoxNumberValue=abc", std::nullopt},
      {"BoxNumberValue=99999999999", std::nullopt},
  };
  // "+7x" gives 7 because a sign is accepted and text after the leading number is ignored, while
  // 99999999999 does not fit in 32 bits and gives no box.
  for (const Case& c : kCases) EXPECT_EQ(load(c.options).boxNumber, c.box) << c.options;
}

TEST(LoadJobInfo, SwitchesOff) {
  struct Case {
    const char* options;
    bool watermark;
    std::int32_t pageinsertCode;
    bool managementCode;
    std::int32_t storageModeCode;
  };
  // State values match only as "On", so "on" leaves the watermark and page insert off;
  // ManagementCodeValue=Default counts as absent but "default" does not; "customBox" gives storage
  // mode 0 while ProofHold gives 4.
  const Case kCases[] = {
      {"", false, -1, false, 0},
      {"VrWatermarkState=on VrPageinsertState=on VrPageinsertValue=2", false, -1, false, 0},
      {"VrPageinsertValue=2 VrPageinsertNums=3", false, -1, false, 0},
      {"ManagementCodeValue=Default VRCollate=customBox", false, -1, false, 0},
      {"ManagementCodeValue=default VRCollate=ProofHold", false, -1, true, 4},
  };
  for (const Case& c : kCases) {
    auto l = load(c.options);
    EXPECT_EQ(l.watermarkOn(), c.watermark) << c.options;
    EXPECT_EQ(l.pageinsertCode, c.pageinsertCode) << c.options;
    // No case sets VrPageinsertState to exactly "On", so no page list is kept even when
    // VrPageinsertValue or VrPageinsertNums is given.
    EXPECT_FALSE(l.pageinsertValue.has_value()) << c.options;
    EXPECT_EQ(l.jobInfo.managementCodeFound, c.managementCode) << c.options;
    EXPECT_EQ(l.jobInfo.storageModeCode, c.storageModeCode) << c.options;
  }
}

// A code outside what the setting knows, negative ones included, is off: a
// stray -1 must not turn on every cover bit.
TEST(LoadJobInfo, CodesOutOfRangeAreOff) {
  struct Case {
    const char* options;
    std::int32_t cover, interleave, insert;
  };
  // Cover codes run from 0 to 63, interleave codes from 0 to 2 and insert codes from 0 to 3; a
  // value outside its range becomes 0, or -1 for the insert code.
  const Case kCases[] = {
      {"VrCoverModeValue=63 VrTransparencyinterleavingValue=2 VrPageinsertValue=3", 63, 2, 3},
      {"VrCoverModeValue=0 VrTransparencyinterleavingValue=0 VrPageinsertValue=0", 0, 0, 0},
      {"VrCoverModeValue=-1 VrTransparencyinterleavingValue=-1 VrPageinsertValue=-1", 0, 0, -1},
      {"VrCoverModeValue=64 VrTransparencyinterleavingValue=3 VrPageinsertValue=4", 0, 0, -1},
      {"VrCoverModeValue=-2147483648 VrTransparencyinterleavingValue=99999999999 "
       "VrPageinsertValue=-7",
       0, 0, -1},
  };
  for (const Case& c : kCases) {
    // Page insert is switched on with a page list in every case, so only the range of its code
    // decides whether it stays on.
    auto l = load((std::string(c.options) + " VrPageinsertState=On VrPageinsertNums=2").c_str());
    EXPECT_EQ(l.covermodeCode, c.cover) << c.options;
    EXPECT_EQ(l.transparencyinterleavingCode, c.interleave) << c.options;
    EXPECT_EQ(l.pageinsertCode, c.insert) << c.options;
    EXPECT_EQ(l.pageinsertValue.has_value(), c.insert >= 0) << c.options;
    // In the all-zero case publishing is still requested, because an insert code of 0 is at least
    // 0.
    EXPECT_EQ(l.publishingRequested(), c.cover != 0 || c.interleave != 0 || c.insert >= 0)
        << c.options;
  }
}

}  // namespace
}  // namespace velfilter
