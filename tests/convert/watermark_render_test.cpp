// Ghostscript as the judge of the watermark PostScript: jobs of the three
// known prolog kinds go through the header and prolog passes and are
// rendered; the procedures are also called directly under checks of the
// operand stack, dictionary stack and graphics state. Skipped when gs is not
// installed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "convert/converter.h"
#include "convert/watermark_procset.h"
#include "test_util.h"

namespace velfilter {
namespace {

using testing::StringSink;
using testing::StringSource;

// Pages are A4 at 72 dpi: one pixel per point.
constexpr int kPageWidth = 595;
constexpr int kPageHeight = 842;

bool haveGs() {
  static const bool found = std::system("gs --version >/dev/null 2>&1") == 0;
  return found;
}

#define REQUIRE_GS() \
  if (!haveGs()) GTEST_SKIP() << "Ghostscript (gs) is not installed"

using testing::TempDir;

struct GsResult {
  int exitCode = -1;
  std::string output;  // standard output and error
};

/// Runs gs over the job; pages go to outputFile (pgmraw) or nowhere. A time
/// limit turns a loop without end into a failure instead of a hang.
GsResult runGs(const std::string& job, const TempDir& dir, const std::string& outputFile = "") {
  const std::string jobPath = dir.file("job.ps");
  std::ofstream(jobPath, std::ios::binary) << job;
  std::string command = "timeout 120 gs -q -dBATCH -dNOPAUSE -dSAFER -sPAPERSIZE=a4 -dFIXEDMEDIA ";
  command += outputFile.empty() ? "-sDEVICE=nullpage "
                                : "-sDEVICE=pgmraw -r72 -sOutputFile='" + outputFile + "' ";
  command += "'" + jobPath + "' 2>&1";
  GsResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

/// A gray page; pixel(x, y) in page coordinates (origin bottom left).
struct Gray {
  int width = 0;
  int height = 0;
  std::string pixels;
  unsigned char pixel(int x, int y) const {
    return static_cast<unsigned char>(pixels[static_cast<std::size_t>((height - 1 - y) * width + x)]);
  }
};

Gray readPgm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Gray gray;
  std::string token;
  std::vector<int> numbers;
  in >> token;  // P5
  while (numbers.size() < 3 && in >> token) {
    if (token[0] == '#') {
      std::getline(in, token);
      continue;
    }
    numbers.push_back(std::atoi(token.c_str()));
  }
  in.get();  // the one blank after the header
  if (numbers.size() < 3) return gray;
  gray.width = numbers[0];
  gray.height = numbers[1];
  gray.pixels.resize(static_cast<std::size_t>(gray.width * gray.height));
  in.read(gray.pixels.data(), static_cast<std::streamsize>(gray.pixels.size()));
  return gray;
}

/// Where two renders differ.
struct Diff {
  long count = 0;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool inside(int left, int bottom, int right, int top) const {
    return x0 >= left && y0 >= bottom && x1 <= right && y1 <= top;
  }
  long countIn(const Gray& a, const Gray& b, int left, int bottom, int right, int top) const {
    long n = 0;
    for (int y = bottom; y < top; ++y) {
      for (int x = left; x < right; ++x) n += a.pixel(x, y) != b.pixel(x, y);
    }
    return n;
  }
};

Diff diff(const Gray& a, const Gray& b) {
  Diff d;
  if (a.width != b.width || a.height != b.height) return d;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      ++d.count;
      d.x0 = std::min(d.x0, x);
      d.y0 = std::min(d.y0, y);
      d.x1 = std::max(d.x1, x);
      d.y1 = std::max(d.y1, y);
    }
  }
  return d;
}

// The three kinds of prolog whose page end gets hooked, written as small
// procedure sets of our own.
struct PrologKind {
  const char* name;
  const char* prolog;
  const char* pageBegin;
  const char* pageEnd;
};

const PrologKind kKinds[] = {
    {"ep", "/bp {/pgsave save def} def\n/ep {pgsave restore showpage} def\n", "bp\n", "ep\n"},
    {"endp",
     "/startp {/pm save def} def\n/endp {\nuserdict begin\npm restore\nshowpage end } def\n",
     "startp\n", "endp\n"},
    {"pgrs",
     "/Adobe_AGM_Core 4 dict def\n"
     "/pgsv {Adobe_AGM_Core /AGMCORE_save save put} def\n"
     "/pgrs {\n//Adobe_AGM_Core/AGMCORE_save get restore\nshowpage\n} def\n",
     "pgsv\n", "pgrs\n"},
};

