// Interleaves of jobs that do awkward but legal things with their pages,
// through the spooler's chain (pstops and the filter, with the project's PPD)
// and Ghostscript: whatever a page does, the job prints without a PostScript
// error, every interleaf comes out on the interleaf paper, and a printed
// interleaf carries its page's copy where the page keeps to its own save
// level and dictionaries, and is blank where it does not. The same pages
// in the three sheet styles, through the publishing pass alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/publishing/pass_fixture.h"
#include "integration/chain_fixture.h"

namespace velfilter::chain {
namespace {

class InterleaveChain : public Chain {
 protected:
  // Every printed side as "paper:text" ("Colored:page 2", "Colored:" for a
  // blank side), from the job last printed.
  static std::vector<std::string> sidesWithText() {
    const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=- '" +
                            file("trace.ps") + "' '" + file("checked.prn") + "' > '" +
                            file("text.txt") + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    std::vector<std::string> sides;
    for (const std::string& line : lines(readFile(file("text.txt")))) {
      if (line.rfind("SIDE ", 0) == 0) {
        sides.push_back(line.substr(5) + ":");
      } else if (!sides.empty() && line.find_first_not_of(' ') != std::string::npos) {
        sides.back() += line.substr(line.find_first_not_of(' '));
      }
    }
    return sides;
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      std::string line = text.substr(start, end - start);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      out.push_back(line);
      start = end + 1;
    }
    return out;
  }

  // Three pages, each showing "page N" and running pageCode (with "%N" for
  // its number) after it; setup goes into the setup section, pageSetup
  // right after each page comment.
  static std::string job(const std::string& name, const std::string& setup,
                         const std::string& pageCode, const std::string& pageSetup = "") {
    auto number = [](const std::string& text, int i) {
      std::string out;
      std::size_t from = 0;
      for (std::size_t at = text.find("%N"); at != std::string::npos; at = text.find("%N", from)) {
        out.append(text, from, at - from).append(std::to_string(i));
        from = at + 2;
      }
      return out.append(text, from);
    };
    std::string ps =
        "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%BeginProlog\n"
        "/Helvetica findfont 12 scalefont setfont\n%%EndProlog\n%%BeginSetup\n" +
        setup + "\n%%EndSetup\n";
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      ps += "%%Page: " + n + " " + n + "\n" + number(pageSetup, i) + "72 72 moveto (page " + n +
            ") show\n" + number(pageCode, i) + "\n";
    }
    ps += "%%Trailer\n%%EOF\n";
    const std::string path = file(name + ".ps");
    writeFile(path, ps);
    return path;
  }
};

