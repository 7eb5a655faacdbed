// The publishing functions on the pages of every producer the spooler's
// chain meets: PDF through both of the chain's PDF-to-PostScript converters
// (Ghostscript's writer, the default, and poppler's), the same PDF converted
// beforehand by each, text through the chain, enscript, groff, a2ps, and a
// job of binary image data. Each job is made once per run; each function
// then goes through cupsfilter with the project's PPD, one page per sheet
// and two, and Ghostscript runs the result: no error, and every printed side
// on its paper.
//
// The expected sides follow from the rules for a job of 8, 7 or 4 units
// (pages, or sheets of two pages): see the table below.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "test_util.h"

namespace velfilter {
namespace {

using velfilter::testing::haveTool;
using velfilter::testing::writeFile;
using chain::papers;

struct ProducedJob {
  std::string path;
  std::string type;                  // the MIME type cupsfilter is given
  std::vector<std::string> options;  // options that pick the chain's route
  int pages = 0;
};

// Pages of binary image data read inline by the image operator, as scanners
// and image printing write them: bytes that are no text, with line ends and
// NULs among them. Consecutive bytes differ by 131, so no "%%" can appear.
std::string binaryImageJob(int pages) {
  std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) +
                   "\n%%EndComments\n%%BeginProlog\n/picstr 4096 string def\n%%EndProlog\n"
                   "%%BeginSetup\n%%EndSetup\n";
  for (int page = 1; page <= pages; ++page) {
    const std::string n = std::to_string(page);
    ps += "%%Page: " + n + " " + n + "\ngsave 100 300 translate 400 400 scale\n" +
          "64 64 8 [64 0 0 -64 0 64] {currentfile picstr readstring pop} image\n";
    for (int i = 0; i < 4096; ++i) ps += static_cast<char>((i * 131 + page * 7) % 256);
    ps += "\ngrestore\n/Helvetica findfont 24 scalefont setfont 72 72 moveto (Page " + n +
          ") show\nshowpage\n";
  }
  return ps + "%%Trailer\n%%EOF\n";
}

class RealProducers : public chain::Chain, public ::testing::WithParamInterface<const char*> {
 protected:
  static void SetUpTestSuite() {
    Chain::SetUpTestSuite();
    if (dir_.empty()) return;
    makeJobs();
  }

  static void TearDownTestSuite() {
    jobs_.clear();
    Chain::TearDownTestSuite();
  }

  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

  // Eight pages of text, a form feed between pages; the producers that
  // read text make one page of each.
  static void makeJobs() {
    std::string text;
    for (int page = 1; page <= 8; ++page) {
      if (page > 1) text += '\f';
      text += "Page " + std::to_string(page) + "\n";
    }
    const std::string txt = file("eight.txt");
    writeFile(txt, text);
    jobs_["text"] = {txt, "text/plain", {}, 8};

    const std::string enscript = file("enscript.ps");
    if (haveTool("enscript") && run("enscript -q -p '" + enscript + "' '" + txt + "'")) {
      jobs_["enscript"] = {enscript, "application/postscript", {}, 8};
      const std::string pdf = file("eight.pdf");
      if (run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" +
              enscript + "'")) {
        jobs_["pdf, the chain's default converter"] = {pdf, "application/pdf", {}, 8};
        jobs_["pdf, the chain's poppler converter"] = {
            pdf, "application/pdf", {"pdftops-renderer=pdftops"}, 8};
        const std::string ps2write = file("ps2write.ps");
        if (run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -sOutputFile='" + ps2write +
                "' '" + pdf + "'")) {
          jobs_["ps2write"] = {ps2write, "application/postscript", {}, 8};
        }
        const std::string poppler = file("poppler.ps");
        if (haveTool("pdftops") && run("pdftops '" + pdf + "' '" + poppler + "'")) {
          jobs_["pdftops"] = {poppler, "application/postscript", {}, 8};
        }
      }
    }

    if (haveTool("groff")) {
      std::string roff;
      for (int page = 1; page <= 8; ++page) {
        if (page > 1) roff += ".bp\n";
        roff += "Page " + std::to_string(page) + "\n";
      }
      writeFile(file("eight.roff"), roff);
      const std::string groff = file("groff.ps");
      if (run("groff -Tps '" + file("eight.roff") + "' > '" + groff + "'")) {
        jobs_["groff"] = {groff, "application/postscript", {}, 8};
      }
    }

    const std::string a2ps = file("a2ps.ps");
    if (haveTool("a2ps") &&
        run("a2ps -1 -q --borders=no -o '" + a2ps + "' '" + txt + "' 2> /dev/null")) {
      jobs_["a2ps"] = {a2ps, "application/postscript", {}, 8};
    }