// Ghostscript leaves its error flag raised after it first loads a
// substitute font; the job loads the watermark's font up front and lowers
// the flag, so that the pages' checks see only errors of their own.
constexpr std::string_view kLoadFont = "/Arial-BoldMT findfont pop $error /newerror false put\n";

// Pages draw into the lower-left quarter of the sheet, as an n-up wrapper
// would place the first page of four.
constexpr std::string_view kCell = "0 0 297.5 421 rectclip 0.5 0.5 scale\n";

/// A job of the given kind; each page sets the watermark variables it is
/// given (in front of the page's save, so the page end still sees them),
/// marks a small square, and checks after its page end that the operand and
/// dictionary stacks are as before and no error was caught on the way.
std::string job(const PrologKind& kind, const std::vector<std::string>& pageSettings) {
  std::string text =
      "%!PS-Adobe-3.0\n%%Title: render\n%%Pages: " + std::to_string(pageSettings.size()) +
      "\n%%EndComments\n%%BeginProlog\n" + kind.prolog + "%%EndProlog\n%%BeginSetup\n" + std::string(kLoadFont) + "%%EndSetup\n";
  int number = 0;
  for (const std::string& settings : pageSettings) {
    ++number;
    text += "%%Page: " + std::to_string(number) + " " + std::to_string(number) + "\n";
    text += settings + "\n";
    text += kCell;
    text += kind.pageBegin;
    text += "0 setgray 10 10 20 20 rectfill\n";
    text += "countdictstack 11 22\n";
    text += kind.pageEnd;
    text +=
        "count 3 eq {22 eq exch 11 eq and exch countdictstack eq and} {false} ifelse\n"
        "not {(STACK BAD\\n) print} if\n"
        "$error /newerror get {(CAUGHT ) print $error /errorname get ==} if\n";
  }
  text += "%%Trailer\n(JOB OK\\n) print\n%%EOF\n";
  return text;
}

/// The job as the filter writes it up to the end of the prolog, and
/// unchanged after that.
std::string convert(const std::string& input, bool watermark, std::int32_t nup) {
  TicketVariables ticket;
  *ticket.find(ticket::kNumberUp) = std::to_string(nup);
  StringSource source(input);
  StringSink sink;
  PrintableDataConverter converter(&source, &sink, JobContext{&ticket, {}, 0});
  converter.settings = readJobSettings(ticket, {});
  converter.settings.jobInfo.jobName = "render";
  converter.settings.jobInfo.userName = "tester";
  converter.settings.watermarkCode = watermark ? "On" : "Off";
  converter.convertHeader();
  converter.convertProlog();
  JobStream job{converter.printableData, converter.out};
  if (const std::string* line = converter.printableData.currentLine()) job.queueLine(*line);
  char block[4096];
  while (std::size_t got = converter.printableData.readRaw(block, sizeof block)) {
    job.queueToWriteData(std::string_view(block, got));
  }
  converter.flushWriteBuffer();
  return sink.text;
}

void expectCleanRun(const GsResult& r, const std::string& what) {
  EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.output;
  EXPECT_EQ(r.output.find("Error"), std::string::npos) << what << "\n" << r.output;
  EXPECT_EQ(r.output.find("BAD"), std::string::npos) << what << "\n" << r.output;
  EXPECT_EQ(r.output.find("CAUGHT"), std::string::npos) << what << "\n" << r.output;
  EXPECT_NE(r.output.find("JOB OK"), std::string::npos) << what << "\n" << r.output;
}

std::string settings(int flag, bool transparent, int type, const char* more = "") {
  return "/WMTEXT (DRAFT) def /WMSIZE 96 def /WMFLAG " + std::to_string(flag) +
         " def /WMTRANSPARENT " + (transparent ? "true" : "false") + " def /WMTYPE " +
         std::to_string(type) + " def " + more;
}