TEST_F(InterleaveChain, HostileButLegalPages) {
  const std::string letterhead =
      "[{\n%%BeginFeature: *MediaType Letterhead\n<</MediaType (Letterhead)>> setpagedevice\n"
      "%%EndFeature\n} stopped cleartomark\n";
  struct Row {
    const char* name;
    std::string setup, pageCode, pageSetup;
    const char* paper;   // the pages' own paper, one page a side
    const char* copies;  // printed interleaves, one page a side: c copy, b blank
    bool wrappedToo;     // also prints cleanly two pages a sheet
  } rows[] = {
      // The page restores a save made before it: no copy can start from
      // where the page started.
      {"save before the first page", "save", "showpage restore save", "", "Plain", "bbb", false},
      {"page save in the setup", "/pgsave save def", "showpage pgsave restore /pgsave save def", "",
       "Plain", "bbb", false},
      {"showpage restores the job's save",
       "/showpage { pgsave restore systemdict/showpage get exec /pgsave save def } def "
       "/pgsave save def",
       "showpage", "", "Plain", "bbb", false},
      // Stacks: what the page clears or leaves is the page's business; the
      // copy starts from the stacks the page began with.
      {"clear", "", "clear showpage", "", "Plain", "ccc", true},
      {"a mark left for a later page", "", "(%N) (1) eq {mark} if (%N) (3) eq {cleartomark} if showpage",
       "", "Plain", "ccc", true},
      {"names defined once, operands left", "",
       "userdict /once%N known {definedTwice} if userdict /once%N true put (left over) 1 dict showpage",
       "", "Plain", "ccc", false},
      // A dictionary or save the page leaves open keeps its page's save open:
      // no copy while it stays so.
      {"a dictionary ended on a later page", "",
       "(%N) (1) eq {5 dict begin} if (%N) (3) eq {end} if showpage", "", "Plain", "bbb", false},
      {"a dictionary per page", "5 dict begin", "end 5 dict begin showpage", "", "Plain", "bbb", false},
      {"a save ended on the next page", "",
       "(%N) (1) eq {save} if (%N) (2) eq {restore} if showpage", "", "Plain", "bbc", false},
      // Paper: the copy stays on the interleaf paper.
      {"each page on its own paper", "", "showpage", letterhead, "Letterhead", "ccc", true},
      {"setpagedevice turned off", "/setpagedevice {pop} bind def", "showpage", "", "Plain", "ccc",
       true},
      {"showpage turned off", "/showpage {} def", "systemdict/showpage get exec", "", "Plain", "ccc",
       false},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string path = job("hostile" + std::to_string(++n), row.setup, row.pageCode, row.pageSetup);
    for (int nup : {1, 2}) {
      if (nup == 2 && !row.wrappedToo) continue;
      const std::string numberUp = "number-up=" + std::to_string(nup);
      SCOPED_TRACE(std::string(row.name) + ", " + numberUp);
      // Without interleaves the job prints as it is.
      Printed plain = print(path, "application/postscript", {"MediaType=Plain", numberUp});
      EXPECT_PRINTS_CLEANLY(plain);
      const int sheets = nup == 1 ? 3 : 2;
      EXPECT_EQ(plain.sides.size(), static_cast<std::size_t>(sheets)) << plain.gsOutput;
      for (const char* code : {"1", "2"}) {
        SCOPED_TRACE(std::string("interleave ") + code);
        Printed p = print(path, "application/postscript",
                          {"MediaType=Plain", "TransMediaType=Colored", numberUp,
                           std::string("VrTransparencyinterleavingValue=") + code});
        EXPECT_PRINTS_CLEANLY(p);
        std::vector<std::string> expected;
        for (int s = 0; s < sheets; ++s) {
          expected.push_back(nup == 1 ? row.paper : "Plain");
          expected.push_back("Colored");
        }
        EXPECT_EQ(p.sides, expected) << p.gsOutput;
        if (nup != 1 || std::string(code) != "2") continue;
        // Which interleaves carry their page.
        std::vector<std::string> text = sidesWithText();
        EXPECT_EQ(text.size(), 6u);
        if (text.size() != 6u) continue;
        for (int s = 0; s < 3; ++s) {
          const std::string pageText = "page " + std::to_string(s + 1);
          EXPECT_EQ(text[2 * s], std::string(row.paper) + ":" + pageText);
          EXPECT_EQ(text[2 * s + 1], row.copies[s] == 'c' ? "Colored:" + pageText : "Colored:")
              << "interleaf after page " << s + 1;
        }
      }
    }
  }
}

// Jobs of real producers keep to their pages' sections: every interleaf
// carries its page's copy.
TEST_F(InterleaveChain, RealProducersGetTheirCopies) {
  const std::string text = enscriptJob(3);
  const std::string pdf = pdfJob();
  if (text.empty() || pdf.empty()) GTEST_SKIP() << "enscript missing";
  struct Job {
    const char* name;
    std::string path, type;
    std::vector<std::string> options;
  } jobs[] = {
      {"enscript", text, "application/postscript", {}},
      {"pdf, the chain's default converter", pdf, "application/pdf", {}},
      {"pdf, the chain's poppler converter", pdf, "application/pdf", {"pdftops-renderer=pdftops"}},
  };
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.name);
    std::vector<std::string> options = job.options;
    options.insert(options.end(), {"MediaType=Transparency", "TransMediaType=Colored",
                                   "VrTransparencyinterleavingValue=2"});
    Printed p = print(job.path, job.type, options);
    EXPECT_PRINTS_CLEANLY(p);
    std::vector<std::string> sides = sidesWithText();
    EXPECT_EQ(sides.size() % 2, 0u);
    EXPECT_GE(sides.size(), 6u);
    for (std::size_t s = 0; s + 1 < sides.size(); s += 2) {
      EXPECT_EQ(sides[s].rfind("Transparency:", 0), 0u) << sides[s];
      EXPECT_GT(sides[s].size(), std::string("Transparency:").size()) << "page side " << s;
      EXPECT_EQ(sides[s + 1], "Colored:" + sides[s].substr(std::string("Transparency:").size()))
          << "interleaf after side " << s;
    }
  }
}

