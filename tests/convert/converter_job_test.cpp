// Whole jobs through the built filter: a table of cases, each a small job,
// its arguments and the exact bytes the printer must receive, assembled
// from the filter's fixed texts.
#include <gtest/gtest.h>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::runVelfilter;

const std::string kUel = "\x1b%-12345X";

// What the filter writes before the job's first line.
std::string jobStart(std::string_view name) {
  return kUel + "@PJL JOB NAME=\"" + std::string(name) + "\"\n@PJL COMMENT Filter Version 2.1.1522\n";
}

// What the filter writes in front of the "%!PS-Adobe" line.
std::string psPreamble(std::string_view name, std::string_view user, std::string_view box = "") {
  return "@PJL JOBNAME=\"" + std::string(name) + "\"\n@PJL USERNAME=\"" + std::string(user) +
         "\"\n" + std::string(box) + "@PJL ENTER LANGUAGE=POSTSCRIPT\n";
}

// A job: header comments, prolog, an empty setup section, pages, trailer.
// eol is the line end used throughout; body goes between the page comments.
std::string job(std::string_view eol, std::string_view body = "showpage") {
  std::string j;
  for (std::string_view line :
       {"%!PS-Adobe-3.0", "%%Title: original title", "%%For: original owner", "%%Pages: 2",
        "%%EndComments", "/Title (original title) def", "%%BeginProlog", "/ep{showpage}def",
        "%%EndProlog", "%%BeginSetup", "%%EndSetup", "%%Page: 1 1"}) {
    j.append(line).append(eol);
  }
  j.append(body).append(eol).append("%%Page: 2 2").append(eol).append(body).append(eol);
  j.append("%%Trailer").append(eol).append("%%EOF").append(eol);
  return j;
}

// The same job as the filter writes it, with the given name and owner.
std::string converted(std::string_view eol, std::string_view name, std::string_view user,
                      std::string_view box = "", std::string_view body = "showpage") {
  std::string in = job(eol, body);
  std::string e = std::string(eol);
  std::string out = jobStart(name) + psPreamble(name, user, box);
  out += "%!PS-Adobe-3.0" + e + "%%Title: " + std::string(name) + "\n%%For: " +
         std::string(user) + "\n";
  std::size_t rest = in.find("%%Pages: 2");
  std::size_t title = in.find("/Title");
  out += in.substr(rest, title - rest) + "/Title(" + std::string(name) + ")def\n";
  out += in.substr(in.find("%%BeginProlog"));
  return out;
}

struct E2eCase {
  std::string name;
  std::vector<std::string> args;  // job-id user title copies options
  std::string input;
  std::string expected;
};

std::vector<E2eCase> cases() {
  std::string binary;
  for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>(i * 7 % 256));
  std::string longLine(20000, 'L');
  return {
      {"title and user arguments name the job",
       {"1", "alice", "Quarterly", "1", ""}, job("\n"), converted("\n", "Quarterly", "alice")},
      {"names from the options win",
       {"1", "alice", "Quarterly", "1", "JobNameValue=Report com.apple.print.JobInfo.PMJobOwner=bob"},
       job("\n"), converted("\n", "Report", "bob")},
      {"escaped blanks in names",
       {"1", "alice", "t", "1", "JobNameValue=My\\ Report"}, job("\n"),
       converted("\n", "My Report", "alice")},
      {"CR LF job keeps its line ends", {"1", "u", "t", "1", ""}, job("\r\n"),
       converted("\r\n", "t", "u")},
      {"CR job keeps its line ends", {"1", "u", "t", "1", ""}, job("\r"),
       converted("\r", "t", "u")},
      {"binary page data passes unchanged", {"1", "u", "t", "1", ""}, job("\n", binary),
       converted("\n", "t", "u", "", binary)},
      {"long lines pass unchanged", {"1", "u", "t", "1", ""}, job("\n", longLine),
       converted("\n", "t", "u", "", longLine)},
      {"user box hold",
       {"1", "u", "t", "1", "VRCollate=CustomBox BoxNumberValue=42 BoxPasswordValue=pw"},
       job("\n"),
       converted("\n", "t", "u",
                 "@PJL SET HOLD=VUSERBOX\n@PJL SET VUSERBOXID=\"0042\"\n"
                 "@PJL SET VUSERBOXPASSWORD=\"pw\"\n")},
      {"Latin-1 title argument", {"1", "u", "caf\xE9", "1", ""}, job("\n"),
       converted("\n", "caf\xC3\xA9", "u")},
  };
}

TEST(EndToEnd, Jobs) {
  for (const E2eCase& c : cases()) {
    auto r = runVelfilter(c.args, c.input);
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velfilter
