// Hand-written setup sections through the built filter and Ghostscript.
//
// Ghostscript runs a trace before the job: it replaces systemdict's own
// setpagedevice (the printer's operator, which a job cannot reach from its
// own dictionaries) with one that prints "HOLD <type> <key>" for every
// request that carries a hold, prints the paper type of every printed side
// as the chain tests do, and stubs the management number and two-sided
// operators of statusdict to print what they get. A held job is held when a hold of type 1 with its
// key reaches the operator and no hold of type 0 does.
//
// Skipped when Ghostscript is not installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "integration/chain_fixture.h"
#include "test_util.h"

namespace velfilter {
namespace {

using testing::haveTool;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// systemdict is writable only while the trace runs (-dWRITESYSTEMDICT), and
// odef (kept by -dDELAYBIND) makes the traced setpagedevice an operator, as
// the printer's is.
const char kTrace[] =
    "%!PS\n"
    "true setglobal\n"
    "systemdict begin\n"
    "/TRACEsetpagedevice /setpagedevice load def\n"
    "/setpagedevice {\n"
    "  dup /HoldType known {\n"
    "    (HOLD ) print dup /HoldType get =only ( ) print\n"
    "    dup /HoldKey known { dup /HoldKey get print } { (nokey) print } ifelse (\\n) print flush\n"
    "  } if\n"
    "  //TRACEsetpagedevice\n"
    "} odef\n"
    "end\n"
    "false setglobal\n"
    ".bindnow\n"
    "systemdict readonly pop\n";
// After the chain's paper trace, which stubs the management number.
const char kStatusTrace[] =
    "statusdict /setmanagementnumber { (MGMT ) print =only (\\n) print flush } put\n"
    "statusdict /setduplexmode { (DUPLEX ) print =only (\\n) print flush } put\n";

struct Printed {
  int filterStatus = -1;
  std::string job;
  int gsStatus = -1;
  std::string gs;
  std::vector<std::string> sides;
  std::vector<std::string> holds;  // "<type> <key>" of each hold request
  std::vector<std::string> lines(const std::string& tag) const {
    std::vector<std::string> found;
    for (std::size_t at = gs.find(tag); at != std::string::npos; at = gs.find(tag, at + 1)) {
      if (at != 0 && gs[at - 1] != '\n') continue;
      const std::size_t end = gs.find('\n', at);
      found.push_back(gs.substr(at + tag.size(), end - at - tag.size()));
    }
    return found;
  }
};

class SetupGs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("gs")) GTEST_SKIP() << "gs missing";
    writeFile(dir_.file("trace.ps"), std::string(kTrace) + chain::kMediaTrace + kStatusTrace);
  }

  struct Job {
    std::string text;
    std::string options;
  };

  // Converts each job and runs them all in one Ghostscript, a mark line
  // between them; what each job printed comes back in its own record.
  std::vector<Printed> printAll(const std::vector<Job>& jobs) {
    std::vector<Printed> printed(jobs.size());
    writeFile(dir_.file("mark.ps"), "%!PS\n(JOBMARK\n) print flush\n");
    std::string gs = "gs -q -dBATCH -dNOPAUSE -dNOSAFER -dDELAYBIND -dWRITESYSTEMDICT "
                     "-sDEVICE=nullpage '" + dir_.file("trace.ps") + "'";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      Printed& p = printed[i];
      writeFile(dir_.file("job.ps"), jobs[i].text);
      testing::RunResult run = testing::runVelfilter(
          {"1", "alice", "setup", "1", jobs[i].options, dir_.file("job.ps")}, "");
      p.filterStatus = run.exitCode;
      p.job = run.out;
      // Feature blocks run inside "stopped": here a failed block says so.
      std::string checked = p.job;
      const std::string stopped = "} stopped cleartomark";
      for (std::size_t at = checked.find(stopped); at != std::string::npos;
           at = checked.find(stopped, at + 1)) {
        checked.replace(at, stopped.size(),
                        "} stopped {(FEATURE FAILED\\n) print flush} if cleartomark");
      }
      const std::string file = dir_.file("printed" + std::to_string(i) + ".ps");
      writeFile(file, checked);
      gs += " '" + dir_.file("mark.ps") + "' '" + file + "'";
    }
    gs += " > '" + dir_.file("gs.txt") + "' 2>&1";
    const int status = std::system(gs.c_str());
    const std::string output = readFile(dir_.file("gs.txt"));
    std::size_t at = output.find("JOBMARK\n");
    for (Printed& p : printed) {
      p.gsStatus = status;
      if (at == std::string::npos) {
        p.gs = "no output of its own: " + output;
        continue;
      }
      const std::size_t next = output.find("JOBMARK\n", at + 1);
      p.gs = output.substr(at + 8, next == std::string::npos ? std::string::npos : next - at - 8);
      at = next;
      p.sides = p.lines("SIDE ");
      p.holds = p.lines("HOLD ");
    }
    return printed;
  }

  Printed print(const std::string& job, const std::string& options) {
    return printAll({{job, options}}).front();
  }

  TempDir dir_;
};