TEST(WatermarkRender, EveryKindAndVariantRunsCleanly) {
  REQUIRE_GS();
  TempDir dir;
  std::vector<std::string> pages;
  for (int flag : {1, 2, 3}) {
    for (bool transparent : {false, true}) {
      for (int type : {0, 1}) pages.push_back(settings(flag, transparent, type, "/WMANGLE 30 def"));
    }
  }
  for (const PrologKind& kind : kKinds) {
    for (std::int32_t nup : {1, 4}) {
      std::string what = std::string(kind.name) + " nup " + std::to_string(nup);
      std::string converted = convert(job(kind, pages), true, nup);
      ASSERT_NE(converted.find("WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse"),
                std::string::npos)
          << what;
      expectCleanRun(runGs(converted, dir), what);
    }
  }
}

/// Renders the job with and without watermarking and compares.
Diff markOf(const TempDir& dir, const PrologKind& kind, const std::string& pageSettings,
            std::int32_t nup, Gray* marked = nullptr, Gray* plain = nullptr) {
  std::string input = job(kind, {pageSettings});
  GsResult with = runGs(convert(input, true, nup), dir, dir.file("with.pgm"));
  GsResult without = runGs(convert(input, false, nup), dir, dir.file("without.pgm"));
  expectCleanRun(with, kind.name + (" " + pageSettings));
  expectCleanRun(without, kind.name + (" " + pageSettings));
  Gray a = readPgm(dir.file("with.pgm"));
  Gray b = readPgm(dir.file("without.pgm"));
  EXPECT_EQ(a.width, kPageWidth);
  EXPECT_EQ(a.height, kPageHeight);
  Diff d = diff(a, b);
  if (marked) *marked = a;
  if (plain) *plain = b;
  return d;
}

TEST(WatermarkRender, DefaultsDrawNothing) {
  REQUIRE_GS();
  TempDir dir;
  for (const PrologKind& kind : kKinds) {
    for (std::int32_t nup : {1, 4}) {
      EXPECT_EQ(markOf(dir, kind, "", nup).count, 0) << kind.name << " nup " << nup;
    }
  }
  // No size, no text or no known WMFLAG: nothing to draw.
  for (const char* page : {"/WMTEXT (DRAFT) def /WMFLAG 2 def",
                           "/WMTEXT (DRAFT) def /WMSIZE -20 def /WMTRANSPARENT true def",
                           "/WMSIZE 50 def /WMFLAG 2 def /WMTRANSPARENT true def",
                           "/WMSIZE 50 def /WMFLAG 2 def",
                           "/WMTEXT (DRAFT) def /WMSIZE 50 def /WMFLAG 0 def"}) {
    EXPECT_EQ(markOf(dir, kKinds[0], page, 1).count, 0) << page;
  }
}

TEST(WatermarkRender, SingleMarkSitsOnTheCentreOfSheetOrCell) {
  REQUIRE_GS();
  TempDir dir;
  for (const PrologKind& kind : kKinds) {
    for (std::int32_t nup : {1, 4}) {
      for (bool transparent : {false, true}) {
        std::string what = std::string(kind.name) + " nup " + std::to_string(nup) +
                           (transparent ? " screened" : " plain");
        // A solid screen: at 72 dpi the checkerboard shrunk into a cell is
        // finer than the pixels and may fall between them.
        Diff d = markOf(dir, kind,
                        settings(1, transparent, 0,
                                 "/WMINTENSITY <FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF> def"),
                        nup);
        ASSERT_GT(d.count, 200) << what;
        // The full-sheet variant marks the middle of the sheet whatever the
        // page's coordinates; the cell variant the middle of the page's cell.
        int cx = nup <= 1 ? kPageWidth / 2 : kPageWidth / 4;
        int cy = nup <= 1 ? kPageHeight / 2 : kPageHeight / 4;
        EXPECT_NEAR((d.x0 + d.x1) / 2, cx, 4) << what;
        EXPECT_LE(d.y0, cy + 3) << what;
        EXPECT_GE(d.y1, cy - 3) << what;
        if (nup > 1) {
          EXPECT_TRUE(d.inside(0, 0, kPageWidth / 2, kPageHeight / 2)) << what;
        } else {
          EXPECT_GT(d.x1, kPageWidth / 2 + 100) << what;
        }
      }
    }
  }
}

