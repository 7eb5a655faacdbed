// Jobs caught printing when the server stopped are queued again at start.
#include "app/saved_state.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace velfilter::app {
namespace {

TEST(RequeueInterruptedJobs, OnlyTheStateOfInterruptedJobsChanges) {
  struct Case {
    const char* saved;
    const char* loaded;
  } cases[] = {
      // Processing and stopped jobs become pending; their other values stay.
      {"Job id=\"1\" processing=\"17\" state=\"5\" username=\"u\"\n",
       "Job id=\"1\" processing=\"17\" state=\"3\" username=\"u\"\n"},
      {"Job id=\"2\" state=\"6\"\n", "Job id=\"2\" state=\"3\"\n"},
      // Pending, held and finished jobs keep their state.
      {"Job id=\"3\" state=\"3\"\nJob id=\"4\" state=\"4\" state_reasons=\"4194304\"\nJob id=\"9\" state=\"9\"\n",
       "Job id=\"3\" state=\"3\"\nJob id=\"4\" state=\"4\" state_reasons=\"4194304\"\nJob id=\"9\" state=\"9\"\n"},
      // A name that reads like a state is a name.
      {"Job name=\"x\\\" state=\\\"5\" state=\"9\"\n", "Job name=\"x\\\" state=\\\"5\" state=\"9\"\n"},
      {"Job name=\"state=\\\"5\\\"\" state=\"4\"\n", "Job name=\"state=\\\"5\\\"\" state=\"4\"\n"},
      // Lines that are no job lines, and a last line without its end.
      {"<Printer id=\"1\">\nstate=\"5\"\nNextJobId 3\n</Printer>", "<Printer id=\"1\">\nstate=\"5\"\nNextJobId 3\n</Printer>"},
      {"Job id=\"7\" state=\"5\"", "Job id=\"7\" state=\"3\""},
      // A value left open is left as it was.
      {"Job name=\"open state=\"5\n", "Job name=\"open state=\"5\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(requeueInterruptedJobs(c.saved), c.loaded) << c.saved;
}

TEST(RequeueInterruptedJobs, FileRewrittenInPlaceAndMissingFileIsNoError) {
  velfilter::testing::TempDir dir;
  const std::string path = dir.file("app.state");
  EXPECT_TRUE(requeueInterruptedJobsInFile(path));
  velfilter::testing::writeFile(path, "UUID x\nJob id=\"1\" state=\"5\"\n");
  EXPECT_TRUE(requeueInterruptedJobsInFile(path));
  EXPECT_EQ(velfilter::testing::readFile(path), "UUID x\nJob id=\"1\" state=\"3\"\n");
}

}  // namespace
}  // namespace velfilter::app
