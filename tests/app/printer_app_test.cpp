// The Printer Application as clients meet it: the server started on a
// loopback port with its own state and spool directories, the printer
// added with PAPPL's command line, jobs sent with ipptool, and a listener
// on a loopback socket taking what the printer would get. Ghostscript then
// runs each job and reports every printed side's paper, as the chain
// tests do. Skipped when ipptool or Ghostscript is missing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "integration/chain_fixture.h"
#include "test_util.h"

namespace velfilter::app {
namespace {

using velfilter::testing::haveTool;
using velfilter::testing::readFile;
using velfilter::testing::TempDir;
using velfilter::testing::writeFile;

int countOf(const std::string& text, const std::string& what) { return chain::countOf(text, what); }

// Takes connections on a loopback port and keeps what arrives.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Listener() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
  }
  /// Waits until `count` whole jobs (each ends with the PJL end of job) arrived.
  std::string waitForJobs(int count, int seconds = 60) {
    for (int i = 0; i < seconds * 10; ++i) {
      std::string data = received();
      if (countOf(data, "@PJL EOJ") >= count) return data;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return received();
  }

 private:
  void run() {
    while (!stop_) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      char block[65536];
      ssize_t n;
      while ((n = ::read(client, block, sizeof block)) > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        data_.append(block, static_cast<std::size_t>(n));
      }
      ::close(client);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string data_;
  std::thread thread_;
};

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool accepting(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

struct Sides {
  int gsStatus = -1;
  std::string gsOutput;
  std::vector<std::string> sides;
};

// Every printed side's paper, as Ghostscript prints the job.
Sides printedSides(const TempDir& dir, const std::string& job) {
  writeFile(dir.file("trace.ps"), chain::kMediaTrace);
  writeFile(dir.file("job.prn"), job);
  Sides s;
  s.gsStatus = std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + dir.file("trace.ps") + "' '" +
                            dir.file("job.prn") + "' > '" + dir.file("gs.txt") + "' 2>&1")
                               .c_str());
  s.gsOutput = readFile(dir.file("gs.txt"));
  for (std::size_t at = s.gsOutput.find("SIDE "); at != std::string::npos; at = s.gsOutput.find("SIDE ", at + 1)) {
    s.sides.push_back(s.gsOutput.substr(at + 5, s.gsOutput.find('\n', at) - at - 5));
  }
  return s;
}

class PrinterApp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("ipptool") || !haveTool("gs") || !haveTool("enscript")) GTEST_SKIP() << "ipptool, gs or enscript missing";
    // PAPPL's own allocations at exit are no fault of ours: under the
    // address sanitizer the app's processes skip the leak report.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    // The command line finds the server by the program's name: each test
    // runs the app under a name of its own.
    static int serial = 0;
    app_ = dir_.file("vfa-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    ASSERT_EQ(::symlink(VELFILTER_APP_BINARY, app_.c_str()), 0);
    port_ = freePort();
    startServer();
    ASSERT_EQ(run("add -d office -m velmora-office -v socket://127.0.0.1:" + std::to_string(listener_.port())), 0)
        << readFile(dir_.file("log.txt"));
  }

  void TearDown() override { stopServer(); }

  void startServer() {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string state = "state-directory=" + dir_.file("state");
      const std::string spool = "spool-directory=" + dir_.file("spool");
      const std::string port = "server-port=" + std::to_string(port_);
      const std::string log = "log-file=" + dir_.file("log.txt");
      ::execl(app_.c_str(), app_.c_str(), "server", "-o", state.c_str(), "-o", spool.c_str(), "-o", port.c_str(),
              "-o", log.c_str(), "-o", "log-level=debug", nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !accepting(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void stopServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // The app's own command line, against this test's server.
  int run(const std::string& arguments, std::string* output = nullptr) {
    const std::string out = dir_.file("cli.txt");
    const int status = std::system(("'" + app_ + "' " + arguments + " > '" + out + "' 2>&1").c_str());
    if (output != nullptr) *output = readFile(out);
    return status;
  }

  // Runs an ipptool test file (its body given) against the printer.
  int ipptool(const std::string& body, std::string* output, const std::string& document = "") {
    writeFile(dir_.file("request.test"), body);
    std::string cmd = "ipptool -tv ";
    if (!document.empty()) cmd += "-f '" + document + "' ";
    cmd += "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/office '" + dir_.file("request.test") +
           "' > '" + dir_.file("ipptool.txt") + "' 2>&1";
    const int status = std::system(cmd.c_str());
    *output = readFile(dir_.file("ipptool.txt"));
    return status;
  }

  // A Print-Job request with these job attributes ("syntax name value" each).
  static std::string printJob(const std::string& format, const std::vector<std::string>& attributes,
                              const std::string& user = "alice", const std::string& expect = "successful-ok",
                              const std::string& operation = "Print-Job") {
    std::string body = "{\n OPERATION " + operation + "\n GROUP operation-attributes-tag\n"
                       " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                       " ATTR uri printer-uri $uri\n ATTR name requesting-user-name " + user + "\n"
                       " ATTR mimeMediaType document-format " + format + "\n";
    if (operation == "Print-Job") body += " FILE $filename\n";
    if (!attributes.empty()) body += " GROUP job-attributes-tag\n";
    for (const std::string& attribute : attributes) body += " ATTR " + attribute + "\n";
    body += " STATUS " + expect + "\n}\n";
    return body;
  }

  // Eight pages, each naming its number, written by enscript.
  std::string eightPages() {
    std::string text;
    for (int page = 1; page <= 8; ++page) text += (page > 1 ? "\fPage " : "Page ") + std::to_string(page) + "\n";
    writeFile(dir_.file("eight.txt"), text);
    std::system(("enscript -q -p '" + dir_.file("eight.ps") + "' '" + dir_.file("eight.txt") + "'").c_str());
    return dir_.file("eight.ps");
  }
  std::string eightPagesPdf() {
    const std::string ps = eightPages();
    std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + dir_.file("eight.pdf") +
                 "' '" + ps + "'")
                    .c_str());
    return dir_.file("eight.pdf");
  }

  TempDir dir_;
  Listener listener_;
  std::string app_;
  int port_ = 0;
  pid_t pid_ = -1;
};

