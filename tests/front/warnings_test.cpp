// Options whose values the filter cannot use: one WARNING line each on
// standard error, naming the option and never its value; the job prints.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::runVelfilter;
using testing::TempDir;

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

// A five-page job on Plain paper, as pstops writes it with the PPD's covers
// on Thick, inserts on Recycled and interleaves on Colored. With padding,
// every page is longer than the 4096-byte blocks the page stream is read in.
std::string publishingJob(bool padded) {
  std::string job =
      "%!PS-Adobe-3.0\n%%Pages: 5\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n";
  for (const char* feature : {"MediaType Plain", "CoverMediaType Thick", "PageMediaType Recycled",
                              "TransMediaType Colored"}) {
    const std::string_view name(feature);
    const std::string_view medium = name.substr(name.find(' ') + 1);
    job += "[{\n%%BeginFeature: *" + std::string(name) + "\n<</MediaType (" + std::string(medium) +
           ")>> setpagedevice\n%%EndFeature\n} stopped cleartomark\n";
  }
  job += "%%EndSetup\n";
  for (const char* n : {"1", "2", "3", "4", "5"}) {
    job += std::string("%%Page: ") + n + " " + n + "\nuserdict /printed (" + n + ") put\n";
    if (padded) job += std::string(5000, '%') + "\n";
    job += "showpage\n";
  }
  return job + "%%Trailer\n%%EOF\n";
}

// Every printed side as "medium:page", "-" for a side no page of the job
// printed on, or the Ghostscript messages when it failed.
std::string sides(const std::string& printed, const TempDir& dir) {
  testing::writeFile(dir.file("job.prn"), printed);
  const std::string gs =
      "gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=nullpage -c 'userdict /printed (-) put << /EndPage "
      "{ exch pop dup 2 ne { currentpagedevice /MediaType get =only (:) print userdict /printed get "
      "=only ( ) print userdict /printed (-) put } if 2 ne } >> setpagedevice' -f '" +
      dir.file("job.prn") + "' > '" + dir.file("sides") + "' 2>&1";
  const int status = std::system(gs.c_str());
  std::string result = testing::readFile(dir.file("sides"));
  if (status != 0) return "gs failed: " + result;
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

// Options the print dialog keeps apart, given together: the job is
// converted as before, with a line that says what it gets instead. The sides
// show that the line tells the truth.
TEST(Warnings, OptionsNotCarriedOutAsAsked) {
  if (!testing::haveTool("gs")) GTEST_SKIP() << "gs missing";
  const std::string kNoInterleaves =
      "WARNING: VrTransparencyinterleavingValue: not printed with back covers or inserted sheets: the "
      "job gets no interleaves\n";
  const std::string kMixed = "WARNING: VrCoverModeValue: blank covers mixed with other covers: ";
  struct Case {
    const char* options;
    bool padded;
    std::string err;
    const char* sides;
  };
  const Case kCases[] = {
      {"VrCoverModeValue=9 VrTransparencyinterleavingValue=1", false, kNoInterleaves,
       "Thick:1 Plain:2 Plain:3 Plain:4 Thick:5"},
      {"VrPageinsertState=On VrPageinsertValue=0 VrPageinsertNums=3 VrTransparencyinterleavingValue=2",
       true, kNoInterleaves, "Plain:1 Plain:2 Recycled:- Plain:3 Plain:4 Plain:5"},
      // A front cover alone: the body pages get their interleaves, no warning.
      {"VrCoverModeValue=1 VrTransparencyinterleavingValue=1", false, "",
       "Thick:1 Plain:2 Colored:- Plain:3 Colored:- Plain:4 Colored:- Plain:5 Colored:-"},
      {"VrCoverModeValue=16 VrTransparencyinterleavingValue=1", false, "",
       "Thick:- Plain:1 Colored:- Plain:2 Colored:- Plain:3 Colored:- Plain:4 Colored:- Plain:5 Colored:-"},
      {"VrCoverModeValue=17", false, kMixed + "two blank front covers, then page 1 on cover paper\n",
       "Thick:- Thick:- Thick:1 Plain:2 Plain:3 Plain:4 Plain:5"},
      {"VrCoverModeValue=48", false, kMixed + "no blank back cover after the last page\n",
       "Thick:- Plain:1 Plain:2 Plain:3 Plain:4 Plain:5"},
      {"VrCoverModeValue=20", false, "", "Thick:- Plain:1 Plain:2 Plain:3 Plain:4 Thick:- Thick:5"},
      // The blank back cover after the last page depends on where the job's
      // blocks end.
      {"VrCoverModeValue=40", false,
       kMixed + "a blank cover sheet before the back cover's pages; no blank back cover after the "
                "last page when the trailer is in the same 4096-byte block of the job as the back "
                "cover's first page\n",
       "Thick:- Plain:1 Plain:2 Plain:3 Plain:4 Thick:- Thick:5"},
      {"VrCoverModeValue=40", true,
       kMixed + "a blank cover sheet before the back cover's pages; no blank back cover after the "
                "last page when the trailer is in the same 4096-byte block of the job as the back "
                "cover's first page\n",
       "Thick:- Plain:1 Plain:2 Plain:3 Plain:4 Thick:- Thick:5 Thick:-"},
  };
  TempDir dir;
  for (const Case& c : kCases) {
    auto r = runVelfilter({"1", "u", "t", "1", c.options}, publishingJob(c.padded));
    EXPECT_EQ(r.exitCode, 0) << c.options;
    EXPECT_EQ(r.err, c.err) << c.options;
    EXPECT_EQ(sides(r.out, dir), c.sides) << c.options << (c.padded ? ", long pages" : "");
  }
}

}  // namespace
}  // namespace velfilter
