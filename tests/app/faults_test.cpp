// Faults a running Printer Application meets: a printer that is off when a
// job starts or fails partway, a job cancelled while it prints, many jobs at
// once, a server stopped with jobs queued, and a spool disk that fills up.
// A job is never lost and never reported completed unless it reached the
// printer whole.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "app/app_fixture.h"

namespace velfilter::app::testing {
namespace {

// A printer the test adds itself, on a port of its choosing.
class PrinterFaults : public PrinterApp {
 protected:
  bool addPrinter() override { return false; }

  void addPrinterOn(int port) {
    ASSERT_EQ(run("add -d office -m velmora-office -v socket://127.0.0.1:" + std::to_string(port)), 0)
        << readFile(dir_.file("log.txt"));
  }

  // A job of `pages` pages, each carrying `kilobytes` KiB of comments, so
  // that it outgrows the socket's buffers.
  std::string bulkyJob(int pages, int kilobytes, const std::string& name) {
    std::string job = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
    const std::string filler = "%" + std::string(1023, 'x') + "\n";
    for (int page = 1; page <= pages; ++page) {
      job += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n";
      for (int k = 0; k < kilobytes; ++k) job += filler;
      job += "showpage\n";
    }
    job += "%%EOF\n";
    writeFile(dir_.file(name), job);
    return dir_.file(name);
  }

  std::string print(const std::string& document, const std::vector<std::string>& attributes = {},
                    const std::string& format = "application/postscript") {
    std::string out;
    EXPECT_EQ(ipptool(printJob(format, attributes), &out, document), 0) << out;
    return out;
  }
};

TEST_F(PrinterFaults, APrinterOffAtTheStartIsWaitedFor) {
  const int port = freePort();
  addPrinterOn(port);
  print(eightPages());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(waitForJobState("processing", 1, 1)) << jobs();

  Listener late(port);
  const std::vector<std::string> printed = splitJobs(late.waitForJobs(1));
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printedSides(dir_, printed[0]).sides, std::vector<std::string>(8, "Plain"));
  EXPECT_TRUE(waitForJobState("completed", 1)) << jobs();
}

TEST_F(PrinterFaults, APrinterFailingPartwayGetsTheWholeJobAgain) {
  Listener flaky(0, {.dropConnections = 1, .dropAfter = 64 * 1024});
  addPrinterOn(flaky.port());
  print(bulkyJob(40, 100, "bulky.ps"));

  flaky.waitForJobs(1);
  const std::vector<std::string> connections = flaky.connections();
  ASSERT_GE(connections.size(), 2u) << jobs();
  EXPECT_EQ(countOf(connections.front(), kJobEnd), 0);  // the failed attempt
  const std::vector<std::string> printed = splitJobs(connections.back());
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printedSides(dir_, printed[0]).sides, std::vector<std::string>(40, "Plain"));
  EXPECT_TRUE(waitForJobState("completed", 1)) << jobs();
  EXPECT_NE(readFile(dir_.file("log.txt")).find("sending the job again"), std::string::npos);
}

TEST_F(PrinterFaults, AJobCancelledWhilePrintingStopsAndTheNextPrints) {
  Listener slow(0, {.pause = std::chrono::milliseconds(100)});
  addPrinterOn(slow.port());
  // Larger than every buffer between the app and the printer, so the cancel
  // comes while most of the job is still to be written.
  print(bulkyJob(40, 400, "bulky.ps"));
  slow.waitForBytes(128 * 1024);
  std::string out;
  ASSERT_EQ(run("cancel -d office -j 1", &out), 0) << out;
  EXPECT_TRUE(waitForJobState("canceled", 1)) << jobs();
  print(eightPages());
  EXPECT_TRUE(waitForJobState("completed", 1)) << jobs();

  const std::string all = slow.waitForJobs(1);
  EXPECT_EQ(countOf(all, kJobEnd), 1) << "the cancelled job never ends";
  const std::vector<std::string> printed = splitJobs(all);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printedSides(dir_, printed[1]).sides, std::vector<std::string>(8, "Plain"));
  EXPECT_EQ(countOf(jobs(), "completed"), 1) << jobs();
}