#define EXPECT_RUNS_CLEANLY(p, what)                                           \
  do {                                                                         \
    EXPECT_EQ((p).filterStatus, 0) << what;                                    \
    EXPECT_EQ((p).gsStatus, 0) << what << "\n" << (p).gs;                      \
    EXPECT_EQ((p).gs.find("Error"), std::string::npos) << what << "\n" << (p).gs; \
    EXPECT_EQ((p).gs.find("FEATURE FAILED"), std::string::npos) << what << "\n" << (p).gs; \
  } while (0)

// Held under that key: type 1 with the key reaches the printer, type 0 never.
void expectHeld(const Printed& p, const std::string& key, const std::string& what) {
  bool held = false;
  for (const std::string& h : p.holds) {
    EXPECT_EQ(h.rfind("0 ", 0), std::string::npos) << what << ": " << h;
    if (h == "1 " + key) held = true;
  }
  EXPECT_TRUE(held) << what << "\n" << p.gs;
}

// A feature block as a producer writes it: bare, or in pstops' wrapper; its
// end line left out when asked.
std::string feature(const std::string& key, const std::string& body, bool wrapped,
                    bool withEnd = true) {
  std::string block = "%%BeginFeature: " + key + "\n" + body + (withEnd ? "%%EndFeature\n" : "");
  return wrapped ? "[{\n" + block + "} stopped cleartomark\n" : block;
}

std::string withEol(const std::string& text, const std::string& eol) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += eol;
    } else {
      out += c;
    }
  }
  return out;
}

// Four pages around the given prolog and setup section.
std::string job(const std::string& setup, const std::string& prolog = "",
                const std::string& eol = "\n") {
  std::string text = "%!PS-Adobe-3.0\n%%Pages: 4\n%%EndComments\n%%BeginProlog\n" + prolog +
                     "%%EndProlog\n%%BeginSetup\n" + setup + "%%EndSetup\n";
  for (int page = 1; page <= 4; ++page) {
    const std::string n = std::to_string(page);
    text += "%%Page: " + n + " " + n + "\n/Helvetica findfont 12 scalefont setfont 72 72 moveto (" +
            n + ") show showpage\n";
  }
  text += "%%Trailer\n%%Pages: 4\n%%EOF\n";
  return withEol(text, eol);
}

// The PPD's code for each block.
const std::string kStorageBody =
    "<</Collate true /JobStorage (PrivatePrint) /HoldType 0 /Destination [0000]>>\n"
    "dup /HoldKey (6283) pop pop pop\nsetpagedevice\n";
const std::string kMediaBody = "<</MediaType (Plain)>> setpagedevice\n";
const std::string kCoverBody = "<</MediaType (Thick)>> setpagedevice\n";
const std::string kInsertBody = "<</MediaType (Colored)>> setpagedevice\n";
const std::string kFilmBody = "<</MediaType (Film)>> setpagedevice\n";
const std::string kDuplexBody = "<</Duplex false /Tumble false>> setpagedevice\n";
const std::string kManagementLine = "statusdict /setmanagementnumber known pop\n";