TEST(WatermarkRender, BaselinesOfTheTwoProcedures) {
  REQUIRE_GS();
  TempDir dir;
  // DRAFT has no descenders: the lowest painted row is the baseline, through
  // the centre for the plain mark and a quarter of the size below it for the
  // screened one.
  Diff plain = markOf(dir, kKinds[0], settings(1, false, 0), 1);
  Diff screened = markOf(dir, kKinds[0], settings(1, true, 0), 1);
  EXPECT_NEAR(plain.y0, kPageHeight / 2, 2);
  EXPECT_NEAR(screened.y0, kPageHeight / 2 - 24, 2);
  EXPECT_NEAR(plain.x1 - plain.x0, screened.x1 - screened.x0, 3);
}

TEST(WatermarkRender, AngleTurnsTheMarkAboutTheCentre) {
  REQUIRE_GS();
  TempDir dir;
  // Turned a quarter counter-clockwise, the text runs upwards through the
  // centre and its glyphs lie to the left of their baseline.
  for (bool transparent : {false, true}) {
    Diff d = markOf(dir, kKinds[0],
                    settings(1, transparent, 0,
                             "/WMANGLE 90 def /WMINTENSITY <FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF> def"),
                    1);
    EXPECT_GT(d.y1 - d.y0, 3 * (d.x1 - d.x0)) << transparent;
    EXPECT_NEAR((d.y0 + d.y1) / 2, kPageHeight / 2, 4) << transparent;
    EXPECT_LT(d.x0, kPageWidth / 2) << transparent;
    EXPECT_LT(d.x1, kPageWidth / 2 + (transparent ? 30 : 3)) << transparent;
  }
}

TEST(WatermarkRender, ScreenOutlineAndIntensity) {
  REQUIRE_GS();
  TempDir dir;
  const PrologKind& ep = kKinds[0];
  long filled = markOf(dir, ep, settings(1, false, 0), 1).count;
  long outline = markOf(dir, ep, settings(1, false, 1), 1).count;
  long screened = markOf(dir, ep, settings(1, true, 0), 1).count;
  EXPECT_GT(outline, 100);
  EXPECT_LT(outline, filled * 6 / 10);
  // The default screen paints half of the pixels.
  EXPECT_GT(screened, filled * 4 / 10);
  EXPECT_LT(screened, filled * 6 / 10);
  // WMTYPE has no say over the screened mark.
  EXPECT_EQ(markOf(dir, ep, settings(1, true, 1), 1).count, screened);

  struct Case {
    const char* intensity;
    long low;
    long high;
  };
  const std::string ones = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
  const Case kCases[] = {
      {"<>", 0, 0},  // an empty screen paints nothing
      {"<FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF>", filled * 95 / 100, filled * 105 / 100},
      // Longer: only the first 16 bytes count.
      {"<FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000>", filled * 95 / 100, filled * 105 / 100},
      {"<00000000000000000000000000000000FFFFFFFF>", 0, 0},
      // Shorter: one byte in 16, i.e. 8 of every 128 pixels.
      {"<FF>", filled / 32, filled / 10},
  };
  for (const Case& c : kCases) {
    std::string page = settings(1, true, 0, (std::string("/WMINTENSITY ") + c.intensity + " def").c_str());
    long count = markOf(dir, ep, page, 1).count;
    EXPECT_GE(count, c.low) << c.intensity;
    EXPECT_LE(count, c.high) << c.intensity;
  }
}

TEST(WatermarkRender, RepeatedMarksCoverSheetOrCell) {
  REQUIRE_GS();
  TempDir dir;
  for (bool transparent : {false, true}) {
    for (std::int32_t nup : {1, 4}) {
      std::string what = std::string(transparent ? "screened" : "plain") + " nup " +
                         std::to_string(nup);
      Gray a, b;
      Diff d = markOf(dir, kKinds[0], settings(2, transparent, 0, "/WMSIZE 40 def"), nup, &a, &b);
      int w = nup <= 1 ? kPageWidth : kPageWidth / 2;
      int h = nup <= 1 ? kPageHeight : kPageHeight / 2;
      if (nup > 1) {
        EXPECT_TRUE(d.inside(0, 0, w, h)) << what;
      }
      for (int qx : {0, 1}) {
        for (int qy : {0, 1}) {
          EXPECT_GT(d.countIn(a, b, qx * w / 2, qy * h / 2, (qx + 1) * w / 2, (qy + 1) * h / 2), 100)
              << what << " quarter " << qx << "," << qy;
        }
      }
    }
  }
}

