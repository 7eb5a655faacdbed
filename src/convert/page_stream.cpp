// The hand-off. The publishing pass reads the page stream from its first
// unread byte, so page comments in the reader's current chunk are acted on
// too; without publishing the rest of the job is copied in large blocks,
// from the staged job to the output inside the kernel where it can.

#include "convert/page_stream.h"

#include "convert/publishing/publishing_pass.h"

namespace velfilter {

namespace {

// The raw copy asks for large moves: the kernel moves what the output takes
// (a pipe's capacity, say) without the bytes entering the filter's memory.
constexpr std::size_t kRawCopyBlock = 16 * 1024 * 1024;

}  // namespace

void outputRestOfJob(JobStream& job, const JobSettings& settings, const PageLayout& layout,
                     SetupFindings& setup, CoverPlan& plan,
                     const CommentLineMap* commentLines) {
  FileParser& printableData = job.printableData;
  if (const std::string* line = printableData.currentLine()) job.queueLine(*line);
  if (plan.frontCoverAtHandOff()) job.queueToWriteData(setup.covers.frontCoverStr);
  plan.applyBackCoverAtHandOff(setup.covers, layout.style(), setup.duplexFlag);
  job.out.flush();

  // A cover the plan dropped here leaves nothing for the publishing pass to
  // place: it then copies the page stream unchanged, as the raw copy would.
  if (settings.publishingRequested()) {
    processPublishingFuncs(job, PublishingJob{settings, layout, setup, commentLines}, plan, "");
    return;
  }
  while (printableData.copyRaw(job.out, kRawCopyBlock) > 0) {
  }
}

}  // namespace velfilter