// The three sheet styles, with the procedures they call stood in for as
// the publishing tests do (one page a side): the pass alone, then
// Ghostscript with a paper trace. Four pages; in the printer n-up style
// two a sheet, so a sheet's copy holds two pages, and a page save spans
// the sheet.
TEST(InterleaveStyles, HostilePagesInEveryStyle) {
  if (!haveTool("gs")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  const std::string head =
      "%!PS-Adobe-3.0\n%%EndComments\n%%BeginProlog\n"
      "<< /EndPage { exch pop dup 2 ne { (SIDE ) print currentpagedevice /MediaType get print\n"
      "(\\n) print flush } if 2 ne } bind >> setpagedevice\n"
      "/ESPshowpage /showpage load def\n/nupshowpage /showpage load def\n"
      "/finalpage {} def\n/startnup {} def\n"
      "/Helvetica findfont 12 scalefont setfont\n%%EndProlog\n%%BeginSetup\n"
      "<</MediaType (Plain)>> setpagedevice\n";
  struct Row {
    const char* name;
    std::string setup, pageCode;
    // Sides, P plain, L letterhead, C interleaf paper: one page a side, then
    // two pages a sheet composed by the printer.
    const char* plain;
    const char* printerNup;
  } rows[] = {
      {"clear", "", "clear showpage", "PCPCPCPC", "PPCCPPCC"},
      {"save before the first page", "save", "showpage restore save", "PCPCPCPC", "PPCPPC"},
      {"a dictionary per page", "5 dict begin", "end 5 dict begin showpage", "PCPCPCPC", "PPCPPC"},
      {"each page on its own paper", "",
       "<</MediaType (Letterhead)>> setpagedevice 72 72 moveto (x) show showpage", "LCLCLCLC",
       "LLCCLLCC"},
      // Page 1 leaves a save open that page 2 restores: within one sheet of
      // two pages they balance.
      {"a save ended on the next page", "", "(%N) (1) eq {save} if (%N) (2) eq {restore} if showpage",
       "PCPCPCPC", "PPCCPPCC"},
  };
  auto pagesOf = [](const std::string& code) {
    std::string pages;
    for (int i = 1; i <= 4; ++i) {
      const std::string n = std::to_string(i);
      std::string numbered = code;
      for (std::size_t at = numbered.find("%N"); at != std::string::npos; at = numbered.find("%N")) {
        numbered.replace(at, 2, n);
      }
      pages += "%%Page: " + n + " " + n + "\n72 72 moveto (page " + n + ") show\n" + numbered + "\n";
    }
    return pages + testing::kTrailer;
  };
  auto sidesOf = [](const std::string& output) {
    std::string sides;
    for (std::size_t at = output.find("SIDE "); at != std::string::npos;
         at = output.find("SIDE ", at + 1)) {
      sides += output[at + 5];
    }
    return sides;
  };
  for (const Row& row : rows) {
    struct Style {
      const char* name;
      std::int32_t nup;
      bool printerComposesNup;
      std::string sides;
    } styles[] = {{"plain", 1, false, row.plain},
                  {"wrapped", 2, false, row.plain},
                  {"printer n-up", 2, true, row.printerNup}};
    for (const Style& style : styles) {
      for (std::int32_t code : {1, 2}) {
        SCOPED_TRACE(std::string(row.name) + ", " + style.name + ", interleave " +
                     std::to_string(code));
        testing::PassSettings s;
        s.transparencyinterleavingCode = code;
        s.pageCount = 4;
        s.nup = style.nup;
        s.printerComposesNup = style.printerComposesNup;
        s.interleafMediaStr = "\n<</MediaType (Colored)>> setpagedevice\n";
        const std::string job =
            head + row.setup + "\n%%EndSetup\n" + testing::runPass(s, pagesOf(row.pageCode)).out;
        testing::TempDir dir;
        writeFile(dir.file("job.ps"), job);
        const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" +
                                dir.file("job.ps") + "' > '" + dir.file("gs.txt") + "' 2>&1";
        const int status = std::system(cmd.c_str());
        const std::string output = readFile(dir.file("gs.txt"));
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output.find("Error"), std::string::npos) << output;
        // Blank interleaves: one a sheet whatever the pages do.
        std::string expected = style.sides;
        if (code == 1) {
          expected.clear();
          const std::string& full = style.sides;
          for (std::size_t i = 0; i < full.size(); ++i) {
            if (full[i] != 'C' || i == 0 || full[i - 1] != 'C') expected += full[i];
          }
        }
        EXPECT_EQ(sidesOf(output), expected) << output;
      }
    }
  }
}

}  // namespace
}  // namespace velfilter::chain