const std::string T = "Thick", P = "Plain", C = "Colored", F = "Film", N = "None";

// The shapes that lost a function: a block after a dropped one, blocks
// without their end line or body before "%%EndSetup", a bare management
// line last. Each prints its sides on their paper, and "%%EndSetup" is
// found (covers and the job's paper after it).
TEST_F(SetupGs, BlocksNextToEachOtherAndToTheSectionEnd) {
  const std::string media = feature("*MediaType Plain", kMediaBody, false);
  const std::string duplex = feature("*Duplex None", kDuplexBody, false);
  const std::string cover = feature("*CoverMediaType Thick", kCoverBody, false);
  const std::string insert = feature("*PageMediaType Colored", kInsertBody, false);
  const std::string film = feature("*TransMediaType Film", kFilmBody, false);
  const std::string storage = feature("*VRCollate PrivatePrint", kStorageBody, false);
  // A block no row acts on.
  const std::string pageSize = feature("*PageSize A4", "<</PageSize [595 842]>> setpagedevice\n", false);
  struct Case {
    const char* name;
    std::string setup;
    std::string options;
    std::vector<std::string> sides;
  };
  const std::string hold = " VRCollate=PrivatePrint AccessCodeValue=1234";
  const std::string interleaved = "Plain Film Plain Film Plain Film Plain Film";
  const Case cases[] = {
      // Covers after "%%EndSetup", which follows the dropped cover block.
      {"last page on a cover", media + duplex + cover, "VrCoverModeValue=8", {P, P, P, T}},
      {"front cover", media + duplex + cover, "VrCoverModeValue=1", {T, P, P, P}},
      {"front and back covers", media + duplex + cover, "VrCoverModeValue=9", {T, P, P, T}},
      {"blank back cover sheet", media + duplex + cover, "VrCoverModeValue=4", {P, P, P, T, T}},
      {"last two pages on covers", media + duplex + cover, "VrCoverModeValue=12", {P, P, T, T}},
      {"blank front cover", media + duplex + cover, "VrCoverModeValue=16", {T, P, P, P, P}},
      {"blank covers", media + duplex + cover, "VrCoverModeValue=32", {T, P, P, P, P, T}},
      // The block after a dropped one is still found.
      {"interleaf block after a dropped cover block", media + duplex + cover + film,
       "VrTransparencyinterleavingValue=1", {P, F, P, F, P, F, P, F}},
      {"consecutive captured blocks", media + cover + insert + film,
       "VrCoverModeValue=9 VrPageinsertState=On VrPageinsertValue=1 VrPageinsertNums=3",
       {T, P, C, T}},
      {"storage block after a removed cover block", media + cover + storage + duplex, hold.substr(1),
       {P, P, P, P}},
      {"storage block after a captured cover block", media + cover + storage + duplex,
       "VrCoverModeValue=1" + hold, {T, P, P, P}},
      {"duplex block after a removed cover block", media + cover + duplex,
       "com.apple.print.PrintSettings.PMDuplexing..n.=2", {P, P, P, P}},
      // "%%EndSetup" right after a block that has no end line, or no body.
      {"bare management line last", media + cover + kManagementLine,
       "ManagementCodeValue=7 VrCoverModeValue=1", {T, P, P, P}},
      {"duplex block without its end",
       media + cover + pageSize + feature("*Duplex None", kDuplexBody, false, false),
       "ManagementCodeValue=7 VrCoverModeValue=1", {T, P, P, P}},
      // A body line without a dictionary goes on to the next line, which
      // here is the section's end.
      {"media block without its end",
       cover + pageSize +
           feature("*MediaType Plain", "1 dict dup /MediaType (Plain) put setpagedevice\n", false,
                   false),
       "ManagementCodeValue=7 VrCoverModeValue=8", {P, P, P, T}},
      // A cover block without code gives the cover no paper of its own.
      {"cover block without a body", media + feature("*CoverMediaType Thick", "", false, false),
       "ManagementCodeValue=7 VrCoverModeValue=8", {P, P, P, N}},
  };
  std::vector<Job> jobs;
  for (const Case& c : cases) jobs.push_back({job(c.setup), c.options});
  const std::vector<Printed> printed = printAll(jobs);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Printed& p = printed[i];
    EXPECT_RUNS_CLEANLY(p, c.name);
    EXPECT_EQ(p.sides, c.sides) << c.name << "\n" << p.job;
    if (c.options.find("AccessCodeValue") != std::string::npos) expectHeld(p, "1234", c.name);
    if (c.setup.find("*Duplex") != std::string::npos) {
      const bool twoSided = c.options.find("PMDuplexing..n.=2") != std::string::npos;
      EXPECT_EQ(p.lines("DUPLEX "), std::vector<std::string>{twoSided ? "true" : "false"}) << c.name;
    }
    if (c.setup.find("/setmanagementnumber") != std::string::npos) {
      EXPECT_EQ(p.lines("MGMT "), std::vector<std::string>{"7"}) << c.name;
    }
  }
}

