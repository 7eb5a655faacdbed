// The web pages in a real browser (web_pages.py drives headless Chromium):
// the administrator, who logs in with a system password, adds the printer
// by its address and sets a cover and a watermark as defaults; the next job,
// sent without options, is printed with both. Another user is refused the
// page, and the pages' buttons that change anything ask for the
// administrator too. Needs root (the test makes its own system users), and
// Chromium with its driver and Python's Selenium; skipped without them.
#include <sys/stat.h>

#include <iostream>

#include "app/app_fixture.h"

namespace velfilter::app::testing {
namespace {

// The test's system users and group, named after the test's process:
// ctest runs tests side by side, each making its own.
std::string nameOf(const char* prefix) { return prefix + std::to_string(::getpid()); }
const std::string kGroup = nameOf("vfgroup");
const std::string kAdmin = nameOf("vfadmin");
const std::string kUser = nameOf("vfuser");
// A loopback address of its own: the page's network printer is always on
// port 9100.
constexpr char kPrinterHost[] = "127.0.0.77";
constexpr std::uint32_t kPrinterAddress = 0x7f00004d;

std::string randomPassword() {
  std::string password = "Pw";
  for (int i = 0; i < 12; ++i) password += static_cast<char>('a' + std::rand() % 26);
  return password;
}

bool haveBrowser() {
  return ::access("/usr/bin/chromium", X_OK) == 0 && ::access("/usr/bin/chromedriver", X_OK) == 0 &&
         std::system("/usr/bin/python3 -c 'import selenium' > /dev/null 2>&1") == 0;
}

class WebPages : public PrinterApp {
 protected:
  void SetUp() override {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to make the test's users";
    if (!haveBrowser()) GTEST_SKIP() << "chromium, chromedriver or python3-selenium missing";
    std::srand(static_cast<unsigned>(::getpid()));
    adminPassword_ = randomPassword();
    userPassword_ = randomPassword();
    removeUsers();
    const std::string make = "groupadd " + kGroup + " && useradd -M -N -G " + kGroup + " " + kAdmin +
                             " && useradd -M -N " + kUser + " && printf '%s:%s\\n%s:%s\\n' " + kAdmin + " " +
                             adminPassword_ + " " + kUser + " " + userPassword_ + " | chpasswd";
    // The user tools lock the user files: another test's may hold them.
    bool made = false;
    for (int attempt = 0; attempt < 50 && !made; ++attempt) {
      made = std::system((make + " 2>/dev/null").c_str()) == 0;
      if (!made) {
        removeUsers();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    ASSERT_TRUE(made) << make;
    PrinterApp::SetUp();
  }

  void TearDown() override {
    PrinterApp::TearDown();
    if (::getuid() == 0) removeUsers();
  }

  static void removeUsers() {
    std::system(("userdel " + kAdmin + " 2>/dev/null; userdel " + kUser + " 2>/dev/null; groupdel " + kGroup +
                 " 2>/dev/null")
                    .c_str());
  }

  bool addPrinter() override { return false; }
  std::vector<std::string> serverOptions() override { return {"admin-group=" + kGroup}; }

  int statusCode(const std::string& curlArguments) {
    const std::string out = dir_.file("curl.txt");
    const std::string cmd = "curl -s -o /dev/null -w '%{http_code}' " + curlArguments + " > '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::atoi(readFile(out).c_str());
  }

  /// The page's body as the user gets it; POSTs the form when given.
  std::string page(const std::string& path, const std::string& user, const std::string& form = "") {
    const std::string out = dir_.file("page.html");
    std::string cmd = "curl -s -u '" + user + "' ";
    if (!form.empty()) cmd += "--data '" + form + "' ";
    cmd += "'http://127.0.0.1:" + std::to_string(port_) + path + "' > '" + out + "'";
    return std::system(cmd.c_str()) == 0 ? readFile(out) : "";
  }
  static std::string sessionOf(const std::string& html) {
    const std::string marker = "name=\"session\" value=\"";
    const std::size_t at = html.find(marker);
    if (at == std::string::npos) return "";
    return html.substr(at + marker.size(), html.find('"', at + marker.size()) - at - marker.size());
  }

  std::string adminPassword_;
  std::string userPassword_;
};

TEST_F(WebPages, AdministratorSetsDefaultsOnThePagesAndTheNextJobGetsThem) {
  Listener printer(9100, {}, kPrinterAddress);
  const std::string output = VELFILTER_TEST_OUTPUT_DIR "/web-pages";
  const std::string script = std::string("/usr/bin/python3 '") + VELFILTER_SOURCE_DIR "/tests/app/web_pages.py' " +
                             std::to_string(port_) + " " + kAdmin + ":" + adminPassword_ + " " + kUser + ":" +
                             userPassword_ + " " + kPrinterHost + " '" + output + "' > '" + dir_.file("browser.txt") +
                             "' 2>&1";
  const int status = std::system(script.c_str());
  std::cout << readFile(dir_.file("browser.txt"));
  ASSERT_EQ(status, 0) << readFile(dir_.file("browser.txt")) << readFile(dir_.file("log.txt"));
  for (const char* page : {"add-printer", "status", "printing-defaults", "media", "functions", "functions-saved"}) {
    struct stat info {};
    EXPECT_EQ(::stat((output + "/" + page + ".png").c_str(), &info), 0) << page;
    EXPECT_GT(info.st_size, 1000) << page;
  }

  // A job that names no function gets the page's cover and watermark.
  std::string out;
  ASSERT_EQ(ipptool(printJob("application/postscript", {}), &out, eightPages()), 0) << out;
  const std::string job = printer.waitForJobs(1);
  ASSERT_EQ(countOf(job, kJobEnd), 1) << jobs();
  EXPECT_NE(job.find("(WEBDRAFT)"), std::string::npos);
  const Sides s = printedSides(dir_, job);
  EXPECT_EQ(s.gsStatus, 0) << s.gsOutput;
  std::vector<std::string> expected(8, "Plain");
  expected.front() = "Thick";
  EXPECT_EQ(s.sides, expected) << s.gsOutput;
}

TEST_F(WebPages, OnlyTheAdministratorChangesAnything) {
  ASSERT_EQ(run("add -d office -m velmora-office -v socket://127.0.0.1:" + std::to_string(listener_.port())), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  const std::string admin = kAdmin + ":" + adminPassword_;
  const std::string user = kUser + ":" + userPassword_;
  struct Case {
    std::string what;
    std::string curl;
    int expected;
  } cases[] = {
      {"the status page is open to all", "'" + base + "/office/'", 200},
      {"no password", "'" + base + "/office/functions'", 401},
      {"a wrong password", "-u " + kAdmin + ":wrong '" + base + "/office/functions'", 401},
      {"another user", "-u " + user + " '" + base + "/office/functions'", 403},
      {"another user, PAPPL's own page", "-u " + user + " '" + base + "/office/printing'", 403},
      {"the administrator", "-u " + admin + " '" + base + "/office/functions'", 200},
      // The status page's buttons: a form sent without the administrator.
      {"pause without a password", "-d action=pause-printer '" + base + "/office/'", 401},
      {"pause by another user", "-u " + user + " -d action=pause-printer '" + base + "/office/'", 403},
      {"a form sent by another user", "-u " + user + " -d x '" + base + "/office/functions'", 403},
  };
  for (const Case& c : cases) EXPECT_EQ(statusCode(c.curl), c.expected) << c.what;

  // IPP clients on this computer are no administrators either, and change
  // only their own jobs.
  std::string out;
  ASSERT_EQ(ipptool(printJob("application/postscript", {"keyword job-hold-until indefinite"}), &out, eightPages()),
            0)
      << out;
  for (const char* name : {"bob", "alice"}) {
    const std::string release = std::string("{\n OPERATION Release-Job\n GROUP operation-attributes-tag\n"
                                            " ATTR charset attributes-charset utf-8\n"
                                            " ATTR naturalLanguage attributes-natural-language en\n"
                                            " ATTR uri printer-uri $uri\n ATTR integer job-id 1\n"
                                            " ATTR name requesting-user-name ") +
                                name + "\n STATUS successful-ok\n}\n";
    EXPECT_EQ(ipptool(release, &out) == 0, std::string(name) == "alice") << name << out;
  }
  EXPECT_NE(ipptool("{\n OPERATION Set-Printer-Attributes\n GROUP operation-attributes-tag\n"
                    " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                    " ATTR uri printer-uri $uri\n GROUP printer-attributes-tag\n"
                    " ATTR keyword cover-mode-default first-page\n STATUS successful-ok\n}\n",
                    &out),
            0)
      << out;
  ASSERT_EQ(ipptool(printJob("application/postscript", {}), &out, eightPages()), 0) << out;
  const std::vector<std::string> printed = splitJobs(listener_.waitForJobs(2));
  ASSERT_EQ(printed.size(), 2u) << jobs();
  EXPECT_EQ(printedSides(dir_, printed[1]).sides, std::vector<std::string>(8, "Plain"))
      << "nothing was paused, no default changed";
}

TEST_F(WebPages, ADefaultAccessCodeHoldsJobsUntilTheServerStopsAndIsNeverWritten) {
  ASSERT_EQ(run("add -d office -m velmora-office -v socket://127.0.0.1:" + std::to_string(listener_.port())), 0);
  const std::string admin = kAdmin + ":" + adminPassword_;
  const std::string session = sessionOf(page("/office/functions", admin));
  ASSERT_FALSE(session.empty());
  const std::string saved =
      page("/office/functions", admin, "session=" + session + "&storage-mode=private&access-code=4711");
  ASSERT_NE(saved.find("Changes saved."), std::string::npos) << saved;
  EXPECT_EQ(saved.find("4711"), std::string::npos);  // never shown back
  EXPECT_NE(saved.find("set (not shown)"), std::string::npos);

  std::string out;
  ASSERT_EQ(ipptool(printJob("application/postscript", {}), &out, eightPages()), 0) << out;
  EXPECT_NE(listener_.waitForJobs(1).find("/HoldKey (4711) put"), std::string::npos);

  // After a restart the code is gone: the page says so, and a job that
  // would need it fails rather than print unheld.
  ASSERT_TRUE(stopServer());
  startServer();
  EXPECT_NE(page("/office/functions", admin).find("lost when the server restarted"), std::string::npos);
  ASSERT_EQ(ipptool(printJob("application/postscript", {}), &out, eightPages()), 0) << out;
  EXPECT_TRUE(waitForJobState("aborted", 1)) << jobs();
  EXPECT_EQ(countOf(listener_.received(), kJobEnd), 1);
  for (const std::string& file : {dir_.file("log.txt"), dir_.file("state/velfilter-app.state")}) {
    EXPECT_EQ(readFile(file).find("4711"), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace velfilter::app::testing
