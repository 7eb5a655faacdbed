// The hand-off. The publishing pass reads the page stream from its first
// unread byte, so page comments in the reader's current chunk are acted on
// too; without publishing the rest of the job is copied in large blocks.

#include "convert/page_stream.h"

#include <vector>

#include "convert/publishing/publishing_pass.h"

namespace velfilter {

namespace {

// Large blocks keep the raw copy close to memory speed.
constexpr std::size_t kRawCopyBlock = 128 * 1024;

}  // namespace

void outputRestOfJob(JobStream& job, const JobSettings& settings, const PageLayout& layout,
                     SetupFindings& setup, CoverPlan& plan) {
  FileParser& printableData = job.printableData;
  if (const std::string* line = printableData.currentLine()) job.queueLine(*line);
  if (plan.frontCoverAtHandOff()) job.queueToWriteData(setup.covers.frontCoverStr);
  plan.applyBackCoverAtHandOff(setup.covers, layout.style(), setup.duplexFlag);
  job.out.flush();

  // A cover the plan dropped here leaves nothing for the publishing pass to
  // place: it then copies the page stream unchanged, as the raw copy would.
  if (settings.publishingRequested()) {
    processPublishingFuncs(job, PublishingJob{settings, layout, setup}, plan, "");
    return;
  }
  std::vector<char> block(kRawCopyBlock);
  for (;;) {
    std::size_t got = printableData.readRaw(block.data(), block.size());
    if (got == 0) break;
    if (!job.out.writeDirect(std::string_view(block.data(), got))) break;
  }
}

}  // namespace velfilter
