// JobSettings: everything the options and arguments decide for one job,
// read once by readJobSettings before the first line of the job and never
// changed after. Every pass gets it as a const reference; no pass consults
// the ticket itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/job_info.h"
#include "ticket/ticket_variables.h"

namespace velfilter {

/// The running system's version; this platform reports 0.0.0.
struct SystemVersion {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t maintenance = 0;
};

struct JobSettings {
  /// The cleaned job and user names, the storage mode, the code flags.
  JobInfo jobInfo;

  std::string watermarkCode;    // watermarking is on exactly when this is "On"
  std::string watermarkValues;  // the user's watermark as PostScript definitions; may be empty
  std::int32_t covermodeCode = 0;  // the cover bits asked for, 0 to 63
  std::int32_t covermodeButtonState = 0;
  std::int32_t transparencyinterleavingCode = 0;  // 0 off, 1 blank, 2 printed
  std::int32_t pageinsertCode = -1;               // 0 to 3; -1 when page inserts are off
  std::string pageinsertState;
  std::optional<std::string> pageinsertValue;  // the page list; none when page inserts are off
  std::string inputSlot;
  std::int32_t duplexNum = 0;           // the options' two-sided setting
  bool duplexInOptions = false;         // the options set duplexNum; else the job's own choice stands
  std::int32_t pagesPerSheet = 0;       // "number-up", else layout rows times columns
  /// The user box asked for; none when no box number is given or its value
  /// is one the filter warns about (no leading number, negative, beyond the
  /// 32-bit range): the printer's default box, 0000, stands then.
  std::optional<std::int32_t> boxNumber;

  // Texts that go into the job as they are (escaped where they go).
  std::string accessCodeValue;
  std::string boxPasswordValue;
  std::string managementCodeValue;

  bool watermarkOn() const { return watermarkCode == "On"; }
  /// True when the options ask for covers, page inserts or transparency
  /// interleaving: the page stream then goes through the publishing pass.
  bool publishingRequested() const {
    return covermodeCode != 0 || transparencyinterleavingCode != 0 || pageinsertCode >= 0;
  }
};

/// Reads the job's settings from the ticket. Stray codes (negative or
/// beyond the highest a setting knows) mean the function is off.
JobSettings readJobSettings(const TicketVariables& ticket, SystemVersion version);

}  // namespace velfilter