// Every captured or rewritten block first, in the middle and last of the
// section, bare and wrapped, with LF and CR LF line ends.
TEST_F(SetupGs, EveryBlockInEveryPlace) {
  const std::vector<std::pair<std::string, std::string>> blocks = {
      {"*VRCollate PrivatePrint", kStorageBody},
      {"*Duplex None", kDuplexBody},
      {"*MediaType Plain", kMediaBody},
      {"*CoverMediaType Thick", kCoverBody},
      {"*PageMediaType Colored", kInsertBody},
      {"*TransMediaType Film", kFilmBody},
      {"*ManagementCodeValue Default", kManagementLine},
  };
  struct Run {
    std::string options;
    std::vector<std::string> sides;
    std::string duplex;  // what the two-sided operator gets
  };
  const std::string codes = " VRCollate=PrivatePrint AccessCodeValue=1234 ManagementCodeValue=7";
  const Run runs[] = {
      {"VrCoverModeValue=9 VrPageinsertState=On VrPageinsertValue=1 VrPageinsertNums=3" + codes,
       {T, P, C, T}, "false"},
      {"VrTransparencyinterleavingValue=1" + codes, {P, F, P, F, P, F, P, F}, "false"},
      {"VrTransparencyinterleavingValue=2 com.apple.print.PrintSettings.PMDuplexing..n.=2" + codes,
       {P, F, P, F, P, F, P, F}, "true"},
  };
  std::vector<Job> jobs;
  std::vector<std::string> names;
  for (std::size_t first = 0; first < blocks.size(); ++first) {
    for (bool wrapped : {false, true}) {
      for (const std::string eol : {"\n", "\r\n"}) {
        std::string setup;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
          const auto& [key, body] = blocks[(first + i) % blocks.size()];
          setup += feature(key, body, wrapped);
        }
        for (const Run& r : runs) {
          jobs.push_back({job(setup, "", eol), r.options});
          names.push_back("first block " + blocks[first].first + (wrapped ? ", wrapped" : ", bare") +
                          (eol == "\n" ? ", LF: " : ", CR LF: ") + r.options);
        }
      }
    }
  }
  const std::vector<Printed> printed = printAll(jobs);
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const Run& r = runs[i % std::size(runs)];
    const Printed& p = printed[i];
    const std::string& what = names[i];
    EXPECT_RUNS_CLEANLY(p, what);
    EXPECT_EQ(p.sides, r.sides) << what << "\n" << p.job;
    expectHeld(p, "1234", what);
    EXPECT_EQ(p.lines("MGMT "), std::vector<std::string>{"7"}) << what;
    EXPECT_EQ(p.lines("DUPLEX "), std::vector<std::string>{r.duplex}) << what;
  }
}

