// processPublishingFuncs: the page stream with covers, inserted sheets and
// interleaf sheets.
//
// Reads: the page stream from the reader's first unread byte to the end of
// the job (printed interleaves also read back earlier stretches of the
// staged job by byte range); the settings, the layout, the setup section's
// findings. Writes: every byte of the page stream, with the cover, insert
// and interleaf texts at the page comments where they belong, straight to
// the output. The cover plan is settled for the page stream when the pass
// starts and each cover's bits are cleared as it is placed.
#pragma once

#include <string_view>

#include "convert/cover_plan.h"
#include "convert/job_settings.h"
#include "convert/job_stream.h"
#include "convert/page_layout.h"
#include "convert/setup_pass.h"
#include "support/comment_line_map.h"

namespace velfilter {

/// What the publishing pieces read, none of which they change.
struct PublishingJob {
  const JobSettings& settings;
  const PageLayout& layout;
  const SetupFindings& setup;
  /// The staged job's lines that begin with '%', or null: chunks without
  /// one are passed over unread.
  const CommentLineMap* commentLines = nullptr;
};

/// startText is page-stream text already written before the pass began.
void processPublishingFuncs(JobStream& job, const PublishingJob& publishing, CoverPlan& plan,
                            std::string_view startText);

}  // namespace velfilter
