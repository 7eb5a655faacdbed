// convertJobSetup: rewrites the job's setup section for the job's settings.
//
// Reads: the reader from its current line (where the prolog pass stopped),
// the settings, the page layout, the cover plan. Writes: the lines up to and
// including "%%EndSetup", with the feature blocks the settings override
// rewritten (job storage in the collate block, duplex, management number;
// the storage code and the management number run with the printer's own
// operators, whatever the job redefined),
// the cover, insert and transparency media blocks taken out of the section,
// and after "%%EndSetup" the job's own media selections again and the first
// cover texts. Returns what the section showed: the captured media texts and
// the job's two-sidedness. Leaves the reader on the first line after
// "%%EndSetup".
#pragma once

#include <cstdint>
#include <string>

#include "convert/cover_plan.h"
#include "convert/job_settings.h"
#include "convert/job_stream.h"
#include "convert/page_layout.h"

namespace velfilter {

/// Most bytes of a job-storage feature block the setup pass rewrites.
inline constexpr std::size_t kStorageBlockLimit = 64 * 1024;

/// What the setup section showed.
struct SetupFindings {
  CoverTexts covers;       // the cover medium's selection, decorated by the cover plan
  std::string interleafMediaStr;  // the interleaf medium's selection
  std::string insertMediaStr;  // the insert medium's selection
  std::string inputTrayStr;  // the job's own input slot feature code
  std::string mediaTypeStr;  // the job's own media type feature code
  std::int32_t duplexNum = 0;  // the options' setting, else the job's own
  bool duplexFlag = false;     // a duplex block was found and the job prints two-sided
};

/// The pass. duplexNum starts as the settings' and changes only where the
/// options leave two-sidedness to the job.
SetupFindings convertJobSetup(JobStream& job, const JobSettings& settings,
                              const PageLayout& layout, const CoverPlan& plan);

}  // namespace velfilter
