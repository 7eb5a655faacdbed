// The Printer Application with real clients: every format with covers,
// held; bad values refused; defaults; secrets; a broken PDF.
#include "app/app_fixture.h"

namespace velfilter::app::testing {
namespace {

// These are the sides of an eight-page document with covers on the first and last page: cover
// paper Thick, body Plain.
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
  // The listener keeps every job it receives, so each wait asks for the running total, not for one
  // more job.
  int jobs = 0;
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(ipptool(printJob(c.format, {"keyword cover-mode first-and-last-page", "collection media-col { MEMBER keyword media-source tray-2 }",
                                          "keyword storage-mode private", "text access-code 4711"}),
                      &out, c.document),
              0)
        << out;
    const std::string all = listener_.waitForJobs(++jobs);
    // Find the last @PJL EOJ, then the last job start before it, so that only the newest job is
    // cut out of everything received.
    const std::string job = all.substr(all.rfind("\x1b%-12345X@PJL JOB", all.rfind("@PJL EOJ")));
    const Sides s = printedSides(dir_, job);
    EXPECT_EQ(s.gsStatus, 0) << c.format << s.gsOutput;
    EXPECT_EQ(s.sides, coverFirstAndLast()) << c.format << s.gsOutput;
    // For every format, storage-mode private with access-code 4711 must become a hold with that
    // key, and media-source tray-2 must become media position 2.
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
    // Validate-Job and Print-Job must both refuse the value, so checking alone matches what
    // printing would do.
    for (const char* operation : {"Validate-Job", "Print-Job"}) {
      std::string body = printJob("application/postscript", {c.attribute}, "alice",
                                  "client-error-attributes-or-values-not-supported", operation);
      // An EXPECT is added just before the request's final closing brace, so ipptool also checks
      // that the attribute is named in the unsupported-attributes group.
      body.insert(body.rfind('}'), std::string(" EXPECT ") + c.name + " IN-GROUP unsupported-attributes-tag\n");
      std::string out;
      EXPECT_EQ(ipptool(body, &out, eightPages()), 0) << operation << " " << c.attribute << "\n" << out;
    }
  }
  std::string jobs;
  run("jobs -a", &jobs);
  // office appears nowhere in the job list, so no refused Print-Job left a job behind.
  EXPECT_EQ(jobs.find("office"), std::string::npos) << "no job was made: " << jobs;
}

TEST_F(PrinterApp, DefaultsSetByTheAdministratorReachJobsThatDoNotNameThem) {
  std::string out;
  // The defaults are set through the modify command before any job is sent, so the first job picks
  // them up.
  ASSERT_EQ(run("modify -d office -o cover-mode-default=first-and-last-page -o cover-media-type-default=stationery-colored", &out), 0) << out;
  // A secret is never a default; a bad default is refused like a bad value.
  EXPECT_NE(run("modify -d office -o access-code-default=1234", &out), 0) << out;
  EXPECT_NE(run("modify -d office -o cover-mode-default=bogus", &out), 0) << out;

  // This job names no vendor attribute, so every function it gets comes from the defaults.
  ASSERT_EQ(ipptool(printJob("application/postscript", {}), &out, eightPages()), 0) << out;
  std::vector<std::string> expected = coverFirstAndLast();
  // stationery-colored cover media replaces Thick with Colored on both covers.
  expected.front() = expected.back() = "Colored";
  Sides s = printedSides(dir_, listener_.waitForJobs(1));
  EXPECT_EQ(s.sides, expected) << s.gsOutput;

  // The job's own value wins over the default.
  ASSERT_EQ(ipptool(printJob("application/postscript", {"keyword cover-mode none"}), &out, eightPages()), 0);
  // Two jobs in total have now been received; the newest is cut out the same way as in the first
  // test.
  const std::string all = listener_.waitForJobs(2);
  s = printedSides(dir_, all.substr(all.rfind("\x1b%-12345X@PJL JOB", all.rfind("@PJL EOJ"))));
  EXPECT_EQ(s.sides, std::vector<std::string>(8, "Plain")) << s.gsOutput;
  // The refused access-code default must not appear in the log either.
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
  // bob is another user and alice owns the job: the secrets are hidden from both alike.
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
  // Changing a printer setting makes the server write its state, so the state file checked
  // afterwards holds the waiting job.
  ASSERT_EQ(run("modify -d office -o printer-location=x", &out), 0);  // the state is saved
  std::string release = "{\n OPERATION Release-Job\n GROUP operation-attributes-tag\n"
                        " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                        " ATTR uri printer-uri $uri\n ATTR integer job-id 1\n ATTR name requesting-user-name alice\n"
                        " STATUS successful-ok\n}\n";
  EXPECT_EQ(ipptool(release, &out), 0) << out;
  // The job reaches the printer only after its release, so this waits for that one job.
  const std::string job = listener_.waitForJobs(1);
  // The printer's output still carries both secrets: they are hidden from clients, yet sent to the
  // device.
  EXPECT_NE(job.find("/HoldKey (4711) put"), std::string::npos);
  EXPECT_NE(job.find("@PJL SET VUSERBOXPASSWORD"), std::string::npos) << job.substr(0, 400);
  // Neither the log nor the saved state may contain either secret.
  for (const std::string& file : {dir_.file("log.txt"), dir_.file("state/velfilter-app.state")}) {
    const std::string text = readFile(file);
    EXPECT_EQ(text.find("4711"), std::string::npos) << file;
    EXPECT_EQ(text.find("8815"), std::string::npos) << file;
  }
}

TEST_F(PrinterApp, ABrokenPdfStopsWithAReasonAndTheNextJobPrints) {
  // This PDF has a catalog but no pages entry, so the filter cannot read it.
  writeFile(dir_.file("broken.pdf"), "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer\n%%EOF\n");
  std::string out;
  ASSERT_EQ(ipptool(printJob("application/pdf", {}), &out, dir_.file("broken.pdf")), 0) << out;
  // A second, valid job follows right away, to show that the queue goes on past the failure.
  ASSERT_EQ(ipptool(printJob("application/postscript", {}), &out, eightPages()), 0) << out;
  const std::string all = listener_.waitForJobs(1);
  // Only one job end arrives: the second job's. The broken one sent nothing that reached EOJ.
  EXPECT_EQ(countOf(all, "@PJL EOJ"), 1);
  EXPECT_EQ(printedSides(dir_, all).sides, std::vector<std::string>(8, "Plain"));
  std::string jobs;
  run("jobs -a", &jobs);
  // The broken job is listed as aborted, and the log gives the reason.
  EXPECT_NE(jobs.find("aborted"), std::string::npos) << jobs;
  EXPECT_NE(readFile(dir_.file("log.txt")).find("cannot read the PDF document"), std::string::npos);
}

}  // namespace
}  // namespace velfilter::app::testing