std::vector<std::string> coverFirstAndLast() {
  std::vector<std::string> sides = {"Thick"};
  for (int i = 0; i < 6; ++i) sides.push_back("Plain");
  sides.push_back("Thick");
  return sides;
}

TEST_F(PrinterApp, EveryFormatPrintsWithCoversOnTheirPaperAndHeld) {
  struct Case {
    const char* format;
    std::string document;
  } cases[] = {
      {"application/postscript", eightPages()},
      {"application/pdf", eightPagesPdf()},
      {"text/plain", dir_.file("eight.txt")},
  };
  int jobs = 0;
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(ipptool(printJob(c.format, {"keyword cover-mode first-and-last-page", "collection media-col { MEMBER keyword media-source tray-2 }",
                                          "keyword storage-mode private", "text access-code 4711"}),
                      &out, c.document),
              0)
        << out;
    const std::string all = listener_.waitForJobs(++jobs);
    const std::string job = all.substr(all.rfind("\x1b%-12345X@PJL JOB", all.rfind("@PJL EOJ")));
    const Sides s = printedSides(dir_, job);
    EXPECT_EQ(s.gsStatus, 0) << c.format << s.gsOutput;
    EXPECT_EQ(s.sides, coverFirstAndLast()) << c.format << s.gsOutput;
    EXPECT_NE(job.find("/HoldType 1"), std::string::npos) << c.format;
    EXPECT_NE(job.find("/HoldKey (4711) put"), std::string::npos) << c.format;
    EXPECT_NE(job.find("/MediaPosition 2"), std::string::npos) << c.format;
  }
}

TEST_F(PrinterApp, BadValuesAreRefusedNamingTheAttribute) {
  struct Case {
    const char* attribute;
    const char* name;
  } cases[] = {
      {"keyword cover-mode bogus", "cover-mode"},
      {"text insert-pages 5,3", "insert-pages"},           // the filter reads no such list
      {"integer box-number 10000", "box-number"},
      {"text access-code 123456789", "access-code"},
      {"text watermark-size 72", "watermark-size"},        // a number, not a text
  };
  for (const Case& c : cases) {
    for (const char* operation : {"Validate-Job", "Print-Job"}) {
      std::string body = printJob("application/postscript", {c.attribute}, "alice",
                                  "client-error-attributes-or-values-not-supported", operation);
      body.insert(body.rfind('}'), std::string(" EXPECT ") + c.name + " IN-GROUP unsupported-attributes-tag\n");
      std::string out;
      EXPECT_EQ(ipptool(body, &out, eightPages()), 0) << operation << " " << c.attribute << "\n" << out;
    }
  }
  std::string jobs;
  run("jobs -a", &jobs);
  EXPECT_EQ(jobs.find("office"), std::string::npos) << "no job was made: " << jobs;
}

