// Every function on every kind of document the app takes: an 8-page job
// as PostScript, PDF, plain text and PWG raster, each function asked for
// with IPP attributes, and each printed side's paper checked in
// Ghostscript. The expected sides follow the filter's rules as the chain
// tests state them for 8 pages (T cover paper, C insert or interleaf paper,
// F transparency, P the job's paper).
#include "app/app_fixture.h"

namespace velfilter::app::testing {
namespace {

using chain::papers;

struct Function {
  const char* name;
  std::vector<std::string> attributes;
  const char* sides;
};

const std::string kTransparency = "collection media-col { MEMBER keyword media-type transparency }";

const Function kFunctions[] = {
    {"covers", {"keyword cover-mode first-and-last-page"}, "TPPPPPPT"},
    {"blank inserts", {"text insert-pages \"3,4\"", "keyword insert-kind blank-sheet"}, "PPCPCPPPPP"},
    {"page on insert", {"text insert-pages 4", "keyword insert-kind page-on-insert"}, "PPPCPPPP"},
    {"page after a blank side", {"text insert-pages 3", "keyword insert-kind page-after-blank-side"}, "PPCCPPPPP"},
    {"page and next", {"text insert-pages 3", "keyword insert-kind page-and-next"}, "PPCCPPPP"},
    {"blank interleaves",
     {kTransparency, "keyword interleave blank", "keyword interleave-media-type stationery-colored"},
     "FCFCFCFCFCFCFCFC"},
    {"printed interleaves",
     {kTransparency, "keyword interleave printed", "keyword interleave-media-type stationery-colored"},
     "FCFCFCFCFCFCFCFC"},
    {"watermark and box", {"keyword watermark on", "text watermark-text MATRIXMARK", "keyword storage-mode user-box",
                           "integer box-number 12", "text box-password 8815"},
     "PPPPPPPP"},
};

TEST_F(PrinterApp, EveryFunctionOnEveryFormatPrintsOnItsPaper) {
  const std::string pdf = eightPagesPdf();  // also writes eight.ps and eight.txt
  const std::string raster = dir_.file("eight.pwg");
  ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -sPAPERSIZE=a4 -sDEVICE=pwgraster -sOutputFile='" +
                         raster + "' '" + dir_.file("eight.ps") + "' > /dev/null 2>&1")
                            .c_str()),
            0);
  const std::pair<const char*, std::string> formats[] = {
      {"application/postscript", dir_.file("eight.ps")},
      {"application/pdf", pdf},
      {"text/plain", dir_.file("eight.txt")},
      {"image/pwg-raster", raster},
  };
  int jobs = 0;
  for (const auto& [format, document] : formats) {
    for (const Function& function : kFunctions) {
      SCOPED_TRACE(std::string(format) + ", " + function.name);
      std::string out;
      ASSERT_EQ(ipptool(printJob(format, function.attributes), &out, document), 0) << out;
      const std::vector<std::string> printed = splitJobs(listener_.waitForJobs(++jobs));
      ASSERT_EQ(printed.size(), static_cast<std::size_t>(jobs)) << this->jobs();
      const Sides s = printedSides(dir_, printed.back());
      EXPECT_EQ(s.gsStatus, 0) << s.gsOutput;
      EXPECT_EQ(s.sides, papers(function.sides));
      if (std::string(function.name) == "watermark and box") {
        EXPECT_NE(printed.back().find("(MATRIXMARK)"), std::string::npos);
        EXPECT_NE(printed.back().find("@PJL SET VUSERBOXPASSWORD"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace velfilter::app::testing
