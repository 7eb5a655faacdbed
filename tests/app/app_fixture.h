// The Printer Application as clients meet it: the server started on a
// loopback port with its own state and spool directories, the printer
// added with PAPPL's command line, jobs sent with ipptool, and a listener
// on a loopback socket taking what the printer would get. Ghostscript then
// runs each job and reports every printed side's paper, as the chain
// tests do. Skipped when ipptool, Ghostscript or enscript is missing.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "integration/chain_fixture.h"
#include "test_util.h"

namespace velfilter::app::testing {

using velfilter::testing::haveTool;
using velfilter::testing::readFile;
using velfilter::testing::TempDir;
using velfilter::testing::writeFile;

inline int countOf(const std::string& text, const std::string& what) { return chain::countOf(text, what); }

// The PJL start of every job the app sends, and its end.
inline constexpr char kJobStart[] = "\x1b%-12345X@PJL JOB";
inline constexpr char kJobEnd[] = "@PJL EOJ";

/// The jobs in what a printer received, each from its PJL start to the end
/// of its PJL end line.
inline std::vector<std::string> splitJobs(const std::string& data) {
  std::vector<std::string> jobs;
  for (std::size_t at = data.find(kJobStart); at != std::string::npos;) {
    const std::size_t next = data.find(kJobStart, at + 1);
    jobs.push_back(data.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return jobs;
}

// Takes connections on a loopback port and keeps what arrives, one string
// per connection. A port may be given (a printer that comes on line late);
// the first `dropAfter` connections are reset once that many bytes arrived
// (a printer that fails partway); `pause` slows every read (a busy printer).
struct ListenerFaults {
  int dropConnections = 0;
  std::size_t dropAfter = 0;
  std::chrono::milliseconds pause{0};
};

class Listener {
 public:
  using Faults = ListenerFaults;

  explicit Listener(int port = 0, Faults faults = {}, std::uint32_t address = INADDR_LOOPBACK) : faults_(faults) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (faults.pause.count() > 0) {
      // A busy printer takes little at a time: a small window keeps most of
      // a job with the sender, where a cancel can still stop it.
      const int window = 32 * 1024;
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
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
    {
      // A sender that still holds its connection (a test that failed
      // early) must not keep the listener waiting.
      std::lock_guard<std::mutex> lock(mutex_);
      if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    }
    ::close(fd_);
    thread_.join();
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  /// Everything received, all connections in order.
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& connection : connections_) all += connection;
    return all;
  }
  std::vector<std::string> connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
  }
  /// Waits until `count` whole jobs (each ends with the PJL end of job) arrived.
  std::string waitForJobs(int count, int seconds = 60) {
    for (int i = 0; i < seconds * 10; ++i) {
      std::string data = received();
      if (countOf(data, kJobEnd) >= count) return data;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return received();
  }
  /// Waits until at least `bytes` bytes arrived.
  void waitForBytes(std::size_t bytes, int seconds = 30) {
    for (int i = 0; i < seconds * 10 && received().size() < bytes; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

 private:
  void run() {
    for (int accepted = 0; !stop_; ++accepted) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const bool drop = accepted < faults_.dropConnections;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back();
        client_ = client;
        if (stop_) ::shutdown(client, SHUT_RDWR);
      }
      char block[65536];
      std::size_t total = 0;
      ssize_t n;
      while (!stop_ && (n = ::read(client, block, sizeof block)) > 0) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          connections_.back().append(block, static_cast<std::size_t>(n));
        }
        total += static_cast<std::size_t>(n);
        if (drop && total >= faults_.dropAfter) {
          // A reset, as a printer that is switched off mid-job gives.
          const linger reset{1, 0};
          ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          break;
        }
        if (faults_.pause.count() > 0) std::this_thread::sleep_for(faults_.pause);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        client_ = -1;
      }
      ::close(client);
    }
  }
  Faults faults_;
  int fd_ = -1;
  int client_ = -1;  // the connection being read, guarded by mutex_
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> connections_;
  std::thread thread_;
};

