// Raster documents through the running app: PWG and Apple raster, JPEG and
// PNG made by Ghostscript from real pages, sent with ipptool, printed as
// PostScript pages with covers, the watermark and the hold, and each side's
// paper checked in Ghostscript.
#include "app/app_fixture.h"

namespace velfilter::app::testing {
namespace {

TEST_F(PrinterApp, RasterDocumentsPrintWithCoversWatermarkAndHold) {
  const std::string source = pagesPostScript(3, "three");
  struct Case {
    const char* format;
    const char* device;  // Ghostscript's, with its settings
    int pages;
    const char* coverMode;
    std::vector<std::string> sides;
  } cases[] = {
      {"image/pwg-raster", "pwgraster", 3, "first-and-last-page", {"Thick", "Plain", "Thick"}},
      {"image/urf", "urf -dcupsBitsPerColor=8 -dcupsColorSpace=19", 3, "first-and-last-page", {"Thick", "Plain", "Thick"}},
      {"image/jpeg", "jpeg", 1, "blank-front", {"Thick", "Plain"}},
      {"image/png", "png16m", 1, "blank-front", {"Thick", "Plain"}},
  };
  int jobs = 0;
  for (const Case& c : cases) {
    const std::string document = dir_.file("document" + std::to_string(jobs));
    ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -r100 -sPAPERSIZE=a4 -sDEVICE=" + std::string(c.device) +
                           " -dLastPage=" + std::to_string(c.pages) + " -sOutputFile='" + document + "' '" + source +
                           "' > /dev/null 2>&1")
                              .c_str()),
              0)
        << c.format;
    std::string out;
    EXPECT_EQ(ipptool(printJob(c.format, {std::string("keyword cover-mode ") + c.coverMode, "keyword watermark on",
                                          "text watermark-text RASTERMARK", "keyword storage-mode private",
                                          "text access-code 4711"}),
                      &out, document),
              0)
        << out;
    const std::string all = listener_.waitForJobs(++jobs);
    const std::vector<std::string> printed = splitJobs(all);
    ASSERT_EQ(printed.size(), static_cast<std::size_t>(jobs)) << c.format << "\n" << this->jobs();
    const std::string& job = printed.back();
    const Sides s = printedSides(dir_, job);
    EXPECT_EQ(s.gsStatus, 0) << c.format << s.gsOutput;
    EXPECT_EQ(s.sides, c.sides) << c.format << s.gsOutput;
    EXPECT_EQ(countOf(job, "%%Page: "), c.pages) << c.format;  // one per raster page
    EXPECT_NE(job.find("(RASTERMARK)"), std::string::npos) << c.format;
    EXPECT_NE(job.find("/HoldKey (4711) put"), std::string::npos) << c.format;
    EXPECT_NE(job.find("/FlateDecode filter"), std::string::npos) << c.format;
  }
}

}  // namespace
}  // namespace velfilter::app::testing