// A prolog of none of the three kinds: the page-end hook marks its pages.
const PrologKind kNoHookKind = {
    "none", "/bp {/pgsave save def} def\n/endpage {pgsave restore showpage} def\n", "bp\n",
    "endpage\n"};

TEST(WatermarkRender, PageEndHookMarksTheSheetOfAnyOtherProlog) {
  REQUIRE_GS();
  TempDir dir;
  for (std::int32_t nup : {1, 4}) {
    for (bool transparent : {false, true}) {
      std::string what = std::string("nup ") + std::to_string(nup) + (transparent ? " screened" : " plain");
      Diff d = markOf(dir, kNoHookKind,
                      settings(1, transparent, 0,
                               "/WMINTENSITY <FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF> def"),
                      nup);
      ASSERT_GT(d.count, 200) << what;
      // The sheet's centre, whatever cell the page drew in: the hook draws
      // in the sheet's default coordinates.
      EXPECT_NEAR((d.x0 + d.x1) / 2, kPageWidth / 2, 4) << what;
      EXPECT_LE(d.y0, kPageHeight / 2 + 3) << what;
      EXPECT_GE(d.y1, kPageHeight / 2 - 30) << what;
      EXPECT_GT(d.x1, kPageWidth / 2 + 100) << what;
    }
    // Every other setting runs cleanly, with the stacks checked per page.
    std::vector<std::string> pages;
    for (int flag : {1, 2, 3}) {
      for (bool transparent : {false, true}) pages.push_back(settings(flag, transparent, 1, "/WMANGLE 30 def"));
    }
    expectCleanRun(runGs(convert(job(kNoHookKind, pages), true, nup), dir), "nup " + std::to_string(nup));
  }
  // A hooked prolog keeps the page device's EndPage as it is.
  EXPECT_EQ(convert(job(kKinds[0], {""}), true, 1).find("/EndPage"), std::string::npos);
}

// An EndPage the job set before the hook keeps working: it runs once per
// page with its operands, its answer decides whether a side goes out, and
// only a side that goes out gets the mark. Here it puts out every second
// page (two pages on one side) and counts the pages ended by showpage;
// WMCOLOR counts the marks drawn.
TEST(WatermarkRender, PageEndHookChainsTheJobsEndPage) {
  REQUIRE_GS();
  TempDir dir;
  const std::string prolog =
      "/calls 0 def /marks 0 def\n"
      "<< /EndPage {\n"
      "  dup 0 eq {\n"
      "    pop userdict /calls calls 1 add put 2 mod 1 eq dup {(SIDE OUT\\n) print} if\n"
      "  } {pop pop false} ifelse\n"
      "} >> setpagedevice\n";
  std::string text = "%!PS-Adobe-3.0\n%%Pages: 4\n%%EndComments\n%%BeginProlog\n" + prolog +
                     "%%EndProlog\n%%BeginSetup\n/WMTEXT (DRAFT) def /WMSIZE 40 def\n"
                     "/WMCOLOR {userdict /marks marks 1 add put 0 0 0} def\n%%EndSetup\n";
  for (int page = 1; page <= 4; ++page) {
    text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) +
            "\n10 10 20 20 rectfill\ncount countdictstack showpage\n"
            "countdictstack ne exch count 2 sub ne or {(STACK BAD\\n) print} if\n";
  }
  text += "%%Trailer\n(CALLS ) print calls == (MARKS ) print marks ==\n(JOB OK\\n) print\n%%EOF\n";
  GsResult r = runGs(convert(text, true, 1), dir);
  expectCleanRun(r, "chained EndPage");
  EXPECT_NE(r.output.find("CALLS 4\nMARKS 2\n"), std::string::npos) << r.output;
  int sides = 0;
  for (std::size_t at = r.output.find("SIDE OUT"); at != std::string::npos;
       at = r.output.find("SIDE OUT", at + 1)) {
    ++sides;
  }
  EXPECT_EQ(sides, 2);
}

// ---------------------------------------------------------------------------
// Hostile but legal jobs through the whole filter: whatever the job defines
// or redefines, every side carries the user's mark and nothing fails.