// A held job is held whatever the job redefined in its own dictionaries, in
// every storage mode; a storage block that defines a name still defines it
// where the job can see it. (The job's own feature code still meets the
// job's redefinitions: its paper may not reach the device.)
TEST_F(SetupGs, HoldSurvivesTheJobsRedefinitions) {
  const char* kModes[] = {"PrnDef",       "On",        "None",     "QuickCopy", "ProofHold",
                          "JobStorage",   "PrivatePrint", "CustomBox", "Default"};
  const char* kProlog[] = {
      "",
      "userdict /setpagedevice {pop} put\n",
      "userdict /put {pop pop pop} put\n",
      "userdict /def {pop pop} put\n",
      "userdict /get {pop pop 0} put\n",
      "userdict /dup {} put\n",
      "statusdict /setduplexmode {pop} put statusdict /settumble {pop} put\n",
  };
  for (const char* prolog : kProlog) {
    std::vector<Job> jobs;
    std::vector<std::string> keys;
    for (const char* mode : kModes) {
      const std::string storage =
          feature(std::string("*VRCollate ") + mode,
                  std::string("<</JobStorage (") + mode +
                      ") /HoldType 0 /Destination [0000]>>\ndup /HoldKey (6283) pop pop pop\n"
                      "setpagedevice\n/VRStored true def\n",
                  true) +
          "/VRStored where { pop (STORED\\n) print } if\n";
      const std::string text = job(storage + feature("*MediaType Plain", kMediaBody, true), prolog);
      jobs.push_back({text, std::string("VRCollate=") + mode + " AccessCodeValue=1234"});
      keys.push_back("1234");
      if (std::string(mode) == "CustomBox") {
        jobs.push_back({text, "VRCollate=CustomBox BoxNumberValue=12 BoxPasswordValue=99"});
        keys.push_back("99");
      }
    }
    const std::vector<Printed> printed = printAll(jobs);
    for (std::size_t i = 0; i < printed.size(); ++i) {
      const std::string what = std::string(prolog) + jobs[i].options;
      EXPECT_RUNS_CLEANLY(printed[i], what);
      EXPECT_EQ(printed[i].sides.size(), 4u) << what;
      expectHeld(printed[i], keys[i], what);
      EXPECT_EQ(printed[i].lines("STORED"), std::vector<std::string>{""}) << what;
    }
  }
}

// psutils' psnup output turns setpagedevice off in userdict; the spooler's
// pstops adds the feature blocks.
TEST_F(SetupGs, HoldSurvivesPsnup) {
  if (!haveTool("psnup") || !haveTool("cupsfilter")) GTEST_SKIP() << "psnup or cupsfilter missing";
  const std::string ppd = testing::sourcePath("ppd/velmora-office.ppd");
  writeFile(dir_.file("four.ps"), job(""));
  const std::string psnup = "psnup -q -2 '" + dir_.file("four.ps") + "' '" + dir_.file("nup.ps") + "'";
  ASSERT_EQ(std::system(psnup.c_str()), 0);
  ASSERT_NE(readFile(dir_.file("nup.ps")).find("/setpagedevice {pop}"), std::string::npos);
  std::vector<Job> jobs;
  std::vector<std::string> keys;
  for (const char* mode : {"PrivatePrint", "ProofHold", "CustomBox"}) {
    const std::string spooled = dir_.file(std::string("spooled-") + mode + ".ps");
    const std::string pstops = "cupsfilter -p '" + ppd + "' -m application/vnd.cups-postscript -o VRCollate=" +
                               mode + " '" + dir_.file("nup.ps") + "' > '" + spooled + "' 2>/dev/null";
    ASSERT_EQ(std::system(pstops.c_str()), 0) << mode;
    const bool box = std::string(mode) == "CustomBox";
    jobs.push_back({readFile(spooled), std::string("VRCollate=") + mode +
                                           (box ? " BoxPasswordValue=99 BoxNumberValue=12"
                                                : " AccessCodeValue=1234")});
    keys.push_back(box ? "99" : "1234");
  }
  const std::vector<Printed> printed = printAll(jobs);
  for (std::size_t i = 0; i < printed.size(); ++i) {
    EXPECT_RUNS_CLEANLY(printed[i], jobs[i].options);
    EXPECT_EQ(printed[i].sides.size(), 2u) << jobs[i].options;
    expectHeld(printed[i], keys[i], jobs[i].options);
  }
}

}  // namespace
}  // namespace velfilter