TEST_F(PrinterApp, DefaultsSetByTheAdministratorReachJobsThatDoNotNameThem) {
  std::string out;
  ASSERT_EQ(run("modify -d office -o cover-mode-default=first-and-last-page -o cover-media-type-default=stationery-colored", &out), 0) << out;
  // A secret is never a default; a bad default is refused like a bad value.
  EXPECT_NE(run("modify -d office -o access-code-default=1234", &out), 0) << out;
  EXPECT_NE(run("modify -d office -o cover-mode-default=bogus", &out), 0) << out;

  ASSERT_EQ(ipptool(printJob("application/postscript", {}), &out, eightPages()), 0) << out;
  std::vector<std::string> expected = coverFirstAndLast();
  expected.front() = expected.back() = "Colored";
  Sides s = printedSides(dir_, listener_.waitForJobs(1));
  EXPECT_EQ(s.sides, expected) << s.gsOutput;

  // The job's own value wins over the default.
  ASSERT_EQ(ipptool(printJob("application/postscript", {"keyword cover-mode none"}), &out, eightPages()), 0);
  const std::string all = listener_.waitForJobs(2);
  s = printedSides(dir_, all.substr(all.rfind("\x1b%-12345X@PJL JOB", all.rfind("@PJL EOJ"))));
  EXPECT_EQ(s.sides, std::vector<std::string>(8, "Plain")) << s.gsOutput;
  EXPECT_EQ(readFile(dir_.file("log.txt")).find("1234"), std::string::npos);
}

TEST_F(PrinterApp, SecretsAreNeverShownToOtherUsersNorLogged) {
  std::string out;
  // Held until released, so that its attributes can be read while it waits.
  ASSERT_EQ(ipptool(printJob("application/postscript",
                             {"keyword storage-mode user-box", "integer box-number 12", "text box-password 8815",
                              "text access-code 4711", "keyword job-hold-until indefinite"}),
                    &out, eightPages()),
            0)
      << out;
  for (const char* user : {"bob", "alice"}) {
    const std::string query = std::string("{\n OPERATION Get-Jobs\n GROUP operation-attributes-tag\n"
                                          " ATTR charset attributes-charset utf-8\n"
                                          " ATTR naturalLanguage attributes-natural-language en\n"
                                          " ATTR uri printer-uri $uri\n ATTR name requesting-user-name ") +
                              user + "\n ATTR keyword which-jobs all\n ATTR keyword requested-attributes all\n"
                              " STATUS successful-ok\n}\n{\n OPERATION Get-Job-Attributes\n"
                              " GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
                              " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
                              " ATTR integer job-id 1\n ATTR name requesting-user-name " + user +
                              "\n ATTR keyword requested-attributes all\n STATUS successful-ok\n}\n";
    EXPECT_EQ(ipptool(query, &out), 0) << out;
    EXPECT_NE(out.find("box-number"), std::string::npos) << out;  // the attributes are there...
    EXPECT_EQ(out.find("4711"), std::string::npos) << user << out;  // ...their secrets are not
    EXPECT_EQ(out.find("8815"), std::string::npos) << user << out;
  }
  ASSERT_EQ(run("modify -d office -o printer-location=x", &out), 0);  // the state is saved
  std::string release = "{\n OPERATION Release-Job\n GROUP operation-attributes-tag\n"
                        " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                        " ATTR uri printer-uri $uri\n ATTR integer job-id 1\n ATTR name requesting-user-name alice\n"
                        " STATUS successful-ok\n}\n";
  EXPECT_EQ(ipptool(release, &out), 0) << out;
  const std::string job = listener_.waitForJobs(1);
  EXPECT_NE(job.find("/HoldKey (4711) put"), std::string::npos);
  EXPECT_NE(job.find("@PJL SET VUSERBOXPASSWORD"), std::string::npos) << job.substr(0, 400);
  for (const std::string& file : {dir_.file("log.txt"), dir_.file("state/velfilter-app.state")}) {
    const std::string text = readFile(file);
    EXPECT_EQ(text.find("4711"), std::string::npos) << file;
    EXPECT_EQ(text.find("8815"), std::string::npos) << file;
  }
}

TEST_F(PrinterApp, ABrokenPdfStopsWithAReasonAndTheNextJobPrints) {
  writeFile(dir_.file("broken.pdf"), "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer\n%%EOF\n");
  std::string out;
  ASSERT_EQ(ipptool(printJob("application/pdf", {}), &out, dir_.file("broken.pdf")), 0) << out;
  ASSERT_EQ(ipptool(printJob("application/postscript", {}), &out, eightPages()), 0) << out;
  const std::string all = listener_.waitForJobs(1);
  EXPECT_EQ(countOf(all, "@PJL EOJ"), 1);
  EXPECT_EQ(printedSides(dir_, all).sides, std::vector<std::string>(8, "Plain"));
  std::string jobs;
  run("jobs -a", &jobs);
  EXPECT_NE(jobs.find("aborted"), std::string::npos) << jobs;
  EXPECT_NE(readFile(dir_.file("log.txt")).find("cannot read the PDF document"), std::string::npos);
}

}  // namespace
}  // namespace velfilter::app
