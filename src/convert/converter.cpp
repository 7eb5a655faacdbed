#include "convert/converter.h"

#include "convert/watermark_options.h"
#include "support/text_helpers.h"

namespace velfilter {

PrintableDataConverter::PrintableDataConverter(ByteSource* input, ByteSink* output,
                                               JobContext jobContext)
    : printableData(input), out(output), context(jobContext) {}

void PrintableDataConverter::queueLine(const std::string& line) {
  std::string_view bytes = line;
  if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  out.queue(bytes);
}

const std::string& PrintableDataConverter::ticketValue(std::string_view name) const {
  static const std::string kEmpty;
  return context.ticket != nullptr ? context.ticket->value(name) : kEmpty;
}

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
  const std::int32_t minor = context.version.minor;
  jobInfo.jobName = ticket.value(ticket::kJobNameValue);
  jobInfo.cleanJobName(minor);
  jobInfo.userName = ticket.value(ticket::kJobOwner);
  jobInfo.cleanUserName(minor);
  jobInfo.jobSpooling = optionCode(ticket.value(ticket::kCollate));
  jobInfo.accessCodeFound = !ticket.value(ticket::kAccessCodeValue).empty();

  duplexNum = integerValue(ticket.value(ticket::kDuplexing));
  watermarkCode = ticket.value(ticket::kWatermarkState);
  watermarkValues = watermarkSettings(readWatermarkOptions(ticket));
  covermodeCode = integerValue(ticket.value(ticket::kCoverModeValue));
  covermodeButtonState = integerValue(ticket.value(ticket::kCovermodeRadioButtonState));
  transparencyinterleavingCode = integerValue(ticket.value(ticket::kTransparencyinterleavingValue));
  pageinsertState = ticket.value(ticket::kPageinsertState);
  inputSlot = ticket.value(ticket::kInputSlot);
  if (pageinsertState == "On") {
    pageinsertCode = integerValue(ticket.value(ticket::kPageinsertValue));
    pageinsertValue = ticket.value(ticket::kPageinsertNums);
  } else {
    pageinsertCode = -1;
    pageinsertValue.reset();
  }
  const std::string& management = ticket.value(ticket::kManagementCodeValue);
  jobInfo.managmentCodeFound = !management.empty() && management != "Default";
}

}  // namespace velfilter