// Twenty clients at once while the printer is off; once it is back, the
// jobs come out one after the other in the order the server numbered them.
TEST_F(PrinterFaults, TwentyJobsAtOnceComeOutWholeInOrderEachWithItsSettings) {
  const int port = freePort();
  addPrinterOn(port);
  const std::string document = eightPages();
  constexpr int kJobs = 20;
  // Each job with its name, its management code and, every other one, covers.
  std::string clients;
  for (int i = 1; i <= kJobs; ++i) {
    std::vector<std::string> attributes = {"name job-name job-" + std::to_string(i),
                                           "text management-code MC" + std::to_string(i)};
    if (i % 2 == 1) attributes.push_back("keyword cover-mode first-and-last-page");
    const std::string name = "client" + std::to_string(i);
    writeFile(dir_.file(name + ".test"), printJob("application/postscript", attributes));
    clients += "ipptool -t -f '" + document + "' ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/office '" +
               dir_.file(name + ".test") + "' > '" + dir_.file(name + ".txt") + "' 2>&1 &\n";
  }
  ASSERT_EQ(std::system((clients + "wait\n").c_str()), 0);
  Listener back(port);
  const std::vector<std::string> printed = splitJobs(back.waitForJobs(kJobs, 120));
  ASSERT_EQ(printed.size(), static_cast<std::size_t>(kJobs)) << jobs();

  // Job ids as the server gave them; the printer gets the jobs in that order.
  std::map<std::string, int> idOf;
  const std::string listing = jobs();
  for (int i = 1; i <= kJobs; ++i) {
    const std::string name = " job-" + std::to_string(i) + "\n";
    const std::size_t at = listing.find(name);
    ASSERT_NE(at, std::string::npos) << listing;
    idOf["job-" + std::to_string(i)] = std::atoi(listing.c_str() + listing.rfind('\n', at) + 1);
  }
  int lastId = 0;
  for (const std::string& job : printed) {
    const std::size_t nameAt = job.find("@PJL JOBNAME=\"job-");
    ASSERT_NE(nameAt, std::string::npos) << job.substr(0, 300);
    const int i = std::atoi(job.c_str() + nameAt + 18);
    EXPECT_GT(idOf["job-" + std::to_string(i)], lastId) << "job-" << i << " out of order";
    lastId = idOf["job-" + std::to_string(i)];
    EXPECT_GT(countOf(job, "(MC" + std::to_string(i) + ")"), 0) << "job-" << i;
    EXPECT_EQ(countOf(job, "(MC"), countOf(job, "(MC" + std::to_string(i) + ")")) << "job-" << i;
    std::vector<std::string> sides(8, "Plain");
    if (i % 2 == 1) sides.front() = sides.back() = "Thick";
    const Sides s = printedSides(dir_, job);
    EXPECT_EQ(s.gsStatus, 0) << "job-" << i << s.gsOutput;
    EXPECT_EQ(s.sides, sides) << "job-" << i;
  }
}

