// Whole jobs through the built filter, checked from the first byte to the
// end of the prolog: the PJL job header with the names from the arguments,
// the user-box lines, the rewritten identity, and the watermark definitions
// and page-end hook.
#include <gtest/gtest.h>

#include "convert/watermark_procset.h"
#include "test_util.h"

namespace velfilter {
namespace {

using testing::runVelfilter;

// A minimal job whose title, owner and /Title the filter rewrites, with an ep definition in the
// prolog for the watermark hook to change.
constexpr std::string_view kJob =
    "%!PS-Adobe-3.0\n"
    "%%Title: original.ps\n"
    "%%For: someone\n"
    "%%EndComments\n"
    "/Title (original) def\n"
    "%%BeginProlog\n"
    "/ep {pgsave restore showpage} def\n"
    "%%EndProlog\n"
    "%%BeginSetup\n"
    "%%EndSetup\n"
    "%%Page: 1 1\n"
    "showpage\n"
    "%%EOF\n";

// Cuts the output after "%%EndProlog\n", twelve characters, or returns all of it when that line is
// missing, so the comparison shows the whole text.
std::string throughProlog(const std::string& out) {
  std::size_t end = out.find("%%EndProlog\n");
  return end == std::string::npos ? out : out.substr(0, end + 12);
}

// The title holds parentheses and double quotes: PJL values get single quotes, the DSC title keeps
// it as given, and the PostScript string escapes the parentheses; box 42 is padded to 0042.
TEST(HeaderE2e, CustomBoxJobWithAHostileTitle) {
  auto r = runVelfilter({"7", "alice", "Q(1) \"x\"", "1",
                         "VRCollate=CustomBox BoxNumberValue=42 BoxPasswordValue=s3"},
                        kJob);
  // The comparison below means nothing if the filter failed, so a nonzero exit ends the test.
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(throughProlog(r.out),
            "\x1B%-12345X@PJL JOB NAME=\"Q(1) 'x'\"\n"
            "@PJL COMMENT Filter Version 2.1.1522\n"
            "@PJL JOBNAME=\"Q(1) 'x'\"\n"
            "@PJL USERNAME=\"alice\"\n"
            "@PJL SET HOLD=VUSERBOX\n"
            "@PJL SET VUSERBOXID=\"0042\"\n"
            "@PJL SET VUSERBOXPASSWORD=\"s3\"\n"
            "@PJL ENTER LANGUAGE=POSTSCRIPT\n"
            "%!PS-Adobe-3.0\n"
            "%%Title: Q(1) \"x\"\n"
            "%%For: alice\n"
            "%%EndComments\n"
            "/Title(Q\\(1\\) \"x\")def\n"
            "%%BeginProlog\n"
            "/ep {pgsave restore showpage} def\n"
            "%%EndProlog\n");
}

TEST(HeaderE2e, WatermarkedJobGetsDefinitionsAndHook) {
  struct Case {
    const char* options;
    std::int32_t nup;
    const char* values;  // the user's, in the filter's own dictionary
  };
  // nup is the n-up the procset is built for: 2 from number-up, and 4 from two rows by two
  // columns; values is empty unless the options set watermark text or size, and then holds the
  // defaults followed by the user's settings.
  const Case kCases[] = {
      {"VrWatermarkState=On", 1, ""},
      {"VrWatermarkState=On number-up=2", 2, ""},
      {"VrWatermarkState=On com.apple.print.PrintSettings.PMLayoutRows..n.=2 "
       "com.apple.print.PrintSettings.PMLayoutColumns..n.=2",
       4, ""},
      {"VrWatermarkState=On VrWatermarkText=DRAFT VrWatermarkSize=0.5", 1,
       "VelfilterWatermarkDict begin\n/WMINTENSITY <55555555AAAAAAAA55555555AAAAAAAA> def\n"
       "/WMTEXT () def\n/WMFONT /Arial-BoldMT def\n/WMCOLOR {0 0 0} def\n/WMTYPE 0 def\n"
       "/WMANGLE 0 def\n/WMSIZE 0 def\n/WMTRANSPARENT false def\n/WMFLAG 1 def\n"
       "/WMTEXT (DRAFT) def\n/WMFONT /Helvetica-Bold def\n"
       "/WMCOLOR {0.6 0.6 0.6} def\n/WMTYPE 0 def\n/WMANGLE 45 def\n/WMSIZE 0.5 def\n"
       "/WMTRANSPARENT false def\n/WMFLAG 1 def\nend\n"},
  };
  for (const Case& c : kCases) {
    auto r = runVelfilter({"7", "bob", "memo", "1", c.options}, kJob);
    ASSERT_EQ(r.exitCode, 0) << c.options;
    std::string expected =
        "\x1B%-12345X@PJL JOB NAME=\"memo\"\n"
        "@PJL COMMENT Filter Version 2.1.1522\n"
        "@PJL JOBNAME=\"memo\"\n"
        "@PJL USERNAME=\"bob\"\n"
        "@PJL ENTER LANGUAGE=POSTSCRIPT\n"
        "%!PS-Adobe-3.0\n"
        "%%Title: memo\n"
        "%%For: bob\n"
        "%%EndComments\n"
        "/Title(memo)def\n";
    // Expected order: the defaults, the procset for this n-up, the user's values, then the prolog,
    // whose ep gains the page-mark call inside VelfilterWatermarkDict before showpage, with its
    // blanks compacted.
    expected += kWatermarkDefaults;
    expected += watermarkProcSet(c.nup);
    expected += c.values;
    expected +=
        "%%BeginProlog\n"
        "/ep{pgsave restore //VelfilterWatermarkDict begin VelfilterPageMark end showpage }def\n"
        "%%EndProlog\n";
    EXPECT_EQ(throughProlog(r.out), expected) << c.options;
  }
}

}  // namespace
}  // namespace velfilter
