// The vendor attributes' values, and the options they become for the
// printer description and the filter.
#include "app/job_options.h"

#include <gtest/gtest.h>

#include "app/print_job.h"
#include "ticket/ticket_variables.h"

namespace velfilter::app {
namespace {

TEST(VendorAttributes, SupportedValues) {
  // A text of 255 characters, the longest case here, must still be accepted for watermark-text.
  const std::string longest(255, 'x');
  struct Case {
    const char* name;
    const char* value;
    bool supported;
  } cases[] = {
      {"cover-mode", "first-and-last-page", true},
      {"cover-mode", "9", false},               // the PPD's code is no keyword
      {"cover-mode", "First-Page", false},      // keywords are compared exactly
      {"insert-media-type", "transparency", false},  // inserts take cover paper only
      {"interleave-media-type", "stationery-colored", true},
      {"box-number", "9999", true},
      {"box-number", "10000", false},
      {"box-number", "12a", false},
      {"watermark-angle", "-360", true},
      {"watermark-size", "0", false},
      {"access-code", "12345678", true},
      {"access-code", "123456789", false},      // eight octets at most
      {"watermark-text", "a\nb", false},        // a line end would end the feature line
      {"watermark-text", longest.c_str(), true},
  };
  // Each case looks its attribute up by name, then checks the value against that attribute's own
  // rule. insert-media-type refusing transparency shows that the allowed media differ from one
  // attribute to another.
  for (const Case& c : cases) {
    const VendorAttribute* attribute = findVendorAttribute(c.name);
    // ASSERT ends the test at an unknown name, before the null pointer would be dereferenced
    // below.
    ASSERT_NE(attribute, nullptr) << c.name;
    EXPECT_EQ(isSupportedValue(*attribute, c.value), c.supported) << c.name << "=" << c.value;
  }
}

TEST(VendorAttributes, EveryDefaultIsSupportedAndSecretsHaveNone) {
  for (const VendorAttribute& attribute : vendorAttributes()) {
    // Every attribute's own default must pass the same check a client's value does.
    EXPECT_TRUE(isSupportedValue(attribute, attribute.defaultValue)) << attribute.name;
    // Secret attributes may carry no default at all.
    if (attribute.secret) {
      EXPECT_EQ(attribute.defaultValue, "") << attribute.name;
    }
  }
  EXPECT_LE(vendorAttributes().size(), 32u);  // PAPPL's limit of vendor attributes
}

TEST(PrinterOptions, StandardAndVendorValuesBecomeTheSpoolersOptions) {
  JobRequest request;
  request.mediaSize = "na_letter_8.5x11in";
  request.mediaSource = "by-pass-tray";
  request.mediaType = "stationery-heavyweight";
  request.sides = "two-sided-short-edge";
  // box-number is given twice, 12 then 0, yet only Custom.12 is expected. The empty access-code
  // yields no option.
  request.vendor = {{"cover-mode", "first-and-last-page"}, {"box-number", "12"}, {"box-number", "0"},
                    {"insert-pages", "3,5"},           {"access-code", ""},     {"storage-mode", "user-box"}};
  // Standard attributes come first, as PPD names (Letter, BypassTray, Thick, DuplexTumble), then
  // vendor ones. Free values take a Custom. prefix. insert-pages also sets VrPageinsertState On,
  // and storage-mode user-box becomes VRCollate CustomBox.
  const std::vector<Option> expected = {
      {"PageSize", "Letter"},        {"InputSlot", "BypassTray"},         {"MediaType", "Thick"},
      {"Duplex", "DuplexTumble"},    {"VrCoverModeValue", "9"},           {"BoxNumberValue", "Custom.12"},
      {"VrPageinsertNums", "Custom.3,5"}, {"VrPageinsertState", "On"},    {"VRCollate", "CustomBox"},
  };
  EXPECT_EQ(printerOptions(request), expected);
}

TEST(PrinterOptions, EncodedAsTheSpoolerEscapesThem) {
  // Spaces, backslashes, double quotes and single quotes each gain a backslash. Options are
  // written as name=value and joined by single spaces.
  EXPECT_EQ(encodeOptions({{"BoxPasswordValue", "Custom.a b\\c\"d'"}, {"InputSlot", "Tray1"}}),
            "BoxPasswordValue=Custom.a\\ b\\\\c\\\"d\\' InputSlot=Tray1");
}

TEST(Ticket, ReadAsTheFilterReadsTheSpoolersOptions) {
  JobRequest request;
  request.vendor = {{"box-password", "a b\\c"}, {"watermark-text", "DO NOT COPY"}};
  // The ticket gets back the plain values, so whatever printerOptions adds around a value is
  // undone. It also carries the owner and job name passed here.
  const TicketVariables ticket = makeTicket(printerOptions(request), "alice", "report");
  EXPECT_EQ(ticket.value(ticket::kBoxPasswordValue), "a b\\c");
  EXPECT_EQ(ticket.value(ticket::kWatermarkText), "DO NOT COPY");
  EXPECT_EQ(ticket.value(ticket::kJobOwner), "alice");
  EXPECT_EQ(ticket.value(ticket::kJobNameValue), "report");
}

TEST(UnsupportedAttributes, OutOfRangeAndWhatTheFilterWouldNotUse) {
  JobRequest request;
  request.vendor = {{"cover-mode", "first-page"}, {"insert-pages", "5,3"}, {"management-code", "ok"},
                    {"watermark-size", "2000"}};
  // cover-mode first-page and the text management-code pass. 5,3 is refused while 3,5,8 below
  // passes, and 2000 is refused. The result does not follow the request's order.
  EXPECT_EQ(unsupportedAttributes(request), (std::vector<std::string>{"watermark-size", "insert-pages"}));
  request.vendor = {{"insert-pages", "3,5,8"}, {"watermark", "on"}, {"watermark-text", "x"}};
  EXPECT_TRUE(unsupportedAttributes(request).empty());
}

}  // namespace
}  // namespace velfilter::app
