// convertHeader: the PJL job header and the job's identity.
//
// Reads: the job from its first line, the settings. Writes: the PJL job
// header in front of the PostScript, the job's lines with its own PJL lines
// of the kinds written here dropped, the cleaned job and user names in the
// title and owner comments and definitions, and at "%%BeginProlog" the
// watermark definitions when watermarking is on. Returns the page layout as
// far as the header shows it: the page count (the job's "/Pages", else
// stagedPageCount) and the pages per sheet (fixed at "%%BeginProlog").
// Leaves the reader on "%%BeginProlog" (after "%%EndComments"), not written.
#pragma once

#include <cstdint>

#include "convert/job_settings.h"
#include "convert/job_stream.h"
#include "convert/page_layout.h"

namespace velfilter {

/// stagedPageCount: the count the staged job states in its tail, else in
/// its header comments; 0 when none.
PageLayout convertHeader(JobStream& job, const JobSettings& settings,
                         std::int32_t stagedPageCount);

}  // namespace velfilter
