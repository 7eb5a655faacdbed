// Job control: what the spooler's PostScript filter adds to a job for the
// office printer, written by the app for its own jobs.
//
// The feature code comes from the printer description itself
// (ppd/velmora-office.ppd, built into the app), through the same library
// calls the spooler's filter makes: the PJL lines of *JCLBegin and
// *JCLToPSInterpreter before the job, each option's feature block in the
// setup section, the copy count after them, and *JCLEnd after the job. The
// converter then rewrites that setup section as it does behind the spooler.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/job_options.h"
#include "support/io.h"
#include "support/status.h"

namespace velfilter::app {

/// The texts one job gets around and inside its PostScript.
struct JobControl {
  std::string jclBegin;   // PJL job start and the switch to PostScript
  std::string setupCode;  // feature blocks, then the copy count
  std::string jclEnd;     // PJL job end
  int pageWidth = 0;      // the chosen paper size, in points
  int pageLength = 0;
};

/// Builds the job control for the options (PPD option names and choices as
/// printerOptions makes them; the PPD's defaults for the rest). A typed text
/// goes into its feature block as a closed PostScript string.
Status makeJobControl(const std::vector<Option>& options, int copies, int jobId,
                      std::string_view user, std::string_view title, JobControl* control);

/// Copies the PostScript document to out with the job control added: the
/// PJL start, then the document, whose setup section begins with the setup
/// code, then the PJL end. A document without a setup section gets one in
/// front of its first page (and an empty prolog when it has none); one that
/// is no structured PostScript at all is wrapped as a single page. Lines are
/// matched at the top level only, never inside an embedded document.
Status writeWithJobControl(ByteSource* document, const JobControl& control, ByteSink* out);

}  // namespace velfilter::app
