// The app behind a real spooler: a cupsd of the test's own (its own port,
// configuration and state, no system service) with a driverless queue on
// the app, and jobs sent with lp in PDF, PostScript and text. The spooler
// sends every job as PDF with the standard attributes only (media, sides,
// colour mode, quality, output bin): the vendor attributes given to lp
// never reach the app, so their functions come from the app's defaults.
#include "app/app_fixture.h"

namespace velfilter::app::testing {
namespace {

class CupsQueue : public PrinterApp {
 protected:
  void SetUp() override {
    if (!haveTool("cupsd") || !haveTool("lpadmin") || !haveTool("lp")) GTEST_SKIP() << "cups missing";
    PrinterApp::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    cupsPort_ = freePort();
    const std::string root = dir_.file("cups");
    // The spooler's filters and backends run as an unprivileged user: the
    // directories they pass through are open to it.
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/etc/ppd' '" + root + "/spool/tmp' '" + root + "/state' '" + root +
                           "/cache' '" + root + "/log' && chmod 0755 '" + dir_.file("") + "' '" + root + "' '" + root +
                           "/spool' && chmod 1777 '" + root + "/spool/tmp'")
                              .c_str()),
              0);
    writeFile(root + "/etc/cups-files.conf",
              "ServerRoot " + root + "/etc\nRequestRoot " + root + "/spool\nStateDir " + root + "/state\n" +
                  "CacheDir " + root + "/cache\nTempDir " + root + "/spool/tmp\nErrorLog " + root +
                  "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog " + root + "/log/page_log\n" +
                  "SystemGroup root\n");
    writeFile(root + "/etc/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(cupsPort_) +
                                            "\nLogLevel debug\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                            "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                            "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
    cupsd_ = ::fork();
    if (cupsd_ == 0) {
      const std::string conf = root + "/etc/cupsd.conf";
      const std::string files = root + "/etc/cups-files.conf";
      ::execlp("cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !accepting(cupsPort_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!accepting(cupsPort_)) GTEST_SKIP() << "cupsd did not start: " << readFile(root + "/log/error_log");
  }

  void TearDown() override {
    if (cupsd_ > 0) {
      ::kill(cupsd_, SIGTERM);
      ::waitpid(cupsd_, nullptr, 0);
    }
    PrinterApp::TearDown();
  }

  int cups(const std::string& command, std::string* output) {
    const std::string out = dir_.file("cups.txt");
    const int status = std::system((command + " > '" + out + "' 2>&1").c_str());
    *output = readFile(out);
    return status;
  }
  std::string server() const { return "-h 127.0.0.1:" + std::to_string(cupsPort_); }

  int cupsPort_ = 0;
  pid_t cupsd_ = -1;
};

TEST_F(CupsQueue, DriverlessQueueJobsGetTheStandardAttributesAndTheAppsDefaults) {
  std::string out;
  ASSERT_EQ(run("modify -d office -o cover-mode-default=first-and-last-page -o cover-media-type-default=stationery-colored",
                &out),
            0)
      << out;
  ASSERT_EQ(cups("lpadmin " + server() + " -p Q -E -v ipp://localhost:" + std::to_string(port_) +
                     "/ipp/print/office -m everywhere",
                 &out),
            0)
      << out;
  // The queue's description offers none of the vendor attributes.
  EXPECT_EQ(readFile(dir_.file("cups/etc/ppd/Q.ppd")).find("cover"), std::string::npos);

  struct Case {
    std::string document;
    const char* sides;
    const char* duplexCode;
  } cases[] = {
      {eightPagesPdf(), "two-sided-long-edge", "true setduplexmode false settumble"},
      {eightPages(), "two-sided-short-edge", "true setduplexmode true settumble"},
      {dir_.file("eight.txt"), "one-sided", "false setduplexmode"},
  };
  int jobs = 0;
  for (const Case& c : cases) {
    // cover-mode=none is a vendor attribute: the spooler drops it, the
    // app's default covers stay.
    ASSERT_EQ(cups("lp " + server() + " -d Q -o media=iso_a4_210x297mm -o sides=" + c.sides +
                       " -o cover-mode=none '" + c.document + "'",
                   &out),
              0)
        << out;
    const std::vector<std::string> printed = splitJobs(listener_.waitForJobs(++jobs));
    ASSERT_EQ(printed.size(), static_cast<std::size_t>(jobs)) << c.document << "\n" << this->jobs();
    const std::string& job = printed.back();
    const Sides s = printedSides(dir_, job);
    EXPECT_EQ(s.gsStatus, 0) << c.document << s.gsOutput;
    if (std::string(c.sides) == "one-sided") {
      std::vector<std::string> sides(8, "Plain");
      sides.front() = sides.back() = "Colored";
      EXPECT_EQ(s.sides, sides) << c.document;
    } else {
      // Two-sided, the covers are sheets: their sides and a blank are the
      // filter's cover rules; here it is enough that both covers are there.
      ASSERT_FALSE(s.sides.empty()) << c.document;
      EXPECT_EQ(s.sides.front(), "Colored") << c.document;
      EXPECT_EQ(s.sides.back(), "Colored") << c.document;
    }
    EXPECT_NE(job.find(c.duplexCode), std::string::npos) << c.document;
  }
  const std::string log = readFile(dir_.file("log.txt"));
  EXPECT_NE(log.find("Create-Job request:   sides keyword"), std::string::npos);
  EXPECT_EQ(log.find("request:   cover-mode "), std::string::npos);
}

}  // namespace
}  // namespace velfilter::app::testing
