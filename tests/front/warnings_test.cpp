// Options whose values the filter cannot use: one WARNING line each on
// standard error, naming the option and never its value; the job prints.
#include <gtest/gtest.h>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::runVelfilter;

const std::string kJob =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
    "%%BeginSetup\n%%EndSetup\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%EOF\n";

TEST(Warnings, OneLinePerIgnoredOptionWithoutItsValue) {
  const std::string options =
      "VrCoverModeValue=zzCoverzz VrPageinsertState=On VrPageinsertNums=x,,9 "
      "VRCollate=CustomBox BoxNumberValue=Custom.zzBoxzz BoxPasswordValue=Custom.zzSecret\\ pwzz";
  auto r = runVelfilter({"1", "u", "t", "1", options}, kJob);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("%%Page: 2 2"), std::string::npos);
  EXPECT_EQ(r.err,
            "WARNING: VrCoverModeValue: value not understood, ignored\n"
            "WARNING: VrPageinsertNums: value not understood, ignored\n"
            "WARNING: BoxNumberValue: value not understood, ignored\n");
  EXPECT_EQ(r.err.find("zz"), std::string::npos);
  // The password still reaches the job, where it belongs.
  EXPECT_NE(r.out.find("zzSecret pwzz"), std::string::npos);
}

TEST(Warnings, IgnoredValueChangesNothingAndGoodValuesAreQuiet) {
  auto plain = runVelfilter({"1", "u", "t", "1", ""}, kJob);
  auto nonsense = runVelfilter({"1", "u", "t", "1", "VrCoverModeValue=abc"}, kJob);
  EXPECT_EQ(nonsense.exitCode, 0);
  EXPECT_EQ(nonsense.out, plain.out);
  EXPECT_EQ(nonsense.err, "WARNING: VrCoverModeValue: value not understood, ignored\n");

  auto good = runVelfilter({"1", "u", "t", "1",
                            "VrCoverModeValue=9 VrPageinsertState=On VrPageinsertNums=Custom.2 "
                            "VRCollate=CustomBox BoxNumberValue=Custom.12 BoxPasswordValue=Custom.x"},
                           kJob);
  EXPECT_EQ(good.exitCode, 0);
  EXPECT_EQ(good.err, "");
}

// The watermark's look options are checked the same way, after the others.
TEST(Warnings, WatermarkOptions) {
  auto r = runVelfilter({"1", "u", "t", "1",
                         "VrCoverModeValue=zz VrWatermarkState=On VrWatermarkText=DRAFT "
                         "VrWatermarkSize=zz VrWatermarkAngle=45 VrWatermarkColor=zzPinkzz"},
                        kJob);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err,
            "WARNING: VrCoverModeValue: value not understood, ignored\n"
            "WARNING: VrWatermarkSize: value not understood, ignored\n"
            "WARNING: VrWatermarkColor: value not understood, ignored\n");
  auto good = runVelfilter({"1", "u", "t", "1",
                            "VrWatermarkState=On VrWatermarkText=Custom.DRAFT VrWatermarkSize=60 "
                            "VrWatermarkStyle=Outline VrWatermarkColor=Red"},
                           kJob);
  EXPECT_EQ(good.err, "");
}

}  // namespace
}  // namespace velfilter