/// Renders a whole job (PJL header and all) to one gray image per side.
std::vector<Gray> renderSides(const std::string& job, const TempDir& dir, GsResult* result) {
  *result = runGs(job, dir, dir.file("side-%03d.pgm"));
  std::vector<Gray> sides;
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "side-%03d.pgm", n);
    std::ifstream probe(dir.file(name));
    if (!probe) break;
    sides.push_back(readPgm(dir.file(name)));
    std::remove(dir.file(name).c_str());
  }
  return sides;
}

std::string filtered(const std::string& job, const std::string& options) {
  testing::RunResult r = testing::runVelfilter({"1", "tester", "hostile", "1", options}, job);
  EXPECT_EQ(r.exitCode, 0) << options << "\n" << r.err;
  return r.out;
}

/// A job of two pages whose prolog ends with `prolog`; each page sets
/// `page` up after its own save and ends with `pageEnd`.
std::string hostileJob(const std::string& prolog, const std::string& page = "",
                       const std::string& pageEnd = "showpage") {
  std::string text = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%BeginProlog\n" +
                     std::string(kLoadFont) + prolog + "\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
  for (int n = 1; n <= 2; ++n) {
    text += "%%Page: " + std::to_string(n) + " " + std::to_string(n) + "\n" + page +
            "\n0 setgray 10 10 20 20 rectfill\n" + pageEnd + "\n";
  }
  return text + "%%Trailer\n(JOB OK\\n) print\n%%EOF\n";
}

// The mark the user asks for: one X of 100 points, upright, black, in the
// middle of the sheet. The jobs' own watermark settings are far from it.
const std::string kUserMark =
    "VrWatermarkState=On VrWatermarkText=X VrWatermarkSize=100 VrWatermarkAngle=0 "
    "VrWatermarkColor=Black";

/// Expects every side of the job to carry the user's mark, and nothing else
/// to differ from the job printed without the watermark.
/// With `screened` the mark is painted through the screen, its baseline a
/// quarter of its size below the centre.
void expectUserMarkOnEverySide(const std::string& what, const std::string& job,
                               std::size_t sides, const TempDir& dir, bool screened = false) {
  const std::string more = screened ? " VrWatermarkTransparent=On" : "";
  GsResult with, without;
  std::vector<Gray> marked = renderSides(filtered(job, kUserMark + more), dir, &with);
  std::vector<Gray> plain = renderSides(filtered(job, ""), dir, &without);
  for (const GsResult* r : {&with, &without}) {
    EXPECT_EQ(r->exitCode, 0) << what << "\n" << r->output;
    EXPECT_EQ(r->output.find("Error"), std::string::npos) << what << "\n" << r->output;
    EXPECT_NE(r->output.find("JOB OK"), std::string::npos) << what << "\n" << r->output;
  }
  ASSERT_EQ(marked.size(), sides) << what;
  ASSERT_EQ(plain.size(), sides) << what;
  for (std::size_t side = 0; side < sides; ++side) {
    Diff d = diff(marked[side], plain[side]);
    std::string where = what + ", side " + std::to_string(side + 1);
    EXPECT_GT(d.count, 300) << where;
    // An X of 100 points is about 67 wide and 72 high, its baseline on the
    // sheet's centre line.
    EXPECT_NEAR((d.x0 + d.x1) / 2, kPageWidth / 2, 6) << where;
    EXPECT_NEAR(d.y0, kPageHeight / 2 - (screened ? 25 : 0), 4) << where;
    EXPECT_LT(d.x1 - d.x0, 80) << where;
    EXPECT_LT(d.y1 - d.y0, 80) << where;
  }
}

