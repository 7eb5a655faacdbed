// outputRestOfJob: the hand-off from the line passes to the page stream.
//
// Reads: the reader's current line (where the setup pass stopped) and the
// rest of the job; the settings, the layout, the setup section's findings,
// and the staged job's lines that begin with '%' where staging noted them.
// Writes: that line, the front cover when it precedes or carries the first
// page, and then either the rest of the job unchanged or, when covers, page
// inserts or interleaves are on, the whole page stream through the
// publishing pass — starting at the first byte no line pass consumed. The
// cover plan settles a one-page job's back cover here and goes on to the
// publishing pass.
#pragma once

#include "convert/cover_plan.h"
#include "convert/job_settings.h"
#include "convert/job_stream.h"
#include "convert/page_layout.h"
#include "convert/setup_pass.h"
#include "support/comment_line_map.h"

namespace velfilter {

void outputRestOfJob(JobStream& job, const JobSettings& settings, const PageLayout& layout,
                     SetupFindings& setup, CoverPlan& plan,
                     const CommentLineMap* commentLines = nullptr);

}  // namespace velfilter
