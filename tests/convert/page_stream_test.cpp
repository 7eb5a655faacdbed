// The page stream from the hand-off on: the publishing pass sees every page
// comment after the setup section, also those the line reader has already
// buffered.
#include <gtest/gtest.h>

#include "convert/publishing/interleave_procs.h"
#include "convert/publishing/pass_fixture.h"

namespace velfilter::testing {
namespace {

struct HandOff {
  std::string out;
  std::size_t writes = 0;
};

// Runs the hand-off over input, whose first line is the line the setup pass
// left current.
HandOff runHandOff(const PassSettings& s, const std::string& input, StringSink sink = {}) {
  StringSource source(input);
  PrintableDataConverter c(&source, &sink, JobContext{});
  applySettings(c, s);
  c.setup.covers.frontCoverStr = "FC\n";
  c.printableData.nextLine();
  c.outputRestOfJob();
  c.flushWriteBuffer();
  return HandOff{sink.text, sink.writes.size()};
}

TEST(PublishingHandOff, SmallJobGetsEveryText) {
  // The whole job lies in the reader's first chunk.
  const std::string job = assemble(4, {});
  const std::string firstLine = "%%Page: 1 1\n";

  PassSettings covers;
  covers.covermodeCode = 1 | 8;
  covers.pageCount = 4;
  EXPECT_EQ(runHandOff(covers, job).out,
            firstLine + "FC\n" + assemble(4, {{2, "CV\n"}, {4, "BC\n"}}).substr(firstLine.size()));

  PassSettings inserts;
  inserts.pageinsertCode = 0;
  inserts.pageinsertValue = "3";
  inserts.pageCount = 4;
  inserts.insertMediaStr = "PI\n";
  EXPECT_EQ(runHandOff(inserts, job).out,
            assemble(4, {{3, "save\ncurrentpagedevice\nPI\n\nshowpage\nsetpagedevice\nrestore\n"}}));

  PassSettings blank;
  blank.transparencyinterleavingCode = 1;
  blank.pageCount = 4;
  const std::string il =
      "VelfilterInterleaf/sheetopen get exec\nTI\nsystemdict/showpage get exec\n"
      "{setpagedevice}VelfilterInterleaf/sheetclose get exec\n";
  // The first interleaf brings the procedures the interleaves call.
  const std::string first = std::string(publishing::kInterleafProcs) + il;
  EXPECT_EQ(runHandOff(blank, job).out, assemble(4, {{2, first}, {3, il}, {4, il}, {0, il}}));

  // Nothing on: copied unchanged.
  EXPECT_EQ(runHandOff(PassSettings{}, job).out, job);
}

TEST(PublishingHandOff, FailedOutputEndsThePass) {
  std::string job;
  for (int i = 1; i <= 400; ++i) job += page(i);
  PassSettings blank;
  blank.transparencyinterleavingCode = 1;
  blank.pageCount = 400;
  StringSink failing;
  failing.failWrites = {1};
  HandOff run = runHandOff(blank, job, failing);
  // The first line goes out, the first chunk's write fails, nothing follows.
  EXPECT_EQ(run.writes, 2u);
}

}  // namespace
}  // namespace velfilter::testing
