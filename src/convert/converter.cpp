/*
 * Drives one job through the conversion passes in a fixed order. Each pass gets a JobStream over
 * the shared FileParser and OutputBuffer. What each pass returns is stored in a member for the
 * later passes.
 */
#include "convert/converter.h"

#include "convert/header_pass.h"
#include "convert/page_stream.h"
#include "convert/prolog_pass.h"
#include "convert/publishing/publishing_pass.h"

namespace velfilter {

PrintableDataConverter::PrintableDataConverter(ByteSource* input, ByteSink* output,
                                               JobContext jobContext)
    : printableData(input, &out), out(output), context(jobContext) {}

// Order matters: the prolog pass needs layout.nup, and the setup pass needs
// layout.originalPageCount, both from the header pass. A read failure is reported ahead of any
// output error, after the buffer is flushed.
Status PrintableDataConverter::convertPrintable() {
  if (context.ticket != nullptr) loadJobInfo(*context.ticket);
  convertHeader();
  convertProlog();
  convertJobSetup();
  outputRestOfJob();
  out.flush();
  if (printableData.readFailed()) {
    return Status::fromErrno("cannot read staged job", printableData.readErrno());
  }
  return out.status();
}

void PrintableDataConverter::loadJobInfo(const TicketVariables& ticket) {
  settings = readJobSettings(ticket, context.version);
}

void PrintableDataConverter::convertHeader() {
  JobStream job = stream();
  layout = velfilter::convertHeader(job, settings, context.totalPageNum);
}

void PrintableDataConverter::convertProlog() {
  JobStream job = stream();
  layout.printerComposesNup = velfilter::convertProlog(job, settings, layout.nup);
}

void PrintableDataConverter::convertJobSetup() {
  JobStream job = stream();
  // The cover plan starts from the covers asked for, once the page count is known.
  coverPlan = CoverPlan(settings.covermodeCode, settings.covermodeButtonState,
                        layout.originalPageCount);
  // The one-page rule must trim the mode before the setup pass builds covers from it.
  coverPlan.applyOnePageCoverRule();
  setup = velfilter::convertJobSetup(job, settings, layout, coverPlan);
}

void PrintableDataConverter::outputRestOfJob() {
  JobStream job = stream();
  velfilter::outputRestOfJob(job, settings, layout, setup, coverPlan, context.commentLines);
}

// Builds a PublishingJob from the current members, so the earlier passes, or test code, must have
// set them first.
void PrintableDataConverter::processPublishingFuncs(std::string_view startText) {
  JobStream job = stream();
  velfilter::processPublishingFuncs(
      job, PublishingJob{settings, layout, setup, context.commentLines}, coverPlan, startText);
}

}  // namespace velfilter
