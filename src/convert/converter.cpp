#include "convert/converter.h"

#include "convert/watermark_options.h"
#include "support/text_helpers.h"

namespace velfilter {

namespace {

// The highest code each publishing setting knows; a negative or higher code
// is no setting at all, so a stray value can never switch on every cover bit.
constexpr std::int32_t kHighestCoverMode = 63;  // all six cover bits
constexpr std::int32_t kHighestInterleaveCode = 2;
constexpr std::int32_t kHighestPageInsertCode = 3;

std::int32_t codeOrOff(std::int32_t code, std::int32_t highest, std::int32_t off) {
  return code < 0 || code > highest ? off : code;
}

}  // namespace

PrintableDataConverter::PrintableDataConverter(ByteSource* input, ByteSink* output,
                                               JobContext jobContext)
    : printableData(input, &out), out(output), context(jobContext) {}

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
  covermodeCode = codeOrOff(integerValue(ticket.value(ticket::kCoverModeValue)), kHighestCoverMode, 0);
  covermodeButtonState = integerValue(ticket.value(ticket::kCovermodeRadioButtonState));
  transparencyinterleavingCode = codeOrOff(
      integerValue(ticket.value(ticket::kTransparencyinterleavingValue)), kHighestInterleaveCode, 0);
  pageinsertState = ticket.value(ticket::kPageinsertState);
  inputSlot = ticket.value(ticket::kInputSlot);
  const std::int32_t insertCode =
      codeOrOff(integerValue(ticket.value(ticket::kPageinsertValue)), kHighestPageInsertCode, -1);
  if (pageinsertState == "On" && insertCode >= 0) {
    pageinsertCode = insertCode;
    pageinsertValue = ticket.value(ticket::kPageinsertNums);
  } else {
    pageinsertCode = -1;
    pageinsertValue.reset();
  }
  const std::string& management = ticket.value(ticket::kManagementCodeValue);
  jobInfo.managmentCodeFound = !management.empty() && management != "Default";
}

}  // namespace velfilter
