#include "convert/job_settings.h"

#include <string_view>

#include "convert/watermark_options.h"
#include "support/text_helpers.h"

namespace velfilter {

namespace {

// A negative code, or one above the highest the setting knows, is no setting
// at all, so a stray value can never switch on every cover bit.
std::int32_t codeOrOff(std::int32_t code, std::int32_t highest, std::int32_t off) {
  return code < 0 || code > highest ? off : code;
}

/// Pages per sheet: "number-up", else layout rows times columns. The product
/// is taken in 64 bits and held to the 32-bit range, so absurd layout values
/// cannot overflow.
std::int32_t pagesPerSheet(const TicketVariables& ticket) {
  std::int32_t numberUp = integerValue(ticket.value(ticket::kNumberUp));
  if (numberUp != 0) return numberUp;
  std::int64_t product = static_cast<std::int64_t>(integerValue(ticket.value(ticket::kLayoutRows))) *
                         integerValue(ticket.value(ticket::kLayoutColumns));
  if (product > kNoNumberHigh) return kNoNumberHigh;
  if (product < kNoNumberLow) return kNoNumberLow;
  return static_cast<std::int32_t>(product);
}

/// A box number as the options give it: leading white space, an optional
/// sign and digits, read up to the first non-digit; none unless that is a
/// number from 0 up that fits 32 bits. The option check warns about exactly
/// the values that give none here.
std::optional<std::int32_t> usableBoxNumber(std::string_view text) {
  const std::optional<std::int32_t> number = leadingNumber(text);
  if (!number || *number < 0) return std::nullopt;
  return number;
}

}  // namespace

JobSettings readJobSettings(const TicketVariables& ticket, SystemVersion version) {
  JobSettings s;
  JobInfo& job = s.jobInfo;
  job.jobName = ticket.value(ticket::kJobNameValue);
  job.cleanJobName(version.minor);
  job.userName = ticket.value(ticket::kJobOwner);
  job.cleanUserName(version.minor);
  job.storageModeCode = optionCode(ticket.value(ticket::kCollate));
  job.accessCodeFound = !ticket.value(ticket::kAccessCodeValue).empty();

  s.duplexNum = integerValue(ticket.value(ticket::kDuplexing));
  s.duplexInOptions = !ticket.value(ticket::kDuplexing).empty();
  s.watermarkCode = ticket.value(ticket::kWatermarkState);
  s.watermarkValues = watermarkSettings(readWatermarkOptions(ticket));
  s.covermodeCode = codeOrOff(integerValue(ticket.value(ticket::kCoverModeValue)), kHighestCoverMode, 0);
  s.covermodeButtonState = integerValue(ticket.value(ticket::kCovermodeRadioButtonState));
  s.transparencyinterleavingCode = codeOrOff(
      integerValue(ticket.value(ticket::kTransparencyinterleavingValue)), kHighestInterleaveCode, 0);
  s.pageinsertState = ticket.value(ticket::kPageinsertState);
  s.inputSlot = ticket.value(ticket::kInputSlot);
  const std::int32_t insertCode =
      codeOrOff(integerValue(ticket.value(ticket::kPageinsertValue)), kHighestPageInsertCode, -1);
  if (s.pageinsertState == "On" && insertCode >= 0) {
    s.pageinsertCode = insertCode;
    s.pageinsertValue = ticket.value(ticket::kPageinsertNums);
  }
  s.managementCodeValue = ticket.value(ticket::kManagementCodeValue);
  job.managementCodeFound = !s.managementCodeValue.empty() && s.managementCodeValue != "Default";

  s.pagesPerSheet = pagesPerSheet(ticket);
  s.accessCodeValue = ticket.value(ticket::kAccessCodeValue);
  s.boxNumber = usableBoxNumber(ticket.value(ticket::kBoxNumberValue));
  s.boxPasswordValue = ticket.value(ticket::kBoxPasswordValue);
  return s;
}

}  // namespace velfilter