TEST(WatermarkHostileJobs, UserMarkOnEverySide) {
  REQUIRE_GS();
  TempDir dir;
  // The job's own watermark, drawn by its own procedures, which paint the
  // whole sheet: none of it may show.
  const std::string ownWatermark =
      "/WMTEXT (JOBMARK) def /WMSIZE 30 def /WMANGLE 30 def /WMFLAG 2 def /WMTRANSPARENT true def "
      "/WMCOLOR {0.5 0.5 0.5} def /WMFONT /Courier def /WMINTENSITY <00> def "
      "/DrawOverlay {gsave initgraphics clippath fill grestore} def /DrawWatermark /DrawOverlay load def "
      "/VelfilterPageMark /DrawOverlay load def";
  struct Case {
    const char* what;
    std::string prolog;
    std::string page;
    std::string pageEnd;
  };
  const Case kCases[] = {
      {"setpagedevice turned into pop", "/setpagedevice {pop} bind def", "", "showpage"},
      {"put, get and def redefined at the prolog's end",
       "/realshowpage /showpage load def\n/put {pop pop pop} bind def\n/get {pop pop 0} bind def\n"
       "/def {pop pop} bind def",
       "", "realshowpage"},
      {"showpage wrapped", "/jobshowpage /showpage load def /showpage {jobshowpage} bind def", "",
       "showpage"},
      {"initgraphics and initmatrix redefined",
       "/initmatrix {matrix currentmatrix setmatrix} bind def /initgraphics {initmatrix} bind def",
       "", "showpage"},
      {"its own watermark and drawing procedures", ownWatermark, ownWatermark, "showpage"},
      {"its own EndPage and BeginPage",
       "<< /BeginPage {pop} /EndPage {exch pop 2 ne} >> setpagedevice", "", "showpage"},
      {"an /ep page end, its own watermark and rebinds",
       "/pgsave 0 def /bp {/pgsave save def} def\n/ep{pgsave restore showpage}def\n" + ownWatermark +
           "\n/get {pop pop 0} bind def",
       "bp " + ownWatermark, "ep"},
      {"an /endp page end and its own watermark",
       "/startp {/pm save def} def\n/endp{\nuserdict begin\npm restore\nshowpage end}def\n" +
           ownWatermark,
       "startp " + ownWatermark, "endp"},
      {"a /pgrs page end and its own watermark",
       "/Adobe_AGM_Core 4 dict def\n/pgsv{\n//Adobe_AGM_Core/AGMCORE_save save put\n}def\n"
       "/pgrs{\n\t//Adobe_AGM_Core/AGMCORE_save get restore\n}def\n" + ownWatermark,
       "pgsv " + ownWatermark, "pgrs showpage"},
  };
  for (const Case& c : kCases) {
    std::string job = hostileJob(c.prolog, c.page, c.pageEnd);
    expectUserMarkOnEverySide(c.what, job, 2, dir);
    expectUserMarkOnEverySide(std::string(c.what) + ", screened", job, 2, dir, true);
  }
}

// psnup's output: its prolog turns setpagedevice into pop and redefines
// initgraphics, initmatrix and showpage; five pages make three sheets.
TEST(WatermarkHostileJobs, PsnupOutput) {
  REQUIRE_GS();
  if (!testing::haveTool("psnup")) GTEST_SKIP() << "psnup is not installed";
  TempDir dir;
  std::string five = hostileJob("");
  for (int n = 3; n <= 5; ++n) {
    std::size_t trailer = five.find("%%Trailer");
    five.insert(trailer, "%%Page: " + std::to_string(n) + " " + std::to_string(n) +
                             "\n0 setgray 10 10 20 20 rectfill\nshowpage\n");
  }
  testing::writeFile(dir.file("five.ps"), five);
  ASSERT_EQ(std::system(("psnup -q -2 '" + dir.file("five.ps") + "' '" + dir.file("two-up.ps") +
                         "'").c_str()),
            0);
  std::string twoUp = testing::readFile(dir.file("two-up.ps"));
  ASSERT_NE(twoUp.find("/setpagedevice {pop}"), std::string::npos);
  expectUserMarkOnEverySide("psnup -2", twoUp, 3, dir);
}