inline int freePort() {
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

inline bool accepting(int port) {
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
inline Sides printedSides(const TempDir& dir, const std::string& job) {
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
    if (addPrinter()) {
      ASSERT_EQ(run("add -d office -m velmora-office -v socket://127.0.0.1:" + std::to_string(listener_.port())), 0)
          << readFile(dir_.file("log.txt"));
    }
  }

  void TearDown() override { stopServer(); }

  /// False for a test that adds its printer itself.
  virtual bool addPrinter() { return true; }

  void startServer() {
    const std::vector<std::string> environment = serverEnvironment();
    const std::vector<std::string> options = serverOptions();
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& variable : environment) ::putenv(const_cast<char*>(variable.c_str()));
      const std::string state = "state-directory=" + dir_.file("state");
      const std::string spool = "spool-directory=" + spoolDirectory();
      const std::string port = "server-port=" + std::to_string(port_);
      const std::string log = "log-file=" + dir_.file("log.txt");
      std::vector<std::string> arguments = {app_, "server", "-o", state, "-o", spool, "-o", port, "-o", log,
                                            "-o", "log-level=debug"};
      for (const std::string& option : options) {
        arguments.push_back("-o");
        arguments.push_back(option);
      }
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(app_.c_str(), argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !accepting(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  virtual std::string spoolDirectory() { return dir_.file("spool"); }
  /// NAME=VALUE settings of the server's environment.
  virtual std::vector<std::string> serverEnvironment() { return {}; }
  /// NAME=VALUE server options beyond the directories, port and log.
  virtual std::vector<std::string> serverOptions() { return {}; }

  /// Stops the server: asks it to end, and kills it when it has not ended
  /// within `seconds`. Returns true when it ended by itself.
  bool stopServer(int seconds = 10) {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < seconds * 10 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // The command line's socket, which a stopped server leaves behind.
    if (::getuid() == 0) ::unlink(("/var/run/" + app_.substr(app_.rfind('/') + 1) + ".sock").c_str());
    return ended;
  }

  // The app's own command line, against this test's server.
  int run(const std::string& arguments, std::string* output = nullptr) {
    const std::string out = dir_.file("cli.txt");
    const int status = std::system(("'" + app_ + "' " + arguments + " > '" + out + "' 2>&1").c_str());
    if (output != nullptr) *output = readFile(out);
    return status;
  }

  /// The jobs as `jobs -a` lists them: "ID STATE USER NAME" lines.
  std::string jobs() {
    std::string out;
    run("jobs -a", &out);
    return out;
  }

  /// Waits until `jobs -a` shows `count` jobs in the state.
  bool waitForJobState(const std::string& state, int count, int seconds = 60) {
    for (int i = 0; i < seconds * 5; ++i) {
      if (countOf(jobs(), " " + state + " ") >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // Runs an ipptool test file (its body given) against the printer.
  int ipptool(const std::string& body, std::string* output, const std::string& document = "",
              const std::string& name = "request") {
    writeFile(dir_.file(name + ".test"), body);
    std::string cmd = "ipptool -tv ";
    if (!document.empty()) cmd += "-f '" + document + "' ";
    cmd += "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/office '" + dir_.file(name + ".test") +
           "' > '" + dir_.file(name + ".txt") + "' 2>&1";
    const int status = std::system(cmd.c_str());
    *output = readFile(dir_.file(name + ".txt"));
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

  // Pages written by enscript, each naming its number.
  std::string pagesPostScript(int pages, const std::string& name) {
    std::string text;
    for (int page = 1; page <= pages; ++page) text += (page > 1 ? "\fPage " : "Page ") + std::to_string(page) + "\n";
    writeFile(dir_.file(name + ".txt"), text);
    std::system(("enscript -q -p '" + dir_.file(name + ".ps") + "' '" + dir_.file(name + ".txt") + "'").c_str());
    return dir_.file(name + ".ps");
  }
  std::string eightPages() { return pagesPostScript(8, "eight"); }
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

}  // namespace velfilter::app::testing