// What survives a restart with jobs queued behind a printer that is off:
// the job that was printing and the pending one print once the printer is
// back; a held job stays held until released; a held job's access code is
// kept in memory only, so that job fails with a reason instead of printing
// unheld.
TEST_F(PrinterFaults, JobsQueuedWhenTheServerStopsPrintAfterItStarts) {
  const int port = freePort();
  addPrinterOn(port);
  print(pagesPostScript(2, "two"), {"name job-name printing"});
  print(pagesPostScript(3, "three"), {"name job-name pending"});
  print(pagesPostScript(4, "four"), {"name job-name held", "keyword job-hold-until indefinite"});
  print(pagesPostScript(5, "five"), {"name job-name secret", "keyword job-hold-until indefinite",
                                     "keyword storage-mode private", "text access-code 4711"});
  ASSERT_TRUE(waitForJobState("processing", 1)) << jobs();
  // PAPPL 1.3 keeps the printer locked while it waits for the device, so a
  // server asked to stop then may have to be killed: both must keep the jobs.
  stopServer(3);
  startServer();
  ASSERT_TRUE(waitForJobState("pending-held", 2, 10)) << jobs();

  Listener back(port);
  std::vector<std::string> printed = splitJobs(back.waitForJobs(2));
  ASSERT_EQ(printed.size(), 2u) << jobs();
  EXPECT_EQ(printedSides(dir_, printed[0]).sides, std::vector<std::string>(2, "Plain"));
  EXPECT_EQ(printedSides(dir_, printed[1]).sides, std::vector<std::string>(3, "Plain"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(countOf(back.received(), kJobEnd), 2) << "held jobs stay held";

  std::string out;
  for (const char* id : {"3", "4"}) {
    const std::string release = std::string("{\n OPERATION Release-Job\n GROUP operation-attributes-tag\n"
                                            " ATTR charset attributes-charset utf-8\n"
                                            " ATTR naturalLanguage attributes-natural-language en\n"
                                            " ATTR uri printer-uri $uri\n ATTR integer job-id ") +
                                id + "\n ATTR name requesting-user-name alice\n STATUS successful-ok\n}\n";
    EXPECT_EQ(ipptool(release, &out), 0) << out;
  }
  printed = splitJobs(back.waitForJobs(3));
  ASSERT_EQ(printed.size(), 3u) << jobs();
  EXPECT_EQ(printedSides(dir_, printed[2]).sides, std::vector<std::string>(4, "Plain"));
  EXPECT_TRUE(waitForJobState("aborted", 1)) << jobs();
  EXPECT_EQ(countOf(back.received(), "4711"), 0);
  EXPECT_NE(readFile(dir_.file("log.txt")).find("is no longer known"), std::string::npos);
}

// The spool directory and the app's temporary files on a small disk of
// their own (as root: a tmpfs mount).
class FullDisk : public PrinterFaults {
 protected:
  void SetUp() override {
    disk_ = diskDir_.file("disk");
    if (::mkdir(disk_.c_str(), 0700) != 0 || ::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=3m") != 0) {
      GTEST_SKIP() << "cannot mount a small disk (needs root)";
    }
    mounted_ = true;
    ::mkdir((disk_ + "/tmp").c_str(), 0700);
    PrinterFaults::SetUp();
  }
  void TearDown() override {
    PrinterFaults::TearDown();
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }
  std::string spoolDirectory() override { return disk_ + "/spool"; }
  std::vector<std::string> serverEnvironment() override { return {"TMPDIR=" + disk_ + "/tmp"}; }

  TempDir diskDir_;
  std::string disk_;
  bool mounted_ = false;
};

TEST_F(FullDisk, AJobLargerThanTheDiskFailsWithAReasonAndTheNextPrints) {
  addPrinterOn(listener_.port());
  // Larger than the disk: refused as it arrives, or failed before any byte
  // reaches the printer.
  std::string out;
  ipptool(printJob("application/postscript", {}), &out, bulkyJob(5, 1024, "huge.ps"));
  // Fits the disk, but not with its converted copies beside it.
  ipptool(printJob("application/postscript", {}), &out, bulkyJob(2, 1024, "large.ps"));
  print(eightPages());
  const std::vector<std::string> printed = splitJobs(listener_.waitForJobs(1));
  ASSERT_EQ(printed.size(), 1u) << jobs();
  EXPECT_EQ(printedSides(dir_, printed[0]).sides, std::vector<std::string>(8, "Plain"));
  const std::string listing = jobs();
  EXPECT_EQ(countOf(listing, " completed "), 1) << listing;
  EXPECT_EQ(countOf(listing, " aborted "), 2) << listing;
  EXPECT_NE(readFile(dir_.file("log.txt")).find("No space left on device"), std::string::npos);
}

}  // namespace
}  // namespace velfilter::app::testing