// Marks repeated over the page stay few however small they are: even a mark
// of one point is spread over the whole sheet.
TEST(WatermarkHostileJobs, SmallRepeatedMarksSpreadOverThePage) {
  REQUIRE_GS();
  TempDir dir;
  std::string job = hostileJob("");
  GsResult without;
  std::vector<Gray> plain = renderSides(filtered(job, ""), dir, &without);
  ASSERT_EQ(plain.size(), 2u);
  for (const char* size : {"1", "2", "5"}) {
    for (const char* screened : {"Off", "On"}) {
      std::string options = std::string("VrWatermarkState=On VrWatermarkText=X VrWatermarkLayout=Repeat "
                                        "VrWatermarkColor=Black VrWatermarkAngle=0 VrWatermarkSize=") +
                            size + " VrWatermarkTransparent=" + screened +
                            " VrWatermarkStyle=Outline";
      GsResult with;
      std::vector<Gray> marked = renderSides(filtered(job, options), dir, &with);
      EXPECT_EQ(with.exitCode, 0) << options << "\n" << with.output;
      ASSERT_EQ(marked.size(), 2u) << options;
      for (std::size_t side = 0; side < 2; ++side) {
        Diff d = diff(marked[side], plain[side]);
        for (int qx : {0, 1}) {
          for (int qy : {0, 1}) {
            EXPECT_GT(d.countIn(marked[side], plain[side], qx * kPageWidth / 2, qy * kPageHeight / 2,
                                (qx + 1) * kPageWidth / 2, (qy + 1) * kPageHeight / 2),
                      20)
                << options << " side " << side + 1 << " quarter " << qx << "," << qy;
          }
        }
      }
    }
  }
  // Sizes too small to see, or to hold in the printer's reals, draw nothing
  // and fail nothing.
  for (const std::string& size : {std::string("0.0001"), "0." + std::string(62, '0') + "1"}) {
    GsResult with;
    renderSides(filtered(job, "VrWatermarkState=On VrWatermarkText=X VrWatermarkLayout=Repeat "
                              "VrWatermarkSize=" + size),
                dir, &with);
    EXPECT_EQ(with.exitCode, 0) << size << "\n" << with.output;
    EXPECT_EQ(with.output.find("Error"), std::string::npos) << size << "\n" << with.output;
  }
}

/// The procedures called directly, for many settings: the operand stack,
/// dictionary stack and graphics state are as before, no name is added to
/// the current dictionary or userdict, and nothing fails.
TEST(WatermarkProcedures, LeaveStacksAndGraphicsStateIntact) {
  REQUIRE_GS();
  TempDir dir;
  const std::string harness = R"PS(
/checked 0 def /before 0 def /after 0 def
/state {
  [ countdictstack currentdict length userdict length
    matrix currentmatrix aload pop currentgray currentlinewidth currentfont
    gsave clippath pathbbox grestore currentpoint ]
} def
/check {
  /checked exch def
  11 22
  /before state def
  $error /newerror false put
  checked cvx exec
  /after state def
  before length after length ne {(STATE BAD ) print checked ==} {
    0 1 before length 1 sub {
      dup before exch get exch after exch get ne {(STATE BAD ) print checked ==} if
    } for
  } ifelse
  count 2 eq {22 eq exch 11 eq and} {false} ifelse not {(STACK BAD ) print checked ==} if
  $error /newerror get {(CAUGHT ) print $error /errorname get == checked ==} if
} def
/Arial-BoldMT findfont pop
/Helvetica findfont 10 scalefont setfont 0.3 setgray 3 setlinewidth
100 50 translate 0.8 0.8 scale 15 rotate 0 0 400 500 rectclip 72 72 moveto
)PS";
  std::string sweep;
  for (const char* size : {"0", "-5", "72", "0.5", "0.0001", "100000"}) {
    for (const char* text : {"()", "(Mark)"}) {
      for (const char* flag : {"0", "1", "2", "7"}) {
        for (const char* type : {"0", "1"}) {
          for (const char* intensity : {"<>", "<FF>", "<55555555AAAAAAAA55555555AAAAAAAA00112233>"}) {
            sweep += std::string("/WMSIZE ") + size + " def /WMTEXT " + text + " def /WMFLAG " +
                     flag + " def /WMTYPE " + type + " def /WMINTENSITY " + intensity +
                     " def /WMANGLE 33 def /DrawOverlay check /DrawWatermark check\n";
          }
        }
      }
    }
  }
  for (std::int32_t nup : {1, 2}) {
    std::string text = std::string(kWatermarkDefaults) + std::string(watermarkProcSet(nup)) +
                       harness + "/DrawOverlay check /DrawWatermark check\n" + sweep +
                       "showpage (JOB OK\\n) print\n";
    expectCleanRun(runGs(text, dir), "nup " + std::to_string(nup));
  }
}

}  // namespace
}  // namespace velfilter