    const std::string binary = file("binary.ps");
    writeFile(binary, binaryImageJob(7));
    jobs_["binary image data"] = {binary, "application/postscript", {}, 7};
  }

  inline static std::map<std::string, ProducedJob> jobs_;
};

// The expected sides of each function for a job of 8, 7 or 4 units (a unit
// is a page, or with two pages to a sheet a sheet).
struct Function {
  const char* name;
  std::vector<std::string> options;
  std::map<int, std::string> sides;
};

const std::string kTwoSided = "com.apple.print.PrintSettings.PMDuplexing..n.=2";
const std::vector<std::string> kTransparencies = {"MediaType=Transparency",
                                                  "TransMediaType=Colored"};

std::vector<std::string> with(std::vector<std::string> options, const std::string& more) {
  options.push_back(more);
  return options;
}

const Function kFunctions[] = {
    // The first unit on the front cover, the last on the back cover.
    {"covers 9", {"VrCoverModeValue=9"}, {{8, "TPPPPPPT"}, {7, "TPPPPPT"}, {4, "TPPT"}}},
    // Two-sided, bits 2 and 4: a blank side on cover paper before the first
    // unit and before the last, each of which prints on cover paper too.
    // Before the back cover a blank side of the job's paper when the body
    // (all units but the first and the last) is odd: 5 of 7.
    {"covers 6, two-sided",
     {"VrCoverModeValue=6", kTwoSided},
     {{8, "TTPPPPPPTT"}, {7, "TTPPPPPPTT"}, {4, "TTPPTT"}}},
    // A blank insert sheet before units 3 and 4. (A listed unit beyond the
    // job's last is left out: whether it gets a sheet before the trailer
    // depends today on where the chunks of the page stream end.)
    {"inserts 0",
     {"VrPageinsertState=On", "VrPageinsertValue=0", "VrPageinsertNums=3,4"},
     {{8, "PPCPCPPPPP"}, {7, "PPCPCPPPP"}, {4, "PPCPCP"}}},
    // Unit 4 on the insert paper.
    {"inserts 1",
     {"VrPageinsertState=On", "VrPageinsertValue=1", "VrPageinsertNums=4"},
     {{8, "PPPCPPPP"}, {7, "PPPCPPP"}, {4, "PPPC"}}},
    // Unit 3 on the insert paper after a blank insert side (the gap before
    // it, 3, is odd: no blank side of the job's paper first).
    {"inserts 2",
     {"VrPageinsertState=On", "VrPageinsertValue=2", "VrPageinsertNums=3"},
     {{8, "PPCCPPPPP"}, {7, "PPCCPPPP"}, {4, "PPCCP"}}},
    // Unit 3 and the one after it on the insert paper. Unit 3 has an odd gap
    // before it and a unit after it, so no side is added for two-sided
    // parity.
    {"inserts 3",
     {"VrPageinsertState=On", "VrPageinsertValue=3", "VrPageinsertNums=3"},
     {{8, "PPCCPPPP"}, {7, "PPCCPPP"}, {4, "PPCC"}}},
    // Every transparency followed by an interleaf, blank or printed.
    {"interleaves 1", with(kTransparencies, "VrTransparencyinterleavingValue=1"),
     {{8, "FCFCFCFCFCFCFCFC"}, {7, "FCFCFCFCFCFCFC"}, {4, "FCFCFCFC"}}},
    {"interleaves 2", with(kTransparencies, "VrTransparencyinterleavingValue=2"),
     {{8, "FCFCFCFCFCFCFCFC"}, {7, "FCFCFCFCFCFCFC"}, {4, "FCFCFCFC"}}},
};

TEST_P(RealProducers, EveryFunctionPrintsOnItsPaper) {
  auto found = jobs_.find(GetParam());
  if (found == jobs_.end()) GTEST_SKIP() << GetParam() << ": producer missing";
  const ProducedJob& job = found->second;
  for (int up : {1, 2}) {
    const int units = up == 1 ? job.pages : (job.pages + 1) / 2;
    for (const Function& function : kFunctions) {
      std::vector<std::string> options = job.options;
      options.insert(options.end(), function.options.begin(), function.options.end());
      options.push_back("number-up=" + std::to_string(up));
      chain::Printed p = print(job.path, job.type, options);
      SCOPED_TRACE(std::string(function.name) + ", " + std::to_string(up) + " up");
      EXPECT_PRINTS_CLEANLY(p);
      EXPECT_EQ(p.sides, papers(function.sides.at(units)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Producers, RealProducers,
                         ::testing::Values("pdf, the chain's default converter",
                                           "pdf, the chain's poppler converter", "ps2write",
                                           "pdftops", "text", "enscript", "groff", "a2ps",
                                           "binary image data"),
                         [](const ::testing::TestParamInfo<const char*>& producer) {
                           std::string name;
                           for (const char* c = producer.param; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace velfilter
