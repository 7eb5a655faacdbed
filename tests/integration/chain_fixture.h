// The spooler's real filter chain as a queue with the project's PPD runs
// it, for the whole-job tests: cupsfilter runs the spooler's own filters,
// pstops and then velfilter, on a job made by a real producer, and
// Ghostscript runs what the printer would receive. An EndPage procedure in
// front of the job records the paper type of every printed side.
//
// cupsfilter finds filters in ServerBin/filter: each test suite makes its
// own, with the spooler's filters linked in and a copy of the built
// velfilter, owned by the caller with mode 0755 (the spooler refuses group-
// or world-writable filters when it runs as root). Tests are skipped when
// cupsfilter or Ghostscript is missing.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace velfilter {
namespace chain {

using velfilter::testing::readFile;
using velfilter::testing::sourcePath;

using velfilter::testing::haveTool;
using velfilter::testing::writeFile;

inline int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Paper by letter, as the tests write a job's expected sides: T the cover
// paper (Thick), C the insert and interleaf paper (Colored), F the
// transparencies, P the job's own (Plain).
inline std::vector<std::string> papers(const std::string& letters) {
  std::vector<std::string> result;
  for (char letter : letters) {
    switch (letter) {
      case 'T': result.push_back("Thick"); break;
      case 'C': result.push_back("Colored"); break;
      case 'F': result.push_back("Transparency"); break;
      default: result.push_back("Plain"); break;
    }
  }
  return result;
}

// Runs in Ghostscript before the job: prints "SIDE <paper type>" for every
// printed side. It lives in the page device, which the job's own
// setpagedevice calls keep. The printer's management number operator is
// stubbed, so that every feature block can be held to running cleanly.
inline const char kMediaTrace[] =
    "%!PS\n"
    "statusdict /setmanagementnumber {pop} put\n"
    "<< /EndPage { exch pop dup 2 ne {\n"
    "  (SIDE ) print currentpagedevice dup /MediaType known { /MediaType get } { pop null } ifelse\n"
    "  dup type /stringtype eq { print } { pop (none) print } ifelse (\\n) print flush\n"
    "} if 2 ne } bind >> setpagedevice\n";

struct Printed {
  int filterStatus = -1;
  std::string job;              // what the printer would receive
  std::string log;              // cupsfilter's standard error
  int gsStatus = -1;
  std::string gsOutput;
  std::vector<std::string> sides;  // paper type of each printed side
};

class Chain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!haveTool("cupsfilter") || !haveTool("gs")) return;
    char tmpl[] = "/tmp/velfilter-chain-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    std::string serverbin = dir_ + "/serverbin";
    std::string setup =
        "chmod 0755 '" + dir_ + "' && mkdir -m 0755 '" + serverbin + "' '" + serverbin +
        "/filter' && for f in \"$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)\"/filter/*; "
        "do [ \"${f##*/}\" = velfilter ] || ln -s \"$f\" '" + serverbin + "/filter/'; done && "
        "install -m 0755 '" VELFILTER_BINARY "' '" + serverbin + "/filter/velfilter'";
    if (std::system(setup.c_str()) != 0) {
      dir_.clear();
      return;
    }
    writeFile(dir_ + "/cups-files.conf", "ServerBin " + serverbin + "\n");
    writeFile(dir_ + "/trace.ps", kMediaTrace);
  }

  static void TearDownTestSuite() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    dir_.clear();
  }

  void SetUp() override {
    if (dir_.empty()) GTEST_SKIP() << "cupsfilter or gs missing";
  }

  static std::string file(const std::string& name) { return dir_ + "/" + name; }

  // Eight pages (or as many as asked), each naming its number, from enscript
  // (a form feed per page).
  static std::string enscriptJob(int pages = 8) {
    if (!haveTool("enscript")) return "";
    std::string text;
    for (int page = 1; page <= pages; ++page) {
      if (page > 1) text += '\f';
      text += "Page ";
      text += std::to_string(page);
      text += '\n';
    }
    const std::string name = pages == 8 ? "eight" : "pages" + std::to_string(pages);
    writeFile(file(name + ".txt"), text);
    std::string ps = file(name + ".ps");
    if (std::system(("enscript -q -p '" + ps + "' '" + file(name + ".txt") + "'").c_str()) != 0) return "";
    return ps;
  }

  // The same eight pages as PDF, written by Ghostscript's ps2write.
  static std::string pdfJob() {
    std::string ps = enscriptJob();
    if (ps.empty()) return "";
    std::string pdf = file("eight.pdf");
    std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf +
                      "' '" + ps + "'";
    return std::system(cmd.c_str()) == 0 ? pdf : "";
  }

  // Runs the job through the chain and the result through Ghostscript.
  static Printed print(const std::string& job, const std::string& type,
                       const std::vector<std::string>& options) {
    Printed p;
    std::string cmd = "cupsfilter -c '" + file("cups-files.conf") + "' -p '" +
                      sourcePath("ppd/velmora-office.ppd") +
                      "' -e -m printer/velmora -U alice -t 'chain test' -i " + type;
    for (const std::string& o : options) cmd += " -o '" + o + "'";
    cmd += " '" + job + "' > '" + file("printed.prn") + "' 2> '" + file("log.txt") + "'";
    p.filterStatus = std::system(cmd.c_str());
    p.job = readFile(file("printed.prn"));
    p.log = readFile(file("log.txt"));
    // Feature blocks run inside "stopped", which would hide an error in the
    // PPD's code or in its rewritten form: here a failed block says so.
    std::string checked = p.job;
    const std::string stopped = "} stopped cleartomark";
    for (std::size_t at = checked.find(stopped); at != std::string::npos;
         at = checked.find(stopped, at + 1)) {
      checked.replace(at, stopped.size(), "} stopped {(FEATURE FAILED\\n) print flush} if cleartomark");
    }
    writeFile(file("checked.prn"), checked);
    std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + file("trace.ps") +
                     "' '" + file("checked.prn") + "' > '" + file("gs.txt") + "' 2>&1";
    p.gsStatus = std::system(gs.c_str());
    p.gsOutput = readFile(file("gs.txt"));
    for (std::size_t at = p.gsOutput.find("SIDE "); at != std::string::npos;
         at = p.gsOutput.find("SIDE ", at + 1)) {
      std::size_t end = p.gsOutput.find('\n', at);
      p.sides.push_back(p.gsOutput.substr(at + 5, end - at - 5));
    }
    return p;
  }

  // n sides of one paper type.
  static std::vector<std::string> sides(int n, const std::string& paper) {
    return std::vector<std::string>(static_cast<std::size_t>(n), paper);
  }

  inline static std::string dir_;
};

#define EXPECT_PRINTS_CLEANLY(p)                                                  \
  do {                                                                            \
    EXPECT_EQ((p).filterStatus, 0) << (p).log;                                    \
    EXPECT_EQ((p).gsStatus, 0) << (p).gsOutput;                                   \
    EXPECT_EQ((p).gsOutput.find("Error"), std::string::npos) << (p).gsOutput;     \
    EXPECT_EQ((p).gsOutput.find("FEATURE FAILED"), std::string::npos) << (p).gsOutput; \
  } while (0)

}  // namespace chain
}  // namespace velfilter
